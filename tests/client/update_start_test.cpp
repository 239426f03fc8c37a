// Start-up with an update feed: the stored manifest, once it checks again,
// gives the login page's and the link buttons' addresses; one that does not
// leaves the compiled-in ones and says why once; a program without a feed
// asks its update services nothing at all; an installed program below the
// minimum version that cannot fetch the required one does not run.

#include <map>

#include "app/client_updates.h"
#include "app/run_client.h"
#include "client_fixture.h"
#include "platform/update_services.h"
#include "resource_ids.h"
#include "update/manifest.h"
#include "windows/update_progress_window.h"

namespace kavo::test {
namespace {

constexpr char kKey[] = "-----BEGIN PUBLIC KEY-----\nthe operator's\n-----END PUBLIC KEY-----\n";
constexpr char kSignature[] = "signature";
constexpr char kMovedLogin[] = "https://moved.example.org/login.html";
const WString kLoginUrl = u"http://127.0.0.1:18517/login.html";

// Services whose one valid signature is kSignature by kKey over `signedBytes`;
// the stored files live in memory. Every call is counted.
class StoredManifestServices : public IUpdateServices {
public:
    bool Sha256(std::string_view, Sha256Digest&) override { return ++calls, false; }
    bool Sha256OfFile(const WString&, Sha256Digest&) override { return ++calls, false; }
    bool VerifySignature(std::string_view key, std::string_view data, std::string_view signature) override {
        ++calls;
        return key == kKey && signature == kSignature && data == signedBytes;
    }
    HttpResult HttpGet(const std::string&, uint64_t, unsigned) override { return ++calls, HttpResult{}; }
    RangeResult DownloadRange(const RangeRequest&) override { return ++calls, RangeResult{}; }
    WString DataFolder(std::string_view package) override {
        ++calls;
        return WString::FromUtf8("/home/player/.local/share/" + std::string(package));
    }
    bool ReadFileBounded(const WString& path, uint64_t, std::string& bytes) override {
        ++calls;
        auto it = files.find(path.ToUtf8());
        if (it == files.end()) return false;
        bytes = it->second;
        return true;
    }
    bool WriteFileAtomically(const WString& path, std::string_view bytes) override {
        ++calls;
        files[path.ToUtf8()] = std::string(bytes);
        return true;
    }
    bool RemoveFile(const WString&) override { return ++calls, false; }
    int64_t UnixTime() override { return ++calls, 1797500000; }
    uint32_t RandomNumber() override { return ++calls, 0; }
    void RunOffGuiThread(std::function<void()> work, std::function<void()> done) override {
        ++calls;
        if (!runsWork) {
            stillRunning = std::move(work);  // under way until the test runs it
            return;
        }
        work();
        done();
    }
    void CallOnGuiThreadLater(uint64_t ms, std::function<void()> call) override {
        ++calls;
        scheduled.push_back(ms);
        later.push_back(std::move(call));
    }
    bool CanInstallSetups() override { return installs; }
    void SetExitWork(std::function<void()> work) override { exitWork = bool(work); }

    std::string signedBytes;
    std::map<std::string, std::string> files;
    std::vector<uint64_t> scheduled;
    std::vector<std::function<void()>> later;
    int calls = 0;
    // An installed Windows version, whose downloads finish at once (or never).
    bool installs = false;
    bool runsWork = false;
    std::function<void()> stillRunning;
    bool exitWork = false;
};

class UpdateStartTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        platform->updateServices = &m_services;
    }
    // An operator document with a feed, and the key beside it.
    void ConfigureFeed() {
        platform->resources().Set(IDR_OPERATOR, u"XML",
                                  "<operator><version value=\"1.0.0\"/><package value=\"kavo-demo\"/>"
                                  "<updateFeed value=\"https://feed.example.org/kavo/\"/></operator>");
        platform->resources().Set(IDR_UPDATE_KEY, u"PEM", kKey);
    }
    // A stored manifest moving the login page and the official site; with
    // `required`, it also requires version 1.0.1 of this 1.0.0 program.
    void StoreManifest(bool required = false) {
        update::Manifest m;
        if (required) {
            update::ParseVersion("1.0.1", m.version);
            m.minimumVersion = m.version;
            m.windowsSetup = {true, "kavo-demo-1.0.1-setup.exe", 1000, std::string(64, 'a'), "", ""};
        }
        m.product = "kavo-demo";
        m.counter = 3;
        m.signedAt = 1797400000;
        m.expiresAt = 1798400000;
        m.loginUrl = kMovedLogin;
        m.officialUrl = "https://moved.example.org/";
        m.forumUrl = m.supportUrl = m.rechargeUrl = "https://moved.example.org/other";
        m.feeds = {"https://feed.example.org/kavo/"};
        m_services.signedBytes = update::WriteManifest(m);
        m_services.files["/home/player/.local/share/kavo-demo/manifest.xml"] = m_services.signedBytes;
        m_services.files["/home/player/.local/share/kavo-demo/manifest.sig"] = kSignature;
    }
    WString PaneAddress() {
        Pump();
        fake::FakeBrowserState* browser = BrowserIn(Pane()->GetHWND());
        return browser && !browser->navigations.empty() ? browser->navigations.back() : WString();
    }

