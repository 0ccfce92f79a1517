#!/usr/bin/env python3
"""Loopback HTTP and HTTPS server for the download tests.

Serves files under --root and a few routes that misbehave on purpose. Prints
"http <port> https <port>" on one line once both listen, and appends every
request path to --log.

  /files/<path>                         the file
  /status/<code>                        that status, small body
  /redirect/<n>/<path>                  n redirects (302), then /<path>
  /redirect-to?<address>                302 to the percent-encoded address
  /stall/<times>/<bytes>/<key>/<path>   first <times> requests per key: headers and
                                        <bytes> bytes of /<path>, then silence
  /drop/<times>/<bytes>/<key>/<path>    the same, then the connection is closed
  /answer/<code>/<path>                 that status with the file under --root as its body
  /accept/<type>/<path>                 /<path> when the Accept header is the percent-encoded
                                        <type>, else 406
  any other path named in --routes      answered as the route it is paired with there
"""
import argparse
import http.server
import os
import shutil
import ssl
import sys
import threading
import time
import urllib.parse

counts = {}
counts_lock = threading.Lock()
log_lock = threading.Lock()


def take(key):
    with counts_lock:
        counts[key] = counts.get(key, 0) + 1
        return counts[key]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        with log_lock:
            with open(self.server.log_path, "a") as log:
                log.write(self.path + "\n")
        self.route(self.path)

    def route(self, target):
        parsed = urllib.parse.urlsplit(target)
        parts = parsed.path.lstrip("/").split("/")
        route = parts[0]
        if route == "files":
            self.send_file("/".join(parts[1:]))
        elif route == "status":
            self.send_small(int(parts[1]), b"status\n")
        elif route == "redirect":
            n = int(parts[1])
            rest = "/".join(parts[2:])
            target = "/redirect/%d/%s" % (n - 1, rest) if n > 1 else "/" + rest
            self.send_redirect(target)
        elif route == "redirect-to":
            self.send_redirect(urllib.parse.unquote(parsed.query))
        elif route == "answer":
            path = self.local("/".join(parts[2:]))
            self.send_small(int(parts[1]), open(path, "rb").read() if path else b"")
        elif route == "accept":
            if self.headers.get("Accept") == urllib.parse.unquote(parts[1]):
                self.route("/" + "/".join(parts[2:]))
            else:
                self.send_small(406, b"not acceptable\n")
        elif route in ("stall", "drop"):
            times, count, key = int(parts[1]), int(parts[2]), parts[3]
            rest = "/".join(parts[4:])
            if take(route + key) <= times:
                self.send_broken(rest, count, route == "stall")
            else:
                self.route("/" + rest)
        else:
            alias = self.aliases().get(parsed.path)
            if alias is not None and alias != target:
                self.route(alias)
            else:
                self.send_small(404, b"not found\n")

    def aliases(self):
        """Lines "<path> <route>" of the routes file, read anew for each request."""
        table = {}
        try:
            with open(self.server.routes_path) as f:
                for line in f:
                    parts = line.split()
                    if len(parts) == 2:
                        table[parts[0]] = parts[1]
        except OSError:
            pass
        return table

    def send_small(self, code, body):
        self.send_response(code)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def send_redirect(self, target):
        self.send_response(302)
        self.send_header("Location", target)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def local(self, rest):
        path = os.path.realpath(os.path.join(self.server.root, urllib.parse.unquote(rest)))
        if not path.startswith(self.server.root + os.sep) or not os.path.isfile(path):
            return None
        return path

    def send_file(self, rest):
        path = self.local(rest.removeprefix("files/"))
        if path is None:
            self.send_small(404, b"not found\n")
            return
        size = os.path.getsize(path)
        self.send_response(200)
        self.send_header("Content-Length", str(size))
        self.send_header("Content-Type", "application/octet-stream")
        self.end_headers()
        self.wfile.flush()
        with open(path, "rb") as f:
            if isinstance(self.connection, ssl.SSLSocket):
                shutil.copyfileobj(f, self.wfile, 1 << 20)
            else:
                self.connection.sendfile(f)

    def send_broken(self, rest, count, stall):
        path = self.local(rest.removeprefix("files/"))
        data = open(path, "rb").read() if path else b""
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data[:count])
        self.wfile.flush()
        if stall:
            time.sleep(3600)
        self.close_connection = True
        try:
            self.connection.shutdown(2)
        except OSError:
            pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--routes", default="")
    args = parser.parse_args()

    servers = []
    for secure in (False, True):
        server = Server(("127.0.0.1", 0), Handler)
        server.root = os.path.realpath(args.root)
        server.log_path = args.log
        server.routes_path = args.routes
        if secure:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(args.cert, args.key)
            server.socket = context.wrap_socket(server.socket, server_side=True)
        servers.append(server)
        threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdout.write("http %d https %d\n" % (servers[0].server_address[1], servers[1].server_address[1]))
    sys.stdout.flush()
    threading.Event().wait()


if __name__ == "__main__":
    main()
