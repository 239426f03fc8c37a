/*
 * Checks CutToLength at a 127-unit limit. Shorter and equal texts stay whole, longer ones keep 127
 * units, and a surrogate pair that would straddle the limit is dropped whole.
 */
#include <gtest/gtest.h>

#include "windows/tray_icon.h"

namespace kavo::test {
namespace {

TEST(CutToLengthTest, CutsLongTextsWithoutSplittingSurrogatePairs) {
    const std::u16string pair = u"\U0001F3B2";  // two UTF-16 units
    // 126 a's plus a pair is 128 units, so the pair goes; with 125 a's, a pair and "b", the pair
    // is kept.
    const struct {
        std::u16string text;
        int max;
        std::u16string expected;
    } cases[] = {
        {u"雾港棋局", 127, u"雾港棋局"},
        {u"", 127, u""},
        {std::u16string(127, u'a'), 127, std::u16string(127, u'a')},
        {std::u16string(128, u'a'), 127, std::u16string(127, u'a')},
        {std::u16string(126, u'a') + pair, 127, std::u16string(126, u'a')},
        {std::u16string(125, u'a') + pair + u"b", 127, std::u16string(125, u'a') + pair},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size());
        EXPECT_EQ(CutToLength(c.text, c.max).str(), c.expected);
    }
}

}  // namespace
}  // namespace kavo::test
