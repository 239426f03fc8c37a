/*
 * Converts between the text form of a player key chord and KeyChord. ParseKeyChord splits the text
 * at plus signs, reads each part before the last as a modifier and the last part as the key.
 * KeyChordText writes a chord back in the same form. Name matching ignores ASCII letter case and
 * surrounding spaces or tabs. The defaults come from one static PlayerOptions built on first use.
 */
#include "windows/player_options.h"

#include <vector>

namespace kavo {

namespace {

struct NamedKey {
    std::u16string_view name;
    unsigned key;
};

// Names compared without regard to letter case (ASCII only).
constexpr NamedKey kNamedKeys[] = {
    {u"space", 0x20},  {u"pause", 0x13},  {u"insert", 0x2D}, {u"delete", 0x2E},
    {u"home", 0x24},   {u"end", 0x23},    {u"pageup", 0x21}, {u"pagedown", 0x22},
};

constexpr NamedKey kModifiers[] = {
    {u"ctrl", kModControl}, {u"control", kModControl}, {u"alt", kModAlt}, {u"shift", kModShift}};

char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

std::u16string_view Trimmed(std::u16string_view s) {
    while (!s.empty() && (s.front() == u' ' || s.front() == u'\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) s.remove_suffix(1);
    return s;
}

// Returns 0 for an unknown name. A single letter maps to its upper-case code and a digit to its
// own code, so "z" gives 'Z'. A name of two or three characters starting with f is a function key:
// "f7" gives 0x70 + 7 - 1 = 0x76, while a leading zero ("f07") or a number outside 1 to 24 gives
// 0.
unsigned KeyOfName(std::u16string_view name) {
    if (name.size() == 1) {
        const char16_t c = Lower(name[0]);
        if (c >= u'a' && c <= u'z') return 'A' + (c - u'a');
        if (c >= u'0' && c <= u'9') return '0' + (c - u'0');
        return 0;
    }
    if (name.size() <= 3 && Lower(name[0]) == u'f') {
        unsigned n = 0;
        for (char16_t c : name.substr(1)) {
            if (c < u'0' || c > u'9') return 0;
            n = n * 10 + (c - u'0');
        }
        if (name[1] != u'0' && n >= 1 && n <= 24) return 0x70 + n - 1;
        return 0;
    }
    for (const NamedKey& k : kNamedKeys)
        if (SameName(name, k.name)) return k.key;
    return 0;
}

}  // namespace

bool ParseKeyChord(std::u16string_view text, KeyChord& chord) {
    text = Trimmed(text);
    if (text.empty()) {
        chord = KeyChord{};
        return true;
    }
    std::vector<std::u16string_view> parts;
    for (size_t start = 0;;) {
        const size_t plus = text.find(u'+', start);
        parts.push_back(Trimmed(text.substr(start, plus == text.npos ? text.npos : plus - start)));
        if (plus == text.npos) break;
        start = plus + 1;
    }
    KeyChord read;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        unsigned modifier = 0;
        for (const NamedKey& m : kModifiers)
            if (SameName(parts[i], m.name)) modifier = m.key;
        // Each part before the last must be a modifier, each at most once: "Ctrl+Control+Z" sets
        // the control bit twice and is refused, as is "Z+X", whose first part is not a modifier.
        if (modifier == 0 || (read.modifiers & modifier)) return false;
        read.modifiers |= modifier;
    }
    read.key = KeyOfName(parts.back());
    if (read.key == 0) return false;
    chord = read;
    return true;
}

std::string KeyChordText(const KeyChord& chord) {
    if (!chord.IsSet()) return "";
    std::string text;
    if (chord.modifiers & kModControl) text += "Ctrl+";
    if (chord.modifiers & kModAlt) text += "Alt+";
    if (chord.modifiers & kModShift) text += "Shift+";
    // Reverses KeyOfName's function key mapping: 0x76 - 0x6F gives 7, so the text is "F7".
    if (chord.key >= 0x70 && chord.key <= 0x87) return text + "F" + std::to_string(chord.key - 0x6F);
    if ((chord.key >= 'A' && chord.key <= 'Z') || (chord.key >= '0' && chord.key <= '9'))
        return text + static_cast<char>(chord.key);
    // These names must stay in the same order as kNamedKeys, because index i here names the key at
    // index i there.
    const char* const names[] = {"Space", "Pause", "Insert", "Delete",
                                 "Home",  "End",   "PageUp", "PageDown"};
    for (size_t i = 0; i < sizeof(names) / sizeof(names[0]); ++i)
        if (kNamedKeys[i].key == chord.key) return text + names[i];
    return text + "?";
}

const PlayerOptions& DefaultPlayerOptions() {
    static const PlayerOptions options;
    return options;
}

}  // namespace kavo
