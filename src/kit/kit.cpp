/*
 * Keeps the window kit's process-wide state in one function-local static and routes each message
 * of the loop to the paint manager responsible for its target window. AddPreMessage records
 * managers with their windows in call order, and the hook functions attach filters and accelerator
 * translators to a manager. TranslateMessage, reached through the LoopTranslator handed to the
 * platform's loop, picks the manager and offers the message to its translators, then its filters,
 * then its key handling. The skin archive is copied from its resource once and reused by later
 * calls. Reset returns all of it to the start state.
 */
#include "kit/kit.h"

#include <algorithm>
#include <map>
#include <string>

#include "kit/guard.h"
#include "kit/message_filter.h"
#include "kit/native_window.h"
#include "skin/paint_manager.h"
#include "skin/resources.h"
#include "skin/ui_event.h"
#include "skin/zip_archive.h"

namespace kavo {

namespace {

// Caps the walk up a window's parent chain so that a cycle or a very deep chain cannot loop
// forever; past 256 steps the window counts as belonging to no manager.
constexpr int kMaxParentDepth = 256;
constexpr char16_t kArchiveResourceType[] = u"ZIPRES";

// A listed paint manager with the window it belongs to; the list keeps the order of AddPreMessage
// calls, and that order decides which manager wins for a child window.
struct PreMessageEntry {
    PaintManager* manager = nullptr;
    NativeWindow* window = nullptr;
};

// Per-manager hooks. An entry is created on demand by map lookup, so hooks may be added before the
// manager is listed; they only run once it is.
struct ManagerHooks {
    std::vector<IMessageFilter*> filters;
    std::vector<IAcceleratorTranslator*> translators;
};

// Open is given a pointer into archiveBytes, and Reset closes the archive before clearing the
// bytes.
struct KitState {
    ModuleHandle instance = nullptr;
    ModuleHandle resourceDll = nullptr;
    std::vector<uint8_t> archiveBytes;
    SkinArchive archive;
    std::vector<PreMessageEntry> preMessages;
    std::map<const PaintManager*, ManagerHooks> hooks;
    IBrowserFactory* browserFactory = nullptr;
};

KitState& State() {
    static KitState state;
    return state;
}

class LoopTranslator : public IMessagePreTranslator {
public:
    // An exception here ends the process through RunGuarded; on a platform whose EndProcess
    // returns, the fallback true reports the message as consumed, so it is not dispatched.
    bool PreTranslate(Message& message) override {
        return RunGuarded(
            "pre-translation", [&] { return Kit::TranslateMessage(message); }, true);
    }
};

bool IsListed(const PaintManager* manager) {
    const auto& list = State().preMessages;
    return std::any_of(list.begin(), list.end(),
                       [&](const PreMessageEntry& e) { return e.manager == manager; });
}

// The paint manager responsible for the message's target: for a child window
// the first in creation order whose window is the target or one of the
// target's parents and owners; for any other window that window's own.
PaintManager* ResponsibleManager(WindowHandle target) {
    Platform& platform = GetPlatform();
    auto& list = State().preMessages;
    bool child =
        (static_cast<uint32_t>(platform.GetWindowField(target, kGwlStyle)) & kWsChild) != 0;
    // A top-level window matches only the manager whose own window is exactly the target.
    if (!child) {
        for (const auto& entry : list)
            if (entry.window->GetHWND() == target) return entry.manager;
        return nullptr;
    }
    // The walk starts at the target's parent; the target itself is compared on each step, so a
    // child of a listed window matches on the first step.
    WindowHandle parent = platform.GetParentWindow(target);
    for (const auto& entry : list) {
        WindowHandle own = entry.window->GetHWND();
        // A manager whose window has no handle yet, or no longer has one, is skipped.
        if (!own) continue;
        int depth = 0;
        // Entries are tried in list order, so with managers [main, dialog] for a control inside
        // the dialog, whose chain also reaches the main window, the main window's manager wins.
        for (WindowHandle h = parent; h && depth < kMaxParentDepth;
             h = platform.GetParentWindow(h), ++depth) {
            if (target == own || h == own) return entry.manager;
        }
    }
    return nullptr;
}

bool PreTranslateFor(PaintManager* manager, Message& message) {
    // The hooks are copied, so a translator or filter that adds or removes hooks, or removes the
    // manager, while it runs does not break this iteration.
    ManagerHooks hooks = State().hooks[manager];
    for (IAcceleratorTranslator* translator : hooks.translators)
        if (translator->TranslateAcceleratorKey(message) == kSOk) return true;
    for (IMessageFilter* filter : hooks.filters) {
        bool handled = false;
        filter->MessageHandler(message.message, message.wParam, message.lParam, handled);
        if (handled) return true;
        // A filter may have removed the manager from the list (for example by closing its window);
        // the message is then left unconsumed and the manager is not used again.
        if (!IsListed(manager)) return false;
    }
    // Alt with a letter or digit may activate a control by its shortcut;
    // other system keys (Alt+F4...) are not characters.
    bool altCharacter =
        message.message == kWmSysKeyDown && ((message.wParam >= '0' && message.wParam <= '9') ||
                                             (message.wParam >= 'A' && message.wParam <= 'Z'));
    // For Alt+S the system sends WM_SYSKEYDOWN with wParam 'S', inside the letter range, and the
    // Alt flag comes from lParam; Alt+F4 carries a virtual key outside both ranges and is left
    // alone.
    if (message.message == kWmKeyDown || altCharacter) {
        UiEvent event;
        event.type = UiEventType::KeyDown;
        event.key = static_cast<unsigned>(message.wParam);
        event.modifiers = KeyModifiers(message.lParam);
        return manager->PreTranslateKey(event);
    }
    return false;
}

template <class T>
void AddOnce(std::vector<T*>& list, T* item) {
    // Null and already present items are ignored, so adding twice and removing once leaves the
    // item out.
    if (item && std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

template <class T>
void RemoveItem(std::vector<T*>& list, T* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

}  // namespace

// Shift and Control are read from the keyboard's current state, not from the message; only Alt
// comes from the lParam flag.
unsigned KeyModifiers(intptr_t lParam) {
    Platform& platform = GetPlatform();
    unsigned modifiers = 0;
    if (platform.IsKeyDown(kVkShift)) modifiers |= kModShift;
    if (platform.IsKeyDown(kVkControl)) modifiers |= kModControl;
    if (lParam & kKeyAltDownFlag) modifiers |= kModAlt;
    return modifiers;
}

void Kit::SetInstance(ModuleHandle instance) {
    State().instance = instance;
}
ModuleHandle Kit::GetInstance() {
    return State().instance;
}
void Kit::SetResourceDll(ModuleHandle instance) {
    State().resourceDll = instance;
}
ModuleHandle Kit::GetResourceDll() {
    return State().resourceDll;
}

int Kit::MessageLoop() {
    return GetPlatform().RunMessageLoop(&PreTranslator());
}

IMessagePreTranslator& Kit::PreTranslator() {
    static LoopTranslator translator;
    return translator;
}

bool Kit::TranslateMessage(Message& message) {
    // Messages with no window (thread messages) and messages for windows already destroyed are not
    // pre-translated.
    if (!message.window || !GetPlatform().IsWindowAlive(message.window)) return false;
    PaintManager* manager = ResponsibleManager(message.window);
    return manager ? PreTranslateFor(manager, message) : false;
}

void Kit::AddPreMessage(PaintManager& manager, NativeWindow& window) {
    // A manager already listed keeps its first entry; a later call with another window changes
    // nothing.
    if (!IsListed(&manager)) State().preMessages.push_back({&manager, &window});
}

void Kit::RemovePreMessage(PaintManager& manager) {
    auto& list = State().preMessages;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const PreMessageEntry& e) { return e.manager == &manager; }),
               list.end());
    // The manager's filters and translators go with it, so listing it again starts with none.
    State().hooks.erase(&manager);
}

WindowHandle Kit::GetWindowOf(const PaintManager& manager) {
    for (const auto& entry : State().preMessages)
        if (entry.manager == &manager) return entry.window->GetHWND();
    return nullptr;
}

void Kit::AddMessageFilter(PaintManager& manager, IMessageFilter* filter) {
    AddOnce(State().hooks[&manager].filters, filter);
}

void Kit::RemoveMessageFilter(PaintManager& manager, IMessageFilter* filter) {
    auto it = State().hooks.find(&manager);
    if (it != State().hooks.end()) RemoveItem(it->second.filters, filter);
}

void Kit::AddTranslateAccelerator(PaintManager& manager, IAcceleratorTranslator* translator) {
    AddOnce(State().hooks[&manager].translators, translator);
}

void Kit::RemoveTranslateAccelerator(PaintManager& manager, IAcceleratorTranslator* translator) {
    auto it = State().hooks.find(&manager);
    if (it != State().hooks.end()) RemoveItem(it->second.translators, translator);
}

const std::vector<uint8_t>& Kit::GetSkinArchiveBuffer() {
    return State().archiveBytes;
}

bool Kit::LoadSkinArchive(int id) {
    KitState& state = State();
    // Only the first successful call copies a resource; later calls, even with another id, reuse
    // that buffer.
    if (state.archiveBytes.empty()) {
        Platform& platform = GetPlatform();
        std::string_view bytes = platform.Resources().FindResource(id, kArchiveResourceType);
        if (bytes.empty()) {
            platform.WriteDiagnostic("kavo: the skin archive (resource " + std::to_string(id) +
                                     ") is missing or empty: windows open without controls");
            return false;
        }
        state.archiveBytes.assign(bytes.begin(), bytes.end());
        // A buffer that cannot be opened is still kept and made current, and the function still
        // returns true.
        if (!state.archive.Open(state.archiveBytes.data(), state.archiveBytes.size()))
            platform.WriteDiagnostic("kavo: the skin archive (resource " + std::to_string(id) +
                                     ") cannot be read: " + state.archive.GetError());
    }
    PaintManager::SetSkinArchive(&state.archive);
    return true;
}

void Kit::SetBrowserFactory(IBrowserFactory* factory) {
    State().browserFactory = factory;
}
IBrowserFactory* Kit::GetBrowserFactory() {
    return State().browserFactory;
}

// For "C:\game\client.exe" the last separator is at "\client", giving "C:\game\"; a path with
// neither slash nor backslash gives an empty string.
WString Kit::GetExecutableFolder() {
    WString path = GetPlatform().GetExecutablePath();
    const std::u16string& s = path.str();
    size_t slash = s.find_last_of(u"\\/");
    return slash == std::u16string::npos ? WString() : WString(s.substr(0, slash + 1));
}

void Kit::Reset() {
    KitState& state = State();
    // The paint manager's archive is cleared only while it is still the kit's own, so an archive
    // set from elsewhere stays.
    if (PaintManager::GetSkinArchive() == &state.archive) PaintManager::SetSkinArchive(nullptr);
    state.archive.Close();
    state.archiveBytes.clear();
    state.preMessages.clear();
    state.hooks.clear();
    state.instance = nullptr;
    state.resourceDll = nullptr;
    state.browserFactory = nullptr;
}

}  // namespace kavo
