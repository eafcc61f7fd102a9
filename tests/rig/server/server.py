#!/usr/bin/python3
"""The rig's one web server: every stand-in host on 127.0.0.1 of the run's own network
namespace, over HTTPS on 443 and 401 and plain HTTP on 80, answering by Host header.

    server.py --names                 the host names, one a line (for the hosts file and the certificate)
    server.py CERT KEY READY_FILE     serves until ended; writes READY_FILE once listening

Each request is recorded as a JSON line in $RIG_DIR/logs/server.jsonl."""

import socket
import ssl
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import rig
from hosts import MODULES

PORTS_TLS = (443, 401)
PORT_PLAIN = 80


def module_for(host):
    for module in MODULES:
        if host in module.NAMES:
            return module
    return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "velk-rig"

    def log_message(self, *args):
        pass  # every request goes to the record instead

    def answer(self):
        scheme = "https" if isinstance(self.connection, ssl.SSLSocket) else "http"
        port = self.server.server_address[1]
        host = self.headers.get("Host", "").rsplit(":", 1)[0].lower() if self.headers.get("Host") else ""
        url = urllib.parse.urlsplit(self.path)
        length = int(self.headers.get("Content-Length") or 0)
        request = rig.Request(scheme, host, port, self.command, url.path,
                              urllib.parse.parse_qs(url.query, keep_blank_values=True),
                              {name.lower(): value for name, value in self.headers.items()},
                              self.rfile.read(length) if length else b"")
        module = module_for(host)
        try:
            response = module.ROUTER.handle(request) if module else rig.page("Unknown host", f"<h1>No stand-in for {host}</h1>", 421)
        except Exception as error:  # a broken page must not end the server
            response = rig.text(f"rig page failed: {error!r}", 500)
        rig.record({"kind": "request", "scheme": scheme, "host": host, "port": port, "method": self.command,
                    "target": self.path, "status": response.status, "cookies": sorted(request.cookies)})
        self.send(response)

    def send(self, response):
        self.send_response(response.status)
        for name, value in response.headers:
            self.send_header(name, value)
        body = response.body
        if isinstance(body, (bytes, bytearray)):
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(body)
            return
        if response.length is not None:
            self.send_header("Content-Length", str(response.length))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if self.command == "HEAD":
            return
        for piece in body:
            if piece is None:
                self.wfile.flush()
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            self.wfile.write(piece)
            self.wfile.flush()

    do_GET = do_POST = do_HEAD = do_PUT = do_DELETE = answer

    def handle(self):
        try:
            super().handle()
        except (ConnectionError, ssl.SSLError, OSError):
            pass  # a client that went away, or one that did not trust us (the negative checks)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve(certificate, key, ready_file):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    servers = []
    for port in PORTS_TLS:
        server = Server(("127.0.0.1", port), Handler)
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
        servers.append(server)
    servers.append(Server(("127.0.0.1", PORT_PLAIN), Handler))
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    with open(ready_file, "w", encoding="utf-8") as ready:
        ready.write("ready\n")
    threading.Event().wait()


def main(argv):
    if argv[1:] == ["--names"]:
        for module in MODULES:
            print("\n".join(module.NAMES))
        return 0
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    for module in MODULES:
        if hasattr(module, "prepare"):
            module.prepare()
    serve(argv[1], argv[2], argv[3])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
