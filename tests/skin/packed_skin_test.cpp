// The skin archive and data files as the build packs and embeds them.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "resources/embedded_resources.h"
#include "skin/wstring.h"
#include "skin/zip_archive.h"

namespace {

namespace fs = std::filesystem;

// Checks that each resource embedded in the binary equals the file the build packs or ships, and
// that the embedded skin archive holds the skin folder. The fixture opens the archive from the
// embedded bytes before every test, and Member reads one member under a byte limit. The last test
// scans shipped layouts for picture names and requires every name it finds to be a readable
// member.
const std::string kResources = KAVO_SOURCE_DIR "/resources/";
const std::string kSkinDir = kResources + "skin/";
const std::string kPackedArchive = KAVO_BINARY_DIR "/resources/skin.zip";

// Pictures have no limit of their own here; this only keeps a bad archive
// from allocating without bound.
constexpr size_t kPictureLimit = 64u << 20;

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string, which is
// why callers check existence or non-emptiness before comparing.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Folds only ASCII A to Z, so bytes of multibyte UTF-8 names stay as they are; "Bg.PNG" becomes
// "bg.png".
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

std::u16string Utf16(const std::string& utf8) {
    return kavo::WString::FromUtf8(utf8).str();
}

class PackedSkin : public ::testing::Test {
protected:
    void SetUp() override {
        std::string_view bytes = kavo::resources::SkinArchive();
        // A fatal failure here ends the test before any member is read, and the archive's own
        // error text is printed.
        ASSERT_TRUE(m_archive.Open(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
            << m_archive.GetError();
    }

    // A failed read is recorded without stopping the test, so the byte comparison that follows
    // still runs on whatever out holds.
    std::string Member(const std::string& name, size_t limit) {
        std::vector<uint8_t> out;
        kavo::ArchiveResult r = m_archive.ReadMember(Utf16(name), out, limit);
        EXPECT_TRUE(r.ok()) << r.message;
        return std::string(out.begin(), out.end());
    }

    kavo::SkinArchive m_archive;
};

TEST_F(PackedSkin, EmbeddedDataAreTheBuiltFiles) {
    struct Case {
        const char* what;
        std::string_view embedded;
        std::string path;
    } cases[] = {
        {"skin archive", kavo::resources::SkinArchive(), kPackedArchive},
        {"configuration", kavo::resources::ClientConfig(), kResources + "config.xml"},
        {"icon", kavo::resources::AppIcon(), kResources + "app.ico"},
        {"tray menu", kavo::resources::TrayMenu(), kResources + "tray_menu.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(fs::exists(c.path));
        EXPECT_FALSE(c.embedded.empty());
        // EXPECT_TRUE on the comparison reports only pass or fail instead of printing both byte
        // strings.
        EXPECT_TRUE(c.embedded == ReadFile(c.path));
    }
}

// Every file of the skin folder is a member, byte for byte, in the order a
// file manager shows them (letters compared without case).
TEST_F(PackedSkin, HoldsEverySkinFileInCaseFoldedOrder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(kSkinDir)) {
        if (entry.is_regular_file()) files.push_back(entry.path().filename().u8string());
    }
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
        // Names equal under case folding fall back to raw bytes, so "A.png" sorts before "a.png"
        // because 'A' is below 'a'.
        return Lower(a) != Lower(b) ? Lower(a) < Lower(b) : a < b;
    });
    // An exact count makes an extra member fail as surely as an absent one, and GetName at each
    // index below proves the order.
    ASSERT_EQ(m_archive.GetCount(), static_cast<int>(files.size()));
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        EXPECT_EQ(m_archive.GetName(static_cast<int>(i)), files[i]);
        EXPECT_TRUE(Member(files[i], kPictureLimit) == ReadFile(kSkinDir + files[i]));
    }
}

// Names of archive members in a layout: `file='...'` inside image
// descriptions, and image attributes that hold a bare file name.
std::set<std::string> NamedMembers(const std::string& layout) {
    std::set<std::string> names;
    static const std::regex kFile("file='([^']+)'");
    // Values containing =, ' or " are left to kFile, so bkimage="file='red' dest='0,0,30,20'"
    // yields only red, while normalimage="grey" yields grey.
    static const std::regex kBareImage("[a-z]*image=\"([^\"=']+)\"");
    for (const std::regex* re : {&kFile, &kBareImage}) {
        for (auto it = std::sregex_iterator(layout.begin(), layout.end(), *re);
             it != std::sregex_iterator(); ++it) {
            // The set keeps each name once, so a picture used by many controls is looked up a
            // single time.
            names.insert((*it)[1]);
        }
    }
    return names;
}

TEST_F(PackedSkin, HoldsEveryMemberTheLayoutsName) {
    struct Case {
        const char* layout;
        const char* oneNamedPicture;  // proves the scan finds names at all
    } cases[] = {
        {"login.xml", "loginBg.png"},
        {"loginWebWnd.xml", nullptr},
        {"playGameWindow.xml", "PlayGameBg.png"},
        {"setWnd.xml", "bg.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        std::string layout = Member(c.layout, kavo::SkinArchive::kMaxLayoutBytes);
        ASSERT_FALSE(layout.empty());
        std::set<std::string> names = NamedMembers(layout);
        if (c.oneNamedPicture) {
            EXPECT_EQ(names.count(c.oneNamedPicture), 1u);
        }
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            EXPECT_GE(m_archive.Find(Utf16(name)), 0);
            EXPECT_FALSE(Member(name, kPictureLimit).empty());
        }
    }
}

}  // namespace
