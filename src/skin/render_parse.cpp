#include <algorithm>
#include <climits>

#include "skin/attribute_table.h"
#include "skin/render.h"

// The image description grammar: a bare name, or key='value' pairs.
namespace kavo {

namespace {

bool IsBlank(char16_t c) {
    return c <= 32;
}
bool IsNumberSpace(char16_t c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

// One decimal number at `pos`: leading whitespace, an optional sign, digits as
// far as they go, saturating at the 32-bit range. Without a digit the number
// is 0 and `pos` stays where it was. Then exactly one character is skipped.
int ReadNumber(std::u16string_view text, size_t& pos) {
    size_t p = pos;
    while (p < text.size() && IsNumberSpace(text[p])) ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
    const size_t digits = p;
    int64_t value = 0;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
        if (value <= int64_t(INT_MAX) + 1) value = value * 10 + (text[p] - '0');
        ++p;
    }
    if (p != digits) pos = p;
    if (pos < text.size()) ++pos;
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

Rect ReadQuad(std::u16string_view text) {
    size_t pos = 0;
    Rect r;
    r.left = ReadNumber(text, pos);
    r.top = ReadNumber(text, pos);
    r.right = ReadNumber(text, pos);
    r.bottom = ReadNumber(text, pos);
    return r;
}

class DescriptionReader {
public:
    DescriptionReader(std::u16string_view text, ImageDescriptionReport* report)
        : m_text(text), m_report(report) {
        m_current.name = WString(text);
    }

    std::vector<ImageDescriptionItem> Read() {
        while (ReadPair()) {
        }
        m_items.push_back(m_current);
        if (m_report) {
            std::u16string_view rest = m_text.substr(std::min(m_stop, m_text.size()));
            bool blank = true;
            for (char16_t c : rest) blank = blank && IsBlank(c);
            m_report->unread = blank ? std::u16string_view() : rest;
        }
        return std::move(m_items);
    }

    static const AttributeTable<DescriptionReader>& Keys();

private:
    void SkipBlanks() {
        while (m_pos < m_text.size() && IsBlank(m_text[m_pos])) ++m_pos;
    }

    // One key='value' pair; false when parsing ends after it (or in it).
    bool ReadPair() {
        SkipBlanks();
        const size_t keyStart = m_pos;
        m_stop = keyStart;
        while (m_pos < m_text.size() && m_text[m_pos] != '=' && !IsBlank(m_text[m_pos])) ++m_pos;
        const std::u16string_view key = m_text.substr(keyStart, m_pos - keyStart);
        SkipBlanks();
        if (m_pos >= m_text.size() || m_text[m_pos] != '=') return false;
        ++m_pos;
        SkipBlanks();
        if (m_pos >= m_text.size() || m_text[m_pos] != '\'') return false;
        const size_t valueStart = ++m_pos;
        const size_t close = m_text.find(u'\'', valueStart);
        if (close == std::u16string_view::npos) return false;
        const std::u16string_view value = m_text.substr(valueStart, close - valueStart);
        m_pos = close + 1;
        m_stop = m_pos;
        if (m_report) m_report->pairs.push_back({key, value});
        // Keys not in the table are ignored.
        if (!value.empty()) Keys().Apply(*this, key, value);
        // Only a space followed by more text lets parsing go on.
        if (m_pos + 1 < m_text.size() && m_text[m_pos] == ' ') {
            ++m_pos;
            return true;
        }
        return false;
    }

    // A new name or type after an earlier image draws that image first.
    void StartImage() {
        if (m_hasImage) m_items.push_back(m_current);
    }

    std::u16string_view m_text;
    ImageDescriptionReport* m_report;
    size_t m_pos = 0;
    size_t m_stop = 0;  // where the text not taken into pairs starts
    bool m_hasImage = false;
    ImageDescriptionItem m_current;
    std::vector<ImageDescriptionItem> m_items;
};

const AttributeTable<DescriptionReader>& DescriptionReader::Keys() {
    using K = AttributeKind;
    using V = std::u16string_view;
    using R = DescriptionReader;
    static const AttributeRow<R> kRows[] = {
        {u"file", K::Text,
         [](R& r, V v) {
             r.StartImage();
             r.m_current.name = WString(v);
             r.m_hasImage = true;
         }},
        // A resource number alone does not make an image; its type does.
        {u"res", K::Text,
         [](R& r, V v) {
             r.StartImage();
             r.m_current.name = WString(v);
         }},
        {u"restype", K::Text,
         [](R& r, V v) {
             r.StartImage();
             r.m_current.resType = WString(v);
             r.m_hasImage = true;
         }},
        {u"dest", K::Quad,
         [](R& r, V v) {
             r.m_current.dest = ReadQuad(v);
             r.m_current.hasDest = true;
         }},
        {u"source", K::Quad, [](R& r, V v) { r.m_current.params.source = ReadQuad(v); }},
        {u"corner", K::Quad, [](R& r, V v) { r.m_current.params.corner = ReadQuad(v); }},
        {u"mask", K::Color, [](R& r, V v) { r.m_current.mask = RenderEngine::ParseColor(v); }},
        // Only the low byte of the number counts.
        {u"fade", K::Int,
         [](R& r, V v) {
             size_t pos = 0;
             r.m_current.params.fade =
                 static_cast<uint8_t>(static_cast<unsigned>(ReadNumber(v, pos)) & 0xFF);
         }},
        {u"hole", K::Bool, [](R& r, V v) { r.m_current.params.hole = v == u"true"; }},
        {u"xtiled", K::Bool, [](R& r, V v) { r.m_current.params.xtiled = v == u"true"; }},
        {u"ytiled", K::Bool, [](R& r, V v) { r.m_current.params.ytiled = v == u"true"; }},
    };
    static const AttributeTable<DescriptionReader> kTable(kRows);
    return kTable;
}

int ClampToInt(int64_t v) {
    return static_cast<int>(v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : v));
}

}  // namespace

std::vector<ImageDescriptionItem> ParseImageDescription(std::u16string_view description,
                                                        ImageDescriptionReport* report) {
    return DescriptionReader(description, report).Read();
}

const AttributeSchema& ImageDescriptionKeys() {
    return DescriptionReader::Keys();
}

Rect ResolveDest(const ImageDescriptionItem& item, const Rect& r) {
    if (!item.hasDest) return r;
    const Rect& d = item.dest;
    return {ClampToInt(int64_t(r.left) + d.left), ClampToInt(int64_t(r.top) + d.top),
            std::min(ClampToInt(int64_t(r.left) + d.right), r.right),
            std::min(ClampToInt(int64_t(r.top) + d.bottom), r.bottom)};
}

}  // namespace kavo
