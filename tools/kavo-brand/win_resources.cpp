#include "win_resources.h"

#include "le_bytes.h"
#include "pe_image.h"

#include "skin/wstring.h"
#include "skin/xml_document.h"

namespace kavo::brand {

namespace {

constexpr size_t kIcoHeaderBytes = 6;
constexpr size_t kIcoEntryBytes = 16;
constexpr size_t kGroupEntryBytes = 14;
constexpr uint16_t kMfPopup = 0x10;
constexpr uint16_t kMfEnd = 0x80;

void AppendText(std::string& b, const std::u16string& text) {
    for (char16_t c : text) Append16(b, c);
    Append16(b, 0);
}
void PadTo4(std::string& b) {
    while (b.size() % 4) b += '\0';
}
bool Failed(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

// One node of the version information: length, value length, type, key,
// value, children, each part aligned to four bytes.
std::string VersionBlock(const std::u16string& key, const std::string& value, uint16_t valueLength,
                         uint16_t type, const std::vector<std::string>& children) {
    std::string b;
    Append16(b, 0);
    Append16(b, valueLength);
    Append16(b, type);
    AppendText(b, key);
    PadTo4(b);
    b += value;
    for (const std::string& child : children) {
        PadTo4(b);
        b += child;
    }
    b[0] = static_cast<char>(b.size() & 0xFF);
    b[1] = static_cast<char>(b.size() >> 8);
    return b;
}

std::string VersionString(const std::u16string& key, const std::string& utf8) {
    const std::u16string text = WString::FromUtf8(utf8).str();
    std::string value;
    AppendText(value, text);
    return VersionBlock(key, value, static_cast<uint16_t>(text.size() + 1), 1, {});
}

}  // namespace

bool ReadIcoFile(const std::string& bytes, std::vector<IconImage>& images, std::string* error) {
    images.clear();
    if (bytes.size() < kIcoHeaderBytes || Get16(bytes, 0) != 0 || Get16(bytes, 2) != 1)
        return Failed(error, "not an icon file");
    const size_t count = Get16(bytes, 4);
    if (count == 0) return Failed(error, "the icon file holds no image");
    if ((bytes.size() - kIcoHeaderBytes) / kIcoEntryBytes < count)
        return Failed(error, "the icon file is cut short");
    for (size_t i = 0; i < count; ++i) {
        const size_t e = kIcoHeaderBytes + i * kIcoEntryBytes;
        IconImage image;
        image.width = static_cast<uint8_t>(bytes[e]) ? static_cast<uint8_t>(bytes[e]) : 256;
        image.height = static_cast<uint8_t>(bytes[e + 1]) ? static_cast<uint8_t>(bytes[e + 1]) : 256;
        image.bitCount = Get16(bytes, e + 6);
        const uint32_t size = Get32(bytes, e + 8), offset = Get32(bytes, e + 12);
        if (offset > bytes.size() || size > bytes.size() - offset || size == 0)
            return Failed(error, "an image of the icon file lies outside it");
        image.data = bytes.substr(offset, size);
        images.push_back(std::move(image));
    }
    return true;
}

std::string GroupIconResource(const std::vector<IconImage>& images, uint16_t firstId) {
    std::string b;
    Append16(b, 0);
    Append16(b, 1);
    Append16(b, static_cast<uint16_t>(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        const IconImage& image = images[i];
        b += static_cast<char>(image.width >= 256 ? 0 : image.width);
        b += static_cast<char>(image.height >= 256 ? 0 : image.height);
        b += '\0';  // colours: 0 for true-colour images
        b += '\0';
        Append16(b, 1);  // planes
        Append16(b, static_cast<uint16_t>(image.bitCount));
        Append32(b, static_cast<uint32_t>(image.data.size()));
        Append16(b, static_cast<uint16_t>(firstId + i));
    }
    return b;
}

bool GroupIconIds(const std::string& group, std::vector<uint16_t>& ids) {
    ids.clear();
    if (group.size() < kIcoHeaderBytes) return false;
    const size_t count = Get16(group, 4);
    if ((group.size() - kIcoHeaderBytes) / kGroupEntryBytes < count) return false;
    for (size_t i = 0; i < count; ++i)
        ids.push_back(Get16(group, kIcoHeaderBytes + i * kGroupEntryBytes + 12));
    return true;
}

bool ReadTrayMenu(const std::string& xml, TrayMenu& menu, std::string* error) {
    XmlDocument document;
    if (!document.LoadFromMem(xml.data(), xml.size()))
        return Failed(error, document.GetLastErrorMessage().ToUtf8());
    const XmlNode root = document.GetRoot();
    if (root.GetName() != u"Menu") return Failed(error, "the root element is not <Menu>");
    auto number = [](std::u16string_view text, uint16_t& out) {
        if (text.empty() || text.size() > 5) return false;
        uint32_t n = 0;
        for (char16_t c : text) {
            if (c < u'0' || c > u'9') return false;
            n = n * 10 + (c - u'0');
        }
        out = static_cast<uint16_t>(n);
        return n <= 0xFFFF;
    };
    if (!number(root.GetAttributeValue(u"id"), menu.resourceId))
        return Failed(error, "<Menu> has no numeric id");
    const XmlNode popup = root.GetChild(u"Popup");
    if (!popup.IsValid()) return Failed(error, "<Menu> holds no <Popup>");
    menu.popupText = std::u16string(popup.GetAttributeValue(u"text"));
    menu.items.clear();
    for (XmlNode item = popup.GetChild(); item.IsValid(); item = item.GetSibling()) {
        if (item.GetName() != u"Item") continue;
        MenuItem entry;
        if (!number(item.GetAttributeValue(u"id"), entry.id))
            return Failed(error, "an <Item> has no numeric id");
        entry.text = std::u16string(item.GetAttributeValue(u"text"));
        menu.items.push_back(std::move(entry));
    }
    if (menu.items.empty()) return Failed(error, "<Popup> holds no <Item>");
    return true;
}

std::string MenuResource(const TrayMenu& menu) {
    std::string b;
    Append16(b, 0);  // version
    Append16(b, 0);  // header size
    Append16(b, kMfPopup | kMfEnd);
    AppendText(b, menu.popupText);
    for (size_t i = 0; i < menu.items.size(); ++i) {
        Append16(b, i + 1 == menu.items.size() ? kMfEnd : 0);
        Append16(b, menu.items[i].id);
        AppendText(b, menu.items[i].text);
    }
    return b;
}

bool ParseVersion(const std::string& text, uint16_t (&version)[4]) {
    uint16_t parts[4] = {0, 0, 0, 0};
    size_t part = 0;
    uint32_t value = 0;
    bool digits = false;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.') {
            if (!digits || part == 4) return false;
            parts[part++] = static_cast<uint16_t>(value);
            value = 0;
            digits = false;
            continue;
        }
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + static_cast<uint32_t>(text[i] - '0');
        if (value > 0xFFFF) return false;
        digits = true;
    }
    for (int i = 0; i < 4; ++i) version[i] = parts[i];
    return true;
}

std::string VersionResource(const VersionInfo& info) {
    const uint32_t ms = static_cast<uint32_t>(info.version[0]) << 16 | info.version[1];
    const uint32_t ls = static_cast<uint32_t>(info.version[2]) << 16 | info.version[3];
    std::string fixed;
    Append32(fixed, 0xFEEF04BD);  // signature
    Append32(fixed, 0x00010000);  // structure version
    Append32(fixed, ms);          // file version
    Append32(fixed, ls);
    Append32(fixed, ms);  // product version
    Append32(fixed, ls);
    Append32(fixed, 0x3F);        // flags mask
    Append32(fixed, 0);           // flags
    Append32(fixed, 0x00040004);  // VOS_NT_WINDOWS32
    Append32(fixed, 1);           // VFT_APP
    Append32(fixed, 0);           // subtype
    Append32(fixed, 0);           // date
    Append32(fixed, 0);

    const std::vector<std::string> strings = {
        VersionString(u"CompanyName", info.publisher),
        VersionString(u"FileDescription", info.productName),
        VersionString(u"FileVersion", info.versionText),
        VersionString(u"InternalName", "kavo"),
        VersionString(u"OriginalFilename", info.fileName),
        VersionString(u"ProductName", info.productName),
        VersionString(u"ProductVersion", info.versionText),
    };
    const std::string table = VersionBlock(u"080404B0", {}, 0, 1, strings);
    const std::string stringInfo = VersionBlock(u"StringFileInfo", {}, 0, 1, {table});
    std::string translation;
    Append16(translation, 0x0804);
    Append16(translation, 1200);
    const std::string var = VersionBlock(u"Translation", translation, 4, 0, {});
    const std::string varInfo = VersionBlock(u"VarFileInfo", {}, 0, 1, {var});
    return VersionBlock(u"VS_VERSION_INFO", fixed, static_cast<uint16_t>(fixed.size()), 0,
                        {stringInfo, varInfo});
}

bool ExecutableVersion(const std::string& executable, uint16_t (&version)[4], std::string* error) {
    std::vector<Resource> resources;
    if (!ReadPeResources(executable, resources, error)) return false;
    for (const Resource& r : resources) {
        if (!r.type.Matches(ResourceKey::Id(kRtVersion))) continue;
        // VS_FIXEDFILEINFO follows its signature: structure version, file
        // version (two words), then the product version.
        const std::string signature("\xBD\x04\xEF\xFE", 4);
        const size_t at = r.data.find(signature);
        if (at == std::string::npos || r.data.size() - at < 24) break;
        const uint32_t ms = Get32(r.data, at + 16), ls = Get32(r.data, at + 20);
        version[0] = static_cast<uint16_t>(ms >> 16);
        version[1] = static_cast<uint16_t>(ms & 0xFFFF);
        version[2] = static_cast<uint16_t>(ls >> 16);
        version[3] = static_cast<uint16_t>(ls & 0xFFFF);
        return true;
    }
    if (error) *error = "has no version resource";
    return false;
}

}  // namespace kavo::brand
