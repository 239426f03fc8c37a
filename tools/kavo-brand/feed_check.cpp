/*
 * Checks an update feed the way the brand's clients, apt and dnf would, and reports each fault as
 * a Finding named after the feed file it concerns. FeedSource reads files from a local folder, or
 * downloads them with curl into its own temporary work folder. Verifier takes every file it needs
 * through FeedSource and shares that work folder for downloads, the gpgv keyring and gpgv's
 * output. VerifyFeed runs the checks in a fixed order. The manifest comes first; the Windows
 * setup, apt and rpm checks run only if it is fetched, verifies, parses and names the brand's
 * product, and the apt check uses its pulled versions.
 */
#include "feed_check.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "authenticode.h"
#include "pe_image.h"
#include "process.h"
#include "rpm_repository.h"
#include "update_keys.h"

namespace kavo::brand {

namespace fs = std::filesystem;

namespace {

// The largest file verify fetches: a setup or a package.
constexpr uint64_t kMaxFileBytes = uint64_t{1} << 31;
// An apt index file or InRelease.
constexpr uint64_t kMaxIndexBytes = uint64_t{64} << 20;

bool IsAddress(const std::string& feed) {
    return feed.rfind("http://", 0) == 0 || feed.rfind("https://", 0) == 0;
}

// The feed's files, from its folder or over HTTP(S).
class FeedSource {
public:
    // The work folder is made together with the source, so callers must test Ok before fetching;
    // when it fails, VerifyFeed ends with a single finding.
    explicit FeedSource(const std::string& feed) : m_feed(feed), m_work("kavo-brand-verify") {}

    bool Ok() const { return m_work.Ok(); }
    const fs::path& Work() const { return m_work.Path(); }

    // How findings name a file of the feed.
    std::string Name(const std::string& relative) const {
        // For an address, the same text is both the finding's name and the URL curl fetches, so a
        // finding points at exactly what was requested.
        if (IsAddress(m_feed)) return update::FeedFileAddress(m_feed, relative);
        return (fs::u8path(m_feed) / fs::u8path(relative)).u8string();
    }

    // The file's bytes, at most `limit` of them; false with a reason.
    bool Fetch(const std::string& relative, uint64_t limit, std::string& bytes, std::string& error) {
        // Cleared first, so every failing path leaves bytes empty instead of holding the previous
        // file's contents.
        bytes.clear();
        if (!IsAddress(m_feed)) {
            const fs::path path = fs::u8path(m_feed) / fs::u8path(relative);
            std::error_code ec;
            // An error from the status query also lands here, so an unreadable folder reads as
            // missing.
            if (!fs::is_regular_file(path, ec)) return Failed(error, "missing");
            // The size is checked before reading, so a file over the limit is never loaded into
            // memory.
            if (fs::file_size(path, ec) > limit) return Failed(error, "larger than " + std::to_string(limit) + " bytes");
            std::ifstream in(path, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            // Reading to the end sets eof, which counts as success; a read error that stops short
            // of the end leaves neither good nor eof set and fails.
            return in.good() || in.eof() ? true : Failed(error, "cannot be read");
        }
        // curl from the system: no redirect to plain http once the feed is
        // https, a deadline for the whole transfer, and a size cap.
        const std::string curl = FindProgram("curl");
        if (curl.empty()) return Failed(error, "curl not found: verify needs it for a feed address (Debian: apt install curl)");
        const fs::path file = m_work.Path() / "download";
        std::error_code ec;
        // Every HTTP fetch writes to the same download file; removing it first means the file read
        // below can only come from this transfer.
        fs::remove(file, ec);
        const bool https = m_feed.rfind("https://", 0) == 0;
        std::string output;
        // --fail turns an HTTP error status into a non-zero exit, and --proto keeps curl to http
        // and https. For an https feed, --proto-redir refuses any redirect except to https.
        // --max-time bounds the whole transfer at 600 seconds, and --max-filesize asks curl to
        // stop past the limit.
        const int status = RunProgram({curl, "--silent", "--show-error", "--fail", "--location", "--max-redirs", "5",
                                       "--proto", "=http,https", "--proto-redir", https ? "=https" : "=http,https",
                                       "--connect-timeout", "30", "--max-time", "600", "--max-filesize",
                                       std::to_string(limit), "--output", file.string(), "--url", Name(relative)},
                                      m_work.Path(), output);
        if (status != 0) {
            while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
            // The reason is the last line of curl's output once trailing newlines are gone. With a
            // single line, rfind gives npos, npos + 1 wraps to 0 and the whole line is kept; with
            // no output, the exit status is reported instead.
            return Failed(error, output.empty() ? "cannot be fetched (curl exit " + std::to_string(status) + ")"
                                                : output.substr(output.rfind('\n') + 1));
        }
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // The size is checked again on the bytes that actually arrived, so the limit holds
        // whatever curl did with --max-filesize.
        if (bytes.size() > limit) return Failed(error, "larger than " + std::to_string(limit) + " bytes");
        return true;
    }

private:
    // Returns false, so a caller can set the reason and fail in one return statement.
    static bool Failed(std::string& error, const std::string& message) {
        error = message;
        return false;
    }

    std::string m_feed;
    TemporaryFolder m_work;
};

// Holds references to the source, brand, options and findings, so all four must outlive it. Each
// check appends to the shared findings instead of stopping at the first fault.
class Verifier {
public:
    Verifier(FeedSource& source, const Brand& brand, const VerifyOptions& options, std::vector<Finding>& findings)
        : m_source(source), m_brand(brand), m_options(options), m_findings(findings) {}

