/*
 * Loads a brand folder into a Brand and checks it, recording each problem as a Finding with file,
 * line and a warning flag. LoadBrand runs the readers in a fixed order: config.xml first, then
 * operator.xml, whose update feeds the update-key and repository-key readers need. Every reader
 * runs even after another one failed, so one pass reports everything. Checker is the shared sink,
 * and every reader and SkinChecker append to the same findings vector through it. CheckBrand adds
 * checks a build does not need, on config values, skin layouts and login geometry, with lines
 * recovered by searching the file's text.
 */
#include "brand.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "app/client_config.h"
#include "resource_ids.h"
#include "skin/image.h"
#include "skin/paint_manager.h"
#include "skin/render.h"
#include "skin/skin_pack.h"
#include "skin/skin_lint.h"
#include "skin/skin_preview.h"
#include "skin/text_headless.h"
#include "skin/xml_document.h"
#include "skin/zip_archive.h"
#include "update/manifest.h"
#include "update_keys.h"
#include "windows/player_options.h"
#include "win_resources.h"

namespace kavo::brand {

namespace {

namespace fs = std::filesystem;

// File names inside the brand folder, read relative to its directory.
constexpr const char* kConfig = "config.xml";
constexpr const char* kOperator = "operator.xml";
constexpr const char* kIcon = "app.ico";
constexpr const char* kPng = "app.png";
constexpr const char* kTrayMenu = "tray_menu.xml";
constexpr const char* kUpdateKey = "update.pub";
constexpr const char* kUpdateKeyNext = "update-next.pub";
// What `kavo-brand keygen` names the private key: never part of a brand.
constexpr const char* kPrivateKey = "update.key";
constexpr const char* kSkin = "skin";
// apt.gpg and apt.asc hold the same key in two forms; a brand may have one of them, not both, and
// the same goes for the rpm pair.
constexpr const char* kAptKeyBinary = "apt.gpg";
constexpr const char* kAptKeyArmoured = "apt.asc";
constexpr const char* kRpmKeyBinary = "rpm.gpg";
constexpr const char* kRpmKeyArmoured = "rpm.asc";
constexpr const char* kLoginLayout = "login.xml";
// The layouts the client's four windows load.
const char* const kLayouts[] = {"login.xml", "loginWebWnd.xml", "playGameWindow.xml", "setWnd.xml"};
// The tray tip holds this many characters.
constexpr size_t kMaxNameChars = 127;
// Sizes app.ico should carry; a missing size is only a warning.
constexpr int kIconSizes[] = {16, 32, 48, 256};
// The sizes app.png may have; it must also be square.
constexpr int kHicolorSizes[] = {16, 22, 24, 32, 48, 64, 96, 128, 256, 512};

// False for a missing path or anything that is not a regular file, such as a directory. Otherwise
// the bytes are read, and success means the stream reported no error other than reaching the end.
bool ReadWhole(const fs::path& path, std::string& out) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return in.good() || in.eof();
}

int LineAt(const std::string& text, size_t position) {
    int line = 1;
    for (size_t i = 0; i < position && i < text.size(); ++i)
        if (text[i] == '\n') ++line;
    return line;
}

// The line where `needle` occurs for the `nth` time (from 0); 0 if it does not.
int LineOf(const std::string& text, const std::string& needle, int nth = 0) {
    // Each search resumes past the previous match, so overlaps are not counted: "aaaa" holds "aa"
    // at 0 and 2 only.
    size_t at = 0;
    for (int i = 0;; ++i) {
        at = text.find(needle, at);
        if (at == std::string::npos) return 0;
        if (i == nth) return LineAt(text, at);
        at += needle.size();
    }
}

// Letters, digits, '_', ':' and every byte of a multi-byte UTF-8 character continue a tag name.
bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

// The line of the `nth` start tag named `name`.
int LineOfElement(const std::string& text, const std::string& name, int nth) {
    // A match followed by a name character is a longer name and is skipped without counting: for
    // "keys", "<keysX" is passed over and "<keys " counts.
    const std::string open = "<" + name;
    size_t at = 0;
    for (int i = 0;;) {
        at = text.find(open, at);
        if (at == std::string::npos) return 0;
        at += open.size();
        if (at < text.size() && IsNameChar(text[at])) continue;
        // The line is taken just after the name, which is still on the tag's line.
        if (i++ == nth) return LineAt(text, at);
    }
}

std::string Utf8(std::u16string_view s) {
    return WString(s).ToUtf8();
}

// Where the reader stopped, as a line of the file: its recorded text from the
// point of failure found in the file.
int ErrorLine(const std::string& text, const XmlDocument& document) {
    std::string location = document.GetLastErrorLocation().ToUtf8();
    while (!location.empty()) {
        const size_t at = text.find(location);
        if (at != std::string::npos) return LineAt(text, at);
        location.pop_back();
        if (location.size() < 4) break;
    }
    return 0;
}

// Collects findings into the caller's vector, which it holds by reference, so that vector must
// outlive it. Errors and warnings differ only in the flag that HasErrors reads.
class Checker {
public:
    Checker(const std::string& dir, std::vector<Finding>& findings) : m_dir(dir), m_findings(findings) {}

