/*
 * Tests reading the client configuration record from an XML document. Read loads text into an
 * XmlDocument and runs ReadClientConfig, and Describe flattens every field into one string, so
 * each comparison covers the whole record. The cases cover the shipped document form and the
 * resource file, which child elements are applied, and that a document the reader rejects changes
 * nothing. They also cover how rectangle and size values are parsed and that the record is one per
 * process.
 */
#include "app/client_config.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "skin/xml_document.h"

using kavo::CClientConfig;
using kavo::Rect;
using kavo::Size;
using kavo::WString;
using kavo::XmlDocument;

namespace {

std::string RectText(const Rect& r) {
    std::ostringstream s;
    s << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    return s.str();
}

// The whole record as text, so a mismatch in any field shows.
std::string Describe(const CClientConfig& c) {
    std::ostringstream s;
    s << "loginURL=" << c.loginURL.ToUtf8() << "|playGamekeyWord=" << c.playGamekeyWord.ToUtf8()
      << "|clientName=" << c.clientName.ToUtf8() << "|official=" << RectText(c.officialRect)
      << "|forum=" << RectText(c.forumRect) << "|support=" << RectText(c.supportRect)
      << "|recharge=" << RectText(c.rechargeRect) << "|close=" << RectText(c.closeRect)
      << "|mini=" << RectText(c.miniRect) << "|loginWeb=" << RectText(c.loginWebRect)
      << "|frame=" << c.loginFrameSize.cx << "," << c.loginFrameSize.cy;
    return s.str();
}

// LoadFromMem's result is ignored here; a failed load shows only through the returned flag and the
// untouched fields.
CClientConfig Read(const std::string& xml, bool* read = nullptr) {
    XmlDocument doc;
    doc.LoadFromMem(xml.data(), xml.size());
    CClientConfig config;
    const bool result = kavo::ReadClientConfig(doc, config);
    if (read) *read = result;
    return config;
}

// The shipped document's form: byte-order mark, declaration, CR LF, spaces
// and tabs, several spaces before `value`, a space before "/>".
const char kShipped[] =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\r\n"
    "<microClient>\r\n"
    "    <officialRect value=\"565,276,685,318\"/>\r\n"
    "\t<forumRect   value=\"687,276,807,318\"/>\r\n"
    "    <supportRect  value=\"809,276,929,318\"/>\r\n"
    "\t<rechargeRect value=\"930,276,1050,318\"/>\r\n"
    "    <loginFrameSize value=\"1158,730\"/>\r\n"
    "\t<loginWebRect value=\"570,323,1052,640\"/>\r\n"
    "    <miniRect     value=\"931,218,981,268\"/>\r\n"
    "    <closeRect value=\"986,218,1036,268\"/>\r\n"
    "\t<loginURL value=\"http://127.0.0.1:8080/login.html?a=1&amp;b=2\"/>\r\n"
    "    <playGamekeyWord value=\"client=\"/>\r\n"
    "\t<clientName value=\"\xE9\x9B\xBE\xE6\xB8\xAF\xE6\xA3\x8B\xE5\xB1\x80\" />\r\n"
    "</microClient>\r\n";

// The expected Describe text from clientName on is shared by the inline copy and the resource file
// test, because only the resource's loginURL may differ.
const char kShippedValues[] =
    "|clientName=\xE9\x9B\xBE\xE6\xB8\xAF\xE6\xA3\x8B\xE5\xB1\x80|official=565,276,685,318"
    "|forum=687,276,807,318|support=809,276,929,318|recharge=930,276,1050,318"
    "|close=986,218,1036,268|mini=931,218,981,268|loginWeb=570,323,1052,640|frame=1158,730";

}  // namespace

TEST(ClientConfig, ShippedFormYieldsEveryValue) {
    bool read = false;
    // The byte-order mark, CR LF, tabs and extra spaces do not affect the values, and &amp; comes
    // back as a single &.
    EXPECT_EQ(Describe(Read(kShipped, &read)),
              std::string("loginURL=http://127.0.0.1:8080/login.html?a=1&b=2"
                          "|playGamekeyWord=client=") +
                  kShippedValues);
    EXPECT_TRUE(read);
}

TEST(ClientConfig, ShippedResourceYieldsTheTableValues) {
    std::ifstream f(KAVO_SOURCE_DIR "/resources/config.xml", std::ios::binary);
    // The test is skipped rather than failed when the resource is not in the source tree.
    if (!f) GTEST_SKIP() << "resources/config.xml not present yet";
    std::ostringstream bytes;
    bytes << f.rdbuf();
    // ASSERT ends the test here, so a missing byte-order mark is reported alone rather than with a
    // comparison failure.
    ASSERT_EQ(bytes.str().compare(0, 3, "\xEF\xBB\xBF"), 0) << "begins with a byte-order mark";
    const CClientConfig config = Read(bytes.str());
    const std::string url = config.loginURL.ToUtf8();
    // Only the scheme is checked because the address in the resource may vary, and the rest of the
    // record must still match exactly.
    EXPECT_TRUE(url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) << url;
    EXPECT_EQ(Describe(config), "loginURL=" + url + "|playGamekeyWord=client=" + kShippedValues);
}

