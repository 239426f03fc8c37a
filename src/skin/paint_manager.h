#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "skin/canvas.h"
#include "skin/control.h"
#include "skin/geometry.h"
#include "skin/image.h"
#include "skin/text.h"
#include "skin/ui_event.h"
#include "skin/wstring.h"

namespace kavo {

class SkinArchive;
class IResourceProvider;
class IBrowserFactory;

// A control's message to its window ("click", "windowinit", "setfocus",
// "killfocus", "showactivex", ...).
struct Notification {
    WString type;
    Control* sender = nullptr;
    Point pt;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

class INotifyReceiver {
public:
    virtual ~INotifyReceiver() = default;
    virtual void Notify(Notification& notification) = 0;
};

// What the manager needs from the window it serves. The window kit
// implements it; tools and tests may run without one.
class IPaintHost {
public:
    virtual ~IPaintHost() = default;
    // Schedules a repaint of `rect` (client coordinates).
    virtual void Invalidate(const Rect& rect) = 0;
    virtual void SetCapture() = 0;
    virtual void ReleaseCapture() = 0;
    virtual void SetCursor(CursorKind cursor) = 0;
    virtual Size GetClientSize() = 0;
    // Resizes the window to cx x cy keeping its position (a layout's `size`).
    virtual void ResizeWindow(int cx, int cy) = 0;
};

// The window settings a layout's Window element carries.
struct WindowSettings {
    Size initSize;
    Rect sizeBox;
    Rect caption;
    Size roundCorner;
    Size minInfo;
    Size maxInfo;
    bool showDirty = false;
    bool shadow = false;
    WString shadowImage;
    Rect shadowTopLeft, shadowTopRight, shadowBottomLeft, shadowBottomRight;
    int alpha = 255;
    bool layered = false;  // bktrans
    uint32_t disabledFontColor = 0xFFA7A6AA;
    uint32_t defaultFontColor = 0xFF000000;
    uint32_t linkFontColor = 0xFF0000FF;
    uint32_t linkHoverFontColor = 0xFFD3215F;
    uint32_t selectedColor = 0xFFBAE4FF;
};

// The per-window control manager: the control tree and its names, layout
// and painting, input routing, focus, notifications, the window's fonts,
// images and settings. Portable: the window kit feeds it events and paints
// through it; it asks the kit for repaints and capture through IPaintHost.
class PaintManager {
public:
    PaintManager();
    ~PaintManager();
    PaintManager(const PaintManager&) = delete;
    PaintManager& operator=(const PaintManager&) = delete;

    // Collaborators (none owned).
    void SetHost(IPaintHost* host) { m_host = host; }
    void SetTextRenderer(ITextRenderer* renderer) { m_textRenderer = renderer; }
    ITextRenderer* GetTextRenderer() const { return m_textRenderer; }
    void SetBrowserFactory(IBrowserFactory* factory) { m_browserFactory = factory; }
    IBrowserFactory* GetBrowserFactory() const { return m_browserFactory; }

    // The control tree. AttachRoot takes ownership (a previous root is
    // deleted), names every control and marks the tree for layout.
    bool AttachRoot(std::unique_ptr<Control> root);
    bool AttachRoot(Control* root) { return AttachRoot(std::unique_ptr<Control>(root)); }
    Control* GetRoot() const { return m_root.get(); }
    // Forgets focus, hover, pressed control and the name table and releases
    // the root (the window's final clean-up); the tree is deleted.
    void ForgetRoot();
    // Forgets every reference to `control` (it is being deleted).
    void ReapObjects(Control* control);
    // Enters a control's name in the table (first one of a name wins).
    void RegisterName(Control* control);
    Control* FindControl(std::u16string_view name) const;
    // The topmost visible control under the point, or null.
    Control* FindControlAt(Point pt) const;

    // Notifications.
    void AddNotifier(INotifyReceiver* receiver);
    void RemoveNotifier(INotifyReceiver* receiver);
    void SendNotify(Control* sender, std::u16string_view type, uintptr_t wParam = 0,
                    intptr_t lParam = 0);
    void SendNotify(Notification& notification);

    // Window settings.
    const WindowSettings& GetSettings() const { return m_settings; }
    WindowSettings& Settings() { return m_settings; }
    Size GetInitSize() const { return m_settings.initSize; }
    // Records the size and resizes the window at once through the host.
    void SetInitSize(int cx, int cy);
    const Rect& GetSizeBox() const { return m_settings.sizeBox; }
    const Rect& GetCaptionRect() const { return m_settings.caption; }
    void SetCaptionRect(const Rect& rect) { m_settings.caption = rect; }
    Size GetRoundCorner() const { return m_settings.roundCorner; }
    Size GetMinInfo() const { return m_settings.minInfo; }
    Size GetMaxInfo() const { return m_settings.maxInfo; }
    // bktrans: drawn with per-pixel alpha from transparent pixels.
    bool IsLayered() const { return m_settings.layered; }
    int GetAlpha() const { return m_settings.alpha; }
    void SetAlpha(int alpha);  // limited to 0..255
    uint32_t GetDefaultFontColor() const { return m_settings.defaultFontColor; }
    uint32_t GetDefaultDisabledColor() const { return m_settings.disabledFontColor; }
    uint32_t GetDefaultLinkFontColor() const { return m_settings.linkFontColor; }
    uint32_t GetDefaultLinkHoverFontColor() const { return m_settings.linkHoverFontColor; }
    uint32_t GetDefaultSelectedBkColor() const { return m_settings.selectedColor; }

