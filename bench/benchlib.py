"""Helpers the Linux benchmarks share: the processes of a program under test
(its memory and CPU time over all descendants), stopping it, a probe that
watches the screen, and how loaded the machine was while they ran."""
import os
import subprocess
import sys

from session import descendants  # tests/e2e_gtk, on the path of every benchmark


def pss_mib(pid):
    total = 0
    for p in descendants(pid):
        try:
            with open("/proc/%d/smaps_rollup" % p) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            continue
    return total / 1024.0


def profile_env(s, profile):
    """The session's environment with every per-user folder inside `profile`,
    so that a start finds nothing an earlier one left."""
    return s.env(HOME=profile, XDG_CONFIG_HOME=profile + "/config",
                 XDG_DATA_HOME=profile + "/data", XDG_CACHE_HOME=profile + "/cache")


def private_mib_by_name(pid):
    """Private memory (clean and dirty) of the process and each descendant,
    in MiB, summed by process name: what each kind of process holds on its
    own, untouched by other programs mapping the same libraries (which
    moves PSS)."""
    totals = {}
    for p in descendants(pid):
        try:
            with open("/proc/%d/comm" % p) as f:
                name = f.read().strip()
            kib = 0
            with open("/proc/%d/smaps_rollup" % p) as f:
                for line in f:
                    if line.startswith(("Private_Clean:", "Private_Dirty:")):
                        kib += int(line.split()[1])
        except OSError:
            continue
        totals[name] = totals.get(name, 0.0) + kib / 1024.0
    return totals


def cpu_by_process(pid):
    """User and system time used so far by the process and each descendant,
    in seconds, keyed by (pid, name)."""
    ticks = float(os.sysconf("SC_CLK_TCK"))
    times = {}
    for p in descendants(pid):
        try:
            with open("/proc/%d/stat" % p) as f:
                head, tail = f.read().rsplit(")", 1)
            fields = tail.split()
            times[(p, head.split("(", 1)[1])] = (int(fields[11]) + int(fields[12])) / ticks
        except (OSError, IndexError, ValueError):
            continue
    return times


def cpu_seconds(pid):
    """User and system time used so far by the process and its descendants."""
    return sum(cpu_by_process(pid).values())


# Watches the screen without disturbing what it measures: a tiny X client
# that reads a few pixels every few milliseconds and prints the monotonic
# time at which they first match.
PROBE_SOURCE = r"""
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}
static int near(unsigned long p, int r, int g, int b, int tol) {
    int pr = (p >> 16) & 255, pg = (p >> 8) & 255, pb = p & 255;
    return abs(pr - r) <= tol && abs(pg - g) <= tol && abs(pb - b) <= tol;
}
/* probe X Y W H R G B TOLERANCE MIN_COUNT MODE(match|differ) TIMEOUT */
int main(int argc, char** argv) {
    if (argc != 12) return 2;
    Display* d = XOpenDisplay(NULL);
    if (!d) return 2;
    int x = atoi(argv[1]), y = atoi(argv[2]), w = atoi(argv[3]), h = atoi(argv[4]);
    int r = atoi(argv[5]), g = atoi(argv[6]), b = atoi(argv[7]), tol = atoi(argv[8]);
    long need = atol(argv[9]);
    int differ = argv[10][0] == 'd';
    double end = now() + atof(argv[11]);
    printf("ready\n");
    fflush(stdout);
    while (now() < end) {
        XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, w, h, AllPlanes, ZPixmap);
        long count = 0;
        if (img) {
            for (int j = 0; j < h; ++j)
                for (int i = 0; i < w; ++i) {
                    int m = near(XGetPixel(img, i, j), r, g, b, tol);
                    count += differ ? !m : m;
                }
            XDestroyImage(img);
        }
        if (count >= need) {
            printf("%.4f\n", now());
            return 0;
        }
        struct timespec pause = {0, 5000000};
        nanosleep(&pause, NULL);
    }
    printf("timeout\n");
    return 1;
}
"""


def compile_c(folder, name, text, flags):
    """Compiles one C source into `folder`; returns the program's path."""
    source = os.path.join(folder, name + ".c")
    binary = os.path.join(folder, name)
    with open(source, "w") as f:
        f.write(text)
    subprocess.run(["cc", "-O2", "-o", binary, source] + flags, check=True)
    return binary


