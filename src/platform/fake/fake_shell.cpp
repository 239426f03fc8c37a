// The fake's process-level services: message boxes, process end, markers,
// start-up values, cache, shortcut, screen, tray and menus, icons, browsers.

#include <algorithm>
#include <cstdlib>

#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_text.h"
#include "resource_ids.h"
#include "resources/embedded_resources.h"
#include "skin/image.h"

namespace kavo::fake {

namespace {

// Passes each character through UpperAscii so that set, remove and find all build the same key;
// for example u"zipres" and u"ZIPRES" reach one entry.
std::u16string FoldType(std::u16string_view type) {
    std::u16string out(type);
    for (auto& c : out) c = UpperAscii(c);
    return out;
}

// The value of attribute `name` in the XML tag text `tag`, or empty.
std::string AttributeOf(const std::string& tag, const std::string& name) {
    // The key includes the equals sign and opening double quote, so only an attribute written as
    // name="..." matches. Single-quoted or spaced forms give an empty result.
    std::string key = name + "=\"";
    size_t at = tag.find(key);
    // A match must start the text or follow a space or tab. In <Item menuid="3" id="5"> a search
    // for id skips menuid=" and stops at the later id=".
    while (at != std::string::npos && at > 0 && tag[at - 1] != ' ' && tag[at - 1] != '\t')
        at = tag.find(key, at + 1);
    if (at == std::string::npos) return {};
    size_t start = at + key.size();
    size_t end = tag.find('"', start);
    // If there is no closing quote, the result is empty rather than the rest of the tag.
    return end == std::string::npos ? std::string() : tag.substr(start, end - start);
}

// An empty rectangle counts as zero area. The product is taken in long long so large widths and
// heights cannot overflow int.
long long Area(const Rect& r) {
    return r.empty() ? 0 : 1LL * r.width() * r.height();
}

long long DistanceSquared(const Rect& r, Point p) {
    // Right and bottom edges are exclusive, so a point at x == right is one pixel away. With left
    // 0 and right 100, x 100 gives dx 1, x -5 gives 5, and x 50 gives 0; the same holds for y.
    long long dx = p.x < r.left ? r.left - p.x : (p.x >= r.right ? p.x - r.right + 1 : 0);
    long long dy = p.y < r.top ? r.top - p.y : (p.y >= r.bottom ? p.y - r.bottom + 1 : 0);
    return dx * dx + dy * dy;
}

}  // namespace

// Turns forward slashes into backslashes and collapses runs of separators, so C:/a//b\c becomes
// C:\a\b\c. A leading double backslash also collapses to one.
WString NormalisePath(const WString& path) {
    std::u16string out;
    for (char16_t c : path.str()) {
        if (c == u'/') c = u'\\';
        if (c == u'\\' && !out.empty() && out.back() == u'\\') continue;
        out += c;
    }
    return WString(out);
}

// ---- Resources ----------------------------------------------------------------

std::string_view FakeResources::FindResource(int id, std::u16string_view type) {
    // The view points into the map's own string. It stays valid until that entry is replaced,
    // removed or cleared. A missing entry gives an empty view, the same as an entry stored empty.
    auto it = m_items.find({id, FoldType(type)});
    return it == m_items.end() ? std::string_view() : std::string_view(it->second);
}

void FakeResources::Set(int id, std::u16string_view type, std::string bytes) {
    // Setting an existing id and type replaces its bytes.
    m_items[{id, FoldType(type)}] = std::move(bytes);
}

void FakeResources::Remove(int id, std::u16string_view type) {
    m_items.erase({id, FoldType(type)});
}

// The configuration and the operator document share the type "XML", so they are told apart only by
// their identifiers.
void FakeResources::AddShipped() {
    Set(IDR_SKIN_ARCHIVE, u"ZIPRES", std::string(resources::SkinArchive()));
    Set(IDI_APP, kIconResourceType, std::string(resources::AppIcon()));
    Set(IDR_CLIENT_CONFIG, u"XML", std::string(resources::ClientConfig()));
    Set(IDR_TRAY_MENU, kMenuResourceType, std::string(resources::TrayMenu()));
    Set(IDR_OPERATOR, u"XML", std::string(resources::OperatorDocument()));
}

// ---- Construction ---------------------------------------------------------------

FakePlatform::FakePlatform(FakeSystem& system)
    : m_system(system), m_textRenderer(MakeFakeTextRenderer()) {}

FakePlatform::~FakePlatform() = default;

// ---- Process ------------------------------------------------------------------

void FakePlatform::AnswerMessageBox(int answer) {
    // Queued answers are used first in, first out, one for each ShowMessageBox call. The plain
    // form ignores the call's contents.
    m_boxAnswers.push_back([answer](const MessageBoxCall&) { return answer; });
}

void FakePlatform::AnswerMessageBox(std::function<int(const MessageBoxCall&)> answer) {
    m_boxAnswers.push_back(std::move(answer));
}

void FakePlatform::ChooseMenuItem(int command) {
    m_menuChoices.push_back(command);
}

// Each call is logged and recorded. The next queued script answers if there is one; otherwise the
// default depends on the button type: Yes/No gives No, OK/Cancel and Yes/No/Cancel give Cancel,
// and anything else gives OK.
int FakePlatform::ShowMessageBox(WindowHandle owner, const WString& text, const WString& caption,
                                 unsigned flags) {
    Log("MessageBox", owner, {static_cast<intptr_t>(flags)}, caption + u"|" + text);
    MessageBoxCall call{owner, text, caption, flags, 0, false};
    size_t index = m_boxes.size();
    m_boxes.push_back(call);
    int answer;
    if (!m_boxAnswers.empty()) {
        // The script is taken off the queue before it runs. A script that queues further answers
        // adds them behind the ones already waiting.
        auto script = std::move(m_boxAnswers.front());
        m_boxAnswers.pop_front();
        answer = script(call);
        // The record is updated by index after the script has run. The script only receives a copy
        // of the call.
        m_boxes[index].scripted = true;
    } else {
        switch (flags & kMbTypeMask) {
            case kMbYesNo:
                answer = kIdNo;
                break;
            case kMbOkCancel:
            case kMbYesNoCancel:
                answer = kIdCancel;
                break;
            default:
                answer = kIdOk;
        }
    }
    m_boxes[index].answer = answer;
    return answer;
}

// A code already held is not overwritten; every call is still logged.
void FakePlatform::EndProcess(int code) {
    Log("ExitProcess", nullptr, {code});
    if (!m_exitCode) m_exitCode = code;
}

// Only successful initialisations are counted. Uninitialize always decrements, so the counter
// shows whether the calls were paired.
bool FakePlatform::InitializeComponents() {
    Log("CoInitialize");
    if (componentsFail) return false;
    ++m_componentInits;
    return true;
}

void FakePlatform::UninitializeComponents() {
    Log("CoUninitialize");
    --m_componentInits;
}

WString FakePlatform::GetExecutablePath() {
    Log("GetModuleFileName");
    return executablePathFails ? WString() : executablePath;
}

WString FakePlatform::GetDesktopFolder() {
    Log("GetDesktopFolder");
    return m_system.desktopAvailable ? m_system.desktopFolder : WString();
}

bool FakePlatform::SaveShortcut(const WString& linkPath, const WString& target) {
    Log("SaveShortcut", nullptr, {}, linkPath + u"|" + target);
    if (!m_system.desktopAvailable || !m_system.desktopWritable) return false;
    WString path = NormalisePath(linkPath);
    WString folder = NormalisePath(m_system.desktopFolder) + u"\\";
    if (path.Find(folder) != 0) return false;
    std::u16string_view rest = path.view().substr(folder.GetLength());
    if (rest.empty() || rest.find(u'\\') != std::u16string_view::npos) return false;
    // Stored under the normalised path; an existing shortcut at that path is replaced.
    m_system.desktopFiles[path] = target;
    return true;
}

// Opening succeeds only while the shared system holds a positive count for that name. It raises
// the count and hands out a fresh handle. An empty name never opens.
MarkerHandle FakePlatform::OpenInstanceMarker(const WString& name) {
    Log("OpenMutex", nullptr, {}, name);
    if (name.IsEmpty()) return nullptr;
    auto it = m_system.markers.find(name);
    if (it == m_system.markers.end() || it->second <= 0) return nullptr;
    ++it->second;
    uintptr_t handle = m_nextMarker++;
    m_markerHandles[handle] = name;
    return reinterpret_cast<MarkerHandle>(handle);
}

// Creation always succeeds and does not report whether the name already existed. Only
// OpenInstanceMarker can tell that another holder exists. An unnamed marker gets a handle but no
// shared count.
MarkerHandle FakePlatform::CreateInstanceMarker(const WString& name) {
    Log("CreateMutex", nullptr, {}, name);
    uintptr_t handle = m_nextMarker++;
    m_markerHandles[handle] = name;
    if (!name.IsEmpty()) ++m_system.markers[name];
    return reinterpret_cast<MarkerHandle>(handle);
}

// Unknown handles are ignored. Closing a named handle lowers the shared count and erases the name
// at zero, after which OpenInstanceMarker fails for it. Handle values come from an ever-increasing
// counter and are not reused.
void FakePlatform::CloseInstanceMarker(MarkerHandle marker) {
    Log("CloseHandle", nullptr, {reinterpret_cast<intptr_t>(marker)});
    auto it = m_markerHandles.find(reinterpret_cast<uintptr_t>(marker));
    if (it == m_markerHandles.end()) return;
    if (!it->second.IsEmpty()) {
        auto m = m_system.markers.find(it->second);
        if (m != m_system.markers.end() && --m->second <= 0) m_system.markers.erase(m);
    }
    m_markerHandles.erase(it);
}

// The number of marker handles from this platform not yet closed.
int FakePlatform::openMarkerHandles() const {
    return static_cast<int>(m_markerHandles.size());
}

// The handle value is the current count of open keys, so values can repeat. Two opens give 1 and
// 2; closing one and opening again gives 2 again.
StartupKeyHandle FakePlatform::OpenStartupKey() {
    Log("RegOpenKeyEx");
    if (m_system.startupKeyOpenFails) return nullptr;
    ++m_openStartupKeys;
    return reinterpret_cast<StartupKeyHandle>(static_cast<uintptr_t>(m_openStartupKeys));
}

bool FakePlatform::SetStartupValue(StartupKeyHandle key, const WString& name,
                                   const WString& commandLine) {
    Log("RegSetValueEx", nullptr, {}, name + u"|" + commandLine);
    // A null key or the write-failure flag refuses the write. Otherwise the value under that name
    // is replaced.
    if (!key || m_system.startupValueWriteFails) return false;
    m_system.startupValues[name] = commandLine;
    return true;
}

void FakePlatform::CloseStartupKey(StartupKeyHandle key) {
    Log("RegCloseKey");
    // A null key leaves the open count unchanged.
    if (key) --m_openStartupKeys;
}

// Cookies are always kept and counted in keptCookies, even if marked undeletable. Other
// undeletable entries count as failed and stay. Everything else is dropped. For a cookie, an
// undeletable file and a plain file: entries 3, keptCookies 1, failed 1, deleted 1, and two
// entries remain.
CacheCleanResult FakePlatform::CleanBrowserCache() {
    Log("CleanBrowserCache");
    CacheCleanResult result;
    std::vector<CacheEntry> kept;
    for (const auto& entry : m_system.cache) {
        ++result.entries;
        if (entry.type & kCookieCacheEntry) {
            ++result.keptCookies;
            kept.push_back(entry);
        } else if (entry.undeletable) {
            ++result.failed;
            kept.push_back(entry);
        } else {
            ++result.deleted;
        }
    }
    m_system.cache = std::move(kept);
    return result;
}

// Always reports success and records the address for inspection.
bool FakePlatform::OpenInDefaultBrowser(const WString& address) {
    Log("ShellExecute", nullptr, {}, address);
    m_opened.push_back(address);
    return true;
}

// ---- Screen ----------------------------------------------------------------------

MonitorInfo FakePlatform::GetMonitorInfoNear(WindowHandle window) {
    // With no monitors, returns a default MonitorInfo; for a window that is not alive, the first
    // monitor. Otherwise the monitor with the largest overlap wins, with earlier monitors winning
    // ties. For window x 1900-2100, height 100, on monitors 0-1920 and 1920-3840, the overlaps are
    // 2000 and 18000, so the second wins.
    const auto& monitors = m_system.monitors;
    if (monitors.empty()) return {};
    if (!FindAlive(window)) return monitors.front();
    Rect r = ScreenRect(window);
    const MonitorInfo* best = &monitors.front();
    long long bestArea = -1;
    for (const auto& m : monitors) {
        long long a = Area(m.monitor.intersect(r));
        if (a > bestArea) {
            bestArea = a;
            best = &m;
        }
    }
    // A positive best area means some overlap exists; otherwise the window lies off every monitor
    // and the nearest one by distance is chosen.
    if (bestArea > 0) return *best;
    // The centre uses integer halves of width and height. The monitor nearest that point wins,
    // again with earlier monitors winning ties.
    Point centre{r.left + r.width() / 2, r.top + r.height() / 2};
    long long bestDistance = -1;
    for (const auto& m : monitors) {
        long long d = DistanceSquared(m.monitor, centre);
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = &m;
        }
    }
    return *best;
}

