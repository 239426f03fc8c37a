/*
 * Tests parsing and writing key chords, and reading player options from the operator document.
 * ParseKeyChord must leave its output unchanged on failure, and KeyChordText writes the canonical
 * form. ReadPlayerOptions keeps defaults for absent values and reports each bad value through the
 * problems list.
 */
#include <gtest/gtest.h>

#include "app/operator_urls.h"
#include "skin/xml_document.h"
#include "windows/player_options.h"

namespace kavo {
namespace {

TEST(KeyChordTest, ReadsTheKeysABrandWrites) {
    const struct {
        const char16_t* text;
        bool ok;
        unsigned modifiers;
        unsigned key;
        const char* written;
    } cases[] = {
        {u"F7", true, 0, 0x76, "F7"},
        {u"f24", true, 0, 0x87, "F24"},
        {u"Ctrl+Alt+Z", true, kModControl | kModAlt, 'Z', "Ctrl+Alt+Z"},
        {u" alt + control + z ", true, kModControl | kModAlt, 'Z', "Ctrl+Alt+Z"},
        {u"Shift+F9", true, kModShift, 0x78, "Shift+F9"},
        {u"Ctrl+0", true, kModControl, '0', "Ctrl+0"},
        {u"Ctrl+PageDown", true, kModControl, 0x22, "Ctrl+PageDown"},
        {u"", true, 0, 0, ""},  // off
        {u"F0", false, 0, 0, nullptr},
        {u"F25", false, 0, 0, nullptr},
        {u"F07", false, 0, 0, nullptr},
        {u"Ctrl+", false, 0, 0, nullptr},
        {u"Ctrl+Ctrl+Z", false, 0, 0, nullptr},
        {u"Win+Z", false, 0, 0, nullptr},
        {u"Z+Ctrl", false, 0, 0, nullptr},
        {u"Ctrl+Alt", false, 0, 0, nullptr},
        {u"ü", false, 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WString(c.text).ToUtf8());
        // Presetting Shift+Q shows whether a failed parse left the chord untouched.
        KeyChord chord{kModShift, 'Q'};
        ASSERT_EQ(ParseKeyChord(c.text, chord), c.ok);
        if (!c.ok) {
            EXPECT_EQ(chord, (KeyChord{kModShift, 'Q'}));  // unchanged
            continue;
        }
        EXPECT_EQ(chord, (KeyChord{c.modifiers, c.key}));
        EXPECT_EQ(KeyChordText(chord), c.written);
    }
}

// problems is passed by reference and shared across calls, so messages from every Read collect in
// the same list.
PlayerOptions Read(const std::string& inside, std::vector<std::string>& problems) {
    const std::string text = "<operator>" + inside + "</operator>";
    XmlDocument document;
    EXPECT_TRUE(document.LoadFromMem(text.data(), text.size()));
    PlayerOptions options;
    ReadPlayerOptions(document, options, problems);
    return options;
}

TEST(PlayerOptionsTest, TheOperatorDocumentSetsOrSwitchesOffEachKey) {
    std::vector<std::string> problems;
    PlayerOptions none = Read("<officialURL value=\"http://a.example/\"/>", problems);
    // Without a keys element every key keeps its default, and documentMode stays 0.
    EXPECT_EQ(none.muteKey, DefaultPlayerOptions().muteKey);
    EXPECT_EQ(none.bossKey, (KeyChord{kModControl | kModAlt, 'Z'}));
    EXPECT_EQ(none.documentMode, 0u);

    PlayerOptions some = Read(R"(<keys screenshot="" boss="Shift+F12"/><documentMode value="11001"/>)",
                              problems);
    // An absent attribute keeps its default, while an empty one switches the key off.
    EXPECT_EQ(some.muteKey, (KeyChord{0, kVkF7}));  // absent: the default
    EXPECT_FALSE(some.screenshotKey.IsSet());       // empty: off
    EXPECT_EQ(some.bossKey, (KeyChord{kModShift, 0x7B}));
    EXPECT_EQ(some.documentMode, 11001u);
    EXPECT_TRUE(problems.empty());

    PlayerOptions bad = Read(R"(<keys mute="Hyper+M"/><documentMode value="edge"/>)", problems);
    EXPECT_EQ(bad.muteKey, (KeyChord{0, kVkF7}));
    EXPECT_EQ(bad.documentMode, 0u);
    // The first two reads added nothing, so indices 0 and 1 are this read's two messages, in
    // document order; both bad values keep their defaults.
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_NE(problems[0].find("keys mute \"Hyper+M\" is not a key"), std::string::npos);
    EXPECT_NE(problems[1].find("documentMode \"edge\""), std::string::npos);
}

}  // namespace
}  // namespace kavo
