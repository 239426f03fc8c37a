#include "platform/win32/window_procedure.h"

#include <map>
#include <vector>

#include "platform/win32/win32_guard.h"

namespace kavo::win32 {

namespace {

std::map<ATOM, WindowProcedure>& ClassProcedures() {
    static std::map<ATOM, WindowProcedure> procedures;
    return procedures;
}

// The creation messages being handled, innermost last: the kit's parameters
// and the system's ones they were made from. Creating a window inside
// another's WM_CREATE nests them.
struct CreationFrame {
    const CreateStruct* kit;
    LPARAM native;
};
std::vector<CreationFrame>& CreationFrames() {
    static std::vector<CreationFrame> frames;
    return frames;
}

WindowProcedure ProcedureOf(HWND window) {
    const ATOM atom = static_cast<ATOM>(::GetClassLongPtrW(window, GCW_ATOM));
    auto& procedures = ClassProcedures();
    auto it = procedures.find(atom);
    return it == procedures.end() ? nullptr : it->second;
}

CreateStruct ToKitCreateStruct(const CREATESTRUCTW& cs) {
    CreateStruct out;
    out.createParams = cs.lpCreateParams;
    out.menu = reinterpret_cast<uintptr_t>(cs.hMenu);
    out.parent = FromHwnd(cs.hwndParent);
    out.cy = cs.cy;
    out.cx = cs.cx;
    out.y = cs.y;
    out.x = cs.x;
    out.style = static_cast<uint32_t>(cs.style);
    out.name = FromWide(cs.lpszName);
    // A class given by atom has no name to copy.
    if (!IS_INTRESOURCE(cs.lpszClass)) out.className = FromWide(cs.lpszClass);
    out.exStyle = cs.dwExStyle;
    return out;
}

LRESULT CallKitProcedure(WindowProcedure procedure, HWND window, UINT message, WPARAM wParam,
                         LPARAM lParam) {
    if (message != WM_NCCREATE && message != WM_CREATE)
        return procedure(FromHwnd(window), message, wParam, lParam);
    const CreateStruct kit = ToKitCreateStruct(*reinterpret_cast<CREATESTRUCTW*>(lParam));
    auto& frames = CreationFrames();
    frames.push_back({&kit, lParam});
    struct Pop {
        ~Pop() { CreationFrames().pop_back(); }
    } pop;
    return procedure(FromHwnd(window), message, wParam, reinterpret_cast<LPARAM>(&kit));
}

}  // namespace

void BindClassProcedure(ATOM atom, WindowProcedure procedure) {
    ClassProcedures()[atom] = procedure;
}

LRESULT CALLBACK KitWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const WindowProcedure procedure = ProcedureOf(window);
    if (!procedure) return ::DefWindowProcW(window, message, wParam, lParam);
    return Guarded(BoundaryKind::kWindowProcedure, "class window procedure",
                   [&] { return CallKitProcedure(procedure, window, message, wParam, lParam); });
}

LRESULT DefaultProcessing(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE || message == WM_CREATE) {
        const auto& frames = CreationFrames();
        for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
            if (reinterpret_cast<LPARAM>(it->kit) == lParam) {
                lParam = it->native;
                break;
            }
        }
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace kavo::win32