// ---- Tray and menus -----------------------------------------------------------------

bool FakePlatform::NotifyTrayIcon(unsigned action, const TrayIconData& data) {
    // Icons are keyed by owner window and id. A modify carrying kNifInfo is a notice: it is
    // recorded separately, leaves the stored icon untouched, and succeeds only if the icon exists.
    Log("Shell_NotifyIcon", data.owner,
        {static_cast<intptr_t>(action), static_cast<intptr_t>(data.id),
         static_cast<intptr_t>(data.flags), static_cast<intptr_t>(data.callbackMessage)},
        data.tip);
    auto key = std::make_pair(data.owner, data.id);
    auto it = m_tray.find(key);
    if (action == kNimModify && (data.flags & kNifInfo)) {
        m_notices.push_back(data);
        return it != m_tray.end();
    }
    switch (action) {
        case kNimAdd:
            // Adding fails on the failure flag, an existing icon with the same key, or a tip
            // longer than 127 characters; 128 characters is already refused.
            if (trayAddFails || it != m_tray.end() || data.tip.GetLength() > 127) return false;
            m_tray[key] = data;
            return true;
        case kNimModify:
            if (it == m_tray.end() || data.tip.GetLength() > 127) return false;
            // Modify copies only the fields whose flags are set.
            if (data.flags & kNifMessage) it->second.callbackMessage = data.callbackMessage;
            if (data.flags & kNifIcon) it->second.icon = data.icon;
            if (data.flags & kNifTip) it->second.tip = data.tip;
            // Flags accumulate. Once kNifMessage has been given, TrayMouse keeps working for that
            // icon.
            it->second.flags |= data.flags;
            return true;
        case kNimDelete:
            if (it == m_tray.end()) return false;
            m_tray.erase(it);
            return true;
        default:
            return false;
    }
}

