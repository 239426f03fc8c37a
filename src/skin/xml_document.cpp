#include "skin/xml_document.h"

#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The decoded text is followed by a 0 unit and this many more, so that the
// scanners below may read whole blocks up to the block holding the end.
constexpr size_t kTextPadding = 8;

struct DecodedText {
    size_t units = 0;
    size_t lessThans = 0;  // bounds the number of elements
    size_t equals = 0;     // bounds the number of attributes
};

#if defined(__SSE2__)
inline size_t SumLanes(__m128i bytes) {
    const __m128i sums = _mm_sad_epu8(bytes, _mm_setzero_si128());
    return static_cast<size_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
}
#endif

// Decodes UTF-8 up to the first 0 byte (the document ends at a character 0)
// and counts the '<' and '=' that bound the sizes of the tree's arrays.
// `out` holds at least `length` units.
DecodedText DecodeDocument(const char* bytes, size_t length, char16_t* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    const std::string_view all(bytes, length);
    DecodedText r;
    char16_t* const begin = out;
    size_t i = 0;
    while (i < length) {
#if defined(__SSE2__)
        // Blocks of ASCII without 0, the bulk of every document. The '<' and
        // '=' are counted per byte lane (a lane holds at most 255) and summed
        // after the run.
        const __m128i zero = _mm_setzero_si128();
        __m128i lessThans = zero, equals = zero;
        for (int run = 0; run < 255 && i + 16 <= length; ++run) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            if (_mm_movemask_epi8(v) | _mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))) break;
            lessThans = _mm_sub_epi8(lessThans, _mm_cmpeq_epi8(v, _mm_set1_epi8('<')));
            equals = _mm_sub_epi8(equals, _mm_cmpeq_epi8(v, _mm_set1_epi8('=')));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(v, zero));
            out += 16;
            i += 16;
        }
        r.lessThans += SumLanes(lessThans);
        r.equals += SumLanes(equals);
        if (i >= length) break;
#endif
        const unsigned c = p[i];
        if (c == 0) break;
        if (c < 0x80) {
            r.lessThans += c == '<';
            r.equals += c == '=';
            *out++ = static_cast<char16_t>(c);
            ++i;
        } else {
            i = DecodeUtf8Sequence(all, i, out);
        }
    }
    r.units = static_cast<size_t>(out - begin);
    return r;
}

// Position of the first unit at or after `p` that is `a`, `b` or 0. The text
// is padded (kTextPadding), so whole blocks may be read.
inline char16_t* FindStop(char16_t* p, char16_t a, char16_t b) {
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi16(static_cast<short>(a));
    const __m128i vb = _mm_set1_epi16(static_cast<short>(b));
    const __m128i zero = _mm_setzero_si128();
    for (;; p += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hit = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi16(v, va), _mm_cmpeq_epi16(v, vb)), _mm_cmpeq_epi16(v, zero));
        if (const int mask = _mm_movemask_epi8(hit)) return p + __builtin_ctz(mask) / 2;
    }
#else
    while (*p != a && *p != b && *p != 0) ++p;
    return p;
#endif
}

inline char16_t* SkipSpace(char16_t* p) {
    while (IsSpace(*p)) ++p;
    return p;
}

// End of the name that starts at `p`. Runs of ASCII are classified a block
// at a time; other units one by one.
inline char16_t* ScanName(char16_t* p) {
    for (;;) {
#if defined(__SSE2__)
        for (;;) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i lower = _mm_or_si128(v, _mm_set1_epi16(0x20));
            const __m128i letter = _mm_and_si128(_mm_cmpgt_epi16(lower, _mm_set1_epi16('a' - 1)),
                                                 _mm_cmplt_epi16(lower, _mm_set1_epi16('z' + 1)));
            // '0' to '9' and ':' are neighbours.
            const __m128i digitOrColon = _mm_and_si128(_mm_cmpgt_epi16(v, _mm_set1_epi16('0' - 1)),
                                                       _mm_cmplt_epi16(v, _mm_set1_epi16(':' + 1)));
            const __m128i name = _mm_or_si128(_mm_or_si128(letter, digitOrColon),
                                              _mm_cmpeq_epi16(v, _mm_set1_epi16('_')));
            const int mask = _mm_movemask_epi8(name);
            if (mask != 0xFFFF) {
                p += __builtin_ctz(~mask) / 2;
                break;
            }
            p += 8;
        }
#else
        while (*p < 128 && kAsciiName.is[*p]) ++p;
#endif
        if (*p < 128 || !IsXmlNameChar(*p)) return p;
        ++p;
    }
}

