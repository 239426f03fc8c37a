/*
 * Tests XmlDocument, the reader that LoadFromMem fills from UTF-8 bytes and exposes as XmlNode
 * handles. Most tests feed a string through Load and compare Describe's one-line rendering of the
 * tree. Error tests instead compare the message, location text and byte offset left after a failed
 * load. A seeded DocumentWriter produces random documents together with the rendering they must
 * give. Further tests cover the 64-attribute view, byte-order mark and NUL handling, handles
 * outliving their document, deep nesting and optional line tracking.
 */
#include "skin/xml_document.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

#include "skin/xml_name_chars.h"

using kavo::XmlDocument;
using kavo::XmlNode;

namespace {

// Names and values come back as UTF-16; converting them lets expectations be written as UTF-8
// literals.
std::string Utf8(std::u16string_view s) {
    std::string out;
    kavo::AppendUtf16AsUtf8(s, out);
    return out;
}

// One line per document: elements as name, attributes as  name="value", text
// as :"text" and children in braces; top-level elements joined by " + ".
std::string Describe(const XmlNode& node) {
    std::string s = Utf8(node.GetName());
    for (int i = 0; i < node.GetAttributeCount(); ++i) {
        s += " " + Utf8(node.GetAttributeName(i)) + "=\"" + Utf8(node.GetAttributeValue(i)) + "\"";
    }
    // A value is written only when non-empty, so an element with empty text and one with no text
    // render alike.
    if (!node.GetValue().empty()) s += ":\"" + Utf8(node.GetValue()) + "\"";
    if (node.HasChildren()) {
        s += "{";
        // Children are walked through GetSibling until an invalid node. Looking one sibling ahead
        // puts commas only between siblings.
        for (XmlNode c = node.GetChild(); c.IsValid(); c = c.GetSibling()) {
            s += Describe(c) + (c.GetSibling().IsValid() ? "," : "");
        }
        s += "}";
    }
    return s;
}

std::string Describe(const XmlDocument& doc) {
    std::string s;
    // The reader accepts several top-level elements, reached from the root through GetSibling like
    // any siblings.
    for (XmlNode n = doc.GetRoot(); n.IsValid(); n = n.GetSibling()) {
        s += (s.empty() ? "" : " + ") + Describe(n);
    }
    return s;
}

// Passing the size explicitly lets embedded NUL bytes in the test strings reach the reader.
bool Load(XmlDocument& doc, const std::string& bytes) {
    return doc.LoadFromMem(bytes.data(), bytes.size());
}

struct ReadCase {
    const char* input;
    const char* tree;
};

void ExpectReads(const ReadCase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].input);
        XmlDocument doc;
        // ASSERT returns from ExpectReads, so a failed load skips the remaining cases of that
        // table.
        ASSERT_TRUE(Load(doc, cases[i].input)) << Utf8(doc.GetLastErrorMessage());
        EXPECT_TRUE(doc.IsValid());
        EXPECT_EQ(Describe(doc), cases[i].tree);
        // A successful load leaves no error message behind.
        EXPECT_TRUE(doc.GetLastErrorMessage().IsEmpty());
    }
}

}  // namespace

