// The tray menu resource and the application icon as the platform reads them.

#include <gtest/gtest.h>

#include <string>

#include "platform/gtk/gtk_resources.h"
#include "platform/gtk/gtk_tray.h"
#include "resource_ids.h"

namespace kavo::gtk {
namespace {

// The resource is found by its number and the type name "menu", and ParseMenuPopup's second
// argument picks a popup by its index from 0. The shipped menu's first popup holds exactly these
// two commands, in this order.
TEST(TrayMenu, ShippedMenuHasTheTwoCommands) {
    GtkResources resources;
    std::vector<MenuEntry> items =
        ParseMenuPopup(resources.FindResource(IDR_TRAY_MENU, u"menu"), 0);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, IDM_SHOW_GAME);
    EXPECT_EQ(items[0].text, "显示游戏界面");
    EXPECT_EQ(items[1].id, IDM_EXIT_GAME);
    EXPECT_EQ(items[1].text, "退出游戏");
    // Asking for popup index 1 must give an empty list, not items from the first popup.
    EXPECT_TRUE(ParseMenuPopup(resources.FindResource(IDR_TRAY_MENU, u"MENU"), 1).empty());
}

// An item is kept only when its id is present and parses as a number the parser accepts: the
// missing id, "x1", "-3" and "70000" are all dropped, which leaves only id 7. Popups count in
// document order, so index 1 is the second one. Cut-off or empty XML gives an empty list rather
// than an error.
TEST(TrayMenu, ItemsWithoutAUsableCommandAreLeftOut) {
    const std::string xml =
        "<Menu><Popup text=\"\"><Item id=\"7\" text=\"a\"/><Item text=\"no id\"/>"
        "<Item id=\"x1\" text=\"b\"/><Item id=\"-3\" text=\"c\"/><Item id=\"70000\" text=\"d\"/>"
        "</Popup><Popup><Item id=\"9\" text=\"second\"/></Popup></Menu>";
    std::vector<MenuEntry> first = ParseMenuPopup(xml, 0);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].id, 7);
    std::vector<MenuEntry> second = ParseMenuPopup(xml, 1);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].text, "second");
    EXPECT_TRUE(ParseMenuPopup("<Menu><Popup>", 0).empty());
    EXPECT_TRUE(ParseMenuPopup("", 0).empty());
}

// A lookup needs the number and the type name to match the same resource. The right number with
// the wrong type, or an unknown number, gives an empty string.
TEST(Resources, LookupsByNumberAndTypeName) {
    GtkResources resources;
    EXPECT_FALSE(resources.FindResource(IDR_SKIN_ARCHIVE, u"zipres").empty());
    EXPECT_FALSE(resources.FindResource(IDR_CLIENT_CONFIG, u"XML").empty());
    EXPECT_TRUE(resources.FindResource(IDR_CLIENT_CONFIG, u"ZIPRES").empty());
    EXPECT_TRUE(resources.FindResource(999, u"XML").empty());
}

// The icon must decode at each square size asked for. In the ARGB result, p >> 24 is the alpha,
// and more than a quarter of the pixels must be fully opaque: at 16 that means over 64 pixels. A
// zero width, or bytes that are not an icon, must give nullptr.
TEST(AppIcon, DecodesAtTheSizesAsked) {
    GtkResources resources;
    for (int size : {16, 32, 48}) {
        SCOPED_TRACE(size);
        GdkPixbuf* pixbuf = DecodeIcon(resources.FindResource(IDI_APP, kIconType), size, size);
        ASSERT_NE(pixbuf, nullptr);
        IconPixels pixels;
        ASSERT_TRUE(PixbufToArgb(pixbuf, pixels));
        EXPECT_EQ(pixels.width, size);
        EXPECT_EQ(pixels.height, size);
        int opaque = 0;
        for (uint32_t p : pixels.argb) opaque += (p >> 24) == 0xFF;
        EXPECT_GT(opaque, size * size / 4) << "the picture is there, not an empty frame";
        g_object_unref(pixbuf);
    }
    EXPECT_EQ(DecodeIcon(resources.FindResource(IDI_APP, kIconType), 0, 16), nullptr);
    EXPECT_EQ(DecodeIcon("not an icon", 16, 16), nullptr);
}

}  // namespace
}  // namespace kavo::gtk
