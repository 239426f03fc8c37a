// kavo-brand: makes an operator's client from a brand folder and the
// unbranded programs, with no compiler:
//   kavo-brand check BRANDDIR
//   kavo-brand build BRANDDIR -o OUT [--windows kavo.exe] [--linux kavo]
//                    [--no-windows] [--no-linux] [--no-rpm] [--feed FEED]
//                    [--sign CERT.pfx [--sign-password-file FILE] [--timestamp URL]]
//   kavo-brand keygen -o DIR [--passphrase-file FILE]
//   kavo-brand publish BRANDDIR --key KEY -o FEED [--first] [--from OUT | --pull VERSION]
//                      [--expires DAYS] [--mandatory] [--rollout PERCENT]
//                      [--key-passphrase-file FILE | --key-passphrase-env NAME]
//                      [--apt-key KEY [--apt-key-passphrase-file FILE]]
//                      [--rpm-key KEY [--rpm-key-passphrase-file FILE]]
//   kavo-brand verify FEED_OR_URL --brand BRANDDIR [--counter N]
//   kavo-brand report LOG... [--since YYYY-MM-DD] [--html OUT.html] [--manifest FILE]

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "authenticode.h"
#include "brand.h"
#include "feed_check.h"
#include "process.h"
#include "products.h"
#include "publish.h"
#include "rpm_package.h"
#include "update/manifest.h"
#include "report.h"

namespace {

namespace fs = std::filesystem;
using namespace kavo::brand;
namespace update = kavo::update;

int Usage() {
    std::fprintf(stderr,
                 "usage: kavo-brand check BRANDDIR\n"
                 "       kavo-brand build BRANDDIR -o OUT [--windows PATH/kavo.exe] [--linux PATH/kavo]\n"
                 "                        [--no-windows] [--no-linux] [--no-rpm] [--feed FEED]\n"
                 "                        [--sign CERT.pfx [--sign-password-file FILE] [--timestamp URL]]\n"
                 "       kavo-brand keygen -o DIR [--passphrase-file FILE]\n"
                 "       kavo-brand publish BRANDDIR --key DIR/update.key -o FEED [--first]\n"
                 "                          [--from OUT | --pull VERSION] [--expires DAYS] [--mandatory]\n"
                 "                          [--rollout PERCENT]\n"
                 "                          [--key-passphrase-file FILE | --key-passphrase-env NAME]\n"
                 "                          [--apt-key KEY [--apt-key-passphrase-file FILE]]\n"
                 "                          [--rpm-key KEY [--rpm-key-passphrase-file FILE]]\n"
                 "       kavo-brand verify FEED_OR_URL --brand BRANDDIR [--counter N]\n"
                 "       kavo-brand report LOG... [--since YYYY-MM-DD] [--html OUT.html] [--manifest FILE]\n");
    // Status 2 marks a command line that cannot be used; main still prints this text for help, but
    // then returns 0.
    return 2;
}

// An option the verb does not know, named.
int Unknown(const std::string& verb, const std::string& option) {
    // Status 2, as Usage and Missing return for a command line that cannot be used.
    std::fprintf(stderr, "error: kavo-brand %s: unknown option or extra argument \"%s\" (kavo-brand help lists them)\n",
                 verb.c_str(), option.c_str());
    return 2;
}

// An option that needs a value and has none.
int Missing(const std::string& option) {
    std::fprintf(stderr, "error: %s needs a value\n", option.c_str());
    return 2;
}

// The first line of a passphrase file. A passphrase never comes from the
// command line, where every user of the machine can read it.
bool ReadPassphraseFile(const std::string& path, std::string& passphrase) {
    std::ifstream in(fs::u8path(path), std::ios::binary);
    // getline fails on an empty file, which is an error here; a file whose first line is empty
    // yields an empty passphrase and success, which Keygen then refuses itself.
    if (!in || !std::getline(in, passphrase)) {
        std::fprintf(stderr, "error: %s: the passphrase file cannot be read\n", path.c_str());
        return false;
    }
    // A trailing carriage return, from a file with Windows line endings, is not part of the
    // passphrase.
    if (!passphrase.empty() && passphrase.back() == '\r') passphrase.pop_back();
    return true;
}

bool ReadFile(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reading to the end sets eof; only a read error that stops short of the end fails.
    return in.good() || in.eof();
}

bool WriteFile(const fs::path& path, const std::string& bytes, bool executable = false) {
    std::error_code ec;
    // Parent folders are made first, so callers can write into fresh subfolders such as DEBIAN
    // without creating them.
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before testing the stream makes a failed final flush count as a failed write.
    out.close();
    if (!out) return false;
    // Executables get mode 0755 and other files 0644, whatever the umask left; a failure to set
    // the mode fails the write.
    fs::permissions(path,
                    executable ? fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec
                               : fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                     fs::perms::others_read,
                    ec);
    return !ec;
}

void Print(const std::vector<Finding>& findings) {
    for (const Finding& f : findings) std::fprintf(stderr, "%s\n", FormatFinding(f).c_str());
}

int Check(const std::vector<std::string>& args) {
    // Exactly one brand folder is accepted: no argument prints the usage, and with more, the
    // second one is named as unknown.
    if (args.size() != 1) return args.empty() ? Usage() : Unknown("check", args[1]);
    std::vector<Finding> findings;
    CheckBrand(args[0], findings);
    Print(findings);
    // Warnings alone are printed but still let check succeed with status 0.
    if (HasErrors(findings)) return 1;
    std::printf("%s: the brand is ready to build\n%s", args[0].c_str(), DescribeHealthReport(args[0]).c_str());
    return 0;
}

struct BuildArgs {
    std::string brand, out, windows, linux, feed;
    bool noWindows = false, noLinux = false, noRpm = false;
    SigningOptions signing;
};

// The project's build folders: this tool is build/tools/kavo-brand.
fs::path BuildFolder() {
    std::error_code ec;
    // The running program's path comes from /proc/self/exe, and two levels up from
    // build/tools/kavo-brand is build; if the link cannot be read, the relative folder build is
    // assumed.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path("build") : self.parent_path().parent_path();
}

// Makes one build's products in m_out and its scratch files in m_work, both inside Build's staging
// folder. Each finished product is listed through Report so Build can move it afterwards. Fail
// prints the error and sets m_failed, which Build checks before it runs Linux after Windows.
class Builder {
public:
    Builder(const Brand& brand, const fs::path& out, const fs::path& work, const SigningOptions& signing)
        : m_brand(brand), m_out(out), m_work(work), m_signing(signing) {}

