#pragma once

// The three things `kavo-brand build` makes from a brand and the unbranded
// programs.

#include <string>
#include <vector>

#include "brand.h"

namespace kavo::brand {

// The branded Windows program: the unbranded kavo.exe with its skin archive
// (101), icon (103 and its images), configuration (104), tray menu (105),
// operator document (106) and version information replaced.
bool BrandWindowsProgram(const Brand& brand, const std::string& unbrandedExe, std::string& out,
                         std::string& error);

// The NSIS script of the per-user installer of `programPath` (the branded
// program), written to `setupPath`.
std::string InstallerScript(const Brand& brand, const std::string& programPath, const std::string& setupPath,
                            size_t programBytes);

// The branded Linux program: the unbranded program (any pack it ends in cut
// off) followed by a resource pack of the brand's data.
bool BrandLinuxProgram(const Brand& brand, const std::string& unbrandedProgram, std::string& out,
                       std::string& error);
// The brand's resources as the Linux program reads them from its pack.
std::string LinuxResourcePack(const Brand& brand);

// The files of the Debian package, relative to its root, and its control file.
struct PackageFile {
    std::string path;
    std::string bytes;
    bool executable = false;
};
std::vector<PackageFile> PackageFiles(const Brand& brand, const std::string& program);
std::string ControlFile(const Brand& brand, const std::string& depends, size_t installedBytes);
std::string DesktopEntry(const Brand& brand);
std::string AppStreamMetadata(const Brand& brand);
// The AppStream component id: the contact's domain reversed and the package.
std::string AppStreamId(const Brand& brand);

// gzip -9n: no name, no time, so the same input gives the same bytes.
std::string Gzip(const std::string& bytes);

}  // namespace kavo::brand
