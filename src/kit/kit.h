#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "skin/wstring.h"

namespace kavo {

class IAcceleratorTranslator;
class IBrowserFactory;
class IMessageFilter;
class NativeWindow;
class PaintManager;
class SkinArchive;

// The executable's module as the entry point received it (an HINSTANCE on
// Windows); the kit only keeps it.
struct ModuleTag;
using ModuleHandle = ModuleTag*;

// Process-wide state of the window kit: the modules, the skin archive buffer,
// the paint managers that pre-translate messages (in the order their windows
// were created) with their filters and accelerator translators, the browser
// factory, and the message loop. Single GUI thread; nothing is locked.
class Kit {
public:
    static void SetInstance(ModuleHandle instance);
    static ModuleHandle GetInstance();
    static void SetResourceDll(ModuleHandle instance);
    static ModuleHandle GetResourceDll();

    // Runs the message loop until the quit message; every message is first
    // offered to TranslateMessage. Returns the quit code.
    static int MessageLoop();
    // Pre-translation: the paint manager responsible for the message's target
    // offers it to its accelerator translators, then its filters, then its
    // own key handling (Tab, Alt+character). True when consumed.
    static bool TranslateMessage(Message& message);
    // TranslateMessage as the platform's loop takes it.
    static IMessagePreTranslator& PreTranslator();

    // Paint managers taking part in pre-translation, with their windows.
    static void AddPreMessage(PaintManager& manager, NativeWindow& window);
    static void RemovePreMessage(PaintManager& manager);
    // The window of a paint manager in the list; null when none.
    static WindowHandle GetWindowOf(const PaintManager& manager);
    static void AddMessageFilter(PaintManager& manager, IMessageFilter* filter);
    static void RemoveMessageFilter(PaintManager& manager, IMessageFilter* filter);
    static void AddTranslateAccelerator(PaintManager& manager, IAcceleratorTranslator* translator);
    static void RemoveTranslateAccelerator(PaintManager& manager,
                                           IAcceleratorTranslator* translator);

    // The skin archive copied once from its resource and kept until the
    // process ends. Empty until the first window that takes its skin from
    // the resource is created.
    static const std::vector<uint8_t>& GetSkinArchiveBuffer();
    // Copies resource `id` of type "ZIPRES" into the buffer if it is still
    // empty and makes it the current skin archive. False when the buffer is
    // empty and the resource is missing or empty.
    static bool LoadSkinArchive(int id);

    // Creates the browsers of WebBrowser controls; every window's paint
    // manager gets it when the window is created.
    static void SetBrowserFactory(IBrowserFactory* factory);
    static IBrowserFactory* GetBrowserFactory();

    // The executable's folder with its trailing separator; empty when the
    // path is unknown.
    static WString GetExecutableFolder();

    // Forgets all process-wide state, as at process start. For tests that
    // play several processes in one; no window may exist.
    static void Reset();
};

// The modifier keys of a key message with this lParam, as the paint manager's
// kMod* flags: Shift and Control as the keyboard holds them now, Alt from the
// message's context bit. The system sets that bit whenever Alt is held; a
// WM_SYSKEYDOWN without it is F10, or a key sent to the active window while no
// window has the keyboard focus, and carries no Alt.
unsigned KeyModifiers(intptr_t lParam);

}  // namespace kavo