TEST(XmlDocument, ReadsElementsAttributesAndText) {
    // Whitespace may follow "<" and surround "=", and attributes need no space between them.
    // Values keep "<", ">", line breaks and single quotes unchanged. Text is kept byte for byte,
    // and only the text before the first child becomes the value, "\n  " in the nested case. A
    // stray closing tag at top level ends reading, so whatever follows it is never looked at.
    const ReadCase cases[] = {
        {"<a/>", "a"},
        {"<a />", "a"},
        {"<a></a>", "a"},
        {"< \t\r\na\n/>", "a"},
        {"<a x=\"1\"/>", "a x=\"1\""},
        {"<a x=\"1\" />", "a x=\"1\""},
        {"<a\tx = \"1\"\r\ny=\"2\"z=\"3\"/>", "a x=\"1\" y=\"2\" z=\"3\""},
        {"<a x=\"\"></a>", "a x=\"\""},
        {"<a x=\"<b>/\r\n'\"/>", "a x=\"<b>/\r\n'\""},
        {"<a>t</a>", "a:\"t\""},
        {"<a>t</ a\r\n>", "a:\"t\""},
        {"<a> x  y \r\n\t</a>", "a:\" x  y \r\n\t\""},
        {"<a>\n  <b/>\n  <c>1</c>\n</a>", "a:\"\n  \"{b,c:\"1\"}"},
        {"<a><b><c/></b><d/></a>", "a{b{c},d}"},
        {"<a:b_c1 x:y=\"1\"/>", "a:b_c1 x:y=\"1\""},
        {"<a>x</a><b y=\"2\"/>", "a:\"x\" + b y=\"2\""},
        {"<a>t</a></x> whatever < & >", "a:\"t\""},
        {"<a></a></a>", "a"},
        {"<a/>\r\n\t ", "a"},
        // A name is the longest run of name characters, which may be empty.
        {"<a =\"1\"/>", "a =\"1\""},
        {"<x><>t</></x>", "x{:\"t\"}"},
    };
    ExpectReads(cases, std::size(cases));
}

// Only &amp; &lt; &gt; &quot; &apos; are replaced, in exactly that case and with their semicolon;
// numeric references and other names stay as written. Decoding is a single pass, so "&amp;lt;"
// gives "&lt;" rather than "<". An element left open at the end still has its text decoded.
TEST(XmlDocument, DecodesExactlyFiveLowerCaseEntities) {
    const ReadCase cases[] = {
        {"<a x=\"&amp;&lt;&gt;&quot;&apos;\">&amp;&lt;&gt;&quot;&apos;</a>",
         "a x=\"&<>\"'\":\"&<>\"'\""},
        {"<a x=\"a&amp;b\"/>", "a x=\"a&b\""},
        {"<a x=\"a&b\">a&b</a>", "a x=\"a&b\":\"a&b\""},
        {"<a>&#65;&#x41;&nbsp;&AMP;&Lt;</a>", "a:\"&#65;&#x41;&nbsp;&AMP;&Lt;\""},
        {"<a>&amp;lt;</a>", "a:\"&lt;\""},
        {"<a x=\"&amp\">&lt</a>", "a x=\"&amp\":\"&lt\""},
        {"<a x=\"&&amp;&\">&&&gt;</a>", "a x=\"&&&\":\"&&>\""},
        {"<a x=\"&quot\"/>", "a x=\"&quot\""},
        {"<a>x&amp;", "a:\"x&\""},
    };
    ExpectReads(cases, std::size(cases));
}

TEST(XmlDocument, SkipsProcessingInstructionsAndComments) {
    // Processing instructions end at "?>" and comments at "->", and either may hold markup. Text
    // before a comment is kept, as the "t" case shows.
    const ReadCase cases[] = {
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><!-- c --><a/><!-- after -->", "a"},
        {"<a><!-- x --><b/><?pi <c/> ?>\n<c/></a>", "a{b,c}"},
        {"< ?pi?>< !-- c --><a/>", "a"},
        {"<!--><a/>", "a"},  // "->" closes even right after "<!-"
        {"<?><a/>", "a"},    // the "?" of "<?" also starts "?>"
        {"<!-- a > b -- c --><a/>", "a"},
        {"<a>t<!-- c --></a>", "a:\"t\""},
        // A CDATA section has no "->": it takes the rest of the document, which
        // may end there among the root's children.
        {"<a><b/><![CDATA[ <c/> ]]></a>", "a{b}"},
        {"<a><b/><!-- never closed <c/>", "a{b}"},
    };
    ExpectReads(cases, std::size(cases));
}

