#pragma once

// The client as an rpm package, for Fedora, openSUSE and the distributions
// built on them: the Debian package's files, made into
// <package>-<version>-1.x86_64.rpm by rpmbuild from a spec file written
// here. The brand's texts go into the spec through RpmSpecText, so nothing
// an operator writes is read by rpm as a macro or a section of the spec.
//
// A brand with an update feed and an rpm key also gets its repository in
// the package: /etc/yum.repos.d/<package>.repo names FEED/rpm/ with
// gpgcheck and repo_gpgcheck, and the key it trusts lies in
// /etc/pki/rpm-gpg/; removing the package takes both away.

#include <filesystem>
#include <string>
#include <vector>

#include "brand.h"
#include "products.h"

namespace kavo::brand {

// <package>-<version>-1.x86_64.rpm
std::string RpmFileName(const Brand& brand);

// `text` as it may stand in a line of a spec file: '%' doubled (rpm
// expands macros everywhere in a spec, comments and descriptions too) and
// control characters, which could end the line and start a section, made
// spaces. A line must not start with such text: "%%files" expands to a
// section's name.
std::string RpmSpecText(const std::string& text);

// The capabilities the program needs: each library its ELF header names
// (readelf's NEEDED) and the web engine it opens itself once its first
// window is up, as rpm's own dependency generator spells them
// ("libgtk-3.so.0()(64bit)"), so any rpm distribution resolves them.
bool RpmRequires(const std::filesystem::path& program, std::vector<std::string>& requires, std::string& error);

// The repository file and the public key of a brand with an update feed
// and an rpm key (`armouredKey`), pointing at `feedAddress` + "rpm/".
std::string YumRepositoryFile(const Brand& brand, const std::string& feedAddress);
std::vector<PackageFile> RpmRepositoryFiles(const Brand& brand, const std::string& feedAddress,
                                            const std::string& armouredKey);

// The spec of the package of `files` (paths relative to the root); false
// with `error` when a path holds a character rpm's file list would read as
// a pattern or a quote.
bool RpmSpec(const Brand& brand, const std::vector<PackageFile>& files, const std::vector<std::string>& requires,
             std::string& spec, std::string& error);

// The SHA-256 (hex) rpm records for the installed file `path` ("/usr/...")
// of the package file `rpm`; false with a one-line reason.
bool RpmFileDigest(const std::filesystem::path& rpm, const std::string& path, std::string& digest,
                   std::string& error);

// Writes OUT/RpmFileName(brand) with rpmbuild: the Debian package's files
// (PackageFiles of `program`), the repository's when the brand has a feed
// and an rpm key, and the requirements of `linkedProgram` (the program
// without its resources, which readelf reads).
bool WriteRpmPackage(const Brand& brand, const std::string& program, const std::filesystem::path& linkedProgram,
                     const std::filesystem::path& out, std::filesystem::path& written, std::string& error);

}  // namespace kavo::brand
