#include "skin/xml_document.h"

#include <cstring>
#include <vector>

#include "skin/xml_scan.h"

namespace kavo {

using xml_detail::Attribute;
using xml_detail::Element;
using xml_detail::kNone;
using xml_detail::kRoot;
using xml_detail::Span;
using xml_detail::Tree;
using xml_scan::Cursor;
using xml_scan::IsSpace;
using xml_scan::SkipSpace;

namespace {

const char16_t kExpectedStartTag[] = u"Expected start tag";
const char16_t kErrorParsingElementName[] = u"Error parsing element name";
const char16_t kExpectedStartTagClosing[] = u"Expected start-tag closing";
const char16_t kExpectedEndTagStart[] = u"Expected end-tag start";
const char16_t kUnmatchedClosingTag[] = u"Unmatched closing tag";
const char16_t kErrorParsingAttributes[] = u"Error while parsing attributes";
const char16_t kExpectedAttributeValue[] = u"Expected attribute value";
const char16_t kErrorParsingAttributeString[] = u"Error while parsing attribute string";
const char16_t kDocumentTooLarge[] = u"Document too large";

// Far beyond any layout, and small enough that neither the 32-bit offsets
// nor the memory of a hostile document's tree become a problem.
constexpr size_t kMaxDocumentBytes = size_t{64} << 20;

// Processing instructions run to the first "?>", every "<!" construct
// (comments, and unsupported declarations and CDATA alike) to the first "->".
// Without its end marker the construct takes the rest of the document.
const unsigned char* SkipMarkup(const unsigned char* from) {
    const unsigned char last = *from == '?' ? '?' : '-';
    for (const unsigned char* s = from + 1;; ++s) {
        s = xml_scan::FindStop(s, '>', '>');
        if (*s == 0) return s;
        if (s[-1] == last) return s + 1;
    }
}

// Reads the UTF-8 source (see xml_scan.h for its padding) into a tree. The
// parse is a loop that keeps the innermost open element and walks back up
// the parent links, so nesting depth costs no call stack. Each step takes the
// read position and returns the next one, or nullptr after recording the
// failure.
class Parser {
public:
    // With `lines`, the source offsets of element and kept attribute names
    // are collected in the tree's line arrays (turned into lines later).
    Parser(Tree& tree, const unsigned char* source, char16_t* out, bool lines)
        : m_tree(tree), m_pOut(out), m_pOutBase(out), m_pSource(source), m_bLines(lines) {}

    bool Parse();

    const char16_t* FailMessage() const { return m_pMessage; }
    const unsigned char* FailPoint() const { return m_pFailAt; }

private:
    const unsigned char* Fail(const char16_t* message, const unsigned char* at) {
        m_pMessage = message;
        m_pFailAt = at;
        return nullptr;
    }
    uint32_t Offset(const char16_t* out) const { return static_cast<uint32_t>(out - m_pOutBase); }
    uint32_t SourceOffset(const unsigned char* p) const {
        return static_cast<uint32_t>(p - m_pSource);
    }

    const unsigned char* ReadElement(const unsigned char* p, uint32_t parent);
    const unsigned char* ReadAttributes(const unsigned char* p, Element& element);
    const unsigned char* ReadEndTag(const unsigned char* p, uint32_t element);
    uint32_t AddElement(uint32_t parent, Span name);