// Reads text from `p` up to `end` or the end of the document, replacing the
// five entities in place: the decoded text is never longer than the source,
// so it is written behind the read position. Gives where reading stopped and
// the decoded length, which starts at the original `p` (both returned by
// value, so they stay in registers).
struct TextRead {
    char16_t* end;
    uint32_t length;
};

inline TextRead ReadText(char16_t* p, char16_t end) {
    char16_t* const start = p;
    p = FindStop(p, end, u'&');
    char16_t* out = p;
    while (*p == u'&') {
        const char16_t* e = p + 1;
        char16_t decoded = u'&';
        int n = 1;
        if (e[0] == u'a' && e[1] == u'm' && e[2] == u'p' && e[3] == u';') {
            n = 5;
        } else if (e[0] == u'l' && e[1] == u't' && e[2] == u';') {
            decoded = u'<', n = 4;
        } else if (e[0] == u'g' && e[1] == u't' && e[2] == u';') {
            decoded = u'>', n = 4;
        } else if (e[0] == u'q' && e[1] == u'u' && e[2] == u'o' && e[3] == u't' && e[4] == u';') {
            decoded = u'"', n = 6;
        } else if (e[0] == u'a' && e[1] == u'p' && e[2] == u'o' && e[3] == u's' && e[4] == u';') {
            decoded = u'\'', n = 6;
        }
        *out++ = decoded;
        p += n;
        while (*p != end && *p != u'&' && *p != 0) *out++ = *p++;
    }
    return {p, static_cast<uint32_t>(out - start)};
}

// Processing instructions run to the first "?>", every "<!" construct
// (comments, and unsupported declarations and CDATA alike) to the first "->".
// Without its end marker the construct takes the rest of the document.
char16_t* SkipMarkup(char16_t* from) {
    const char16_t last = *from == u'?' ? u'?' : u'-';
    for (char16_t* s = from + 1;; ++s) {
        s = FindStop(s, u'>', u'>');
        if (*s == 0 || s[-1] == last) return *s == 0 ? s : s + 1;
    }
}

// Reads the document text (terminated by a 0 unit that occurs nowhere else)
// into a tree. The parse is a loop over an explicit stack of open elements,
// so nesting depth costs heap, never call stack. Each step takes the read
// position and returns the next one, or nullptr after recording a failure.
class Parser {
public:
    Parser(Tree& tree, char16_t* text) : m_tree(tree), m_pBase(text) {}

    bool Parse();

    const char16_t* FailMessage() const { return m_pMessage; }
    const char16_t* FailPoint() const { return m_pFailAt; }

private:
    char16_t* Fail(const char16_t* message, const char16_t* at) {
        m_pMessage = message;
        m_pFailAt = at;
        return nullptr;
    }
    uint32_t Offset(const char16_t* p) const { return static_cast<uint32_t>(p - m_pBase); }

    char16_t* ReadElement(char16_t* p, uint32_t parent);
    char16_t* ReadAttributes(char16_t* p, Element& element);
    char16_t* ReadEndTag(char16_t* p, uint32_t element);
    uint32_t AddElement(uint32_t parent, Span name);

    Tree& m_tree;
    char16_t* const m_pBase;
    // The innermost open element, and the last element read at its level
    // (the one a next sibling is linked to). An element that closes is the
    // last one read at its parent's level.
    uint32_t m_nOpen = kNone;
    uint32_t m_nPrevious = kNone;
    const char16_t* m_pMessage = nullptr;
    const char16_t* m_pFailAt = nullptr;
};

