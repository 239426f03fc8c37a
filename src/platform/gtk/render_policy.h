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
// do in Chromium, which offers no WebGL without a GPU either, and the
// canvas is drawn with the CPU: Mesa's rasteriser drawing it through OpenGL
// costs several times more. Layers stay composited through OpenGL: the
// compositor and the rasteriser's threads then take the work of putting
// the frame together off the page's main thread.
RenderPolicy GamePagePolicy(GlKind gl);

// Without a GPU the engine's processes paint page content with the CPU,
// on painting threads of their own, instead of through Mesa's rasteriser.
// The engine's processes inherit the client's environment, and only a
// variable already in it may change once GTK's threads run (adding one
// moves the environment under threads that read it; changing a value does
// not). So before GTK starts, the variable goes in: painting with the CPU
// where the software is sure, the engine's default where only an OpenGL
// context can tell (a GPU device whose driver may still be software).
// ChoosePagePainting then settles it with what that context told, before
// the engine starts its processes. A value the user set is left alone.
void PreparePagePainting(bool surelySoftware);
void ChoosePagePainting(GlKind gl);

// The variables the client put into its environment for the engine's
// processes alone: programs the client launches must not inherit them.
std::vector<std::string> EngineOnlyVariables();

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
