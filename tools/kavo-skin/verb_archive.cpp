// Skin archive verbs: pack a skin folder, list an archive, print a member.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "skin/wstring.h"
#include "skin/zip_archive.h"
#include "skin/zip_writer.h"
#include "verbs.h"

namespace kavo::tool {
namespace {

namespace fs = std::filesystem;

// `cat` refuses members above this size rather than allocating whatever a
// damaged archive declares.
constexpr size_t kMaxCatBytes = 256u << 20;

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

bool CollectSkinFiles(const std::string& dir, std::vector<SkinFile>& files) {
    std::error_code ec;
    fs::directory_iterator it(fs::u8path(dir), ec), end;
    if (ec) return Fail("cannot list " + dir + ": " + ec.message()), false;
    for (; it != end; it.increment(ec)) {
        std::string name = it->path().filename().u8string();
        if (it->is_directory(ec)) {
            std::fprintf(stderr, "warning: skipping folder %s\n", Escape(name).c_str());
            continue;
        }
        if (!it->is_regular_file(ec)) continue;
        if (!IsValidUtf8(name)) return Fail("file name is not UTF-8: " + Escape(name)), false;
        SkinFile file{name, {}};
        if (!ReadFile(it->path().u8string(), file.bytes)) return false;
        files.push_back(std::move(file));
    }
    if (ec) return Fail("cannot list " + dir + ": " + ec.message()), false;
    std::sort(files.begin(), files.end(), PackOrderLess);
    for (size_t i = 1; i < files.size(); ++i) {
        if (LowerAscii(files[i].name) == LowerAscii(files[i - 1].name)) {
            return Fail("'" + files[i - 1].name + "' and '" + files[i].name +
                        "' differ only in case: the client could never find the second"),
                   false;
        }
    }
    return true;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(fs::u8path(path), std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    f.close();
    if (!f) return Fail("cannot write " + path), false;
    return true;
}

int Pack(const Args& args) {
    if (args.size() != 3 || args[1] != "-o") return Fail("usage: kavo-skin pack DIR -o ARCHIVE");
    std::vector<SkinFile> files;
    if (!CollectSkinFiles(args[0], files)) return 1;
    ZipWriter writer;
    for (const SkinFile& file : files) {
        if (!writer.Add(file.name, file.bytes, ChooseMethod(file))) return Fail(writer.GetError());
    }
    return WriteFile(args[2], writer.Finish()) ? 0 : 1;
}

bool OpenArchive(const std::string& path, std::string& bytes, SkinArchive& archive) {
    if (!ReadFile(path, bytes)) return false;
    if (!archive.Open(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {
        return Fail(path + ": " + archive.GetError()), false;
    }
    return true;
}

std::string MethodName(uint16_t method) {
    if (method == ZipWriter::kStored) return "stored";
    if (method == ZipWriter::kDeflated) return "deflated";
    return "method" + std::to_string(method);
}

int List(const Args& args) {
    if (args.size() != 1) return Fail("usage: kavo-skin ls ARCHIVE");
    std::string bytes;
    SkinArchive archive;
    if (!OpenArchive(args[0], bytes, archive)) return 1;
    for (int i = 0; i < archive.GetCount(); ++i) {
        std::printf("%s\t%u\t%s\t%u\n", Escape(archive.GetName(i)).c_str(), archive.GetSize(i),
                    MethodName(archive.GetMethod(i)).c_str(), archive.GetCompressedSize(i));
    }
    return 0;
}

int Cat(const Args& args) {
    if (args.size() != 2) return Fail("usage: kavo-skin cat ARCHIVE NAME");
    std::string bytes;
    SkinArchive archive;
    if (!OpenArchive(args[0], bytes, archive)) return 1;
    std::vector<uint8_t> member;
    ArchiveResult result = archive.ReadMember(WString::FromUtf8(args[1]), member, kMaxCatBytes);
    if (!result.ok()) return Fail(args[0] + ": " + result.message);
    std::fwrite(member.data(), 1, member.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : Fail("cannot write to standard output");
}

}  // namespace

KAVO_VERB("pack", "DIR -o ARCHIVE   pack every file of DIR into a skin archive", Pack);
KAVO_VERB("ls", "ARCHIVE   list members: name, size, method, packed size (tab-separated)", List);
KAVO_VERB("cat", "ARCHIVE NAME   print a member, found as the client finds it", Cat);

}  // namespace kavo::tool
