/*
 * Declares the WebBrowser control and connects it to a browser supplied by the window's platform.
 */
#include "skin/webbrowser.h"

#include "skin/attribute_values.h"
#include "skin/paint_manager.h"

namespace kavo {

// The class id is set when the control is built, so it stays in place unless something changes it
// later.
WebBrowserControl::WebBrowserControl(std::u16string_view className) : ActiveXControl(className) {
    SetClassId(kDefaultClassId);
}

WebBrowserControl::~WebBrowserControl() = default;

const AttributeTable<Control>& WebBrowserControl::Attributes() {
    using K = AttributeKind;
    using V = std::u16string_view;
    // Rows for `homepage` and `autonavi`, built once.
    static const AttributeRow<WebBrowserControl> kRows[] = {
        {u"homepage", K::Text, [](WebBrowserControl& c, V v) { c.SetHomePage(WString(v)); }},
        {u"autonavi", K::Bool,
         [](WebBrowserControl& c, V v) { c.SetAutoNavigate(attr::ParseBool(v)); }},
    };
    // Built over the ActiveXControl table, so the base control's attributes stay available.
    static const AttributeTable<Control> kTable(kRows, &ActiveXControl::Attributes());
    return kTable;
}

const AttributeTable<Control>& WebBrowserControl::GetAttributes() const {
    return Attributes();
}

bool WebBrowserControl::CanCreateHosted() const {
    // A browser can be made only when the control has a manager and that manager holds a factory.
    return m_manager && m_manager->GetBrowserFactory();
}

bool WebBrowserControl::CreateHosted() {
    // The manager and factory are used without a check here, as CanCreateHosted tests both; a null
    // from the factory makes this return false.
    m_browser = m_manager->GetBrowserFactory()->CreateBrowser(*this);
    return m_browser != nullptr;
}

// Without a browser, moving and showing have no effect.
void WebBrowserControl::MoveHosted(const Rect& rect) {
    if (m_browser) m_browser->SetRect(rect);
}

void WebBrowserControl::ShowHosted(bool visible) {
    if (m_browser) m_browser->SetVisible(visible);
}

}  // namespace kavo
