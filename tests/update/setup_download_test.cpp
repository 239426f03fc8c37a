// The setup download's resume bookkeeping, acceptance and refusals, on
// services that keep files in memory and answer each range request from a
// script.

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "platform/update_services.h"
#include "update/setup_download.h"

namespace kavo::update {
namespace {

// The bytes of the setup on offer.
const std::string kWhole = [] {
    std::string s;
    // Ten digits repeated 100 times give 1000 bytes, so every offset and byte count in the scripts
    // below is a plain position in this string and the whole setup is 1000 long.
    for (int i = 0; i < 100; ++i) s += "0123456789";
    return s;
}();

// DownloadRange pops one scripted Step per request and writes its bytes into an in-memory file map
// keyed by path, and Sha256 and the file calls work on that same map, so a test can see exactly
// what was asked, written and hashed. The services the download does not use answer with failure
// or an empty result, and both thread hooks run their work at once.
class ScriptedServices : public IUpdateServices {
public:
    // One scripted answer to a range request: the status reported, how many bytes land in the
    // file, the validator sent back and whether the server started over from byte 0.
    struct Step {
        RangeResult::Status status;
        size_t bytes;       // how many bytes of `content` from the offset (or from 0 on a restart)
        std::string etag;
        bool restart = false;
        // Defaults to the declared bytes; a test passes altered bytes here to make the hash
        // disagree with the manifest.
        std::string content = kWhole;
    };
    // Consumed from the front, one per DownloadRange call.
    std::deque<Step> steps;
    // Every request in the order made, so tests can check the URL, offset, limit and validator the
    // download sent.
    std::vector<RangeRequest> asked;
    // Keyed by the path's str(), the same key that Has and File build from a UTF-8 path.
    std::map<std::u16string, std::string> files;
    std::string digestOf;  // the bytes Sha256 was asked to hash (the fake "hash" is a copy of them)

    // Copies up to 32 leading bytes into the digest and zeroes the rest, so only the first 32
    // bytes decide a match; for kWhole the digest starts 0x30 0x31 0x32, and a change at byte 5 is
    // seen.
    bool Sha256(std::string_view bytes, Sha256Digest& digest) override {
        // A stand-in digest: the first 32 bytes, zero-padded; the tests give
        // the manifest the same stand-in.
        digest.fill(0);
        for (size_t i = 0; i < bytes.size() && i < 32; ++i) digest[i] = static_cast<uint8_t>(bytes[i]);
        digestOf = std::string(bytes);
        return true;
    }
    // The download under test never needs these, so they answer with failure or an empty result.
    bool Sha256OfFile(const WString&, Sha256Digest&) override { return false; }
    bool VerifySignature(std::string_view, std::string_view, std::string_view) override { return false; }
    HttpResult HttpGet(const std::string&, uint64_t, unsigned) override { return {}; }
    RangeResult DownloadRange(const RangeRequest& request) override {
        asked.push_back(request);
        RangeResult r;
        // Past the end of the script a request gets a default RangeResult and no file is touched.
        if (steps.empty()) return r;
        const Step step = steps.front();
        steps.pop_front();
        // operator[] creates an empty file on the first request for a path.
        std::string& file = files[request.path.str()];
        // A restart replaces the file with the first `bytes` of the content and ignores the
        // requested offset.
        if (step.restart) {
            file = step.content.substr(0, step.bytes);
        } else {
            // Cutting the file back to the offset drops anything past it, and the append takes
            // content from that same offset: offset 400 with 600 bytes keeps the first 400 already
            // there and adds content[400,1000). If the file is shorter than the offset, resize
            // pads it with zero bytes.
            file.resize(request.offset);
            file += step.content.substr(request.offset, step.bytes);
        }
        // A too-large answer leaves an empty file, so the size reported is 0.
        if (step.status == RangeResult::Status::kTooLarge) file.clear();
        r.status = step.status;
        // The reported size is the whole file's length after this step, not this answer's length:
        // after steps of 400 and then 600 bytes it is 1000.
        r.fileSize = file.size();
        r.etag = step.etag;
        r.restarted = step.restart;
        return r;
    }
    WString DataFolder(std::string_view) override { return u"/data"; }
    bool ReadFileBounded(const WString& path, uint64_t maxBytes, std::string& bytes) override {
        auto it = files.find(path.str());
        if (it == files.end() || it->second.size() > maxBytes) return false;
        bytes = it->second;
        return true;
    }
    bool WriteFileAtomically(const WString& path, std::string_view bytes) override {
        files[path.str()] = std::string(bytes);
        return true;
    }
    bool RemoveFile(const WString& path) override {
        files.erase(path.str());
        return true;
    }
    int64_t UnixTime() override { return 0; }
    uint32_t RandomNumber() override { return 0; }
    // Both run inline on the caller's thread, so any work Run hands off is finished before the
    // call returns.
    void RunOffGuiThread(std::function<void()> work, std::function<void()> done) override {
        work();
        done();
    }
    // Runs the call at once and ignores the delay.
    void CallOnGuiThreadLater(uint64_t, std::function<void()> call) override { call(); }

