#include "platform/gtk/web_engine.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace kavo::gtk {

namespace {

constexpr const char* kEngineLibrary = "libwebkit2gtk-4.1.so.0";

const WebEngineEntryPoints* g_deferred = nullptr;
bool g_loaded = false;

}  // namespace

void DeferWebEngine(const WebEngineEntryPoints& entryPoints) {
    g_deferred = &entryPoints;
}

void LoadWebEngine() {
    if (g_loaded || !g_deferred) return;
    // Global, as a library linked at start would be: modules the engine
    // loads later (media, networking) may look for its symbols.
    void* engine = dlopen(kEngineLibrary, RTLD_NOW | RTLD_GLOBAL);
    if (!engine) {
        std::fprintf(stderr, "kavo: cannot load the web engine: %s\n", dlerror());
        std::exit(127);
    }
    for (std::size_t i = 0; i < g_deferred->count; ++i) {
        // A handle's lookup covers the libraries it depends on, so the
        // JavaScript engine's functions are found too.
        void* address = dlsym(engine, g_deferred->names[i]);
        if (!address) {
            std::fprintf(stderr, "kavo: the web engine has no %s: %s\n", g_deferred->names[i],
                         dlerror());
            std::exit(127);
        }
        g_deferred->slots[i] = address;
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
