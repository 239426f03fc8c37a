#pragma once

// The binary forms of the Windows resources a brand supplies: an icon group
// and its images (from an .ico file), the tray menu (from tray_menu.xml) and
// the version information.

#include <cstdint>
#include <string>
#include <vector>

namespace kavo::brand {

struct IconImage {
    int width = 0;  // pixels; 256 is written as 0 in the directories
    int height = 0;
    int bitCount = 0;
    std::string data;  // a PNG or a DIB, as the .ico file holds it
};

// The images of an .ico file; false (with a reason) when it is not one.
bool ReadIcoFile(const std::string& bytes, std::vector<IconImage>& images, std::string* error);

// The icon group resource naming `images` as icon resources firstId,
// firstId + 1, ...
std::string GroupIconResource(const std::vector<IconImage>& images, uint16_t firstId);

// The icon resources a group names, in the group's order; false when the group
// is damaged.
bool GroupIconIds(const std::string& group, std::vector<uint16_t>& ids);

struct MenuItem {
    uint16_t id = 0;
    std::u16string text;
};

struct TrayMenu {
    uint16_t resourceId = 0;
    std::u16string popupText;
    std::vector<MenuItem> items;
};

// Reads <Menu id><Popup text><Item id text/>...; false (with a reason) when
// the document does not load or lacks an element.
bool ReadTrayMenu(const std::string& xml, TrayMenu& menu, std::string* error);

// A standard menu resource: one popup holding the items.
std::string MenuResource(const TrayMenu& menu);

struct VersionInfo {
    uint16_t version[4] = {0, 0, 0, 0};
    std::string versionText;  // as the brand wrote it
    std::string productName;  // UTF-8
    std::string publisher;
    std::string fileName;  // the executable's name, for OriginalFilename
};

// "1", "1.2", "1.2.3" or "1.2.3.4", each part 0-65535.
bool ParseVersion(const std::string& text, uint16_t (&version)[4]);

// A VS_VERSIONINFO resource for a program in Chinese (PRC), UTF-16.
std::string VersionResource(const VersionInfo& info);

// The product version of an executable's version resource (its fixed part);
// false when the executable has none.
bool ExecutableVersion(const std::string& executable, uint16_t (&version)[4], std::string* error);

}  // namespace kavo::brand
