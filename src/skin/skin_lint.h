#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavo {

class SkinArchive;

// One mistake found in a skin: the layout file (the archive member's name),
// the line (from 1; 0 when the whole file is meant) and what is wrong.
struct LintFinding {
    std::string file;
    int line = 0;
    std::string message;

    friend bool operator==(const LintFinding& a, const LintFinding& b) {
        return a.file == b.file && a.line == b.line && a.message == b.message;
    }
};

// "file:line: message", the form editors and build logs link to.
std::string FormatFinding(const LintFinding& finding);

// Checks every layout of a skin (each member whose name ends in ".xml") for
// the mistakes the client ignores without a word: elements and attributes
// that no class knows, values that only read by accident, image names and
// included layouts the skin lacks, pictures' source rectangles beyond the
// picture and floating controls placed outside the window. Findings come
// file by file in archive order, each file's in document order.
std::vector<LintFinding> LintSkin(const SkinArchive& skin);

// The same for one layout of the skin, by member name.
std::vector<LintFinding> LintLayout(const SkinArchive& skin, std::u16string_view file);

// The same for a layout given as bytes (named `file` in the findings), whose
// pictures and included layouts are looked for in `skin`.
std::vector<LintFinding> LintLayoutBytes(const SkinArchive& skin, const std::string& file,
                                         const std::vector<uint8_t>& bytes);

}  // namespace kavo
