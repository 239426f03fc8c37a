/*
 * Registers and updates the client's one notification-area icon through the platform layer. Add
 * builds a TrayIconData record, keeps it in m_data and sends it with kNimAdd, and Remove sends
 * that same record with kNimDelete, so a non-null m_data.owner means the icon is shown. ShowNotice
 * and IsReachable work from that stored record, and every text is cut by CutToLength first.
 */
#include "windows/tray_icon.h"

namespace kavo {

namespace {

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

}  // namespace

WString CutToLength(const WString& text, int maxLength) {
    if (text.GetLength() <= maxLength) return text;
    int length = maxLength;
    // A high surrogate as the last kept unit would lose its low half, so it goes too: maxLength 3
    // over "ab" plus one pair keeps only "ab".
    if (length > 0 && IsHighSurrogate(text[length - 1])) --length;
    return WString(text.c_str(), static_cast<size_t>(length));
}

void CTrayIcon::Add(WindowHandle owner, IconHandle icon, const WString& tip) {
    m_owner = owner;
    m_icon = icon;
    // Starting from a fresh record keeps fields from an earlier Add out of this one.
    m_data = TrayIconData();
    m_data.owner = owner;
    m_data.id = 0;
    m_data.flags = kNifMessage | kNifIcon | kNifTip;
    m_data.callbackMessage = WM_TRAYICON;
    m_data.icon = icon;
    // A longer name would not fit the notification area's tip.
    m_data.tip = CutToLength(tip, kTrayTipMaxLength);
    GetPlatform().NotifyTrayIcon(kNimAdd, m_data);
}

void CTrayIcon::Remove() {
    if (m_data.owner) {
        GetPlatform().NotifyTrayIcon(kNimDelete, m_data);
        // The reset clears owner, which makes a second Remove a no-op.
        m_data = TrayIconData();
    }
    m_owner = nullptr;
}

void CTrayIcon::ShowNotice(WindowHandle owner, const WString& title, const WString& text) {
    TrayIconData data = m_data;
    if (!data.owner) data.owner = owner;
    // Only the info flag is set, so the modify call leaves the icon and tip as they are.
    data.flags = kNifInfo;
    data.infoTitle = CutToLength(title, kTrayInfoTitleMaxLength);
    data.info = CutToLength(text, kTrayInfoMaxLength);
    GetPlatform().NotifyTrayIcon(kNimModify, data);
}

bool CTrayIcon::IsReachable() const {
    return m_data.owner && GetPlatform().IsTrayIconReachable(m_data.owner, m_data.id);
}

}  // namespace kavo
