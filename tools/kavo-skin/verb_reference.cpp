// kavo-skin reference: every element a layout may hold and every attribute
// each one reads, with the form of its value, as Markdown. It is made from
// the attribute tables the layout builder applies and the linter checks
// against, so the reference names exactly what the client reads.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "skin/attribute_table.h"
#include "skin/control.h"
#include "skin/layout_builder.h"
#include "skin/render.h"
#include "skin/wstring.h"
#include "verbs.h"

namespace kavo::tool {
namespace {

// Converts a UTF-16 name for printf by way of WString.
std::string Utf8(std::u16string_view s) {
    return WString(s).ToUtf8();
}

// How a careful layout writes a value of each kind.
const char* KindText(AttributeKind kind) {
    // Gives the text for the value column of a table. A kind outside the switch prints an empty
    // cell.
    switch (kind) {
        case AttributeKind::Text: return "text";
        case AttributeKind::Bool: return "`true` or `false`";
        case AttributeKind::Int: return "a whole number";
        case AttributeKind::Length: return "a whole number, not negative (a negative one is ignored)";
        case AttributeKind::Pair: return "two numbers `cx,cy`";
        case AttributeKind::Quad: return "four numbers `l,t,r,b`";
        case AttributeKind::Color: return "a colour `#AARRGGBB`";
        case AttributeKind::BkColor: return "a colour `#AARRGGBB` (spaces before it are skipped)";
        case AttributeKind::IntOrQuad: return "one number, or four `l,t,r,b`";
        case AttributeKind::Align: return "words among `left`, `center`, `right`, `top`, `vcenter`, `bottom`";
        case AttributeKind::Image: return "an [image description](#image-descriptions)";
        case AttributeKind::Unused: return "any (read, without effect in this client)";
    }
    return "";
}

// The names of a schema's chain, each once, in the chain's order.
std::vector<std::u16string_view> UniqueNames(const AttributeSchema& schema) {
    // Keeps the first occurrence of each name and drops later repeats along the chain, with a
    // linear search per name.
    std::vector<std::u16string_view> names;
    for (std::u16string_view name : schema.Names())
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    return names;
}

// Builds Markdown heading anchors: a class heading "Button" is linked as "#button". Only A–Z are
// changed.
std::string LowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Dereferences Find for each name, so every name passed must be one the schema knows. The callers
// pass the schema's own names or a subset of them.
void PrintTable(const AttributeSchema& schema, const std::vector<std::u16string_view>& names) {
    std::printf("| attribute | value |\n|---|---|\n");
    for (std::u16string_view name : names)
        std::printf("| `%s` | %s |\n", Utf8(name).c_str(), KindText(*schema.Find(name)));
    std::printf("\n");
}

int Reference(const Args& args) {
    if (!args.empty()) {
        std::fprintf(stderr, "error: reference takes no arguments\n");
        return 2;
    }
    std::printf(
        "A layout is a document whose root is `Window`. Directly under the root\n"
        "come the declarations (`Font`, `Image`, `Default`, `Include`) and one\n"
        "control, which fills the window; containers hold further controls. An\n"
        "attribute not listed for its element is ignored by the client and\n"
        "reported by `kavo-skin lint` and `kavo-brand check`.\n\n");

    // The root's table comes from WindowAttributes rather than an element lookup.
    std::printf("### Window\n\nThe root: the window's own settings.\n\n");
    PrintTable(WindowAttributes(), UniqueNames(WindowAttributes()));
    const char* const declarations[] = {"Font", "Image", "Default", "Include"};
    for (const char* element : declarations) {
        // The lookup result is dereferenced, so each of these four declaration names must have a
        // schema.
        const AttributeSchema& schema = *FindElementAttributes(WString::FromUtf8(element).view());
        std::printf("### %s\n\n", element);
        PrintTable(schema, UniqueNames(schema));
    }

    // What every control reads comes once; each class then lists what it
    // reads beyond that.
    std::vector<std::u16string_view> classes = BuiltinControlNames();
    // Sorting by UTF-16 code units fixes the order of the class sections and keeps `reads`, built
    // next, aligned by index with `classes`.
    std::sort(classes.begin(), classes.end());
    std::vector<std::vector<std::u16string_view>> reads;
    // Each class is instantiated only to read its attribute chain; reads[i] belongs to classes[i].
    for (std::u16string_view name : classes) reads.push_back(UniqueNames(CreateBuiltinControl(name)->GetAttributes()));
    // Starts from the first class's names and removes any name some class lacks, leaving the
    // intersection in the first class's order. If one class reads {name, pos, text} and another
    // {name, pos, image}, common is {name, pos}.
    std::vector<std::u16string_view> common = reads.empty() ? std::vector<std::u16string_view>() : reads.front();
    for (const std::vector<std::u16string_view>& names : reads)
        common.erase(std::remove_if(common.begin(), common.end(),
                                    [&](std::u16string_view n) {
                                        return std::find(names.begin(), names.end(), n) == names.end();
                                    }),
                     common.end());
    if (!classes.empty()) {
        std::printf("### Every control\n\nWhat every control class below reads, besides its own.\n\n");
        // `common` is a subset of the first class's names, so that class's schema can describe
        // every row.
        PrintTable(CreateBuiltinControl(classes.front())->GetAttributes(), common);
    }
    // True when every name of `part` is also in `whole`; an empty `part` is always within.
    auto within = [](const std::vector<std::u16string_view>& part, const std::vector<std::u16string_view>& whole) {
        for (std::u16string_view n : part)
            if (std::find(whole.begin(), whole.end(), n) == whole.end()) return false;
        return true;
    };
    for (size_t i = 0; i < classes.size(); ++i) {
        const std::unique_ptr<Control> control = CreateBuiltinControl(classes[i]);
        // The class reading the most of what this one reads, and nothing
        // else: this one is described as that one and the rest.
        size_t base = classes.size();
        // A candidate base must read strictly fewer names, more than the common set, and only
        // names this class reads. The largest such class wins, and a tie keeps the earlier one in
        // sorted order. For a class reading common+{text, image}, a class reading common+{text}
        // qualifies and leaves {image} as its own.
        for (size_t j = 0; j < classes.size(); ++j)
            if (reads[j].size() < reads[i].size() && reads[j].size() > common.size() && within(reads[j], reads[i]) &&
                (base == classes.size() || reads[j].size() > reads[base].size()))
                base = j;
        // With no base, the class is described against the common set.
        const std::vector<std::u16string_view>& inherited = base < classes.size() ? reads[base] : common;
        std::vector<std::u16string_view> own;
        for (std::u16string_view n : reads[i])
            if (std::find(inherited.begin(), inherited.end(), n) == inherited.end()) own.push_back(n);
        // A non-null AsContainer decides the container wording.
        std::printf("### %s\n\n%s ", Utf8(classes[i]).c_str(),
                    control->AsContainer() ? "A container: the controls inside it are laid out in it."
                                           : "Holds no other control.");
        // The link target uses the same lowering as the heading anchor for the base class.
        const std::string basis = base < classes.size() ? "[" + Utf8(classes[base]) + "](#" +
                                                              LowerAscii(Utf8(classes[base])) + ") reads"
                                                        : "[every control](#every-control) reads";
        // A class reading nothing beyond its basis gets no table.
        if (own.empty()) {
            std::printf("Reads what %s.\n\n", basis.c_str());
        } else {
            std::printf("Reads what %s, and:\n\n", basis.c_str());
            PrintTable(control->GetAttributes(), own);
        }
    }

    std::printf(
        "### Image descriptions\n\n"
        "An image attribute names a picture of the skin, alone (`file.png`) or\n"
        "with keys: `file='file.png' source='0,0,20,20' corner='2,2,2,2'`. The keys:\n\n");
    // Image keys are documented from their own table, like the elements.
    PrintTable(ImageDescriptionKeys(), UniqueNames(ImageDescriptionKeys()));
    return 0;
}

}  // namespace

// The usage starts with spaces because the verb takes no arguments.
KAVO_VERB("reference", "   print every layout element and attribute the client reads, as Markdown", Reference);

}  // namespace kavo::tool
