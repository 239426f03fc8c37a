#pragma once

// The three things `kavo-brand build` makes from a brand and the unbranded
// programs.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "brand.h"

namespace kavo::brand {

// The branded Windows program: the unbranded kavo.exe with its skin archive
// (101), icon (103 and its images), configuration (104), tray menu (105),
// operator document (106) and version information replaced.
bool BrandWindowsProgram(const Brand& brand, const std::string& unbrandedExe, std::string& out,
                         std::string& error);

// The NSIS script of the per-user installer of `programPath` (the branded
// program), written to `setupPath`. A `uninstallerSigner` command, when
// given, is run on the uninstaller before makensis packs it (its path is
// added as the last argument).
std::string InstallerScript(const Brand& brand, const std::string& programPath, const std::string& setupPath,
                            size_t programBytes, const std::string& uninstallerSigner = {});

// The branded Linux program: the unbranded program (any pack it ends in cut
// off) followed by a resource pack of the brand's data.
bool BrandLinuxProgram(const Brand& brand, const std::string& unbrandedProgram, std::string& out,
                       std::string& error);
// The brand's resources as the Linux program reads them from its pack.
std::string LinuxResourcePack(const Brand& brand);

// The files of the Debian package, relative to its root, and its control file.
struct PackageFile {
    PackageFile(std::string path, std::string bytes, bool executable = false)
        : path(std::move(path)), bytes(std::move(bytes)), executable(executable) {}
    static PackageFile Link(std::string path, std::string target) {
        PackageFile link(std::move(path), {});
        link.linkTarget = std::move(target);
        return link;
    }

    std::string path;
    std::string bytes;
    bool executable = false;
    std::string linkTarget;  // not empty: a symbolic link to this path
};
std::vector<PackageFile> PackageFiles(const Brand& brand, const std::string& program);
// Lays `files` out under `root` (made afresh) as a package installs them:
// folders and programs 0755, other files 0644.
bool WritePackageTree(const std::filesystem::path& root, const std::vector<PackageFile>& files, std::string& error);
std::string ControlFile(const Brand& brand, const std::string& depends, size_t installedBytes);
std::string DesktopEntry(const Brand& brand);
std::string AppStreamMetadata(const Brand& brand);
// The companion package of a brand with an update feed and an apt key,
// <package>-apt-source (the name lintian accepts for a package that adds an
// apt source): the key as a binary keyring under /usr/share/keyrings/ and a
// deb822 source for FEED/apt/ whose Signed-By names that keyring alone, so
// the key is trusted for this repository and no other. The client package
// depends on it.
std::string AptSourcePackage(const Brand& brand);
std::string AptSources(const Brand& brand, const std::string& feedAddress);
std::vector<PackageFile> AptSourcePackageFiles(const Brand& brand, const std::string& feedAddress);
std::string AptSourceControlFile(const Brand& brand, size_t installedBytes);
// The texts every package of the brand describes itself with: its summary
// (the brand's, or one made from the client's name) and a few sentences of
// what the client does, starting with its name.
std::string Summary(const Brand& brand);
std::string About(const Brand& brand);
// The day of the build in strftime's `format`, for releases and changelogs.
std::string BuildDay(const char* format);
// The AppStream component id: the contact's domain reversed and the package.
std::string AppStreamId(const Brand& brand);

// Text for an XML element or a double-quoted attribute value.
std::string XmlText(const std::string& s);

// gzip -9n: no name, no time, so the same input gives the same bytes.
std::string Gzip(const std::string& bytes);

}  // namespace kavo::brand
