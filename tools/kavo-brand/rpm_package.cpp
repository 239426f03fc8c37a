#include "rpm_package.h"

#include "openpgp.h"
#include "process.h"

namespace kavo::brand {

namespace fs = std::filesystem;

namespace {

// The web engine: the program opens it itself, so no tool reading its
// ELF header sees it.
constexpr const char* kRunTimeLibraries[] = {"libwebkit2gtk-4.1.so.0"};
constexpr const char* kRelease = "1";

bool Fail(std::string& error, const std::string& message) {
    error = message;
    return false;
}

// Characters a path, a library name or the build folder may hold in a spec
// or on rpmbuild's command line, where rpm would expand '%', glob '*?[{',
// and split at white space.
bool PlainName(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && c != '/' && c != '.' && c != '_' && c != '+' && c != '-') return false;
    }
    return true;
}

// An address as dnf reads it in baseurl: white space and ',' would split
// it into several, '$' starts one of dnf's variables; each is written as
// its %XX escape, which names the same resource.
std::string RepositoryAddress(const std::string& address) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : address) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || c == ',' || c == '$') {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// A value on one line of the repository file, with no dnf variable in it.
std::string RepositoryText(const std::string& text) {
    std::string out;
    for (char c : text) out += static_cast<unsigned char>(c) < 0x20 || c == '$' ? ' ' : c;
    return out;
}

std::string KeyPath(const Brand& brand) {
    return "etc/pki/rpm-gpg/RPM-GPG-KEY-" + brand.info.package;
}

// A description's text (already through RpmSpecText) in lines of at most
// `width` bytes where the words allow, for rpm's tools print it as it is. No
// line starts with a '%', which could expand to a section's name: such a
// word stays on the line before.
std::string WrapDescription(const std::string& text, size_t width) {
    std::string out, line;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.size() + 1 + word.size() > width && word[0] != '%') {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return out + line + "\n";
}

bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::string RpmFileName(const Brand& brand) {
    return brand.info.package + "-" + brand.info.version + "-" + kRelease + ".x86_64.rpm";
}

std::string RpmSpecText(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '%') out += "%%";
        else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) out += ' ';
        else out += c;
    }
    return out;
}

bool RpmRequires(const fs::path& program, std::vector<std::string>& requires, std::string& error) {
    requires.clear();
    const std::string readelf = FindProgram("readelf");
    if (readelf.empty()) return Fail(error, "readelf not found: the rpm package needs it (Debian: apt install binutils)");
    RunOptions options;
    options.dir = "/";
    options.environment = {{"LC_ALL", "C"}};
    std::string section;
    if (RunProgram({readelf, "--dynamic", "--wide", program.string()}, options, section) != 0 ||
        section.find("(NEEDED)") == std::string::npos)
        return Fail(error, program.string() + " names no shared library readelf can read: not a Linux program");
    // " 0x0000000000000001 (NEEDED)  Shared library: [libgtk-3.so.0]"
    std::vector<std::string> names;
    for (size_t at = section.find("(NEEDED)"); at != std::string::npos; at = section.find("(NEEDED)", at + 1)) {
        const size_t open = section.find('[', at), close = section.find(']', at), end = section.find('\n', at);
        if (open == std::string::npos || close == std::string::npos || close > end)
            return Fail(error, "readelf's NEEDED line does not read: " + section.substr(at, end - at));
        names.push_back(section.substr(open + 1, close - open - 1));
    }
    for (const char* library : kRunTimeLibraries) names.push_back(library);
    for (const std::string& name : names) {
        if (!PlainName(name) || name.find('/') != std::string::npos)
            return Fail(error, program.string() + " needs a library named \"" + RpmSpecText(name) +
                                   "\", which an rpm dependency cannot carry");
        const std::string capability = name + "()(64bit)";
        bool seen = false;
        for (const std::string& r : requires) seen = seen || r == capability;
        if (!seen) requires.push_back(capability);
    }
    return true;
}

