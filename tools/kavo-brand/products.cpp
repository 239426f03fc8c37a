/*
 * Turns a brand's settings and files into what an operator ships. That is a Windows program whose
 * resources are rewritten through PeImage, the NSIS script of its per-user installer, and a Linux
 * program with a new resource pack on its end. It also makes the files and control texts of two
 * Debian packages, the client and an apt source. Each text builder escapes brand values for its
 * own format (NsisText, EntryText, XmlText) before splicing them in. Dates come from the current
 * UTC clock through BuildDay, so texts written on different days differ.
 */
#include "products.h"

#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <fstream>

#include "pe_image.h"
#include "resource_ids.h"
#include "skin/resource_pack.h"
#include "skin/wstring.h"
#include "win_resources.h"

namespace kavo::brand {

namespace {

// Chinese (PRC), the language the program's resources carry.
constexpr uint16_t kLanguage = 2052;
// The name number under which BrandWindowsProgram sets the version resource.
constexpr uint16_t kVersionId = 1;

// A string inside double quotes of an NSIS script.
std::string NsisText(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '$') out += "$$";
        else if (c == '"') out += "$\\\"";
        else if (c == '\n') out += "$\\n";
        else if (c == '\r') out += "$\\r";
        else if (c == '\t') out += "$\\t";
        else out += c;
    }
    return out;
}