    void Error(const std::string& file, int line, const std::string& message) {
        m_findings.push_back({file, line, message, false});
    }
    void Warn(const std::string& file, int line, const std::string& message) {
        m_findings.push_back({file, line, message, true});
    }

    bool Read(const std::string& name, std::string& out) {
        if (ReadWhole(fs::u8path(m_dir) / fs::u8path(name), out)) return true;
        Error(name, 0, "missing: the brand needs this file");
        return false;
    }

    const std::string& Dir() const { return m_dir; }

private:
    std::string m_dir;
    std::vector<Finding>& m_findings;
};

bool ReadConfig(Checker& check, Brand& brand, CClientConfig& config) {
    // brand.config keeps the raw text, which CheckBrand parses again later.
    if (!check.Read(kConfig, brand.config)) return false;
    XmlDocument document;
    if (!document.LoadFromMem(brand.config.data(), brand.config.size())) {
        check.Error(kConfig, ErrorLine(brand.config, document),
                    "does not load: " + document.GetLastErrorMessage().ToUtf8());
        return false;
    }
    ReadClientConfig(document, config);
    // The name and login address are stored before the checks, so the Brand holds them even when a
    // check below fails.
    brand.clientName = config.clientName.ToUtf8();
    brand.loginUrl = config.loginURL.ToUtf8();
    const int nameLine = LineOfElement(brand.config, "clientName", 0);
    if (config.clientName.IsEmpty()) {
        check.Error(kConfig, nameLine, "clientName is empty: the client would have no name");
        return false;
    }
    // The length is measured in UTF-16 units; a name that is too long is an error, but checking
    // goes on.
    if (config.clientName.str().size() > kMaxNameChars)
        check.Error(kConfig, nameLine,
                    "clientName is longer than " + std::to_string(kMaxNameChars) +
                        " characters: the tray tip cannot hold it");
    for (char16_t c : config.clientName.str()) {
        // Control characters and the characters a Windows file name cannot hold are refused.
        if (c < 0x20 || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos) {
            check.Error(kConfig, nameLine,
                        "clientName \"" + brand.clientName +
                            "\" holds a character a file name cannot: it names the shortcut and the program");
            return false;
        }
    }
    // clientName is known to be non-empty here, so reading front and back is safe.
    if (brand.clientName.front() == ' ' || brand.clientName.back() == ' ' ||
        brand.clientName.back() == '.') {
        check.Error(kConfig, nameLine, "clientName begins or ends with a space or ends with a dot");
        return false;
    }
    return true;
}

// The document modes the Windows control knows (FEATURE_BROWSER_EMULATION).
constexpr uint32_t kDocumentModes[] = {7000, 8000, 8888, 9000, 9999, 10000, 10001, 11000, 11001};

// The player's keys and the Windows browser's document mode.
bool CheckPlayerOptions(Checker& check, const std::string& text) {
    XmlDocument document;
    // A document that does not load was already reported by ReadValueDocument in ReadOperator.
    if (!document.LoadFromMem(text.data(), text.size())) return true;  // reported already
    bool ok = true;
    bool hasMode = false;
    int keysSeen = 0;
    for (XmlNode child = document.GetRoot().GetChild(); child.IsValid(); child = child.GetSibling()) {
        if (child.GetName() == u"keys") {
            // keysSeen counts the <keys> elements, so each repeated one reports its own line.
            const int line = LineOfElement(text, "keys", keysSeen++);
            // An attribute left out keeps its default key.
            const PlayerOptions& defaults = DefaultPlayerOptions();
            // Because the keys start from their defaults, a clash with a key left at its default
            // is caught as well.
            KeyChord chosen[3] = {defaults.muteKey, defaults.screenshotKey, defaults.bossKey};
            const char* const names[] = {"mute", "screenshot", "boss"};
            for (int i = 0; i < child.GetAttributeCount(); ++i) {
                const std::string name = Utf8(child.GetAttributeName(i));
                const std::string value = Utf8(child.GetAttributeValue(i));
                // Unknown attributes are warned about and ignored; a known one that ParseKeyChord
                // refuses is an error.
                int which = -1;
                for (int k = 0; k < 3; ++k)
                    if (name == names[k]) which = k;
                if (which < 0) {
                    check.Warn(kOperator, line,
                               "keys has no key \"" + name + "\" (mute, screenshot, boss): ignored");
                } else if (!ParseKeyChord(child.GetAttributeValue(i), chosen[which])) {
                    check.Error(kOperator, line,
                                "keys " + name + " \"" + value +
                                    "\" is not a key: write F1-F24, a letter, a digit, Space, "
                                    "Pause, Insert, Delete, Home, End, PageUp or PageDown, after "
                                    "Ctrl+, Alt+ or Shift+ if any (empty: off)");
                    ok = false;
                }
            }
            // Each pair is compared once: (mute, screenshot), (mute, boss), (screenshot, boss).
            // Keys turned off are not set, so they never clash.
            for (int a = 0; a < 3; ++a)
                for (int b = a + 1; b < 3; ++b)
                    if (chosen[a].IsSet() && chosen[a] == chosen[b]) {
                        check.Error(kOperator, line,
                                    std::string("keys ") + names[a] + " and " + names[b] +
                                        " are the same key");
                        ok = false;
                    }
        } else if (child.GetName() == u"documentMode") {
            hasMode = true;
            const std::string value = Utf8(child.GetAttributeValue(u"value"));
            bool known = false;
            // Any value outside kDocumentModes is an error; each documentMode element is checked,
            // but the line given is always the first one's.
            for (uint32_t mode : kDocumentModes) known = known || value == std::to_string(mode);
            if (!known) {
                check.Error(kOperator, LineOfElement(text, "documentMode", 0),
                            "documentMode \"" + value +
                                "\" is not a document mode of the Windows browser control "
                                "(11001 is the newest)");
                ok = false;
            }
        }
    }
    if (!hasMode)
        check.Warn(kOperator, 0,
                   "no documentMode: the Windows client shows pages in the browser control's "
                   "IE 7 compatibility mode (no canvas); <documentMode value=\"11001\"/> shows "
                   "them as the system's browser does");
    return ok;
}

bool ReadOperator(Checker& check, Brand& brand) {
    if (!check.Read(kOperator, brand.operatorDocument)) return false;
    std::vector<std::pair<std::string, DocumentValue>> values;
    std::string error;
    int errorLine = 0;
    if (!ReadValueDocument(brand.operatorDocument, values, error, errorLine)) {
        check.Error(kOperator, errorLine, "does not load: " + error);
        return false;
    }
    // Each entry gives the element's name, where its text goes in OperatorInfo, whether it must be
    // an http(s) address and whether it must be present.
    struct Field {
        const char* name;
        std::string OperatorInfo::*field;
        bool address;
        bool required;
    };
    const Field fields[] = {
        {"officialURL", &OperatorInfo::official, true, true},
        {"forumURL", &OperatorInfo::forum, true, true},
        {"supportURL", &OperatorInfo::support, true, true},
        {"rechargeURL", &OperatorInfo::recharge, true, true},
        {"publisher", &OperatorInfo::publisher, false, true},
        {"contact", &OperatorInfo::contact, false, true},
        {"version", &OperatorInfo::version, false, true},
        {"package", &OperatorInfo::package, false, true},
        {"summary", &OperatorInfo::summary, false, false},
    };
    bool ok = true;
    for (const Field& f : fields) {
        const DocumentValue* found = nullptr;
        // The loop does not stop at a match, so with a repeated element the last one wins.
        for (const auto& [name, value] : values)
            if (name == f.name) found = &value;
        // An empty value counts as missing; summary is the only optional field.
        if (!found || found->value.empty()) {
            if (f.required) {
                check.Error(kOperator, 0, std::string(f.name) + " is missing");
                ok = false;
            }
            continue;
        }
        // The value is stored even when the address check below fails.
        brand.info.*f.field = found->value;
        if (f.address && !IsWebAddress(found->value)) {
            check.Error(kOperator, found->line,
                        std::string(f.name) + " \"" + found->value + "\" is not an http(s) address");
            ok = false;
        }
    }
    // updateFeed may appear several times; each one is checked and appended in document order, and
    // plain http only gets a warning.
    for (const auto& [name, value] : values) {
        if (name != "updateFeed") continue;
        if (!IsWebAddress(value.value)) {
            check.Error(kOperator, value.line, "updateFeed \"" + value.value + "\" is not an http(s) address");
            ok = false;
        } else if (value.value.rfind("http://", 0) == 0) {
            check.Warn(kOperator, value.line,
                       "updateFeed \"" + value.value +
                           "\" is plain http: anyone on the way can hold players on an old manifest or drop "
                           "updates; serve the feed over https");
        }
        brand.info.updateFeeds.push_back(value.value);
    }
    // Only "on" and "off" are accepted; with repeats the last one sets the flag, and an invalid
    // value leaves it off.
    for (const auto& [name, value] : values) {
        if (name != "healthReport") continue;
        if (value.value != "on" && value.value != "off") {
            check.Error(kOperator, value.line, "healthReport \"" + value.value + "\" is neither on nor off");
            ok = false;
        }
        brand.info.healthReport = value.value == "on";
    }
    const std::string& contact = brand.info.contact;
    const size_t at = contact.find('@');
    // A contact needs an '@' that is not first, a dot somewhere after it, and none of space, '<',
    // '>', ',' or '"'. For example, "team@host" fails for lack of a dot. An empty contact was
    // already reported as missing.
    if (!contact.empty() && (at == 0 || at == std::string::npos || contact.find_first_of(" <>,\"") != std::string::npos ||
                             contact.find('.', at) == std::string::npos)) {
        check.Error(kOperator, LineOfElement(brand.operatorDocument, "contact", 0),
                    "contact \"" + contact + "\" is not an e-mail address");
        ok = false;
    }
    uint16_t version[4];
    // ParseVersion must accept one to four 16-bit parts; the parsed numbers are not used beyond
    // this check.
    if (!brand.info.version.empty() && !ParseVersion(brand.info.version, version)) {
        check.Error(kOperator, LineOfElement(brand.operatorDocument, "version", 0),
                    "version \"" + brand.info.version +
                        "\" is not one to four numbers from 0 to 65535 joined by dots");
        ok = false;
    }
    // CheckPlayerOptions comes before `&& ok`, so it runs even when ok is already false.
    ok = CheckPlayerOptions(check, brand.operatorDocument) && ok;
    if (!brand.info.package.empty() && !IsPackageName(brand.info.package)) {
        check.Error(kOperator, LineOfElement(brand.operatorDocument, "package", 0),
                    "package \"" + brand.info.package +
                        "\" is not a package name (lower-case letters, digits, '+', '-', '.')");
        ok = false;
    }
    return ok;
}

// An OpenPGP public key of one of the operator's Linux repositories, in
// either form; optional. False when the brand names one that cannot serve.
bool ReadOpenPgpKeyFile(Checker& check, const Brand& brand, const char* binaryName, const char* armouredName,
                        const std::string& repository, std::string& file, AptKey& key) {
    const fs::path dir = fs::u8path(check.Dir());
    std::error_code ec;
    const bool binary = fs::exists(dir / binaryName, ec), armoured = fs::exists(dir / armouredName, ec);
    // With neither file present the key is optional, so the result is true and `file` stays empty.
    if (!binary && !armoured) return true;
    if (binary && armoured) {
        check.Error(armouredName, 0, std::string("and ") + binaryName + " both hold a key: keep one");
        return false;
    }
    // `file` is set before the remaining checks, so the caller sees which file was named even when
    // it fails.
    file = binary ? binaryName : armouredName;
    // A repository key is refused without a feed, which is why operator.xml must have been read
    // first.
    if (brand.info.updateFeeds.empty()) {
        check.Error(file, 0, "an " + repository + " repository key but no updateFeed in operator.xml to find it at");
        return false;
    }
    std::string bytes, error;
    if (!ReadWhole(dir / file, bytes)) {
        check.Error(file, 0, "cannot be read");
        return false;
    }
    // ReadAptKey runs gpg, and its one-line reason becomes the finding.
    if (!ReadAptKey(bytes, key, error)) {
        check.Error(file, 0, error);
        return false;
    }
    return true;
}

// The keys of the apt and the rpm repository: the rpm one is apt's unless
// the brand holds one of its own.
bool ReadRepositoryKeys(Checker& check, Brand& brand) {
    bool ok = ReadOpenPgpKeyFile(check, brand, kAptKeyBinary, kAptKeyArmoured, "apt", brand.aptKeyFile, brand.aptKey);
    // A feed without an apt key is only a warning.
    if (ok && brand.aptKeyFile.empty() && !brand.info.updateFeeds.empty())
        check.Warn(kAptKeyBinary, 0,
                   "missing: without the apt repository's key the Linux package does not follow the "
                   "update feed (kavo-brand publish --apt-key signs FEED/apt/ with it)");
    // Called even when the apt key failed, so both problems are reported.
    ok = ReadOpenPgpKeyFile(check, brand, kRpmKeyBinary, kRpmKeyArmoured, "rpm", brand.rpmKeyFile, brand.rpmKey) &&
         ok;
    // Without an rpm key of its own, the rpm fields take the apt ones, which may be empty too.
    if (brand.rpmKeyFile.empty()) {
        brand.rpmKeyFile = brand.aptKeyFile;
        brand.rpmKey = brand.aptKey;
    }
    return ok;
}

bool ReadIcons(Checker& check, Brand& brand) {
    bool ok = true;
    std::vector<IconImage> images;
    std::string error;
    if (check.Read(kIcon, brand.icon)) {
        if (!ReadIcoFile(brand.icon, images, &error)) {
            check.Error(kIcon, 0, error);
            ok = false;
        } else {
            std::string lacking;
            // Missing sizes are joined in order: an icon holding only 32 and 48 px gives "16,
            // 256".
            for (int size : kIconSizes) {
                bool found = false;
                for (const IconImage& image : images)
                    found = found || (image.width == size && image.height == size);
                if (!found) lacking += (lacking.empty() ? "" : ", ") + std::to_string(size);
            }
            if (!lacking.empty())
                check.Warn(kIcon, 0,
                           "lacks the " + lacking + " px images: Windows scales another size for them");
        }
    } else {
        ok = false;
    }
    if (check.Read(kPng, brand.png)) {
        ImageData image;
        // Both the decoder and the leading PNG signature must agree, because DecodeImage also
        // reads BMP.
        if (!DecodeImage(reinterpret_cast<const uint8_t*>(brand.png.data()), brand.png.size(), 0, image,
                         &error) ||
            brand.png.compare(0, 4, "\x89PNG") != 0) {
            // The decoder's message is appended only when it gave one.
            check.Error(kPng, 0, "is not a PNG picture" + (error.empty() ? "" : ": " + error));
            ok = false;
        } else {
            bool standard = false;
            // Only the width is matched against the list; the square test then covers the height.
            for (int size : kHicolorSizes) standard = standard || image.width == size;
            if (image.width != image.height || !standard) {
                check.Error(kPng, 0,
                            "is " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                                ": the Linux icon must be square, 16, 22, 24, 32, 48, 64, 96, 128, 256 or 512 px");
                ok = false;
            }
        }
    } else {
        ok = false;
    }
    return ok;
}

bool ReadMenu(Checker& check, Brand& brand) {
    if (!check.Read(kTrayMenu, brand.trayMenu)) return false;
    TrayMenu menu;
    std::string error;
    if (!ReadTrayMenu(brand.trayMenu, menu, &error)) {
        check.Error(kTrayMenu, 0, error);
        return false;
    }
    bool ok = true;
    // The menu's id and the two required commands come from resource_ids.h.
    if (menu.resourceId != IDR_TRAY_MENU) {
        check.Error(kTrayMenu, LineOfElement(brand.trayMenu, "Menu", 0),
                    "the menu's id must be " + std::to_string(IDR_TRAY_MENU));
        ok = false;
    }
    // Each missing command is reported as its own error.
    for (uint16_t command : {IDM_SHOW_GAME, IDM_EXIT_GAME}) {
        bool found = false;
        for (const MenuItem& item : menu.items) found = found || item.id == command;
        if (!found) {
            check.Error(kTrayMenu, 0,
                        "no <Item id=\"" + std::to_string(command) + "\">: the client reacts to that command");
            ok = false;
        }
    }
    return ok;
}

// The update feed's keys: both a feed and a key, or neither.
bool ReadUpdateKeys(Checker& check, Brand& brand) {
    const fs::path dir = fs::u8path(check.Dir());
    std::error_code ec;
    bool ok = true;
    // A private key in the folder is an error even though it is never read.
    if (fs::exists(dir / kPrivateKey, ec)) {
        check.Error(kPrivateKey, 0,
                    "the private signing key must not be in the brand: it would travel with it; keep it "
                    "where only the person who publishes can read it");
        ok = false;
    }
    const struct {
        const char* file;
        std::string Brand::*field;
    } keys[] = {{kUpdateKey, &Brand::updateKey}, {kUpdateKeyNext, &Brand::updateKeyNext}};
    for (const auto& k : keys) {
        if (!fs::exists(dir / k.file, ec)) continue;
        std::string error;
        if (!ReadWhole(dir / k.file, brand.*k.field)) {
            check.Error(k.file, 0, "cannot be read");
            ok = false;
        } else if (!IsUpdatePublicKey(brand.*k.field, error)) {
            check.Error(k.file, 0, error);
            (brand.*k.field).clear();
            ok = false;
        }
    }
    const bool keyFiles = fs::exists(dir / kUpdateKey, ec) || fs::exists(dir / kUpdateKeyNext, ec);
    // A feed needs update.pub itself, and update-next.pub alone does not satisfy it. Without a
    // feed, either key file is an error.
    if (!brand.info.updateFeeds.empty() && !fs::exists(dir / kUpdateKey, ec)) {
        check.Error(kOperator, LineOfElement(brand.operatorDocument, "updateFeed", 0),
                    "updateFeed without update.pub: the client could not check what the feed says "
                    "(kavo-brand keygen makes a key)");
        ok = false;
    } else if (brand.info.updateFeeds.empty() && keyFiles) {
        // The error names update.pub when it exists, and otherwise update-next.pub.
        check.Error(fs::exists(dir / kUpdateKey, ec) ? kUpdateKey : kUpdateKeyNext, 0,
                    "an update key without an <updateFeed> in operator.xml: the client would check nothing");
        ok = false;
    }
    return ok;
}

bool PackSkin(Checker& check, Brand& brand) {
    const fs::path skin = fs::u8path(check.Dir()) / kSkin;
    std::error_code ec;
    if (!fs::is_directory(skin, ec)) {
        check.Error(kSkin, 0, "missing: the brand needs its skin folder");
        return false;
    }
    std::string error;
    // The packed archive in brand.skinArchive is what SkinChecker opens later.
    if (!PackSkinFolder(skin.u8string(), brand.skinArchive, error)) {
        check.Error(kSkin, 0, error);
        return false;
    }
    return true;
}

// ---- Checks beyond what a build needs ----------------------------------------

// Reads exactly `count` numbers, each but the last followed by one separator
// that is not a digit, sign or space, and nothing else; anything looser reads
// differently in the client than it looks.
bool IsStrictNumberList(const std::string& text, int count) {
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
        // Each number is one optional sign and one to nine digits, so it stays below 10^9 and fits
        // an int.
        if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
        const size_t digits = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        if (at == digits || at - digits > 9) return false;
        // No separator follows the last number.
        if (i + 1 == count) break;
        if (at >= text.size()) return false;
        const char separator = text[at++];
        if ((separator >= '0' && separator <= '9') || separator == ' ' || separator == '\t' ||
            separator == '-' || separator == '+')
            return false;
    }
    return at == text.size();
}

