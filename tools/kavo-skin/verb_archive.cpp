// Skin archive verbs: pack a skin folder, list an archive, print a member.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "skin/skin_pack.h"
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
    std::vector<uint8_t> archive;
    std::vector<std::string> warnings;
    std::string error;
    const bool packed = PackSkinFolder(args[0], archive, error, &warnings);
    for (const std::string& w : warnings) std::fprintf(stderr, "warning: %s\n", Escape(w).c_str());
    if (!packed) return Fail(error);
    return WriteFile(args[2], archive) ? 0 : 1;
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
