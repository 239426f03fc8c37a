// Loading documents with our reader against pugixml on the same bytes, in the
// same run. Each iteration loads into a fresh document object, as a window
// does when it reads its layout. Prints ours/pugixml per document: the best
// CPU time of several interleaved repetitions each (the machine may be
// shared); a ratio above 1 means ours is slower. Options given on the command
// line override the defaults set in main().
//
// The skin layouts and the configuration are read from resources/ when
// present; built-in copies of the same shape stand in otherwise.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "skin/xml_document.h"

namespace {

// Used when resources/config.xml cannot be opened; it mixes tab and space indents, runs of spaces
// before attributes and CRLF line endings, and starts with three bytes before the declaration.
const char kConfig[] =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\r\n"
    "<microClient>\r\n"
    "    <officialRect value=\"565,276,685,318\"/>\r\n"
    "\t<forumRect   value=\"687,276,807,318\"/>\r\n"
    "    <supportRect  value=\"809,276,929,318\"/>\r\n"
    "\t<rechargeRect value=\"930,276,1050,318\"/>\r\n"
    "    <loginFrameSize value=\"1158,730\"/>\r\n"
    "\t<loginWebRect value=\"570,323,1052,640\"/>\r\n"
    "    <miniRect     value=\"931,218,981,268\"/>\r\n"
    "    <closeRect value=\"986,218,1036,268\"/>\r\n"
    "\t<loginURL value=\"http://127.0.0.1:8080/login.html\"/>\r\n"
    "    <playGamekeyWord value=\"client=\"/>\r\n"
    "\t<clientName value=\"\xE9\x9B\xBE\xE6\xB8\xAF\xE6\xA3\x8B\xE5\xB1\x80\" />\r\n"
    "</microClient>\r\n";

std::string LoginButton(const char* name, const char* pictures, const char* size) {
    std::string p = pictures;
    return std::string("\t\t\t<Button name=\"") + name + "\" float=\"true\" " + size +
           " normalimage=\"file='" + p + "_n.png'\" hotimage=\"file='" + p +
           "_h.png'\" pushedimage=\"file='" + p +
           "_p.png'\" textcolor=\"#FF000000\" disabledtextcolor=\"#FFA7A6AA\" "
           "align=\"center\" />\r\n";
}

// This and the other built-in layouts are used only when resources/skin yields no .xml file at
// all.
std::string Login() {
    const char* small = "maxheight=\"26\" maxwidth=\"28\"";
    const char* large = "maxheight=\"42\" maxwidth=\"120\"";
    return "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\r\n"
           "<Window bktrans=\"true\">\r\n"
           "\t<Font name=\"\xE6\x96\xB0\xE5\xAE\x8B\xE4\xBD\x93\" size=\"15\" bold=\"true\" "
           "italic=\"false\" />\r\n"
           "\t<Container>\r\n"
           "\t\t<VerticalLayout bkimage=\"file='loginBg.png'  mask='0xffff00ff'\">\r\n" +
           LoginButton("minbtn", "minimize", small) + LoginButton("closebtn", "close", small) +
           LoginButton("officialbtn", "jrgw", large) + LoginButton("forumbtn", "hblt", large) +
           LoginButton("supportbtn", "yxkf", large) + LoginButton("rechargebtn", "czzz", large) +
           "\t\t</VerticalLayout>\r\n\t</Container>\r\n</Window>\r\n";
}

std::string LoginWeb() {
    return "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\r\n"
           "<Window size=\"637,523\">\r\n"
           "  <VerticalLayout>\r\n"
           "    <WebBrowser name=\"WebBrowser\" clsid=\"{8856F961-340A-11D0-A96B-00C04FD705A2}\" "
           "autonavi=\"true\" delaycreate=\"true\" homepage=\"http://127.0.0.1:8080/\" />\r\n"
           "  </VerticalLayout>\r\n"
           "</Window>\r\n";
}

// rect(k) is the k-th frame, w wide, of an 18-pixel-high strip: w = 38 and k = 1 give
// "38,0,76,18"; extra goes in before width and must end in its own space.
std::string StripButton(const char* name, const char* strip, int w, const char* extra = "") {
    auto rect = [&](int k) {
        return std::to_string(k * w) + ",0," + std::to_string((k + 1) * w) + ",18";
    };
    return std::string("\t\t\t\t\t\t<Button name=\"") + name + "\" " + extra + "width=\"" +
           std::to_string(w) + "\" height=\"18\" normalimage=\"file='" + strip + "' source='" +
           rect(0) + "'\" hotimage=\"file='" + strip + "' source='" + rect(1) +
           "'\" pushedimage=\"file='" + strip + "' source='" + rect(2) +
           "'\" textcolor=\"#FF000000\" disabledtextcolor=\"#FFA7A6AA\" align=\"center\" />\r\n";
}

// gap places an empty HorizontalLayout between the strip buttons, except between restorebtn and
// maxbtn, which are adjacent; the comment element in the middle gives the reader a comment to
// skip.
std::string PlayGame() {
    const char* gap = "\t\t\t\t\t\t<HorizontalLayout />\r\n";
    return std::string(
               "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\r\n"
               "<Window size=\"637,523\" sizebox=\"4,4,6,6\" caption=\"0,0,0,98\" "
               "roundcorner=\"5,5\">\r\n"
               "\t<Font name=\"\xE6\x96\xB0\xE5\xAE\x8B\xE4\xBD\x93\" size=\"15\" bold=\"true\" "
               "italic=\"false\" />\r\n"
               "\t<Container>\r\n"
               "\t\t<VerticalLayout bkimage=\"file='PlayGameBg.png' corner='10,32,10,10' "
               "mask='0xffff00ff'\">\r\n"
               "\t\t\t<HorizontalLayout height=\"32\">\r\n"
               "\t\t\t\t<HorizontalLayout width=\"330\">\r\n"
               "\t\t\t\t\t<VerticalLayout width=\"10\" />\r\n"
               "\t\t\t\t\t<VerticalLayout width=\"16\">\r\n"
               "\t\t\t\t\t\t<VerticalLayout height=\"9\" />\r\n"
               "\t\t\t\t\t\t<VerticalLayout name=\"logo\" width=\"16\" height=\"16\" />\r\n"
               "\t\t\t\t\t</VerticalLayout>\r\n"
               "\t\t\t\t\t<VerticalLayout width=\"4\" />\r\n"
               "\t\t\t\t\t<Label name=\"titelLabel\" text=\"\" textcolor=\"#00FFFBF0\" "
               "disabledtextcolor=\"#FFA7A6AA\" />\r\n"
               "\t\t\t\t</HorizontalLayout>\r\n"
               "\t\t\t\t<!--<VerticalLayout width=\"100\" />-->\r\n"
               "\t\t\t\t<HorizontalLayout />\r\n"
               "\t\t\t\t<VerticalLayout width=\"243\">\r\n"
               "\t\t\t\t\t<HorizontalLayout />\r\n"
               "\t\t\t\t\t<HorizontalLayout width=\"243\" height=\"18\">\r\n") +
           StripButton("reenterbtn", "shuaxin.png", 38) + gap +
           StripButton("chargebtn", "chongzhi.png", 38) + gap +
           StripButton("guanfangbtn", "guanwang.png", 38) + gap +
           StripButton("luntanbtn", "luntan.png", 38) + gap +
           StripButton("kefubtn", "kefu.png", 38) + gap + StripButton("setbtn", "shezhi.png", 38) +
           "\t\t\t\t\t</HorizontalLayout>\r\n"
           "\t\t\t\t\t<HorizontalLayout />\r\n"
           "\t\t\t\t</VerticalLayout>\r\n"
           "\t\t\t\t<HorizontalLayout width=\"15\" />\r\n"
           "\t\t\t\t<VerticalLayout width=\"102\">\r\n"
           "\t\t\t\t\t<HorizontalLayout />\r\n"
           "\t\t\t\t\t<HorizontalLayout width=\"102\" height=\"18\">\r\n" +
           StripButton("refreshbtn", "refreshbtn.png", 18) + gap +
           StripButton("hidebtn", "traybtn.png", 18) + gap +
           StripButton("minbtn", "minibtn.png", 18) + gap +
           StripButton("restorebtn", "maxbtn.png", 18) +
           StripButton("maxbtn", "maxbtn.png", 18, "visible=\"false\" ") + gap +
           StripButton("closebtn", "closebtn.png", 18) +
           "\t\t\t\t\t</HorizontalLayout>\r\n"
           "\t\t\t\t\t<HorizontalLayout />\r\n"
           "\t\t\t\t</VerticalLayout>\r\n"
           "\t\t\t\t<HorizontalLayout width=\"10\" />\r\n"
           "\t\t\t</HorizontalLayout>\r\n"
           "\t\t\t<HorizontalLayout>\r\n"
           "\t\t\t\t<VerticalLayout width=\"2\" />\r\n"
           "\t\t\t\t<WebBrowser name=\"WebBrowser\" "
           "clsid=\"{8856F961-340A-11D0-A96B-00C04FD705A2}\" autonavi=\"true\" "
           "delaycreate=\"true\" />\r\n"
           "\t\t\t\t<VerticalLayout width=\"2\" />\r\n"
           "\t\t\t</HorizontalLayout>\r\n"
           "\t\t\t<VerticalLayout height=\"2\" />\r\n"
           "\t\t</VerticalLayout>\r\n"
           "\t</Container>\r\n"
           "</Window>\r\n";
}

// Differs from the other layouts: LF line endings, no bytes before the declaration, and a
// declaration without standalone.
std::string SetWnd() {
    const char* font = "\xE5\xBE\xAE\xE8\xBD\xAF\xE9\x9B\x85\xE9\xBB\x91";  // 微软雅黑
    // Each button uses three 58-pixel frames of its own picture: 0–58 normal, 58–116 hot, 116–174
    // pushed.
    auto button = [](const char* name) {
        std::string n = name;
        return "    <Button name=\"" + n + "\" width=\"58\" height=\"18\" normalimage=\"file='" +
               n + ".png' source='0,0,58,18'\" hotimage=\"file='" + n +
               ".png' source='58,0,116,18'\" pushedimage=\"file='" + n +
               ".png' source='116,0,174,18'\" textcolor=\"#FF000000\" "
               "disabledtextcolor=\"#FFA7A6AA\" align=\"center\" />\n";
    };
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<Window sizebox=\"4,4,6,6\" caption=\"0,0,0,30\" roundcorner=\"4,4\" "
               "size=\"58,54\" mininfo=\"58,54\" opacity=\"true\" transparency=\"0\">\n"
               "  <Font name=\"") +
           font + "\" size=\"12\" bold=\"false\" default=\"true\" />\n  <Font name=\"" + font +
           "\" size=\"12\" bold=\"true\" />\n"
           "  <VerticalLayout bordersize=\"0\" pos=\"0,0,58,54\" width=\"58\" height=\"54\" "
           "bkimage=\"file='bg.bmp' corner='4,4,2,2' mask='0xffffffff'\">\n" +
           button("quanping") + button("kaijiqidong") + button("qinglihuancun") +
           "  </VerticalLayout>\n</Window>\n";
}

