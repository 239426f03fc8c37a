// Verbs that show how the client reads its documents: `xml` prints the element
// tree of any document, `config` the configuration record it yields.
#include <cstdio>
#include <string>

#include "app/client_config.h"
#include "skin/xml_document.h"
#include "verbs.h"

namespace kavo::tool {

namespace {

// Converts with AppendUtf16AsUtf8 rather than through WString.
std::string Utf8(std::u16string_view s) {
    std::string out;
    AppendUtf16AsUtf8(s, out);
    return out;
}

// Escapes with Escape and then wraps in double quotes, so a value holding quotes or newlines stays
// on one printed line.
std::string Quoted(std::u16string_view s) {
    return "\"" + Escape(Utf8(s)) + "\"";
}

// Indents two spaces per depth and lists attributes in index order. The node's text is added only
// when it is not empty.
void PrintElement(const XmlNode& node, int depth) {
    std::string line(static_cast<size_t>(depth) * 2, ' ');
    line += Utf8(node.GetName());
    for (int i = 0; i < node.GetAttributeCount(); ++i) {
        line += " " + Utf8(node.GetAttributeName(i)) + "=" + Quoted(node.GetAttributeValue(i));
    }
    if (!node.GetValue().empty()) line += " text=" + Quoted(node.GetValue());
    std::printf("%s\n", line.c_str());
}

// Every top-level element with its subtree, in document order. The walk
// follows the parent links instead of recursing, so deep documents are fine.
void PrintTree(const XmlDocument& document) {
    // Depth-first in document order: descend to the first child when there is one. Otherwise climb
    // until a node with a next sibling is found. Climbing above the top-level elements gives an
    // invalid node and ends the walk, and depth rises and falls with each step.
    XmlNode node = document.GetRoot();
    int depth = 0;
    while (node.IsValid()) {
        PrintElement(node, depth);
        if (node.HasChildren()) {
            node = node.GetChild();
            ++depth;
            continue;
        }
        while (node.IsValid() && !node.GetSibling().IsValid()) {
            node = node.GetParent();
            --depth;
        }
        if (node.IsValid()) node = node.GetSibling();
    }
}

// Returns false only when the file cannot be read. A parse failure still returns true, and callers
// test IsValid themselves.
bool LoadFile(const std::string& path, XmlDocument& document) {
    std::string bytes;
    if (!ReadFile(path, bytes)) return false;
    document.LoadFromMem(bytes.data(), bytes.size());
    return true;
}

int XmlVerb(const Args& args) {
    if (args.size() != 1) return Fail("usage: kavo-skin xml FILE");
    XmlDocument document;
    if (!LoadFile(args[0], document)) return 1;
    if (!document.IsValid()) {
        // Fail prints the parser's message; its return value is not used here, and a second stderr
        // line adds the offset and surrounding text.
        Fail(document.GetLastErrorMessage().ToUtf8());
        std::fprintf(stderr, "  at offset %zu: %s\n", document.GetLastErrorOffset(),
                     Quoted(document.GetLastErrorLocation()).c_str());
        return 1;
    }
    PrintTree(document);
    return 0;
}

// Prints a rectangle as "left,top,right,bottom".
std::string RectText(const Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}

int ConfigVerb(const Args& args) {
    if (args.size() != 1) return Fail("usage: kavo-skin config FILE");
    XmlDocument document;
    if (!LoadFile(args[0], document)) return 1;
    // A document the client cannot read leaves the defaults, as at start-up.
    if (!document.IsValid()) {
        std::fprintf(stderr, "note: document not read (%s); defaults shown\n",
                     document.GetLastErrorMessage().ToUtf8().c_str());
    }
    CClientConfig config;
    // The result is ignored on purpose, so whatever was not read shows the CClientConfig defaults.
    ReadClientConfig(document, config);
    std::printf("loginURL: %s\n", Quoted(config.loginURL).c_str());
    std::printf("playGamekeyWord: %s\n", Quoted(config.playGamekeyWord).c_str());
    std::printf("clientName: %s\n", Quoted(config.clientName).c_str());
    // Fixed print order, one "name: l,t,r,b" line each.
    const std::pair<const char*, const Rect*> rects[] = {
        {"officialRect", &config.officialRect}, {"forumRect", &config.forumRect},
        {"supportRect", &config.supportRect},   {"rechargeRect", &config.rechargeRect},
        {"closeRect", &config.closeRect},       {"miniRect", &config.miniRect},
        {"loginWebRect", &config.loginWebRect},
    };
    for (const auto& [name, rect] : rects) std::printf("%s: %s\n", name, RectText(*rect).c_str());
    std::printf("loginFrameSize: %d,%d\n", config.loginFrameSize.cx, config.loginFrameSize.cy);
    return 0;
}

}  // namespace

// Both verbs take exactly one file and exit 1 on a usage or read failure; `xml` also exits 1 on a
// parse failure.
KAVO_VERB("xml", "FILE    print the element tree of a document (or its error)", XmlVerb);
KAVO_VERB("config", "FILE    print the configuration record a document yields", ConfigVerb);

}  // namespace kavo::tool