std::string YumRepositoryFile(const Brand& brand, const std::string& feedAddress) {
    const std::string base = feedAddress.empty() || feedAddress.back() == '/' ? feedAddress : feedAddress + "/";
    std::string s = "[" + brand.info.package + "]\n";
    s += "name=" + RepositoryText(brand.clientName) + "\n";
    s += "baseurl=" + RepositoryAddress(base) + "rpm/\n";
    s += "enabled=1\n";
    // Both the packages and the index that names them must carry the
    // brand's signature.
    s += "gpgcheck=1\n";
    s += "repo_gpgcheck=1\n";
    s += "gpgkey=file:///" + KeyPath(brand) + "\n";
    return s;
}

std::vector<PackageFile> RpmRepositoryFiles(const Brand& brand, const std::string& feedAddress,
                                            const std::string& armouredKey) {
    return {{"etc/yum.repos.d/" + brand.info.package + ".repo", YumRepositoryFile(brand, feedAddress)},
            {KeyPath(brand), armouredKey}};
}

bool RpmSpec(const Brand& brand, const std::vector<PackageFile>& files, const std::vector<std::string>& requires,
             std::string& spec, std::string& error) {
    const std::string& p = brand.info.package;
    const std::string docs = "usr/share/doc/" + p + "/";
    std::string s = "# Written by kavo-brand: the rpm package of " + RpmSpecText(brand.clientName) + ".\n";
    // The program ends in its brand's resources, which stripping would cut
    // off, and it ships no debugging data; links under /usr/lib/.build-id
    // would add files the Debian package does not have.
    s += "%global debug_package %{nil}\n";
    s += "%global __os_install_post %{nil}\n";
    s += "%global _build_id_links none\n";
    s += "Name: " + p + "\n";
    s += "Version: " + brand.info.version + "\n";
    s += std::string("Release: ") + kRelease + "\n";
    s += "Summary: " + RpmSpecText(Summary(brand)) + "\n";
    s += "License: LicenseRef-proprietary\n";
    s += "Group: Amusements/Games\n";
    s += "URL: " + RpmSpecText(brand.info.official) + "\n";
    s += "Vendor: " + RpmSpecText(brand.info.publisher) + "\n";
    s += "Packager: " + RpmSpecText(brand.info.publisher + " <" + brand.info.contact + ">") + "\n";
    s += "BuildArch: x86_64\n";
    // The dependencies are the ones below, from the program itself.
    s += "AutoReqProv: no\n";
    for (const std::string& r : requires) {
        if (!PlainName(r.substr(0, r.find('('))) || r.find_first_of("% \t\n,") != std::string::npos)
            return Fail(error, "\"" + RpmSpecText(r) + "\" is not an rpm capability");
        s += "Requires: " + r + "\n";
    }
    s += "\n%description\n";
    s += WrapDescription("The game client " + RpmSpecText(About(brand)) + " It is published by " +
                             RpmSpecText(brand.info.publisher) + ".",
                         79);
    // The files are laid out before rpmbuild starts, in the folder its
    // environment names: no path of the operator's goes into the spec.
    s += "\n%install\n";
    s += "cp -a \"$KAVO_RPM_ROOT\"/. \"$RPM_BUILD_ROOT\"/\n";
    s += "\n%files\n";
    s += "%defattr(-,root,root,-)\n";
    s += "%dir /" + docs.substr(0, docs.size() - 1) + "\n";
    for (const PackageFile& f : files) {
        if (!PlainName(f.path) || f.path.find("..") != std::string::npos)
            return Fail(error, "the package file \"" + RpmSpecText(f.path) +
                                   "\" has a character rpm's file list cannot hold (letters, digits, '/._+-' only)");
        std::string attributes;
        if (StartsWith(f.path, docs)) attributes = "%doc ";
        else if (StartsWith(f.path, "etc/yum.repos.d/")) attributes = "%config(noreplace) ";
        s += attributes + "/" + f.path + "\n";
    }
    s += "\n%changelog\n";
    s += "* " + BuildDay("%a %b %d %Y") + " " + RpmSpecText(brand.info.publisher + " <" + brand.info.contact + ">") +
         " - " + brand.info.version + "-" + kRelease + "\n";
    s += "- Release " + brand.info.version + ".\n";
    spec = s;
    return true;
}