    bool Has(const char* path) const { return files.count(WString::FromUtf8(path).str()) != 0; }
    // std::map::at throws std::out_of_range when the path is absent, which fails the test.
    std::string File(const char* path) const { return files.at(WString::FromUtf8(path).str()); }
};

// Writes the first 32 bytes of `bytes` as 64 lowercase hex digits, zero-padded the same way as the
// Sha256 above, so for the same bytes the two agree.
std::string StandInHash(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < 32; ++i) {
        const uint8_t b = i < bytes.size() ? static_cast<uint8_t>(bytes[i]) : 0;
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// Offers `content` as the setup of `version`: the file name is demo-<version>-setup.exe, the size
// is the content's length (1000 for kWhole) and the hash is StandInHash of it.
Manifest Offered(const std::string& version = "1.0.1", const std::string& content = kWhole) {
    Manifest m;
    ParseVersion(version, m.version);
    m.windowsSetup.present = true;
    m.windowsSetup.file = "demo-" + version + "-setup.exe";
    m.windowsSetup.size = content.size();
    m.windowsSetup.sha256 = StandInHash(content);
    return m;
}

// Tried in this order; each request URL is the feed prefix followed by the setup's file name.
const std::vector<std::string> kFeeds = {"http://a.example/feed/", "http://b.example/feed/"};
using S = RangeResult::Status;

// The first answer stops at 400 bytes; the second request resumes at 400 with validator "v1", and
// its 600 bytes make the file 1000 long, so it is hashed and staged.
TEST(SetupDownload, ACutTransferResumesWithItsValidatorAndIsStagedWhenWhole) {
    ScriptedServices services;
    services.steps = {{S::kPartial, 400, "\"v1\""}, {S::kComplete, 600, "\"v1\""}};
    SetupDownload download(services, u"/data", [](const std::string&) {});
    EXPECT_EQ(download.Run(kFeeds, Offered()), DownloadOutcome::kStaged);
    ASSERT_EQ(services.asked.size(), 2u);
    EXPECT_EQ(services.asked[0].url, "http://a.example/feed/demo-1.0.1-setup.exe");
    EXPECT_EQ(services.asked[0].offset, 0u);
    // The limit asked equals the declared size.
    EXPECT_EQ(services.asked[0].limit, 1000u);
    EXPECT_EQ(services.asked[1].offset, 400u);
    EXPECT_EQ(services.asked[1].etag, "\"v1\"");
    EXPECT_EQ(services.File("/data/update/demo-1.0.1-setup.exe"), kWhole);
    EXPECT_EQ(services.digestOf, kWhole);  // the bytes hashed are those staged
    // Staging leaves only the finished setup; the .part file is gone.
    EXPECT_FALSE(services.Has("/data/update/demo-1.0.1-setup.exe.part"));
    WString staged;
    EXPECT_TRUE(download.Staged(Offered(), staged));
    EXPECT_EQ(staged.ToUtf8(), "/data/update/demo-1.0.1-setup.exe");
    // A staged setup answers only for the offer it was downloaded for.
    EXPECT_FALSE(download.Staged(Offered("1.0.2"), staged));
    // Staged stays staged: nothing more is fetched.
    EXPECT_EQ(download.Run(kFeeds, Offered()), DownloadOutcome::kStaged);
    EXPECT_EQ(services.asked.size(), 2u);
}

// Feed a stops after 300 bytes, then fails when asked to resume at 300, and feed b, asked from
// 300, fails too; the run ends incomplete. A second SetupDownload over the same services resumes
// at 300 with "v1".
TEST(SetupDownload, ALaterRunResumesWhereAnEarlierOneStopped) {
    ScriptedServices services;
    // The first feed stops after 300 bytes, then fails; the second fails at once.
    services.steps = {{S::kPartial, 300, "\"v1\""}, {S::kFailed, 0, ""}, {S::kFailed, 0, ""}};
    // A temporary SetupDownload: what carries over to the second run lives only in services.files.
    EXPECT_EQ(SetupDownload(services, u"/data", [](const std::string&) {}).Run(kFeeds, Offered()),
              DownloadOutcome::kIncomplete);
    ASSERT_EQ(services.asked.size(), 3u);
    EXPECT_EQ(services.asked[2].url, "http://b.example/feed/demo-1.0.1-setup.exe");
    EXPECT_EQ(services.asked[2].offset, 300u);

    // A new program run: the record and the partial file carry on.
    services.asked.clear();
    services.steps = {{S::kComplete, 700, "\"v1\""}};
    EXPECT_EQ(SetupDownload(services, u"/data", [](const std::string&) {}).Run(kFeeds, Offered()),
              DownloadOutcome::kStaged);
    ASSERT_EQ(services.asked.size(), 1u);
    EXPECT_EQ(services.asked[0].offset, 300u);
    EXPECT_EQ(services.asked[0].etag, "\"v1\"");
}

// Each row makes both feeds give what the manifest does not declare: altered bytes, or a too-large
// answer after 500 good bytes. Every row must end refused with no setup, no .part file and no
// download-state left, and one refusal line per feed.
TEST(SetupDownload, WhatTheManifestDoesNotDeclareIsDroppedWhenNoFeedGivesIt) {
    std::string tampered = kWhole;
    tampered[5] = 'X';
    // Each feed in turn serves what the manifest does not declare.
    struct Row {
        const char* what;
        std::deque<ScriptedServices::Step> steps;
    } rows[] = {
        {"other bytes than declared",
         {{S::kComplete, 1000, "\"v1\"", false, tampered}, {S::kComplete, 1000, "\"v1\"", false, tampered}}},
        {"more bytes than declared",
         {{S::kPartial, 500, "\"v1\""}, {S::kTooLarge, 0, "\"v1\""}, {S::kTooLarge, 0, "\"v1\""}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Fresh services for each row, so no file or request of an earlier row carries over.
        ScriptedServices services;
        services.steps = row.steps;
        std::vector<std::string> log;
        SetupDownload download(services, u"/data", [&](const std::string& line) { log.push_back(line); });
        EXPECT_EQ(download.Run(kFeeds, Offered()), DownloadOutcome::kRefused);
        EXPECT_FALSE(services.Has("/data/update/demo-1.0.1-setup.exe"));
        EXPECT_FALSE(services.Has("/data/update/demo-1.0.1-setup.exe.part"));
        EXPECT_FALSE(services.Has("/data/update/download-state"));
        ASSERT_EQ(log.size(), 2u) << "one line per feed";
        EXPECT_NE(log[0].find("http://a.example/feed/demo-1.0.1-setup.exe is refused"), std::string::npos) << log[0];
        EXPECT_NE(log[1].find("http://b.example/feed/demo-1.0.1-setup.exe is refused"), std::string::npos) << log[1];
        // Feed b's request starts at 0: refusing feed a also discarded the bytes it had served.
        EXPECT_EQ(services.asked.back().offset, 0u) << "the second feed starts the file over";
        WString staged;
        EXPECT_FALSE(download.Staged(Offered(), staged));
    }
}

// Feed a serves 300 altered bytes and then fails; feed b completes from 300, but the assembled
// file hashes wrong. Since the bytes came from two feeds, neither is refused: b is asked again
// from 0 with no validator, its 1000 good bytes are staged and nothing is logged.
TEST(SetupDownload, BytesFromTwoFeedsThatDoNotAddUpAreFetchedAgainFromOne) {
    // The first feed's 300 bytes were wrong; the second, resuming after
    // them, cannot be blamed until it has served the whole file itself.
    std::string tampered = kWhole;
    tampered[5] = 'X';
    ScriptedServices services;
    services.steps = {{S::kPartial, 300, "\"v1\"", false, tampered}, {S::kFailed, 0, ""},
                      {S::kComplete, 700, "\"v1\""}, {S::kComplete, 1000, "\"v1\""}};
    std::vector<std::string> log;
    SetupDownload download(services, u"/data", [&](const std::string& line) { log.push_back(line); });
    EXPECT_EQ(download.Run(kFeeds, Offered()), DownloadOutcome::kStaged);
    ASSERT_EQ(services.asked.size(), 4u);
    EXPECT_EQ(services.asked[2].url, "http://b.example/feed/demo-1.0.1-setup.exe");
    EXPECT_EQ(services.asked[2].offset, 300u);
    EXPECT_EQ(services.asked[3].url, "http://b.example/feed/demo-1.0.1-setup.exe");
    EXPECT_EQ(services.asked[3].offset, 0u);
    EXPECT_EQ(services.asked[3].etag, "");
    EXPECT_EQ(services.File("/data/update/demo-1.0.1-setup.exe"), kWhole);
    // gtest streams log[0] only when the expectation fails, that is when the log is not empty.
    EXPECT_TRUE(log.empty()) << log[0];
}

// A partial 1.0.1 download is left behind; a 1.0.2 offer starts over from 0 with no validator and
// removes the 1.0.1 .part file, and Clear then removes the staged setup and the download-state
// record.
TEST(SetupDownload, ANewerOfferReplacesTheDownloadOfAnOlderOne) {
    ScriptedServices services;
    services.steps = {{S::kPartial, 300, "\"v1\""}, {S::kFailed, 0, ""}, {S::kFailed, 0, ""}};
    SetupDownload download(services, u"/data", [](const std::string&) {});
    download.Run(kFeeds, Offered("1.0.1"));
    EXPECT_TRUE(services.Has("/data/update/demo-1.0.1-setup.exe.part"));
    services.asked.clear();
    services.steps = {{S::kComplete, 1000, "\"v2\""}};
    EXPECT_EQ(download.Run(kFeeds, Offered("1.0.2")), DownloadOutcome::kStaged);
    EXPECT_EQ(services.asked.at(0).offset, 0u);
    EXPECT_EQ(services.asked.at(0).etag, "");
    EXPECT_FALSE(services.Has("/data/update/demo-1.0.1-setup.exe.part"));
    download.Clear();
    EXPECT_FALSE(services.Has("/data/update/demo-1.0.2-setup.exe"));
    EXPECT_FALSE(services.Has("/data/update/download-state"));
}

// A record written, parsed and written again gives the same text. Each edit spoils one field and
// must fail parsing: a path leaving the folder, have above size (1001 > 1000), a negative size,
// upper-case hex, a five-part version, a non-numeric complete flag, a missing etag line, and an
// unknown extra field.
TEST(SetupDownload, RecordsReadBackAndRefuseWhatIsNotOne) {
    DownloadRecord r;
    r.version = "1.0.1";
    r.file = "demo-1.0.1-setup.exe";
    r.size = 1000;
    r.sha256 = std::string(64, 'a');
    r.etag = "\"v1\"";
    r.have = 400;
    const std::string text = WriteDownloadRecord(r);
    DownloadRecord back;
    ASSERT_TRUE(ParseDownloadRecord(text, back));
    EXPECT_EQ(WriteDownloadRecord(back), text);
    const std::pair<const char*, const char*> edits[] = {
        {"file demo-1.0.1-setup.exe", "file ../demo.exe"},
        {"have 400", "have 1001"},
        {"size 1000", "size -5"},
        {"sha256 aaaa", "sha256 AAAA"},
        {"version 1.0.1", "version 1.0.1.2.3"},
        {"complete 0", "complete yes"},
        {"etag \"v1\"\n", ""},
    };
    for (const auto& [from, to] : edits) {
        SCOPED_TRACE(to);
        std::string edited = text;
        // Replaces the first occurrence of `from`, which must appear in the written text, or
        // replace throws std::out_of_range.
        edited.replace(edited.find(from), std::string(from).size(), to);
        EXPECT_FALSE(ParseDownloadRecord(edited, back));
    }
    EXPECT_FALSE(ParseDownloadRecord(text + "extra 1\n", back));
}

}  // namespace
}  // namespace kavo::update
