/*
 * Keeps a resumable, size-bounded download of the manifest's Windows setup in the data folder's
 * update directory. A seven-line text record says which setup the .part file belongs to, how many
 * bytes it holds and under which validator. Run reconciles that record with the manifest, then
 * FromFeed asks each feed in turn for ranges, saving the record after every step so a later run
 * resumes. Only bytes read back at exactly the declared size with the declared SHA-256 become the
 * staged file, which Staged then finds and Clear removes.
 */
#include "update/setup_download.h"

#include <array>

#include "platform/update_services.h"

namespace kavo::update {

namespace {

// Steps one feed is given per pass while each brings more bytes.
constexpr int kStepsPerFeed = 8;
// Passed as each range request's timeout; with eight steps, one feed's turn can last around 8 ×
// 120 s = 16 minutes.
constexpr unsigned kStepTimeoutSeconds = 120;
constexpr uint64_t kRecordMaxBytes = 4096;

// Lowercase only: upper-case digits are refused, as is any length other than 64.
bool IsHex64(std::string_view s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool ParseNumber(const std::string& text, uint64_t& out) {
    // At most 19 digits, so n never wraps: 9,999,999,999,999,999,999 is below 2^64 − 1. Signs,
    // spaces and empty text are refused.
    if (text.empty() || text.size() > 19) return false;
    uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    out = n;
    return true;
}

}  // namespace

// One "key value" line per field; an empty etag is written as "etag " with its space, which
// ParseDownloadRecord needs to split the line.
std::string WriteDownloadRecord(const DownloadRecord& r) {
    std::string s;
    s += "version " + r.version + "\n";
    s += "file " + r.file + "\n";
    s += "size " + std::to_string(r.size) + "\n";
    s += "sha256 " + r.sha256 + "\n";
    s += "etag " + r.etag + "\n";
    s += "have " + std::to_string(r.have) + "\n";
    s += std::string("complete ") + (r.complete ? "1" : "0") + "\n";
    return s;
}

bool ParseDownloadRecord(std::string_view text, DownloadRecord& out) {
    DownloadRecord r;
    int seen = 0;
    size_t start = 0;
    // The final newline leaves start at text.size(), so no empty trailing line is parsed; a blank
    // line inside the text has no space and fails the whole record.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string line(text.substr(start, end - start));
        start = end + 1;
        const size_t space = line.find(' ');
        if (space == std::string::npos) return false;
        const std::string key = line.substr(0, space), value = line.substr(space + 1);
        bool ok = true;
        if (key == "version") {
            Version v;
            ok = ParseVersion(value, v);
            r.version = value;
        } else if (key == "file") {
            ok = IsPlainFileName(value);
            r.file = value;
        } else if (key == "size") {
            ok = ParseNumber(value, r.size);
        } else if (key == "sha256") {
            ok = IsHex64(value);
            r.sha256 = value;
        } else if (key == "etag") {
            r.etag = value;
        } else if (key == "have") {
            ok = ParseNumber(value, r.have);
        } else if (key == "complete") {
            ok = value == "0" || value == "1";
            r.complete = value == "1";
        } else {
            ok = false;
        }
        if (!ok) return false;
        ++seen;
    }
    // Seven lines must have been read and the bytes held cannot exceed the declared size: have
    // 5000 with size 4000 is refused, and empty text gives seen 0.
    if (seen != 7 || r.have > r.size) return false;
    out = r;
    return true;
}

DownloadRecord RecordFor(const Manifest& manifest) {
    DownloadRecord r;
    r.version = FormatVersion(manifest.version);
    r.file = manifest.windowsSetup.file;
    r.size = manifest.windowsSetup.size;
    r.sha256 = manifest.windowsSetup.sha256;
    return r;
}

bool ParseSha256(std::string_view hex, std::array<uint8_t, 32>& digest) {
    if (!IsHex64(hex)) return false;
    // Each pair of digits becomes one byte: "a3" gives 10 << 4 | 3 = 163.
    auto nibble = [](char c) { return static_cast<uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10); };
    for (size_t i = 0; i < 32; ++i) digest[i] = static_cast<uint8_t>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
    return true;
}

