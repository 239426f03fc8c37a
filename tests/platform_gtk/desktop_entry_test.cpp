// Desktop entries: file names, Exec quoting read back the way GLib launches
// them, the autostart value name check.

#include "platform/gtk/desktop_entry.h"

#include <gio/gdesktopappinfo.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kavo::gtk {
namespace {

// What a launcher runs for the entry: the unescaped Exec value, field codes
// expanded ("%%" is a percent sign), split as GLib splits it.
std::string LaunchedProgram(const std::string& entry) {
    GKeyFile* file = g_key_file_new();
    EXPECT_TRUE(
        g_key_file_load_from_data(file, entry.c_str(), entry.size(), G_KEY_FILE_NONE, nullptr));
    gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
    g_key_file_free(file);
    std::string expanded;
    for (const char* p = exec ? exec : ""; *p; ++p) {
        if (p[0] == '%' && p[1] == '%') ++p;
        expanded += *p;
    }
    g_free(exec);
    gint argc = 0;
    gchar** argv = nullptr;
    std::string program;
    if (g_shell_parse_argv(expanded.c_str(), &argc, &argv, nullptr)) {
        EXPECT_EQ(argc, 1) << "one argument: the executable itself";
        program = argv[0];
        g_strfreev(argv);
    }
    return program;
}

TEST(DesktopEntry, ExecRunsExactlyTheExecutable) {
    const char* paths[] = {
        "/opt/kavo/kavo",    "/home/player/My Games/雾港棋局/kavo",
        "/tmp/a\"b'c/kavo",  "/tmp/$(touch pwned)/kavo",
        "/tmp/`id`/kavo",    "/tmp/back\\slash/kavo",
        "/tmp/100%/kavo %u", "/tmp/semi;colon&amp|pipe>redirect/kavo",
    };
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        std::string entry = ApplicationEntry("雾港棋局", path);
        EXPECT_EQ(LaunchedProgram(entry), path);
    }
}

// The program a desktop started for the entry: GLib's own loader must
// accept the entry (it checks that the program exists), then the Exec line
// is expanded and split as it launches it; a leading env only hands on.
std::vector<std::string> DesktopLaunch(const std::string& entry) {
    GKeyFile* file = g_key_file_new();
    EXPECT_TRUE(
        g_key_file_load_from_data(file, entry.c_str(), entry.size(), G_KEY_FILE_NONE, nullptr));
    GDesktopAppInfo* info = g_desktop_app_info_new_from_keyfile(file);
    g_key_file_free(file);
    if (!info) return {"(refused by GLib)"};
    g_object_unref(info);
    std::string exec;
    for (const char* p = strstr(entry.c_str(), "Exec=") + 5; *p && *p != '\n'; ++p) {
        if (p[0] == '\\' && p[1] == '\\') ++p;  // the key file's own escape
        if (p[0] == '%' && p[1] == '%') ++p;
        exec += *p;
    }
    gint argc = 0;
    gchar** argv = nullptr;
    std::vector<std::string> args;
    if (g_shell_parse_argv(exec.c_str(), &argc, &argv, nullptr)) {
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        g_strfreev(argv);
    }
    if (args.size() > 1 && args[0] == "env") args.erase(args.begin());
    return args;
}

// Start with the system: the client hands over its path as the Run key
// holds it (quoted when it has spaces); the entry must launch that path,
// not one with the quotes in its name. The programs exist: GLib checks.
TEST(DesktopEntry, StartupEntryRunsTheClientsOwnPath) {
    const std::string root = std::string(KAVO_BINARY_DIR) + "/startup-entry-test";
    const struct {
        bool quoted;  // the client quotes a path with spaces
        const char* folder;
    } cases[] = {
        {false, "plain"},
        {true, "My Games"},
        {false, "a\"b"},
        {true, "say \"hi\" now"},
        {false, "100%"},
        {true, "100% sure"},
        {false, "雾港棋局"},
        {true, "雾港 棋局"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        std::string folder = root + "/" + c.folder;
        std::string program = folder + "/kavo";
        ASSERT_EQ(g_mkdir_with_parents(folder.c_str(), 0755), 0);
        ASSERT_TRUE(g_file_set_contents(program.c_str(), "#!/bin/sh\n", -1, nullptr));
        ASSERT_EQ(g_chmod(program.c_str(), 0755), 0);
        std::string commandLine = c.quoted ? "\"" + program + "\"" : program;
        EXPECT_EQ(DesktopLaunch(StartupEntry("TEST", commandLine)),
                  std::vector<std::string>{program});
    }
}

TEST(DesktopEntry, NameAndTypeAreWritten) {
    GKeyFile* file = g_key_file_new();
    std::string entry = ApplicationEntry("雾港\n棋局", "/x");
    ASSERT_TRUE(
        g_key_file_load_from_data(file, entry.c_str(), entry.size(), G_KEY_FILE_NONE, nullptr));
    gchar* name = g_key_file_get_string(file, "Desktop Entry", "Name", nullptr);
    gchar* type = g_key_file_get_string(file, "Desktop Entry", "Type", nullptr);
    EXPECT_STREQ(name, "雾港\n棋局") << "a line break in the name cannot start a new key";
    EXPECT_STREQ(type, "Application");
    g_free(name);
    g_free(type);
    g_key_file_free(file);
}

TEST(DesktopEntry, LinkPathBecomesDesktopFile) {
    struct Case {
        const char* link;
        const char* file;
    };
    const Case cases[] = {
        {"/home/p/Desktop//雾港棋局.lnk", "/home/p/Desktop/雾港棋局.desktop"},
        {"/home/p/Desktop/x.lnk", "/home/p/Desktop/x.desktop"},
        {"/home/p/Desktop/x", "/home/p/Desktop/x.desktop"},
        {"//a///b.lnk", "/a/b.desktop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(DesktopEntryPath(c.link), c.file);
    }
}

TEST(DesktopEntry, OnlyPlainNamesServeAsFileNames) {
    struct Case {
        const char* name;
        bool plain;
    };
    const Case cases[] = {{"TEST", true},  {"雾港棋局", true}, {"", false},
                          {".", false},    {"..", false},      {"a/b", false},
                          {"../x", false}, {"a\nb", false},    {".hidden", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsPlainFileName(c.name), c.plain);
    }
}

}  // namespace
}  // namespace kavo::gtk
