// The compiled-in resources come back byte for byte by their identifiers.

#include <cstring>
#include <string>

#include "resource_ids.h"
#include "skin/resources.h"
#include "test_support.h"
#include "tiny_test.h"

namespace kavo::wintest {

namespace {

// Reads a resource of the running executable for one type, id and language, pinning the language,
// unlike the client's lookup. Returns an empty string when the resource is not found, not loaded
// or not locked.
std::string ResourceBytes(const wchar_t* type, int id, WORD language) {
    HMODULE module = ::GetModuleHandleW(nullptr);
    HRSRC found = ::FindResourceExW(module, type, MAKEINTRESOURCEW(id), language);
    if (!found) return {};
    HGLOBAL loaded = ::LoadResource(module, found);
    const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
    return bytes ? std::string(static_cast<const char*>(bytes), ::SizeofResource(module, found))
                 : std::string();
}

// Language ids for the language-specific checks below.
const WORD kChinese = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
const WORD kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

}  // namespace

// Each type appears in upper and lower case, so the client's lookup must find the same bytes for
// either spelling.
KT_TEST(DataResourcesEqualTheirFiles) {
    struct Row {
        int id;
        const char16_t* type;
        std::string file;
    };
    const std::string source = KAVO_SOURCE_DIR;
    const Row rows[] = {
        {IDR_SKIN_ARCHIVE, u"ZIPRES", KAVO_SKIN_ARCHIVE},
        {IDR_SKIN_ARCHIVE, u"zipres", KAVO_SKIN_ARCHIVE},
        {IDR_CLIENT_CONFIG, u"xml", source + "/resources/config.xml"},
        {IDR_CLIENT_CONFIG, u"XML", source + "/resources/config.xml"},
    };
    for (const Row& row : rows) {
        KT_SCOPE(std::to_string(row.id) + " " + tiny::Show(std::u16string(row.type)));
        const std::string expected = ReadHostFile(row.file);
        // An empty file means a wrong path; stopping here avoids comparing two empty strings.
        KT_REQUIRE(!expected.empty());
        const std::string_view actual = TestPlatform().Resources().FindResource(row.id, row.type);
        // Sizes are compared first, so a mismatch reports both lengths before the bulk comparison.
        KT_CHECK_EQ(actual.size(), expected.size());
        KT_CHECK(actual == expected);
    }
}

KT_TEST(ResourcesCarryTheirLanguages) {
    const std::string config = ReadHostFile(std::string(KAVO_SOURCE_DIR) + "/resources/config.xml");
    // The config must be stored under simplified Chinese, the manifest under US English and the
    // version resource under Chinese. Any other language gives an empty string and fails.
    KT_CHECK(ResourceBytes(L"XML", IDR_CLIENT_CONFIG, kChinese) == config);
    const std::string manifest =
        ReadHostFile(std::string(KAVO_SOURCE_DIR) + "/resources/kavo.manifest");
    KT_REQUIRE(!manifest.empty());
    KT_CHECK(ResourceBytes(RT_MANIFEST, 1, kEnglish) == manifest);
    KT_CHECK(!ResourceBytes(RT_VERSION, 1, kChinese).empty());
}

// What res://<the executable>/netError.html and its picture are served from.
KT_TEST(TheOwnPageAndItsPictureAreHtmlResources) {
    HMODULE module = ::GetModuleHandleW(nullptr);
    for (const char* file : {"netError.html", "netError.png"}) {
        KT_SCOPE(file);
        const std::string expected =
            ReadHostFile(std::string(KAVO_SOURCE_DIR) + "/resources/skin/" + file);
        KT_REQUIRE(!expected.empty());
        // The ASCII file name, widened character by character, is the resource name.
        const std::wstring name = std::wstring(file, file + std::strlen(file));
        // Looked up by name under the numeric HTML resource type, with no language given.
        HRSRC found = ::FindResourceW(module, name.c_str(), MAKEINTRESOURCEW(23));
        KT_REQUIRE(found != nullptr);
        HGLOBAL loaded = ::LoadResource(module, found);
        const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
        KT_REQUIRE(bytes != nullptr);
        KT_CHECK(std::string(static_cast<const char*>(bytes), ::SizeofResource(module, found)) ==
                 expected);
    }
}

KT_TEST(MissingResourcesAreEmpty) {
    // An existing id under the wrong type and an unknown id both give an empty view.
    KT_CHECK(TestPlatform().Resources().FindResource(IDR_CLIENT_CONFIG, u"ZIPRES").empty());
    KT_CHECK(TestPlatform().Resources().FindResource(999, u"XML").empty());
}

KT_TEST(TheTrayMenuHoldsItsTwoCommands) {
    HMENU menu = ::LoadMenuW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_TRAY_MENU));
    KT_REQUIRE(menu != nullptr);
    // The menu bar holds one entry, an unnamed popup, so GetMenuStringW copies no characters for
    // it and returns 0.
    KT_CHECK_EQ(::GetMenuItemCount(menu), 1);
    HMENU popup = ::GetSubMenu(menu, 0);
    KT_REQUIRE(popup != nullptr);
    wchar_t caption[16] = {L'?'};
    KT_CHECK_EQ(::GetMenuStringW(menu, 0, caption, 16, MF_BYPOSITION), 0);
    KT_REQUIRE(::GetMenuItemCount(popup) == 2);
    struct Item {
        UINT id;
        std::u16string text;
    };
    // Command ids and captions, in menu order.
    const Item items[] = {{IDM_SHOW_GAME, u"显示游戏界面"}, {IDM_EXIT_GAME, u"退出游戏"}};
    for (int i = 0; i < 2; ++i) {
        KT_SCOPE("item " + std::to_string(i));
        KT_CHECK_EQ(::GetMenuItemID(popup, i), items[i].id);
        wchar_t text[64] = {};
        ::GetMenuStringW(popup, i, text, 64, MF_BYPOSITION);
        // wchar_t and char16_t are both UTF-16 on Windows, so the buffer is read as a u16string.
        KT_CHECK_EQ(std::u16string(reinterpret_cast<const char16_t*>(text)), items[i].text);
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_FTYPE | MIIM_STATE;
        KT_REQUIRE(::GetMenuItemInfoW(popup, i, TRUE, &info));
        // Both items are plain commands: no separator or radio style, and not checked, default or
        // disabled.
        KT_CHECK_EQ(info.fType & (MFT_SEPARATOR | MFT_RADIOCHECK), 0u);
        KT_CHECK_EQ(info.fState & (MFS_CHECKED | MFS_DEFAULT | MFS_DISABLED), 0u);
    }
    ::DestroyMenu(menu);
}