// Needs both the icon to exist and the notification area to be present.
bool FakePlatform::IsTrayIconReachable(WindowHandle owner, unsigned id) {
    return !noNotificationArea && m_tray.count({owner, id}) > 0;
}

// Simulates a mouse event on the icon by queueing its callback message, with the icon id as wParam
// and the mouse message as lParam. The message is queued, not delivered here. It fails if no
// callback message was ever set.
bool FakePlatform::TrayMouse(WindowHandle owner, unsigned id, uint32_t mouseMessage) {
    auto it = m_tray.find({owner, id});
    if (it == m_tray.end() || !(it->second.flags & kNifMessage)) return false;
    m_queue.push_back({owner, it->second.callbackMessage, id, static_cast<intptr_t>(mouseMessage)});
    return true;
}

// Scans the menu resource's XML as text. It counts "<Popup" openings from zero in document order,
// ignoring nesting, and then reads each "<Item" before the next "</Popup>". A missing popup gives
// no items. Without a closing tag, items run to the end of the text. Non-numeric ids become 0.
std::vector<MenuItem> FakePlatform::LoadMenuItems(int menuId, int subMenuIndex) {
    std::string xml(Resources().FindResource(menuId, kMenuResourceType));
    std::vector<MenuItem> items;
    size_t at = 0;
    for (int i = 0; i <= subMenuIndex; ++i) {
        at = xml.find("<Popup", at);
        if (at == std::string::npos) return items;
        // Stepping past the six characters of "<Popup" makes the next search find the following
        // popup. On the last pass the position stays on the chosen one.
        if (i < subMenuIndex) at += 6;
    }
    size_t end = xml.find("</Popup>", at);
    for (size_t item = xml.find("<Item", at); item != std::string::npos && item < end;
         item = xml.find("<Item", item + 5)) {
        size_t close = xml.find('>', item);
        std::string tag =
            xml.substr(item, close == std::string::npos ? std::string::npos : close - item);
        items.push_back({std::atoi(AttributeOf(tag, "id").c_str()),
                         WString::FromUtf8(AttributeOf(tag, "text"))});
    }
    return items;
}

