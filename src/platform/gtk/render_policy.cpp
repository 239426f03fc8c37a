/*
 * Decides how web views draw from the machine's OpenGL. Cheap facts (LIBGL_ALWAYS_SOFTWARE, or no
 * render node under /dev/dri) settle "software" outright. Otherwise DetectGl makes a throwaway
 * surfaceless EGL context, classifies its renderer name and keeps that answer for the whole
 * process. The resulting GlKind picks a RenderPolicy, which ApplyRenderPolicy turns into
 * WebKitSettings calls. PrepareGtkGl only matters before GTK opens the display, and it records
 * whether GDK_GL is the client's own so that ClientOnlyVariables can name it afterwards.
 */
#include "platform/gtk/render_policy.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/gtk/gtk_handles.h"

namespace kavo::gtk {

namespace {

// A GPU driver exposes a "renderD" entry here; with no /dev/dri folder, or no such entry in it,
// there is no device to render on.
bool HasRenderNode() {
    GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
    if (!dir) return false;
    bool found = false;
    while (const gchar* name = g_dir_read_name(dir))
        if (g_str_has_prefix(name, "renderD")) found = true;
    g_dir_close(dir);
    return found;
}

bool SoftwareForcedByEnvironment() {
    const char* v = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    // Any non-empty value other than "0" or "false" forces software, so "1", "true" and "yes" all
    // count.
    return v && *v && std::strcmp(v, "0") != 0 && std::strcmp(v, "false") != 0;
}

// The renderer name of a surfaceless EGL context, or "" when none can be
// made (then nothing would composite through OpenGL fast either).
std::string SurfacelessRendererName() {
    if (!epoxy_has_egl()) return "";
    EGLDisplay display =
        eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) return "";
    std::string name;
    EGLint major = 0, minor = 0;
    // The context has no config and no surface, which is enough to ask GL_RENDERER. Each step is
    // undone in reverse order, so the probe leaves no context current and no display initialised.
    if (eglInitialize(display, &major, &minor) && eglBindAPI(EGL_OPENGL_ES_API)) {
        const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        EGLContext context =
            eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (context != EGL_NO_CONTEXT) {
            if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
                const auto* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
                name = r ? r : "";
                eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            }
            eglDestroyContext(display, context);
        }
        eglTerminate(display);
    }
    return name;
}

}  // namespace

bool IsSoftwareRenderer(const std::string& glRenderer) {
    // Matching works on a lower-cased copy by substring, so "LLVMPIPE" followed by any build
    // details still matches "llvmpipe".
    std::string name = glRenderer;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* cpu :
         {"llvmpipe", "softpipe", "software rasterizer", "swrast", "lavapipe", "swiftshader"})
        if (name.find(cpu) != std::string::npos) return true;
    return false;
}

RenderPolicy PlainPagePolicy() {
    RenderPolicy policy;
    // Only compositing changes; accelerated drawing and WebGL keep the engine's defaults.
    policy.compositing = false;
    return policy;
}

RenderPolicy GamePagePolicy(GlKind gl) {
    RenderPolicy policy;
    // kHardware returns the defaults untouched.
    if (gl == GlKind::kSoftwareOnly) {
        policy.compositing = false;
        policy.acceleratedDrawing = false;
        policy.webgl = false;
    }
    return policy;
}

namespace {

constexpr const char* kGtkGl = "GDK_GL";
// Set to true only when PrepareGtkGl put GDK_GL into the environment itself.
bool g_gtkGlIsOurs = false;

}  // namespace

void PrepareGtkGl(bool surelySoftware) {
    // The g_getenv check comes first, so a user's GDK_GL, whatever its value, is neither
    // overwritten nor reported as the client's own.
    g_gtkGlIsOurs = surelySoftware && !g_getenv(kGtkGl);
    if (g_gtkGlIsOurs) g_setenv(kGtkGl, "disable", TRUE);
}

std::vector<std::string> ClientOnlyVariables() {
    // This reads the flag PrepareGtkGl sets, so the list is empty until that call has run.
    if (g_gtkGlIsOurs) return {kGtkGl};
    return {};
}

bool SurelySoftwareGl() {
    return SoftwareForcedByEnvironment() || !HasRenderNode();
}

GlKind DetectGl() {
    // The function-local static runs the lambda once, on the first call, with initialisation that
    // C++ makes thread-safe. An empty renderer name (no EGL, no context) counts as software, just
    // as a CPU rasteriser's name does.
    static const GlKind kind = [] {
        if (SurelySoftwareGl()) return GlKind::kSoftwareOnly;
        std::string name = SurfacelessRendererName();
        return name.empty() || IsSoftwareRenderer(name) ? GlKind::kSoftwareOnly
                                                        : GlKind::kHardware;
    }();
    return kind;
}

void DisableFeatures(WebKitSettings* settings, std::initializer_list<const char*> identifiers) {
    const Owner<WebKitFeatureList, webkit_feature_list_unref> features(
        webkit_settings_get_all_features());
    // Every engine feature is compared with every wanted identifier; a wanted name the engine
    // lacks simply matches nothing.
    for (gsize i = 0; i < webkit_feature_list_get_length(features.Get()); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features.Get(), i);
        const char* id = webkit_feature_get_identifier(feature);
        for (const char* wanted : identifiers)
            if (id && std::strcmp(id, wanted) == 0)
                webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
}

void ApplyRenderPolicy(WebKitSettings* settings, const RenderPolicy& policy) {
    // Only false fields act. True fields leave the settings as they are, so the default policy
    // changes nothing and never turns back on something already switched off.
    if (!policy.compositing)
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (!policy.acceleratedDrawing)
        DisableFeatures(settings, {"AcceleratedDrawing", "CanvasUsesAcceleratedDrawing"});
    if (!policy.webgl) webkit_settings_set_enable_webgl(settings, FALSE);
}

}  // namespace kavo::gtk