std::string RectText(const Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// Runs only when the document loads; LoadBrand has already reported a broken file.
void CheckConfigValues(Checker& check, const std::string& text, const CClientConfig& config) {
    std::vector<std::pair<std::string, DocumentValue>> values;
    std::string error;
    int errorLine = 0;
    if (!ReadValueDocument(text, values, error, errorLine)) return;
    // `numbers` is 4 for a rectangle, 2 for the size, and 0 for texts that are only checked for
    // presence.
    struct Setting {
        const char* name;
        const Rect* rect;  // null for the size and the texts
        int numbers;
    };
    const Setting settings[] = {
        {"loginWebRect", &config.loginWebRect, 4}, {"officialRect", &config.officialRect, 4},
        {"forumRect", &config.forumRect, 4},       {"supportRect", &config.supportRect, 4},
        {"rechargeRect", &config.rechargeRect, 4}, {"closeRect", &config.closeRect, 4},
        {"miniRect", &config.miniRect, 4},         {"loginFrameSize", nullptr, 2},
        {"loginURL", nullptr, 0},                  {"playGamekeyWord", nullptr, 0},
        {"clientName", nullptr, 0},
    };
    // The frame size as the client parsed it, used as the bounds for every rectangle.
    const Size frame = config.loginFrameSize;
    for (const Setting& s : settings) {
        const DocumentValue* found = nullptr;
        for (const auto& [name, value] : values)
            if (name == s.name) found = &value;
        if (!found) {
            check.Error(kConfig, 0, std::string(s.name) + " is missing (or its first attribute is not value)");
            continue;
        }
        // For a loose list, the message quotes the values the client's own parser produced.
        if (s.numbers && !IsStrictNumberList(found->value, s.numbers)) {
            std::string reads;
            if (s.rect) reads = RectText(*s.rect);
            else reads = std::to_string(frame.cx) + "," + std::to_string(frame.cy);
            check.Error(kConfig, found->line,
                        std::string(s.name) + " \"" + found->value + "\" does not parse as " +
                            std::to_string(s.numbers) + " numbers separated by commas: the client reads " +
                            reads);
            continue;
        }
        if (s.rect) {
            const Rect& r = *s.rect;
            // An empty rectangle is reported without the frame test. With an 800x600 frame,
            // closeRect 770,10,810,40 has right 810 > 800, so it lies outside.
            if (r.right <= r.left || r.bottom <= r.top)
                check.Error(kConfig, found->line, std::string(s.name) + " " + RectText(r) + " is empty");
            else if (r.left < 0 || r.top < 0 || r.right > frame.cx || r.bottom > frame.cy)
                check.Error(kConfig, found->line,
                            std::string(s.name) + " " + RectText(r) + " lies outside the login window (" +
                                std::to_string(frame.cx) + "x" + std::to_string(frame.cy) + ")");
        } else if (s.numbers == 2 && (frame.cx <= 0 || frame.cy <= 0)) {
            check.Error(kConfig, found->line, "loginFrameSize must be positive");
        }
    }
    const int urlLine = LineOfElement(text, "loginURL", 0);
    // loginURL and playGamekeyWord are checked for content, beyond being present.
    if (!IsWebAddress(config.loginURL.ToUtf8()))
        check.Error(kConfig, urlLine, "loginURL \"" + config.loginURL.ToUtf8() + "\" is not an http(s) address");
    if (config.playGamekeyWord.IsEmpty())
        check.Error(kConfig, LineOfElement(text, "playGamekeyWord", 0),
                    "playGamekeyWord is empty: every address would open the game");
}

// What Look learned about a picture: found means the archive has the member, decoded that
// DecodeImage read it, and the size is set only in that case.
struct Picture {
    bool found = false;
    bool decoded = false;
    int width = 0, height = 0;
};

// Opens the skin archive from the Brand's packed bytes and checks the layouts and pictures in it.
// It holds references to the Checker and the Brand, which must outlive it.
class SkinChecker {
public:
    SkinChecker(Checker& check, const Brand& brand) : m_check(check), m_brand(brand) {
        m_archive.Open(brand.skinArchive.data(), brand.skinArchive.size());
    }

    Picture Look(const std::string& name) {
        // Results are cached by name, misses included, so each picture is read and decoded at most
        // once.
        auto it = m_pictures.find(name);
        if (it != m_pictures.end()) return it->second;
        Picture p;
        const int index = m_archive.Find(WString::FromUtf8(name).str());
        std::vector<uint8_t> bytes;
        // Members up to 64 MiB are read; a larger or unreadable one counts as not found.
        if (index >= 0 && m_archive.ReadMember(WString::FromUtf8(name), bytes, 64u << 20).ok()) {
            p.found = true;
            ImageData image;
            if (DecodeImage(bytes.data(), bytes.size(), 0, image)) {
                p.decoded = true;
                p.width = image.width;
                p.height = image.height;
            }
        }
        return m_pictures[name] = p;
    }

    // Loads each layout as the client does; then every picture its image
    // attributes name must be in the skin and hold the part they cut out.
    void CheckLayouts() {
        HeadlessTextRenderer text;
        // The preview loads through PaintManager's global archive pointer, so it is set for the
        // loop and cleared afterwards, before m_archive can be destroyed.
        PaintManager::SetSkinArchive(&m_archive);
        for (const char* layout : kLayouts) {
            const std::string file = std::string(kSkin) + "/" + layout;
            if (m_archive.Find(WString::FromUtf8(layout).str()) < 0) {
                m_check.Error(file, 0, "missing: the client's window cannot be built");
                continue;
            }
            std::vector<uint8_t> bytes;
            m_archive.ReadMember(WString::FromUtf8(layout), bytes, SkinArchive::kMaxLayoutBytes);
            const std::string source(bytes.begin(), bytes.end());
            XmlDocument document;
            // Parsed here as well as by the preview, so a load error gets a line from the source
            // text.
            if (!document.LoadFromMem(source.data(), source.size())) {
                m_check.Error(file, ErrorLine(source, document),
                              "does not load: " + document.GetLastErrorMessage().ToUtf8());
                continue;
            }
            WindowPreview preview(&text);
            std::string error;
            if (!preview.Build(WString::FromUtf8(layout).str(), error)) {
                m_check.Error(file, 0, "does not load: " + error);
                continue;
            }
            // Pictures are checked only after the preview built.
            CheckPictures(file, source, document.GetRoot());
        }
        PaintManager::SetSkinArchive(nullptr);
        // What the skin linter finds: pictures and layouts the skin lacks,
        // frames beyond their strips, unknown names, values that read by
        // accident.
        for (const LintFinding& f : LintSkin(m_archive))
            m_check.Error(std::string(kSkin) + "/" + f.file, f.line, f.message);
    }

    // Every picture the layout names must decode (the linter looks at whether
    // it is there).
    void CheckPictures(const std::string& file, const std::string& source, const XmlNode& node) {
        for (int i = 0; i < node.GetAttributeCount(); ++i) {
            const std::string attribute = Utf8(node.GetAttributeName(i));
            // Attributes whose names end in "image", such as bkimage or normalimage, name
            // pictures.
            if (attribute.size() < 5 || attribute.compare(attribute.size() - 5, 5, "image") != 0) continue;
            const std::u16string_view value = node.GetAttributeValue(i);
            if (value.empty()) continue;
            // A description may list several items; those with a resource type point into the
            // program, not the skin.
            for (const ImageDescriptionItem& item : ParseImageDescription(value)) {
                if (!item.resType.IsEmpty()) continue;  // a program resource, not a skin picture
                const std::string name = item.name.ToUtf8();
                const Picture p = Look(name);
                // A missing picture is left to the linter; only a present but undecodable one is
                // reported, at the first line that mentions its name.
                if (p.found && !p.decoded)
                    m_check.Error(file, LineOf(source, name),
                                  "picture " + name + " cannot be decoded (PNG or 8-bit BMP)");
            }
        }
        // Descends into every child, so nested controls are checked too.
        for (XmlNode child = node.GetChild(); child.IsValid(); child = child.GetSibling())
            CheckPictures(file, source, child);
    }

    // The login artwork is the login window; each configured button shows its
    // picture at the configured size.
    void CheckLoginGeometry(const CClientConfig& config) {
        std::vector<uint8_t> bytes;
        // A login.xml that does not read or load was already reported by CheckLayouts, so nothing
        // is added here.
        if (!m_archive.ReadMember(WString::FromUtf8(kLoginLayout), bytes, SkinArchive::kMaxLayoutBytes).ok())
            return;
        XmlDocument document;
        if (!document.LoadFromMem(bytes.data(), bytes.size())) return;
        const struct {
            const char* button;
            const char* setting;
            const Rect* rect;
        } buttons[] = {
            {"minbtn", "miniRect", &config.miniRect},           {"closebtn", "closeRect", &config.closeRect},
            {"officialbtn", "officialRect", &config.officialRect}, {"forumbtn", "forumRect", &config.forumRect},
            {"supportbtn", "supportRect", &config.supportRect}, {"rechargebtn", "rechargeRect", &config.rechargeRect},
        };
        // The first node in document order with a bkimage is taken as the login artwork; later
        // ones are ignored.
        bool artworkSeen = false;
        Walk(document.GetRoot(), [&](const XmlNode& node) {
            const std::u16string_view background = node.GetAttributeValue(u"bkimage");
            if (!artworkSeen && !background.empty()) {
                artworkSeen = true;
                const auto items = ParseImageDescription(background);
                const std::string name = items.empty() ? std::string() : items[0].name.ToUtf8();
                const Picture p = Look(name);
                const Size frame = config.loginFrameSize;
                // Only a decoded picture is compared: 800x600 artwork against loginFrameSize
                // 800,580 is an error.
                if (p.decoded && (p.width != frame.cx || p.height != frame.cy))
                    m_check.Error(kConfig, LineOfElement(m_brand.config, "loginFrameSize", 0),
                                  "loginFrameSize " + std::to_string(frame.cx) + "," + std::to_string(frame.cy) +
                                      " differs from the login artwork " + name + " (" +
                                      std::to_string(p.width) + "x" + std::to_string(p.height) + ")");
            }
            const std::string name = Utf8(node.GetAttributeValue(u"name"));
            for (const auto& b : buttons) {
                if (name != b.button) continue;
                const auto items = ParseImageDescription(node.GetAttributeValue(u"normalimage"));
                if (items.empty()) continue;
                const Picture p = Look(items[0].name.ToUtf8());
                const Rect& r = *b.rect;
                // A mismatch is only a warning, since the button still draws, stretched: a 20x20
                // closeRect with a 24x24 picture.
                if (p.decoded && (p.width != r.right - r.left || p.height != r.bottom - r.top))
                    m_check.Warn(kConfig, LineOfElement(m_brand.config, b.setting, 0),
                                 std::string(b.setting) + " is " + std::to_string(r.right - r.left) + "x" +
                                     std::to_string(r.bottom - r.top) + " but " + b.button + "'s picture " +
                                     items[0].name.ToUtf8() + " is " + std::to_string(p.width) + "x" +
                                     std::to_string(p.height) + ": it is drawn stretched");
            }
        });
    }

private:
    template <typename Fn>
    void Walk(const XmlNode& node, Fn&& fn) {
        if (!node.IsValid()) return;
        fn(node);
        for (XmlNode child = node.GetChild(); child.IsValid(); child = child.GetSibling()) Walk(child, fn);
    }

    Checker& m_check;
    const Brand& m_brand;
    SkinArchive m_archive;
    // Look's cache, keyed by the picture's name in the archive.
    std::map<std::string, Picture> m_pictures;
};

}  // namespace

