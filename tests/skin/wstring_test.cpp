/*
 * Checks the kavo string helpers: WString::Find on UTF-16 text, PercentEncode on bytes, UTF-8 to
 * UTF-16 decoding with replacement characters, encoding back to UTF-8, and AppendUtf8AsUtf16
 * across block edges. Each table test runs every row under SCOPED_TRACE, so a failure names its
 * input.
 */
#include "skin/wstring.h"

#include <gtest/gtest.h>

using kavo::WString;

TEST(WString, FindIsCaseSensitiveAndReturnsMinusOne) {
    WString url(u"http://127.0.0.1/play?client=1&x=CLIENT=");
    EXPECT_EQ(url.Find(u"client="), 22);
    EXPECT_EQ(url.Find(u"CLIENT="), 33);
    EXPECT_EQ(url.Find(u"Client="), -1);
    EXPECT_EQ(url.Find(u"client=", 23), -1);
    EXPECT_EQ(WString().Find(u"a"), -1);
    EXPECT_EQ(url.Find(u"", 5), 5);
    EXPECT_EQ(url.Find(u"h", 1000), -1);
}

// Every byte outside letters, digits and "-_.~" becomes "%" plus two upper-case hex digits, one
// per byte, including the bytes of multi-byte characters.
TEST(PercentEncode, KeepsOnlyTheUnreservedCharacters) {
    const struct {
        std::string in, out;
    } rows[] = {
        {"", ""},
        {"Az09-_.~", "Az09-_.~"},
        {"a b&c=d?#/%+", "a%20b%26c%3Dd%3F%23%2F%25%2B"},
        {"\xE9\x9B\xBE\n", "%E9%9B%BE%0A"},
        {std::string("\0\xFF", 2), "%00%FF"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.in);
        EXPECT_EQ(kavo::PercentEncode(r.in), r.out);
    }
}

// Each malformed byte or cut-off sequence becomes U+FFFD, and the expected outputs give the count.
// An overlong pair gives two, and a sequence cut off at either place gives one.
TEST(WString, Utf8RoundTripAndReplacement) {
    struct Case {
        const char* in;
        std::u16string out;
    } cases[] = {
        {"\xE9\x9B\xBE\xE6\xB8\xAF", u"\u96FE\u6E2F"},  // 雾港
        {"\xF0\x9F\x98\x80", u"\U0001F600"},            // outside the BMP
        {"a\x80z", u"a\uFFFDz"},                        // stray continuation
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                  // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},        // encoded surrogate
        {"\xE6\xB8", u"\uFFFD"},                        // truncated at the end
        {"\xE6\xB8z", u"\uFFFDz"},                      // truncated in the middle
        {"\xF5\x80", u"\uFFFD\uFFFD"},                  // beyond U+10FFFF
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(WString::FromUtf8(c.in).str(), c.out);
    }
    EXPECT_EQ(WString(u"\u96FE\u6E2F\U0001F600").ToUtf8(),
              "\xE9\x9B\xBE\xE6\xB8\xAF\xF0\x9F\x98\x80");
}

TEST(WString, DecodesLongAsciiRunsAroundMultiByteSequences) {
    // Runs of ASCII are widened in blocks; sequences at and across block edges
    // must decode the same as anywhere else.
    struct Case {
        std::string in;
        std::u16string out;
    } cases[] = {
        {"abcdefgh", u"abcdefgh"},
        {"abcdefghijklmnopq", u"abcdefghijklmnopq"},
        {"abcdefg\xE9\x9B\xBEhijklmnop", u"abcdefg\u96FEhijklmnop"},
        {"abcdefgh\xE9\x9B\xBE", u"abcdefgh\u96FE"},
        {"abcdefghijklmno\xE9", u"abcdefghijklmno\uFFFD"},
        {"abcdefghijklmn\xE9\x9Bxyz", u"abcdefghijklmn\uFFFDxyz"},
        {std::string("abc\0defghij", 11), std::u16string(u"abc\0defghij", 11)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // The output starts non-empty to prove the decoder appends rather than replaces. The NUL
        // case shows it does not stop at a zero byte.
        std::u16string out = u"pre";
        kavo::AppendUtf8AsUtf16(c.in, out);
        EXPECT_EQ(out, u"pre" + c.out);
    }
}
