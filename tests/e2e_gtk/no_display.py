#!/usr/bin/env python3
"""The client on a Wayland desktop without XWayland, or with an X display
that cannot be reached: one line on standard error saying so, exit code 1,
no crash. A real compositor (weston, headless, no XWayland) runs, so GTK
could have chosen Wayland had the client let it.

Usage: no_display.py --kavo BUILD/kavo
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--kavo", required=True)
    args = ap.parse_args()
    if not shutil.which("weston"):
        if os.environ.get("KAVO_E2E_REQUIRED"):
            print("FAILED: missing weston")
            return 1
        print("skipped: missing weston")
        return SKIP
    scratch = tempfile.mkdtemp(prefix="kavo-nodisplay-")
    runtime = os.path.join(scratch, "xdg")
    os.makedirs(runtime, mode=0o700)
    weston = subprocess.Popen(["weston", "--backend=headless-backend.so", "--socket=wl-kavo",
                               "--log=" + os.path.join(scratch, "weston.log")],
                              env=dict(os.environ, XDG_RUNTIME_DIR=runtime),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    failures = []
    try:
        deadline = time.monotonic() + 20
        while not os.path.exists(os.path.join(runtime, "wl-kavo")):
            if time.monotonic() > deadline or weston.poll() is not None:
                print("FAILED: weston did not start")
                return 1
            time.sleep(0.1)
        # (the DISPLAY the session has, what the message names)
        cases = [(None, "unset"), ("", "unset"), (":987", ":987")]
        for display, named in cases:
            env = dict(os.environ, HOME=os.path.join(scratch, "home"), XDG_RUNTIME_DIR=runtime,
                       WAYLAND_DISPLAY="wl-kavo", XDG_SESSION_TYPE="wayland",
                       GDK_BACKEND="wayland", NO_AT_BRIDGE="1")
            env.pop("DISPLAY", None)
            if display is not None:
                env["DISPLAY"] = display
            r = subprocess.run([args.kavo], env=env, capture_output=True, timeout=30)
            expected = ("kavo: cannot open an X display (DISPLAY=%s); on Wayland the client "
                        "needs XWayland\n" % named)
            stderr = r.stderr.decode(errors="replace")
            if r.returncode != 1 or stderr != expected:
                failures.append("DISPLAY=%r: code %d, stderr %r" % (display, r.returncode,
                                                                    stderr))
    finally:
        weston.send_signal(signal.SIGTERM)
        try:
            weston.wait(timeout=10)
        except subprocess.TimeoutExpired:
            weston.kill()
        shutil.rmtree(scratch, ignore_errors=True)
    if failures:
        print("FAILED: " + "; ".join(failures))
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