std::string FormatFinding(const Finding& f) {
    std::string out = f.file;
    if (f.line > 0) out += ":" + std::to_string(f.line);
    return out + ": " + (f.warning ? "warning: " : "error: ") + f.message;
}

// Warnings alone never count as errors.
bool HasErrors(const std::vector<Finding>& findings) {
    for (const Finding& f : findings)
        if (!f.warning) return true;
    return false;
}

// Collects the root's children whose first attribute is value, in document order with repeats
// kept, each with its line.
bool ReadValueDocument(const std::string& bytes, std::vector<std::pair<std::string, DocumentValue>>& values,
                       std::string& error, int& errorLine) {
    values.clear();
    XmlDocument document;
    if (!document.LoadFromMem(bytes.data(), bytes.size())) {
        error = document.GetLastErrorMessage().ToUtf8();
        errorLine = ErrorLine(bytes, document);
        return false;
    }
    std::map<std::string, int> seen;
    for (XmlNode child = document.GetRoot().GetChild(); child.IsValid(); child = child.GetSibling()) {
        const std::string name = Utf8(child.GetName());
        // The per-name count advances for every element, including those skipped below, so the nth
        // <name> always maps to the nth start tag in the text.
        const int line = LineOfElement(bytes, name, seen[name]++);
        // Elements without a leading value attribute are left out; callers report the ones they
        // needed as missing.
        if (child.GetAttributeName(0) != u"value") continue;
        values.push_back({name, {Utf8(child.GetAttributeValue(0)), line}});
    }
    return true;
}