    // Fonts, numbered from 0 in the order added. AddFont returns the new
    // index, or -1 when the text renderer cannot create the font.
    int AddFont(const FontSpec& font);
    int GetFontCount() const { return static_cast<int>(m_fonts.size()); }
    // The font of that number; the default font for -1 or a number out of range.
    const FontSpec& GetFont(int index) const;
    const FontSpec& GetDefaultFont() const { return m_defaultFont; }
    void SetDefaultFont(const FontSpec& font) { m_defaultFont = font; }
    int GetLineHeight(int fontIndex) const;

    // Images of this window.
    ImageTable& GetImageTable() { return m_images; }
    ImageSource GetImageSource() const;
    // Loads (first use) and returns an image; null when missing.
    const ImageData* GetImage(const WString& name, const WString& resType = {}, uint32_t mask = 0);
    // Enters a ready image; an existing name keeps its image (false then).
    bool AddImage(const WString& name, ImageData image, bool alpha);
    // Starts decoding the pictures of an image description, as a window
    // that is layered or not draws them at `scale`, on another thread
    // (ImageTable::DecodeAhead).
    void DecodeAhead(std::u16string_view description, bool layered, Scale scale);
    // Draws an image description into `item`, limited to `paint`.
    bool DrawImage(Canvas& canvas, const Rect& item, const Rect& paint,
                   std::u16string_view description);

    // Default attribute lists by element name; a second list for a name is
    // ignored.
    void AddDefaultAttributeList(std::u16string_view element, std::u16string_view list);
    const WString* GetDefaultAttributeList(std::u16string_view element) const;

    // Input. Returns whether the event was taken.
    bool HandleEvent(const UiEvent& event);
    // Pre-translation of a key before it is dispatched: Tab and Shift+Tab
    // move the focus, Alt+character activates the control with that
    // shortcut. True when the key was consumed.
    bool PreTranslateKey(const UiEvent& event);
    void SetFocus(Control* control);
    Control* GetFocus() const { return m_focus; }
    Control* GetHover() const { return m_hover; }
    Control* GetCaptured() const { return m_captured; }
    // Moves the focus to the next (or previous) control that accepts it.
    bool SetNextTabControl(bool forward = true);

    // Layout and painting.
    void OnSize(Size clientSize);
    Size GetClientSize() const;
    // Marks that some control needs layout.
    void NeedUpdate() { m_updateNeeded = true; }
    bool IsUpdateNeeded() const { return m_updateNeeded; }
    // Runs the deferred layout now (Paint does this itself).
    void UpdateLayout();
    // Lays out what is marked, then paints `paint` (client coordinates) into
    // `canvas`, whose origin is the client area's. A layered window repaints
    // its whole client area from transparent pixels.
    void Paint(Canvas& canvas, const Rect& paint);
    void Invalidate(const Rect& rect);

    // Process-wide: where layouts and images come from.
    static void SetResourceProvider(IResourceProvider* provider);
    static IResourceProvider* GetResourceProvider();
    static void SetSkinArchive(const SkinArchive* archive);
    static const SkinArchive* GetSkinArchive();
    static void SetResourcePath(const WString& path);
    static const WString& GetResourcePath();

private:
    void RouteMouseMove(Point pt, unsigned modifiers);
    void SetHover(Control* control, Point pt, unsigned modifiers);
    bool RouteButtonDown(const UiEvent& event);
    bool RouteButtonUp(const UiEvent& event);
    bool RouteKey(const UiEvent& event);
    void DropCapture();
    void ForgetAll();
    void LayoutMarkedControls();
    void SendControlEvent(Control* control, ControlEventType type, const UiEvent& event);

    IPaintHost* m_host = nullptr;
    ITextRenderer* m_textRenderer = nullptr;
    IBrowserFactory* m_browserFactory = nullptr;

    std::unique_ptr<Control> m_root;
    std::unordered_map<std::u16string, Control*> m_names;
    std::vector<INotifyReceiver*> m_notifiers;

    Control* m_focus = nullptr;
    Control* m_hover = nullptr;
    Control* m_captured = nullptr;

    WindowSettings m_settings;
    std::vector<FontSpec> m_fonts;
    FontSpec m_defaultFont;
    ImageTable m_images;
    std::map<std::u16string, WString, std::less<>> m_defaultLists;

    Size m_clientSize;
    Size m_laidOutSize;  // client size of the last whole-tree layout
    bool m_updateNeeded = false;
    bool m_windowInitSent = false;
};

}  // namespace kavo