    bool Windows(const std::string& exePath) {
        std::string unbranded, branded, error;
        if (!ReadFile(exePath, unbranded))
            return Fail("cannot read the Windows program " + exePath +
                        ": give the unbranded kavo.exe with --windows PATH, or build without it (--no-windows)");
        if (!BrandWindowsProgram(m_brand, unbranded, branded, error)) return Fail(exePath + ": " + error);
        // The program file is named after the brand's client name, taken as UTF-8 for the path.
        const fs::path program = m_out / fs::u8path(m_brand.clientName + ".exe");
        if (!WriteFile(program, branded, true)) return Fail("cannot write " + program.u8string());
        // The program is signed before makensis packs it, so the installer carries the signed
        // copy.
        if (m_signing.Enabled() && !Sign(program)) return false;
        Report(program);

        const std::string makensis = FindProgram("makensis");
        if (makensis.empty()) return Fail("makensis not found: install NSIS (Debian: apt install nsis)");
        const fs::path setup = m_out / fs::u8path(m_brand.clientName + "-setup.exe");
        const fs::path script = m_work / "setup.nsi";
        std::string uninstallerSigner;
        RunOptions options;
        options.dir = m_work;
        if (m_signing.Enabled()) {
            // makensis hands the uninstaller it writes to a command of the
            // script before packing it; that command is this tool, under a
            // fixed name in the work folder (the script's folder, where
            // makensis runs it), told how to sign through its environment:
            // no operator's path or text goes into the command line makensis
            // gives its shell.
            std::error_code ec;
            // The link points at this running program; if it cannot be made, the build stops,
            // because makensis could not run the signing command.
            fs::create_symlink(fs::read_symlink("/proc/self/exe", ec), m_work / "kavo-brand", ec);
            if (ec) return Fail("cannot link the signing command into " + m_work.u8string() + ": " + ec.message());
            // makensis runs this relative command in the work folder; main sends the
            // sign-uninstaller verb to SignUninstaller, which takes its signing settings from the
            // environment set just below.
            uninstallerSigner = "./kavo-brand sign-uninstaller";
            options.environment = SigningEnvironment(m_signing);
        }
        // Absolute paths are needed because makensis runs in the work folder; the branded
        // program's size also goes into the script.
        if (!WriteFile(script, InstallerScript(m_brand, fs::absolute(program).u8string(),
                                               fs::absolute(setup).u8string(), branded.size(), uninstallerSigner)))
            return Fail("cannot write " + script.u8string());
        std::string output;
        if (RunProgram({makensis, "-V2", "-INPUTCHARSET", "UTF8", script.string()}, options, output) != 0)
            return Fail("makensis failed:\n" + output);
        // The setup can only be signed once makensis has written it; if signing fails, Sign
        // removes it.
        if (m_signing.Enabled() && !Sign(setup)) return false;
        Report(setup);
        return true;
    }