KT_TEST(TheIconLoadsAtTheSizesTheClientAsksFor) {
    Platform& p = TestPlatform();
    // Two sizes are tried: 48 pixels and the system's small-icon width.
    for (int size : {48, p.GetMetric(kSmCxSmIcon)}) {
        KT_SCOPE("size " + std::to_string(size));
        IconHandle icon = p.LoadIconResource(IDI_APP, size, size);
        KT_REQUIRE(icon != nullptr);
        IconPixels pixels;
        KT_CHECK(p.GetIconPixels(icon, pixels));
        KT_CHECK_EQ(pixels.width, size);
        KT_CHECK_EQ(pixels.height, size);
        KT_CHECK_EQ(pixels.argb.size(), static_cast<size_t>(size) * size);
        // The icon is drawn with a transparent surround and an opaque middle.
        if (pixels.argb.size() == static_cast<size_t>(size) * size) {
            KT_CHECK_EQ(pixels.argb[0] >> 24, 0u);
            // The centre pixel is at row size / 2, column size / 2. For 48 that is index 24 * 48 +
            // 24 = 1176.
            KT_CHECK_EQ(pixels.argb[static_cast<size_t>(size / 2) * size + size / 2] >> 24, 255u);
        }
        p.DestroyIcon(icon);
    }
    // An unknown id gives a null icon.
    KT_CHECK(p.LoadIconResource(999, 16, 16) == nullptr);
}

}  // namespace kavo::wintest