// A long document of the same material, where the per-byte cost dominates.
std::string Large() {
    // substr(3) drops the three bytes before the declaration and the find drops the declaration
    // itself, because XML allows a declaration only at the very start of a document.
    std::string body = PlayGame().substr(3);
    body = body.substr(body.find("<Window"));
    std::string doc = "<Skin>\r\n";
    // 200 copies of the game window's layout inside a single <Skin> root.
    for (int i = 0; i < 200; ++i) doc += body;
    return doc + "</Skin>\r\n";
}

// name labels both the benchmark and the table row; bytes hold the file contents read in binary
// mode, with line endings left as they are.
struct Document {
    std::string name;
    std::string bytes;
};

std::vector<Document> Documents() {
    std::vector<Document> docs;
    const std::filesystem::path skin = std::filesystem::path(KAVO_SOURCE_DIR) / "resources/skin";
    std::error_code ec;
    // With an error_code, a missing or unreadable directory ends the loop at once instead of
    // throwing, which leaves docs empty.
    for (const auto& entry : std::filesystem::directory_iterator(skin, ec)) {
        if (entry.path().extension() != ".xml") continue;
        std::ifstream f(entry.path(), std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        docs.push_back({entry.path().filename().string(), s.str()});
    }
    // Directory order is unspecified, so sorting fixes the order of registration and of the
    // printed table.
    std::sort(docs.begin(), docs.end(),
              [](const Document& a, const Document& b) { return a.name < b.name; });
    // Built-in layouts replace the skin files only when none was found; a partial set of files is
    // used as found.
    if (docs.empty()) {
        docs = {{"login.xml (built-in)", Login()},
                {"loginWebWnd.xml (built-in)", LoginWeb()},
                {"playGameWindow.xml (built-in)", PlayGame()},
                {"setWnd.xml (built-in)", SetWnd()}};
    }
    // config.xml and the large document are added in both cases, after the skin layouts.
    std::ifstream config(std::filesystem::path(KAVO_SOURCE_DIR) / "resources/config.xml",
                         std::ios::binary);
    if (config) {
        std::ostringstream s;
        s << config.rdbuf();
        docs.push_back({"config.xml", s.str()});
    } else {
        docs.push_back({"config.xml (built-in)", kConfig});
    }
    docs.push_back({"large (built-in)", Large()});
    return docs;
}

void LoadOurs(benchmark::State& state, const Document* doc) {
    for (auto _ : state) {
        // Constructed inside the loop, so each iteration times a fresh document's construction,
        // load and destruction, matching the pugixml side.
        kavo::XmlDocument xml;
        bool ok = xml.LoadFromMem(doc->bytes.data(), doc->bytes.size());
        benchmark::DoNotOptimize(ok);
        if (!ok) state.SkipWithError("document not read");
    }
    // Counts the bytes of every iteration, so the report shows throughput alongside time.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc->bytes.size()));
}

void LoadPugixml(benchmark::State& state, const Document* doc) {
    for (auto _ : state) {
        pugi::xml_document xml;
        // load_buffer with its default options; the result converts to true only on success.
        pugi::xml_parse_result r = xml.load_buffer(doc->bytes.data(), doc->bytes.size());
        benchmark::DoNotOptimize(r);
        if (!r) state.SkipWithError("pugixml failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc->bytes.size()));
}

// Collects the CPU time per iteration of every repetition, and prints a line
// per benchmark as it finishes so long runs show progress.
class RatioReporter : public benchmark::BenchmarkReporter {
public:
    // Returning true lets the run go ahead; this reporter prints no context and no table of its
    // own.
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Only plain repetitions are kept; mean, median and other aggregate rows would
            // otherwise enter the minimum.
            if (run.run_type != Run::RT_Iteration) continue;
            if (run.error_occurred) {
                std::fprintf(stderr, "%s: %s\n", run.benchmark_name().c_str(),
                             run.error_message.c_str());
                continue;
            }
            // function_name is the name as registered, so every repetition of one benchmark lands
            // under the key that main passes to Best.
            times[run.run_name.function_name].push_back(run.GetAdjustedCPUTime());
        }
    }
    // The fastest repetition: the one least disturbed by other work.
    double Best(const std::string& name) const {
        // Returns 0 for a name with no kept repetitions, for example when every one failed; main
        // skips such rows.
        auto it = times.find(name);
        if (it == times.end() || it->second.empty()) return 0;
        return *std::min_element(it->second.begin(), it->second.end());
    }

private:
    std::map<std::string, std::vector<double>> times;
};

}  // namespace