    bool Linux(const std::string& programPath) {
        std::string unbranded, bare, error;
        if (!ReadFile(programPath, unbranded))
            return Fail("cannot read the Linux program " + programPath +
                        ": give the unbranded kavo with --linux PATH, or build without it (--no-linux)");
        // The program without any pack it carries; stripped when it still has
        // its debugging data, which a package must not ship.
        if (!BrandLinuxProgram(m_brand, unbranded, bare, error)) return Fail(programPath + ": " + error);
        // The branded output ends with the brand's resource pack, so cutting that many bytes from
        // its end leaves the bare program. Example: a 5000000-byte program with a 200000-byte pack
        // comes back as 5200000 bytes and is cut to 5000000.
        bare.resize(bare.size() - LinuxResourcePack(m_brand).size());
        const fs::path bareFile = m_work / "program";
        if (!WriteFile(bareFile, bare, true)) return Fail("cannot write " + bareFile.string());
        std::string output;
        const std::string strip = FindProgram("strip");
        // strip works only on the bare copy, so the pack is never touched; the stripped file is
        // read back, and the pack is appended again below.
        if (!strip.empty()) {
            if (RunProgram({strip, "--strip-unneeded", "--remove-section=.comment", "--remove-section=.note",
                     bareFile.string()},
                    m_work, output) != 0)
                return Fail("strip failed:\n" + output);
            // The result is not checked: if the file cannot be opened, bare keeps the unstripped
            // bytes.
            ReadFile(bareFile, bare);
        } else {
            std::fprintf(stderr, "warning: strip not found: the program keeps its symbols\n");
        }
        // Dependencies are worked out from the stripped bare file, before the pack is added back.
        std::string depends = Depends(bareFile);
        const std::string program = bare + LinuxResourcePack(m_brand);

        // With an update feed and the key of its apt repository, the package
        // follows that repository through its companion.
        const std::vector<std::string>& feeds = m_brand.info.updateFeeds;
        // With at least one update feed and an apt key, a companion package of architecture all is
        // built first from the first feed. The main package then depends on it at the brand's
        // version or later, gaining ", NAME (>= VERSION)" in its dependencies.
        if (!feeds.empty() && !m_brand.aptKeyFile.empty()) {
            const std::vector<PackageFile> files = AptSourcePackageFiles(m_brand, feeds.front());
            if (!Package(AptSourcePackage(m_brand), "all", files,
                         [&](size_t installed) { return AptSourceControlFile(m_brand, installed); }))
                return false;
            depends += ", " + AptSourcePackage(m_brand) + " (>= " + m_brand.info.version + ")";
        }
        if (!Package(m_brand.info.package, "amd64", PackageFiles(m_brand, program),
                     [&](size_t installed) { return ControlFile(m_brand, depends, installed); }))
            return false;
        // The rpm is made from the same program and bare file, unless LeaveOutRpm was called
        // before Linux.
        if (m_noRpm) return true;
        fs::path rpm;
        if (!WriteRpmPackage(m_brand, program, bareFile, m_out, rpm, error)) return Fail(error);
        Report(rpm);
        return true;
    }

    void LeaveOutRpm() { m_noRpm = true; }

