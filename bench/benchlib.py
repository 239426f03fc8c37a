"""Helpers the Linux benchmarks share: the processes of a program under test
(its memory and CPU time over all descendants), stopping it, and a probe
that watches the screen."""
import os
import subprocess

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


def build_probe(folder):
    source = os.path.join(folder, "probe.c")
    binary = os.path.join(folder, "probe")
    with open(source, "w") as f:
        f.write(PROBE_SOURCE)
    subprocess.run(["cc", "-O2", "-o", binary, source, "-lX11"], check=True)
    return binary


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
