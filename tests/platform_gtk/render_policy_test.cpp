// The drawing path a view gets: software GL renderers recognised by name,
// what the login pane and the game page are given on either kind of GL, and
// GTK's own OpenGL switched off where nothing uses it.

#include "platform/gtk/render_policy.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kavo::gtk {
namespace {

TEST(RenderPolicyTest, SoftwareRenderersAreToldFromGpus) {
    struct Case {
        const char* renderer;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Mesa DRI swrast", true},
        {"Google SwiftShader", true},
        {"LLVMPIPE", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
        {"NVIDIA GeForce GTX 1060/PCIe/SSE2", false},
        {"virgl (Intel(R) HD Graphics)", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.renderer);
        EXPECT_EQ(IsSoftwareRenderer(c.renderer), c.software);
    }
}

TEST(RenderPolicyTest, GamePageDrawsWithTheCpuWithoutAGpu) {
    RenderPolicy gpu = GamePagePolicy(GlKind::kHardware);
    EXPECT_TRUE(gpu.compositing);
    EXPECT_TRUE(gpu.acceleratedDrawing);
    EXPECT_TRUE(gpu.webgl);

    RenderPolicy cpu = GamePagePolicy(GlKind::kSoftwareOnly);
    EXPECT_FALSE(cpu.compositing);
    EXPECT_FALSE(cpu.acceleratedDrawing);
    EXPECT_FALSE(cpu.webgl);
}

// GTK's OpenGL is switched off only where there is surely no GPU, never
// against the user's own setting, and programs the client launches get the
// user's environment back.
TEST(RenderPolicyTest, GtkGlSwitchedOffOnlyWithoutAGpu) {
    constexpr const char* kName = "GDK_GL";
    struct Case {
        const char* userValue;  // nullptr: the user set nothing
        bool surelySoftware;
        const char* forGtk;  // nullptr: unset
        bool ours;
    } cases[] = {
        {nullptr, true, "disable", true},
        {nullptr, false, nullptr, false},
        {"always", true, "always", false},
        {"disable", false, "disable", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.userValue ? c.userValue : "unset") +
                     (c.surelySoftware ? " software" : " gpu"));
        if (c.userValue)
            g_setenv(kName, c.userValue, TRUE);
        else
            g_unsetenv(kName);
        PrepareGtkGl(c.surelySoftware);
        EXPECT_STREQ(g_getenv(kName), c.forGtk);
        const std::vector<std::string> ours = ClientOnlyVariables();
        EXPECT_EQ(std::count(ours.begin(), ours.end(), kName), c.ours ? 1 : 0);
    }
    g_unsetenv(kName);
}

}  // namespace
}  // namespace kavo::gtk
