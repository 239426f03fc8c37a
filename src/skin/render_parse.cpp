#include <climits>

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
    explicit DescriptionReader(std::u16string_view text) : m_text(text) {
        m_current.name = WString(text);
    }

    std::vector<ImageDescriptionItem> Read() {
        while (ReadPair()) {
        }
        m_items.push_back(m_current);
        return std::move(m_items);
    }

private:
    void SkipBlanks() {
        while (m_pos < m_text.size() && IsBlank(m_text[m_pos])) ++m_pos;
    }

    // One key='value' pair; false when parsing ends after it (or in it).
    bool ReadPair() {
        SkipBlanks();
        const size_t keyStart = m_pos;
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
        if (!value.empty()) Apply(key, value);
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

    void Apply(std::u16string_view key, std::u16string_view value) {
        ImageDrawParams& params = m_current.params;
        if (key == u"file") {
            StartImage();
            m_current.name = WString(value);
            m_hasImage = true;
        } else if (key == u"res") {
            StartImage();
            m_current.name = WString(value);
        } else if (key == u"restype") {
            StartImage();
            m_current.resType = WString(value);
            m_hasImage = true;
        } else if (key == u"dest") {
            m_current.dest = ReadQuad(value);
            m_current.hasDest = true;
        } else if (key == u"source") {
            params.source = ReadQuad(value);
        } else if (key == u"corner") {
            params.corner = ReadQuad(value);
        } else if (key == u"mask") {
            m_current.mask = RenderEngine::ParseColor(value);
        } else if (key == u"fade") {
            size_t pos = 0;
            params.fade =
                static_cast<uint8_t>(static_cast<unsigned>(ReadNumber(value, pos)) & 0xFF);
        } else if (key == u"hole") {
            params.hole = value == u"true";
        } else if (key == u"xtiled") {
            params.xtiled = value == u"true";
        } else if (key == u"ytiled") {
            params.ytiled = value == u"true";
        }
    }

    std::u16string_view m_text;
    size_t m_pos = 0;
    bool m_hasImage = false;
    ImageDescriptionItem m_current;
    std::vector<ImageDescriptionItem> m_items;
};

int ClampToInt(int64_t v) {
    return static_cast<int>(v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : v));
}

}  // namespace

std::vector<ImageDescriptionItem> ParseImageDescription(std::u16string_view description) {
    return DescriptionReader(description).Read();
}

Rect ResolveDest(const ImageDescriptionItem& item, const Rect& r) {
    if (!item.hasDest) return r;
    const Rect& d = item.dest;
    return {ClampToInt(int64_t(r.left) + d.left), ClampToInt(int64_t(r.top) + d.top),
            std::min(ClampToInt(int64_t(r.left) + d.right), r.right),
            std::min(ClampToInt(int64_t(r.top) + d.bottom), r.bottom)};
}

}  // namespace kavo
