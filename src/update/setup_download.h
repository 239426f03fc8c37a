#pragma once

// The Windows setup an accepted manifest offers, fetched into the install's
// own per-user folder and kept there until it runs. A transfer that stops
// (a dropped connection, a timeout, the program ended or killed) resumes
// where it stopped, in this run or a later one, with a range request under
// the validator the first bytes came with; the file never grows past the
// size the manifest declares, and it is accepted only when it holds exactly
// that size with the manifest's SHA-256.
//
//   <data>/update/<file>.part       the bytes so far
//   <data>/update/download-state    what they are (DownloadRecord)
//   <data>/update/<file>            the complete setup, checked
//
// The folder is one only the user can write (the platform's
// WriteFileAtomically makes it so); the setup is checked once more, through
// the handle it runs from, right before it runs.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "skin/wstring.h"
#include "update/manifest.h"

namespace kavo {
class IUpdateServices;
}

namespace kavo::update {

constexpr const char* kDownloadFolder = "update";
constexpr const char* kDownloadStateFile = "download-state";

// What the partial or complete file in the download folder is.
struct DownloadRecord {
    std::string version;  // the version the setup installs
    std::string file;     // its name in the feed and in the folder
    uint64_t size = 0;    // declared by the manifest
    std::string sha256;   // declared by the manifest
    std::string etag;     // the validator the bytes so far were fetched under
    uint64_t have = 0;    // bytes in <file>.part
    bool complete = false;  // <file> holds the checked setup

    bool SameSetup(const DownloadRecord& other) const {
        return version == other.version && file == other.file && size == other.size && sha256 == other.sha256;
    }
};

std::string WriteDownloadRecord(const DownloadRecord& record);
// False for anything that is not a whole record with a plain file name.
bool ParseDownloadRecord(std::string_view text, DownloadRecord& record);

// The record a manifest's setup starts from.
DownloadRecord RecordFor(const Manifest& manifest);

// "64 hex digits" as bytes; false for anything else.
bool ParseSha256(std::string_view hex, std::array<uint8_t, 32>& digest);

enum class DownloadOutcome {
    kStaged,      // the checked setup waits in the folder
    kIncomplete,  // no feed gave the rest now: the next pass resumes
    kRefused,     // every feed served other bytes than the manifest declares: dropped
};

class SetupDownload {
public:
    using Log = std::function<void(const std::string& line)>;
    // Bytes held and the whole size, after each step.
    using Progress = std::function<void(uint64_t have, uint64_t size)>;

    SetupDownload(IUpdateServices& services, WString dataFolder, Log log);

    // Off the GUI thread. Fetches `manifest`'s setup from the feeds in order
    // until it is staged or no feed gives more. A feed whose bytes are not
    // the declared ones (another hash, more bytes) is passed over for this
    // run and the file starts over from the next feed.
    DownloadOutcome Run(const std::vector<std::string>& feeds, const Manifest& manifest,
                        const Progress& progress = nullptr);

    // The staged setup for `manifest`, if the record says one waits: its path.
    bool Staged(const Manifest& manifest, WString& path);
    // Forgets the download and its files (after the setup ran, or when the
    // version it installs is no longer wanted).
    void Clear();

    WString Folder() const;
    WString FilePath(const std::string& name) const;

private:
    enum class FeedOutcome { kStaged, kCannotStage, kBadBytes, kStopped };
    FeedOutcome FromFeed(const std::string& address, DownloadRecord& record, const std::array<uint8_t, 32>& expected,
                         const Progress& progress);
    // The partial file goes: the next bytes start from 0.
    void StartOver(DownloadRecord& record);
    bool LoadRecord(DownloadRecord& record);
    bool SaveRecord(const DownloadRecord& record);
    void Drop(const DownloadRecord& record);

    IUpdateServices& m_services;
    WString m_dataFolder;
    Log m_log;
};

}  // namespace kavo::update