// The next queued choice is consumed even when it matches no item. An unknown choice becomes 0, as
// if the menu were dismissed. For queued 42 with items 40 and 41, the result is 0 and nothing is
// posted.
int FakePlatform::TrackMenu(int menuId, int subMenuIndex, WindowHandle owner, Point screenPoint,
                            unsigned flags) {
    Log("TrackPopupMenu", owner,
        {menuId, subMenuIndex, screenPoint.x, screenPoint.y, static_cast<intptr_t>(flags)});
    MenuCall call{
        menuId, subMenuIndex, owner, screenPoint, flags, LoadMenuItems(menuId, subMenuIndex), 0};
    int choice = 0;
    if (!m_menuChoices.empty()) {
        choice = m_menuChoices.front();
        m_menuChoices.pop_front();
    }
    bool known = std::any_of(call.items.begin(), call.items.end(),
                             [&](const MenuItem& i) { return i.id == choice; });
    call.choice = known ? choice : 0;
    m_menus.push_back(call);
    // Unless the caller asked for the command to be returned, a valid choice is also posted to a
    // live owner as a command message with the id in the low word.
    if (call.choice && !(flags & kTpmReturnCmd) && FindAlive(owner))
        m_queue.push_back({owner, kWmCommand, MakeWParam(call.choice, 0), 0});
    return call.choice;
}

