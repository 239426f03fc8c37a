/*
 * Reads a hosted component's class id, module name and delay flag, and makes one attempt to create
 * the component. The attempt goes through the virtual hooks CanCreateHosted and CreateHosted.
 * After that, each placement and visibility change is passed to MoveHosted and ShowHosted.
 */
#include "skin/activex.h"

#include "skin/attribute_values.h"
#include "skin/paint_manager.h"

namespace kavo {

ActiveXControl::ActiveXControl(std::u16string_view className) : Control(className) {}

const AttributeTable<Control>& ActiveXControl::Attributes() {
    using K = AttributeKind;
    using V = std::u16string_view;
    static const AttributeRow<ActiveXControl> kRows[] = {
        {u"clsid", K::Text, [](ActiveXControl& c, V v) { c.SetClassId(v); }},
        {u"modulename", K::Text, [](ActiveXControl& c, V v) { c.m_moduleName = WString(v); }},
        {u"delaycreate", K::Bool,
         [](ActiveXControl& c, V v) { c.SetDelayCreate(attr::ParseBool(v)); }},
    };
    static const AttributeTable<Control> kTable(kRows, &Control::Attributes());
    return kTable;
}

const AttributeTable<Control>& ActiveXControl::GetAttributes() const {
    return Attributes();
}

void ActiveXControl::SetClassId(std::u16string_view clsid) {
    // A longer id is cut to its first 99 code units. The delay flag is read as it is now, so a
    // delaycreate applied after this call does not create here.
    m_classId = WString(clsid.substr(0, kMaxClassIdChars));
    if (!m_delayCreate) CreateOnce();
}

void ActiveXControl::CreateOnce() {
    // While CanCreateHosted refuses, the flag stays clear and each later SetPos tries again. Once
    // set, a failed CreateHosted is never retried.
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