    void Error(const std::string& relative, const std::string& message) {
        m_findings.push_back({m_source.Name(relative), 0, message, false});
    }
    void Warn(const std::string& relative, const std::string& message) {
        m_findings.push_back({m_source.Name(relative), 0, message, true});
    }

    // The signature is checked before the manifest is parsed, so bytes no brand key signed are
    // never parsed. Returns false only when the manifest cannot be used at all: missing, unsigned,
    // unparsable or another product's. A stale counter or an expiry is recorded and still returns
    // true.
    bool Manifest(update::Manifest& m) {
        std::string bytes, signature, error;
        if (!m_source.Fetch(update::kManifestFile, update::kMaxManifestBytes, bytes, error)) {
            Error(update::kManifestFile, error + ": the brand's clients find no update here");
            return false;
        }
        if (!m_source.Fetch(update::kSignatureFile, update::kMaxSignatureBytes, signature, error)) {
            Error(update::kSignatureFile, error + ": the brand's clients refuse the manifest");
            return false;
        }
        if (!SignedByBrand(m_brand, bytes, signature)) {
            Error(update::kManifestFile,
                  "its signature does not verify with the brand's update.pub or update-next.pub: the clients "
                  "refuse it (changed after signing, or signed with another key); publish again");
            return false;
        }
        if (!update::ParseManifest(bytes, m, error)) {
            Error(update::kManifestFile, error + ": the clients refuse it; publish again");
            return false;
        }
        // A manifest signed with this brand's key but made for another package name is refused
        // here.
        if (m.product != m_brand.info.package) {
            Error(update::kManifestFile, "is the feed of " + m.product + ", not of " + m_brand.info.package);
            return false;
        }
        // A counter below --counter is an error but not fatal, and the remaining checks still run;
        // for example, a minimum of 40 and a manifest counter of 38 give one error.
        if (m.counter < m_options.minimumCounter)
            Error(update::kManifestFile, "counter " + std::to_string(m.counter) + " is below " +
                                             std::to_string(m_options.minimumCounter) +
                                             ": a stale copy; clients that saw the newer one refuse it");
        Expiry(update::kManifestFile, "the manifest", m.expiresAt, "kavo-brand publish renews it");
        return true;
    }

    // An error when expires is at or before now; a warning when fewer than kExpiryWarningDays days
    // remain, counted in seconds. With 3 days (259200 s) and now = 1000: expires 1000 is an error,
    // 200000 is a warning, and 300000 gives nothing.
    void Expiry(const std::string& relative, const std::string& what, int64_t expires, const std::string& renew) {
        const std::string when = update::FormatUtcTime(expires);
        if (expires <= m_options.now)
            Error(relative, what + " expired " + when + ": clients refuse it; " + renew);
        else if (expires - m_options.now < int64_t{kExpiryWarningDays} * 86400)
            Warn(relative, what + " expires " + when + ", in less than " + std::to_string(kExpiryWarningDays) +
                               " days: " + renew);
    }

