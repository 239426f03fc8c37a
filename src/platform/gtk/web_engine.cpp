#include "platform/gtk/web_engine.h"

#include <dlfcn.h>
#include <glib.h>

#include <cstdio>
#include <cstdlib>

namespace kavo::gtk {

namespace {

constexpr const char* kEngineLibrary = "libwebkit2gtk-4.1.so.0";
constexpr gulong kPauseBetweenLibrariesUs = 200;

const WebEngineEntryPoints* g_deferred = nullptr;
bool g_loaded = false;  // the main thread's view

// The second thread's load. Plain data that outlives the program's static
// destructors: a process ending while the thread still runs (a second
// instance saying it is one) must not pull its state away under it.
struct Loader {
    GThread* thread = nullptr;
    void (*onThread)() = nullptr;
    void (*loaded)() = nullptr;
    char failure[512] = {};  // what went wrong, said by the main thread
};
Loader* g_loader = nullptr;

// Opens the libraries the engine needs one at a time, each after those it
// needs, so that the loader's lock is held for one library at a time (the
// largest, a speech synthesiser's voice, takes a few hundredths of a
// second). Locally: the engine's own opening below makes them global in its
// order, as a single opening would. One that does not open here (missing,
// or not on its own) is left to the engine's opening.
void OpenLibrariesOneByOne() {
    for (const char* const* name = g_deferred->libraries; name && *name; ++name) {
        dlopen(*name, RTLD_NOW | RTLD_LOCAL);
        // Time for a thread the unlock woke to take the lock first.
        g_usleep(kPauseBetweenLibrariesUs);
    }
}

// Opens the engine and fills the entry points; false with `failure` said
// when that cannot be done.
bool OpenEngine(char* failure, std::size_t size) {
    // Global, as a library linked at start would be: modules the engine
    // loads later (media, networking) may look for its symbols.
    void* engine = dlopen(kEngineLibrary, RTLD_NOW | RTLD_GLOBAL);
    if (!engine) {
        std::snprintf(failure, size, "cannot load the web engine: %s", dlerror());
        return false;
    }
    for (std::size_t i = 0; i < g_deferred->count; ++i) {
        // A handle's lookup covers the libraries it depends on, so the
        // JavaScript engine's functions are found too.
        void* address = dlsym(engine, g_deferred->names[i]);
        if (!address) {
            std::snprintf(failure, size, "the web engine has no %s: %s", g_deferred->names[i],
                          dlerror());
            return false;
        }
        g_deferred->slots[i] = address;
    }
    return true;
}

[[noreturn]] void Fail(const char* failure) {
    std::fprintf(stderr, "kavo: %s\n", failure);
    std::exit(127);
}

gboolean LoadedThunk(gpointer) {
    LoadWebEngine();
    if (g_loader->loaded) g_loader->loaded();
    return G_SOURCE_REMOVE;
}

gpointer LoaderThread(gpointer) {
    OpenLibrariesOneByOne();
    if (OpenEngine(g_loader->failure, sizeof g_loader->failure) && g_loader->onThread)
        g_loader->onThread();
    g_idle_add_full(G_PRIORITY_DEFAULT, LoadedThunk, nullptr, nullptr);
    return nullptr;
}

}  // namespace

void DeferWebEngine(const WebEngineEntryPoints& entryPoints) {
    g_deferred = &entryPoints;
}

void StartLoadingWebEngine(void (*onThread)(), void (*loaded)()) {
    if (WebEngineLoaded() || g_loader) return;
    g_loader = new Loader;
    g_loader->onThread = onThread;
    g_loader->loaded = loaded;
    g_loader->thread = g_thread_try_new("kavo-engine", LoaderThread, nullptr, nullptr);
    // Without a thread of its own, the engine loads on the main thread.
    if (!g_loader->thread) g_idle_add_full(G_PRIORITY_DEFAULT, LoadedThunk, nullptr, nullptr);
}

bool WebEngineLoaded() {
    return g_loaded || !g_deferred;
}

void LoadWebEngine() {
    if (WebEngineLoaded()) return;
    if (g_loader && g_loader->thread) {
        g_thread_join(g_loader->thread);  // the thread's writes are seen from here on
        g_loader->thread = nullptr;
        if (g_loader->failure[0]) Fail(g_loader->failure);
    } else {
        char failure[512];
        if (!OpenEngine(failure, sizeof failure)) Fail(failure);
    }
    g_loaded = true;
}

}  // namespace kavo::gtk

// Where every entry point leads until the engine is loaded: a call before
// that is a fault of the program's start-up order, not a crash to leave
// unexplained.
extern "C" [[noreturn]] void kavo_web_engine_not_loaded() {
    std::fprintf(stderr, "kavo: the web engine was called before it was loaded\n");
    std::abort();
}
