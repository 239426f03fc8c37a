#pragma once

// Small doubles and a fixture for the control-tree tests: a text renderer
// with simple metrics that records what it is asked to draw, a window host
// that records what the manager asks of it, and a notification recorder.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "skin/button.h"
#include "skin/container.h"
#include "skin/label.h"
#include "skin/layout_builder.h"
#include "skin/paint_manager.h"
#include "skin/webbrowser.h"

namespace kavo::testing {

// Line height = character height + 3 (the interface font counts as 12).
// A face named "Missing" cannot be created. DrawText fills the text
// rectangle with the colour so paint tests can see the text layer.
class FakeTextRenderer : public ITextRenderer {
public:
    struct Call {
        Rect rect;
        std::u16string text;
        uint32_t rgb;
        unsigned flags;
        FontSpec font;
    };

    static int SizeOf(const FontSpec& f) { return f.face.IsEmpty() ? 12 : f.size; }

    bool IsAvailable(const FontSpec& font) override { return font.face != WString(u"Missing"); }
    int GetLineHeight(const FontSpec& font) override { return SizeOf(font) + 3; }
    int MeasureText(const FontSpec& font, std::u16string_view text) override {
        return static_cast<int>(text.size()) * SizeOf(font) / 2;
    }
    void DrawText(Canvas& canvas, const FontSpec& font, const Rect& rect, std::u16string_view text,
                  uint32_t rgb, unsigned flags) override {
        calls.push_back({rect, std::u16string(text), rgb, flags, font});
        Rect r = rect.intersect(canvas.clip);
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) canvas.row(y)[x] = 0xFF000000u | rgb;
    }

    std::vector<Call> calls;
};

class RecordingHost : public IPaintHost {
public:
    void Invalidate(const Rect& rect) override { invalidated.push_back(rect); }
    void SetCapture() override { captured = true; }
    void ReleaseCapture() override { captured = false; }
    void SetCursor(CursorKind kind) override { cursor = kind; }
    Size GetClientSize() override { return client; }
    void ResizeWindow(int cx, int cy) override {
        resizes.push_back({cx, cy});
        client = {cx, cy};
    }

    Size client;
    bool captured = false;
    CursorKind cursor = CursorKind::Arrow;
    std::vector<Rect> invalidated;
    std::vector<Size> resizes;
};

class NotifyRecorder : public INotifyReceiver {
public:
    struct Entry {
        std::u16string type;
        Control* sender;
    };
    void Notify(Notification& n) override { entries.push_back({n.type.str(), n.sender}); }
    int Count(std::u16string_view type) const {
        int n = 0;
        for (const auto& e : entries) n += e.type == type;
        return n;
    }
    std::vector<Entry> entries;
};

// A manager with a host, a text renderer and a notification recorder; a
// layout is built from text or from the shipped skin folder.
class LayoutFixture : public ::testing::Test {
public:
    LayoutFixture() {
        manager.SetHost(&host);
        manager.SetTextRenderer(&text);
        manager.AddNotifier(&notes);
    }
    ~LayoutFixture() override { PaintManager::SetResourcePath(WString()); }

    // Builds and attaches a layout; fails the test when nothing was built.
    Control* Build(std::u16string_view layout, IControlFactory* factory = nullptr) {
        std::unique_ptr<Control> root = builder.Create(layout, factory, &manager);
        EXPECT_NE(root, nullptr) << builder.GetError();
        Control* raw = root.get();
        if (root) manager.AttachRoot(std::move(root));
        return raw;
    }
    // Builds one of the shipped layouts from resources/skin.
    Control* BuildShipped(const char* file) {
        PaintManager::SetResourcePath(WString::FromUtf8(KAVO_SOURCE_DIR "/resources/skin/"));
        return Build(WString::FromUtf8(file).view());
    }
    // Sets the client size and runs the deferred layout.
    void Layout(int cx, int cy) {
        host.client = {cx, cy};
        manager.OnSize({cx, cy});
        manager.UpdateLayout();
    }
    Control* Find(const char* name) {
        Control* c = manager.FindControl(WString::FromUtf8(name).view());
        EXPECT_NE(c, nullptr) << "no control named " << name;
        return c;
    }
    Rect Pos(const char* name) {
        Control* c = Find(name);
        return c ? c->GetPos() : Rect{-1, -1, -1, -1};
    }

    RecordingHost host;
    FakeTextRenderer text;
    NotifyRecorder notes;
    PaintManager manager;
    LayoutBuilder builder;
};

// Child `index` of `parent`, walking a path of indexes from the root.
inline Control* ChildAt(Control* root, std::initializer_list<int> path) {
    Control* c = root;
    for (int i : path) {
        ContainerControl* container = c ? c->AsContainer() : nullptr;
        c = container ? container->GetItemAt(i) : nullptr;
    }
    return c;
}

inline std::string RectText(const Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}

}  // namespace kavo::testing

namespace kavo {
inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << "(" << testing::RectText(r) << ")";
}
}  // namespace kavo
