#!/usr/bin/env python3
"""A static file server on 127.0.0.1, as an operator's feed host is, writing
its access log in the combined format nginx and Apache write:

  host ident user [day/Mon/year:hh:mm:ss +0000] "request" status bytes "referer" "agent"

Usage: feed_server.py --directory DIR --port PORT --log FILE
"""
import argparse
import functools
import http.server
import time


class Handler(http.server.SimpleHTTPRequestHandler):
    log_path = None

    def log_request(self, code="-", size="-"):
        stamp = time.strftime("%d/%b/%Y:%H:%M:%S +0000", time.gmtime())
        line = '%s - - [%s] "%s" %s %s "%s" "%s"\n' % (
            self.client_address[0], stamp, self.requestline, code, size,
            self.headers.get("Referer", "-"), self.headers.get("User-Agent", "-"))
        # One write per line, flushed at once: the test reads the log as it grows.
        with open(self.log_path, "a", encoding="utf-8", errors="replace") as log:
            log.write(line)

    def log_message(self, *args):
        pass


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--directory", required=True)
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--log", required=True)
    args = ap.parse_args()
    Handler.log_path = args.log
    handler = functools.partial(Handler, directory=args.directory)
    http.server.ThreadingHTTPServer(("127.0.0.1", args.port), handler).serve_forever()


if __name__ == "__main__":
    main()
