#!/usr/bin/env python3
"""A small HTTPS server for the real-window tests: serves the files of one folder on
127.0.0.1 with the certificate it is given, and writes the port it listens on to a file
once it is ready. Each request's path is added as a line to the folder's name + ".requests"
before it is answered. It ends with the process that started it.

A file NAME may come with NAME.json beside it: {"delay_ms": N, "status": S, "headers":
{...}} answers after N milliseconds, with status S and the extra headers."""

import argparse
import http.server
import json
import mimetypes
import os
import ssl
import sys
import threading
import time
import urllib.parse


requests_lock = threading.Lock()


def handler_for(root):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = 'HTTP/1.1'

        def log_message(self, *args):
            pass

        def handle(self):
            try:
                super().handle()
            except (ConnectionError, ssl.SSLError, OSError):
                pass  # a client that went away

        def do_GET(self):
            path = urllib.parse.urlsplit(self.path).path
            with requests_lock, open(root + '.requests', 'a') as requests:
                requests.write(path + '\n')
            file = os.path.realpath(os.path.join(root, path.lstrip('/')))
            if os.path.isdir(file):
                file = os.path.join(file, 'index.html')
            if not file.startswith(root + os.sep) or not os.path.isfile(file):
                self.answer(404, b'not found', 'text/plain', {})
                return
            extra = {}
            if os.path.isfile(file + '.json'):
                with open(file + '.json') as meta:
                    extra = json.load(meta)
            time.sleep(extra.get('delay_ms', 0) / 1000)
            with open(file, 'rb') as body:
                content = body.read()
            kind = mimetypes.guess_type(file)[0] or 'application/octet-stream'
            self.answer(extra.get('status', 200), content, kind, extra.get('headers', {}))

        def answer(self, status, body, kind, headers):
            self.send_response(status)
            self.send_header('Content-Type', kind)
            self.send_header('Content-Length', str(len(body)))
            self.send_header('Cache-Control', 'no-store')
            for name, value in headers.items():
                self.send_header(name, value)
            self.end_headers()
            self.wfile.write(body)

    return Handler


def exit_with_parent():
    # A test binary that dies without stopping the server must not leave it behind.
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.5)
    os._exit(0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--root', required=True)
    parser.add_argument('--cert', required=True)
    parser.add_argument('--key', required=True)
    parser.add_argument('--port-file', required=True)
    options = parser.parse_args()

    root = os.path.realpath(options.root)
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler_for(root))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(options.cert, options.key)
    # Each connection shakes hands on its own thread, at its first read: one client slow to
    # do so (an engine's connection made ahead of its use) holds up no other.
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    threading.Thread(target=exit_with_parent, daemon=True).start()
    ready = options.port_file + '.part'
    with open(ready, 'w') as out:
        out.write(str(server.server_address[1]))
    os.replace(ready, options.port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == '__main__':
    sys.exit(main())
