// Full repaints of the shipped windows against a plain copy of a frame of the
// same size, measured in the same run. Targets: the login window (bktrans,
// 1158 x 730) at most 3x a frame copy, the game window at 1920 x 1080 at most
// 4x. Images are decoded once per window, before the measured loop. The same
// again at 200 % display scale (twice the size in device pixels, the @2x
// pictures), against copying a frame of that size, with the same targets.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "skin/attribute_values.h"
#include "skin/skin_preview.h"
#include "skin/text_headless.h"
#include "skin/xml_document.h"

namespace kavo {
namespace {

SkinSource& Skin() {
    static SkinSource* skin = [] {
        auto* s = new SkinSource;
        std::string error;
        if (!s->Open(KAVO_SOURCE_DIR "/resources/skin", error)) {
            std::fprintf(stderr, "error: %s\n", error.c_str());
            std::exit(1);
        }
        PaintManager::SetSkinArchive(&s->GetArchive());
        return s;
    }();
    return *skin;
}

// Places the login window's buttons from the shipped configuration.
void PlaceLoginButtons(WindowPreview& preview) {
    std::ifstream in(KAVO_SOURCE_DIR "/resources/config.xml", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    XmlDocument doc;
    doc.LoadFromMem(bytes.data(), bytes.size());
    const std::pair<const char*, const char16_t*> buttons[] = {
        {"minbtn", u"miniRect"},          {"closebtn", u"closeRect"},
        {"officialbtn", u"officialRect"}, {"forumbtn", u"forumRect"},
        {"supportbtn", u"supportRect"},   {"rechargebtn", u"rechargeRect"},
    };
    std::string error;
    for (const auto& [name, setting] : buttons) {
        Rect r = attr::ParseRect(doc.GetRoot().GetChild(setting).GetAttributeValue(u"value"));
        preview.PlaceFloating(name, r, error);
    }
}

void Repaint(benchmark::State& state, const char* layout, Size size, bool login,
             Scale scale = {}) {
    Skin();
    HeadlessTextRenderer text;
    WindowPreview preview(&text);
    std::string error;
    if (!preview.Build(WString::FromUtf8(layout).view(), error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    if (login) PlaceLoginButtons(preview);
    preview.SetText("titelLabel", "雾港棋局", error);  // the game window only
    preview.Layout(size);
    const Size device = scale.ToDevice(size);
    Bitmap frame(device.cx, device.cy);
    Canvas canvas = frame.canvas();
    canvas.scale = scale;
    const Rect client{0, 0, size.cx, size.cy};
    PaintManager& manager = preview.GetManager();
    manager.Paint(canvas, client);  // decodes the images once
    for (auto _ : state) {
        manager.Paint(canvas, client);
        benchmark::DoNotOptimize(frame.pixels().data());
        benchmark::ClobberMemory();
    }
}

void FrameCopy(benchmark::State& state, Size size) {
    Bitmap source(size.cx, size.cy, 0xFF203040), target(size.cx, size.cy);
    for (auto _ : state) {
        std::memcpy(target.pixels().data(), source.pixels().data(), source.pixels().size() * 4);
        benchmark::DoNotOptimize(target.pixels().data());
        benchmark::ClobberMemory();
    }
}

void BM_LoginRepaint(benchmark::State& s) {
    Repaint(s, "login.xml", {1158, 730}, true);
}
void BM_LoginFrameCopy(benchmark::State& s) {
    FrameCopy(s, {1158, 730});
}
void BM_GameRepaint(benchmark::State& s) {
    Repaint(s, "playGameWindow.xml", {1920, 1080}, false);
}
void BM_GameFrameCopy(benchmark::State& s) {
    FrameCopy(s, {1920, 1080});
}

void BM_LoginRepaint2x(benchmark::State& s) {
    Repaint(s, "login.xml", {1158, 730}, true, {2, 1});
}
void BM_LoginFrameCopy2x(benchmark::State& s) {
    FrameCopy(s, {2316, 1460});
}
void BM_GameRepaint2x(benchmark::State& s) {
    Repaint(s, "playGameWindow.xml", {1920, 1080}, false, {2, 1});
}
void BM_GameFrameCopy2x(benchmark::State& s) {
    FrameCopy(s, {3840, 2160});
}

BENCHMARK(BM_LoginRepaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoginFrameCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GameRepaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GameFrameCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoginRepaint2x)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoginFrameCopy2x)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GameRepaint2x)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GameFrameCopy2x)->Unit(benchmark::kMicrosecond);

// Prints as usual and keeps each benchmark's CPU time per iteration (the
// machine is shared, so wall time says more about the neighbours).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.iterations > 0) times[run.benchmark_name()] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

void PrintRatio(const RatioReporter& r, const char* what, const char* paint, const char* copy,
                double target) {
    auto p = r.times.find(paint), c = r.times.find(copy);
    if (p == r.times.end() || c == r.times.end() || c->second <= 0) return;
    double ratio = p->second / c->second;
    std::printf("%s: repaint / frame copy = %.2f (target <= %.0f) %s\n", what, ratio, target,
                ratio <= target ? "ok" : "OVER TARGET");
}

}  // namespace
}  // namespace kavo

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    kavo::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    kavo::PrintRatio(reporter, "login window 1158x730 (bktrans)", "BM_LoginRepaint",
                     "BM_LoginFrameCopy", 3);
    kavo::PrintRatio(reporter, "game window 1920x1080", "BM_GameRepaint", "BM_GameFrameCopy", 4);
    kavo::PrintRatio(reporter, "login window at 200 % (2316x1460)", "BM_LoginRepaint2x",
                     "BM_LoginFrameCopy2x", 3);
    kavo::PrintRatio(reporter, "game window at 200 % (3840x2160)", "BM_GameRepaint2x",
                     "BM_GameFrameCopy2x", 4);
    benchmark::Shutdown();
    return 0;
}