    Tree& m_tree;
    char16_t* m_pOut;  // where the next name or value goes
    char16_t* const m_pOutBase;
    const unsigned char* const m_pSource;
    const bool m_bLines;
    // The innermost open element, and the last element read at its level
    // (the one a next sibling is linked to). An element that closes is the
    // last one read at its parent's level.
    uint32_t m_nOpen = kNone;
    uint32_t m_nPrevious = kNone;
    const char16_t* m_pMessage = nullptr;
    const unsigned char* m_pFailAt = nullptr;
};

// The loop stands wherever an element may begin: at the top level, or in an
// open element's content after its text.
bool Parser::Parse() {
    const unsigned char* p = m_pSource;
    for (;;) {
        p = SkipSpace(p);
        const uint32_t parent = m_nOpen;
        if (*p == 0) {
            // The document may stop among the root's children (or at the top
            // level); the open elements then count as closed.
            if (parent == kNone || parent == kRoot) return true;
            return Fail(kExpectedStartTag, p);
        }
        if (*p != '<') return Fail(kExpectedStartTag, p);
        if (p[1] == '/') {
            if (parent == kNone) return true;  // what follows a top-level end tag is not read
            if (!(p = ReadEndTag(p + 2, parent))) return false;
            m_nPrevious = parent;
            m_nOpen = m_tree.elements[parent].parent;
            continue;
        }
        p = SkipSpace(p + 1);
        if (*p == '?' || *p == '!') {
            p = SkipMarkup(p);
            continue;
        }
        if (!(p = ReadElement(p, parent))) return false;
    }
}

// From the element's name (after "<") to the end of its start tag and, for an
// element with content, its text. Such an element stays open for its
// children and end tag, unless the document ends in its text where that is
// allowed.
const unsigned char* Parser::ReadElement(const unsigned char* p, uint32_t parent) {
    const Cursor name = xml_scan::ReadName(p, m_pOut);
    if (*name.in == 0) return Fail(kErrorParsingElementName, name.in);
    const uint32_t index = AddElement(parent, {Offset(m_pOut), Offset(name.out) - Offset(m_pOut)});
    if (m_bLines) m_tree.elementLines.push_back(SourceOffset(p));
    m_pOut = name.out;
    p = name.in;
    Element& element = m_tree.elements[index];
    if (IsSpace(*p) && !(p = ReadAttributes(p, element))) return nullptr;
    p = SkipSpace(p);
    if (p[0] == '/' && p[1] == '>') {
        m_nPrevious = index;
        return p + 2;
    }
    if (*p != '>') return Fail(kExpectedStartTagClosing, p);
    const Cursor text = xml_scan::ReadText(p + 1, m_pOut, '<');
    element.value = {Offset(m_pOut), Offset(text.out) - Offset(m_pOut)};
    m_pOut = text.out;
    p = text.in;
    if (*p == 0) {
        if (index == kRoot || parent == kRoot) {
            m_nPrevious = index;  // taken as closed
            return p;
        }
        return Fail(kExpectedEndTagStart, p);
    }
    m_nOpen = index;
    m_nPrevious = kNone;
    return p;
}

uint32_t Parser::AddElement(uint32_t parent, Span name) {
    const auto index = static_cast<uint32_t>(m_tree.elements.size());
    Element& e = m_tree.elements.Add();
    e.name = name;
    e.parent = parent;
    if (m_nPrevious != kNone) {
        m_tree.elements[m_nPrevious].nextSibling = index;
    } else if (parent != kNone) {
        m_tree.elements[parent].firstChild = index;
    }
    return index;
}

const unsigned char* Parser::ReadAttributes(const unsigned char* p, Element& element) {
    element.firstAttribute = static_cast<uint32_t>(m_tree.attributes.size());
    char16_t* out = m_pOut;
    p = SkipSpace(p);
    while (*p != 0 && *p != '>' && *p != '/') {
        const unsigned char* const nameAt = p;
        const Cursor name = xml_scan::ReadName(p, out);
        p = SkipSpace(name.in);
        if (*p != '=') return Fail(kErrorParsingAttributes, p);
        p = SkipSpace(p + 1);
        if (*p != '"') return Fail(kExpectedAttributeValue, p);
        const Cursor value = xml_scan::ReadText(p + 1, name.out, '"');
        if (*value.in == 0) return Fail(kErrorParsingAttributeString, value.in);
        p = SkipSpace(value.in + 1);
        // Further attributes are read for their syntax but not kept: their
        // text is overwritten by the next one.
        if (element.attributeCount < XmlNode::kMaxAttributes) {
            Attribute& attribute = m_tree.attributes.Add();
            attribute.name = {Offset(out), static_cast<uint32_t>(name.out - out)};
            attribute.value = {Offset(name.out), static_cast<uint32_t>(value.out - name.out)};
            ++element.attributeCount;
            out = value.out;
            if (m_bLines) m_tree.attributeLines.push_back(SourceOffset(nameAt));
        }
    }
    m_pOut = out;
    return p;
}

// From after "</" to after the end tag's ">".
const unsigned char* Parser::ReadEndTag(const unsigned char* p, uint32_t element) {
    p = SkipSpace(p);
    const unsigned char* const start = p;
    const std::u16string_view name = m_tree.View(m_tree.elements[element].name);
    for (const char16_t unit : name) {
        char16_t decoded = *p;
        if (*p < 0x80) {
            ++p;
        } else {
            // Names hold only single units, so one decoded unit compares.
            char16_t buffer[2];
            char16_t* end = buffer;
            p = xml_scan::DecodeSequence(p, end);
            decoded = buffer[0];
        }
        if (decoded != unit) return Fail(kUnmatchedClosingTag, start);
    }
    p = SkipSpace(p);
    if (*p != '>') return Fail(kUnmatchedClosingTag, p);
    return p + 1;
}

// Units of the text beyond one per source byte: room for the padded source
// copy to start above everything written (see LayOutTree).
constexpr size_t kTextSlack = 48;
static_assert(2 * kTextSlack - (1 + xml_scan::kSourcePadding) >= 2 * xml_scan::kOutputPadding,
              "the source copy must start a widened block above twice the length");

// Room for the elements and attributes, guessed from the length: generous
// for every layout (an element and its attributes take far more bytes), so
// that counting is not needed; a denser document grows its arrays as it goes.
struct Capacities {
    size_t elements;
    size_t attributes;
};

Capacities GuessCapacities(size_t length) {
    return {length / 48 + 8, length / 20 + 8};
}

// Lays out the tree's block: the element array, the attribute array, then
// the text, whose upper part holds a padded copy of the source. The text
// written never reaches source bytes still to be read: it stays below twice
// the read position plus a widened block, and the copy starts far enough up.
// Returns the copy.
unsigned char* LayOutTree(Tree& tree, size_t length, Capacities capacities) {
    auto words = [](size_t bytes) { return (bytes + 3) / 4; };
    const size_t elementWords = words(capacities.elements * sizeof(Element));
    const size_t attributeWords = words(capacities.attributes * sizeof(Attribute));
    const size_t units = length + kTextSlack;
    tree.block.reset(new uint32_t[elementWords + attributeWords + words(units * 2)]);
    uint32_t* at = tree.block.get();
    tree.elements.Reset(reinterpret_cast<Element*>(at), capacities.elements);
    tree.attributes.Reset(reinterpret_cast<Attribute*>(at + elementWords), capacities.attributes);
    tree.text = reinterpret_cast<char16_t*>(at + elementWords + attributeWords);
    return reinterpret_cast<unsigned char*>(tree.text) + units * 2 -
           (length + 1 + xml_scan::kSourcePadding);
}

// The decoded length of `bytes` in UTF-16 units.
size_t Utf16Length(const unsigned char* bytes, size_t length) {
    std::u16string decoded;
    AppendUtf8AsUtf16(std::string_view(reinterpret_cast<const char*>(bytes), length), decoded);
    return decoded.size();
}

// Up to the error location's length of text from `p` (of `length` bytes),
// which ends earlier at a 0 byte; a surrogate pair is not cut in half.
std::u16string TextAt(const unsigned char* p, size_t length) {
    const auto* nul = static_cast<const unsigned char*>(std::memchr(p, 0, length));
    if (nul) length = static_cast<size_t>(nul - p);
    const std::string_view bytes(reinterpret_cast<const char*>(p), length);
    std::u16string text;
    for (size_t i = 0; i < length;) {
        char16_t units[2];
        char16_t* end = units;
        if (p[i] < 0x80) {
            *end++ = p[i++];
        } else {
            i = DecodeUtf8Sequence(bytes, i, end);
        }
        if (text.size() + static_cast<size_t>(end - units) > XmlDocument::kErrorLocationLength)
            break;
        text.append(units, end);
    }
    return text;
}

// Turns the source offsets the parser collected into lines from 1. Both
// lists grow with the offset, as elements and attributes are read in order.
void OffsetsToLines(const unsigned char* source, std::vector<uint32_t>& offsets) {
    uint32_t line = 1;
    uint32_t at = 0;
    for (uint32_t& offset : offsets) {
        for (; at < offset; ++at) {
            if (source[at] == '\n') ++line;
        }
        offset = line;
    }
}

}  // namespace

// ---- XmlNode

XmlNode XmlNode::At(uint32_t index) const {
    return XmlNode(m_pTree, index);
}

bool XmlNode::IsValid() const {
    return m_pTree && m_nIndex < m_pTree->elements.size();
}

const Element* XmlNode::Get() const {
    return IsValid() ? &m_pTree->elements[m_nIndex] : nullptr;
}

XmlNode XmlNode::GetChild() const {
    const Element* e = Get();
    if (!e) return XmlNode();
    return At(e->firstChild);
}

XmlNode XmlNode::GetChild(std::u16string_view name) const {
    for (XmlNode child = GetChild(); child.IsValid(); child = child.GetSibling()) {
        if (child.GetName() == name) return child;
    }
    return XmlNode();
}

XmlNode XmlNode::GetSibling() const {
    const Element* e = Get();
    if (!e) return XmlNode();
    return At(e->nextSibling);
}

XmlNode XmlNode::GetParent() const {
    const Element* e = Get();
    if (!e) return XmlNode();
    return At(e->parent);
}

std::u16string_view XmlNode::GetName() const {
    const Element* e = Get();
    if (!e) return {};
    return m_pTree->View(e->name);
}

std::u16string_view XmlNode::GetValue() const {
    const Element* e = Get();
    if (!e) return {};
    return m_pTree->View(e->value);
}

bool XmlNode::HasChildren() const {
    const Element* e = Get();
    if (!e) return false;
    return e->firstChild != kNone;
}

int XmlNode::GetAttributeCount() const {
    const Element* e = Get();
    if (!e) return 0;
    return static_cast<int>(e->attributeCount);
}

std::u16string_view XmlNode::GetAttributeName(int index) const {
    const Element* e = Get();
    if (!e) return {};
    if (index < 0 || static_cast<uint32_t>(index) >= e->attributeCount) return {};
    return m_pTree->View(m_pTree->attributes[e->firstAttribute + index].name);
}

std::u16string_view XmlNode::GetAttributeValue(int index) const {
    const Element* e = Get();
    if (!e) return {};
    if (index < 0 || static_cast<uint32_t>(index) >= e->attributeCount) return {};
    return m_pTree->View(m_pTree->attributes[e->firstAttribute + index].value);
}

int XmlNode::FindAttribute(std::u16string_view name) const {
    const int count = GetAttributeCount();
    for (int i = 0; i < count; ++i) {
        if (GetAttributeName(i) == name) return i;
    }
    return -1;
}

std::u16string_view XmlNode::GetAttributeValue(std::u16string_view name) const {
    return GetAttributeValue(FindAttribute(name));
}

bool XmlNode::HasAttribute(std::u16string_view name) const {
    return FindAttribute(name) >= 0;
}

int XmlNode::GetLine() const {
    if (!Get() || m_nIndex >= m_pTree->elementLines.size()) return 0;
    return static_cast<int>(m_pTree->elementLines[m_nIndex]);
}

int XmlNode::GetAttributeLine(int index) const {
    const Element* e = Get();
    if (!e || index < 0 || static_cast<uint32_t>(index) >= e->attributeCount) return 0;
    const size_t at = size_t{e->firstAttribute} + static_cast<uint32_t>(index);
    if (at >= m_pTree->attributeLines.size()) return 0;
    return static_cast<int>(m_pTree->attributeLines[at]);
}

// ---- XmlDocument

XmlDocument::XmlDocument() = default;
XmlDocument::~XmlDocument() = default;

bool XmlDocument::IsValid() const {
    return m_tree.text != nullptr;
}

XmlNode XmlDocument::GetRoot() const {
    return XmlNode(&m_tree, kRoot);
}

void XmlDocument::Release() {
    // The tree object itself stays, so nodes still around turn invalid
    // instead of pointing at freed memory.
    m_tree.Clear();
}

bool XmlDocument::LoadFromMem(const void* bytes, size_t length) {
    Release();
    m_sErrorMessage = WString();
    m_sErrorLocation = WString();
    m_nErrorOffset = 0;

    const auto* data = static_cast<const unsigned char*>(bytes);
    if (!data) length = 0;
    if (length >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) data += 3, length -= 3;
    if (length > kMaxDocumentBytes) {
        m_sErrorMessage = kDocumentTooLarge;
        return false;
    }

    Tree& tree = m_tree;
    unsigned char* source = LayOutTree(tree, length, GuessCapacities(length));
    // Its first 0 byte ends the document, whether it was in the block given
    // or is the one appended.
    if (length) std::memcpy(source, data, length);  // data may be null when empty
    std::memset(source + length, 0, 1 + xml_scan::kSourcePadding);

    Parser parser(tree, source, tree.text, m_bKeepLines);
    if (parser.Parse()) {
        // The copy is overwritten by now; the caller's bytes are not.
        if (m_bKeepLines) {
            OffsetsToLines(data, tree.elementLines);
            OffsetsToLines(data, tree.attributeLines);
        }
        return true;
    }

    // The copy may be overwritten behind the failure point; the caller's
    // bytes are not.
    const size_t failAt = static_cast<size_t>(parser.FailPoint() - source);
    m_nErrorOffset = Utf16Length(data, failAt);
    m_sErrorLocation = WString(TextAt(data + failAt, length - failAt));
    m_sErrorMessage = parser.FailMessage();
    tree.Clear();
    return false;
}

}  // namespace kavo