    // The required version is not fetched (`giveUp` makes it so): the
    // player is told in one sentence, and the program ends without its
    // login window.
    void ExpectTheOldVersionDoesNotRun(std::function<void()> giveUp, const std::string& why) {
        m_services.installs = true;
        bool told = false;
        platform->AnswerMessageBox([&](const fake::MessageBoxCall&) {
            told = true;
            EXPECT_FALSE(platform->FindWindowByClass(u"KavoUpdateProgress")) << "the progress window went first";
            EXPECT_FALSE(Login() && Login()->GetHWND()) << "a login window";
            return kIdOk;
        });
        if (giveUp) Then(giveUp);
        EXPECT_EQ(Run(), 0);
        EXPECT_TRUE(told);
        ASSERT_EQ(platform->messageBoxes().size(), 1u);
        EXPECT_EQ(platform->messageBoxes()[0].text, WString(kRequiredUpdateFailed));
        ASSERT_EQ(platform->diagnostics().size(), 1u);
        EXPECT_EQ(platform->diagnostics()[0],
                  "kavo: update: version 1.0.1 is required and was not installed (" + why +
                      "): this version does not run; the next start tries again");
        EXPECT_FALSE(m_services.exitWork) << "nothing installs when the program ends";
        EXPECT_FALSE(Login() && Login()->GetHWND()) << "a login window";
    }

    StoredManifestServices m_services;
};

TEST_F(UpdateStartTest, TheStoredManifestsAddressesReplaceTheCompiledInOnes) {
    ConfigureFeed();
    StoreManifest();
    Then([&] {
        EXPECT_EQ(PaneAddress(), WString::FromUtf8(kMovedLogin));
        ClickControl(*Login(), u"officialbtn");
        ASSERT_FALSE(platform->openedAddresses().empty());
        EXPECT_EQ(platform->openedAddresses().back(), WString(u"https://moved.example.org/"));
        EXPECT_TRUE(platform->diagnostics().empty());
        // The first pass over the feed waits until the window has been drawn.
        EXPECT_EQ(m_services.scheduled, (std::vector<uint64_t>{3000}));
    });
    Run();
}

TEST_F(UpdateStartTest, ATamperedStoredManifestLeavesTheCompiledInAddresses) {
    ConfigureFeed();
    StoreManifest();
    std::string& stored = m_services.files["/home/player/.local/share/kavo-demo/manifest.xml"];
    stored.replace(stored.find("moved"), 5, "evil!");
    Then([&] {
        EXPECT_EQ(PaneAddress(), WString(kLoginUrl));
        ClickControl(*Login(), u"officialbtn");
        EXPECT_EQ(platform->openedAddresses().back(), WString::FromUtf8(KAVO_OFFICIAL_URL));
        ASSERT_EQ(platform->diagnostics().size(), 1u);
        EXPECT_NE(platform->diagnostics()[0].find("stored manifest is refused"), std::string::npos)
            << platform->diagnostics()[0];
    });
    Run();
}

TEST_F(UpdateStartTest, BelowTheMinimumTheProgramEndsWhenNoFeedGivesTheRequiredVersion) {
    ConfigureFeed();
    StoreManifest(true);
    m_services.runsWork = true;
    ExpectTheOldVersionDoesNotRun(nullptr, "no feed gave it");
}

TEST_F(UpdateStartTest, BelowTheMinimumTheProgramEndsWhenThePlayerCancels) {
    ConfigureFeed();
    StoreManifest(true);
    auto cancel = [&] {
        const WindowHandle window = platform->FindWindowByClass(u"KavoUpdateProgress");
        ASSERT_TRUE(window);
        const Rect button = UpdateProgressWindow::CancelButton();
        platform->Click(window, {(button.left + button.right) / 2, (button.top + button.bottom) / 2});
    };
    ExpectTheOldVersionDoesNotRun(cancel, "the player cancelled");
    // The download, still under way when the player cancelled, goes on
    // reporting: to a window object that outlived its native window.
    ASSERT_TRUE(m_services.stillRunning);
    m_services.stillRunning();
    m_services.stillRunning = nullptr;
}

TEST_F(UpdateStartTest, BelowTheMinimumTheProgramEndsWhenItsBudgetIsSpent) {
    ConfigureFeed();
    StoreManifest(true);
    auto budgetSpent = [&] {
        ASSERT_TRUE(platform->FindWindowByClass(u"KavoUpdateProgress")) << "the progress window";
        ASSERT_EQ(m_services.scheduled, (std::vector<uint64_t>{kRequiredUpdateBudgetMs}));
        m_services.later[0]();
    };
    ExpectTheOldVersionDoesNotRun(budgetSpent, "it took longer than the time allowed");
}

TEST_F(UpdateStartTest, WithoutAFeedTheServicesAreNeverAsked) {
    ConfigureFeed();
    platform->resources().Set(IDR_OPERATOR, u"XML", "<operator><package value=\"kavo-demo\"/></operator>");
    Then([&] {
        EXPECT_EQ(PaneAddress(), WString(kLoginUrl));
    });
    Run();
    EXPECT_EQ(m_services.calls, 0);
    EXPECT_TRUE(platform->diagnostics().empty());
}

}  // namespace
}  // namespace kavo::test
