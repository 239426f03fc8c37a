#!/usr/bin/env python3
"""The demo operator site: serves the login page the client shows in its pane
and the game page, on the loopback address of the shipped configuration.

Every request is logged, one JSON object a line, to --log (default: stderr),
so tests can see reloads, cookies and cache behaviour from outside.
"""
import argparse
import http.server
import json
import os
import re
import sys
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
CONFIG = os.path.join(HERE, "..", "resources", "config.xml")


def configured_address():
    """Host and port of loginURL in the shipped configuration: the one place it lives."""
    text = open(CONFIG, encoding="utf-8-sig").read()
    m = re.search(r'<loginURL\s+value="https?://([^/:"]+):(\d+)', text)
    if not m:
        sys.exit("error: no http loginURL with a port in " + CONFIG)
    return m.group(1), int(m.group(2))


class Handler(http.server.SimpleHTTPRequestHandler):
    log_file = None
    fail_file = None
    entry = None  # where the login page sends a signed-in player, if not the game
    guest_after = None  # seconds after which the news frame follows its guest link itself
    login_popup = False  # the login page opens a window from its script, unasked

    def planned_failure(self):
        """The status the --fail-file plans for this request's path: lines
        "PATH_PREFIX STATUS", read at every request so a test can switch
        them while the site runs."""
        if not self.fail_file or not os.path.exists(self.fail_file):
            return None
        with open(self.fail_file, encoding="utf-8") as f:
            for line in f:
                parts = line.split()
                if len(parts) == 2 and self.path.startswith(parts[0]) and parts[1].isdigit():
                    return int(parts[1])
        return None

    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=os.path.join(HERE, "site"), **kwargs)

    def end_headers(self):
        # Pages are revalidated; static files may be cached for an hour, so a
        # cache clean is visible as a new request for them.
        if self.path.startswith("/static/"):
            self.send_header("Cache-Control", "max-age=3600")
        else:
            self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def do_GET(self):
        status = self.planned_failure()
        if status:
            self.send_error(status)
            return
        # Pages report what they saw under /report/<what>?...: the log holds it.
        if self.path.startswith("/report/"):
            self.send_response(204)
            self.end_headers()
            return
        # /redirect?to=/local/path answers 302 to that address on this site.
        parts = urllib.parse.urlsplit(self.path)
        if parts.path == "/redirect":
            to = (urllib.parse.parse_qs(parts.query).get("to") or ["/"])[0]
            if not to.startswith("/") or to.startswith("//"):
                to = "/"
            self.send_response(302)
            self.send_header("Location", to)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if parts.path == "/login.html" and self.login_popup:
            self.send_login_that_opens_a_window()
            return
        if parts.path == "/news.html" and self.guest_after is not None:
            self.send_news_that_plays()
            return
        super().do_GET()

    def send_news_that_plays(self):
        """The news frame, following its guest link by itself: for desktops
        where no input can be sent to the client."""
        self.send_page_with_script(
            "news.html", "<script>setTimeout(function () { document.getElementById('guest')"
            ".click(); }, %d);</script>\n" % int(self.guest_after * 1000))

    def send_login_that_opens_a_window(self):
        """The login page signing in by itself and, on the answer, opening
        the payment window from its script: no click is behind it."""
        self.send_page_with_script(
            "login.html",
            "<script>setTimeout(function () {\n"
            "  fetch('/login', {method: 'POST', body: 'user=popup', credentials: 'same-origin'})"
            ".then(function () {\n"
            "    window.open('/lab/popup.html?via=login&close=1', 'pay', 'width=400,height=300');\n"
            "  });\n}, 1000);</script>\n")

    def send_page_with_script(self, name, script):
        """A page of the site with a script added at the end of its body."""
        with open(os.path.join(HERE, "site", name), encoding="utf-8") as f:
            page = f.read()
        body = page.replace("</body>", script + "</body>").encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        if urllib.parse.urlsplit(self.path).path != "/login":
            self.send_error(404)
            return
        length = min(int(self.headers.get("Content-Length") or 0), 4096)
        form = urllib.parse.parse_qs(self.rfile.read(length).decode("utf-8", "replace"))
        user = (form.get("user") or ["player"])[0][:32]
        zone = (form.get("zone") or ["1"])[0][:4]
        reply = {"user": user, "zone": zone}
        if self.entry:
            reply["next"] = self.entry
        body = json.dumps(reply).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Set-Cookie", "kavo_session=%d; Path=/; HttpOnly" % int(time.time()))
        self.send_header("Set-Cookie", "kavo_user=%s; Path=/; Max-Age=2592000" % urllib.parse.quote(user))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, fmt, *args):
        pass

    def log_request(self, code="-", size="-"):
        entry = {"time": round(time.time(), 3), "method": self.command, "path": self.path,
                 "status": int(code) if str(code).isdigit() else str(code),
                 "cookie": self.headers.get("Cookie", ""),
                 "agent": self.headers.get("User-Agent", "")}
        line = json.dumps(entry, ensure_ascii=False) + "\n"
        out = self.log_file or sys.stderr
        out.write(line)
        out.flush()


def main():
    host, port = configured_address()
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--port", type=int, default=port)
    ap.add_argument("--log", help="request log file (JSON lines)")
    ap.add_argument("--fail-file", help="file of \"PATH_PREFIX STATUS\" lines: GET requests "
                    "of those paths answer that status (read at every request)")
    ap.add_argument("--entry", help="address the login page goes to after signing in "
                    "(default: the game page)")
    ap.add_argument("--guest-after", type=float, metavar="SECONDS",
                    help="the news frame follows its guest link by itself after SECONDS")
    ap.add_argument("--login-popup", action="store_true",
                    help="the login page signs in by itself a second after it loads and "
                    "then opens the payment page in a new window from its script")
    args = ap.parse_args()
    Handler.entry = args.entry
    Handler.login_popup = args.login_popup
    Handler.guest_after = args.guest_after
    if args.log:
        Handler.log_file = open(args.log, "a", encoding="utf-8")
    Handler.fail_file = args.fail_file
    server = http.server.ThreadingHTTPServer((host, args.port), Handler)
    print("demo site on http://%s:%d/login.html" % (host, args.port), flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
