/*
 * Turns an XML layout into a tree of controls. LayoutBuilder's entry points read the layout from
 * text, the skin archive, a file under the resource path or a program resource, then pass it to a
 * LayoutBuildSession. The session parses the layout, applies the Window attributes and the Font,
 * Image and Default declarations to the PaintManager, and then walks the elements depth first.
 * Each control comes from the built-in table or the client's factory; a container's children are
 * built before it is delivered; Default lists and the element's own attributes are applied after
 * delivery. Include elements bring other layouts in at their place, within cycle, depth, size and
 * count limits, and the first error is kept in the caller's error string.
 */
#include "skin/layout_builder.h"

#include <vector>

#include "skin/activex.h"
#include "skin/attribute_values.h"
#include "skin/button.h"
#include "skin/container.h"
#include "skin/file_read.h"
#include "skin/label.h"
#include "skin/paint_manager.h"
#include "skin/resources.h"
#include "skin/webbrowser.h"
#include "skin/xml_document.h"
#include "skin/zip_archive.h"

namespace kavo {

namespace {

// Longest face name a Font keeps, in UTF-16 code units.
constexpr size_t kMaxFaceNameChars = 31;
// Most controls one layout (with its includes) may build.
constexpr size_t kMaxControls = 100000;

// Gives one plain function pointer per concrete type for the table. The element name is passed on
// as the class name, so "Option" builds a ButtonControl whose class name is "Option".
template <typename T>
std::unique_ptr<Control> Make(std::u16string_view className) {
    return std::make_unique<T>(className);
}

// Maps an element name to a constructor and an attribute table. CreateBuiltinControl and
// FindElementAttributes search the entries in order, and the first match wins.
struct ElementKind {
    std::u16string_view name;
    std::unique_ptr<Control> (*create)(std::u16string_view className);
    const AttributeTable<Control>& (*attributes)();
};

// Every element name that creates a control. Kinds the client's skins do
// not use get the nearest behaviour: layouts stack, item and text kinds
// show their text, choice kinds act as buttons.
const ElementKind kElementKinds[] = {
    {u"Control", Make<Control>, Control::Attributes},
    {u"Container", Make<ContainerControl>, ContainerControl::Attributes},
    {u"VerticalLayout", Make<VerticalLayoutControl>, VerticalLayoutControl::Attributes},
    {u"HorizontalLayout", Make<HorizontalLayoutControl>, HorizontalLayoutControl::Attributes},
    {u"TileLayout", Make<ContainerControl>, ContainerControl::Attributes},
    {u"TabLayout", Make<ContainerControl>, ContainerControl::Attributes},
    {u"ChildLayout", Make<ContainerControl>, ContainerControl::Attributes},
    {u"Label", Make<LabelControl>, LabelControl::Attributes},
    {u"Text", Make<LabelControl>, LabelControl::Attributes},
    {u"Button", Make<ButtonControl>, ButtonControl::Attributes},
    {u"Option", Make<ButtonControl>, ButtonControl::Attributes},
    {u"CheckBox", Make<ButtonControl>, ButtonControl::Attributes},
    {u"Edit", Make<LabelControl>, LabelControl::Attributes},
    {u"RichEdit", Make<LabelControl>, LabelControl::Attributes},
    {u"Combo", Make<LabelControl>, LabelControl::Attributes},
    {u"ComboBox", Make<LabelControl>, LabelControl::Attributes},
    {u"List", Make<VerticalLayoutControl>, VerticalLayoutControl::Attributes},
    {u"ListHeader", Make<HorizontalLayoutControl>, HorizontalLayoutControl::Attributes},
    {u"ListHeaderItem", Make<LabelControl>, LabelControl::Attributes},
    {u"ListTextElement", Make<LabelControl>, LabelControl::Attributes},
    {u"ListLabelElement", Make<LabelControl>, LabelControl::Attributes},
    {u"ListContainerElement", Make<HorizontalLayoutControl>, HorizontalLayoutControl::Attributes},
    {u"Progress", Make<LabelControl>, LabelControl::Attributes},
    {u"Slider", Make<LabelControl>, LabelControl::Attributes},
    {u"ScrollBar", Make<Control>, Control::Attributes},
    {u"DateTime", Make<LabelControl>, LabelControl::Attributes},
    {u"TreeView", Make<VerticalLayoutControl>, VerticalLayoutControl::Attributes},
    {u"TreeNode", Make<HorizontalLayoutControl>, HorizontalLayoutControl::Attributes},
    {u"ActiveX", Make<ActiveXControl>, ActiveXControl::Attributes},
    {u"WebBrowser", Make<WebBrowserControl>, WebBrowserControl::Attributes},
};

// These elements set up the manager rather than build controls. The tree walk and FindBackground
// pass over them wherever they appear.
bool IsDeclaration(std::u16string_view name) {
    return name == u"Font" || name == u"Image" || name == u"Default";
}

// Example: a 40-unit name keeps its first 31 units, or 30 when unit 31 is a high surrogate.
std::u16string_view CutFaceName(std::u16string_view face) {
    if (face.size() <= kMaxFaceNameChars) return face;
    face = face.substr(0, kMaxFaceNameChars);
    // Never keep half of a surrogate pair.
    if (face.back() >= 0xD800 && face.back() <= 0xDBFF) face.remove_suffix(1);
    return face;
}

std::string Utf8(std::u16string_view s) {
    std::string out;
    AppendUtf16AsUtf8(s, out);
    return out;
}

// Document text quoted in a message stays on the message's one line.
std::string OneLine(std::string text) {
    // Newlines, tabs and other bytes below 0x20 become spaces. Bytes of multi-byte UTF-8 are all
    // 0x80 or more after the unsigned cast, so they stay as they are.
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    return text;
}

}  // namespace

// Returns null for any name not in the table, so that CreateControl can ask the client's factory
// next.
std::unique_ptr<Control> CreateBuiltinControl(std::u16string_view element) {
    for (const ElementKind& kind : kElementKinds) {
        if (kind.name == element) return kind.create(kind.name);
    }
    return nullptr;
}

std::vector<std::u16string_view> BuiltinControlNames() {
    std::vector<std::u16string_view> names;
    for (const ElementKind& kind : kElementKinds) names.push_back(kind.name);
    return names;
}

// Built once on first call. Most rows write straight into the manager's settings, while "size" and
// "alpha" go through the manager's setters.
const AttributeTable<PaintManager>& WindowAttributes() {
    using K = AttributeKind;
    using V = std::u16string_view;
    using M = PaintManager;
    static const AttributeRow<M> kRows[] = {
        {u"size", K::Pair,
         [](M& m, V v) {
             Size size = attr::ParseSize(v);
             m.SetInitSize(size.cx, size.cy);
         }},
        {u"sizebox", K::Quad, [](M& m, V v) { m.Settings().sizeBox = attr::ParseRect(v); }},
        {u"caption", K::Quad, [](M& m, V v) { m.Settings().caption = attr::ParseRect(v); }},
        {u"roundcorner", K::Pair, [](M& m, V v) { m.Settings().roundCorner = attr::ParseSize(v); }},
        {u"mininfo", K::Pair, [](M& m, V v) { m.Settings().minInfo = attr::ParseSize(v); }},
        {u"maxinfo", K::Pair, [](M& m, V v) { m.Settings().maxInfo = attr::ParseSize(v); }},
        {u"showdirty", K::Bool, [](M& m, V v) { m.Settings().showDirty = attr::ParseBool(v); }},
        {u"shadow", K::Bool, [](M& m, V v) { m.Settings().shadow = attr::ParseBool(v); }},
        {u"shadowimage", K::Image, [](M& m, V v) { m.Settings().shadowImage = WString(v); }},
        {u"shadowtopleft", K::Quad,
         [](M& m, V v) { m.Settings().shadowTopLeft = attr::ParseRect(v); }},
        {u"shadowtopright", K::Quad,
         [](M& m, V v) { m.Settings().shadowTopRight = attr::ParseRect(v); }},
        {u"shadowbottomleft", K::Quad,
         [](M& m, V v) { m.Settings().shadowBottomLeft = attr::ParseRect(v); }},
        {u"shadowbottomright", K::Quad,
         [](M& m, V v) { m.Settings().shadowBottomRight = attr::ParseRect(v); }},
        {u"alpha", K::Int, [](M& m, V v) { m.SetAlpha(attr::ParseInt(v)); }},
        {u"bktrans", K::Bool, [](M& m, V v) { m.Settings().layered = attr::ParseBool(v); }},
        {u"disabledfontcolor", K::Color,
         [](M& m, V v) { m.Settings().disabledFontColor = attr::ParseColor(v); }},
        {u"defaultfontcolor", K::Color,
         [](M& m, V v) { m.Settings().defaultFontColor = attr::ParseColor(v); }},
        {u"linkfontcolor", K::Color,
         [](M& m, V v) { m.Settings().linkFontColor = attr::ParseColor(v); }},
        {u"linkhoverfontcolor", K::Color,
         [](M& m, V v) { m.Settings().linkHoverFontColor = attr::ParseColor(v); }},
        {u"selectedcolor", K::Color,
         [](M& m, V v) { m.Settings().selectedColor = attr::ParseColor(v); }},
    };
    static const AttributeTable<PaintManager> kTable(kRows);
    return kTable;
}

// The face name is cut to kMaxFaceNameChars. hasName records that a name was given, because
// AddFont drops declarations without one.
const AttributeTable<FontDeclaration>& FontAttributes() {
    using K = AttributeKind;
    using V = std::u16string_view;
    using F = FontDeclaration;
    static const AttributeRow<F> kRows[] = {
        {u"name", K::Text,
         [](F& f, V v) {
             f.declared.face = WString(CutFaceName(v));
             f.hasName = true;
         }},
        {u"size", K::Int, [](F& f, V v) { f.declared.size = attr::ParseInt(v); }},
        {u"bold", K::Bool, [](F& f, V v) { f.declared.bold = attr::ParseBool(v); }},
        {u"underline", K::Bool, [](F& f, V v) { f.declared.underline = attr::ParseBool(v); }},
        {u"italic", K::Bool, [](F& f, V v) { f.declared.italic = attr::ParseBool(v); }},
        {u"default", K::Bool, [](F& f, V v) { f.isDefault = attr::ParseBool(v); }},
    };
    static const AttributeTable<FontDeclaration> kTable(kRows);
    return kTable;
}

namespace {

// Image, Default and Include are read by name (the first attribute of a
// name counts); these tables only say which names they have.
struct ReadByName {};

// The setters are null because AddImage reads these attributes by name itself.
const AttributeSchema& ImageAttributes() {
    static const AttributeRow<ReadByName> kRows[] = {
        {u"name", AttributeKind::Text, nullptr},
        {u"restype", AttributeKind::Text, nullptr},
        {u"mask", AttributeKind::Color, nullptr},
    };
    static const AttributeTable<ReadByName> kTable(kRows);
    return kTable;
}

const AttributeSchema& DefaultAttributes() {
    static const AttributeRow<ReadByName> kRows[] = {
        {u"name", AttributeKind::Text, nullptr},
        {u"value", AttributeKind::Text, nullptr},
    };
    static const AttributeTable<ReadByName> kTable(kRows);
    return kTable;
}

const AttributeSchema& IncludeAttributes() {
    static const AttributeRow<ReadByName> kRows[] = {
        {u"source", AttributeKind::Text, nullptr},
        {u"count", AttributeKind::Int, nullptr},
    };
    static const AttributeTable<ReadByName> kTable(kRows);
    return kTable;
}

}  // namespace

// Control kinds are checked first, then the non-control elements. Returns null for any other name.
const AttributeSchema* FindElementAttributes(std::u16string_view element) {
    for (const ElementKind& kind : kElementKinds) {
        if (kind.name == element) return &kind.attributes();
    }
    if (element == u"Window") return &WindowAttributes();
    if (element == u"Font") return &FontAttributes();
    if (element == u"Image") return &ImageAttributes();
    if (element == u"Default") return &DefaultAttributes();
    if (element == u"Include") return &IncludeAttributes();
    return nullptr;
}

// One run of the builder over a layout and the layouts it includes.
class LayoutBuildSession {
public:
    // The session writes into the caller's error string by reference, so that string must outlive
    // it.
    LayoutBuildSession(IControlFactory* factory, PaintManager* manager, std::string& error)
        : m_factory(factory), m_manager(manager), m_error(error) {}