TEST(ClientConfig, AppliesOnlyWellFormedDirectChildrenWithValueFirst) {
    struct Case {
        const char* name;
        std::string xml;
        std::function<void(CClientConfig&)> expect;
    } cases[] = {
        {"root without children", "<microClient/>", [](CClientConfig&) {}},
        {"later occurrence wins", "<r><clientName value=\"A\"/><clientName value=\"B\"/></r>",
         [](CClientConfig& c) { c.clientName = u"B"; }},
        {"names and the value attribute are case-sensitive",
         "<r><ClientName value=\"x\"/><clientName Value=\"y\"/><CLIENTNAME value=\"z\"/></r>",
         [](CClientConfig&) {}},
        {"first attribute must be value",
         "<r><clientName id=\"1\" value=\"x\"/><playGamekeyWord value=\"k\" id=\"2\"/></r>",
         [](CClientConfig& c) { c.playGamekeyWord = u"k"; }},
        {"no attribute", "<r><clientName>text</clientName></r>", [](CClientConfig&) {}},
        {"deeper elements are not read",
         "<r><loginURL value=\"a\"><loginURL value=\"b\"/></loginURL></r>",
         [](CClientConfig& c) { c.loginURL = u"a"; }},
        {"elements after the root are not read",
         "<r><clientName value=\"a\"/></r><clientName value=\"b\"/>",
         [](CClientConfig& c) { c.clientName = u"a"; }},
        {"unknown and partial names are ignored",
         "<r><client value=\"a\"/><clientNameX value=\"b\"/><loginWeb value=\"1,2,3,4\"/></r>",
         [](CClientConfig&) {}},
        {"text values keep entities decoded and whitespace",
         "<r><loginURL value=\"a&amp;b\"/><playGamekeyWord value=\"a&b &#65;\"/>"
         "<clientName value=\" x \t\"/></r>",
         [](CClientConfig& c) {
             c.loginURL = u"a&b";
             c.playGamekeyWord = u"a&b &#65;";
             c.clientName = u" x \t";
         }},
        {"every rectangle and the size",
         "<r><loginWebRect value=\"1,2,3,4\"/><officialRect value=\"5,6,7,8\"/>"
         "<forumRect value=\"9,10,11,12\"/><supportRect value=\"13,14,15,16\"/>"
         "<rechargeRect value=\"17,18,19,20\"/><closeRect value=\"21,22,23,24\"/>"
         "<miniRect value=\"25,26,27,28\"/><loginFrameSize value=\"29,30\"/></r>",
         [](CClientConfig& c) {
             c.loginWebRect = {1, 2, 3, 4};
             c.officialRect = {5, 6, 7, 8};
             c.forumRect = {9, 10, 11, 12};
             c.supportRect = {13, 14, 15, 16};
             c.rechargeRect = {17, 18, 19, 20};
             c.closeRect = {21, 22, 23, 24};
             c.miniRect = {25, 26, 27, 28};
             c.loginFrameSize = {29, 30};
         }},
        {"text of the root and of settings is ignored",
         "<r>text<clientName value=\"a\">b</clientName></r>",
         [](CClientConfig& c) { c.clientName = u"a"; }},
        {"document may end among the root's children", "<r><clientName value=\"a\"/>",
         [](CClientConfig& c) { c.clientName = u"a"; }},
    };
    // Each case starts from a default record, and its expect function sets only the fields that
    // should change, so a field changed by mistake still shows in the comparison. The cases also
    // show that an unclosed root is still read, with ReadClientConfig returning true.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CClientConfig expected;
        c.expect(expected);
        bool read = false;
        EXPECT_EQ(Describe(Read(c.xml, &read)), Describe(expected));
        EXPECT_TRUE(read);
    }
}

