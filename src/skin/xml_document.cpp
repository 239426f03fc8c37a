#include "skin/xml_document.h"

#include <cstring>
#include <vector>

#include "skin/xml_name_chars.h"

namespace kavo {

namespace xml_detail {

constexpr uint32_t kNone = UINT32_MAX;
constexpr uint32_t kRoot = 0;  // the first element of the document

// Names and values are spans of the one decoded text buffer.
struct Span {
    uint32_t at = 0;
    uint32_t length = 0;
};

struct Element {
    Span name;
    Span value;
    uint32_t parent = kNone;
    uint32_t firstChild = kNone;
    uint32_t nextSibling = kNone;
    uint32_t firstAttribute = 0;
    uint32_t attributeCount = 0;  // visible ones only
};

struct Attribute {
    Span name;
    Span value;
};

// A loaded document: its text, decoded to UTF-16 with entities replaced in
// place, and the elements and visible attributes in document order.
struct Tree {
    std::unique_ptr<char16_t[]> text;
    std::vector<Element> elements;
    std::vector<Attribute> attributes;

    std::u16string_view View(Span s) const { return {text.get() + s.at, s.length}; }
    void Clear() {
        text.reset();
        std::vector<Element>().swap(elements);
        std::vector<Attribute>().swap(attributes);
    }
};

}  // namespace xml_detail

using xml_detail::Attribute;
using xml_detail::Element;
using xml_detail::kNone;
using xml_detail::kRoot;
using xml_detail::Span;
using xml_detail::Tree;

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

// Offsets are 32-bit; a document this large is refused before decoding.
constexpr size_t kMaxDocumentBytes = size_t{1} << 30;

inline bool IsSpace(char16_t c) {
    return static_cast<char16_t>(c - 1) < 32;
}

struct AsciiNameTable {
    bool is[128] = {};
    constexpr AsciiNameTable() {
        for (int c = 0; c < 128; ++c) {
            is[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == ':';
        }
    }
};
constexpr AsciiNameTable kAsciiName;

inline bool IsNameChar(char16_t c) {
    return c < 128 ? kAsciiName.is[c] : IsXmlNameChar(c);
}

// Reads the document text (terminated by a 0 unit that occurs nowhere else)
// into a tree. The parse is a loop over an explicit stack of open elements,
// so nesting depth costs heap, never call stack.
class Parser {
public:
    Parser(Tree& tree, char16_t* text) : m_tree(tree), m_pBase(text), m_p(text) {}

    bool Parse();

    const char16_t* FailMessage() const { return m_pMessage; }
    const char16_t* FailPoint() const { return m_pFailAt; }

private:
    struct OpenElement {
        uint32_t element;
        uint32_t lastChild;
    };

    bool Fail(const char16_t* message, const char16_t* at) {
        m_pMessage = message;
        m_pFailAt = at;
        return false;
    }
    void SkipSpace() {
        while (IsSpace(*m_p)) ++m_p;
    }
    uint32_t Offset(const char16_t* p) const { return static_cast<uint32_t>(p - m_pBase); }
    Span ReadName() {
        const char16_t* start = m_p;
        while (IsNameChar(*m_p)) ++m_p;
        return {Offset(start), Offset(m_p) - Offset(start)};
    }

    bool ReadElement(uint32_t parent);
    bool ReadAttributes(Element& element);
    bool ReadEndTag(uint32_t element);
    Span ReadText(char16_t end);
    uint32_t AddElement(uint32_t parent, Span name);
    static char16_t* SkipMarkup(char16_t* from);