bool IsWebAddress(const std::string& address) {
    // What the client and the manifest accept: no spaces or control
    // characters anywhere.
    return update::IsFeedAddress(address);
}

// Needs at least two characters of lower-case letters and digits, with '+', '-' and '.' allowed
// after the first. "kavo-client" passes; "-x", "k" and "Kavo" fail.
bool IsPackageName(const std::string& name) {
    if (name.size() < 2) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!alnum && (i == 0 || (c != '+' && c != '-' && c != '.'))) return false;
    }
    return true;
}

bool LoadBrand(const std::string& dir, Brand& brand, std::vector<Finding>& findings) {
    Checker check(dir, findings);
    // Reset, so nothing from a previous load remains.
    brand = Brand();
    brand.dir = dir;
    CClientConfig config;
    // ReadOperator must come before ReadUpdateKeys and ReadRepositoryKeys, which read its feeds
    // and document. Each call sits before `&& ok`, so it runs even after a failure.
    bool ok = ReadConfig(check, brand, config);
    ok = ReadOperator(check, brand) && ok;
    ok = ReadUpdateKeys(check, brand) && ok;
    ok = ReadIcons(check, brand) && ok;
    ok = ReadMenu(check, brand) && ok;
    ok = PackSkin(check, brand) && ok;
    ok = ReadRepositoryKeys(check, brand) && ok;
    // Warnings do not fail a load; any error in findings does, including one that was already
    // there before the call.
    return ok && !HasErrors(findings);
}

void CheckBrand(const std::string& dir, std::vector<Finding>& findings) {
    Brand brand;
    // The load's result is not needed: each step below checks for itself whether what it uses was
    // read.
    LoadBrand(dir, brand, findings);
    Checker check(dir, findings);
    CClientConfig config;
    XmlDocument document;
    // config.xml is parsed again because LoadBrand's CClientConfig was local to it.
    if (!brand.config.empty() && document.LoadFromMem(brand.config.data(), brand.config.size())) {
        ReadClientConfig(document, config);
        CheckConfigValues(check, brand.config, config);
    }
    if (!brand.skinArchive.empty()) {
        SkinChecker skin(check, brand);
        skin.CheckLayouts();
        // The geometry check needs the parsed config, so it runs only when config.xml loaded.
        if (document.IsValid()) skin.CheckLoginGeometry(config);
    }
}

}  // namespace kavo::brand
