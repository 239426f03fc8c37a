#include "app/run_client.h"

#include "app/client_config.h"
#include "app/client_health.h"
#include "app/client_updates.h"
#include "app/config_check.h"
#include "app/operator_urls.h"
#include "browser/browser_host.h"
#include "kit/kit.h"
#include "platform/platform.h"
#include "resource_ids.h"
#include "skin/resources.h"
#include "skin/xml_document.h"
#include "windows/login_window.h"

namespace kavo {

namespace {

// Paths are built in buffers of this many characters, terminator included.
constexpr int kPathBufferLength = 260;
constexpr uint32_t kLoginWindowStyle = kWsPopup | kWsBorder | kWsSysMenu | kWsDlgFrame |
                                       kWsVisible | kWsClipSiblings | kWsClipChildren;

// The shortcut carries the client's name, so a branded client and its
// installer's shortcut are one file. A configuration without a name keeps the
// name the client has always written.
constexpr std::u16string_view kDefaultShortcutName = u"雾港棋局";

// A shortcut to the executable on the desktop, rewritten at every start.
// Nothing is reported when it cannot be written.
void WriteDesktopShortcut(Platform& platform, const WString& clientName) {
    if (!platform.InitializeComponents()) return;
    const WString target = platform.GetLaunchPath();
    if (!target.IsEmpty()) {
        const WString name = clientName.IsEmpty() ? WString(kDefaultShortcutName) : clientName;
        const WString link = platform.GetDesktopFolder() + WString(u"//") + name + WString(u".lnk");
        if (link.GetLength() < kPathBufferLength) platform.SaveShortcut(link, target);
    }
    platform.UninitializeComponents();
}

void ReadConfiguration(Platform& platform) {
    // The record starts empty in every run, as it does in a fresh process.
    ClientConfig() = CClientConfig();
    const std::string_view bytes = platform.Resources().FindResource(IDR_CLIENT_CONFIG, u"xml");
    XmlDocument document;
    if (!bytes.empty()) document.LoadFromMem(bytes.data(), bytes.size());
    ReadClientConfig(document, ClientConfig());
    // Whoever rebrands the client reads here what was not taken as written.
    for (const std::string& problem : CheckClientConfig(bytes, document, ClientConfig()))
        platform.WriteDiagnostic("kavo: " + problem);
}

void CreateLoginWindow(CMicroClientLogin& login) {
    login.Create(nullptr, u"KavoClient", kLoginWindowStyle, 0, 0, 0, 0, 0);
    login.CenterWindow();
    GetPlatform().ShowNativeWindow(login.GetHWND(), kSwShowNormal);
}

}  // namespace

int RunClient(ModuleHandle instance) {
    Platform& platform = GetPlatform();
    // The configuration comes first: the shortcut is named after the client.
    ReadConfiguration(platform);
    KeepCrashReports(platform);
    WriteDesktopShortcut(platform, ClientConfig().clientName);
    Kit::SetInstance(instance);
    Kit::SetResourceDll(instance);
    static BrowserFactory browserFactory;
    Kit::SetBrowserFactory(&browserFactory);
    platform.SetApplicationName(ClientConfig().clientName);
    CMicroClientLogin* login = CMicroClientLogin::Instance();
    // The addresses of the last accepted update manifest, when there is one
    // that still checks, replace the compiled-in ones.
    static OperatorUrls urls;
    urls = GetOperatorUrls();
    update::UpdateClient* updates = StartClientUpdates(platform, ClientConfig(), urls);
    update::ProgramUpdate* program = updates ? StartProgramUpdate(platform, *updates) : nullptr;
    if (updates) StartHealthReport(platform, *updates, program);
    // Read at every run (the record lives in its reader), handed on once.
    const PlayerOptions& player = GetPlayerOptions();
    static const ClientSettings settings{ClientConfig(), urls, player};
    // Before the first browser is made: the control reads its mode then.
    if (settings.player.documentMode != 0)
        platform.SetBrowserDocumentMode(settings.player.documentMode);
    login->UseSettings(settings);

    const WString& name = ClientConfig().clientName;
    MarkerHandle marker = platform.OpenInstanceMarker(name);
    if (marker) {
        platform.ShowMessageBox(nullptr, u"微端已经运行了。", u"提示", kMbOk | kMbIconInformation);
        CMicroClientLogin::DiscardUnusedInstance();
    } else {
        if (program && UpdateBeforeStart(platform, *updates, *program, name)) {
            // The new version is starting in this one's place, or this one,
            // below the minimum version, may not run.
            CMicroClientLogin::DiscardUnusedInstance();
            platform.UninitializeComponents();
            return 0;
        }
        marker = platform.CreateInstanceMarker(name);
        CreateLoginWindow(*login);
        ConfirmStartLater(platform);
        if (updates) StartUpdateChecks(*updates, program);
        Kit::MessageLoop();
        FinishUpdates(platform);
    }
    if (marker) platform.CloseInstanceMarker(marker);
    platform.UninitializeComponents();
    return 0;
}

}  // namespace kavo
