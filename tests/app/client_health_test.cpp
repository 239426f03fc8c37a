// Whether a brand's operator document opts into health reports: only
// <healthReport value="on"/> does; a brand without it sends what it always sent.

#include <gtest/gtest.h>

#include <string>

#include "app/client_health.h"
#include "skin/xml_document.h"

namespace kavo {
namespace {

TEST(HealthReportOptIn, OnlyAnExplicitOnOptsIn) {
    struct Case {
        const char* document;
        bool on;
    };
    const Case cases[] = {
        {"<operator><healthReport value=\"on\"/></operator>", true},
        {"<operator><package value=\"p\"/>\n\t<healthReport value=\"on\"/></operator>", true},
        {"<operator><package value=\"p\"/></operator>", false},
        {"<operator><healthReport value=\"off\"/></operator>", false},
        {"<operator><healthReport value=\"ON\"/></operator>", false},
        {"<operator><healthReport/></operator>", false},
        {"<operator><healthReport value=\"on\"", false},
    };
    for (const Case& c : cases) {
        XmlDocument document;
        document.LoadFromMem(c.document, std::string(c.document).size());
        EXPECT_EQ(ReadHealthReport(document), c.on) << c.document;
    }
}

}  // namespace
}  // namespace kavo