    bool Failed() const { return m_failed; }
    const std::vector<fs::path>& Products() const { return m_products; }

private:
    // Writes out/<package>_<version>_<architecture>.deb of the files and the
    // control file `control` makes for their installed size.
    bool Package(const std::string& package, const std::string& architecture, const std::vector<PackageFile>& files,
                 const std::function<std::string(size_t)>& control) {
        // Each package gets its own tree, work/deb-<package>, so the companion package and the
        // main one never share files.
        const fs::path root = m_work / ("deb-" + package);
        std::string error;
        if (!WritePackageTree(root, files, error)) return Fail(error);
        size_t installed = 0;
        // The installed size is the sum of the files' byte counts, handed to the control callback
        // that writes the control file for it.
        for (const PackageFile& f : files) installed += f.bytes.size();
        if (!WriteFile(root / "DEBIAN/control", control(installed))) return Fail("cannot write the control file");
        std::error_code ec;
        // The mode of DEBIAN is set to 0755 after the control file is written; the error is
        // ignored, and dpkg-deb reports any problem it has with the folder.
        fs::permissions(root / "DEBIAN", fs::perms(0755), ec);

        const std::string dpkgDeb = FindProgram("dpkg-deb");
        if (dpkgDeb.empty()) return Fail("dpkg-deb not found: the Debian package needs Debian's dpkg");
        const fs::path deb =
            fs::absolute(m_out / (package + "_" + m_brand.info.version + "_" + architecture + ".deb"));
        std::string output;
        // --root-owner-group records every file as owned by root in the package, and -Zxz
        // compresses with xz.
        if (RunProgram({dpkgDeb, "--root-owner-group", "-Zxz", "--build", root.string(), deb.string()}, m_work,
                       output) != 0)
            return Fail("dpkg-deb failed:\n" + output);
        Report(deb);
        return true;
    }

    // The libraries the program needs, as Debian's dpkg-shlibdeps finds them,
    // and the web engine, which the program loads itself once its first
    // window is on screen (no tool reading its needed libraries sees it);
    // without dpkg-shlibdeps, the few packages that bring the rest with them.
    std::string Depends(const fs::path& program) {
        // Appended to what dpkg-shlibdeps finds, and always named in the fallback list.
        const std::string engine = "libwebkit2gtk-4.1-0";
        const std::string shlibdeps = FindProgram("dpkg-shlibdeps");
        if (!shlibdeps.empty()) {
            const fs::path dir = m_work / "shlibs";
            // dpkg-shlibdeps runs inside a folder that holds this minimal debian/control, and -O
            // makes it print its result instead of writing a substvars file.
            WriteFile(dir / "debian/control", "Source: kavo\n\nPackage: kavo\nArchitecture: any\n");
            std::string output;
            if (RunProgram({shlibdeps, "-O", "-e" + fs::absolute(program).string()}, dir, output) == 0) {
                const std::string key = "shlibs:Depends=";
                const size_t at = output.find(key);
                if (at != std::string::npos) {
                    const size_t end = output.find('\n', at);
                    // The value runs from after the key to the end of its line; with no newline
                    // after it, a length of npos takes the rest of the output.
                    std::string found =
                        output.substr(at + key.size(), end == std::string::npos ? end : end - at - key.size());
                    // The engine is added only when dpkg-shlibdeps did not already name it.
                    if (found.find(engine) == std::string::npos) found += ", " + engine;
                    return found;
                }
            }
        }
        // Reached when dpkg-shlibdeps is missing, fails, or prints no shlibs:Depends line.
        std::fprintf(stderr, "warning: dpkg-shlibdeps not usable: the package names its main dependencies only\n");
        return "libc6, libstdc++6, libgtk-3-0, libayatana-appindicator3-1, " + engine;
    }

    // Signs a program of the build and checks who the signature names: the
    // name Windows shows players for the publisher is the certificate's.
    bool Sign(const fs::path& file) {
        std::string error, bytes;
        Signer signer;
        // Called once for the program and once for the setup; a failed signing removes the file,
        // so no unsigned product is left to move into OUT.
        if (!SignWindowsFile(m_signing, file, m_work, error)) {
            // Nothing unsigned is left where a signed file was asked for.
            std::error_code ec;
            fs::remove(file, ec);
            return Fail(error);
        }
        // The signature just made is read back to learn the certificate's subject.
        if (!ReadFile(file, bytes) || !WindowsFileSigner(bytes, signer, error))
            return Fail(file.u8string() + ": the signature just made does not read: " + error);
        // The publisher may match either the certificate's organization or its common name; the
        // warning is printed at most once per build, not once per signed file.
        if (signer.organization != m_brand.info.publisher && signer.commonName != m_brand.info.publisher && !m_warnedSigner) {
            std::fprintf(stderr,
                         "warning: the certificate names \"%s\", the brand's publisher is \"%s\": Windows shows "
                         "players the certificate's name\n",
                         signer.subject.c_str(), m_brand.info.publisher.c_str());
            m_warnedSigner = true;
        }
        return true;
    }