    void Setup(const update::WindowsSetup& s) {
        // A manifest without a Windows setup leaves nothing to check here.
        if (!s.present) return;
        std::string bytes, error;
        // The manifest's size is the fetch limit, so a file larger than the manifest says is
        // refused before it is read in full.
        if (!m_source.Fetch(s.file, s.size, bytes, error)) {
            Error(s.file, error + ": Windows clients cannot update; copy the setup the manifest names into the feed");
            return;
        }
        if (bytes.size() != s.size || Sha256Hex(bytes) != s.sha256) {
            Error(s.file, "differs from the setup the manifest signed (size or SHA-256): Windows clients refuse it; "
                          "put back the setup of that build");
            return;
        }
        // An empty signerKey means the manifest names no certificate, so the signer check is
        // skipped.
        if (s.signerKey.empty()) return;
        Signer signer;
        // A setup whose signature cannot be read and one signed by another key get the same
        // finding; the signer's public-key SHA-256 must equal the manifest's.
        if (!WindowsFileSigner(bytes, signer, error) || signer.publicKeySha256 != s.signerKey)
            Error(s.file, "is not signed by the certificate the manifest names: signed Windows clients refuse it");
    }

    void Apt(const update::Manifest& m) {
        // Skipped when the options turn apt off or the brand has no apt key file. The distribution
        // is always stable and the index always main/binary-amd64.
        if (!m_options.apt || m_brand.aptKeyFile.empty()) return;
        const std::string inRelease = "apt/dists/stable/InRelease";
        std::string bytes, error;
        if (!m_source.Fetch(inRelease, kMaxIndexBytes, bytes, error)) {
            Error(inRelease, error + ": Linux players' apt finds no repository; publish with --apt-key");
            return;
        }
        // gpgv with the brand's key alone, as the players' apt trusts it.
        const std::string gpgv = FindProgram("gpgv");
        if (gpgv.empty()) {
            Error(inRelease, "gpgv not found: the repository's signature cannot be checked (Debian: apt install gpgv)");
            return;
        }
        const fs::path keyring = m_source.Work() / "brand.gpg", signedFile = m_source.Work() / "InRelease",
                       text = m_source.Work() / "Release";
        std::error_code ec;
        // The old Release output is removed first, so the Read below can only succeed on text this
        // gpgv run wrote.
        fs::remove(text, ec);
        std::string release, output;
        // Any failure in this chain gives the same signature finding: writing the keyring or
        // InRelease, a non-zero gpgv exit, or reading its output. The Release text used afterwards
        // is only what gpgv extracted from a verified signature.
        if (!Write(keyring, m_brand.aptKey.keyring) || !Write(signedFile, bytes) ||
            RunProgram({gpgv, "--keyring", keyring.string(), "--output", text.string(), signedFile.string()},
                       m_source.Work(), output) != 0 ||
            !Read(text, release)) {
            Error(inRelease, "its signature does not verify with the brand's " + m_brand.aptKeyFile +
                                 ": apt refuses the repository; publish with the right --apt-key");
            return;
        }
        // Release is one paragraph; Fields keeps its one-line fields and skips the indented
        // checksum lines, which Sha256Section reads instead.
        const std::map<std::string, std::string> fields = Fields(release);
        int64_t validUntil = 0;
        auto until = fields.find("Valid-Until");
        // A missing or unparsable Valid-Until is an error on its own; a parsed one goes through
        // the same expiry rules as the manifest.
        if (until == fields.end() || !ParseAptDate(until->second, validUntil))
            Error(inRelease, "has no Valid-Until: a mirror could hold Linux players on it forever; publish with --apt-key");
        else
            Expiry(inRelease, "the apt index", validUntil, "kavo-brand publish --apt-key renews it");

        // The index files Release names, then every package the index names.
        const std::string dist = "apt/dists/stable/";
        const std::string indexName = "main/binary-amd64/Packages";
        std::string index;
        bool listed = false;
        // Only Packages and Packages.gz are considered, each checked against its size and SHA-256
        // in Release; the .gz is verified, but only the plain file becomes the index read below.
        for (const auto& [name, size, hash] : Sha256Section(release)) {
            if (name != indexName && name != indexName + ".gz") continue;
            std::string file;
            if (!m_source.Fetch(dist + name, kMaxIndexBytes, file, error)) {
                Error(dist + name, error + ": apt refuses the repository");
                continue;
            }
            if (std::to_string(file.size()) != size || Sha256Hex(file) != hash) {
                Error(dist + name, "differs from what InRelease signed: apt refuses the repository; publish with --apt-key");
                continue;
            }
            if (name == indexName) {
                index = file;
                listed = true;
            }
        }
        // Without the plain Packages file listed and verified there is no index to read, so the
        // package checks stop; a listed .gz alone does not count.
        if (!listed) {
            Error(inRelease, "names no " + indexName + ": apt finds no packages; publish with --apt-key");
            return;
        }
        for (const std::string& stanza : Stanzas(index)) {
            const std::map<std::string, std::string> package = Fields(stanza);
            auto field = [&](const char* name) {
                auto it = package.find(name);
                return it == package.end() ? std::string() : it->second;
            };
            const std::string file = field("Filename");
            update::Version version;
            // A version that does not parse is not compared with the pulled versions; a pulled one
            // still has its file checked below.
            if (update::ParseVersion(field("Version"), version) && m.IsPulled(version))
                Error(dist + indexName, "still offers " + field("Package") + " " + field("Version") +
                                            ", which the manifest pulls: publish --pull with --apt-key");
            std::string deb;
            // A Filename that is empty or contains .. is not fetched, so this check never reads
            // outside the feed's apt folder.
            if (file.empty() || file.find("..") != std::string::npos) {
                Error(dist + indexName, "names a package without a plain Filename");
            } else if (!m_source.Fetch("apt/" + file, kMaxFileBytes, deb, error)) {
                Error("apt/" + file, error + ": apt cannot download it; publish with --apt-key again");
            } else if (std::to_string(deb.size()) != field("Size") || Sha256Hex(deb) != field("SHA256")) {
                Error("apt/" + file, "differs from what the index signed: apt refuses it; put back that package");
            }
        }
    }

