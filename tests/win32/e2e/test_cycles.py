"""The client's own actions repeated under Wine, through kavo_client_probe
--cycles: the agent inside the client clicks the game window's toolbar and
settings drop-down, presses F8, calls back from the tray icon and feeds the
browser's "server did not answer", CYCLES times each action, and counts the
process's handles, GDI and USER objects and private memory after every EVERY
cycles. The test fails when the handles grow after the first count; growth
of the other figures (memory by more than 5 %) is printed.

By default the short run: 50 cycles of reload and the settings drop-down,
counted every 10. bench/bench_cycles_win32 runs the full one (500 cycles of
every action, counted every 50) through KAVO_CYCLE_ACTIONS, KAVO_CYCLES and
KAVO_CYCLE_EVERY."""
import os
import tempfile
import unittest

import wine_e2e as w
from test_product import CLIENT_NAME

GAME_ADDRESS = "http://127.0.0.1:18517/game.html?client=1&zone=2"
ACTIONS = os.environ.get("KAVO_CYCLE_ACTIONS", "reload,settings")
CYCLES = int(os.environ.get("KAVO_CYCLES", "50"))
EVERY = int(os.environ.get("KAVO_CYCLE_EVERY", "10"))
FIGURES = ("handles", "gdi", "user", "memory")
MEMORY_LIMIT = 1.05


def read_counts(path):
    try:
        with open(path, encoding="utf-8") as f:
            return [line.split() for line in f if line.strip()]
    except OSError:
        return []


class CyclesTest(unittest.TestCase):

    def test_repeated_actions_leave_no_handles_behind(self):
        scratch = tempfile.mkdtemp(prefix="cycles.", dir=w.SCRATCH)
        if w.find_window(title=CLIENT_NAME) is not None:
            raise AssertionError("a client is already running in this Wine prefix")
        state = os.path.join(scratch, "state.json")
        counts_path = state + ".counts"
        server = w.DemoServer()
        probe = w.WineProcess(os.environ["KAVO_CLIENT_PROBE"],
                              [GAME_ADDRESS, w.windows_path(state), "--cycles", ACTIONS,
                               str(CYCLES), str(EVERY)], name="probe-cycles")
        try:
            with open("/proc/loadavg") as f:
                print("load average at the start: %s; %d cores"
                      % (" ".join(f.read().split()[:3]), os.cpu_count()), flush=True)
            rounds = len(ACTIONS.split(","))
            lines = w.wait_for(lambda: (lambda c: c if c and c[-1][0] in ("done", "failed")
                                        else None)(read_counts(counts_path)),
                               60 + rounds * CYCLES * 2, interval=1, what="the cycles to end")
        finally:
            probe.kill()
            server.stop()
        self.assertNotEqual(lines[-1][0], "failed", " ".join(lines[-1]))
        print("action     cycle  each figure as a ratio of its value at cycle %d (value)"
              % EVERY)
        history = {}
        for fields in lines[:-1]:
            action, cycle = fields[0], int(fields[1])
            values = dict(zip(FIGURES, (int(v) for v in fields[2:6])))
            counts = history.setdefault(action, [])
            counts.append(values)
            shown = []
            for figure in FIGURES:
                value, start = values[figure], counts[0][figure]
                shown.append("%s %s (%d)" % (figure, "%6.3f" % (value / start) if start else
                                             "   n/a", value))
            print("%-10s %5d  %s" % (action, cycle, "  ".join(shown)), flush=True)
        # A leak only climbs: a figure grew when it stayed above its first
        # count over the later half of the counts.
        grown = []
        for action, counts in history.items():
            later = counts[1:][len(counts[1:]) // 2:]
            for figure in FIGURES:
                start = counts[0][figure]
                limit = start * MEMORY_LIMIT if figure == "memory" else start
                if start and later and min(c[figure] for c in later) > limit:
                    grown.append("%s %s %d -> %d" % (action, figure, start, later[-1][figure]))
                    print("grew: " + grown[-1])
        with open("/proc/loadavg") as f:
            print("load average at the end: %s" % " ".join(f.read().split()[:3]))
        self.assertEqual([g for g in grown if " handles " in g], [])


if __name__ == "__main__":
    unittest.main()
