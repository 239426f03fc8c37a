// kavo-skin layout / render: build a window's layout, place it at a client
// size and print its controls or paint it into a PNG, without a display.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/client_config.h"
#include "skin/png_writer.h"
#include "skin/skin_preview.h"
#include "skin/text_headless.h"
#include "skin/xml_document.h"
#include "verbs.h"

namespace kavo::tool {
namespace {

// Largest client size the tools accept, per side.
constexpr int kMaxSide = 16384;

// Holds the parsed command line for both verbs. The lists keep every repeat of an option in the
// order given, `texts` pairs a control name with its text, and `size` counts only once `hasSize`
// is set.
struct LayoutArgs {
    std::string skin;
    std::string layout;
    Size size;
    bool hasSize = false;
    std::string config;
    std::string output;
    std::vector<std::string> hide, show, hot, pushed;
    std::vector<std::pair<std::string, std::string>> texts;
    Scale scale;
};

// Splits at the first lowercase 'x', so "1158X730" is refused. Each side must be 1 to 5 decimal
// digits with a value from 1 to kMaxSide: "1158x730" gives cx 1158 and cy 730, while "0x10" fails
// on the zero. The width is written before the height is checked, so a failure can leave `size`
// partly set.
bool ParseSize(const std::string& text, Size& size, std::string& error) {
    size_t x = text.find('x');
    auto number = [](const std::string& s, int& out) {
        // The length cap keeps atoi well inside int range; a five-digit value above kMaxSide is
        // still refused by the range test.
        if (s.empty() || s.size() > 5) return false;
        for (char c : s) {
            if (c < '0' || c > '9') return false;
        }
        out = std::atoi(s.c_str());
        return out > 0 && out <= kMaxSide;
    };
    if (x == std::string::npos || !number(text.substr(0, x), size.cx) ||
        !number(text.substr(x + 1), size.cy)) {
        error = "bad size '" + text + "': expected WxH, each from 1 to " +
                std::to_string(kMaxSide) + " (e.g. 1158x730)";
        return false;
    }
    return true;
}

// Reads the arguments of both verbs; `render` allows the painting options.
bool ParseArgs(const Args& args, bool render, LayoutArgs& out, std::string& error) {
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the argument after the option and advances `i` past it, so the loop does not read
        // that value again as an option or positional. It fails when the option is the last
        // argument.
        auto value = [&](std::string& target) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            target = args[++i];
            return true;
        };
        std::string v;
        if (a == "--size") {
            // A bad size keeps the message ParseSize wrote.
            if (!value(v) || !ParseSize(v, out.size, error)) return false;
            out.hasSize = true;
        } else if (a == "--config") {
            if (!value(out.config)) return false;
        } else if (a == "--hide" || a == "--show") {
            if (!value(v)) return false;
            (a == "--hide" ? out.hide : out.show).push_back(v);
        } else if (render && (a == "-o" || a == "--output")) {
            if (!value(out.output)) return false;
        } else if (render && (a == "--hot" || a == "--pushed")) {
            if (!value(v)) return false;
            (a == "--hot" ? out.hot : out.pushed).push_back(v);
        } else if (render && a == "--scale") {
            if (!value(v)) return false;
            // A rejected scale replaces any message with one naming the accepted form.
            if (!ParseScale(v.c_str(), out.scale)) {
                error = "bad --scale '" + v + "': expected a number from 0.5 to 8 with at most " +
                        "two decimals (e.g. 1.5)";
                return false;
            }
        } else if (render && a == "--text") {
            if (!value(v)) return false;
            // Splits at the first '=', so the text may itself hold '=': "title=a=b" sets control
            // "title" to "a=b". An empty name (eq == 0) is refused, an empty text ("title=") is
            // not.
            size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0) {
                error = "bad --text '" + v + "': expected NAME=TEXT";
                return false;
            }
            out.texts.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            error = "unknown option " + a;
            return false;
        } else {
            positional.push_back(a);
        }
    }
    // Options may sit anywhere. The two remaining words are taken as skin then layout, and this
    // check comes before the size check, so both faults report the positional one.
    if (positional.size() != 2) {
        error = "expected a skin archive or folder and a layout name";
        return false;
    }
    out.skin = positional[0];
    out.layout = positional[1];
    if (!out.hasSize) {
        error = "missing --size WxH";
        return false;
    }
    if (render && out.output.empty()) {
        error = "missing -o OUT.png";
        return false;
    }
    return true;
}

