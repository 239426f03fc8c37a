#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "resources/embedded_resources.h"
#include "skin/canvas.h"
#include "skin/image.h"
#include "skin/paint_manager.h"
#include "skin/skin_preview.h"
#include "skin/text_headless.h"
#include "skin/xml_document.h"
#include "skin/zip_archive.h"

namespace kavo::fuzz {

// A broken promise of the code under test: libFuzzer records it as a crash.
inline void Require(bool condition) {
    if (!condition) std::abort();
}

// Visits every element of a document without recursion and reads every name,
// value and attribute, so that a tree pointing outside its text shows up
// under AddressSanitizer. Returns the number of elements seen.
inline size_t WalkTree(const XmlDocument& document) {
    size_t count = 0, characters = 0;
    XmlNode node = document.GetRoot();
    while (node.IsValid()) {
        ++count;
        characters += node.GetName().size() + node.GetValue().size();
        for (int i = 0; i < node.GetAttributeCount(); ++i) {
            characters += node.GetAttributeName(i).size() + node.GetAttributeValue(i).size();
        }
        Require(node.GetAttributeName(node.GetAttributeCount()).empty());
        if (node.HasChildren()) {
            node = node.GetChild();
            continue;
        }
        while (node.IsValid() && !node.GetSibling().IsValid()) node = node.GetParent();
        if (node.IsValid()) node = node.GetSibling();
    }
    Require(characters < SIZE_MAX);
    return count;
}

// Every pixel of a decoded image is premultiplied: no colour channel above
// its alpha, and the pixel count matches the size.
inline void RequirePremultiplied(const ImageData& image) {
    Require(image.width > 0 && image.height > 0);
    Require(image.pixels.size() == static_cast<size_t>(image.width) * image.height);
    for (uint32_t p : image.pixels) {
        const uint32_t a = p >> 24;
        Require(((p >> 16) & 0xFF) <= a && ((p >> 8) & 0xFF) <= a && (p & 0xFF) <= a);
    }
}

inline ImageData MakeImage(int width, int height, bool alpha, uint32_t seed) {
    ImageData image;
    image.width = width;
    image.height = height;
    image.alpha = alpha;
    for (int i = 0; i < width * height; ++i) {
        const uint32_t a = alpha ? (seed + 37u * i) & 0xFF : 0xFF;
        const uint32_t c = (seed * 11u + 7u * i) % (a + 1);
        image.pixels.push_back(a << 24 | c << 16 | (a - c) << 8 | c / 2);
    }
    return image;
}

// The images a fuzzed description can name: an opaque one, a translucent one
// and a strip of three frames; small enough that stretching stays cheap.
inline ImageTable FixedImages() {
    ImageTable table;
    table.Add(WString(u"a.png"), MakeImage(8, 8, false, 1));
    table.Add(WString(u"b.png"), MakeImage(5, 3, true, 2));
    table.Add(WString(u"strip.png"), MakeImage(24, 8, true, 3));
    return table;
}

// A 48 x 40 canvas clipped to an inner rectangle, with a check that drawing
// left every pixel outside the clip alone.
struct ClippedCanvas {
    static constexpr uint32_t kFill = 0x80402010u;
    Bitmap bitmap{48, 40, kFill};
    Canvas canvas = [this] {
        Canvas c = bitmap.canvas();
        c.clip = {3, 2, 45, 37};
        return c;
    }();

    void RequireOutsideUntouched() const {
        for (int y = 0; y < bitmap.height(); ++y) {
            for (int x = 0; x < bitmap.width(); ++x) {
                if (canvas.clip.contains({x, y})) continue;
                Require(bitmap.pixels()[static_cast<size_t>(y) * bitmap.width() + x] == kFill);
            }
        }
    }
};

// The shipped skin archive, open as the process's current skin, and the
// text renderer the tools use.
struct ShippedSkin {
    SkinArchive archive;
    HeadlessTextRenderer text;
    ShippedSkin() {
        const std::string_view bytes = resources::SkinArchive();
        Require(archive.Open(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        PaintManager::SetSkinArchive(&archive);
    }
};

// Lays a built window out at its own size (cut to a small window), paints it,
// and moves, presses and releases the pointer across it.
inline void Exercise(WindowPreview& window) {
    Size size = window.GetManager().GetInitSize();
    size.cx = size.cx > 0 && size.cx < 160 ? size.cx : 160;
    size.cy = size.cy > 0 && size.cy < 120 ? size.cy : 120;
    window.Layout(size);
    Bitmap bitmap;
    window.Render(bitmap);
    PaintManager& manager = window.GetManager();
    for (Point pt : {Point{size.cx / 2, size.cy / 2}, Point{3, 3}, Point{size.cx - 2, 5}}) {
        manager.HandleEvent({UiEventType::MouseMove, pt, 0, 0});
        manager.HandleEvent({UiEventType::LButtonDown, pt, 0, 0});
        manager.HandleEvent({UiEventType::LButtonUp, pt, 0, 0});
    }
    manager.HandleEvent({UiEventType::KeyDown, {}, kVkTab, 0});
    manager.HandleEvent({UiEventType::KeyDown, {}, kVkSpace, 0});
    window.Render(bitmap);
}

}  // namespace kavo::fuzz
