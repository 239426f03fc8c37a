/*
 * Fills SystemFacts with the distribution's ID and VERSION_ID from os-release, WebKitGTK's runtime
 * version and the monitor scale, and sets up crash reporting for a package. Facts parses at most
 * the first 16 KiB of /etc/os-release and reads /usr/lib/os-release only when the first read
 * yields nothing. KeepCrashReports fills the list that CrashReportsAtStart returns, so that list
 * is empty until it has run.
 */
#include "platform/gtk/health_services.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fstream>

#include "platform/gtk/crash_reports.h"
#include "platform/gtk/web_engine.h"

namespace kavo::gtk {

namespace {

// A shell-style value: double or single quotes around it, backslash escapes
// inside double quotes.
std::string Unquote(std::string_view value) {
    // Quotes are removed only when both ends carry the same quote character. For example, "a\"b"
    // becomes a"b, but 'a\"b' keeps its backslash because escapes count only inside double quotes.
    // A lone or mismatched quote leaves the value unchanged.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        const char quote = value.front();
        value = value.substr(1, value.size() - 2);
        std::string out;
        for (size_t i = 0; i < value.size(); ++i) {
            // The backslash is dropped and the next character is kept as it is. A backslash that
            // is the last character is kept.
            if (quote == '"' && value[i] == '\\' && i + 1 < value.size()) ++i;
            out += value[i];
        }
        return out;
    }
    return std::string(value);
}

std::string ReadSmallFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    // One read of at most 16 KiB, trimmed by gcount, so a missing file and an empty file both give
    // an empty string.
    std::string text(16 * 1024, '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

}  // namespace

OsRelease ParseOsRelease(std::string_view text) {
    OsRelease release;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline is still parsed; npos then empties text and ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, equals);
        // When a key is repeated, the later line wins.
        if (key == "ID") release.id = Unquote(line.substr(equals + 1));
        if (key == "VERSION_ID") release.versionId = Unquote(line.substr(equals + 1));
    }
    return release;
}

SystemFacts GtkHealthServices::Facts() {
    SystemFacts facts;
    // The system's file, or the vendor's copy where /etc has none.
    std::string text = ReadSmallFile("/etc/os-release");
    if (text.empty()) text = ReadSmallFile("/usr/lib/os-release");
    const OsRelease release = ParseOsRelease(text);
    // Falls back to "linux" when ID is absent or the file could not be read.
    facts.os = release.id.empty() ? "linux" : release.id;
    facts.osVersion = release.versionId;
    LoadWebEngine();
    facts.engine = "webkitgtk";
    facts.engineVersion = std::to_string(webkit_get_major_version()) + "." +
                          std::to_string(webkit_get_minor_version()) + "." +
                          std::to_string(webkit_get_micro_version());
    if (GdkDisplay* display = gdk_display_get_default()) {
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        // There may be no primary monitor, so the first monitor is used. With no monitors,
        // scalePercent keeps its default. For example, a scale factor of 2 gives 200.
        if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
        if (monitor) facts.scalePercent = 100 * gdk_monitor_get_scale_factor(monitor);
    }
    return facts;
}

void GtkHealthServices::KeepCrashReports(std::string_view package, std::string_view version) {
    const std::string folder = CrashFolder(package);
    // The listing is taken before the handler is installed, so it holds no report from this run.
    m_reportsAtStart = ListCrashReports(folder);
    // Room for this run's own report.
    PruneCrashReports(folder, m_reportsAtStart, kCrashReportsKept - 1);
    InstallCrashHandler(folder, version);
}

}  // namespace kavo::gtk