TEST(ClientConfig, UnreadableDocumentChangesNothing) {
    // Each of these fails to load: nothing, only whitespace, no element, a single-quoted attribute
    // value, and nested elements left open.
    const std::string documents[] = {
        "",
        "   ",
        "<?xml version=\"1.0\"?><!-- no element -->",
        // The faulty line comes last: nothing before it is applied either.
        "<r>\r\n<clientName value=\"a\"/>\r\n<loginURL value='http://x'/>\r\n</r>",
        "<r><clientName value=\"a\"/><loginWebRect value=\"1,2,3,4\"/><x><y>",
    };
    // The preset fields must keep their values and the others must stay empty, so nothing before
    // the fault is applied, even though well-formed settings come first.
    for (const auto& xml : documents) {
        SCOPED_TRACE(xml);
        XmlDocument doc;
        doc.LoadFromMem(xml.data(), xml.size());
        CClientConfig config;
        config.clientName = u"kept";
        config.miniRect = {1, 2, 3, 4};
        EXPECT_FALSE(kavo::ReadClientConfig(doc, config));
        EXPECT_EQ(config.clientName, WString(u"kept"));
        EXPECT_EQ(config.miniRect, (Rect{1, 2, 3, 4}));
        EXPECT_TRUE(config.loginURL.IsEmpty());
        EXPECT_EQ(config.loginWebRect, Rect{});
    }
    CClientConfig config;
    // A document that was never loaded is also refused.
    EXPECT_FALSE(kavo::ReadClientConfig(XmlDocument(), config));
}

// Each number skips leading whitespace and reads an optional sign and ASCII digits, stored as 0
// when there are none, and then exactly one character is skipped. For example, "565, 276 ,685,318"
// reads 565 and skips ',', reads 276 and skips ' ', finds no digit at ',' so it stores 0 and skips
// it, then reads 685. Values past the int range clamp to INT_MAX or INT_MIN.
TEST(ClientConfig, NumbersFollowTheSkipOneCharacterRule) {
    struct Case {
        std::u16string value;
        Rect rect;
    } cases[] = {
        {u"565,276,685,318", {565, 276, 685, 318}},
        {u"565, 276 ,685,318", {565, 276, 0, 685}},
        {u"1,2", {1, 2, 0, 0}},
        {u"", {0, 0, 0, 0}},
        {u"1;2;3;4", {1, 2, 3, 4}},
        {u"1 2 3 4 5 6", {1, 2, 3, 4}},
        {u"\t-1,+2,\r\n 3,-0", {-1, 2, 3, 0}},
        {u"a,1,2,3", {0, 0, 1, 2}},  // no digit: 0, and the skip takes the "a"
        {u"-,5,6,7", {0, 0, 5, 6}},  // the sign alone is not consumed either
        {u"1,,3,4", {1, 0, 3, 4}},
        {u"1,,,4", {1, 0, 0, 4}},
        {u"12ab34,5,6", {12, 0, 34, 5}},
        {u"1,2,3,4x", {1, 2, 3, 4}},
        {u"1,2,3", {1, 2, 3, 0}},
        {u"1,2,3,", {1, 2, 3, 0}},
        {u"--1,2,3,4", {0, -1, 2, 3}},
        {u"\uFF11,2,3,4", {0, 0, 2, 3}},  // only ASCII digits
        {u"99999999999,-99999999999,2147483647,-2147483648", {INT_MAX, INT_MIN, INT_MAX, INT_MIN}},
        {u"2147483648,-2147483649,000000000000000000007,-0000000000000000000008",
         {INT_MAX, INT_MIN, 7, -8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WString(c.value).ToUtf8());
        // Starting from 9s shows that every field is written, even when the text runs out.
        Rect rect{9, 9, 9, 9};
        kavo::ParseRectValue(c.value, rect);
        EXPECT_EQ(RectText(rect), RectText(c.rect));
    }

    struct SizeCase {
        std::u16string value;
        int cx, cy;
    } sizes[] = {
        {u"1158,730", 1158, 730}, {u"1158x730", 1158, 730},
        {u"1158", 1158, 0},       {u"", 0, 0},
        {u" 7 , 8", 7, 0},        {u"-99999999999x99999999999", INT_MIN, INT_MAX},
    };
    // A size follows the same rule: " 7 , 8" reads 7, skips ' ', and then finds ',' with no digit,
    // so cy is 0.
    for (const auto& s : sizes) {
        SCOPED_TRACE(WString(s.value).ToUtf8());
        CClientConfig config;
        kavo::ApplyConfigValue(config, u"loginFrameSize", s.value);
        EXPECT_EQ(config.loginFrameSize.cx, s.cx);
        EXPECT_EQ(config.loginFrameSize.cy, s.cy);
    }
}

TEST(ClientConfig, RecordStartsEmptyAndIsOnePerProcess) {
    // Each call returns the same object.
    EXPECT_EQ(&kavo::ClientConfig(), &kavo::ClientConfig());
    EXPECT_EQ(Describe(CClientConfig{}),
              "loginURL=|playGamekeyWord=|clientName=|official=0,0,0,0|forum=0,0,0,0"
              "|support=0,0,0,0|recharge=0,0,0,0|close=0,0,0,0|mini=0,0,0,0"
              "|loginWeb=0,0,0,0|frame=0,0");
}
