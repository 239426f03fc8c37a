#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "skin/attribute_table.h"
#include "skin/control.h"
#include "skin/text.h"

namespace kavo {

class PaintManager;
class XmlNode;

// Asked for every element name the builder does not know. Returning null
// skips the element with its whole subtree.
class IControlFactory {
public:
    virtual ~IControlFactory() = default;
    virtual Control* CreateControl(std::u16string_view element) = 0;
};

// Creates the control of a known element name ("Button", "VerticalLayout",
// ...), or null for a name the builder does not know.
std::unique_ptr<Control> CreateBuiltinControl(std::u16string_view element);
// Every element name that creates a control.
std::vector<std::u16string_view> BuiltinControlNames();

// What a Font element declares, as its attributes are applied.
struct FontDeclaration {
    FontSpec declared;
    bool hasName = false;
    bool isDefault = false;
};

// The settings of the Window element and the attributes of a Font.
const AttributeTable<PaintManager>& WindowAttributes();
const AttributeTable<FontDeclaration>& FontAttributes();

// The attributes an element of this name understands: its control class's
// chain, the Window settings, or those of a resource declaration (Font,
// Image, Default, Include). Null for names the builder does not know.
const AttributeSchema* FindElementAttributes(std::u16string_view element);

// Turns a layout document into a control tree, applying the Window settings,
// fonts, images and Default lists to the manager on the way.
class LayoutBuilder {
public:
    // Layout documents larger than this are refused.
    static constexpr size_t kMaxLayoutBytes = 4194304;
    // Controls nested deeper than this fail the load.
    static constexpr int kMaxDepth = 256;
    // Include elements nested deeper than this fail the load.
    static constexpr int kMaxIncludeDepth = 16;
    // Bytes that the Include elements of one layout may read in all. Every
    // Include reads and declares its layout again, so without a bound a
    // small layout including a file of fonts thousands of times costs
    // minutes and gigabytes; past it the load fails.
    static constexpr size_t kMaxIncludedBytes = 4 * kMaxLayoutBytes;

    // `nameOrText`: layout text when it begins with '<', otherwise a file
    // name read from the manager's skin archive or, with no archive open,
    // from the resource folder. Returns the root control (not yet attached)
    // or null; then GetError() says why.
    std::unique_ptr<Control> Create(std::u16string_view nameOrText, IControlFactory* factory,
                                    PaintManager* manager);
    // The layout is the program resource `id` of `type`.
    std::unique_ptr<Control> CreateFromResource(int id, std::u16string_view type,
                                                IControlFactory* factory, PaintManager* manager);

    // What a window's first paint needs first, read from its layout
    // (named as for Create) without building anything: the background of
    // the first visible element that has one, in document order (a control
    // before its children), and whether the Window element makes the window
    // layered. Default lists and Include elements are not followed. Meant
    // for decoding the picture ahead, where a wrong answer costs only that
    // decode; empty when the layout cannot be read.
    struct Background {
        WString image;  // the image description
        bool layered = false;
    };
    static Background PeekBackground(std::u16string_view nameOrText);

    const std::string& GetError() const { return m_error; }

private:
    std::string m_error;
};

}  // namespace kavo
