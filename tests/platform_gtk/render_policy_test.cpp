// The drawing path a view gets: software GL renderers recognised by name,
// and what the login pane and the game page are given on either kind of GL.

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

TEST(RenderPolicyTest, GamePageGetsNoWebGlWithoutAGpu) {
    RenderPolicy gpu = GamePagePolicy(GlKind::kHardware);
    EXPECT_TRUE(gpu.compositing);
    EXPECT_TRUE(gpu.acceleratedDrawing);
    EXPECT_TRUE(gpu.webgl);

    RenderPolicy cpu = GamePagePolicy(GlKind::kSoftwareOnly);
    EXPECT_TRUE(cpu.compositing);
    EXPECT_FALSE(cpu.acceleratedDrawing);
    EXPECT_FALSE(cpu.webgl);
}

// The painting choice reaches the engine's processes through the
// environment: set before GTK starts, settled once OpenGL is known, and
// never taken from the user.
TEST(RenderPolicyTest, PagePaintingChoiceInTheEnvironment) {
    constexpr const char* kName = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
    struct Case {
        const char* userValue;  // nullptr: the user set nothing
        bool surelySoftware;
        GlKind detected;
        const char* beforeGtk;
        const char* forTheEngine;
    } cases[] = {
        {nullptr, true, GlKind::kSoftwareOnly, "1", "1"},
        {nullptr, false, GlKind::kSoftwareOnly, "0", "1"},  // a GPU device, software driver
        {nullptr, false, GlKind::kHardware, "0", "0"},
        {"0", true, GlKind::kSoftwareOnly, "0", "0"},
        {"1", false, GlKind::kHardware, "1", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.userValue ? c.userValue : "unset") + " " + c.beforeGtk);
        if (c.userValue)
            g_setenv(kName, c.userValue, TRUE);
        else
            g_unsetenv(kName);
        PreparePagePainting(c.surelySoftware);
        EXPECT_STREQ(g_getenv(kName), c.beforeGtk);
        ChoosePagePainting(c.detected);
        EXPECT_STREQ(g_getenv(kName), c.forTheEngine);
        // Programs the client launches get the user's setting, not the client's.
        const std::vector<std::string> ours = EngineOnlyVariables();
        EXPECT_EQ(std::count(ours.begin(), ours.end(), kName), c.userValue ? 0 : 1);
    }
    g_unsetenv(kName);
}

}  // namespace
}  // namespace kavo::gtk