    Tree& m_tree;
    char16_t* const m_pBase;
    char16_t* m_p;
    std::vector<OpenElement> m_open;
    uint32_t m_nLastTopLevel = kNone;
    const char16_t* m_pMessage = nullptr;
    const char16_t* m_pFailAt = nullptr;
};

// The loop stands wherever an element may begin: at the top level, or in an
// open element's content after its text.
bool Parser::Parse() {
    for (;;) {
        SkipSpace();
        const uint32_t parent = m_open.empty() ? kNone : m_open.back().element;
        if (*m_p == 0) {
            // The document may stop among the root's children (or at the top
            // level); the open elements then count as closed.
            if (parent == kNone || parent == kRoot) return true;
            return Fail(kExpectedStartTag, m_p);
        }
        if (*m_p != u'<') return Fail(kExpectedStartTag, m_p);
        if (m_p[1] == u'/') {
            if (parent == kNone) return true;  // what follows a top-level end tag is not read
            if (!ReadEndTag(parent)) return false;
            m_open.pop_back();
            continue;
        }
        char16_t* next = m_p + 1;
        while (IsSpace(*next)) ++next;
        if (*next == u'?' || *next == u'!') {
            m_p = SkipMarkup(next);
            continue;
        }
        m_p = next;
        if (!ReadElement(parent)) return false;
    }
}

// Processing instructions run to the first "?>", every "<!" construct
// (comments, and unsupported declarations and CDATA alike) to the first "->".
// Without its end marker the construct takes the rest of the document.
char16_t* Parser::SkipMarkup(char16_t* from) {
    const char16_t last = *from == u'?' ? u'?' : u'-';
    char16_t* s = from;
    for (; *s != 0; ++s) {
        if (s[0] == last && s[1] == u'>') return s + 2;
    }
    return s;
}

// From the element's name (after "<") to the end of its start tag and, for an
// element with content, its text. Such an element stays open for its
// children and end tag, unless the document ends in its text where that is
// allowed.
bool Parser::ReadElement(uint32_t parent) {
    const Span name = ReadName();
    if (*m_p == 0) return Fail(kErrorParsingElementName, m_p);
    const uint32_t index = AddElement(parent, name);
    if (IsSpace(*m_p) && !ReadAttributes(m_tree.elements[index])) return false;
    SkipSpace();
    if (m_p[0] == u'/' && m_p[1] == u'>') {
        m_p += 2;
        return true;
    }
    if (*m_p != u'>') return Fail(kExpectedStartTagClosing, m_p);
    ++m_p;
    m_tree.elements[index].value = ReadText(u'<');
    if (*m_p == 0) {
        if (index == kRoot || parent == kRoot) return true;
        return Fail(kExpectedEndTagStart, m_p);
    }
    m_open.push_back({index, kNone});
    return true;
}

uint32_t Parser::AddElement(uint32_t parent, Span name) {
    const auto index = static_cast<uint32_t>(m_tree.elements.size());
    Element& e = m_tree.elements.emplace_back();
    e.name = name;
    e.parent = parent;
    uint32_t* previous = &m_nLastTopLevel;
    if (parent != kNone) {
        OpenElement& open = m_open.back();
        if (open.lastChild == kNone) m_tree.elements[parent].firstChild = index;
        previous = &open.lastChild;
    }
    if (*previous != kNone) m_tree.elements[*previous].nextSibling = index;
    *previous = index;
    return index;
}

bool Parser::ReadAttributes(Element& element) {
    element.firstAttribute = static_cast<uint32_t>(m_tree.attributes.size());
    SkipSpace();
    while (*m_p != 0 && *m_p != u'>' && *m_p != u'/') {
        const Span name = ReadName();
        SkipSpace();
        if (*m_p != u'=') return Fail(kErrorParsingAttributes, m_p);
        ++m_p;
        SkipSpace();
        if (*m_p != u'"') return Fail(kExpectedAttributeValue, m_p);
        ++m_p;
        const Span value = ReadText(u'"');
        if (*m_p == 0) return Fail(kErrorParsingAttributeString, m_p);
        ++m_p;
        // Further attributes are read for their syntax but not kept.
        if (element.attributeCount < XmlNode::kMaxAttributes) {
            m_tree.attributes.push_back({name, value});
            ++element.attributeCount;
        }
        SkipSpace();
    }
    return true;
}

bool Parser::ReadEndTag(uint32_t element) {
    m_p += 2;  // "</"
    SkipSpace();
    const Span name = m_tree.elements[element].name;
    const char16_t* expected = m_pBase + name.at;
    // The text ends in a 0 unit that no name holds, so the comparison stops there.
    for (uint32_t k = 0; k < name.length; ++k) {
        if (m_p[k] != expected[k]) return Fail(kUnmatchedClosingTag, m_p);
    }
    m_p += name.length;
    SkipSpace();
    if (*m_p != u'>') return Fail(kUnmatchedClosingTag, m_p);
    ++m_p;
    return true;
}

// Reads text up to `end` or the end of the document, replacing the five
// entities in place: the decoded text is never longer than the source, so it
// is written behind the read position.
Span Parser::ReadText(char16_t end) {
    char16_t* const start = m_p;
    char16_t* p = m_p;
    while (*p != end && *p != u'&' && *p != 0) ++p;
    char16_t* out = p;
    while (*p == u'&') {
        const char16_t* e = p + 1;
        char16_t decoded = u'&';
        int length = 1;
        if (e[0] == u'a' && e[1] == u'm' && e[2] == u'p' && e[3] == u';') {
            length = 5;
        } else if (e[0] == u'l' && e[1] == u't' && e[2] == u';') {
            decoded = u'<', length = 4;
        } else if (e[0] == u'g' && e[1] == u't' && e[2] == u';') {
            decoded = u'>', length = 4;
        } else if (e[0] == u'q' && e[1] == u'u' && e[2] == u'o' && e[3] == u't' && e[4] == u';') {
            decoded = u'"', length = 6;
        } else if (e[0] == u'a' && e[1] == u'p' && e[2] == u'o' && e[3] == u's' && e[4] == u';') {
            decoded = u'\'', length = 6;
        }
        *out++ = decoded;
        p += length;
        while (*p != end && *p != u'&' && *p != 0) *out++ = *p++;
    }
    m_p = p;
    return {Offset(start), Offset(out) - Offset(start)};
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

// ---- XmlDocument

XmlDocument::XmlDocument() = default;
XmlDocument::~XmlDocument() = default;
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;

bool XmlDocument::IsValid() const {
    return m_pTree && m_pTree->text;
}

XmlNode XmlDocument::GetRoot() const {
    return XmlNode(m_pTree.get(), kRoot);
}

void XmlDocument::Release() {
    // The tree object itself stays, so nodes still around turn invalid
    // instead of pointing at freed memory.
    if (m_pTree) m_pTree->Clear();
}

bool XmlDocument::LoadFromMem(const void* bytes, size_t length) {
    Release();
    m_sErrorMessage = WString();
    m_sErrorLocation = WString();
    m_nErrorOffset = 0;
    if (!m_pTree) m_pTree = std::make_unique<Tree>();

    const char* data = static_cast<const char*>(bytes);
    if (!data) length = 0;
    if (length >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) data += 3, length -= 3;
    // A 0 byte decodes to the one character that ends the document.
    if (const void* nul = length ? std::memchr(data, 0, length) : nullptr) {
        length = static_cast<size_t>(static_cast<const char*>(nul) - data);
    }
    if (length > kMaxDocumentBytes) {
        m_sErrorMessage = kDocumentTooLarge;
        return false;
    }

    Tree& tree = *m_pTree;
    tree.text.reset(new char16_t[length + 1]);
    char16_t* text = tree.text.get();
    const size_t units = DecodeUtf8ToUtf16(std::string_view(data, length), text);
    text[units] = 0;

    Parser parser(tree, text);
    if (parser.Parse()) return true;

    const char16_t* at = parser.FailPoint();
    m_nErrorOffset = static_cast<size_t>(at - text);
    size_t n = 0;
    while (n < kErrorLocationLength && at[n] != 0) ++n;
    // Do not cut a surrogate pair in half.
    if (n == kErrorLocationLength && at[n - 1] >= 0xD800 && at[n - 1] <= 0xDBFF) --n;
    m_sErrorMessage = parser.FailMessage();
    m_sErrorLocation = WString(at, n);
    tree.Clear();
    return false;
}

}  // namespace kavo
