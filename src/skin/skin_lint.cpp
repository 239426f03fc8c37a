/*
 * Checks skin layouts and gathers findings that each carry a file, a line and a message. A
 * LayoutLinter parses one layout and walks its elements, checking attributes against the schemas
 * of the control classes and recording every image the layout names. Once the walk ends, each
 * check in kImageChecks runs on every recorded image, the layout is built headlessly at its Window
 * size so that floating controls placed outside the window can be found, and this layout's
 * findings are sorted by line. The public functions lint one member by name, bytes supplied by the
 * caller, or every .xml member of a skin.
 */
#include "skin/skin_lint.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "skin/attribute_table.h"
#include "skin/attribute_values.h"
#include "skin/container.h"
#include "skin/image.h"
#include "skin/layout_builder.h"
#include "skin/paint_manager.h"
#include "skin/render.h"
#include "skin/text_headless.h"
#include "skin/xml_document.h"
#include "skin/zip_archive.h"

namespace kavo {

namespace {

std::string Utf8(std::u16string_view s) {
    std::string out;
    AppendUtf16AsUtf8(s, out);
    return out;
}

// A value as a message shows it: in double quotes, control characters
// written out so that a tab or a line break can be seen.
std::string Quoted(std::u16string_view value) {
    // Runs over UTF-8 bytes, so characters of more than one byte pass through unchanged.
    std::string out = "\"";
    for (char c : Utf8(value)) {
        if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '"') {
            out += "\\\"";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Unlike the image description reader's test, NUL does not count as blank here.
bool IsBlank(char16_t c) {
    return c >= 1 && c <= 32;
}

bool EndsWithXml(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    // Only ASCII is lowered, so "A.XML" matches as well.
    for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tail == ".xml";
}

// The known name closest to a misspelt one, as a hint for the message ("",
// when none is near): at most two letters added, dropped, changed or
// swapped, and fewer than half of the name's.
std::string DidYouMean(std::u16string_view name, const std::vector<std::u16string_view>& known) {
    // Edit distance in which an insertion, a deletion, a change or a swap of two adjacent letters
    // each costs 1; "Buton" against "Button" is 1.
    auto distance = [](std::u16string_view a, std::u16string_view b) {
        std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
        for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
        for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
        for (size_t i = 1; i <= a.size(); ++i) {
            for (size_t j = 1; j <= b.size(); ++j) {
                const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
                d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
                if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                    d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
        return d[a.size()][b.size()];
    };
    // Names of layouts are short; a long one is not worth the table.
    if (name.size() > 64) return {};
    std::u16string_view best;
    // Starting at 3 admits only distances 0 to 2; the strict < keeps the earlier candidate on a
    // tie.
    size_t bestDistance = 3;
    for (std::u16string_view candidate : known) {
        const size_t d = distance(name, candidate);
        // For a four-letter name, only a distance of 0 or 1 passes 2 × d < 4.
        if (d < bestDistance && 2 * d < name.size()) {
            best = candidate;
            bestDistance = d;
        }
    }
    return best.empty() ? std::string() : "; did you mean " + Quoted(best) + "?";
}

// ------------------------------------------------------------------ values

// One number as the layout reader takes it (blanks, a sign, digits), read
// strictly: false without a digit or beyond the 32-bit range.
bool ReadStrictNumber(std::u16string_view text, size_t& pos) {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) {
        negative = text[pos] == u'-';
        ++pos;
    }
    const size_t digits = pos;
    int64_t magnitude = 0;
    // Negative numbers may reach 2147483648, so "-2147483648" passes and "2147483648" does not.
    const int64_t limit = negative ? -static_cast<int64_t>(INT_MIN) : INT_MAX;
    for (; pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9'; ++pos) {
        // Accumulating stops past the limit so that a long run of digits cannot overflow, yet
        // every digit is still consumed.
        if (magnitude <= limit) magnitude = magnitude * 10 + (text[pos] - u'0');
    }
    return pos != digits && magnitude <= limit;
}

// `count` numbers, each but the last followed by one separator character,
// and nothing after the last but blanks.
bool IsNumberList(std::u16string_view text, int count) {
    // The separator can be any character, so "1;2" passes for two numbers, and ReadStrictNumber
    // skips blanks, so "1, 2" passes as well.
    size_t pos = 0;
    for (int i = 0; i < count; ++i) {
        if (!ReadStrictNumber(text, pos)) return false;
        if (i + 1 < count) {
            if (pos >= text.size()) return false;
            ++pos;
        }
    }
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    return pos == text.size();
}

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

bool IsColor(std::u16string_view text, bool leadingBlanks) {
    size_t pos = 0;
    if (leadingBlanks) {
        while (pos < text.size() && IsBlank(text[pos])) ++pos;
    }
    if (pos < text.size() && text[pos] == u'#') ++pos;
    // An optional '#' and an optional 0x prefix, then 1 to 8 hex digits and nothing else;
    // "#FF0000" passes.
    if (pos + 1 < text.size() && text[pos] == u'0' &&
        (text[pos + 1] == u'x' || text[pos + 1] == u'X'))
        pos += 2;
    const size_t digits = pos;
    while (pos < text.size() && HexDigit(text[pos]) >= 0) ++pos;
    return pos == text.size() && pos > digits && pos - digits <= 8;
}

std::string Hex(uint32_t color) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "#%08X", color);
    return buffer;
}

std::string Numbers(const int* values, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += (i ? "," : "") + std::to_string(values[i]);
    return out;
}

// Shows what attr::ParseInts makes of the value; count must be at most 4 to fit the array.
std::string ReadsAsNumbers(std::u16string_view value, int count) {
    int values[4];
    attr::ParseInts(value, values, count);
    return Numbers(values, count);
}

// Align values are searched for these words as substrings, so "leftmost" passes because it
// contains "left".
constexpr std::u16string_view kAlignWords[] = {u"left", u"center",  u"right",
                                               u"top",  u"vcenter", u"bottom"};

// What is wrong with `value` for an attribute of `kind`, or "" when it is
// written as it should be. `what` names the attribute, as name="value".
std::string CheckValue(AttributeKind kind, const std::string& what, std::u16string_view value) {
    switch (kind) {
        case AttributeKind::Text:
        case AttributeKind::Unused:
        case AttributeKind::Image:
            // Image values are checked by CheckImageDescription instead.
            return {};
        case AttributeKind::Bool:
            if (value == u"true" || value == u"false") return {};
            return what + " is not \"true\" or \"false\"; it reads as false";
        case AttributeKind::Int:
        case AttributeKind::Length: {
            size_t pos = 0;
            bool ok = ReadStrictNumber(value, pos);
            while (pos < value.size() && IsBlank(value[pos])) ++pos;
            // The value must be one number with nothing but blanks around it; the message shows
            // what attr::ParseInt reads instead.
            if (!ok || pos != value.size()) {
                return what + " is not a whole number; it reads as " +
                       std::to_string(attr::ParseInt(value));
            }
            if (kind == AttributeKind::Length && attr::ParseInt(value) < 0)
                return what + " is negative and is ignored";
            return {};
        }
        case AttributeKind::Pair:
            if (IsNumberList(value, 2)) return {};
            return what + " is not two numbers \"a,b\"; it reads as " + ReadsAsNumbers(value, 2);
        case AttributeKind::Quad:
            if (IsNumberList(value, 4)) return {};
            return what + " is not four numbers \"l,t,r,b\"; it reads as " +
                   ReadsAsNumbers(value, 4);
        case AttributeKind::IntOrQuad:
            // A comma anywhere decides between the four-number form and the single number.
            if (value.find(u',') != std::u16string_view::npos) {
                return CheckValue(AttributeKind::Quad, what, value);
            }
            return CheckValue(AttributeKind::Int, what, value);
        case AttributeKind::Color:
        case AttributeKind::BkColor: {
            // Only BkColor allows leading blanks, matching ParseColorSkippingSpaces, which its
            // message also uses.
            const bool bk = kind == AttributeKind::BkColor;
            if (IsColor(value, bk)) return {};
            return what + " is not a colour \"#AARRGGBB\"; it reads as " +
                   Hex(bk ? attr::ParseColorSkippingSpaces(value) : attr::ParseColor(value));
        }
        case AttributeKind::Align:
            for (std::u16string_view word : kAlignWords) {
                if (value.find(word) != std::u16string_view::npos) return {};
            }
            return what + " has none of the words left, center, right, top, vcenter, bottom";
    }
    // Reached only for a kind that the switch does not list.
    return {};
}

// ------------------------------------------------------------ the linter

// An image that a layout names, with what it was named by.
struct ImageUse {
    int line = 0;
    std::string attribute;      // e.g. "normalimage"
    ImageDescriptionItem item;  // its name, and every key read up to it
};

// Declared early because ImageCheck and the check functions name it before its definition.
class LayoutLinter;

// A check of every image a layout names. To add one, write the function and
// add it to kImageChecks.
using ImageCheck = void (*)(LayoutLinter& lint, const ImageUse& use);

void CheckImageInSkin(LayoutLinter& lint, const ImageUse& use);
void CheckSourceInsideImage(LayoutLinter& lint, const ImageUse& use);
void CheckSharpSibling(LayoutLinter& lint, const ImageUse& use);

const ImageCheck kImageChecks[] = {
    CheckImageInSkin,
    CheckSourceInsideImage,
    CheckSharpSibling,
};

// Window attributes that the settings popup's layout has carried since it was
// first drawn for another kit. Nothing reads them; they are part of the
// shipped data, so reporting them would only be noise.
constexpr std::u16string_view kToleratedWindowAttributes[] = {u"opacity", u"transparency"};

// Lints one layout, appending to the caller's vector; m_first marks where its findings begin so
// that Run sorts only those.
class LayoutLinter {
public:
    LayoutLinter(const SkinArchive& skin, std::string file, std::vector<LintFinding>& out)
        : m_skin(skin), m_file(std::move(file)), m_out(out), m_first(out.size()) {}

    void Run(const std::vector<uint8_t>& bytes);

    const SkinArchive& Skin() const { return m_skin; }
    void Report(int line, std::string message) {
        m_out.push_back({m_file, line, std::move(message)});
    }
    // The size of an image of the skin, decoded once; null when the skin
    // lacks it or it does not decode.
    const ImageData* Picture(const WString& name);
    // True the first time a name is passed in this layout.
    bool FirstTime(const WString& name) { return m_seen.insert(name.str()).second; }

private:
    void CheckRoot(const XmlNode& root);
    void CheckChildren(const XmlNode& node, bool underRoot);
    void CheckControl(const XmlNode& node);
    void CheckInclude(const XmlNode& node);
    void CheckDefaultList(const XmlNode& node);
    void CheckAttribute(const std::string& prefix, const AttributeSchema& schema,
                        std::u16string_view name, std::u16string_view value, int line);
    void CheckAttributes(const XmlNode& node, const AttributeSchema& schema);
    void CheckImageDescription(const std::string& attribute, std::u16string_view value, int line);
    void CheckFloatingControls(const std::vector<uint8_t>& bytes, const XmlNode& root);
    void MatchChildren(const XmlNode& element, ContainerControl& container, const Rect& window);
    void MatchControl(const XmlNode& element, Control& control, const Rect& window);
    int LineOfOffset(const std::vector<uint8_t>& bytes, size_t utf16Offset) const;

    const SkinArchive& m_skin;
    std::string m_file;
    std::vector<LintFinding>& m_out;
    size_t m_first;  // this layout's first finding in m_out
    // Filled while the elements are walked; the image checks run on it only after the walk.
    std::vector<ImageUse> m_images;
    std::set<std::u16string> m_defaults;  // element names with a Default list
    // A null entry is cached too, so a picture that is missing or does not decode is read only
    // once.
    std::map<std::u16string, std::unique_ptr<ImageData>> m_pictures;
    // Names already passed to FirstTime.
    std::set<std::u16string> m_seen;
};

void LayoutLinter::Run(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return Report(0, "the layout is empty");
    XmlDocument doc;
    // Without kept lines, GetLine and GetAttributeLine could not give the lines that findings
    // report.
    doc.SetKeepLines(true);
    if (!doc.LoadFromMem(bytes.data(), bytes.size())) {
        // The parser's error offset counts UTF-16 units, so it is turned into a line by counting
        // line breaks in the converted text.
        return Report(LineOfOffset(bytes, doc.GetLastErrorOffset()),
                      "malformed layout: " + doc.GetLastErrorMessage().ToUtf8());
    }
    XmlNode root = doc.GetRoot();
    if (!root.IsValid()) return Report(0, "the layout has no element");
    CheckRoot(root);
    // Each check runs on every recorded image, in the order of kImageChecks.
    for (const ImageUse& use : m_images) {
        for (ImageCheck check : kImageChecks) check(*this, use);
    }
    CheckFloatingControls(bytes, root);
    std::stable_sort(m_out.begin() + static_cast<std::ptrdiff_t>(m_first), m_out.end(),
                     [](const LintFinding& a, const LintFinding& b) { return a.line < b.line; });
}

int LayoutLinter::LineOfOffset(const std::vector<uint8_t>& bytes, size_t utf16Offset) const {
    std::u16string text;
    AppendUtf8AsUtf16(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                      text);
    // A leading byte order mark is not counted.
    if (!text.empty() && text[0] == 0xFEFF) text.erase(0, 1);
    int line = 1;
    // An offset past the end yields the number of the last line.
    for (size_t i = 0; i < utf16Offset && i < text.size(); ++i) {
        if (text[i] == u'\n') ++line;
    }
    return line;
}

void LayoutLinter::CheckRoot(const XmlNode& root) {
    if (root.GetName() == u"Window") {
        CheckAttributes(root, WindowAttributes());
    } else if (root.GetAttributeCount() > 0) {
        Report(root.GetLine(), "the root element " + Quoted(root.GetName()) +
                                   " is not Window, so its attributes are not read");
    }
    CheckChildren(root, true);

    // Only the first control directly under the root is shown.
    bool first = true;
    // Only elements that name a builtin control class count; other elements are not counted here.
    for (XmlNode child = root.GetChild(); child.IsValid(); child = child.GetSibling()) {
        std::unique_ptr<Control> control = CreateBuiltinControl(child.GetName());
        if (!control) continue;
        if (!first) {
            Report(child.GetLine(), Utf8(child.GetName()) +
                                        " is not shown: only the first control under the root is");
        }
        first = false;
    }
}

void LayoutLinter::CheckChildren(const XmlNode& node, bool underRoot) {
    for (XmlNode child = node.GetChild(); child.IsValid(); child = child.GetSibling()) {
        const std::u16string_view name = child.GetName();
        // Font, Image and Default count only as direct children of the root, so underRoot is true
        // only for the root's own children.
        if (name == u"Font" || name == u"Image" || name == u"Default") {
            if (underRoot) {
                CheckAttributes(child, *FindElementAttributes(name));
                if (name == u"Default") CheckDefaultList(child);
            } else {
                Report(child.GetLine(), Utf8(name) +
                                            " is read only directly under the root; this one "
                                            "is ignored");
            }
        } else if (name == u"Window") {
            Report(child.GetLine(), "Window is read only as the root; this one is ignored");
        } else if (name == u"Include") {
            CheckInclude(child);
        } else {
            CheckControl(child);
        }
    }
}

void LayoutLinter::CheckControl(const XmlNode& node) {
    std::unique_ptr<Control> control = CreateBuiltinControl(node.GetName());
    // An unknown class is not walked into, matching the message that everything inside it is
    // skipped.
    if (!control) {
        return Report(node.GetLine(), "unknown control class " + Quoted(node.GetName()) +
                                          "; it is skipped with everything inside it" +
                                          DidYouMean(node.GetName(), BuiltinControlNames()));
    }
    CheckAttributes(node, control->GetAttributes());
    // Children of a container are no longer directly under the root, so Font, Image and Default
    // inside them are reported.
    if (control->AsContainer()) return CheckChildren(node, false);
    if (node.HasChildren()) {
        Report(node.GetLine(),
               Utf8(node.GetName()) + " takes no children; the elements inside it are not shown");
    }
}

void LayoutLinter::CheckInclude(const XmlNode& node) {
    CheckAttributes(node, *FindElementAttributes(u"Include"));
    std::u16string_view source = node.GetAttributeValue(u"source");
    if (source.empty()) {
        Report(node.GetLine(), "Include without source includes nothing");
    } else if (!(source[0] >= u'0' && source[0] <= u'9') && m_skin.Find(source) < 0) {
        Report(node.GetLine(), "Include names " + Quoted(source) + ", which the skin lacks");
    }
}

void LayoutLinter::CheckAttributes(const XmlNode& node, const AttributeSchema& schema) {
    const bool isWindow = node.GetName() == u"Window";
    for (int i = 0; i < node.GetAttributeCount(); ++i) {
        const std::u16string_view name = node.GetAttributeName(i);
        bool tolerated = false;
        // The tolerated names are skipped only on a Window element.
        for (std::u16string_view t : kToleratedWindowAttributes) tolerated |= isWindow && t == name;
        if (tolerated) continue;
        CheckAttribute(Utf8(node.GetName()), schema, name, node.GetAttributeValue(i),
                       node.GetAttributeLine(i));
    }
    // An Image declaration loads its picture while the layout is read.
    if (node.GetName() == u"Image") {
        // Image declarations carry only a name and a restype, so their source rectangle stays all
        // zero and CheckSourceInsideImage skips them.
        ImageDescriptionItem item;
        item.name = WString(node.GetAttributeValue(u"name"));
        item.resType = WString(node.GetAttributeValue(u"restype"));
        if (!item.name.IsEmpty()) m_images.push_back({node.GetLine(), "Image", item});
    }
}

// `prefix` names the element (or the Default list) the attribute is on.
void LayoutLinter::CheckAttribute(const std::string& prefix, const AttributeSchema& schema,
                                  std::u16string_view name, std::u16string_view value, int line) {
    std::optional<AttributeKind> kind = schema.Find(name);
    if (!kind) {
        return Report(line, "unknown attribute " + Quoted(name) + " on " + prefix +
                                DidYouMean(name, schema.Names()));
    }
    std::string problem = CheckValue(*kind, Utf8(name) + "=" + Quoted(value), value);
    if (!problem.empty()) Report(line, std::move(problem));
    // An Image attribute also has its description parsed, and every image it names is recorded.
    if (*kind == AttributeKind::Image) CheckImageDescription(Utf8(name), value, line);
}

// Every later element of the named class first takes the list's attributes.
void LayoutLinter::CheckDefaultList(const XmlNode& node) {
    const std::u16string_view element = node.GetAttributeValue(u"name");
    // Findings inside the list point at the line of the value attribute when there is one.
    int line = node.GetLine();
    for (int i = 0; i < node.GetAttributeCount(); ++i) {
        if (node.GetAttributeName(i) == u"value") line = node.GetAttributeLine(i);
    }
    if (element.empty() || !node.HasAttribute(u"value")) {
        return Report(node.GetLine(), "Default needs both name and value; this one does nothing");
    }
    std::unique_ptr<Control> control = CreateBuiltinControl(element);
    if (!control) {
        return Report(line, "Default for " + Quoted(element) + ", which is no control class" +
                                DidYouMean(element, BuiltinControlNames()));
    }
    // A name already in m_defaults means an earlier Default won.
    if (!m_defaults.insert(std::u16string(element)).second) {
        return Report(node.GetLine(),
                      "a second Default for " + Utf8(element) + " is ignored; the first counts");
    }
    const std::u16string_view list = node.GetAttributeValue(u"value");
    const std::string prefix = "Default for " + Utf8(element);
    // ReadAttributeList returns where it stopped; anything before the end of the list went unread.
    const size_t stop =
        attr::ReadAttributeList(list, [&](std::u16string_view name, std::u16string_view value) {
            CheckAttribute(prefix, control->GetAttributes(), name, value, line);
        });
    if (stop < list.size()) {
        Report(line, prefix + ": reading the list stops at " + Quoted(list.substr(stop)) +
                         "; the rest is ignored");
    }
}

void LayoutLinter::CheckImageDescription(const std::string& attribute, std::u16string_view value,
                                         int line) {
    if (value.empty()) return;
    ImageDescriptionReport report;
    std::vector<ImageDescriptionItem> items = ParseImageDescription(value, &report);
    // Without any key='value' pair the reader returns exactly one item named by the whole text,
    // which is taken as the image name.
    if (report.pairs.empty()) {
        // A bare image name.
        m_images.push_back({line, attribute, items.front()});
        return;
    }
    const AttributeSchema& keys = ImageDescriptionKeys();
    for (const auto& [key, keyValue] : report.pairs) {
        std::optional<AttributeKind> kind = keys.Find(key);
        if (!kind) {
            Report(line, attribute + ": unknown key " + Quoted(key) + " in the image description" +
                             DidYouMean(key, keys.Names()));
            continue;
        }
        // The reader skips empty values, so there is nothing to check.
        if (keyValue.empty()) continue;  // an empty value is skipped by the reader
        std::string problem =
            CheckValue(*kind, attribute + ": " + Utf8(key) + "='" + Utf8(keyValue) + "'", keyValue);
        if (!problem.empty()) Report(line, std::move(problem));
    }
    if (!report.unread.empty()) {
        Report(line, attribute + ": reading the image description stops at " +
                         Quoted(report.unread) + "; the rest is ignored");
    }
    for (const ImageDescriptionItem& item : items) {
        // The reader starts every item named by the whole text, so an item whose name still equals
        // the value was given no file or res key, as with "dest='0,0,10,10'".
        if (item.name.view() == value) {
            Report(line, attribute + " names no image file");
            continue;
        }
        m_images.push_back({line, attribute, item});
    }
}

const ImageData* LayoutLinter::Picture(const WString& name) {
    auto found = m_pictures.find(name.str());
    if (found != m_pictures.end()) return found->second.get();
    std::unique_ptr<ImageData> picture;
    std::vector<uint8_t> bytes;
    // Far above any picture of a skin; a larger one is left unchecked.
    constexpr size_t kMaxPictureBytes = size_t{64} << 20;
    // Pictures larger than the limit, or unreadable, leave a null entry.
    if (m_skin.Read(name.view(), bytes, kMaxPictureBytes)) {
        picture = std::make_unique<ImageData>();
        if (!DecodeImage(bytes.data(), bytes.size(), 0, *picture)) picture.reset();
    }
    // Both a decoded picture and null are stored under the name before the pointer is returned.
    return m_pictures.emplace(name.str(), std::move(picture)).first->second.get();
}

// ------------------------------------------------------- floating controls

// Builds the layout at its Window size, as the window does at its first
// paint, and reports every visible floating control placed (partly) outside
// the window. Flowing controls may overflow a window smaller than their
// layout by design; floating ones are placed by hand.
void LayoutLinter::CheckFloatingControls(const std::vector<uint8_t>& bytes, const XmlNode& root) {
    // Without a positive Window size there is no window to measure against.
    if (root.GetName() != u"Window" || !root.HasAttribute(u"size")) return;
    const Size size = attr::ParseSize(root.GetAttributeValue(u"size"));
    if (size.cx <= 0 || size.cy <= 0) return;

    std::u16string text;
    AppendUtf8AsUtf16(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                      text);
    size_t start = 0;
    while (start < text.size() && (IsBlank(text[start]) || text[start] == 0xFEFF)) ++start;
    // Blanks and byte order marks are skipped, and the builder is given the text from its first
    // '<'.
    if (start >= text.size() || text[start] != u'<') return;

    // Included layouts are read from the skin being checked.
    const SkinArchive* previous = PaintManager::GetSkinArchive();
    // The archive is swapped for this skin only while the builder reads the layout and restored
    // right after, before any return.
    PaintManager::SetSkinArchive(&m_skin);
    // One headless text renderer serves every layout for the whole process.
    static HeadlessTextRenderer textRenderer;
    PaintManager manager;
    manager.SetTextRenderer(&textRenderer);
    LayoutBuilder builder;
    std::unique_ptr<Control> built =
        builder.Create(std::u16string_view(text).substr(start), nullptr, &manager);
    PaintManager::SetSkinArchive(previous);
    if (!built) return;
    manager.AttachRoot(std::move(built));
    // Sizing and updating the layout assigns every control the position that MatchControl compares
    // against the window.
    manager.OnSize(size);
    manager.UpdateLayout();

    for (XmlNode child = root.GetChild(); child.IsValid(); child = child.GetSibling()) {
        // An Include before the first control means the built root came from another file and
        // cannot be matched to these elements.
        if (child.GetName() == u"Include") return;  // the root came from elsewhere
        if (CreateBuiltinControl(child.GetName())) {
            MatchControl(child, *manager.GetRoot(), {0, 0, size.cx, size.cy});
            return;
        }
    }
}

void LayoutLinter::MatchControl(const XmlNode& element, Control& control, const Rect& window) {
    // An invisible control and everything inside it are skipped.
    if (!control.IsVisible()) return;
    const Rect& r = control.GetPos();
    // For a 300x200 window, a floating control at 250,10,320,40 is reported because its right edge
    // 320 passes 300.
    if (control.IsFloat() && (r.left < window.left || r.top < window.top ||
                              r.right > window.right || r.bottom > window.bottom)) {
        std::string who = Utf8(control.GetClass());
        if (!control.GetName().IsEmpty()) who += " " + Quoted(control.GetName().view());
        int rect[4] = {r.left, r.top, r.right, r.bottom};
        Report(element.GetLine(), "floating " + who + " at " + Numbers(rect, 4) +
                                      " lies outside the window (" + std::to_string(window.right) +
                                      "x" + std::to_string(window.bottom) + ")");
    }
    if (ContainerControl* container = control.AsContainer()) {
        MatchChildren(element, *container, window);
    }
}

// The builder adds a container's known control elements in document order,
// so the n-th of them is the n-th child. An Include adds controls of another
// file; matching stops there.
void LayoutLinter::MatchChildren(const XmlNode& element, ContainerControl& container,
                                 const Rect& window) {
    // index counts only the elements that make builtin controls, and that count matches the
    // container's item order.
    int index = 0;
    for (XmlNode child = element.GetChild(); child.IsValid(); child = child.GetSibling()) {
        if (child.GetName() == u"Include") return;
        if (!CreateBuiltinControl(child.GetName())) continue;
        // Matching stops when the container holds fewer items than elements.
        Control* control = container.GetItemAt(index++);
        if (!control) return;
        MatchControl(child, *control, window);
    }
}

// ------------------------------------------------------------ image checks

void CheckImageInSkin(LayoutLinter& lint, const ImageUse& use) {
    // Pictures of program resources are not part of the skin.
    if (!use.item.resType.IsEmpty() || use.item.name.IsEmpty()) return;
    // A name the skin has gets no finding here.
    if (lint.Skin().Find(use.item.name.view()) >= 0) return;
    lint.Report(use.line, use.attribute + " names " + Quoted(use.item.name.view()) +
                              ", which the skin lacks");
}

void CheckSourceInsideImage(LayoutLinter& lint, const ImageUse& use) {
    const Rect& s = use.item.params.source;
    // An all-zero source means no source was given.
    if (s.left == 0 && s.top == 0 && s.right == 0 && s.bottom == 0) return;
    if (!use.item.resType.IsEmpty()) return;
    const ImageData* picture = lint.Picture(use.item.name);
    if (!picture) return;
    // The source must be non-empty and lie within the picture; on a 32x32 picture, 0,0,40,20 fails
    // because 40 passes 32.
    if (s.left >= 0 && s.top >= 0 && s.right <= picture->width && s.bottom <= picture->height &&
        s.left < s.right && s.top < s.bottom) {
        return;
    }
    int rect[4] = {s.left, s.top, s.right, s.bottom};
    lint.Report(use.line, use.attribute + ": source " + Numbers(rect, 4) + " is not inside " +
                              Quoted(use.item.name.view()) + " (" + std::to_string(picture->width) +
                              "x" + std::to_string(picture->height) + ")");
}

// Above 100 % a picture without a double-resolution sibling is enlarged and
// looks soft; said once per picture and layout.
void CheckSharpSibling(LayoutLinter& lint, const ImageUse& use) {
    if (!use.item.resType.IsEmpty() || use.item.name.IsEmpty()) return;
    if (lint.Skin().Find(use.item.name.view()) < 0) return;  // reported as lacking
    // The sibling's name for a scale of 2, which the message calls the @2x sibling.
    const WString sibling = SiblingName(use.item.name, 2);
    // FirstTime is called only when the sibling is lacking, so a picture is reported once per
    // layout.
    if (lint.Skin().Find(sibling.view()) >= 0 || !lint.FirstTime(use.item.name)) return;
    lint.Report(use.line, use.attribute + ": picture " + Quoted(use.item.name.view()) +
                              " has no @2x sibling (" + Quoted(sibling.view()) +
                              "); displays above 100 % enlarge it");
}

}  // namespace

// ------------------------------------------------------------------ public

std::string FormatFinding(const LintFinding& finding) {
    return finding.file + ":" + std::to_string(finding.line) + ": " + finding.message;
}

namespace {

void LintMember(const SkinArchive& skin, int index, std::vector<LintFinding>& findings) {
    const std::string name = skin.GetName(index);
    std::vector<uint8_t> bytes;
    ArchiveResult read = skin.ReadMemberAt(index, bytes, SkinArchive::kMaxLayoutBytes);
    if (!read.ok()) {
        findings.push_back({name, 0, "cannot read the layout: " + read.message});
        return;
    }
    LayoutLinter(skin, name, findings).Run(bytes);
}

}  // namespace

std::vector<LintFinding> LintLayout(const SkinArchive& skin, std::u16string_view file) {
    std::vector<LintFinding> findings;
    const int index = skin.Find(file);
    if (index < 0) {
        findings.push_back({Utf8(file), 0, "the skin has no such layout"});
    } else {
        LintMember(skin, index, findings);
    }
    return findings;
}

// The bytes come from the caller, but files they include and pictures they name are looked up in
// `skin`.
std::vector<LintFinding> LintLayoutBytes(const SkinArchive& skin, const std::string& file,
                                         const std::vector<uint8_t>& bytes) {
    std::vector<LintFinding> findings;
    LayoutLinter(skin, file, findings).Run(bytes);
    return findings;
}

std::vector<LintFinding> LintSkin(const SkinArchive& skin) {
    std::vector<LintFinding> findings;
    for (int i = 0; i < skin.GetCount(); ++i) {
        // Members are linted in archive order, each name ending in .xml regardless of case.
        if (EndsWithXml(skin.GetName(i))) LintMember(skin, i, findings);
    }
    return findings;
}

}  // namespace kavo
