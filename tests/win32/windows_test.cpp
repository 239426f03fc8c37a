// The window procedure, creation parameters, structured messages, regions,
// layered windows and the message loop.

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "platform/boundary.h"
#include "test_support.h"
#include "tiny_test.h"

namespace kavo::wintest {

namespace {

// What the kit-side procedure of the test class saw.
struct ProcedureLog {
    // Every message the procedure received, in order, including those it then handed to default
    // processing; tests clear it to look only at what follows a given step.
    std::vector<uint32_t> messages;
    // Copied by value at WM_NCCREATE and WM_CREATE so checks made after CreateNativeWindow returns
    // still have them.
    CreateStruct ncCreate;
    CreateStruct create;
    bool throwOnCreate = false;
    bool throwOnUser = false;
    // When x is above 0, WM_GETMINMAXINFO is answered with this minimum track size; the default
    // {0, 0} leaves that message to default processing.
    Point minTrack{0, 0};
    // Assigns a fresh object, putting every field back to its initializer; each test that reads
    // g_log calls this first because g_log is shared by all tests in the file.
    void Reset() { *this = ProcedureLog{}; }
};
// Global because RecordingProcedure is a plain function registered as the class procedure, with no
// other place to keep what it sees.
ProcedureLog g_log;

// Logs every message, copies both create structs, throws when a flag asks for it, answers
// WM_GETMINMAXINFO itself when minTrack is set, and passes everything else, including the creation
// messages, to DefaultWindowProc.
intptr_t RecordingProcedure(WindowHandle window, uint32_t message, uintptr_t wParam,
                            intptr_t lParam) {
    g_log.messages.push_back(message);
    if (message == kWmNcCreate) g_log.ncCreate = *reinterpret_cast<const CreateStruct*>(lParam);
    if (message == kWmCreate) {
        g_log.create = *reinterpret_cast<const CreateStruct*>(lParam);
        // The throw comes after the copy, so the log still holds the creation parameters.
        if (g_log.throwOnCreate) throw std::runtime_error("create fails");
    }
    if (message == kWmUser + 5 && g_log.throwOnUser) throw std::runtime_error("handler fails");
    if (message == kWmGetMinMaxInfo && g_log.minTrack.x > 0) {
        auto* info = reinterpret_cast<MinMaxInfo*>(lParam);
        info->minTrackSize = g_log.minTrack;
        // Returns directly instead of falling through to default processing.
        return 0;
    }
    return TestPlatform().DefaultWindowProc(window, message, wParam, lParam);
}

const WString kClassName = u"KavoRecordingTestClass";

// Called before every creation; a repeat registration yields kAlreadyRegistered, which is ignored
// here, so callers need not track whether it already ran.
void RegisterRecordingClass() {
    WindowClassInfo info;
    info.name = kClassName;
    info.style = kCsDblClks;
    info.procedure = RecordingProcedure;
    TestPlatform().RegisterWindowClass(info);
}

// Fixed geometry 40, 30, 320 by 200, which CreationMessagesCarryTheKitsParameters checks; `params`
// becomes createParams in both create structs.
WindowHandle CreateRecordingWindow(void* params, const WString& text, uint32_t style,
                                   uint32_t exStyle = 0) {
    RegisterRecordingClass();
    WindowCreateInfo info;
    info.className = kClassName;
    info.text = text;
    info.style = style;
    info.exStyle = exStyle;
    info.x = 40;
    info.y = 30;
    info.cx = 320;
    info.cy = 200;
    info.createParams = params;
    return TestPlatform().CreateNativeWindow(info);
}

// Destroys the window when the test leaves the scope, and skips a null handle so a failed creation
// is not destroyed.
struct DestroyOnExit {
    WindowHandle window;
    ~DestroyOnExit() {
        if (window) TestPlatform().DestroyNativeWindow(window);
    }
};

}  // namespace

KT_TEST(RegisteringAClassTwiceReportsItAsRegistered) {
    WindowClassInfo info;
    info.name = u"KavoTwiceRegisteredClass";
    info.procedure = RecordingProcedure;
    KT_CHECK(TestPlatform().RegisterWindowClass(info) == ClassRegistration::kRegistered);
    KT_CHECK(TestPlatform().RegisterWindowClass(info) == ClassRegistration::kAlreadyRegistered);
}

KT_TEST(CreationMessagesCarryTheKitsParameters) {
    // Reset before creating so both create structs come from this window only.
    g_log.Reset();
    int marker = 0;
    WindowHandle window = CreateRecordingWindow(&marker, u"标题 KavoClient",
                                                kWsPopup | kWsClipChildren, kWsExToolWindow);
    DestroyOnExit cleanup{window};
    KT_REQUIRE(window != nullptr);
    for (const CreateStruct* seen : {&g_log.ncCreate, &g_log.create}) {
        KT_SCOPE(seen == &g_log.ncCreate ? "WM_NCCREATE" : "WM_CREATE");
        KT_CHECK(seen->createParams == &marker);
        KT_CHECK_EQ(seen->name.str(), std::u16string(u"标题 KavoClient"));
        KT_CHECK_EQ(seen->className.str(), kClassName.str());
        KT_CHECK_EQ(seen->x, 40);
        KT_CHECK_EQ(seen->y, 30);
        KT_CHECK_EQ(seen->cx, 320);
        KT_CHECK_EQ(seen->cy, 200);
        KT_CHECK(seen->parent == nullptr);
        KT_CHECK((seen->style & kWsPopup) != 0);
        KT_CHECK((seen->exStyle & kWsExToolWindow) != 0);
    }
    // The default processing of WM_NCCREATE got the system's own parameters
    // back: it set the window text from them.
    KT_CHECK_EQ(TestPlatform().GetWindowTitle(window).str(), std::u16string(u"标题 KavoClient"));
}

// An exception in the window procedure, during creation and after it: each
// ends its process, so each runs in a child process.
KT_CHILD(ThrowInCreate) {
    // The throw happens inside CreateNativeWindow, during WM_CREATE.
    g_log.Reset();
    g_log.throwOnCreate = true;
    CreateRecordingWindow(nullptr, u"x", kWsPopup);
}

KT_CHILD(ThrowInAMessage) {
    g_log.Reset();
    g_log.throwOnUser = true;
    WindowHandle window = CreateRecordingWindow(nullptr, u"x", kWsPopup);
    // Sent only if creation worked; kWmUser + 5 is the message that throws when throwOnUser is
    // set.
    if (window) TestPlatform().SendWindowMessage(window, kWmUser + 5, 1, 2);
}

KT_TEST(AnExceptionInAWindowProcedureIsLoggedAndEndsTheProcess) {
    const struct {
        const char* scenario;
        const char* what;
    } cases[] = {{"ThrowInCreate", "create fails"}, {"ThrowInAMessage", "handler fails"}};
    for (const auto& c : cases) {
        KT_SCOPE(c.scenario);
        // Each scenario runs in its own child process, which must finish with the
        // unhandled-exception exit code and log a line ending with the exception's text.
        const ChildRun run = RunChild(c.scenario);
        KT_REQUIRE(run.finished);
        KT_CHECK_EQ(run.exitCode, static_cast<DWORD>(kUnhandledExceptionExitCode));
        const std::string line =
            std::string(
                "kavo: unhandled exception in a window procedure (class window "
                "procedure): ") +
            c.what + "\n";
        ExpectLogged(run, line);
    }
}

KT_TEST(DestroyingSendsDestroyThenFinalMessage) {
    g_log.Reset();
    WindowHandle window = CreateRecordingWindow(nullptr, u"x", kWsPopup);
    KT_REQUIRE(window != nullptr);
    // Cleared so only messages sent by the destruction remain: WM_DESTROY somewhere among them,
    // WM_NCDESTROY last.
    g_log.messages.clear();
    KT_CHECK(TestPlatform().DestroyNativeWindow(window));
    KT_CHECK(!TestPlatform().IsWindowAlive(window));
    auto destroy = std::find(g_log.messages.begin(), g_log.messages.end(), kWmDestroy);
    KT_REQUIRE(destroy != g_log.messages.end());
    KT_CHECK_EQ(g_log.messages.back(), kWmNcDestroy);
}

KT_TEST(MinMaxInfoFromTheKitLimitsTheWindow) {
    g_log.Reset();
    g_log.minTrack = {250, 150};
    WindowHandle window = CreateRecordingWindow(nullptr, u"x", kWsPopup | kWsThickFrame);
    DestroyOnExit cleanup{window};
    KT_REQUIRE(window != nullptr);
    // Asks for 100 by 60; with minTrack 250 by 150 the window comes out 250 by 150.
    TestPlatform().SetWindowPosition(window, nullptr, 0, 0, 100, 60, kSwpNoMove | kSwpNoZOrder);
    Rect rect;
    KT_REQUIRE(TestPlatform().GetWindowRectangle(window, rect));
    KT_CHECK_EQ(rect.width(), 250);
    KT_CHECK_EQ(rect.height(), 150);
}

KT_TEST(WindowGeometryAndStateReadBack) {
    WindowHandle window = CreateRecordingWindow(nullptr, u"x", kWsPopup);
    DestroyOnExit cleanup{window};
    KT_REQUIRE(window != nullptr);
    Platform& p = TestPlatform();
    KT_CHECK(!p.IsWindowShown(window));
    // ShowNativeWindow returns whether the window was visible before, which is false here.
    KT_CHECK(!p.ShowNativeWindow(window, kSwShowNormal));  // was hidden
    KT_CHECK(p.IsWindowShown(window));
    KT_CHECK(p.SetWindowPosition(window, nullptr, 100, 80, 300, 200, kSwpNoZOrder));
    Rect rect, client;
    KT_REQUIRE(p.GetWindowRectangle(window, rect));
    // Rect is left, top, right, bottom: 100 + 300 = 400 and 80 + 200 = 280; the client area below
    // is the same 300 by 200, so the popup adds no frame.
    KT_CHECK(rect == (Rect{100, 80, 400, 280}));
    KT_REQUIRE(p.GetClientRectangle(window, client));
    KT_CHECK(client == (Rect{0, 0, 300, 200}));
    Point point{5, 6};
    KT_CHECK(p.ClientToScreen(window, point));
    // Client (5, 6) plus the window's origin (100, 80) gives (105, 86); ScreenToClient must undo
    // it.
    KT_CHECK(point == (Point{105, 86}));
    KT_CHECK(p.ScreenToClient(window, point));
    KT_CHECK(point == (Point{5, 6}));
    KT_CHECK(p.MoveNativeWindow(window, 10, 20, 50, 40, false));
    KT_REQUIRE(p.GetWindowRectangle(window, rect));
    // Moved to (10, 20) with size 50 by 40: right 10 + 50 = 60, bottom 20 + 40 = 60.
    KT_CHECK(rect == (Rect{10, 20, 60, 60}));

    Rect frame{0, 0, 100, 100};
    KT_CHECK(p.AdjustWindowRectangle(frame, kWsOverlappedWindow, false, 0));
    // The frame of an overlapped window makes the outer rectangle larger than the 100 by 100
    // client.
    KT_CHECK(frame.width() > 100 && frame.height() > 100);

    // SetWindowField returns the previous value, 0 on a new window; the field is set back to 0
    // afterwards.
    KT_CHECK_EQ(p.SetWindowField(window, kGwlpUserData, 1234), intptr_t{0});
    KT_CHECK_EQ(p.GetWindowField(window, kGwlpUserData), intptr_t{1234});
    p.SetWindowField(window, kGwlpUserData, 0);
    KT_CHECK(p.SetWindowTitle(window, u"雾港棋局"));
    KT_CHECK_EQ(p.GetWindowTitle(window).str(), std::u16string(u"雾港棋局"));
}

KT_TEST(OwnedWindowsKnowTheirOwner) {
    TestWindow owner(0, 0, 100, 100);
    WindowCreateInfo info;
    RegisterRecordingClass();
    info.className = kClassName;
    info.style = kWsPopup;
    // A parent given to a popup becomes its owner; both GetOwnerWindow and GetParentWindow must
    // report it.
    info.parent = owner.Handle();
    WindowHandle owned = TestPlatform().CreateNativeWindow(info);
    KT_REQUIRE(owned != nullptr);
    KT_CHECK(TestPlatform().GetOwnerWindow(owned) == owner.Handle());
    KT_CHECK(TestPlatform().GetParentWindow(owned) == owner.Handle());
    // Destroying the owner destroys the owned window first.
    ::DestroyWindow(owner.Get());
    KT_CHECK(!TestPlatform().IsWindowAlive(owned));
}

KT_TEST(RoundRegionAndLayeredAttributesReachTheWindow) {
    TestWindow window(0, 0, 200, 100);
    TestPlatform().SetRoundRegion(window.Handle(), Rect{0, 0, 201, 101}, 5, 5, true);
    RECT box{};
    // A rectangle ending at 201 is expected to give a region box ending at 200.
    KT_CHECK_EQ(::GetWindowRgnBox(window.Get(), &box), COMPLEXREGION);
    KT_CHECK_EQ(box.right, 200);

    ::SetWindowLongPtrW(window.Get(), GWL_EXSTYLE, WS_EX_LAYERED);
    KT_CHECK(TestPlatform().SetLayeredAttributes(window.Handle(), MakeColorRef(0, 255, 0), 0,
                                                 kLwaColorKey));
    COLORREF key = 0;
    DWORD flags = 0;
    KT_REQUIRE(::GetLayeredWindowAttributes(window.Get(), &key, nullptr, &flags));
    KT_CHECK_EQ(key, static_cast<COLORREF>(RGB(0, 255, 0)));
    KT_CHECK_EQ(flags, static_cast<DWORD>(LWA_COLORKEY));
}

KT_TEST(PresentingLayeredMakesTheWindowLayered) {
    TestWindow window(0, 0, 64, 32);
    // A 64 by 32 bitmap filled with one colour; presenting it must switch the window to layered on
    // its own.
    Bitmap pixels(64, 32, 0x80402010);
    Canvas canvas = pixels.canvas();
    TestPlatform().PresentLayered(window.Handle(), canvas);
    KT_CHECK((::GetWindowLongPtrW(window.Get(), GWL_EXSTYLE) & WS_EX_LAYERED) != 0);
    // A layered window's picture keeps its place and takes the canvas's size.
    RECT rect{};
    ::GetWindowRect(window.Get(), &rect);
    KT_CHECK_EQ(rect.right - rect.left, 64L);
}

namespace {

// Consumes every WM_USER + 7, lets the rest through, and ends the loop with
// code 7 at the first timer tick.
class RecordingTranslator : public IMessagePreTranslator {
public:
    // Returning true consumes the message so the loop does not dispatch it; the timer is stopped
    // and quit posted with 7, which RunMessageLoop then returns.
    bool PreTranslate(Message& message) override {
        seen.push_back(message.message);
        if (message.message == kWmTimer) {
            TestPlatform().StopTimer(message.window, message.wParam);
            TestPlatform().PostQuit(7);
        }
        return message.message == kWmUser + 7;
    }
    long Count(uint32_t message) const { return std::count(seen.begin(), seen.end(), message); }
    std::vector<uint32_t> seen;
};

}  // namespace

KT_TEST(TheLoopOffersMessagesAndEndsWithTheQuitCode) {
    g_log.Reset();
    WindowHandle window = CreateRecordingWindow(nullptr, u"x", kWsPopup);
    DestroyOnExit cleanup{window};
    KT_REQUIRE(window != nullptr);
    Platform& p = TestPlatform();
    g_log.messages.clear();
    // Both posted messages are offered before the timer tick, since WM_TIMER is produced only when
    // the queue holds nothing else, so the loop ends after seeing all three.
    p.PostWindowMessage(window, kWmUser + 7, 0, 0);
    p.PostWindowMessage(window, kWmUser + 8, 0, 0);
    KT_CHECK(p.StartTimer(window, 3, 10));
    RecordingTranslator translator;
    KT_CHECK_EQ(p.RunMessageLoop(&translator), 7);
    KT_CHECK_EQ(translator.Count(kWmUser + 7), 1L);
    KT_CHECK_EQ(translator.Count(kWmUser + 8), 1L);
    auto dispatched = [](uint32_t m) {
        return static_cast<long>(std::count(g_log.messages.begin(), g_log.messages.end(), m));
    };
    // kWmUser + 7 was consumed by the translator and never reached the procedure; kWmUser + 8 was
    // let through and dispatched once.
    KT_CHECK_EQ(dispatched(kWmUser + 7), 0L);  // consumed
    KT_CHECK_EQ(dispatched(kWmUser + 8), 1L);
}

}  // namespace kavo::wintest