    // Every failure goes through here, so m_failed is set as soon as anything fails and stays set.
    bool Fail(const std::string& message) {
        std::fprintf(stderr, "error: %s\n", message.c_str());
        m_failed = true;
        return false;
    }

    // A finished product, moved into the output folder once all are made.
    void Report(const fs::path& file) { m_products.push_back(file); }

    const Brand& m_brand;
    fs::path m_out, m_work;
    const SigningOptions& m_signing;
    bool m_failed = false;
    bool m_warnedSigner = false;
    bool m_noRpm = false;
    std::vector<fs::path> m_products;
};

// The feed's counter, recorded in the programs as the lowest a fresh install
// accepts: from the feed's manifest, once it verifies with the brand's keys.
bool RecordFeedCounter(Brand& brand, const std::string& feed) {
    // The feed is read as a local folder here, never as an address.
    const fs::path folder = fs::u8path(feed);
    std::string bytes, signature, error;
    update::Manifest m;
    // A counter means nothing to a brand whose clients read no feed, so --feed without an
    // updateFeed is an error.
    if (brand.info.updateFeeds.empty()) {
        std::fprintf(stderr, "error: --feed %s: the brand names no <updateFeed>: its clients read no feed\n", feed.c_str());
        return false;
    }
    if (!ReadFile(folder / update::kManifestFile, bytes) || !ReadFile(folder / update::kSignatureFile, signature)) {
        std::fprintf(stderr, "error: --feed %s holds no manifest.xml and manifest.sig: give the feed folder publish writes\n",
                     feed.c_str());
        return false;
    }
    // The same signature and product rules as verify apply, so only this brand's own signed
    // manifest can set the floor.
    if (!SignedByBrand(brand, bytes, signature) || !update::ParseManifest(bytes, m, error) ||
        m.product != brand.info.package) {
        std::fprintf(stderr,
                     "error: --feed %s: its manifest does not verify with the brand's update keys or is another "
                     "brand's: give this brand's feed folder\n",
                     feed.c_str());
        return false;
    }
    std::string& document = brand.operatorDocument;
    // The element goes just before the last closing tag, which makes it the root's last child;
    // since a later element wins when the document is read, it overrides any earlier feedCounter.
    // Example: counter 42 adds a feedCounter line with value 42 right before the root's closing
    // tag.
    const size_t end = document.rfind("</");
    if (end == std::string::npos) return false;
    document.insert(end, "\t<feedCounter value=\"" + std::to_string(m.counter) + "\"/>\n");
    std::printf("%s: counter %ju recorded as the programs' floor\n", (folder / update::kManifestFile).string().c_str(),
                static_cast<uintmax_t>(m.counter));
    return true;
}

int Build(const std::vector<std::string>& args) {
    BuildArgs a;
    // The first argument that does not start with - is the brand folder; any later one is reported
    // as unknown.
    for (size_t i = 0; i < args.size(); ++i) {
        auto value = [&](std::string& target) {
            if (i + 1 >= args.size()) return false;
            target = args[++i];
            return true;
        };
        const std::string& option = args[i];
        if (option == "-o") {
            if (!value(a.out)) return Missing(option);
        } else if (option == "--windows") {
            if (!value(a.windows)) return Missing(option);
        } else if (option == "--linux") {
            if (!value(a.linux)) return Missing(option);
        } else if (option == "--no-windows") {
            a.noWindows = true;
        } else if (option == "--no-linux") {
            a.noLinux = true;
        } else if (option == "--no-rpm") {
            a.noRpm = true;
        } else if (option == "--feed") {
            if (!value(a.feed)) return Missing(option);
        } else if (option == "--sign") {
            if (!value(a.signing.certificate)) return Missing(option);
        } else if (option == "--sign-password-file") {
            if (!value(a.signing.passwordFile)) return Missing(option);
        } else if (option == "--timestamp") {
            if (!value(a.signing.timestampUrl)) return Missing(option);
        } else if (a.brand.empty() && !option.empty() && option[0] != '-') {
            a.brand = option;
        } else {
            return Unknown("build", option);
        }
    }
    if (a.brand.empty() || a.out.empty()) return Usage();
    // A password file or a timestamp address without --sign would go unused, so they are refused.
    if (!a.signing.Enabled() && (!a.signing.passwordFile.empty() || !a.signing.timestampUrl.empty())) {
        std::fprintf(stderr, "error: --sign-password-file and --timestamp go with --sign\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const fs::path build = BuildFolder();
    // Without --windows or --linux, the programs are taken from the project's build folders: kavo
    // from build, and kavo.exe from a build-win32 beside it.
    if (a.windows.empty()) a.windows = (build.parent_path() / "build-win32" / "kavo.exe").string();
    if (a.linux.empty()) a.linux = (build / "kavo").string();

    Brand brand;
    std::vector<Finding> findings;
    const bool loaded = LoadBrand(a.brand, brand, findings);
    // Findings are printed whether or not the brand loaded, so warnings still show on a good
    // build.
    Print(findings);
    if (!loaded) {
        std::fprintf(stderr, "error: the brand has mistakes; kavo-brand check %s lists them all\n",
                     a.brand.c_str());
        return 1;
    }
    // The counter is written into the brand's operator document before any program is branded from
    // it.
    if (!a.feed.empty() && !RecordFeedCounter(brand, a.feed)) return 1;
    // Everything is made in a folder beside OUT and moved in only when all
    // of it is made: a failed build leaves OUT as it was.
    std::error_code ec;
    const fs::path out = FolderPath(a.out);
    // The staging folder is hidden in OUT's parent folder, so the final renames stay on one file
    // system. Example: an out path dist/acme gives the pattern dist/.acme.kavo-build.XXXXXX, whose
    // Xs mkdtemp replaces.
    std::string stagePattern = (out.parent_path() / ("." + out.filename().string() + ".kavo-build.XXXXXX")).string();
    // mkdtemp writes the chosen name into the pattern's own buffer, which data() exposes as
    // writable; a missing parent folder is refused first.
    if (!fs::is_directory(out.parent_path(), ec) || !::mkdtemp(stagePattern.data())) {
        std::fprintf(stderr, "error: -o %s: cannot make a folder in %s: check -o\n", a.out.c_str(),
                     out.parent_path().c_str());
        return 1;
    }
    const fs::path stage = stagePattern;
    const fs::path products = stage / "out", work = stage / "work";
    fs::create_directories(products, ec);
    fs::create_directories(work, ec);
    // The signature names the client and the brand's official address.
    a.signing.programName = brand.clientName;
    a.signing.infoUrl = brand.info.official;
    Builder builder(brand, products, work, a.signing);
    if (a.noRpm) builder.LeaveOutRpm();
    if (!a.noWindows) builder.Windows(a.windows);
    // Linux is built only if the Windows build, when one was asked for, did not fail.
    if (!builder.Failed() && !a.noLinux) builder.Linux(a.linux);
    bool failed = builder.Failed();
    if (!failed) {
        fs::create_directories(out, ec);
        for (const fs::path& file : builder.Products()) {
            const fs::path target = out / file.filename();
            // Products go into OUT only after every one was made, and each keeps its file name.
            fs::rename(file, target, ec);
            if (ec) {
                std::fprintf(stderr, "error: cannot move %s into %s: %s\n", file.filename().c_str(), out.c_str(),
                             ec.message().c_str());
                failed = true;
                break;
            }
            std::printf("%s (%ju bytes)\n", target.u8string().c_str(), static_cast<uintmax_t>(fs::file_size(target, ec)));
        }
    }
    // The staging folder is removed in every case, with the work files and any products left
    // unmoved.
    fs::remove_all(stage, ec);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s in %.1f s\n", failed ? "failed" : "built", seconds);
    return failed ? 1 : 0;
}

// Signs the uninstaller makensis has just written (the script's finalize
// command during a signed build), as the build's environment says.
int SignUninstaller(const std::vector<std::string>& args) {
    const SigningOptions signing = SigningFromEnvironment();
    // Exactly one argument, the uninstaller's path, is accepted, and signing settings must be in
    // the environment; otherwise the usage is printed.
    if (args.size() != 1 || !signing.Enabled()) return Usage();
    std::string error;
    std::error_code ec;
    // Signs the file in place, using the current folder as scratch space; when makensis runs this
    // command, that folder is the build's work folder.
    if (!SignWindowsFile(signing, args[0], fs::current_path(ec), error)) {
        std::fprintf(stderr, "error: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int Keygen(const std::vector<std::string>& args) {
    std::string dir, passphraseFile, passphrase;
    for (size_t i = 0; i < args.size(); ++i) {
        // -o and --passphrase-file both need a value, so one check covers both.
        if (args[i] == "-o" || args[i] == "--passphrase-file") {
            if (i + 1 >= args.size()) return Missing(args[i]);
            std::string& target = args[i] == "-o" ? dir : passphraseFile;
            target = args[++i];
        } else {
            return Unknown("keygen", args[i]);
        }
    }
    if (dir.empty()) return Usage();
    if (!passphraseFile.empty() && !ReadPassphraseFile(passphraseFile, passphrase)) return 1;
    // An empty first line would silently mean no encryption even though a passphrase file was
    // given, so it is refused.
    if (!passphraseFile.empty() && passphrase.empty()) {
        std::fprintf(stderr, "error: %s: the passphrase file's first line is empty\n", passphraseFile.c_str());
        return 1;
    }
    std::string error;
    // Without a passphrase file the passphrase stays empty, and the message below then leaves out
    // the word encrypted.
    if (!WriteNewUpdateKey(dir, error, passphrase)) {
        std::fprintf(stderr, "error: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s/update.key: the private key (keep it secret, never in a brand)%s\n"
                "%s/update.pub: the public key (copy it into the brand folder)\n",
                dir.c_str(), passphrase.empty() ? "" : ", encrypted with the passphrase", dir.c_str());
    return 0;
}

// A whole number from `low` to `high`, nothing else.
bool ParseCount(const std::string& text, int low, int high, int& value) {
    // At most four digits, so stoi cannot overflow and no sign or space gets through. Example:
    // 0366 passes as 366 for --expires, while 10000 fails on its length and 367 on the range.
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stoi(text);
    return value >= low && value <= high;
}

int PublishVerb(const std::vector<std::string>& args) {
    PublishOptions o;
    // Publish is given the current time from here.
    o.now = static_cast<int64_t>(std::time(nullptr));
    std::string passphraseFile, passphraseVariable;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        auto value = [&](std::string& target) {
            if (i + 1 >= args.size()) return false;
            target = args[++i];
            return true;
        };
        std::string text;
        if (option == "--key") {
            if (!value(o.key)) return Missing(option);
        } else if (option == "-o") {
            if (!value(o.feed)) return Missing(option);
        } else if (option == "--from") {
            if (!value(o.from)) return Missing(option);
        } else if (option == "--pull") {
            if (!value(o.pull)) return Missing(option);
        } else if (option == "--first") {
            o.first = true;
        } else if (option == "--key-passphrase-file") {
            if (!value(passphraseFile)) return Missing(option);
        } else if (option == "--key-passphrase-env") {
            if (!value(passphraseVariable)) return Missing(option);
        } else if (option == "--expires") {
            // A missing or out-of-range value gives the same message as a malformed one.
            if (!value(text) || !ParseCount(text, 1, 366, o.expiresDays)) {
                std::fprintf(stderr, "error: --expires takes 1 to 366 days\n");
                return 2;
            }
        } else if (option == "--rollout") {
            if (!value(text) || !ParseCount(text, 0, 100, o.rollout)) {
                std::fprintf(stderr, "error: --rollout takes 0 to 100 percent\n");
                return 2;
            }
        } else if (option == "--mandatory") {
            o.mandatory = true;
        } else if (option == "--apt-key") {
            if (!value(o.aptKey)) return Missing(option);
        } else if (option == "--rpm-key") {
            if (!value(o.rpmKey)) return Missing(option);
        } else if (option == "--rpm-key-passphrase-file") {
            if (!value(o.rpmPassphraseFile)) return Missing(option);
        } else if (option == "--apt-key-passphrase-file") {
            if (!value(o.aptPassphraseFile)) return Missing(option);
        } else if (o.brand.empty() && !option.empty() && option[0] != '-') {
            o.brand = option;
        } else {
            return Unknown("publish", option);
        }
    }
    if (o.brand.empty() || o.key.empty() || o.feed.empty()) return Usage();
    // The key passphrase comes from a file or from an environment variable, never from both.
    if (!passphraseFile.empty() && !passphraseVariable.empty()) {
        std::fprintf(stderr, "error: --key-passphrase-file and --key-passphrase-env: give one\n");
        return 2;
    }
    if (!passphraseFile.empty() && !ReadPassphraseFile(passphraseFile, o.keyPassphrase)) return 1;
    if (!passphraseVariable.empty()) {
        const char* value = std::getenv(passphraseVariable.c_str());
        // A variable that is set but empty counts as not set.
        if (!value || !*value) {
            std::fprintf(stderr, "error: --key-passphrase-env %s: that environment variable is not set\n",
                         passphraseVariable.c_str());
            return 1;
        }
        o.keyPassphrase = value;
    }
    // A passphrase file for the apt or rpm key means nothing without that key.
    if (!o.aptPassphraseFile.empty() && o.aptKey.empty()) {
        std::fprintf(stderr, "error: --apt-key-passphrase-file goes with --apt-key\n");
        return 2;
    }
    if (!o.rpmPassphraseFile.empty() && o.rpmKey.empty()) {
        std::fprintf(stderr, "error: --rpm-key-passphrase-file goes with --rpm-key\n");
        return 2;
    }
    return Publish(o);
}

int Verify(const std::vector<std::string>& args) {
    std::string feed, brandDir, counter;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (option == "--brand" || option == "--counter") {
            if (i + 1 >= args.size()) return Missing(option);
            std::string& target = option == "--brand" ? brandDir : counter;
            target = args[++i];
        } else if (feed.empty() && !option.empty() && option[0] != '-') {
            feed = option;
        } else {
            return Unknown("verify", option);
        }
    }
    if (feed.empty() || brandDir.empty()) return Usage();
    VerifyOptions options;
    options.now = static_cast<int64_t>(std::time(nullptr));
    if (!counter.empty()) {
        // At most 18 digits, so the value stays below 10^18 and fits the 64-bit counter.
        if (counter.size() > 18 || counter.find_first_not_of("0123456789") != std::string::npos) {
            std::fprintf(stderr, "error: --counter takes a whole number\n");
            return 2;
        }
        options.minimumCounter = std::stoull(counter);
    }
    if ((feed.rfind("http://", 0) == 0 || feed.rfind("https://", 0) == 0) && !update::IsFeedAddress(feed)) {
        std::fprintf(stderr, "error: %s is not an http(s) address\n", feed.c_str());
        return 2;
    }
    Brand brand;
    std::vector<Finding> findings;
    // The brand's findings are printed only when it fails to load; on success they are cleared, so
    // only the feed's findings are shown.
    if (!LoadBrand(brandDir, brand, findings)) {
        Print(findings);
        std::fprintf(stderr, "error: %s: the brand has mistakes; kavo-brand check %s lists them all\n",
                     brandDir.c_str(), brandDir.c_str());
        return 1;
    }
    findings.clear();
    update::Manifest m;
    VerifyFeed(feed, brand, options, findings, &m);
    Print(findings);
    // Warnings alone do not fail verify.
    if (HasErrors(findings)) return 1;
    std::printf("%s: counter %ju, version %s, expires %s: the feed holds\n", feed.c_str(),
                static_cast<uintmax_t>(m.counter), update::FormatVersion(m.version).c_str(),
                update::FormatUtcTime(m.expiresAt).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string verb = argv[1];
    // Everything after the verb goes to that verb's handler.
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (verb == "check") return Check(args);
    if (verb == "build") return Build(args);
    if (verb == "sign-uninstaller") return SignUninstaller(args);
    if (verb == "keygen") return Keygen(args);
    if (verb == "publish") return PublishVerb(args);
    if (verb == "verify") return Verify(args);
    if (verb == "report") {
        // A negative status from the report means its command line could not be used, so the usage
        // is printed.
        const int status = RunReport(args);
        return status < 0 ? Usage() : status;
    }
    if (verb == "-h" || verb == "--help" || verb == "help") {
        // Help prints the usage but exits with 0.
        Usage();
        return 0;
    }
    std::fprintf(stderr, "error: kavo-brand has no command \"%s\"\n", verb.c_str());
    return Usage();
}
