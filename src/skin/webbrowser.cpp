#include "skin/webbrowser.h"

#include "skin/attribute_values.h"
#include "skin/paint_manager.h"

namespace kavo {

WebBrowserControl::WebBrowserControl(std::u16string_view className) : ActiveXControl(className) {
    SetClassId(kDefaultClassId);
}

WebBrowserControl::~WebBrowserControl() = default;

void WebBrowserControl::SetAttribute(std::u16string_view name, std::u16string_view value) {
    if (name == u"homepage") {
        SetHomePage(WString(value));
    } else if (name == u"autonavi") {
        SetAutoNavigate(attr::ParseBool(value));
    } else {
        ActiveXControl::SetAttribute(name, value);
    }
}

bool WebBrowserControl::CanCreateHosted() const {
    return m_manager && m_manager->GetBrowserFactory();
}

bool WebBrowserControl::CreateHosted() {
    m_browser = m_manager->GetBrowserFactory()->CreateBrowser(*this);
    return m_browser != nullptr;
}

void WebBrowserControl::MoveHosted(const Rect& rect) {
    if (m_browser) m_browser->SetRect(rect);
}

void WebBrowserControl::ShowHosted(bool visible) {
    if (m_browser) m_browser->SetVisible(visible);
}

}  // namespace kavo
