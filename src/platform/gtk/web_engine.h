#pragma once

// The product program does not link the web engine: WebKit and the ~150
// libraries it brings take longer to load than the login window takes to
// draw its artwork. The program reaches the engine's functions through entry
// points of its own (generated at build time from the functions this folder
// calls), which LoadWebEngine fills once the first frame is on screen.
// Programs that link the engine (the tests) register no entry points, and
// LoadWebEngine does nothing there.

#include <cstddef>

namespace kavo::gtk {

struct WebEngineEntryPoints {
    const char* const* names;  // the engine's function names
    void** slots;              // where each one's address goes
    std::size_t count;
};

// Called by the program's generated entry points before main.
void DeferWebEngine(const WebEngineEntryPoints& entryPoints);

// Loads the engine and fills the entry points; the first call does the work.
// Without the engine's library the program cannot show a page: it says so on
// standard error and exits, as the system's loader would have at start.
void LoadWebEngine();

}  // namespace kavo::gtk
