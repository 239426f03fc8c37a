/*
 * Loads a skin and renders its windows off screen. SkinSource opens either an archive file or a
 * folder, and a folder is first packed into an in-memory archive of stored members, so both paths
 * end in the same m_archive. WindowPreview builds one layout into its manager, lets a caller move,
 * show, hide, relabel, hover over and press controls found by name, then lays them out at a size
 * and paints them into a bitmap at m_scale, or prints the control tree as text. Hover and Press
 * aim at positions that layout computes, so they follow Layout. ApplyRoundCorners clears the
 * pixels outside quarter ellipses at the four corners.
 */
#include "skin/skin_preview.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "skin/container.h"
#include "skin/layout_builder.h"
#include "skin/zip_writer.h"

namespace kavo {

// ---------------------------------------------------------------- SkinSource

bool SkinSource::Open(const std::string& path, std::string& error) {
    std::error_code ec;
    // The error code is not checked, so a path whose kind cannot be read is tried as an archive
    // file.
    if (std::filesystem::is_directory(path, ec)) return OpenFolder(path, error);
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open skin " + path + ": no such archive or folder";
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
    // Any file that opens is taken as an archive; a file that is not one fails here with the
    // archive's own message.
    if (!m_archive.Open(std::move(bytes))) {
        error = "cannot open skin archive " + path + ": " + m_archive.GetError();
        return false;
    }
    return true;
}

bool SkinSource::OpenFolder(const std::string& path, std::string& error) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // Only regular files become members; sub-folders and other entries are skipped without a
    // warning.
    for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
        if (entry.is_regular_file(ec)) files.push_back(entry.path());
    }
    if (ec) {
        error = "cannot list skin folder " + path + ": " + ec.message();
        return false;
    }
    // Plain path order, not the case-folded order used when packing, and names differing only in
    // case are not refused here.
    std::sort(files.begin(), files.end());
    ZipWriter writer;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            error = "cannot read " + file.string();
            return false;
        }
        // Members are stored uncompressed and named by their file name alone.
        if (!writer.Add(file.filename().u8string(), bytes, ZipWriter::kStored)) {
            error = "cannot add " + file.string() + ": " + writer.GetError();
            return false;
        }
    }
    if (!m_archive.Open(writer.Finish())) {
        error = "cannot read skin folder " + path + ": " + m_archive.GetError();
        return false;
    }
    return true;
}

// ------------------------------------------------------------- WindowPreview

WindowPreview::WindowPreview(ITextRenderer* text) {
    m_manager.SetTextRenderer(text);
}

bool WindowPreview::Build(std::u16string_view layout, std::string& error) {
    LayoutBuilder builder;
    std::unique_ptr<Control> root = builder.Create(layout, nullptr, &m_manager);
    if (!root) {
        error = builder.GetError();
        return false;
    }
    // The manager takes ownership of the tree; name lookups made through Require search this root.
    m_manager.AttachRoot(std::move(root));
    return true;
}

Control* WindowPreview::Require(std::string_view name, std::string& error) {
    Control* control = m_manager.FindControl(WString::FromUtf8(name).view());
    // The error is set only on failure; a found control leaves `error` as it was.
    if (!control) error = "the layout has no control named '" + std::string(name) + "'";
    return control;
}

bool WindowPreview::PlaceFloating(std::string_view name, const Rect& rect, std::string& error) {
    Control* control = Require(name, error);
    if (!control) return false;
    if (!control->IsFloat()) control->SetFloat(true);
    // The rect's left and top become the fixed position and its width and height the fixed size.
    control->SetFixedXY({rect.left, rect.top});
    control->SetFixedWidth(rect.width());
    control->SetFixedHeight(rect.height());
    return true;
}

bool WindowPreview::SetVisible(std::string_view name, bool visible, std::string& error) {
    Control* control = Require(name, error);
    if (control) control->SetVisible(visible);
    return control != nullptr;
}

bool WindowPreview::SetText(std::string_view name, std::string_view utf8, std::string& error) {
    Control* control = Require(name, error);
    if (control) control->SetText(WString::FromUtf8(utf8));
    return control != nullptr;
}

void WindowPreview::Layout(Size size) {
    m_size = size;
    m_manager.OnSize(size);
    m_manager.UpdateLayout();
}

Point WindowPreview::CentreOf(const Control& control) const {
    const Rect& r = control.GetPos();
    // Integer halves: a control spanning 10 to 31 across gets x = 10 + 21 / 2 = 20.
    return {r.left + r.width() / 2, r.top + r.height() / 2};
}

