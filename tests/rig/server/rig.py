"""What every host module of the rig's server shares: the request and answer types, a
small router, the run's folder (records and settings) and a store shared by the hosts.

A host module names its host names in NAMES and its pages in ROUTER; server.py picks the
module by the request's Host header."""

import hashlib
import html
import json
import os
import secrets
import threading
import time
import urllib.parse
from dataclasses import dataclass, field

RIG_DIR = os.environ.get("RIG_DIR", "")
_record_lock = threading.Lock()


def record(entry):
    """Appends one JSON line to the server's record, which tests read."""
    if not RIG_DIR:
        return
    line = json.dumps(dict(entry, time=round(time.time(), 3)), sort_keys=True)
    with _record_lock, open(os.path.join(RIG_DIR, "logs", "server.jsonl"), "a", encoding="utf-8") as out:
        out.write(line + "\n")


def page_record(request):
    """A page's report of what happened in it ({event, value, page}, POSTed as JSON), into
    the record as {"kind": "page", ...}."""
    try:
        entry = json.loads(request.body or b"{}")
    except ValueError:
        return text("not JSON", 400)
    record({"kind": "page", "host": request.host, "event": entry.get("event"), "value": entry.get("value"),
            "page": entry.get("page")})
    return text("recorded")


def setting(name, default):
    """A knob a test turns by writing $RIG_DIR/settings/NAME (see rig.sh: rig_set)."""
    try:
        with open(os.path.join(RIG_DIR, "settings", name), encoding="utf-8") as source:
            return source.read().strip() or default
    except OSError:
        return default


class Store:
    """State shared by the hosts of one run (sessions, codes, states), under one lock."""

    def __init__(self):
        self._lock = threading.Lock()
        self._items = {}

    def issue(self, kind, value):
        token = secrets.token_urlsafe(16)
        with self._lock:
            self._items[(kind, token)] = value
        return token

    def take(self, kind, token):
        with self._lock:
            return self._items.pop((kind, token), None)

    def get(self, kind, token):
        with self._lock:
            return self._items.get((kind, token))


STORE = Store()


@dataclass
class Request:
    scheme: str
    host: str
    port: int
    method: str
    path: str
    query: dict
    headers: dict
    body: bytes

    @property
    def origin(self):
        default = 443 if self.scheme == "https" else 80
        port = "" if self.port == default else f":{self.port}"
        return f"{self.scheme}://{self.host}{port}"

    @property
    def cookies(self):
        jar = {}
        for piece in self.headers.get("cookie", "").split(";"):
            name, _, value = piece.strip().partition("=")
            if name:
                jar[name] = value
        return jar

    def arg(self, name, default=None):
        return self.query.get(name, [default])[0]

    def form(self):
        return {key: values[0] for key, values in urllib.parse.parse_qs(self.body.decode("utf-8", "replace")).items()}


@dataclass
class Response:
    status: int = 200
    headers: list = field(default_factory=list)
    # Bytes, or an iterable of byte pieces that is sent as it comes (streams). A piece that
    # is None ends the connection at once, without the rest: a stream that breaks.
    body: object = b""
    length: int = None


def page(title, body, status=200, headers=(), head=""):
    """An HTML page; `title` is escaped, `body` and `head` are markup."""
    text = (f"<!doctype html><html><head><meta charset='utf-8'><title>{html.escape(title)}</title>{head}"
            f"<style>body{{font:16px sans-serif;margin:2em;background:#f4f6fb;color:#123}}</style>"
            f"</head><body>{body}</body></html>")
    return Response(status, [("Content-Type", "text/html; charset=utf-8"), *headers], text.encode())


def redirect(location, headers=(), status=302):
    return Response(status, [("Location", location), *headers], b"")


def text(body, status=200, content_type="text/plain; charset=utf-8", headers=()):
    data = body.encode() if isinstance(body, str) else body
    return Response(status, [("Content-Type", content_type), *headers], data)


def json_answer(value, status=200):
    return text(json.dumps(value, indent=2), status, "application/json")


def not_found(request):
    return page("Not found", f"<h1>Not found</h1><p>{html.escape(request.path)}</p>", 404)


def with_query(url, **values):
    """`url` with `values` appended to its query (form-encoded)."""
    return url + ("&" if "?" in url else "?") + urllib.parse.urlencode(values)


def sha256(data):
    return hashlib.sha256(data).hexdigest()


class Router:
    """Pages of one host by method and exact path."""

    def __init__(self):
        self._routes = {}
        self._prefixes = []

    def route(self, path, methods=("GET",)):
        def add(handler):
            for method in methods:
                self._routes[(method, path)] = handler
            return handler
        return add

    def fallback(self, prefix, handler):
        """`handler` answers GET of every path under `prefix` that no route names."""
        self._prefixes.append((prefix, handler))

    def handle(self, request):
        method = "GET" if request.method == "HEAD" else request.method
        handler = self._routes.get((request.method, request.path)) or self._routes.get((method, request.path))
        if handler is None and method == "GET":
            handler = next((found for prefix, found in self._prefixes if request.path.startswith(prefix)), None)
        return handler(request) if handler else not_found(request)