int main(int argc, char** argv) {
    // Static, so the vector outlives every registered benchmark; each registration keeps a pointer
    // to one element, so the vector must not change afterwards.
    static const std::vector<Document> docs = Documents();
    for (const Document& doc : docs) {
        benchmark::RegisterBenchmark(("ours/" + doc.name).c_str(), LoadOurs, &doc);
        benchmark::RegisterBenchmark(("pugixml/" + doc.name).c_str(), LoadPugixml, &doc);
    }
    // Repetitions of both readers are interleaved in random order, so that a
    // busy moment of the machine does not fall on one side only.
    std::vector<char*> args(argv, argv + argc);
    // Writable arrays because Initialize takes char**. They go in right after the program name, so
    // the same flags given on the command line come later and take precedence.
    char repetitions[] = "--benchmark_repetitions=15";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    // Each benchmark therefore runs 15 repetitions of at least 0.03 s each.
    char minTime[] = "--benchmark_min_time=0.03";
    args.insert(args.begin() + 1, {repetitions, interleave, minTime});
    int count = static_cast<int>(args.size());
    // Initialize reads the flags it recognises and may remove them, updating count.
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("%-34s %10s %14s %14s %8s\n", "document", "bytes", "ours cpu ns", "pugixml cpu ns",
                "ratio");
    for (const Document& doc : docs) {
        const double ours = reporter.Best("ours/" + doc.name);
        const double pugi = reporter.Best("pugixml/" + doc.name);
        // Skips a document that has no result for either reader.
        if (ours <= 0 || pugi <= 0) continue;
        // The ratio is ours over pugixml: 1200 ns against 800 ns prints 1.50, meaning ours is
        // slower.
        std::printf("%-34s %10zu %14.0f %14.0f %8.2f\n", doc.name.c_str(), doc.bytes.size(), ours,
                    pugi, ours / pugi);
    }
    benchmark::Shutdown();
    return 0;
}
