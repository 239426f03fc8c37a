// The operator document's addresses.

#include <gtest/gtest.h>

#include <string>

#include "app/operator_urls.h"
#include "skin/xml_document.h"

namespace kavo {
namespace {

// Operator addresses follow the same rules as the client configuration: only an element whose
// first attribute is value applies, a later element wins, and unknown elements are ignored.
TEST(OperatorUrls, TheDocumentsAddressesReplaceThoseItNames) {
    const std::string text =
        "<operator><officialURL value=\"https://a.example/\"/><forumURL id=\"x\" value=\"no\"/>"
        "<rechargeURL value=\"https://a.example/pay?x=1&amp;y=2\"/><supportURL/>"
        "<rechargeURL value=\"https://a.example/pay2\"/><publisher value=\"P\"/></operator>";
    XmlDocument document;
    ASSERT_TRUE(document.LoadFromMem(text.data(), text.size()));
    // The initial values are official, forum, support and recharge, in that order, as the
    // expectations below show.
    OperatorUrls urls{u"o", u"f", u"s", u"r"};
    ReadOperatorUrls(document, urls);
    EXPECT_EQ(urls.official, WString(u"https://a.example/"));
    EXPECT_EQ(urls.forum, WString(u"f"));    // first attribute is not value
    EXPECT_EQ(urls.support, WString(u"s"));  // no attribute
    EXPECT_EQ(urls.recharge, WString(u"https://a.example/pay2"));  // the later one wins

    XmlDocument broken;
    // Nine bytes, an unfinished root, so the load fails and the addresses read before are kept.
    broken.LoadFromMem("<operator", 9);
    ReadOperatorUrls(broken, urls);
    EXPECT_EQ(urls.official, WString(u"https://a.example/"));
}

}  // namespace
}  // namespace kavo
