#pragma once

// How a web view draws. A game page draws every frame, so the path its
// pixels take to the screen decides its frame rate: WebGL pays off on a
// real GPU, while on a software OpenGL (Mesa's llvmpipe: virtual machines,
// remote desktops, machines without a working driver) every WebGL frame
// goes through a rasteriser emulating a GPU on the CPU, far slower than
// the 2D canvas.

#include <webkit2/webkit2.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace kavo::gtk {

enum class GlKind {
    kHardware,      // a GPU driver renders
    kSoftwareOnly,  // no GPU: OpenGL, if any, is rasterised on the CPU
};

// The choices a view's settings carry; the defaults are the engine's own.
struct RenderPolicy {
    bool compositing = true;         // layers composited through OpenGL
    bool acceleratedDrawing = true;  // page and 2D canvas content drawn through OpenGL
    bool webgl = true;               // WebGL offered to pages
};

// True for the renderer names of the CPU rasterisers Mesa and others ship.
bool IsSoftwareRenderer(const std::string& glRenderer);

// The login pane shows a plain page whose pixels are read back for the
// colour key: it starts faster without compositing, and draws the same.
RenderPolicy PlainPagePolicy();

// The game page: the engine's defaults on a GPU. On a software GL it is
// offered no WebGL, so game engines take their 2D canvas renderer, as they
// do in Chromium, which offers no WebGL without a GPU either, and it is
// drawn with the CPU without compositing: each frame is painted into
// memory shared with the client and copied to the window. Composited
// through Mesa's rasteriser instead, with the CPU painting the layers, the
// same canvas game drew about half the frames on a quiet machine and a
// third with one core busy, and held a third more memory.
RenderPolicy GamePagePolicy(GlKind gl);

// Where there is surely no GPU nothing in the client draws through
// OpenGL (windows draw with cairo, web views without compositing), yet
// GTK's OpenGL set-up when it opens the display loads Mesa's rasteriser to
// test visuals: time and memory before the first frame for nothing. So it
// is switched off before GTK starts, through the environment GTK reads
// then; a value the user set is left alone. The variable stays in the
// environment (taking one out under threads that read it is not safe).
void PrepareGtkGl(bool surelySoftware);

// The variables the client put into its environment for itself and the
// engine's processes: programs the client launches must not inherit them.
std::vector<std::string> ClientOnlyVariables();

// Software for certain, from cheap facts alone (no GPU device, or Mesa
// told to render in software), without making an OpenGL context.
bool SurelySoftwareGl();

// The machine's OpenGL, found once per process: no GPU device, or Mesa
// told to render in software, means software; otherwise the renderer name
// of a surfaceless context on the device decides.
GlKind DetectGl();

void ApplyRenderPolicy(WebKitSettings* settings, const RenderPolicy& policy);

// Turns off the engine's switches of these names in `settings`. They are
// looked up by name: an engine that lacks one has nothing of that kind to
// turn off.
void DisableFeatures(WebKitSettings* settings, std::initializer_list<const char*> identifiers);

}  // namespace kavo::gtk