    // repomd.xml's signature with the brand's rpm key alone, as dnf's
    // repo_gpgcheck has it, and the metadata files it names. A brand whose
    // apt key would also serve rpm may not publish the channel at all.
    void Rpm() {
        // Runs only when rpm checks are on and the brand has an rpm key file, which may be the apt
        // key's file.
        if (!m_options.rpm || m_brand.rpmKeyFile.empty()) return;
        const std::string index = "rpm/repodata/repomd.xml";
        std::string bytes, signature, error;
        if (!m_source.Fetch(index, kMaxIndexBytes, bytes, error)) {
            // A missing repomd.xml is an error only for a brand with its own rpm key. When the apt
            // key's file stands in for it, the rpm channel is optional and its absence is silent.
            if (m_brand.rpmKeyFile != m_brand.aptKeyFile)
                Error(index, error + ": dnf finds no repository; publish with --rpm-key");
            return;
        }
        // The reported error is the fetch reason when the .asc cannot be fetched, and otherwise
        // what RpmIndexSigned set.
        if (!m_source.Fetch(index + ".asc", kMaxIndexBytes, signature, error) ||
            !RpmIndexSigned(bytes, signature, m_brand.rpmKey, m_source.Work(), error)) {
            Error(index, error + ": dnf refuses the repository; publish with the right --rpm-key");
            return;
        }
        // Each metadata file repomd.xml names is checked by SHA-256 only; an href containing .. is
        // refused without a fetch.
        for (const auto& [href, sha256] : RpmIndexedFiles(bytes)) {
            std::string file;
            if (href.find("..") != std::string::npos) {
                Error(index, "names a metadata file outside the repository");
            } else if (!m_source.Fetch("rpm/" + href, kMaxIndexBytes, file, error)) {
                Error("rpm/" + href, error + ": dnf refuses the repository; publish with --rpm-key");
            } else if (Sha256Hex(file) != sha256) {
                Error("rpm/" + href, "differs from what repomd.xml signed: dnf refuses the repository; publish with "
                                     "--rpm-key");
            }
        }
    }

private:
    static bool Write(const fs::path& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Success is read from the stream's state after flushing, so a short write fails.
        return static_cast<bool>(out.flush());
    }
    static bool Read(const fs::path& path, std::string& bytes) {
        std::ifstream in(path, std::ios::binary);
        // Fails only when the file cannot be opened; a read cut short keeps what was read.
        if (!in) return false;
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return true;
    }

    // The paragraphs of a Debian control-style file.
    static std::vector<std::string> Stanzas(const std::string& text) {
        std::vector<std::string> out;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find("\n\n", start);
            if (end == std::string::npos) end = text.size();
            // Each piece keeps the newline that ended its last line, since the length counts one
            // past the end. Example: the text "A: 1", a blank line, then "B: 2" gives two pieces,
            // each ending in its newline; the last substr asks for one byte past the text and is
            // clamped.
            if (end > start) out.push_back(text.substr(start, end - start + 1));
            start = end + 2;
        }
        return out;
    }

