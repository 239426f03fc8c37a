#include "skin/skin_pack.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "skin/wstring.h"
#include "skin/zip_writer.h"

namespace kavo {

namespace {

namespace fs = std::filesystem;

struct SkinFile {
    std::string name;  // UTF-8
    std::string bytes;
};

std::string LowerAscii(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

bool IsValidUtf8(const std::string& s) {
    return WString::FromUtf8(s).ToUtf8() == s;
}

// Archive order: names compared with ASCII letters in lower case, then as
// bytes. This is the order a designer sees in a file manager and the order
// the skin has always shipped in (close_h.png before closebtn.png,
// PlayGameBg.png between minimize_p.png and playGameWindow.xml). The order
// matters to lookups only when two names differ in case alone, and those are
// refused below.
bool PackOrderLess(const SkinFile& a, const SkinFile& b) {
    std::string la = LowerAscii(a.name), lb = LowerAscii(b.name);
    return la != lb ? la < lb : a.name < b.name;
}

// A member is deflated when that makes it smaller and stored otherwise. Layouts
// and bitmaps always shrink; most PNG pictures are compressed already and
// would grow by a few bytes, so they are stored, while a PNG with slack in it
// (a large artwork, a tiny picture with a large header) is deflated. This is
// how the skin has always been packed: loginBg.png and PlayGameBg.png
// deflated, the button strips stored.
uint16_t ChooseMethod(const SkinFile& file) {
    const auto* data = reinterpret_cast<const uint8_t*>(file.bytes.data());
    size_t deflated = DeflateRaw(data, file.bytes.size()).size();
    return deflated > 0 && deflated < file.bytes.size() ? ZipWriter::kDeflated : ZipWriter::kStored;
}

bool Fail(std::string& error, std::string message) {
    error = std::move(message);
    return false;
}

bool CollectSkinFiles(const std::string& dir, std::vector<SkinFile>& files, std::string& error,
                      std::vector<std::string>* warnings) {
    std::error_code ec;
    fs::directory_iterator it(fs::u8path(dir), ec), end;
    if (ec) return Fail(error, "cannot list " + dir + ": " + ec.message());
    for (; it != end; it.increment(ec)) {
        std::string name = it->path().filename().u8string();
        if (it->is_directory(ec)) {
            if (warnings) warnings->push_back("skipping folder " + name);
            continue;
        }
        if (!it->is_regular_file(ec)) continue;
        if (!IsValidUtf8(name)) return Fail(error, "file name is not UTF-8: " + name);
        SkinFile file{name, {}};
        std::ifstream in(it->path(), std::ios::binary);
        file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) return Fail(error, "cannot read " + it->path().u8string());
        files.push_back(std::move(file));
    }
    if (ec) return Fail(error, "cannot list " + dir + ": " + ec.message());
    std::sort(files.begin(), files.end(), PackOrderLess);
    for (size_t i = 1; i < files.size(); ++i) {
        if (LowerAscii(files[i].name) == LowerAscii(files[i - 1].name)) {
            return Fail(error, "'" + files[i - 1].name + "' and '" + files[i].name +
                                   "' differ only in case: the client could never find the second");
        }
    }
    return true;
}

}  // namespace

bool PackSkinFolder(const std::string& dir, std::vector<uint8_t>& archive, std::string& error,
                    std::vector<std::string>* warnings) {
    std::vector<SkinFile> files;
    if (!CollectSkinFiles(dir, files, error, warnings)) return false;
    ZipWriter writer;
    for (const SkinFile& file : files) {
        if (!writer.Add(file.name, file.bytes, ChooseMethod(file))) return Fail(error, writer.GetError());
    }
    archive = writer.Finish();
    return true;
}

}  // namespace kavo