// Compares the whole name after ASCII-only lowering: "Login.XML" matches, "ui/login.xml" does not.
bool IsLoginLayout(const std::string& name) {
    std::string lower;
    for (char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower == "login.xml";
}

// Places the login window's six buttons at their configured rectangles, as
// the login window does before its first paint.
bool PlaceLoginButtons(WindowPreview& preview, const std::string& configPath, std::string& error) {
    // Reads to end of stream; a file that fails to open sets failbit without eofbit, which the
    // check below reports, while a normal read ends at eof and passes.
    std::ifstream file(configPath, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.good() && !file.eof()) {
        error = "cannot read configuration " + configPath;
        return false;
    }
    XmlDocument doc;
    CClientConfig config;
    // Both the parse and the record read must succeed; either failing gives the same message.
    if (!doc.LoadFromMem(bytes.data(), bytes.size()) || !ReadClientConfig(doc, config)) {
        error = "configuration " + configPath + " is not a readable document";
        return false;
    }
    const std::pair<const char*, Rect> buttons[] = {
        {"minbtn", config.miniRect},          {"closebtn", config.closeRect},
        {"officialbtn", config.officialRect}, {"forumbtn", config.forumRect},
        {"supportbtn", config.supportRect},   {"rechargebtn", config.rechargeRect},
    };
    // Stops at the first button PlaceFloating rejects; buttons already placed stay placed.
    for (const auto& [name, rect] : buttons) {
        if (!preview.PlaceFloating(name, rect, error)) return false;
    }
    return true;
}

// Builds, adjusts and lays out the window the arguments describe.
bool Prepare(const LayoutArgs& args, SkinSource& skin, WindowPreview& preview, std::string& error) {
    // The archive is handed to PaintManager before anything is built from it.
    if (!skin.Open(args.skin, error)) return false;
    PaintManager::SetSkinArchive(&skin.GetArchive());
    // Looking the layout up first gives a plain "no layout" message instead of a build error.
    if (skin.GetArchive().Find(WString::FromUtf8(args.layout).view()) < 0) {
        error = "the skin has no layout '" + args.layout + "'";
        return false;
    }
    // Build's own message is kept and prefixed with the layout name.
    if (!preview.Build(WString::FromUtf8(args.layout).view(), error)) {
        error = "cannot build " + args.layout + ": " + error;
        return false;
    }
    if (!args.config.empty()) {
        if (!IsLoginLayout(args.layout)) {
            error = "--config places the login window's buttons: use it with login.xml";
            return false;
        }
        if (!PlaceLoginButtons(preview, args.config, error)) return false;
    }
    // Hides are applied before shows, so a name given to both ends visible. Texts are set before
    // Layout, so the placement sees them.
    for (const auto& name : args.hide) {
        if (!preview.SetVisible(name, false, error)) return false;
    }
    for (const auto& name : args.show) {
        if (!preview.SetVisible(name, true, error)) return false;
    }
    for (const auto& [name, text] : args.texts) {
        if (!preview.SetText(name, text, error)) return false;
    }
    // Hover and Press come after Layout, so they act on the window as placed at args.size.
    preview.Layout(args.size);
    for (const auto& name : args.hot) {
        if (!preview.Hover(name, error)) return false;
    }
    for (const auto& name : args.pushed) {
        if (!preview.Press(name, error)) return false;
    }
    return true;
}

// `text` and `skin` are declared before `preview`, which is given `text`, so the preview is
// destroyed before both.
int RunLayout(const Args& argv) {
    LayoutArgs args;
    std::string error;
    if (!ParseArgs(argv, false, args, error)) return Fail(error);
    HeadlessTextRenderer text;
    SkinSource skin;
    WindowPreview preview(&text);
    if (!Prepare(args, skin, preview, error)) return Fail(error);
    std::fputs(preview.Describe().c_str(), stdout);
    return 0;
}

int RunRender(const Args& argv) {
    LayoutArgs args;
    std::string error;
    if (!ParseArgs(argv, true, args, error)) return Fail(error);
    HeadlessTextRenderer text;
    SkinSource skin;
    WindowPreview preview(&text);
    if (!Prepare(args, skin, preview, error)) return Fail(error);
    // args.size is already within kMaxSide, but the scale can push the device size past it, so the
    // limit is checked again after conversion.
    const Size device = args.scale.ToDevice(args.size);
    if (device.cx > kMaxSide || device.cy > kMaxSide)
        return Fail("the picture at this scale would be " + std::to_string(device.cx) + "x" +
                    std::to_string(device.cy) + ", larger than " + std::to_string(kMaxSide) +
                    " per side");
    // The window is laid out at the client size in Prepare and only the painting is scaled.
    preview.SetScale(args.scale);
    Bitmap bitmap;
    preview.Render(bitmap);
    PaintManager& manager = preview.GetManager();
    bool alpha = manager.IsLayered();
    // A nonzero round corner is converted to device pixels and cut from the bitmap, which forces
    // an alpha channel even on a window that is not layered.
    if (!(manager.GetRoundCorner() == Size{})) {
        ApplyRoundCorners(bitmap, args.scale.ToDevice(manager.GetRoundCorner()));
        alpha = true;
    }
    if (!WritePng(args.output, bitmap, alpha, &error)) return Fail(error);
    return 0;
}

// Registered at static initialisation through KAVO_VERB. This usage lists none of the painting
// options, since ParseArgs refuses them for this verb.
KAVO_VERB("layout", "SKIN LAYOUT --size WxH [--config FILE] [--hide NAME]... [--show NAME]...",
          RunLayout);
KAVO_VERB("render",
          "SKIN LAYOUT --size WxH -o OUT.png [--scale S] [--config FILE] [--hot NAME] "
          "[--pushed NAME] [--hide NAME] [--show NAME] [--text NAME=TEXT]",
          RunRender);

}  // namespace
}  // namespace kavo::tool
