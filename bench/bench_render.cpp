// Full repaints of the two skinned windows, each against copying a frame of
// the same size (the least any repaint costs), measured in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "skin/render.h"

namespace kavo {
namespace {

// A shipped picture if the source tree has it, else `fallback`.
ImageData SkinImage(const char* file, ImageData fallback, bool forceAlpha) {
    // A file that is missing leaves the stream failed, so the vector below stays empty and the
    // fallback is taken.
    std::ifstream in(std::string(KAVO_SOURCE_DIR) + "/resources/skin/" + file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    ImageData image;
    // An absent or empty file and a picture that DecodeImage rejects both fall back to the
    // synthetic image, so the benchmark still has something of the intended size to draw.
    if (bytes.empty() || !DecodeImage(bytes.data(), bytes.size(), 0xFFFF00FF, image))
        image = std::move(fallback);
    // Set after the fallback is chosen, so it applies to decoded and synthetic pictures alike.
    if (forceAlpha) image.alpha = true;
    return image;
}

// Artwork like the login window's: a shape in a transparent surround with a
// soft edge (about 30 % clear, 20 % translucent, the rest opaque).
ImageData SyntheticArtwork(int w, int h) {
    ImageData image;
    image.width = w;
    image.height = h;
    image.alpha = true;
    image.pixels.resize(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // d is a scaled squared distance from the centre of an ellipse with half-axes 0.55 w
            // and 0.6 h: 0 at the centre and 1 on the ellipse's edge.
            const double dx = (x - w / 2.0) / (w * 0.55), dy = (y - h / 2.0) / (h * 0.6);
            const double d = dx * dx + dy * dy;
            // Opaque for d < 0.6, clear for d > 1.0, and a linear ramp between them: d = 0.8 gives
            // int(255 × 0.2 / 0.4) = 127.
            const int a = d < 0.6 ? 255 : d > 1.0 ? 0 : int(255 * (1.0 - d) / 0.4);
            // Every colour channel is scaled by a / 255, so no channel exceeds alpha and the pixel
            // stays premultiplied; at a = 0 the whole pixel is 0.
            const uint32_t c = uint32_t((x * 7 + y * 3) & 255) * a / 255;
            image.pixels[size_t(y) * w + x] =
                uint32_t(a) << 24 | c << 16 | (c / 2) << 8 | (255 - c) * a / 255;
        }
    return image;
}

ImageData SyntheticFrame(int w, int h) {
    ImageData image = SyntheticArtwork(w, h);
    // Forces every pixel opaque and keeps its colour channels; the alpha flag stays true from
    // SyntheticArtwork.
    for (uint32_t& p : image.pixels) p |= 0xFF000000;
    // Only the first and last pixels of the top row end up fully transparent.
    image.pixels[0] = image.pixels[w - 1] = 0;
    return image;
}

// One draw call. image is a non-owning pointer to a picture held by the window struct, so a window
// must stay where it was built while its scene is in use.
struct Scene {
    Rect rect;
    ImageData* image;
    Rect source;
    Rect corner;
};

// Entries are drawn in order, so later ones paint over earlier ones; the whole canvas is passed as
// the clip.
void Paint(Canvas& canvas, const std::vector<Scene>& scene) {
    for (const Scene& s : scene) {
        ImageDrawParams p;
        p.dest = s.rect;
        p.source = s.source;
        p.corner = s.corner;
        RenderEngine::DrawImage(canvas, *s.image, s.rect, canvas.bounds(), p);
    }
}

struct LoginWindow {
    static constexpr int kWidth = 1158, kHeight = 730;
    // Members initialise in declaration order, so the three pictures exist before scene takes
    // their addresses; loading happens at construction, outside the timed loop.
    ImageData bg = SkinImage("loginBg.png", SyntheticArtwork(kWidth, kHeight), true);
    ImageData round = SkinImage("minimize_n.png", SyntheticArtwork(50, 50), true);
    ImageData link = SkinImage("jrgw_n.png", SyntheticFrame(120, 42), true);
    // Holds pointers to this object's bg, round and link, so a copied or moved LoginWindow would
    // keep drawing the original's pictures.
    std::vector<Scene> scene = {
        {{0, 0, kWidth, kHeight}, &bg, {}, {}},
        {{1030, 20, 1077, 70}, &round, {}, {}},  // 50 × 50 stretched to 47 × 50
        {{1080, 20, 1140, 70}, &round, {}, {}},  // and to 60 × 50
        {{100, 600, 220, 642}, &link, {}, {}},
        {{260, 600, 380, 642}, &link, {}, {}},
        {{420, 600, 540, 642}, &link, {}, {}},
        {{580, 600, 700, 642}, &link, {}, {}},
    };
    // A layered window starts every paint from transparent pixels.
    void Repaint(Bitmap& frame) {
        // The clear runs inside the timed loop, so its cost counts as part of the login repaint.
        std::fill(frame.pixels().begin(), frame.pixels().end(), 0u);
        Canvas canvas = frame.canvas();
        Paint(canvas, scene);
    }
};

struct GameWindow {
    static constexpr int kWidth = 1920, kHeight = 1080;
    ImageData bg = SkinImage("PlayGameBg.png", SyntheticFrame(126, 101), false);
    ImageData strip = SkinImage("shuaxin.png", SyntheticArtwork(114, 18), false);
    ImageData icons = SkinImage("closebtn.png", SyntheticArtwork(54, 18), false);
    std::vector<Scene> scene;
    GameWindow() {
        // A full-window background, drawn with the corner rectangle 10, 32, 10, 10.
        scene.push_back({{0, 0, kWidth, kHeight}, &bg, {}, {10, 32, 10, 10}});
        // x = 1920 − 330 = 1590, so the six strip buttons start at 1590, 1630, … 1790, and the
        // loop leaves x at 1830 for the icons.
        int x = kWidth - 330;
        for (int i = 0; i < 6; ++i, x += 40)
            scene.push_back({{x, 7, x + 38, 25}, &strip, {0, 0, 38, 18}, {}});
        for (int i = 0; i < 5; ++i, x += 20)
            scene.push_back({{x, 7, x + 18, 25}, &icons, {0, 0, 18, 18}, {}});
    }
    // Unlike the login window, nothing is cleared: each paint draws over the previous frame's
    // pixels.
    void Repaint(Bitmap& frame) {
        Canvas canvas = frame.canvas();
        Paint(canvas, scene);
    }
};

template <typename Window>
void BM_Repaint(benchmark::State& state) {
    // Building the window, and so loading its pictures, happens before the loop and is not timed.
    Window window;
    Bitmap frame(Window::kWidth, Window::kHeight);
    for (auto _ : state) {
        window.Repaint(frame);
        benchmark::DoNotOptimize(frame.pixels().data());
        benchmark::ClobberMemory();
    }
}

template <typename Window>
void BM_FrameCopy(benchmark::State& state) {
    Bitmap from(Window::kWidth, Window::kHeight, 0x80402010), to(Window::kWidth, Window::kHeight);
    // The whole frame: 1158 × 730 × 4 = 3,381,360 bytes for the login window, 1920 × 1080 × 4 =
    // 8,294,400 for the game window.
    const size_t bytes = from.pixels().size() * sizeof(uint32_t);
    for (auto _ : state) {
        std::memcpy(to.pixels().data(), from.pixels().data(), bytes);
        benchmark::DoNotOptimize(to.pixels().data());
        benchmark::ClobberMemory();
    }
}

// These names must match what Ratio looks up: the window prefix followed by /frame_copy or
// /repaint.
BENCHMARK_TEMPLATE(BM_FrameCopy, LoginWindow)
    ->Name("login/frame_copy")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Repaint, LoginWindow)->Name("login/repaint")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_FrameCopy, GameWindow)
    ->Name("game/frame_copy")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Repaint, GameWindow)->Name("game/repaint")->Unit(benchmark::kMicrosecond);

// Prints each repaint's time as a multiple of its frame copy.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Prints the console table first, then records CPU seconds per iteration for each run
        // without error; a later run under the same name replaces the earlier value.
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred && run.iterations > 0)
                m_seconds[run.benchmark_name()] = run.cpu_accumulated_time / double(run.iterations);
    }
    // Runs once every benchmark has reported; if a filter or an error left out either half of a
    // pair, Ratio prints nothing for that window.
    void Finalize() override {
        ConsoleReporter::Finalize();
        Ratio("login", 3.0);
        Ratio("game", 4.0);
    }

private:
    void Ratio(const std::string& window, double target) {
        const auto copy = m_seconds.find(window + "/frame_copy");
        const auto paint = m_seconds.find(window + "/repaint");
        if (copy == m_seconds.end() || paint == m_seconds.end() || copy->second <= 0) return;
        // For example, 2.4 ms of repaint against 0.8 ms of copy prints 3.00.
        const double ratio = paint->second / copy->second;
        std::printf("%s repaint / frame copy: %.2f (target at most %.1f)\n", window.c_str(), ratio,
                    target);
    }
    std::map<std::string, double> m_seconds;
};

}  // namespace
}  // namespace kavo

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    kavo::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