// A value of a desktop entry line.
std::string EntryText(const std::string& s) {
    std::string out;
    for (char c : s) {
        // The backslash is doubled so that the \n, \t and \r escapes written for control
        // characters cannot be confused with a literal backslash in the value.
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

std::string FourPartVersion(const std::string& text) {
    uint16_t v[4] = {0, 0, 0, 0};
    // The return value is not checked: parts ParseVersion leaves alone stay 0, so the result
    // always has four numbers, as VIProductVersion needs.
    ParseVersion(text, v);
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
           std::to_string(v[3]);
}

}  // namespace

std::string XmlText(const std::string& s) {
    std::string out;
    for (char c : s) {
        // Single quotes are left alone, which serves the two uses in this file: element text and
        // double-quoted attributes.
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

std::string Summary(const Brand& brand) {
    return brand.info.summary.empty() ? "Desktop client of " + brand.clientName : brand.info.summary;
}

std::string BuildDay(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // gmtime_r gives UTC calendar time, so the day written does not depend on the build machine's
    // time zone.
    gmtime_r(&now, &utc);
    char text[64];
    std::strftime(text, sizeof text, format, &utc);
    return text;
}

std::string About(const Brand& brand) {
    return brand.clientName +
           " opens the game's login page in a window of its own and plays the game in a game window "
           "with a toolbar, full screen and a tray icon.";
}

bool BrandWindowsProgram(const Brand& brand, const std::string& unbrandedExe, std::string& out,
                         std::string& error) {
    PeImage image;
    // Load refuses images it cannot rewrite and fills error. Each step below edits the in-memory
    // resource list, and only Save writes the result into out.
    if (!image.Load(unbrandedExe, &error)) return false;
    const ResourceKey zipres = ResourceKey::Text(u"ZIPRES");
    const ResourceKey xml = ResourceKey::Text(u"XML");
    image.Set(zipres, ResourceKey::Id(IDR_SKIN_ARCHIVE),
              std::string(brand.skinArchive.begin(), brand.skinArchive.end()), kLanguage);
    image.Set(xml, ResourceKey::Id(IDR_CLIENT_CONFIG), brand.config, kLanguage);
    image.Set(xml, ResourceKey::Id(IDR_OPERATOR), brand.operatorDocument, kLanguage);
    // The update feed's pinned keys; a brand without them leaves none behind.
    const ResourceKey pem = ResourceKey::Text(u"PEM");
    // Both pairs have one type, so the braced list deduces an initializer_list, and id and key
    // bind to the resource number and a pointer to the brand's text.
    for (const auto& [id, key] : {std::pair{IDR_UPDATE_KEY, &brand.updateKey}, {IDR_UPDATE_KEY_NEXT, &brand.updateKeyNext}}) {
        if (key->empty()) image.Remove(pem, ResourceKey::Id(id));
        else image.Set(pem, ResourceKey::Id(id), *key, kLanguage);
    }

    TrayMenu menu;
    if (!ReadTrayMenu(brand.trayMenu, menu, &error)) return false;
    image.Set(ResourceKey::Id(kRtMenu), ResourceKey::Id(IDR_TRAY_MENU), MenuResource(menu), kLanguage);

    // The old group's images go; the new ones take numbers nothing else uses.
    std::vector<uint16_t> oldIds;
    // The numbers GroupIconIds gathers from the old group are removed as icon images. With no
    // group, oldIds stays empty and nothing is removed.
    if (Resource* group = image.Find(ResourceKey::Id(kRtGroupIcon), ResourceKey::Id(IDI_APP)))
        GroupIconIds(group->data, oldIds);
    for (uint16_t id : oldIds) image.Remove(ResourceKey::Id(kRtIcon), ResourceKey::Id(id));
    // Counted after the removal, so numbers the old group freed can be reused. If the remaining
    // images are numbered 1 to 4 and the old group held 5 to 7, firstId is 5 and three new images
    // take 5, 6 and 7.
    uint16_t firstId = 1;
    for (const Resource& r : image.Resources())
        if (r.type.Matches(ResourceKey::Id(kRtIcon)) && !r.name.IsText())
            firstId = std::max<uint16_t>(firstId, static_cast<uint16_t>(r.name.id + 1));
    std::vector<IconImage> icons;
    if (!ReadIcoFile(brand.icon, icons, &error)) return false;
    // The new images take consecutive numbers from firstId, the same base GroupIconResource is
    // given, so the group refers to exactly these images.
    for (size_t i = 0; i < icons.size(); ++i)
        image.Set(ResourceKey::Id(kRtIcon), ResourceKey::Id(static_cast<uint16_t>(firstId + i)), icons[i].data,
                  kLanguage);
    image.Set(ResourceKey::Id(kRtGroupIcon), ResourceKey::Id(IDI_APP), GroupIconResource(icons, firstId),
              kLanguage);

    VersionInfo version;
    // A version that does not parse fails the whole branding; the installer script's
    // FourPartVersion instead keeps whatever parts were read.
    if (!ParseVersion(brand.info.version, version.version)) {
        error = "version \"" + brand.info.version + "\" does not parse";
        return false;
    }
    version.versionText = brand.info.version;
    version.productName = brand.clientName;
    version.publisher = brand.info.publisher;
    version.fileName = brand.clientName + ".exe";
    image.Set(ResourceKey::Id(kRtVersion), ResourceKey::Id(kVersionId), VersionResource(version), kLanguage);
    return image.Save(out, &error);
}

std::string InstallerScript(const Brand& brand, const std::string& programPath, const std::string& setupPath,
                            size_t programBytes, const std::string& uninstallerSigner) {
    // Every brand value is escaped with NsisText before it goes inside double quotes. The name
    // also forms the program file, shortcut and install folder names.
    const std::string name = NsisText(brand.clientName);
    const std::string exe = name + ".exe";
    const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + NsisText(brand.info.package);
    const std::string version = NsisText(brand.info.version);
    // The script starts with the UTF-8 byte order mark, which with Unicode true lets makensis read
    // the non-ASCII message below as UTF-8.
    std::string s = "\xEF\xBB\xBF";
    s += "; Written by kavo-brand: the per-user installer of " + name + ".\n";
    s += "Unicode true\n";
    s += "Target amd64-unicode\n";
    s += "SetCompressor /SOLID lzma\n";
    s += "RequestExecutionLevel user\n";
    s += "Name \"" + name + "\"\n";
    s += "OutFile \"" + NsisText(setupPath) + "\"\n";
    s += "InstallDir \"$LOCALAPPDATA\\Programs\\" + name + "\"\n";
    s += "ShowInstDetails nevershow\n";
    s += "ShowUninstDetails nevershow\n";
    s += "VIProductVersion \"" + FourPartVersion(brand.info.version) + "\"\n";
    s += "VIAddVersionKey \"ProductName\" \"" + name + "\"\n";
    s += "VIAddVersionKey \"CompanyName\" \"" + NsisText(brand.info.publisher) + "\"\n";
    s += "VIAddVersionKey \"FileVersion\" \"" + NsisText(brand.info.version) + "\"\n";
    s += "VIAddVersionKey \"FileDescription\" \"" + name + "\"\n";
    // makensis runs this command on the finished uninstaller with its path in place of %1, so the
    // uninstaller is signed before it is packed into the setup.
    if (!uninstallerSigner.empty()) s += "!uninstfinalize '" + uninstallerSigner + " \"%1\"'\n";
    s += "Page directory\nPage instfiles\nUninstPage uninstConfirm\nUninstPage instfiles\n\n";
    s += "Section\n";
    s += "  SetShellVarContext current\n";
    // The install folder is made the player's alone before anything is
    // written into it (what an older install left there too): nobody else
    // may put a program where the shortcuts, and the updates, start one. The
    // program does it itself, run from the installer's own temporary folder;
    // the copy costs nothing, as NSIS stores the same bytes once.
    s += "  InitPluginsDir\n";
    s += "  File \"/oname=$PLUGINSDIR\\" + exe + "\" \"" + NsisText(programPath) + "\"\n";
    // The program's exit code lands in $0. Only 0 jumps past the error; any other code shows the
    // message, sets exit level 2 and quits before anything is installed.
    s += "  ExecWait '\"$PLUGINSDIR\\" + exe + "\" --user-only-install \"$INSTDIR\"' $0\n";
    s += "  StrCmp $0 0 user_only\n";
    s += "  MessageBox MB_OK|MB_ICONSTOP \"无法让安装文件夹只由你一人修改：$INSTDIR$\\n请选择其他文件夹。\" /SD IDOK\n";
    s += "  SetErrorLevel 2\n";
    s += "  Quit\n";
    s += "  user_only:\n";
    // Each version in a folder of its own, beside the one that may be running
    // (src/platform/win32/install_layout.h). The entry program the shortcuts
    // start is written by a first install only: later it is replaced by a
    // version that has shown its login page on this machine.
    s += "  SetOutPath \"$INSTDIR\\versions\\" + version + "\"\n";
    s += "  File \"/oname=" + exe + "\" \"" + NsisText(programPath) + "\"\n";
    s += "  SetOutPath \"$INSTDIR\"\n";
    // When versions\launch-state exists, the jump skips the next File, so an existing entry
    // program is kept.
    s += "  IfFileExists \"$INSTDIR\\versions\\launch-state\" entry_kept\n";
    s += "  File \"/oname=" + exe + "\" \"" + NsisText(programPath) + "\"\n";
    s += "  entry_kept:\n";
    s += "  WriteUninstaller \"$INSTDIR\\uninstall.exe\"\n";
    s += "  CreateShortcut \"$SMPROGRAMS\\" + name + ".lnk\" \"$INSTDIR\\" + exe + "\"\n";
    s += "  CreateShortcut \"$DESKTOP\\" + name + ".lnk\" \"$INSTDIR\\" + exe + "\"\n";
    s += "  WriteRegStr HKCU \"" + key + "\" \"DisplayName\" \"" + name + "\"\n";
    s += "  WriteRegStr HKCU \"" + key + "\" \"DisplayVersion\" \"" + NsisText(brand.info.version) + "\"\n";
    s += "  WriteRegStr HKCU \"" + key + "\" \"Publisher\" \"" + NsisText(brand.info.publisher) + "\"\n";
    s += "  WriteRegStr HKCU \"" + key + "\" \"DisplayIcon\" \"$INSTDIR\\" + exe + "\"\n";
    s += "  WriteRegStr HKCU \"" + key + "\" \"InstallLocation\" \"$INSTDIR\"\n";
    s += "  WriteRegStr HKCU \"" + key + "\" \"UninstallString\" '\"$INSTDIR\\uninstall.exe\"'\n";
    s += "  WriteRegStr HKCU \"" + key + "\" \"QuietUninstallString\" '\"$INSTDIR\\uninstall.exe\" /S'\n";
    s += "  WriteRegDWORD HKCU \"" + key + "\" \"NoModify\" 1\n";
    s += "  WriteRegDWORD HKCU \"" + key + "\" \"NoRepair\" 1\n";
    // Windows reads EstimatedSize in kilobytes, and rounding up makes any nonzero size count as at
    // least 1: 1500 bytes gives 2.
    s += "  WriteRegDWORD HKCU \"" + key + "\" \"EstimatedSize\" " + std::to_string((programBytes + 1023) / 1024) +
         "\n";
    s += "SectionEnd\n\n";
    s += "Section \"Uninstall\"\n";
    s += "  SetShellVarContext current\n";
    // The program rewrites its desktop shortcut at every start, under the
    // same name.
    s += "  Delete \"$DESKTOP\\" + name + ".lnk\"\n";
    s += "  Delete \"$SMPROGRAMS\\" + name + ".lnk\"\n";
    // Every version, the entry program, and the client's own per-user data
    // (update state and downloads; the browser's cookies stay the system's).
    s += "  RMDir /r \"$INSTDIR\\versions\"\n";
    s += "  Delete \"$INSTDIR\\" + exe + "\"\n";
    s += "  Delete \"$INSTDIR\\" + exe + ".new\"\n";
    s += "  Delete \"$INSTDIR\\uninstall.exe\"\n";
    // Without /r this removes the install folder only when it is empty, so files the installer did
    // not write keep it in place.
    s += "  RMDir \"$INSTDIR\"\n";
    s += "  RMDir /r \"$LOCALAPPDATA\\" + NsisText(brand.info.package) + "\"\n";
    s += "  DeleteRegKey HKCU \"" + key + "\"\n";
    s += "SectionEnd\n";
    return s;
}

std::string LinuxResourcePack(const Brand& brand) {
    std::vector<PackedResource> resources = {
        {IDR_SKIN_ARCHIVE, "ZIPRES", std::string(brand.skinArchive.begin(), brand.skinArchive.end())},
        {IDI_APP, "ICON", brand.icon},
        {IDR_CLIENT_CONFIG, "XML", brand.config},
        {IDR_TRAY_MENU, "MENU", brand.trayMenu},
        {IDR_OPERATOR, "XML", brand.operatorDocument},
    };
    if (!brand.updateKey.empty()) resources.push_back({IDR_UPDATE_KEY, "PEM", brand.updateKey});
    if (!brand.updateKeyNext.empty()) resources.push_back({IDR_UPDATE_KEY_NEXT, "PEM", brand.updateKeyNext});
    return WriteResourcePack(resources);
}

bool BrandLinuxProgram(const Brand& brand, const std::string& unbrandedProgram, std::string& out,
                       std::string& error) {
    // A four-byte compare with the ELF magic is the only check of the program's format.
    if (unbrandedProgram.size() < 4 || unbrandedProgram.compare(0, 4, "\x7F" "ELF") != 0) {
        error = "not a Linux program (no ELF header)";
        return false;
    }
    // That many bytes are cut from the end before the new pack is appended, so the new pack takes
    // the place of the one ResourcePackSize measured.
    const uint64_t oldPack = ResourcePackSize(unbrandedProgram);
    out = unbrandedProgram.substr(0, unbrandedProgram.size() - static_cast<size_t>(oldPack));
    out += LinuxResourcePack(brand);
    return true;
}

std::string DesktopEntry(const Brand& brand) {
    std::string s = "[Desktop Entry]\n";
    s += "Type=Application\n";
    s += "Name=" + EntryText(brand.clientName) + "\n";
    s += "Comment=" + EntryText(Summary(brand)) + "\n";
    s += "Exec=/usr/games/" + brand.info.package + "\n";
    s += "Icon=" + brand.info.package + "\n";
    s += "Terminal=false\n";
    s += "Categories=Game;\n";
    s += "Keywords=game;" + EntryText(brand.info.package) + ";\n";
    return s;
}

std::string AppStreamId(const Brand& brand) {
    // The publisher's domain, reversed, then the package: a reverse-DNS name
    // that is the operator's own.
    const std::string& contact = brand.info.contact;
    std::string domain = contact.substr(contact.find('@') + 1), id;
    while (!domain.empty()) {
        const size_t dot = domain.rfind('.');
        id += (id.empty() ? "" : ".") + domain.substr(dot == std::string::npos ? 0 : dot + 1);
        domain.resize(dot == std::string::npos ? 0 : dot);
    }
    id += "." + brand.info.package;
    for (char& c : id) {
        // The mapping covers the whole id, domain labels included: hyphens and plus signs become
        // underscores, and ASCII capitals become lower case.
        if (c == '-' || c == '+') c = '_';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return id;
}

std::string AppStreamMetadata(const Brand& brand) {
    const std::string& p = brand.info.package;
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    s += "<component type=\"desktop-application\">\n";
    s += "  <id>" + XmlText(AppStreamId(brand)) + "</id>\n";
    s += "  <metadata_license>CC0-1.0</metadata_license>\n";
    s += "  <project_license>LicenseRef-proprietary</project_license>\n";
    s += "  <name>" + XmlText(brand.clientName) + "</name>\n";
    s += "  <summary>" + XmlText(Summary(brand)) + "</summary>\n";
    s += "  <description>\n    <p>" + XmlText(About(brand)) + " It is published by " +
         XmlText(brand.info.publisher) + ".</p>\n  </description>\n";
    s += "  <developer_name>" + XmlText(brand.info.publisher) + "</developer_name>\n";
    s += "  <url type=\"homepage\">" + XmlText(brand.info.official) + "</url>\n";
    s += "  <launchable type=\"desktop-id\">" + XmlText(p) + ".desktop</launchable>\n";
    s += "  <provides>\n    <binary>" + XmlText(p) + "</binary>\n  </provides>\n";
    s += "  <content_rating type=\"oars-1.1\"/>\n";
    // The release date is the day this text is written, in UTC, not a date carried by the brand.
    s += "  <releases>\n    <release version=\"" + XmlText(brand.info.version) + "\" date=\"" + BuildDay("%Y-%m-%d") +
         "\"/>\n  </releases>\n";
    s += "</component>\n";
    return s;
}

std::string Gzip(const std::string& bytes) {
    z_stream z{};
    // 15 window bits + 16: a gzip header with no name and time 0.
    if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    // The buffer is sized from deflateBound plus slack so that one deflate call with Z_FINISH can
    // finish the stream. Any failure returns an empty string.
    std::string out(deflateBound(&z, bytes.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&z, Z_FINISH);
    // total_out counts the bytes written, so the string is cut to the gzip data before the result
    // is checked.
    out.resize(z.total_out);
    deflateEnd(&z);
    if (result != Z_STREAM_END) return {};
    // The operating system byte: Unix, as gzip writes it.
    if (out.size() > 9) out[9] = 3;
    return out;
}

namespace {

// A package's copyright file and compressed changelog, which every package
// carries in its documentation folder.
std::vector<PackageFile> PackageDocuments(const Brand& brand, const std::string& package) {
    std::string copyright = "Copyright (C) " + brand.info.publisher + " <" + brand.info.contact + ">\n\n";
    copyright += brand.clientName + " is distributed by " + brand.info.publisher +
                 ". Its program is the Kavo game client.\n";
    std::string changelog = package + " (" + brand.info.version + ") unstable; urgency=medium\n\n";
    changelog += "  * Release " + brand.info.version + ".\n\n";
    // The trailer date uses the RFC 2822 form that Debian changelogs take, in UTC.
    changelog += " -- " + brand.info.publisher + " <" + brand.info.contact + ">  " + BuildDay("%a, %d %b %Y %H:%M:%S +0000") + "\n";
    const std::string doc = "usr/share/doc/" + package + "/";
    // The changelog is stored gzip-compressed as changelog.gz, the form Debian documentation
    // folders use.
    return {{doc + "copyright", copyright}, {doc + "changelog.gz", Gzip(changelog)}};
}

std::string ControlHeader(const Brand& brand, const std::string& package, const std::string& architecture,
                          size_t installedBytes) {
    std::string s = "Package: " + package + "\n";
    s += "Version: " + brand.info.version + "\n";
    s += "Architecture: " + architecture + "\n";
    s += "Maintainer: " + brand.info.publisher + " <" + brand.info.contact + ">\n";
    // Debian's Installed-Size is in kibibytes and the sum rounds up, so 1 byte counts as 1 and
    // 2048 bytes as 2.
    s += "Installed-Size: " + std::to_string((installedBytes + 1023) / 1024) + "\n";
    return s;
}

}  // namespace

std::vector<PackageFile> PackageFiles(const Brand& brand, const std::string& program) {
    const std::string& p = brand.info.package;
    // The manual page is in section 6, games, like the program's place under usr/games.
    std::string man = ".TH " + p + " 6\n.SH NAME\n" + p + " \\- " + Summary(brand) + "\n";
    man += ".SH SYNOPSIS\n.B " + p + "\n.SH DESCRIPTION\nStarts the game client " + brand.clientName +
           ". It takes no options.\n";
    int pngSize = 0;
    // A PNG's width is a big-endian 32-bit number at bytes 16 to 19. Only the low 16 bits are
    // read, and the same number serves for both sides. A 256-pixel image has bytes 1 and 0 there
    // and goes under 256x256; shorter data gives 0x0.
    if (brand.png.size() >= 24) pngSize = (static_cast<uint8_t>(brand.png[18]) << 8) | static_cast<uint8_t>(brand.png[19]);
    const std::string iconSize = std::to_string(pngSize) + "x" + std::to_string(pngSize);
    std::vector<PackageFile> files = {
        {"usr/games/" + p, program, true},
        {"usr/share/applications/" + p + ".desktop", DesktopEntry(brand)},
        {"usr/share/icons/hicolor/" + iconSize + "/apps/" + p + ".png", brand.png},
        {"usr/share/metainfo/" + AppStreamId(brand) + ".metainfo.xml", AppStreamMetadata(brand)},
        {"usr/share/man/man6/" + p + ".6.gz", Gzip(man)},
    };
    for (PackageFile& f : PackageDocuments(brand, p)) files.push_back(std::move(f));
    return files;
}

bool WritePackageTree(const std::filesystem::path& root, const std::vector<PackageFile>& files, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The root is emptied first so that files from an earlier run cannot end up in the package.
    fs::remove_all(root, ec);
    for (const PackageFile& f : files) {
        const fs::path path = root / f.path;
        fs::create_directories(path.parent_path(), ec);
        // A PackageFile with a link target becomes a symbolic link, and its bytes are not written.
        if (!f.linkTarget.empty()) {
            fs::create_symlink(f.linkTarget, path, ec);
        } else {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(f.bytes.data(), static_cast<std::streamsize>(f.bytes.size()));
            out.close();
            // Modes are set explicitly so that the process's umask does not decide what the
            // package installs.
            if (!out) ec = std::make_error_code(std::errc::io_error);
            else fs::permissions(path, fs::perms(f.executable ? 0755 : 0644), ec);
        }
        if (ec) {
            error = "cannot write " + path.string() + ": " + ec.message();
            return false;
        }
    }
    // Directories made by create_directories get 0755 afterwards. Links are skipped so that
    // permissions does not follow them to their targets.
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms(0755), ec);
    fs::permissions(root, fs::perms(0755), ec);
    return true;
}

std::string ControlFile(const Brand& brand, const std::string& depends, size_t installedBytes) {
    std::string s = ControlHeader(brand, brand.info.package, "amd64", installedBytes);
    // An empty depends leaves the field out instead of writing an empty one.
    if (!depends.empty()) s += "Depends: " + depends + "\n";
    s += "Section: games\n";
    s += "Priority: optional\n";
    s += "Homepage: " + brand.info.official + "\n";
    s += "Description: " + Summary(brand) + "\n";
    s += " " + About(brand) + "\n";
    return s;
}

std::string AptSourcePackage(const Brand& brand) {
    return brand.info.package + "-apt-source";
}

std::string AptKeyringPath(const Brand& brand) {
    return "usr/share/keyrings/" + brand.info.package + "-archive-keyring.gpg";
}

std::string AptSources(const Brand& brand, const std::string& feedAddress) {
    // A missing trailing slash is added, so apt/ always becomes a path segment under the feed; an
    // empty address gives just apt/.
    const std::string base = feedAddress.empty() || feedAddress.back() == '/' ? feedAddress : feedAddress + "/";
    std::string s = "Types: deb\n";
    s += "URIs: " + base + "apt/\n";
    s += "Suites: stable\n";
    s += "Components: main\n";
    s += "Architectures: amd64\n";
    // The leading slash turns the package-relative keyring path into the absolute path where the
    // keyring is installed.
    s += "Signed-By: /" + AptKeyringPath(brand) + "\n";
    return s;
}

std::vector<PackageFile> AptSourcePackageFiles(const Brand& brand, const std::string& feedAddress) {
    const std::string package = AptSourcePackage(brand);
    const std::string sources = "usr/share/" + package + "/" + brand.info.package + ".sources";
    std::vector<PackageFile> files = {
        {AptKeyringPath(brand), brand.aptKey.keyring},
        {sources, AptSources(brand, feedAddress)},
        // The source apt reads is a link to the package's own copy: not a
        // configuration file dpkg keeps after removal, so removing the
        // package takes the source away with the key it names, and a new
        // version that moves the repository replaces it without a question.
        PackageFile::Link("etc/apt/sources.list.d/" + brand.info.package + ".sources", "/" + sources),
    };
    for (PackageFile& f : PackageDocuments(brand, package)) files.push_back(std::move(f));
    return files;
}

std::string AptSourceControlFile(const Brand& brand, size_t installedBytes) {
    std::string s = ControlHeader(brand, AptSourcePackage(brand), "all", installedBytes);
    s += "Section: misc\n";
    s += "Priority: optional\n";
    // Multi-Arch: foreign lets this architecture-independent package satisfy dependencies of
    // packages of any architecture.
    s += "Multi-Arch: foreign\n";
    s += "Homepage: " + brand.info.official + "\n";
    s += "Description: apt repository of " + brand.clientName + "\n";
    s += " Points apt at the repository " + brand.info.publisher + " publishes " + brand.info.package +
         " in, with the key that signs it, trusted for that repository only, so the system's updates bring "
         "new versions of " + brand.clientName + ".\n";
    return s;
}

}  // namespace kavo::brand
