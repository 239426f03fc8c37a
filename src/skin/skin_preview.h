#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "skin/canvas.h"
#include "skin/paint_manager.h"
#include "skin/zip_archive.h"

namespace kavo {

// A skin as the tools read it: an archive file, or a folder whose files are
// packed in memory so that members are found exactly as in the archive.
class SkinSource {
public:
    bool Open(const std::string& path, std::string& error);
    const SkinArchive& GetArchive() const { return m_archive; }

private:
    bool OpenFolder(const std::string& path, std::string& error);
    SkinArchive m_archive;
};

// A window built from a layout and painted without a display, as the skin
// tools and the golden tests show it. The layout is read from the current
// skin archive (PaintManager::SetSkinArchive).
class WindowPreview {
public:
    explicit WindowPreview(ITextRenderer* text);

    bool Build(std::u16string_view layout, std::string& error);
    PaintManager& GetManager() { return m_manager; }

    // Each looks the control up by name and fails with a message naming it.
    Control* Require(std::string_view name, std::string& error);
    // Floats the control at `rect` relative to its container, as a window
    // places configured buttons before its first paint.
    bool PlaceFloating(std::string_view name, const Rect& rect, std::string& error);
    bool SetVisible(std::string_view name, bool visible, std::string& error);
    bool SetText(std::string_view name, std::string_view utf8, std::string& error);

    // Lays the tree out at this client size.
    void Layout(Size size);
    // Moves the pointer over, or presses the left button on, the control's
    // centre (after Layout).
    bool Hover(std::string_view name, std::string& error);
    bool Press(std::string_view name, std::string& error);

    // The display scale to paint at (1 unless set): the picture is the
    // client size times the scale, in device pixels.
    void SetScale(Scale scale) { m_scale = scale; }
    // Paints the whole client area.
    void Render(Bitmap& out);
    // Every control depth-first, one a line: two spaces a level, the element
    // name, the name or "-", the item rectangle l,t,r,b, " hidden" when not
    // visible.
    std::string Describe() const;

private:
    Point CentreOf(const Control& control) const;

    PaintManager m_manager;
    Size m_size;
    Scale m_scale;
};

// Cuts a window's rounded corners out of a painted image (alpha 0 outside
// the corner ellipses of cx x cy, in the image's pixels), as the window
// region does on screen.
void ApplyRoundCorners(Bitmap& bitmap, Size roundCorner);

}  // namespace kavo
