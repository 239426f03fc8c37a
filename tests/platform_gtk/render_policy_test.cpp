// The drawing path a view gets: software GL renderers recognised by name,
// and what the login pane and the game page are given on either kind of GL.

#include "platform/gtk/render_policy.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kavo::gtk