    // Reads the main layout and builds its tree.
    std::unique_ptr<Control> Run(const std::string& bytes, const std::u16string& origin,
                                 bool fromResource, std::u16string_view resourceType);

    bool ReadNamed(std::u16string_view nameOrText, std::string& bytes);
    bool ReadResource(int id, std::u16string_view type, std::string& bytes);
    // Parses a layout read above.
    bool Load(const std::string& bytes, XmlDocument& doc);

private:
    // Where the built controls of one level go: into a container, or, at
    // the top, the first one becomes the root and the others are dropped.
    struct Sink {
        // Run fills in only `root` and BuildElement fills in only `parent`. BuildInclude passes
        // the sink it was given, so an included layout's controls land where the Include element
        // is.
        ContainerControl* parent = nullptr;
        std::unique_ptr<Control>* root = nullptr;
    };

    void ApplyWindowSettings(const XmlNode& window);
    void ApplyDeclarations(const XmlNode& root);
    void AddFont(const XmlNode& node);
    void AddImage(const XmlNode& node);
    bool BuildChildren(const XmlNode& node, Sink sink, int depth);
    bool BuildElement(const XmlNode& node, Sink sink, int depth);
    bool BuildInclude(const XmlNode& node, Sink sink, int depth);
    std::unique_ptr<Control> CreateControl(std::u16string_view element);
    void ApplyAttributes(Control& control, const XmlNode& node);
    void Deliver(std::unique_ptr<Control> control, Sink sink, const XmlNode& node);
    // The first failure is kept, prefixed with the document it happened in,
    // so whoever edits the skin finds it.
    bool Fail(std::string message) {
        // Once an error is kept, later failures return false without changing it. Example: m_where
        // "layout resource 7" and message "layout is empty" give "layout resource 7: layout is
        // empty".
        if (m_error.empty()) m_error = m_where.empty() ? message : m_where + ": " + message;
        return false;
    }

