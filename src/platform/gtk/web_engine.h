#pragma once

// The product program does not link the web engine: WebKit and the ~150
// libraries it brings take longer to load than the login window takes to
// draw its artwork. The program reaches the engine's functions through entry
// points of its own (generated at build time from the functions this folder
// calls). StartLoadingWebEngine opens the library on a thread of its own
// while the main thread draws the first frame, and fills the entry points;
// LoadWebEngine waits for that (or loads it there and then). The loader
// holds the process's loader lock while it opens a library, and GTK, GLib
// and Xlib take it too on the main thread (opening modules, looking up
// symbols): so the thread opens the engine's ~170 libraries one at a time,
// leaves the lock free for a moment between them, and the main thread waits
// for one library at most, not for all of them. Programs that
// link the engine (the tests) register no entry points: for them the engine
// is in from the start.

#include <cstddef>

namespace kavo::gtk {

struct WebEngineEntryPoints {
    const char* const* names;  // the engine's function names
    void** slots;              // where each one's address goes
    std::size_t count;
    // The libraries the engine's library needs, each after the ones it
    // needs, ending with null (a hint: one missing is loaded with the engine).
    const char* const* libraries;
};

// Called by the program's generated entry points before main.
void DeferWebEngine(const WebEngineEntryPoints& entryPoints);

// Starts opening the engine's library on a second thread, which then runs
// `onThread` (more of the engine's start-up that may run there); `loaded`
// runs on the thread of GLib's default main context once that is done.
// The caller must have finished changing the environment: the libraries'
// own start-up code reads it on that thread. Nothing is started where the
// engine is in already.
void StartLoadingWebEngine(void (*onThread)(), void (*loaded)());

// True once the entry points lead into the engine (at once where the
// program links it).
bool WebEngineLoaded();

// Loads the engine and fills the entry points, waiting for a load started
// on the second thread; once in, it does nothing. Without the engine's
// library the program cannot show a page: it says so on standard error and
// exits, as the system's loader would have at start.
void LoadWebEngine();

}  // namespace kavo::gtk
