/*
 * Builds the Windows platform. The constructor creates the resource reader and the text renderer
 * and calls RequestPerMonitorAwareness. The update services and the thread's OLE setup are created
 * by the first call that needs them and kept for the platform's lifetime. CreateWin32Platform
 * returns the object as the generic Platform.
 */
#include "platform/win32/win32_platform.h"

#include "platform/win32/crash_reports.h"

#include "platform/win32/display_scale.h"
#include "platform/win32/gdi_text.h"
#include "platform/win32/module_resources.h"
#include "platform/win32/win32_browser.h"
#include "platform/win32/win32_update_services.h"

namespace kavo::win32 {

Win32Platform::Win32Platform(HINSTANCE instance)
    : m_instance(instance),
      m_resources(std::make_unique<ModuleResources>(instance)),
      m_text(std::make_unique<GdiTextRenderer>()) {
    // Runs inside the constructor, so it comes before this platform creates any window.
    RequestPerMonitorAwareness();
}

Win32Platform::~Win32Platform() = default;

ITextRenderer& Win32Platform::TextRenderer() {
    return *m_text;
}

IUpdateServices* Win32Platform::UpdateServices() {
    if (!m_updateServices) m_updateServices = std::make_unique<Win32UpdateServices>(m_instance);
    return m_updateServices.get();
}

std::unique_ptr<IBrowserPeer> Win32Platform::CreateBrowser(WindowHandle parent, const Rect& rect) {
    // The browser's in-place activation needs OLE on this thread; it stays
    // initialised until the platform goes.
    if (!m_ole) m_ole = std::make_unique<OleInit>();
    // A failed OLE setup stays in m_ole, so every later browser request also returns null without
    // retrying.
    if (!m_ole->Ok()) return nullptr;
    return Win32BrowserPeer::Create(m_instance, ToHwnd(parent), rect);
}

}  // namespace kavo::win32

namespace kavo {

std::unique_ptr<Platform> CreateWin32Platform(HINSTANCE instance) {
    return std::make_unique<win32::Win32Platform>(instance);
}

}  // namespace kavo