// ---- Icons ------------------------------------------------------------------------------

IconHandle FakePlatform::LoadIconResource(int id, int cx, int cy) {
    // Fails on missing bytes, a non-positive size, decode failure, or a decoded image with no
    // pixels. The requested width is passed to DecodeIcon.
    Log("LoadIcon", nullptr, {id, cx, cy});
    std::string_view bytes = Resources().FindResource(id, kIconResourceType);
    std::vector<uint32_t> argb;
    int width = 0, height = 0;
    if (bytes.empty() || cx <= 0 || cy <= 0 ||
        !DecodeIcon(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), cx, argb, width,
                    height) ||
        width <= 0 || height <= 0)
        return nullptr;
    // Scaled to the size asked for, as the system loads icons.
    IconPixels pixels;
    pixels.width = cx;
    pixels.height = cy;
    // The pixel count is computed in size_t so cx * cy is not limited by int.
    pixels.argb.resize(static_cast<size_t>(cx) * cy);
    for (int y = 0; y < cy; ++y)
        for (int x = 0; x < cx; ++x)
            pixels.argb[static_cast<size_t>(y) * cx + x] =
                argb[static_cast<size_t>(y * height / cy) * width + x * width / cx];
    // Icon handles come from a counter; GetIconPixels copies the stored pixels out.
    uintptr_t handle = m_nextIcon++;
    m_icons[handle] = std::move(pixels);
    return reinterpret_cast<IconHandle>(handle);
}

bool FakePlatform::GetIconPixels(IconHandle icon, IconPixels& pixels) {
    auto it = m_icons.find(reinterpret_cast<uintptr_t>(icon));
    if (it == m_icons.end()) return false;
    pixels = it->second;
    return true;
}

void FakePlatform::DestroyIcon(IconHandle icon) {
    Log("DestroyIcon", nullptr, {reinterpret_cast<intptr_t>(icon)});
    // Destroying an unknown handle does nothing.
    m_icons.erase(reinterpret_cast<uintptr_t>(icon));
}

// Icons loaded and not yet destroyed.
int FakePlatform::liveIcons() const {
    return static_cast<int>(m_icons.size());
}

// ---- Browsers -------------------------------------------------------------------------------

WindowHandle FakePlatform::CreateBrowserHostWindow(WindowHandle parent, const Rect& rect) {
    static const char16_t kHostClass[] = u"KavoFakeBrowserHost";
    // The host class is registered on first use, so it exists before the first host window is
    // created.
    if (!m_classes.count(kHostClass)) m_classes[kHostClass] = {kHostClass, 0, nullptr};
    WindowCreateInfo info;
    info.className = kHostClass;
    info.style = kWsChild | kWsVisible;
    info.x = rect.left;
    info.y = rect.top;
    info.cx = rect.width();
    info.cy = rect.height();
    info.parent = parent;
    return CreateNativeWindow(info);
}

