// The report as one page an operator opens from disk: inline SVG charts and
// the tables, no script, nothing fetched. Every text from a log is escaped.

#include <algorithm>
#include <cstdio>

#include "report.h"
#include "update/version.h"

namespace kavo::brand {

namespace {

// Ten colours, reused with i % 10. The legend, the lines and the bars all index by the same
// position in Versions(), so a version keeps one colour across the adoption chart and both bar
// charts.
const char* const kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                                "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};

// Covers all five HTML-special characters, so log text can end neither an element nor a quoted
// attribute, whether it lands in a table cell or in a data-version value.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// One decimal, for SVG coordinates and for the values written above the bars.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// The versions with a report, lowest first.
std::vector<std::string> Versions(const Report& report) {
    // The no-report row ("") is left out. A version seen only as set aside stays in, because
    // ByVersion includes it.
    std::vector<std::string> versions;
    for (const auto& [version, figures] : report.ByVersion())
        if (!version.empty()) versions.push_back(version);
    std::sort(versions.begin(), versions.end(), [](const std::string& a, const std::string& b) {
        update::Version va, vb;
        update::ParseVersion(a, va);
        update::ParseVersion(b, vb);
        return update::CompareVersions(va, vb) < 0;
    });
    return versions;
}

// The plot area is 760-56-150 = 554 wide and 300-20-44 = 236 high. The wide right margin holds the
// legend.
constexpr int kWidth = 760, kHeight = 300, kLeft = 56, kRight = 150, kTop = 20, kBottom = 44;

std::string Legend(const std::vector<std::string>& versions) {
    std::string svg;
    for (size_t i = 0; i < versions.size(); ++i) {
        // Entries run 20 px apart down the right margin, with the square at x = 760-150+16 = 626.
        const int y = kTop + 10 + static_cast<int>(i) * 20;
        svg += "<rect x=\"" + std::to_string(kWidth - kRight + 16) + "\" y=\"" + std::to_string(y - 9) +
               "\" width=\"12\" height=\"12\" fill=\"" + kColours[i % 10] + "\"/>";
        svg += "<text x=\"" + std::to_string(kWidth - kRight + 34) + "\" y=\"" + std::to_string(y + 2) + "\">" +
               Escape(versions[i]) + "</text>";
    }
    return svg;
}

// The share of each day's checks on each version, as lines over the days.
std::string AdoptionChart(const Report& report, const std::vector<std::string>& versions) {
    // The x positions spread the days from kLeft to kLeft+plotW. Three days sit at 56, 333 and
    // 610, and a single day is centred. On y, a share of 1 is at the top (20) and 0 at the bottom
    // (256).
    const int plotW = kWidth - kLeft - kRight, plotH = kHeight - kTop - kBottom;
    std::vector<std::string> days;
    for (const auto& [day, figures] : report.days) days.push_back(day);
    const auto x = [&](size_t i) {
        return days.size() <= 1 ? kLeft + plotW / 2.0 : kLeft + plotW * static_cast<double>(i) / (days.size() - 1);
    };
    const auto y = [&](double share) { return kTop + plotH * (1.0 - share); };
    std::string svg = "<svg id=\"adoption\" width=\"" + std::to_string(kWidth) +
                      "\" height=\"" + std::to_string(kHeight) + "\" viewBox=\"0 0 " + std::to_string(kWidth) + " " +
                      std::to_string(kHeight) + "\" role=\"img\"><title>Share of checks per version and day</title>";
    // Grid lines and labels fall at 0, 25, 50, 75 and 100%.
    for (int percent = 0; percent <= 100; percent += 25) {
        const std::string py = Number(y(percent / 100.0));
        svg += "<line class=\"grid\" x1=\"" + std::to_string(kLeft) + "\" x2=\"" + std::to_string(kLeft + plotW) +
               "\" y1=\"" + py + "\" y2=\"" + py + "\"/>";
        svg += "<text class=\"axis\" x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + py +
               "\" text-anchor=\"end\" dy=\"4\">" + std::to_string(percent) + "%</text>";
    }
    // Labels drop the year: "2000-10-10" shows as "10-10".
    for (size_t i = 0; i < days.size(); ++i)
        svg += "<text class=\"axis\" x=\"" + Number(x(i)) + "\" y=\"" + std::to_string(kHeight - kBottom + 18) +
               "\" text-anchor=\"middle\">" + Escape(days[i].substr(5)) + "</text>";
    for (size_t v = 0; v < versions.size(); ++v) {
        std::string points, dots;
        for (size_t i = 0; i < days.size(); ++i) {
            const auto& figures = report.days.at(days[i]);
            uint64_t dayChecks = 0;
            // The day's total includes checks without a report, matching the share column of the
            // per-day table.
            for (const auto& [version, f] : figures) dayChecks += f.checks;
            const auto it = figures.find(versions[v]);
            // A day without the version plots at 0, so each line has a point on every day.
            const double share = dayChecks == 0 || it == figures.end()
                                     ? 0.0
                                     : static_cast<double>(it->second.checks) / static_cast<double>(dayChecks);
            points += (points.empty() ? "" : " ") + Number(x(i)) + "," + Number(y(share));
            dots += "<circle cx=\"" + Number(x(i)) + "\" cy=\"" + Number(y(share)) + "\" r=\"3.5\" fill=\"" +
                    kColours[v % 10] + "\"/>";
        }
        svg += "<polyline class=\"version\" data-version=\"" + Escape(versions[v]) + "\" fill=\"none\" stroke=\"" +
               kColours[v % 10] + "\" stroke-width=\"2.5\" points=\"" + points + "\"/>" + dots;
    }
    return svg + Legend(versions) + "</svg>";
}

// One bar per version: `value` of its figures, on a scale to the largest.
std::string BarChart(const std::string& id, const std::string& title, const std::string& unit,
                     const Report& report, const std::vector<std::string>& versions,
                     double (*value)(const VersionDay&)) {
    // Bars are scaled to the largest value. When all values are 0, top becomes 1, so every bar has
    // zero height instead of dividing by zero.
    const int plotW = kWidth - kLeft - kRight, plotH = kHeight - kTop - kBottom;
    const auto figures = report.ByVersion();
    double top = 0;
    // at() cannot miss: every name in `versions` came from ByVersion.
    for (const std::string& v : versions) top = std::max(top, value(figures.at(v)));
    if (top <= 0) top = 1;
    std::string svg = "<svg id=\"" + id + "\" width=\"" + std::to_string(kWidth) +
                      "\" height=\"" + std::to_string(kHeight) + "\" viewBox=\"0 0 " + std::to_string(kWidth) + " " +
                      std::to_string(kHeight) + "\" role=\"img\"><title>" + Escape(title) + "</title>";
    svg += "<line class=\"grid\" x1=\"" + std::to_string(kLeft) + "\" x2=\"" + std::to_string(kLeft + plotW) +
           "\" y1=\"" + std::to_string(kTop + plotH) + "\" y2=\"" + std::to_string(kTop + plotH) + "\"/>";
    // Each version gets an equal slot, with a bar 60% wide set 20% in. For example, with 2
    // versions the slot is 277 and the first bar spans 111.4 to 277.6.
    const double slot = versions.empty() ? plotW : static_cast<double>(plotW) / versions.size();
    for (size_t i = 0; i < versions.size(); ++i) {
        const double v = value(figures.at(versions[i]));
        const double h = plotH * v / top;
        const double bx = kLeft + slot * i + slot * 0.2;
        svg += "<rect class=\"bar\" data-version=\"" + Escape(versions[i]) + "\" x=\"" + Number(bx) + "\" y=\"" +
               Number(kTop + plotH - h) + "\" width=\"" + Number(slot * 0.6) + "\" height=\"" + Number(h) +
               "\" fill=\"" + kColours[i % 10] + "\"/>";
        svg += "<text class=\"value\" x=\"" + Number(bx + slot * 0.3) + "\" y=\"" + Number(kTop + plotH - h - 5) +
               "\" text-anchor=\"middle\">" + Number(v) + unit + "</text>";
        svg += "<text class=\"axis\" x=\"" + Number(bx + slot * 0.3) + "\" y=\"" +
               std::to_string(kHeight - kBottom + 18) + "\" text-anchor=\"middle\">" + Escape(versions[i]) + "</text>";
    }
    return svg + "</svg>";
}

// Sums client crashes, web crashes and web memory ends, where the text tables keep client crashes
// apart. For example, 2+1+0 over 1500 checks gives 2.0.
double CrashesPerThousand(const VersionDay& f) {
    return f.checks == 0 ? 0.0 : 1000.0 * static_cast<double>(f.crashes + f.webCrashes + f.webMemory) / f.checks;
}

// Every header and cell is escaped. An empty table gets a single "none" cell.
std::string HtmlTable(const Table& table) {
    std::string html = "<h2>" + Escape(table.title) + "</h2><table><tr>";
    for (const std::string& cell : table.header) html += "<th>" + Escape(cell) + "</th>";
    html += "</tr>";
    for (const auto& row : table.rows) {
        html += "<tr>";
        for (const std::string& cell : row) html += "<td>" + Escape(cell) + "</td>";
        html += "</tr>";
    }
    if (table.rows.empty()) html += "<tr><td>none</td></tr>";
    return html + "</table>";
}

}  // namespace

// `versions` is computed once and shared by all three charts, which keeps each version's colour
// the same in all of them.
std::string FormatReportHtml(const Report& report) {
    const std::vector<std::string> versions = Versions(report);
    // The Content-Security-Policy allows only inline style, so the page runs no script and loads
    // nothing, even if it is opened from disk.
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">"
        "<title>Installed base</title><style>"
        "body{font:14px/1.4 sans-serif;margin:24px;color:#222;background:#fff}"
        "h1{font-size:20px}h2{font-size:16px;margin-top:28px}"
        "table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:3px 8px;text-align:right}"
        "td:first-child,th:first-child{text-align:left}"
        "svg{display:block;margin:8px 0}svg text{font:12px sans-serif;fill:#333}"
        ".grid{stroke:#ddd;stroke-width:1}"
        "</style></head><body>\n<h1>Installed base</h1><p>" +
        Escape(Summary(report)) + "</p>\n";
    html += "<h2>Adoption: share of checks per version</h2>\n" + AdoptionChart(report, versions) + "\n";
    html += "<h2>Crashes per 1000 checks (client and web process)</h2>\n" +
            BarChart("crashes", "Crashes per 1000 checks", "", report, versions, CrashesPerThousand) + "\n";
    html += "<h2>Set aside: installs that went back from the version</h2>\n" +
            BarChart("set-aside", "Set-aside rate", "%", report, versions, SetAsideRate) + "\n";
    // After the charts come the same tables as the terminal output, in the same order.
    for (const Table& table : Tables(report)) html += HtmlTable(table) + "\n";
    return html + "</body></html>\n";
}

}  // namespace kavo::brand