def build_probe(folder):
    return compile_c(folder, "probe", PROBE_SOURCE, ["-lX11"])


# A WebKitGTK window and nothing else, with the drawing settings the client
# gives its views where there is no GPU (no compositing, no accelerated
# canvas, no WebGL): what the engine alone achieves on this machine, so that
# a benchmark tells the client's own cost apart from the engine's.
PLAIN_WEBKIT_SOURCE = r"""
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>
/* plain-webkit URL (maximized | X Y W H) */
int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc != 3 && argc != 6) return 2;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (argc == 6) {
        gtk_window_move(GTK_WINDOW(window), atoi(argv[2]), atoi(argv[3]));
        gtk_window_set_default_size(GTK_WINDOW(window), atoi(argv[4]), atoi(argv[5]));
    } else {
        gtk_window_maximize(GTK_WINDOW(window));
    }
    GtkWidget* view = webkit_web_view_new();
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_webgl(settings, FALSE);
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* f = webkit_feature_list_get(features, i);
        const char* id = webkit_feature_get_identifier(f);
        if (!strcmp(id, "AcceleratedDrawing") || !strcmp(id, "CanvasUsesAcceleratedDrawing"))
            webkit_settings_set_feature_enabled(settings, f, FALSE);
    }
    webkit_feature_list_unref(features);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_main();
    return 0;
}
"""


def build_plain_webkit(folder):
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1"], check=True,
                           capture_output=True, text=True).stdout.split()
    return compile_c(folder, "plain-webkit", PLAIN_WEBKIT_SOURCE, flags)


class Probe:
    """Starts watching before the program under test starts."""

    def __init__(self, s, binary, rect, rgb, tolerance, count, mode, timeout=60):
        args = [str(v) for v in (*rect, *rgb, tolerance, count)] + [mode, str(timeout)]
        self.proc = subprocess.Popen([binary] + args, env=s.env(), stdout=subprocess.PIPE,
                                     text=True)
        check_ready = self.proc.stdout.readline().strip()
        if check_ready != "ready":
            raise RuntimeError("the screen probe did not start")

    def seconds_after(self, start):
        line = self.proc.stdout.readline().strip()
        self.proc.wait()
        try:
            return float(line) - start
        except ValueError:
            return None


def stop(proc):
    pids = descendants(proc.pid)
    proc.terminate()
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    for p in pids[1:]:
        try:
            os.kill(p, 9)
        except OSError:
            pass


# ---- How loaded the machine was -------------------------------------------------

# Each figure is taken twice: on the machine as it is, and with one core kept
# busy by a program the benchmark starts and stops itself, as a player's
# machine often has.
VARIANTS = ("as it is", "one core busy")


def load_average():
    """The one-minute load average of the machine."""
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


class CpuBurner:
    """Keeps one core busy for as long as it is open: a process that only
    spins, started with the benchmark's own Python."""

    def __enter__(self):
        self.proc = subprocess.Popen([sys.executable, "-c", "while True: pass"],
                                     stdin=subprocess.DEVNULL)
        return self

    def __exit__(self, *exc):
        self.proc.kill()
        self.proc.wait()
        return False


class LoadWatch:
    """The load average before and after a run of one variant. A run counts
    as loaded by other programs when the load average was above 1 before it
    started, or after it ended beyond what the burner itself adds (it is one
    process always running)."""

    def __init__(self, variant):
        self.variant = variant
        self.before = self.after = None

    def __enter__(self):
        self.before = load_average()
        self.burner = CpuBurner().__enter__() if self.variant != VARIANTS[0] else None
        return self

    def __exit__(self, *exc):
        self.after = load_average()
        if self.burner:
            self.burner.__exit__(*exc)
        return False

    @property
    def loaded(self):
        own = 0 if self.burner is None else 1
        return self.before > 1 or (self.after is not None and self.after > 1 + own)

    def describe(self):
        return "load average %.2f -> %.2f%s" % (self.before, self.after,
                                               "  LOADED (above 1)" if self.loaded else "")


def loaded_mark(watches):
    """What stands next to a figure taken from these runs."""
    loaded = sum(1 for w in watches if w.loaded)
    if not loaded:
        return ""
    highest = max(max(w.before, w.after) for w in watches)
    return "  loaded: %d of %d runs above load average 1 (up to %.1f)" % (loaded, len(watches),
                                                                         highest)
