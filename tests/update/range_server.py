#!/usr/bin/env python3
"""A web server on 127.0.0.1 (a free port, printed on the first line) for the
Linux update services' tests: GET /file serves FILE with an ETag and byte
ranges (honouring If-Range); the first N answers of /file stop after half of
what they would send (--cut N); /etag-changes gives a new ETag each time.
/trickle-headers sends its status line and headers a byte every 0.2 s,
/trickle-body its body (FILE) a byte every 0.2 s, for as long as the client
waits; /redirect?to=ADDRESS answers 302 to ADDRESS, /loop 302 to itself. Every request line and
its Range / If-Range headers go to standard error."""
import argparse
import http.server
import sys
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        rng, if_range = self.headers.get("Range"), self.headers.get("If-Range")
        sys.stderr.write("%s range=%s if-range=%s\n" % (self.path, rng, if_range))
        sys.stderr.flush()
        if self.path.startswith("/trickle-"):
            return self.trickle()
        if self.path.startswith("/redirect?") or self.path == "/loop":
            target = "/loop" if self.path == "/loop" else \
                urllib.parse.parse_qs(urllib.parse.urlparse(self.path).query)["to"][0]
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if self.path not in ("/file", "/etag-changes"):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        data = self.server.data
        self.server.served += 1
        etag = '"v1"' if self.path == "/file" else '"v%d"' % self.server.served
        start = 0
        if rng and rng.startswith("bytes=") and rng.endswith("-") and (if_range is None or if_range == etag):
            start = int(rng[6:-1])
        body = data[start:]
        self.send_response(206 if start else 200)
        if start:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))
        self.send_header("ETag", etag)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.server.cut > 0:
            self.server.cut -= 1
            self.wfile.write(body[:len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        self.wfile.write(body)


    def trickle(self):
        data = self.server.data
        head = ("HTTP/1.1 200 OK\r\nContent-Length: %d\r\nX-Padding: %s\r\n\r\n"
                % (len(data), "x" * 1000)).encode()
        if self.path == "/trickle-body":
            self.wfile.write(head)
            head, data = data, b""
        try:
            for i in range(len(head)):
                self.wfile.write(head[i:i + 1])
                self.wfile.flush()
                time.sleep(0.2)
            self.wfile.write(data)
        except OSError:
            pass  # the client gave up
        self.close_connection = True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("file")
    ap.add_argument("--cut", type=int, default=0)
    args = ap.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    with open(args.file, "rb") as f:
        server.data = f.read()
    server.cut = args.cut
    server.served = 0
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
