#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "skin/attribute_table.h"
#include "skin/canvas.h"
#include "skin/image.h"

namespace kavo {

// How to draw one image into a rectangle (the keys of an image description).
struct ImageDrawParams {
    Rect dest;    // already resolved against the item rectangle
    Rect source;  // all zero: the whole image
    Rect corner;  // nine-slice border widths left, top, right, bottom
    uint8_t fade = 255;
    bool hole = false;
    bool xtiled = false;
    bool ytiled = false;
};

// One image of an image description, with every key read up to it.
struct ImageDescriptionItem {
    WString name;     // `file` or `res`, or the whole description
    WString resType;  // `restype`
    uint32_t mask = 0;
    bool hasDest = false;
    Rect dest;               // `dest` as written, relative to the item rectangle
    ImageDrawParams params;  // params.dest is left empty; see ResolveDest
};

// What reading a description met, for tools that point at mistakes. Views
// into the description.
struct ImageDescriptionReport {
    // Every key='value' pair read, in order, known keys or not.
    std::vector<std::pair<std::u16string_view, std::u16string_view>> pairs;
    // The text from where reading stopped, when more than blanks were left.
    // Without pairs this is the whole text: a bare image name.
    std::u16string_view unread;
};

// Reads an image description. Every image it names, in drawing order; a
// description naming no file still yields one item (named by the whole text).
std::vector<ImageDescriptionItem> ParseImageDescription(std::u16string_view description,
                                                        ImageDescriptionReport* report = nullptr);

// The keys of an image description and the kinds of their values.
const AttributeSchema& ImageDescriptionKeys();

// The destination of `item` inside the control's item rectangle: `dest`
// offset by the item's top-left corner, its right and bottom cut to the item.
Rect ResolveDest(const ImageDescriptionItem& item, const Rect& itemRect);

// The parts of nine-slice drawing, in the order they are drawn.
enum class SlicePart {
    Middle,
    TopLeft,
    Top,
    TopRight,
    Left,
    Right,
    BottomLeft,
    Bottom,
    BottomRight
};

struct SliceRect {
    SlicePart part;
    Rect dest;
    Rect source;
};

// Destination and source of every part that exists for these corner widths
// (the middle only when `hole` is false). Parts may be empty or inverted when
// the corners exceed the rectangles; drawing skips those.
std::vector<SliceRect> NineSliceParts(const Rect& dest, const Rect& source, const Rect& corner,
                                      bool hole);

// Drawing primitives of the engine. All of them respect canvas.clip and use
// integer arithmetic only.
namespace RenderEngine {

// Background colour: alpha 00 draws nothing, FF fills, anything else blends.
void DrawColor(Canvas& canvas, const Rect& rect, uint32_t argb);
// Vertical gradient from `top` to `bottom` colour.
void DrawGradient(Canvas& canvas, const Rect& rect, uint32_t top, uint32_t bottom);
// Draws `image` by `params` where it overlaps both `item` and `paint`.
// Stretched parts are resampled bilinearly within each part's source, so a
// part never bleeds into its neighbours; copies at the same size are exact.
void DrawImage(Canvas& canvas, const ImageData& image, const Rect& item, const Rect& paint,
               const ImageDrawParams& params);
// Parses an image description and draws every image it names, loading them
// through `table`. Returns false when none of its images was found.
bool DrawImageString(Canvas& canvas, ImageTable& table, const ImageSource& source, bool forceAlpha,
                     const Rect& item, const Rect& paint, std::u16string_view description);
// Reads a colour value: optional '#', optional 0x, hexadecimal digits;
// saturates at FFFFFFFF; no digit gives 0.
uint32_t ParseColor(std::u16string_view text);
// The same after skipping leading characters of code 1 to 32, as the
// background colours (`bkcolor`, `bkcolor1`..`bkcolor3`) are read.
uint32_t ParseBkColor(std::u16string_view text);

}  // namespace RenderEngine

}  // namespace kavo
