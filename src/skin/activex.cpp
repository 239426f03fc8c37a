#include "skin/activex.h"

#include "skin/attribute_values.h"
#include "skin/paint_manager.h"

namespace kavo {

ActiveXControl::ActiveXControl(std::u16string_view className) : Control(className) {}

void ActiveXControl::SetAttribute(std::u16string_view name, std::u16string_view value) {
    if (name == u"clsid") {
        SetClassId(value);
    } else if (name == u"modulename") {
        m_moduleName = WString(value);
    } else if (name == u"delaycreate") {
        SetDelayCreate(attr::ParseBool(value));
    } else {
        Control::SetAttribute(name, value);
    }
}

void ActiveXControl::SetClassId(std::u16string_view clsid) {
    m_classId = WString(clsid.substr(0, kMaxClassIdChars));
    if (!m_delayCreate) CreateOnce();
}

void ActiveXControl::CreateOnce() {
    if (m_createAttempted || !CanCreateHosted()) return;
    m_createAttempted = true;
    if (!CreateHosted()) return;
    MoveHosted(GetPos());
    ShowHosted(IsVisible());
    if (m_manager) m_manager->SendNotify(this, u"showactivex");
}

void ActiveXControl::SetPos(const Rect& rect) {
    Control::SetPos(rect);
    if (!m_createAttempted) {
        CreateOnce();
    } else {
        MoveHosted(GetPos());
    }
}

void ActiveXControl::SetVisible(bool visible) {
    Control::SetVisible(visible);
    ShowHosted(IsVisible());
}

void ActiveXControl::SetInternVisible(bool visible) {
    Control::SetInternVisible(visible);
    ShowHosted(IsVisible());
}

}  // namespace kavo