SetupDownload::SetupDownload(IUpdateServices& services, WString dataFolder, Log log)
    : m_services(services), m_dataFolder(std::move(dataFolder)), m_log(std::move(log)) {}

WString SetupDownload::Folder() const {
    return m_dataFolder + WString(u"/") + WString::FromUtf8(kDownloadFolder);
}

WString SetupDownload::FilePath(const std::string& name) const {
    return Folder() + WString(u"/") + WString::FromUtf8(name);
}

bool SetupDownload::LoadRecord(DownloadRecord& record) {
    std::string text;
    return m_services.ReadFileBounded(FilePath(kDownloadStateFile), kRecordMaxBytes, text) &&
           ParseDownloadRecord(text, record);
}

bool SetupDownload::SaveRecord(const DownloadRecord& record) {
    return m_services.WriteFileAtomically(FilePath(kDownloadStateFile), WriteDownloadRecord(record));
}

void SetupDownload::Drop(const DownloadRecord& record) {
    if (IsPlainFileName(record.file)) {
        m_services.RemoveFile(FilePath(record.file + ".part"));
        m_services.RemoveFile(FilePath(record.file));
    }
}

// The state file is removed even when the record cannot be read.
void SetupDownload::Clear() {
    DownloadRecord record;
    if (LoadRecord(record)) Drop(record);
    m_services.RemoveFile(FilePath(kDownloadStateFile));
}

// A path is given only for a complete record with the manifest's version, name, size and hash;
// etag and byte count are not compared.
bool SetupDownload::Staged(const Manifest& manifest, WString& path) {
    DownloadRecord record;
    if (!manifest.windowsSetup.present || !LoadRecord(record) || !record.complete ||
        !record.SameSetup(RecordFor(manifest)))
        return false;
    path = FilePath(record.file);
    return true;
}

void SetupDownload::StartOver(DownloadRecord& record) {
    m_services.RemoveFile(FilePath(record.file + ".part"));
    record.have = 0;
    // The etag goes too, so the request from offset 0 carries no validator of the discarded bytes.
    record.etag.clear();
    SaveRecord(record);
}