// First three whole names, then single UTF-16 units. Letters and digits of any script count, as do
// "_" and ":". Hyphens, dots, punctuation, symbols, U+FFFD and both surrogate halves do not.
// Because surrogate halves are refused, a character outside the BMP ends a name, as the error
// tests show.
TEST(XmlDocument, NamesAreUnicodeLettersDigitsUnderscoreAndColon) {
    const ReadCase cases[] = {
        {"<\xE5\x90\x8D\xE5\x89\x8D \xE5\xB1\x9E\xE6\x80\xA7=\"\xE5\x80\xA4\"/>",
         "\xE5\x90\x8D\xE5\x89\x8D \xE5\xB1\x9E\xE6\x80\xA7=\"\xE5\x80\xA4\""},  // 名前 属性="値"
        {"<\xC3\xA9l\xCE\xB1n_\xD9\xA3 x=\"1\"/>",
         "\xC3\xA9l\xCE\xB1n_\xD9\xA3 x=\"1\""},  // éλαn_٣
        {"<_:9/>", "_:9"},
    };
    ExpectReads(cases, std::size(cases));
    struct {
        char16_t c;
        bool name;
    } chars[] = {
        {u'a', true},
        {u'Z', true},
        {u'5', true},
        {u'_', true},
        {u':', true},
        {u'-', false},
        {u'.', false},
        {u'\u00E9', true},
        {u'\u00D7', false},
        {u'\u4E00', true},
        {u'\u9FA5', true},
        {u'\u3001', false},
        {u'\u3000', false},
        {u'\uFF10', true},
        {u'\u0663', true},
        {u'\uAC00', true},
        {char16_t{0xD83D}, false},
        {char16_t{0xDE00}, false},
        {u'\uFFFD', false},
        {u'\u00B2', false},
    };
    for (const auto& c : chars) {
        // char16_t is printed as its number so the trace stays readable.
        SCOPED_TRACE(static_cast<int>(c.c));
        EXPECT_EQ(kavo::IsXmlNameChar(c.c), c.name);
    }
}

// The input may stop while the root, or one of its direct children, is still open, even inside
// that child's text; the tree then holds what was read. Ending any deeper, or inside a later
// top-level element, fails the load.
TEST(XmlDocument, MayEndEarlyOnlyAroundTheRootAndItsDirectChildren) {
    const ReadCase ends[] = {
        {"", ""},
        {" \r\n", ""},
        {"<a>", "a"},
        {"<a>text", "a:\"text\""},
        {"<a><b/>", "a{b}"},
        {"<a><b/>\n ", "a{b}"},
        {"<a><b>text", "a{b:\"text\"}"},
        {"<a><b><c/></b>", "a{b{c}}"},
    };
    ExpectReads(ends, std::size(ends));

    struct {
        const char* input;
        const char* message;
    } errors[] = {
        {"<a><b><c/>", "Expected start tag"},         // among a child's children
        {"<a><b><c>text", "Expected end-tag start"},  // in a grandchild's text
        {"<a><b><!-- open", "Expected start tag"},
        {"<a/><b>text", "Expected end-tag start"},  // a later top-level element
        {"<a/><b><c/>", "Expected start tag"},
    };
    for (const auto& e : errors) {
        SCOPED_TRACE(e.input);
        XmlDocument doc;
        EXPECT_FALSE(Load(doc, e.input));
        EXPECT_EQ(Utf8(doc.GetLastErrorMessage()), e.message);
        // The location is empty because reading stopped at the end of the input.
        EXPECT_EQ(Utf8(doc.GetLastErrorLocation()), "");
    }
}

