#pragma once

#include "skin/control.h"

namespace kavo {

// A control that hosts a platform component identified by a class id.
// The hosted component is created at the first placement (or when `clsid`
// is read, if creation is not delayed) and then follows the item rectangle.
class ActiveXControl : public Control {
public:
    // Only this many characters of a class id are used.
    static constexpr int kMaxClassIdChars = 99;

    explicit ActiveXControl(std::u16string_view className = u"ActiveX");

    const AttributeTable<Control>& GetAttributes() const override;
    static const AttributeTable<Control>& Attributes();
    void SetPos(const Rect& rect) override;
    void SetVisible(bool visible) override;
    void SetInternVisible(bool visible) override;

    const WString& GetClassId() const { return m_classId; }
    void SetClassId(std::u16string_view clsid);
    bool IsDelayCreate() const { return m_delayCreate; }
    void SetDelayCreate(bool delay) { m_delayCreate = delay; }

protected:
    // Whether creating can be tried now (a plain ActiveX host has nothing
    // to create; a browser needs the platform's factory).
    virtual bool CanCreateHosted() const { return true; }
    // Creates the hosted component; true when one exists afterwards.
    virtual bool CreateHosted() { return false; }
    // Moves and shows or hides the hosted component.
    virtual void MoveHosted(const Rect& rect) { (void)rect; }
    virtual void ShowHosted(bool visible) { (void)visible; }

private:
    void CreateOnce();

    WString m_classId;
    WString m_moduleName;
    bool m_delayCreate = true;
    bool m_createAttempted = false;
};

}  // namespace kavo