    // The one-line fields of a paragraph (continuation lines are skipped).
    static std::map<std::string, std::string> Fields(const std::string& stanza) {
        std::map<std::string, std::string> out;
        size_t start = 0;
        while (start < stanza.size()) {
            size_t end = stanza.find('\n', start);
            if (end == std::string::npos) end = stanza.size();
            const std::string line = stanza.substr(start, end - start);
            start = end + 1;
            const size_t colon = line.find(':');
            // Lines starting with a space or tab, and lines without a colon, are skipped; the name
            // is everything before the first colon.
            if (line.empty() || line[0] == ' ' || line[0] == '\t' || colon == std::string::npos) continue;
            size_t value = colon + 1;
            while (value < line.size() && line[value] == ' ') ++value;
            // emplace keeps the first occurrence of a repeated field name.
            out.emplace(line.substr(0, colon), line.substr(value));
        }
        return out;
    }

    struct IndexFile {
        std::string name, size, hash;
    };
    // Release's SHA256 list: " HASH SIZE NAME" lines.
    static std::vector<IndexFile> Sha256Section(const std::string& release) {
        std::vector<IndexFile> out;
        const size_t at = release.find("\nSHA256:");
        if (at == std::string::npos) return out;
        // The checksum lines start on the line after the SHA256: header. If that header ends the
        // text, find gives npos, npos + 1 wraps to 0, and the start > 0 test ends the loop at
        // once.
        size_t start = release.find('\n', at + 1) + 1;
        // The section ends at the first line that does not start with a space.
        while (start > 0 && start < release.size() && release[start] == ' ') {
            size_t end = release.find('\n', start);
            if (end == std::string::npos) end = release.size();
            const std::string line = release.substr(start + 1, end - start - 1);
            start = end + 1;
            const size_t a = line.find(' ');
            const size_t b = line.find_first_not_of(' ', a);
            const size_t c = line.find(' ', b);
            // A line with fewer than three fields is skipped; when no size follows the hash, b is
            // npos, so c is npos too.
            if (a == std::string::npos || c == std::string::npos) continue;
            // The line holds hash, size, name, but IndexFile takes name, size, hash. Example: "
            // ab12 345 main/binary-amd64/Packages" gives name main/binary-amd64/Packages, size 345
            // and hash ab12.
            out.push_back({line.substr(line.find_first_not_of(' ', c)), line.substr(b, c - b), line.substr(0, a)});
        }
        return out;
    }

    // "Sat, 02 Jan 2027 07:30:00 UTC", as apt-ftparchive writes dates.
    static bool ParseAptDate(const std::string& text, int64_t& seconds) {
        std::tm tm{};
        // The weekday, date and time are parsed without a zone, and the text after them is not
        // examined; timegm then reads the fields as UTC.
        const char* end = ::strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S", &tm);
        if (!end) return false;
        seconds = static_cast<int64_t>(::timegm(&tm));
        return true;
    }

    FeedSource& m_source;
    const Brand& m_brand;
    const VerifyOptions& m_options;
    std::vector<Finding>& m_findings;
};

}  // namespace

bool SignedByBrand(const Brand& brand, const std::string& bytes, const std::string& signature) {
    // The current key is tried before the next one and empty keys are skipped, so during a key
    // change manifests signed with either key are accepted.
    for (const std::string* key : {&brand.updateKey, &brand.updateKeyNext})
        if (!key->empty() && VerifyBytes(*key, bytes, signature)) return true;
    return false;
}

std::vector<std::string> BrandKeyHashes(const Brand& brand) {
    std::vector<std::string> out;
    // Same order as SignedByBrand, with nothing for an absent key, so the list has zero, one or
    // two entries.
    for (const std::string* key : {&brand.updateKey, &brand.updateKeyNext})
        if (!key->empty()) out.push_back(PublicKeyHash(*key));
    return out;
}

void VerifyFeed(const std::string& feed, const Brand& brand, const VerifyOptions& options,
                std::vector<Finding>& findings, update::Manifest* manifest) {
    FeedSource source(feed);
    if (!source.Ok()) {
        findings.push_back({feed, 0, "cannot make a temporary folder", false});
        return;
    }
    Verifier verifier(source, brand, options, findings);
    update::Manifest m;
    // A manifest that cannot be used ends the check here, because the setup comparison and the apt
    // pull check both need it.
    if (!verifier.Manifest(m)) return;
    verifier.Setup(m.windowsSetup);
    verifier.Apt(m);
    verifier.Rpm();
    // The manifest is copied out whenever Manifest returned true, even when a stale counter or an
    // expiry was recorded, so callers must still look at the findings.
    if (manifest) *manifest = m;
}

}  // namespace kavo::brand