    IControlFactory* m_factory;
    PaintManager* m_manager;
    std::string& m_error;
    // Both counters run across every include of the session, so the limits apply to the whole tree
    // and not to each document.
    size_t m_controls = 0;
    size_t m_includedBytes = 0;
    // Layouts being built, outermost first, to refuse an include cycle.
    std::vector<std::u16string> m_includeStack;
    // Decides whether an include source starting with a digit is read as a resource id of
    // m_resourceType.
    bool m_fromResource = false;
    std::u16string m_resourceType;
    // The document being read, as a person would look for it.
    std::string m_where;
};

// ------------------------------------------------------------------ reading

bool LayoutBuildSession::ReadNamed(std::u16string_view nameOrText, std::string& bytes) {
    // A leading '<' means the argument is the layout itself. It is converted to UTF-8 and nothing
    // is read.
    if (!nameOrText.empty() && nameOrText[0] == u'<') {
        m_where = "layout text";
        bytes = Utf8(nameOrText);
        return true;
    }
    if (nameOrText.empty()) return Fail("no layout named");
    // An open skin archive takes precedence over files, and its member read is capped at
    // kMaxLayoutBytes.
    const SkinArchive* archive = PaintManager::GetSkinArchive();
    if (archive && archive->IsOpen()) {
        std::vector<uint8_t> data;
        ArchiveResult result =
            archive->ReadMember(nameOrText, data, LayoutBuilder::kMaxLayoutBytes);
        if (!result.ok()) {
            return Fail("cannot read layout " + Utf8(nameOrText) +
                        " from the skin archive: " + result.message);
        }
        m_where = "skin archive member " + Utf8(nameOrText);
        bytes.assign(data.begin(), data.end());
        return true;
    }
    // Without an archive, the name is added to the resource path as it stands, both in UTF-8.
    std::string path = Utf8(PaintManager::GetResourcePath().view()) + Utf8(nameOrText);
    m_where = "layout file " + path;
    std::vector<uint8_t> data;
    switch (ReadWholeFile(path, LayoutBuilder::kMaxLayoutBytes, data)) {
        case FileReadStatus::Ok:
            bytes.assign(data.begin(), data.end());
            return true;
        case FileReadStatus::CannotOpen:
            return Fail("cannot open layout file " + path);
        case FileReadStatus::TooLarge:
            return Fail("layout file " + path + " is larger than 4 MiB");
        case FileReadStatus::ReadError:
            // A read error, like any status not handled above, ends in the general message after
            // the switch.
            break;
    }
    return Fail("cannot read layout file " + path);
}

bool LayoutBuildSession::ReadResource(int id, std::u16string_view type, std::string& bytes) {
    IResourceProvider* provider = PaintManager::GetResourceProvider();
    if (!provider) return Fail("no program resources to read layout " + std::to_string(id));
    // An empty view counts as not found, so a zero-length resource fails here.
    std::string_view data = provider->FindResource(id, type);
    if (data.empty()) return Fail("layout resource " + std::to_string(id) + " not found");
    if (data.size() > LayoutBuilder::kMaxLayoutBytes) {
        return Fail("layout resource " + std::to_string(id) + " is larger than 4 MiB");
    }
    m_where = "layout resource " + std::to_string(id);
    bytes.assign(data.begin(), data.end());
    return true;
}

// Size is checked before parsing. On a parse error, the byte offset is turned into a line number
// and the quoted location is flattened to one line.
bool LayoutBuildSession::Load(const std::string& bytes, XmlDocument& doc) {
    if (bytes.empty()) return Fail("layout is empty");
    if (bytes.size() > LayoutBuilder::kMaxLayoutBytes) return Fail("layout is larger than 4 MiB");
    if (!doc.LoadFromMem(bytes.data(), bytes.size())) {
        return Fail("line " + std::to_string(XmlLineAt(bytes, doc.GetLastErrorOffset())) +
                    ": malformed layout: " + doc.GetLastErrorMessage().ToUtf8() + " at \"" +
                    OneLine(doc.GetLastErrorLocation().ToUtf8()) + "\"");
    }
    if (!doc.GetRoot().IsValid()) return Fail("layout has no element");
    return true;
}

// ----------------------------------------------------------------- building

std::unique_ptr<Control> LayoutBuildSession::Run(const std::string& bytes,
                                                 const std::u16string& origin, bool fromResource,
                                                 std::u16string_view resourceType) {
    // Kept for BuildInclude, which reads numeric sources as resources of this type.
    m_fromResource = fromResource;
    m_resourceType = std::u16string(resourceType);
    XmlDocument doc;
    if (!Load(bytes, doc)) return nullptr;
    XmlNode root = doc.GetRoot();
    // Window attributes apply only with a manager and only when the root element is named Window.
    if (m_manager && root.GetName() == u"Window") ApplyWindowSettings(root);
    // Declarations go in before any control is built, so fonts and Default lists already exist
    // when attributes are applied.
    ApplyDeclarations(root);

    std::unique_ptr<Control> result;
    // The origin is pushed so that the layout cannot include itself. Text layouts push an empty
    // origin, which no source matches because empty sources are skipped.
    m_includeStack.push_back(origin);
    bool ok = BuildChildren(root, Sink{nullptr, &result}, 0);
    m_includeStack.pop_back();
    if (!ok) return nullptr;
    // result is null here, so the caller gets null with the error set.
    if (!result) Fail("layout has no control");
    return result;
}

void LayoutBuildSession::ApplyWindowSettings(const XmlNode& window) {
    const AttributeTable<PaintManager>& table = WindowAttributes();
    // Each attribute goes through the window table in document order, so a repeated name ends with
    // its last value.
    for (int i = 0; i < window.GetAttributeCount(); ++i) {
        table.Apply(*m_manager, window.GetAttributeName(i), window.GetAttributeValue(i));
    }
}

void LayoutBuildSession::ApplyDeclarations(const XmlNode& root) {
    if (!m_manager) return;
    // Only direct children of the root are read as declarations. BuildElement skips any
    // declarations nested deeper.
    for (XmlNode node = root.GetChild(); node.IsValid(); node = node.GetSibling()) {
        std::u16string_view name = node.GetName();
        if (name == u"Font") {
            AddFont(node);
        } else if (name == u"Image") {
            AddImage(node);
        } else if (name == u"Default") {
            std::u16string_view element = node.GetAttributeValue(u"name");
            // A Default needs a non-empty name and a value attribute, though the value itself may
            // be empty.
            if (!element.empty() && node.HasAttribute(u"value")) {
                m_manager->AddDefaultAttributeList(element, node.GetAttributeValue(u"value"));
            }
        }
    }
}

void LayoutBuildSession::AddFont(const XmlNode& node) {
    FontDeclaration font;
    const AttributeTable<FontDeclaration>& table = FontAttributes();
    for (int i = 0; i < node.GetAttributeCount(); ++i) {
        table.Apply(font, node.GetAttributeName(i), node.GetAttributeValue(i));
    }
    // A declaration without a name is dropped, and a font the manager refuses (negative index)
    // never becomes the default.
    if (!font.hasName) return;
    if (m_manager->AddFont(font.declared) < 0) return;
    if (font.isDefault) m_manager->SetDefaultFont(font.declared);
}

// Runs the image through the manager's GetImage with its name, resource type and mask, then
// discards the returned image. A missing name ends the step, and an absent mask goes to ParseColor
// as an empty value.
void LayoutBuildSession::AddImage(const XmlNode& node) {
    WString name(node.GetAttributeValue(u"name"));
    if (name.IsEmpty()) return;
    WString resType(node.GetAttributeValue(u"restype"));
    uint32_t mask = attr::ParseColor(node.GetAttributeValue(u"mask"));
    m_manager->GetImage(name, resType, mask);
}

bool LayoutBuildSession::BuildChildren(const XmlNode& node, Sink sink, int depth) {
    // Depth is checked before the children are walked. Run starts at 0, and each nested container
    // and each include adds 1.
    if (depth >= LayoutBuilder::kMaxDepth) {
        return Fail("layout nests controls deeper than " +
                    std::to_string(LayoutBuilder::kMaxDepth) + " levels");
    }
    for (XmlNode child = node.GetChild(); child.IsValid(); child = child.GetSibling()) {
        if (!BuildElement(child, sink, depth)) return false;
    }
    return true;
}

// Built-in kinds win over the factory. The factory's raw pointer is taken over by the unique_ptr.
std::unique_ptr<Control> LayoutBuildSession::CreateControl(std::u16string_view element) {
    std::unique_ptr<Control> control = CreateBuiltinControl(element);
    if (!control && m_factory) control.reset(m_factory->CreateControl(element));
    return control;
}

bool LayoutBuildSession::BuildElement(const XmlNode& node, Sink sink, int depth) {
    std::u16string_view element = node.GetName();
    // Declarations and nested Window elements produce no control wherever they sit.
    if (IsDeclaration(element) || element == u"Window") return true;
    if (element == u"Include") return BuildInclude(node, sink, depth);

    std::unique_ptr<Control> control = CreateControl(element);
    if (!control) return true;  // unknown: skipped with its subtree
    // A container is counted before its children, and the count includes controls that are later
    // dropped.
    if (++m_controls > kMaxControls) {
        return Fail("layout builds more than " + std::to_string(kMaxControls) + " controls");
    }
    // Children of a control that is not a container are never built.
    if (ContainerControl* container = control->AsContainer()) {
        // The whole subtree is attached before the container itself is delivered and gets its
        // attributes.
        if (node.HasChildren() && !BuildChildren(node, Sink{container, nullptr}, depth + 1)) {
            return false;
        }
    }
    Deliver(std::move(control), sink, node);
    return true;
}

// Adds the control to its place, then applies the Default list and its own
// attributes with the manager attached.
void LayoutBuildSession::Deliver(std::unique_ptr<Control> control, Sink sink, const XmlNode& node) {
    // A raw pointer is kept because the unique_ptr is moved away just below.
    Control* built = control.get();
    std::unique_ptr<Control> dropped;
    if (sink.parent) {
        sink.parent->Add(std::move(control));
    } else if (sink.root && !*sink.root) {
        *sink.root = std::move(control);
        // Only controls with no parent get the manager here, with a null parent.
        built->SetManager(m_manager, nullptr);
    } else {
        // Later top-level controls are built but never attached.
        dropped = std::move(control);
        // The dropped control is destroyed when Deliver returns, after ApplyAttributes has run on
        // it.
        dropped->SetManager(m_manager, nullptr);
    }
    ApplyAttributes(*built, node);
}

void LayoutBuildSession::ApplyAttributes(Control& control, const XmlNode& node) {
    if (m_manager) {
        // The Default list for this element name is applied first, so the node's own attributes
        // override the same names.
        if (const WString* list = m_manager->GetDefaultAttributeList(node.GetName())) {
            control.ApplyAttributeList(list->view());
        }
    }
    for (int i = 0; i < node.GetAttributeCount(); ++i) {
        control.SetAttribute(node.GetAttributeName(i), node.GetAttributeValue(i));
    }
}

bool LayoutBuildSession::BuildInclude(const XmlNode& node, Sink sink, int depth) {
    std::u16string_view source = node.GetAttributeValue(u"source");
    if (source.empty()) return true;
    // count defaults to 1. Zero or a negative value builds nothing, because the loop below does
    // not run.
    int count = node.HasAttribute(u"count") ? attr::ParseInt(node.GetAttributeValue(u"count")) : 1;
    std::u16string key(source);
    // A source already being built is skipped silently, not failed, so A including B including A
    // builds A and B once.
    for (const auto& open : m_includeStack) {
        if (open == key) return true;  // a layout never includes itself
    }
    // Deeper includes are skipped silently. Reading goes on while the stack, which includes the
    // main layout, holds at most kMaxIncludeDepth entries.
    if (m_includeStack.size() > LayoutBuilder::kMaxIncludeDepth) return true;

    std::string bytes;
    std::string readError;
    bool read;
    {
        // A missing include is skipped, not a failure of the whole layout.
        LayoutBuildSession reader(m_factory, m_manager, readError);
        // source is not empty here because of the check above. Example: in a layout read from
        // resources, source "12" reads resource 12 of the same type.
        if (m_fromResource && source[0] >= u'0' && source[0] <= u'9') {
            read = reader.ReadResource(attr::ParseInt(source), m_resourceType, bytes);
        } else {
            read = reader.ReadNamed(source, bytes);
        }
    }
    if (!read) return true;
    // Each Include element adds its bytes once, however large its count. Two includes of 1 MiB
    // each add 2 MiB.
    m_includedBytes += bytes.size();
    if (m_includedBytes > LayoutBuilder::kMaxIncludedBytes) {
        return Fail("layout includes more than " +
                    std::to_string(LayoutBuilder::kMaxIncludedBytes) + " bytes");
    }
    XmlDocument doc;
    std::string loadError;
    {
        // Parse errors are dropped with the loader, so a malformed include is skipped like a
        // missing one.
        LayoutBuildSession loader(m_factory, m_manager, loadError);
        if (!loader.Load(bytes, doc)) return true;
    }
    XmlNode root = doc.GetRoot();
    // The included document's declarations reach the manager before its controls are built.
    ApplyDeclarations(root);
    m_includeStack.push_back(key);
    bool ok = true;
    // Each repetition builds the whole included tree again into the same sink, one level deeper,
    // until count is reached or a build fails.
    for (int i = 0; i < count && ok; ++i) {
        size_t before = m_controls;
        ok = BuildChildren(root, sink, depth + 1);
        if (m_controls == before) break;  // nothing to repeat
    }
    m_includeStack.pop_back();
    return ok;
}

// ------------------------------------------------------------ LayoutBuilder

std::unique_ptr<Control> LayoutBuilder::Create(std::u16string_view nameOrText,
                                               IControlFactory* factory, PaintManager* manager) {
    // Each call starts with an empty error, so m_error describes only this call.
    m_error.clear();
    LayoutBuildSession session(factory, manager, m_error);
    std::string bytes;
    if (!session.ReadNamed(nameOrText, bytes)) return nullptr;
    // Text layouts get an empty origin, and named layouts use their name, which is what an
    // Include's source is compared with.
    bool isText = !nameOrText.empty() && nameOrText[0] == u'<';
    return session.Run(bytes, isText ? std::u16string() : std::u16string(nameOrText), false, {});
}

namespace {

// The first visible control element of `node`'s subtree with a background,
// the node before its children, as far as this document tells: an Include
// is passed over, its layout unread.
XmlNode FindBackground(const XmlNode& node, int depth) {
    // Nested Window and Include elements end the search in their branch, as does depth reaching
    // kMaxDepth.
    const std::u16string_view element = node.GetName();
    if (depth >= LayoutBuilder::kMaxDepth || IsDeclaration(element) || element == u"Window" ||
        element == u"Include")
        return {};
    // A hidden element hides its whole subtree from the search.
    if (node.HasAttribute(u"visible") && !attr::ParseBool(node.GetAttributeValue(u"visible")))
        return {};
    // Pre-order: a background on the node is found before any of its children's.
    if (!node.GetAttributeValue(u"bkimage").empty()) return node;
    for (XmlNode child = node.GetChild(); child.IsValid(); child = child.GetSibling()) {
        XmlNode found = FindBackground(child, depth + 1);
        if (found.IsValid()) return found;
    }
    return {};
}

}  // namespace

// Reads and parses with no factory or manager, so nothing is built and no declarations are
// applied. Any failure returns a default Background, and the error text is discarded.
LayoutBuilder::Background LayoutBuilder::PeekBackground(std::u16string_view nameOrText) {
    Background background;
    std::string error;
    LayoutBuildSession session(nullptr, nullptr, error);
    std::string bytes;
    XmlDocument doc;
    if (!session.ReadNamed(nameOrText, bytes) || !session.Load(bytes, doc)) return background;
    const XmlNode root = doc.GetRoot();
    background.layered =
        root.GetName() == u"Window" && attr::ParseBool(root.GetAttributeValue(u"bktrans"));
    // The root element is the document's; the first control in it becomes
    // the window's root, and the builder drops the others.
    for (XmlNode child = root.GetChild(); child.IsValid(); child = child.GetSibling()) {
        // Only the first non-declaration child is searched. The loop breaks whether or not a
        // background was found, since that child alone becomes the window's root.
        if (IsDeclaration(child.GetName()) || child.GetName() == u"Window") continue;
        const XmlNode found = FindBackground(child, 1);
        if (found.IsValid()) background.image = WString(found.GetAttributeValue(u"bkimage"));
        break;
    }
    return background;
}

// The origin is the id in decimal, so an Include with source "12" inside resource 12 is caught as
// a cycle.
std::unique_ptr<Control> LayoutBuilder::CreateFromResource(int id, std::u16string_view type,
                                                           IControlFactory* factory,
                                                           PaintManager* manager) {
    m_error.clear();
    LayoutBuildSession session(factory, manager, m_error);
    std::string bytes;
    if (!session.ReadResource(id, type, bytes)) return nullptr;
    return session.Run(bytes, WString::FromUtf8(std::to_string(id)).str(), true, type);
}

}  // namespace kavo