bool WindowPreview::Hover(std::string_view name, std::string& error) {
    Control* control = Require(name, error);
    if (!control) return false;
    // Only a mouse move is sent, with no button held.
    m_manager.HandleEvent({UiEventType::MouseMove, CentreOf(*control), 0, 0});
    return true;
}

bool WindowPreview::Press(std::string_view name, std::string& error) {
    Control* control = Require(name, error);
    if (!control) return false;
    Point centre = CentreOf(*control);
    m_manager.HandleEvent({UiEventType::MouseMove, centre, 0, 0});
    // No button-up follows, so the press is left held.
    m_manager.HandleEvent({UiEventType::LButtonDown, centre, 0, 0});
    return true;
}

void WindowPreview::Render(Bitmap& out) {
    // The bitmap is sized in device pixels while painting runs in layout units through the canvas
    // scale, clipped to the laid-out size.
    const Size device = m_scale.ToDevice(m_size);
    out.Reset(device.cx, device.cy);
    Canvas canvas = out.canvas();
    canvas.scale = m_scale;
    m_manager.Paint(canvas, {0, 0, m_size.cx, m_size.cy});
}

namespace {

void DescribeControl(const Control& control, int depth, std::ostringstream& out) {
    const Rect& r = control.GetPos();
    // One line per control, indented two spaces per level, e.g. "  Button - 10,20,90,44 hidden"
    // for an unnamed hidden child.
    out << std::string(static_cast<size_t>(depth) * 2, ' ') << WString(control.GetClass()).ToUtf8()
        << ' ' << (control.GetName().IsEmpty() ? std::string("-") : control.GetName().ToUtf8())
        << ' ' << r.left << ',' << r.top << ',' << r.right << ',' << r.bottom
        << (control.IsVisible() ? "" : " hidden") << '\n';
    // The cast is only used to read the children.
    auto* container = const_cast<Control&>(control).AsContainer();
    if (!container) return;
    for (int i = 0; i < container->GetCount(); ++i) {
        DescribeControl(*container->GetItemAt(i), depth + 1, out);
    }
}

}  // namespace

std::string WindowPreview::Describe() const {
    std::ostringstream out;
    if (const Control* root = m_manager.GetRoot()) DescribeControl(*root, 0, out);
    return out.str();
}

// ------------------------------------------------------------- round corners

void ApplyRoundCorners(Bitmap& bitmap, Size roundCorner) {
    const int w = bitmap.width(), h = bitmap.height();
    // The corner ellipse is cx x cy; each corner is a quarter of it.
    if (w <= 0 || h <= 0) return;
    // Twice the radii, no larger than needed to cover the whole image.
    const int64_t rx2 = std::min<int64_t>(roundCorner.cx, 2 * static_cast<int64_t>(w));
    const int64_t ry2 = std::min<int64_t>(roundCorner.cy, 2 * static_cast<int64_t>(h));
    // A radius of half a pixel or less leaves the image unchanged.
    if (rx2 <= 1 || ry2 <= 1) return;
    // Each corner box is at most half the image, so boxes of opposite corners do not overlap.
    const int cornerW = static_cast<int>(std::min<int64_t>(rx2 / 2, w / 2));
    const int cornerH = static_cast<int>(std::min<int64_t>(ry2 / 2, h / 2));
    for (int y = 0; y < cornerH; ++y) {
        for (int x = 0; x < cornerW; ++x) {
            // Pixel centre relative to the ellipse centre, in half pixels.
            int64_t dx = rx2 - (2 * x + 1), dy = ry2 - (2 * y + 1);
            // Keeps pixels whose centre lies inside the ellipse, (dx/rx2)² + (dy/ry2)² <= 1
            // cleared of fractions. With rx2 = ry2 = 8: pixel (0,0) gives 49·64 + 49·64 = 6272 >
            // 4096 and is cleared; (2,0) gives 9·64 + 49·64 = 3712 and is kept.
            if (dx * dx * ry2 * ry2 + dy * dy * rx2 * rx2 <= rx2 * rx2 * ry2 * ry2) continue;
            for (auto [px, py] :
                 {std::pair{x, y}, {w - 1 - x, y}, {x, h - 1 - y}, {w - 1 - x, h - 1 - y}}) {
                // The top-left pixel's result is mirrored into all four corners and the pixel set
                // to zero.
                bitmap.pixels()[static_cast<size_t>(py) * w + px] = 0;
            }
        }
    }
}

}  // namespace kavo