// The loop stands wherever an element may begin: at the top level, or in an
// open element's content after its text.
bool Parser::Parse() {
    char16_t* p = m_pBase;
    for (;;) {
        p = SkipSpace(p);
        const uint32_t parent = m_nOpen;
        if (*p == 0) {
            // The document may stop among the root's children (or at the top
            // level); the open elements then count as closed.
            if (parent == kNone || parent == kRoot) return true;
            return Fail(kExpectedStartTag, p);
        }
        if (*p != u'<') return Fail(kExpectedStartTag, p);
        if (p[1] == u'/') {
            if (parent == kNone) return true;  // what follows a top-level end tag is not read
            if (!(p = ReadEndTag(p + 2, parent))) return false;
            m_nPrevious = parent;
            m_nOpen = m_tree.elements[parent].parent;
            continue;
        }
        p = SkipSpace(p + 1);
        if (*p == u'?' || *p == u'!') {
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
char16_t* Parser::ReadElement(char16_t* p, uint32_t parent) {
    char16_t* const name = p;
    p = ScanName(p);
    if (*p == 0) return Fail(kErrorParsingElementName, p);
    const uint32_t index = AddElement(parent, {Offset(name), static_cast<uint32_t>(p - name)});
    Element& element = m_tree.elements[index];
    if (IsSpace(*p) && !(p = ReadAttributes(p, element))) return nullptr;
    p = SkipSpace(p);
    if (p[0] == u'/' && p[1] == u'>') {
        m_nPrevious = index;
        return p + 2;
    }
    if (*p != u'>') return Fail(kExpectedStartTagClosing, p);
    ++p;
    const TextRead text = ReadText(p, u'<');
    element.value = {Offset(p), text.length};
    p = text.end;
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
    Element& e = m_tree.elements.emplace_back();
    e.name = name;
    e.parent = parent;
    if (m_nPrevious != kNone) {
        m_tree.elements[m_nPrevious].nextSibling = index;
    } else if (parent != kNone) {
        m_tree.elements[parent].firstChild = index;
    }
    return index;
}

char16_t* Parser::ReadAttributes(char16_t* p, Element& element) {
    element.firstAttribute = static_cast<uint32_t>(m_tree.attributes.size());
    p = SkipSpace(p);
    while (*p != 0 && *p != u'>' && *p != u'/') {
        char16_t* const name = p;
        p = ScanName(p);
        const Span nameSpan{Offset(name), static_cast<uint32_t>(p - name)};
        p = SkipSpace(p);
        if (*p != u'=') return Fail(kErrorParsingAttributes, p);
        p = SkipSpace(p + 1);
        if (*p != u'"') return Fail(kExpectedAttributeValue, p);
        ++p;
        const TextRead text = ReadText(p, u'"');
        const Span value{Offset(p), text.length};
        p = text.end;
        if (*p == 0) return Fail(kErrorParsingAttributeString, p);
        ++p;
        // Further attributes are read for their syntax but not kept.
        if (element.attributeCount < XmlNode::kMaxAttributes) {
            Attribute& attribute = m_tree.attributes.emplace_back();
            attribute.name = nameSpan;
            attribute.value = value;
            ++element.attributeCount;
        }
        p = SkipSpace(p);
    }
    return p;
}

// From after "</" to after the end tag's ">".
char16_t* Parser::ReadEndTag(char16_t* p, uint32_t element) {
    p = SkipSpace(p);
    const Span name = m_tree.elements[element].name;
    const char16_t* expected = m_pBase + name.at;
    // The text ends in a 0 unit that no name holds, so the comparison stops there.
    for (uint32_t k = 0; k < name.length; ++k) {
        if (p[k] != expected[k]) return Fail(kUnmatchedClosingTag, p);
    }
    p = SkipSpace(p + name.length);
    if (*p != u'>') return Fail(kUnmatchedClosingTag, p);
    return p + 1;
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
    if (length > kMaxDocumentBytes) {
        m_sErrorMessage = kDocumentTooLarge;
        return false;
    }

    Tree& tree = *m_pTree;
    tree.text.reset(new char16_t[length + 1 + kTextPadding]);
    char16_t* text = tree.text.get();
    const DecodedText decoded = DecodeDocument(data, length, text);
    std::memset(text + decoded.units, 0, (1 + kTextPadding) * sizeof(char16_t));
    tree.elements.reserve(decoded.lessThans);
    tree.attributes.reserve(decoded.equals);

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