// Fails on the failure flag or a parent that is not alive. The state is shared between the
// platform's list and the returned peer, so it outlives whichever of them is released first. The
// host is a visible child of the parent at the given rectangle.
std::unique_ptr<IBrowserPeer> FakePlatform::CreateBrowser(WindowHandle parent, const Rect& rect) {
    Log("CreateBrowser", parent, {rect.left, rect.top, rect.right, rect.bottom});
    if (browserCreationFails || !FindAlive(parent)) return nullptr;
    auto state = std::make_shared<FakeBrowserState>();
    state->parent = parent;
    state->rect = rect;
    state->host = CreateBrowserHostWindow(parent, rect);
    m_browsers.push_back(state);
    return std::make_unique<FakeBrowserPeer>(*this, state);
}

}  // namespace kavo::fake

namespace kavo::fake {

// ---- While the game is played ---------------------------------------------------------

void FakePlatform::SetSoundMuted(bool muted) {
    Log("SetSoundMuted", nullptr, {muted ? 1 : 0});
    // Only records the flag for inspection; no sound is touched.
    m_soundMuted = muted;
}

// Player values live in the shared system, so they carry over between platforms built on the same
// FakeSystem. A missing name returns false and leaves value unchanged.
bool FakePlatform::LoadPlayerValue(const WString& name, WString& value) {
    auto it = m_system.playerValues.find(name);
    if (it == m_system.playerValues.end()) return false;
    value = it->second;
    return true;
}

// Always succeeds and overwrites any earlier value.
bool FakePlatform::SavePlayerValue(const WString& name, const WString& value) {
    m_system.playerValues[name] = value;
    return true;
}

// A non-empty saveFailure takes precedence and becomes the reason. An existing path is refused by
// exact match, without normalisation. On success, reason is left unchanged.
bool FakePlatform::SaveNewFile(const WString& path, std::string_view bytes, std::string& reason) {
    Log("SaveNewFile", nullptr, {static_cast<intptr_t>(bytes.size())}, path);
    if (!saveFailure.empty()) {
        reason = saveFailure;
        return false;
    }
    if (m_files.count(path)) {
        reason = "the file exists";
        return false;
    }
    m_files[path] = std::string(bytes);
    return true;
}

bool FakePlatform::RegisterGlobalKey(WindowHandle window, int id, unsigned modifiers,
                                     unsigned key) {
    Log("RegisterHotKey", window, {id, static_cast<intptr_t>(modifiers), static_cast<intptr_t>(key)});
    // A combination held elsewhere or already registered here by any window is refused, even for
    // the same window and id. The id itself is not checked for duplicates.
    for (const auto& held : keysHeldElsewhere)
        if (held.first == modifiers && held.second == key) return false;
    for (const GlobalKey& k : m_globalKeys)
        if (k.modifiers == modifiers && k.key == key) return false;
    m_globalKeys.push_back({window, id, modifiers, key});
    return true;
}

void FakePlatform::UnregisterGlobalKey(WindowHandle window, int id) {
    Log("UnregisterHotKey", window, {id});
    // Removes every entry with that window and id, whatever key it holds.
    m_globalKeys.erase(std::remove_if(m_globalKeys.begin(), m_globalKeys.end(),
                                      [&](const GlobalKey& k) {
                                          return k.window == window && k.id == id;
                                      }),
                       m_globalKeys.end());
}

// The first registered match gets a hot-key message with its id as wParam. With no match, for
// example a key held elsewhere, nothing is posted and false is returned.
bool FakePlatform::PressGlobalKey(unsigned modifiers, unsigned key) {
    for (const GlobalKey& k : m_globalKeys) {
        if (k.modifiers != modifiers || k.key != key) continue;
        PostWindowMessage(k.window, kWmHotKey, static_cast<uintptr_t>(k.id), 0);
        return true;
    }
    return false;
}

void FakePlatform::HideClientWindows(bool hide) {
    Log("HideClientWindows", nullptr, {hide ? 1 : 0});
    // Hiding replaces the remembered list with the live top-level windows that are visible now,
    // then hides them. Hiding twice in a row leaves the list empty, since the first call already
    // made those windows invisible.
    if (hide) {
        m_hiddenByClient.clear();
        for (WindowHandle window : LiveWindows()) {
            const FakeWindow* w = Window(window);
            if (w && !w->isChild() && w->visible) m_hiddenByClient.push_back(window);
        }
        for (WindowHandle window : m_hiddenByClient) ShowNativeWindow(window, kSwHide);
        return;
    }
    // Showing again restores only remembered windows still alive, then forgets the list.
    for (WindowHandle window : m_hiddenByClient)
        if (IsWindowAlive(window)) ShowNativeWindow(window, kSwShowNa);
    m_hiddenByClient.clear();
}

}  // namespace kavo::fake