// The offset is the byte where reading stopped, and the location is the decoded text from there;
// for "<a><b/>oops</a>" the offset is 7, just past "<a><b/>". A closing tag must begin with the
// open element's whole name, else the error points at the name start ("<ab></a>" at 6). After the
// name only whitespace and ">" may follow, else it points at the first other byte ("<a></ab>" at
// 6, "<a></a x>" at 7). Values need double quotes.
TEST(XmlDocument, ReportsEachErrorWithTheTextWhereReadingStopped) {
    struct {
        std::string input;
        const char* message;
        const char* location;
        size_t offset;
    } cases[] = {
        {"text<a/>", "Expected start tag", "text<a/>", 0},
        {"<a/>text", "Expected start tag", "text", 4},
        {"<a><b/>oops</a>", "Expected start tag", "oops</a>", 7},
        {"<a><!-- c -->oops</a>", "Expected start tag", "oops</a>", 13},
        {"<a>t<!-- c -->x</a>", "Expected start tag", "x</a>", 14},
        {"<", "Error parsing element name", "", 1},
        {"<a", "Error parsing element name", "", 2},
        {"<a><bee", "Error parsing element name", "", 7},
        {"<a ", "Expected start-tag closing", "", 3},
        {"<a x=\"1\"", "Expected start-tag closing", "", 8},
        {"<a/", "Expected start-tag closing", "/", 2},
        {"<a x=\"1\"/ >", "Expected start-tag closing", "/ >", 8},
        {"<a/ >", "Expected start-tag closing", "/ >", 2},
        {"<a-b/>", "Expected start-tag closing", "-b/>", 2},
        {"<a\xF0\x9F\x98\x80/>", "Expected start-tag closing", "\xF0\x9F\x98\x80/>", 2},
        {"<a><b><c>t", "Expected end-tag start", "", 10},
        {"<a></b>", "Unmatched closing tag", "b>", 5},
        {"<a></A>", "Unmatched closing tag", "A>", 5},
        {"<a></ab>", "Unmatched closing tag", "b>", 6},
        {"<ab></a>", "Unmatched closing tag", "a>", 6},
        {"<a></a", "Unmatched closing tag", "", 6},
        {"<a></a x>", "Unmatched closing tag", "x>", 7},
        {"<a><b></a></b>", "Unmatched closing tag", "a></b>", 8},
        {"<a x>", "Error while parsing attributes", ">", 4},
        {"<a x", "Error while parsing attributes", "", 4},
        {"<a x y=\"1\">", "Error while parsing attributes", "y=\"1\">", 5},
        {"<a x=\"1\" %>", "Error while parsing attributes", "%>", 9},
        {"<a x=\"1\"?>", "Error while parsing attributes", "?>", 8},
        {"<a x='1'/>", "Expected attribute value", "'1'/>", 5},
        {"<a x=1/>", "Expected attribute value", "1/>", 5},
        {"<a x=", "Expected attribute value", "", 5},
        {"<a x=\"1/>", "Error while parsing attribute string", "", 9},
        {std::string("<a x=\"1\0\"/>", 11), "Error while parsing attribute string", "", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        XmlDocument doc;
        EXPECT_FALSE(Load(doc, c.input));
        EXPECT_EQ(Utf8(doc.GetLastErrorMessage()), c.message);
        EXPECT_EQ(Utf8(doc.GetLastErrorLocation()), c.location);
        EXPECT_EQ(doc.GetLastErrorOffset(), c.offset);
        // A failed load leaves the document invalid and without a root.
        EXPECT_FALSE(doc.IsValid());
        EXPECT_FALSE(doc.GetRoot().IsValid());
    }
}

TEST(XmlDocument, ErrorLocationHoldsAtMost49Characters) {
    const std::string tail = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    XmlDocument doc;
    EXPECT_FALSE(Load(doc, "<a/>" + tail));
    // The 62-character tail is cut to its first 49 characters.
    EXPECT_EQ(Utf8(doc.GetLastErrorLocation()), tail.substr(0, 49));

    // Characters, not bytes; a pair that would be cut in half is left out.
    std::string wide;
    for (int i = 0; i < 48; ++i) wide += "\xE6\xB8\xAF";  // 港
    // The 48 three-byte characters give 48 UTF-16 units. The four-byte character after them needs
    // two more units, which would make 50, so it is dropped and the length stays 48. With "xyz"
    // instead, "x" fills the 49th unit.
    EXPECT_FALSE(Load(doc, "<a/>" + wide + "\xF0\x9F\x98\x80z"));
    EXPECT_EQ(doc.GetLastErrorLocation().GetLength(), 48);
    EXPECT_FALSE(Load(doc, "<a/>" + wide + "xyz"));
    EXPECT_EQ(Utf8(doc.GetLastErrorLocation()), wide + "x");
}

TEST(XmlDocument, OnlyTheFirst64AttributesAreVisible) {
    std::string xml = "<a";
    for (int i = 0; i < 70; ++i)
        xml += " n" + std::to_string(i) + "=\"v" + std::to_string(i) + "\"";
    XmlDocument doc;
    ASSERT_TRUE(Load(doc, xml + "><b c=\"d\"/></a>"));
    XmlNode a = doc.GetRoot();
    // Seventy attributes, n0 to n69, are written. Index 63 is the last one reachable by index or
    // by name, index 64 answers empty, and the child after them is still read normally.
    EXPECT_EQ(a.GetAttributeCount(), 64);
    EXPECT_EQ(Utf8(a.GetAttributeName(63)), "n63");
    EXPECT_EQ(Utf8(a.GetAttributeValue(63)), "v63");
    EXPECT_EQ(Utf8(a.GetAttributeValue(u"n63")), "v63");
    EXPECT_EQ(Utf8(a.GetAttributeName(64)), "");
    EXPECT_EQ(Utf8(a.GetAttributeValue(64)), "");
    EXPECT_FALSE(a.HasAttribute(u"n64"));
    EXPECT_EQ(Utf8(a.GetAttributeValue(u"n69")), "");
    EXPECT_EQ(Describe(a.GetChild()), "b c=\"d\"");

    // The invisible ones are still read: a fault among them fails the load.
    EXPECT_FALSE(Load(doc, xml + " n70='x'/>"));
    // The 71st attribute uses single quotes, so the load fails even though the attribute lies past
    // the visible 64.
    EXPECT_EQ(Utf8(doc.GetLastErrorMessage()), "Expected attribute value");
}

TEST(XmlDocument, DecodesUtf8WithOptionalByteOrderMarkUpToNul) {
    // The three-byte mark is dropped only at the very start; inside text it is kept. Each invalid
    // byte or cut-off sequence becomes U+FFFD, shown here in its UTF-8 form. Reading stops at the
    // first NUL: junk after it is ignored, text is cut there and the open root may end, and a
    // leading NUL leaves an empty document.
    const std::string cases[][2] = {
        {"\xEF\xBB\xBF<a/>", "a"},
        {"\xEF\xBB\xBF", ""},
        {"<a>\xEF\xBB\xBF</a>", "a:\"\xEF\xBB\xBF\""},
        {"<a x=\"\xFF\">\xC0\xAF|\xE6\xB8</a>",
         "a x=\"\xEF\xBF\xBD\":\"\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\""},
        {std::string("<a>x</a>\0<<junk", 15), "a:\"x\""},
        {std::string("<a>te\0xt</a>", 12), "a:\"te\""},
        {std::string("<a/>\0", 5), "a"},
        {std::string("\0<a/>", 5), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        XmlDocument doc;
        ASSERT_TRUE(Load(doc, c[0])) << Utf8(doc.GetLastErrorMessage());
        EXPECT_EQ(Describe(doc), c[1]);
    }
    // A mark needs all three bytes; two of them are just invalid text.
    XmlDocument doc;
    EXPECT_FALSE(Load(doc, "\xEF\xBB"));
    EXPECT_EQ(Utf8(doc.GetLastErrorMessage()), "Expected start tag");
    // The two bytes decode to a single U+FFFD, which is text outside any element.
    EXPECT_EQ(doc.GetLastErrorLocation().str(), u"\uFFFD");
}

TEST(XmlDocument, EmptyDocumentIsHeldWithoutRoot) {
    XmlDocument doc;
    // A default document is not valid until a load succeeds. Any of three inputs loads as a valid
    // document with no root: empty input, even a null pointer with size zero, or one holding only
    // a declaration and a comment.
    EXPECT_FALSE(doc.IsValid());
    EXPECT_TRUE(doc.LoadFromMem(nullptr, 0));
    EXPECT_TRUE(doc.IsValid());
    EXPECT_FALSE(doc.GetRoot().IsValid());
    EXPECT_TRUE(Load(doc, "<?xml version=\"1.0\"?>\r\n<!-- nothing -->"));
    EXPECT_FALSE(doc.GetRoot().IsValid());
}

TEST(XmlDocument, NodesNavigateAndAnswerEmptyWhenInvalid) {
    XmlDocument doc;
    // Both "a" attributes are kept, in the order written.
    ASSERT_TRUE(Load(doc, "<w a=\"1\" a=\"2\"><x/><y k=\"v\">t</y><x n=\"2\"/></w>"));
    XmlNode w = doc.GetRoot();
    EXPECT_EQ(Utf8(w.GetAttributeValue(u"a")), "1");  // the first of equal names
    EXPECT_EQ(Utf8(w.GetAttributeValue(1)), "2");
    // Lookup by name is case-sensitive, for children as for attributes.
    XmlNode y = w.GetChild(u"y");
    EXPECT_EQ(Utf8(y.GetValue()), "t");
    EXPECT_TRUE(y.HasAttribute(u"k"));
    EXPECT_FALSE(y.HasAttribute(u"K"));
    EXPECT_EQ(y.GetParent().GetName(), u"w");
    EXPECT_EQ(y.GetSibling().GetAttributeValue(u"n"), u"2");
    EXPECT_FALSE(w.GetChild(u"X").IsValid());
    EXPECT_FALSE(w.GetParent().IsValid());
    EXPECT_FALSE(w.GetSibling().IsValid());
    EXPECT_EQ(w.GetAttributeName(-1), u"");

    // Each call on an invalid node gives another invalid node, so chained calls need no checks in
    // between.
    XmlNode none = w.GetChild(u"missing").GetChild().GetSibling();
    EXPECT_FALSE(none.IsValid());
    EXPECT_FALSE(none.HasChildren());
    EXPECT_EQ(none.GetName(), u"");
    EXPECT_EQ(none.GetValue(), u"");
    EXPECT_EQ(none.GetAttributeCount(), 0);
    EXPECT_EQ(none.GetAttributeValue(u"k"), u"");
    EXPECT_FALSE(XmlNode().GetParent().IsValid());

    // Nodes of a released or replaced document turn invalid.
    doc.Release();
    EXPECT_FALSE(doc.IsValid());
    EXPECT_FALSE(y.IsValid());
    EXPECT_EQ(y.GetName(), u"");
    // A new load does not revive handles to the old tree.
    ASSERT_TRUE(Load(doc, "<a/>"));
    EXPECT_FALSE(y.IsValid());
    EXPECT_FALSE(Load(doc, "<a x>"));
    EXPECT_FALSE(doc.GetRoot().IsValid());  // a failed load holds nothing, not the old one
}

TEST(XmlDocument, DeepNestingNeedsNoCallStack) {
    // All 200000 levels of nesting must load. The depth is counted with a loop, since Describe
    // recurses once per level.
    const int depth = 200000;
    std::string xml;
    for (int i = 0; i < depth; ++i) xml += "<e>";
    xml += "x";
    for (int i = 0; i < depth; ++i) xml += "</e>";
    XmlDocument doc;
    ASSERT_TRUE(Load(doc, xml));
    XmlNode n = doc.GetRoot();
    // The count starts at 1 for the root and grows once per GetChild, ending at the innermost
    // element, which holds "x".
    int levels = 1;
    while (n.GetChild().IsValid()) n = n.GetChild(), ++levels;
    EXPECT_EQ(levels, depth);
    EXPECT_EQ(n.GetValue(), u"x");
}

namespace {

// Writes random documents together with the tree the reader must give for
// them: names with non-ASCII letters, values and text with entities, markup
// characters, line ends and characters of one to four bytes, runs long
// enough to cross any block size, comments among the children.
class DocumentWriter {
public:
    // A fixed seed makes each document reproducible from the seed printed by SCOPED_TRACE.
    explicit DocumentWriter(unsigned seed) : m_random(seed) {}

    // Appends one element with its subtree to `xml`; returns its description.
    std::string Element(std::string& xml, int depth) {
        const std::string name = Name();
        std::string tree = name;
        xml += "<" + name;
        const int attributes = Pick(0, 5);
        for (int i = 0; i < attributes; ++i) {
            const std::string attribute = Name();
            std::string value;
            // Space(1) puts at least one whitespace before each attribute name; around "=" there
            // may be none.
            xml += Space(1) + attribute + Space(0) + "=" + Space(0) + "\"" +
                   Encode(value, /*inAttribute=*/true) + "\"";
            tree += " " + attribute + "=\"" + value + "\"";
        }
        xml += Space(0);
        // Only elements at depth 1 to 3 get children, so elements at depth 4 are always leaves.
        const int children = depth < 4 ? Pick(0, 4) : 0;
        // A childless element closes itself half the time; otherwise it gets an explicit end tag,
        // and its text may be empty.
        if (children == 0 && Pick(0, 1)) {
            xml += "/>";
            return tree;
        }
        std::string text;
        // Text is written only right after ">", which is where the reader takes an element's value
        // from.
        xml += ">" + Encode(text, /*inAttribute=*/false);
        if (!text.empty()) tree += ":\"" + text + "\"";
        if (children > 0) {
            tree += "{";
            for (int i = 0; i < children; ++i) {
                // Only whitespace is written between children. The reader skips it there, but
                // other text after a child or comment is an error, as "<a>t<!-- c -->x</a>" shows.
                if (i > 0) xml += Space(0);
                if (Pick(0, 3) == 0)
                    xml += "<!-- " + std::string(Pick(0, 40), '-') + "x -->" + Space(0);
                tree += (i > 0 ? "," : "") + Element(xml, depth + 1);
            }
            tree += "}";
            xml += Space(0);
        }
        // Whitespace may sit between the end tag's name and ">".
        xml += "</" + name + Space(0) + ">";
        return tree;
    }

private:
    // Both bounds are inclusive, as for std::uniform_int_distribution.
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

    std::string Name() {
        static const char* const kParts[] = {
            "a",        "Z",      "q",    "_", ":", "7", "x", "\xC3\xA9", "\xE5\x90\x8D",
            "\xCE\xB1", "Button", "image"};
        std::string name;
        // Names have one to six parts. Because "7", "_" and ":" are among the parts, a name may
        // begin with any of them, and multi-byte letters appear anywhere.
        for (int n = Pick(1, 6); n > 0; --n) name += kParts[Pick(0, std::size(kParts) - 1)];
        return name;
    }

    std::string Space(int least) {
        static const char kSpace[] = {' ', '\t', '\r', '\n'};
        std::string s(least, ' ');
        // Writes `least` spaces, then zero to two of space, tab, CR or LF.
        for (int n = Pick(0, 2); n > 0; --n) s += kSpace[Pick(0, 3)];
        return s;
    }

    // Writes a random decoded text into `decoded` and returns it encoded.
    std::string Encode(std::string& decoded, bool inAttribute) {
        static const char* const kPlain[] = {"a",        "b",
                                             "Z",        "0",
                                             " ",        "\t",
                                             "\r\n",     "/",
                                             "=",        ";",
                                             "#",        "\xE9\x9B\xBE",
                                             "\xC3\xBC", "\xF0\x9F\x98\x80"};
        // One text in ten holds 30 to 300 pieces; the rest hold 0 to 20.
        const int length = Pick(0, 9) == 0 ? Pick(30, 300) : Pick(0, 20);
        std::string encoded;
        for (int i = 0; i < length; ++i) {
            // Kinds 0 to 4 each come up one time in twenty; the other fifteen values pick a plain
            // piece.
            const int kind = Pick(0, 19);
            if (kind == 0) {
                // A character reference stays as written.
                const bool reference = Pick(0, 1);
                decoded += reference ? "&#38;" : "&";
                encoded += reference ? "&#38;" : "&amp;";
            } else if (kind == 1) {
                // A raw "<" is written only inside attribute values; in text it would start a tag.
                decoded += "<", encoded += inAttribute && Pick(0, 1) ? "<" : "&lt;";
            } else if (kind == 2) {
                decoded += ">", encoded += Pick(0, 1) ? ">" : "&gt;";
            } else if (kind == 3) {
                decoded += "\"", encoded += "&quot;";
            } else if (kind == 4) {
                decoded += "'", encoded += Pick(0, 1) ? "'" : "&apos;";
            } else {
                const char* plain = kPlain[Pick(0, std::size(kPlain) - 1)];
                // Plain pieces, "\r\n" among them, must come back unchanged, so the reader must
                // not rewrite line ends.
                decoded += plain, encoded += plain;
            }
        }
        return encoded;
    }

    std::mt19937 m_random;
};

}  // namespace

TEST(XmlDocument, ReadsGeneratedDocumentsExactly) {
    // Runs two hundred seeds. Odd seeds start with a byte-order mark, a declaration and CR LF.
    for (unsigned seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(seed);
        DocumentWriter writer(seed);
        std::string xml = seed % 2 ? "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n" : "";
        std::string tree;
        // Every twentieth document is long enough to be read the way large ones are.
        const int roots = seed % 20 == 0 ? 60 : 1;
        xml += "<root>";
        // Elements sit under a fixed root, and their renderings are joined by commas, as Describe
        // does for children.
        for (int i = 0; i < roots; ++i) tree += (i ? "," : "") + writer.Element(xml, 1);
        xml += "</root>";
        XmlDocument doc;
        ASSERT_TRUE(Load(doc, xml))
            << Utf8(doc.GetLastErrorMessage()) << " at " << doc.GetLastErrorOffset();
        ASSERT_EQ(Describe(doc), "root{" + tree + "}");
        if (seed % 20 == 0) {
            // Makes sure the long documents really pass 64 KiB, so that path is actually
            // exercised.
            EXPECT_GT(xml.size(), 64u * 1024);
        }
    }
}

TEST(XmlDocument, KeepsSourceLinesOnlyWhenAsked) {
    // A byte-order mark, a comment spanning lines, attributes on lines of
    // their own, CR LF line ends, an element after text with line breaks.
    const std::string text =
        "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<!-- one\r\ntwo -->\r\n<Window a=\"1\"\r\n"
        "  b=\"x\ny\"\r\n  c=\"2\">\r\n  text\n\n  <Control/><Label\n/>\r\n</Window>";
    XmlDocument doc;
    doc.SetKeepLines(true);
    ASSERT_TRUE(doc.LoadFromMem(text.data(), text.size()));
    XmlNode window = doc.GetRoot();
    EXPECT_EQ(window.GetLine(), 4);
    EXPECT_EQ(window.GetAttributeLine(0), 4);
    EXPECT_EQ(window.GetAttributeLine(1), 5);
    EXPECT_EQ(window.GetAttributeLine(2), 7);  // the value before it held a line break
    EXPECT_EQ(window.GetAttributeLine(3), 0);  // out of range
    EXPECT_EQ(window.GetChild().GetLine(), 10);
    EXPECT_EQ(window.GetChild().GetSibling().GetLine(), 10);

    XmlDocument plain;
    ASSERT_TRUE(plain.LoadFromMem(text.data(), text.size()));
    // Without SetKeepLines, every line number is 0.
    EXPECT_EQ(plain.GetRoot().GetLine(), 0);
    EXPECT_EQ(plain.GetRoot().GetAttributeLine(0), 0);
}