bool RpmFileDigest(const fs::path& rpm, const std::string& path, std::string& digest, std::string& error) {
    const std::string program = FindProgram("rpm");
    if (program.empty()) return Fail(error, "rpm not found: reading the .rpm needs it (Debian: apt install rpm)");
    RunOptions options;
    options.dir = "/";
    std::string listing;
    if (RunProgram({program, "--query", "--package", "--nosignature", "--queryformat",
                    "[%{FILENAMES} %{FILEDIGESTS}\n]", rpm.string()},
                   options, listing) != 0)
        return Fail(error, rpm.string() + ": rpm cannot read it");
    const std::string key = "\n" + path + " ";
    listing.insert(0, "\n");
    const size_t at = listing.find(key);
    if (at == std::string::npos) return Fail(error, rpm.string() + " holds no " + path);
    const size_t start = at + key.size();
    digest = listing.substr(start, listing.find('\n', start) - start);
    return true;
}

bool WriteRpmPackage(const Brand& brand, const std::string& program, const fs::path& linkedProgram,
                     const fs::path& out, fs::path& written, std::string& error) {
    const std::string rpmbuild = FindProgram("rpmbuild");
    if (rpmbuild.empty())
        return Fail(error, "rpmbuild not found: the .rpm needs it (Debian: apt install rpm), or build with --no-rpm");
    std::vector<std::string> requires;
    if (!RpmRequires(linkedProgram, requires, error)) return false;
    std::vector<PackageFile> files = PackageFiles(brand, program);
    const std::vector<std::string>& feeds = brand.info.updateFeeds;
    if (!feeds.empty() && !brand.rpmKeyFile.empty()) {
        std::string armoured;
        if (!ArmouredPublicKey(brand.rpmKey.keyring, armoured, error)) return Fail(error, brand.rpmKeyFile + ": " + error);
        for (PackageFile& f : RpmRepositoryFiles(brand, feeds.front(), armoured)) files.push_back(std::move(f));
    }
    std::string spec;
    if (!RpmSpec(brand, files, requires, spec, error)) return false;
    // rpmbuild's tree: its path goes into the _topdir macro.
    TemporaryFolder tree("kavo-brand-rpm");
    if (!tree.Ok()) return Fail(error, "cannot make a folder for rpmbuild");
    if (!PlainName(tree.Path().string()))
        return Fail(error, "rpmbuild cannot work in " + tree.Path().string() +
                               ": set TMPDIR to a folder whose path has letters, digits and '/._+-' only");
    const fs::path root = tree.Path() / "root";
    if (!WritePackageTree(root, files, error)) return false;
    const fs::path specFile = tree.Path() / (brand.info.package + ".spec");
    if (!WriteFileBytes(specFile, spec)) return Fail(error, "cannot write " + specFile.string());
    RunOptions options;
    options.dir = tree.Path();
    options.environment = {{"KAVO_RPM_ROOT", root.string()}, {"LC_ALL", "C"}};
    std::string output;
    if (RunProgram({rpmbuild, "--quiet", "-bb", "--define", "_topdir " + tree.Path().string(), specFile.string()},
                   options, output) != 0)
        return Fail(error, "rpmbuild failed:\n" + output);
    const fs::path built = tree.Path() / "RPMS" / "x86_64" / RpmFileName(brand);
    written = fs::absolute(out / RpmFileName(brand));
    std::error_code ec;
    fs::copy_file(built, written, fs::copy_options::overwrite_existing, ec);
    if (ec) return Fail(error, "cannot write " + written.string() + ": " + ec.message());
    return true;
}

}  // namespace kavo::brand
