#include "platform/gtk/desktop_entry.h"

namespace kavo::gtk {

std::string DesktopEntryPath(const std::string& linkPath) {
    std::string out;
    for (char c : linkPath) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    const std::string suffix = ".lnk";
    if (out.size() >= suffix.size() &&
        out.compare(out.size() - suffix.size(), suffix.size(), suffix) == 0)
        out.erase(out.size() - suffix.size());
    return out + ".desktop";
}

std::string QuoteExecArgument(const std::string& argument) {
    std::string out = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';  // a literal percent, not a field code
        out += c;
    }
    return out + "\"";
}

std::string EscapeEntryValue(const std::string& value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string ApplicationEntry(const std::string& name, const std::string& executable) {
    std::string text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Version=1.0\n";
    text += "Name=" + EscapeEntryValue(name) + "\n";
    text += "Exec=" + EscapeEntryValue(QuoteExecArgument(executable)) + "\n";
    text += "Terminal=false\n";
    return text;
}

std::string ProgramOfCommandLine(const std::string& commandLine) {
    // A path of ours is absolute: a leading quote can only be the Run key's.
    if (commandLine.size() >= 2 && commandLine.front() == '"' && commandLine.back() == '"')
        return commandLine.substr(1, commandLine.size() - 2);
    return commandLine;
}

std::string StartupEntry(const std::string& name, const std::string& commandLine) {
    std::string program = ProgramOfCommandLine(commandLine);
    if (program.find('%') == std::string::npos)
        return ApplicationEntry(name, program) + "X-GNOME-Autostart-enabled=true\n";
    // GLib checks that an entry's program exists before it expands "%%",
    // so it refuses a path with a percent sign in it: such a path is handed
    // to env, which the check finds, and the desktop expands it as it runs.
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    text += "Name=" + EscapeEntryValue(name) + "\n";
    text += "Exec=env " + EscapeEntryValue(QuoteExecArgument(program)) + "\n";
    text += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
    return text;
}

bool IsPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c == '/' || c < 0x20 || c == 0x7F) return false;
    return true;
}

}  // namespace kavo::gtk