SetupDownload::FeedOutcome SetupDownload::FromFeed(const std::string& address, DownloadRecord& record,
                                                   const Sha256Digest& expected, const Progress& progress) {
    const WString part = FilePath(record.file + ".part");
    // Whether every byte in the file came from this feed: a mismatch is
    // only this feed's fault then; otherwise it gets a second go from 0.
    bool allFromHere = record.have == 0;
    // Each step is one range request from record.have; after kStepsPerFeed steps the feed yields
    // kStopped even while still bringing bytes, and the next feed resumes from the same record.
    for (int step = 0; step < kStepsPerFeed; ++step) {
        RangeRequest request;
        request.url = address;
        request.path = part;
        request.offset = record.have;
        request.etag = record.etag;
        request.limit = record.size;
        request.timeoutSeconds = kStepTimeoutSeconds;
        const uint64_t before = record.have;
        const RangeResult result = m_services.DownloadRange(request);
        if (result.status == RangeResult::Status::kTooLarge) {
            m_log("update: " + address + " is refused: larger than the " + std::to_string(record.size) +
                  " bytes the manifest declares");
            StartOver(record);
            return FeedOutcome::kBadBytes;
        }
        // A reported size past the declared one counts as holding nothing; a validator is kept
        // when the feed sends one, and replaced, even by an empty one, when the feed restarted the
        // file.
        record.have = result.fileSize <= record.size ? result.fileSize : 0;
        if (!result.etag.empty() || result.restarted) record.etag = result.etag;
        if (result.restarted) allFromHere = true;
        if (progress) progress(record.have, record.size);
        if (result.status == RangeResult::Status::kComplete) {
            // The bytes are read once: those hashed are those staged
            // (and checked again right before they run).
            std::string bytes;
            Sha256Digest actual{};
            if (!m_services.ReadFileBounded(part, record.size, bytes) || bytes.size() != record.size ||
                !m_services.Sha256(bytes, actual) || actual != expected) {
                StartOver(record);
                // Bytes partly from earlier feeds get one retry from 0 here: 3 MB resumed from a
                // previous feed plus the rest from this one fail the hash, StartOver drops them,
                // allFromHere becomes true, and a second failure is this feed's. The retry uses
                // one of its steps.
                if (!allFromHere) {
                    allFromHere = true;
                    continue;
                }
                m_log("update: " + address + " is refused: its SHA-256 is not the one the manifest declares");
                return FeedOutcome::kBadBytes;
            }
            if (!m_services.WriteFileAtomically(FilePath(record.file), bytes)) {
                m_log("update: cannot stage the setup in " + Folder().ToUtf8());
                return FeedOutcome::kCannotStage;
            }
            m_services.RemoveFile(part);
            record.have = 0;
            record.complete = true;
            SaveRecord(record);
            return FeedOutcome::kStaged;
        }
        SaveRecord(record);
        // A restart that yields bytes counts as progress: before 5000, restarted with 1000 held,
        // is progress though have dropped. A failed step or one that brought nothing ends this
        // feed's turn.
        const bool progressed = record.have > before || (result.restarted && record.have > 0);
        if (result.status == RangeResult::Status::kFailed || !progressed) {
            if (!result.error.empty()) m_log("update: " + address + ": " + result.error);
            break;
        }
    }
    return FeedOutcome::kStopped;
}

DownloadOutcome SetupDownload::Run(const std::vector<std::string>& feeds, const Manifest& manifest,
                                   const Progress& progress) {
    const DownloadRecord wanted = RecordFor(manifest);
    Sha256Digest expected{};
    if (!manifest.windowsSetup.present || !IsPlainFileName(wanted.file) || !ParseSha256(wanted.sha256, expected))
        return DownloadOutcome::kRefused;
    DownloadRecord record;
    // A readable record for another setup loses its files; an unreadable one is replaced without
    // removing any; one for this setup is kept with its etag and byte count.
    if (LoadRecord(record) && !record.SameSetup(wanted)) {
        // Another setup than the one now offered: its bytes are of no use.
        Drop(record);
        record = wanted;
    } else if (!record.SameSetup(wanted)) {
        record = wanted;
    }
    // A complete record for this setup returns kStaged without fetching or rechecking the file.
    if (record.complete) return DownloadOutcome::kStaged;
    // The record goes first: it makes the folder (only the user's) the
    // bytes go into.
    if (!SaveRecord(record)) {
        m_log("update: cannot write to " + Folder().ToUtf8());
        return DownloadOutcome::kIncomplete;
    }
    // A feed that serves other bytes than declared is passed over for this
    // pass, and the next one starts the file over: one bad mirror does not
    // hold the update back.
    size_t refused = 0;
    for (const std::string& feed : feeds) {
        switch (FromFeed(FeedFileAddress(feed, record.file), record, expected, progress)) {
            case FeedOutcome::kStaged: return DownloadOutcome::kStaged;
            case FeedOutcome::kCannotStage: return DownloadOutcome::kIncomplete;
            case FeedOutcome::kBadBytes: ++refused; break;
            case FeedOutcome::kStopped: break;
        }
    }
    // Refused only when every feed, and at least one, served bad bytes; the partial file and
    // record then go so the next pass starts clean. Otherwise the record stays for the next pass
    // to resume.
    if (feeds.empty() || refused < feeds.size()) return DownloadOutcome::kIncomplete;
    Drop(record);
    m_services.RemoveFile(FilePath(kDownloadStateFile));
    return DownloadOutcome::kRefused;
}

}  // namespace kavo::update
