"""A hosted application (on several of the maker's hosts): pages whose titles change, the
application's theme service stub, a slow page, the links of the navigation guard, file
inputs that record what they receive, files to download, and a sign-in of its own at the
token service (for the hand-over from a tab).

Pages report what happened in them by POSTing {event, value} to "/rig/record"; the server
writes it to its record as {"kind": "page", ...}."""

import html
import json
import time

from rig import STORE, Response, Router, page, page_record, redirect, setting, sha256, text, with_query

from . import names

NAMES = [names.APPLICATION, names.CLUSTER_MANAGER, names.FILE_SHARING, names.DIRECTORY, names.TEST_ENVIRONMENT,
         names.PRODUCT_DOMAIN]
ROUTER = Router()

# Reports from the page, and the application's state service that receives the shell's
# theme (left out with ?theme=none).
RECORD_SCRIPT = """<script>
function rigRecord(event, value) {
  return fetch('/rig/record', { method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ event, value, page: location.href }) }).catch(() => {});
}
</script>"""
THEME_STUB = """<script>
window.velkApp = { dev: { services: { state: {
  colorScheme: null,
  update(values) { this.colorScheme = values.userColorScheme; document.documentElement.dataset.scheme = this.colorScheme;
                   rigRecord('theme-update', values); },
  saveColorScheme() { rigRecord('theme-save', { userColorScheme: this.colorScheme }); },
} } } };
</script>"""

# Where the page's links and buttons are (their centres in CSS pixels of the viewport, by id
# or else by text) and how large the viewport is, once loaded, after each resize, when shown
# and on each press, so that a test can click them as a user would and see where the shell
# placed the page.
LAYOUT_SCRIPT = """<script>
function rigLayout() {
  const places = {};
  for (const el of document.querySelectorAll('a, button')) {
    const r = el.getBoundingClientRect();
    places[el.id || el.textContent.trim()] = [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
  }
  rigRecord('layout', { width: innerWidth, height: innerHeight, places });
}
addEventListener('load', rigLayout);
addEventListener('resize', rigLayout);
// A hidden page is not told of a resize: it reports again once shown, and on each press.
document.addEventListener('visibilitychange', () => { if (!document.hidden) rigLayout(); });
addEventListener('pointerdown', rigLayout, true);
</script>"""

# The shell's zoom indicator, which it puts into the page and shows for a moment on each
# change of zoom: each showing is recorded with the level it shows.
ZOOM_INDICATOR_SCRIPT = """<script>
new MutationObserver((changes) => {
  for (const change of changes) {
    const el = change.target;
    if (el.classList && el.classList.contains('velk-zoom-indicator') && el.classList.contains('show'))
      rigRecord('zoom-indicator', { text: el.textContent.trim() });
  }
}).observe(document.documentElement, { subtree: true, attributes: true, attributeFilter: ['class'] });
</script>"""

LARGE_DEFAULT = 8 * 1024 * 1024
PIECE = 64 * 1024


def app_page(request, title, body, status=200, headers=()):
    head = RECORD_SCRIPT + LAYOUT_SCRIPT + ZOOM_INDICATOR_SCRIPT + ("" if request.arg("theme") == "none" else THEME_STUB)
    return page(title, f"<p id='host'>{html.escape(request.origin)}</p>{body}", status, headers, head)


@ROUTER.route("/")
def home(request):
    return app_page(request, "Rig application", """<h1>Rig application</h1><ul>
<li><a href="/titles">Changing titles</a></li><li><a href="/slow">Slow page</a></li>
<li><a href="/links">Links</a></li><li><a href="/upload">File inputs</a></li><li><a href="/signin">Sign in</a></li></ul>""")


@ROUTER.route("/home")
@ROUTER.route("/unguarded")
@ROUTER.route("/untitled/")
def plain(request):
    return app_page(request, f"Rig application {request.path}", f"<h1>{html.escape(request.path)}</h1>")


ROUTER.route("/rig/record", methods=("POST",))(page_record)


@ROUTER.route("/titles")
def titles(request):
    return app_page(request, "Title one", """<h1>Changing titles</h1>
<p><input id='note' size='32' autocomplete='off' style='font-size:16px'></p><script>
setTimeout(() => { document.title = 'Title two'; }, 1000);
setTimeout(() => { document.title = 'Title three'; }, 2000);
</script>""")


@ROUTER.route("/slow")
def slow(request):
    milliseconds = int(request.arg("ms", "2000"))
    time.sleep(milliseconds / 1000)
    return app_page(request, "Slow page", f"<h1>Slow page</h1><p>answered after {milliseconds} ms</p>")


def link(ident, href, label, extra=""):
    return f"<li><a id='{ident}' href='{html.escape(href)}' {extra}>{html.escape(label)}</a></li>"


def opener(ident, url, target=None):
    call = f"window.open({json.dumps(url)}{'' if target is None else ', ' + json.dumps(target)})"
    return (f"<li><button id='{ident}' onclick='const w = {html.escape(call)}; "
            f"rigRecord(\"window-open\", {{ id: \"{ident}\", self: w === window, closed: !!(w &amp;&amp; w.closed) }});'>"
            f"{html.escape(call)}</button></li>")


@ROUTER.route("/links")
def links(request):
    app = f"https://{names.APPLICATION}"
    matrix = "".join([
        link("same-origin", "/home", "same origin"),
        link("same-origin-blank", "/home", "same origin, _blank", "target='_blank'"),
        link("allowed-domain", f"https://{names.PRODUCT_DOMAIN}/", "product domain"),
        link("allowed-file-sharing", f"https://{names.FILE_SHARING}/", "file-sharing domain"),
        link("allowed-hosted-service", f"https://{names.TOKEN_SERVICE}/", "hosted-service domain"),
        link("subdomain", f"https://{names.CLUSTER_MANAGER}/", "subdomain"),
        link("look-alike", f"https://{names.LOOK_ALIKE}/", "look-alike host"),
        link("plain-http", f"http://{names.APPLICATION}/home", "allowed host over http"),
        link("outside", f"https://{names.OUTSIDE}/", "outside host"),
        link("blank", f"https://{names.CLUSTER_MANAGER}/", "allowed, _blank", "target='_blank'"),
        link("new", f"https://{names.CLUSTER_MANAGER}/", "allowed, _new", "target='_new'"),
        link("outside-blank", f"https://{names.OUTSIDE}/", "outside, _blank", "target='_blank'"),
        link("download", "/files/report.pdf", "download report.pdf", "download"),
        link("download-named", "/files/resume", "download with filename*", "download"),
        link("download-large", "/files/large.bin", "download a large file", "download"),
        link("download-broken", "/files/broken.bin", "download a stream that breaks", "download"),
        link("download-missing", "/files/missing.pdf", "download a missing file", "download"),
        "<li><a id='preview' href='/files/report.pdf' download='report.PDF'><span id='preview-inner' "
        "style='cursor:pointer'>preview (pointer inside)</span></a></li>",
        "<li><a id='with-button' href='/home'><button id='inner-button'>button inside a link</button></a></li>",
        link("attachment", "/files/attachment", "attachment in the main frame"),
        opener("open-self", f"{app}/home"),
        opener("open-blank", f"{app}/home", "_blank"),
        opener("open-popup", f"{app}/home", "popup"),
        opener("open-top", f"{app}/home", "_top"),
        opener("open-outside", f"https://{names.OUTSIDE}/"),
        opener("open-unresolvable", "http://[bad"),
        link("to-unguarded", "/links?unguarded=1", "these links, unguarded"),
        link("unguarded-blank", f"https://{names.CLUSTER_MANAGER}/unguarded", "allowed, _blank, unguarded",
             "target='_blank'"),
        link("unguarded-outside", f"https://{names.OUTSIDE}/unguarded", "outside, _blank, unguarded",
             "target='_blank'"),
    ])
    # ?unguarded=1: the page's own capturing handler, registered on the window before any
    # other, keeps each click from every other handler, so only the engine sees the links.
    unguarded = ("<script>addEventListener('click', (event) => event.stopImmediatePropagation(), true);</script>"
                 if request.arg("unguarded") == "1" else "")
    return app_page(request, "Links", f"{unguarded}<h1>Links</h1><ul>{matrix}</ul>")


UPLOAD_SCRIPT = """<script>
async function received(source, files) {
  for (const file of files) {
    const digest = await crypto.subtle.digest('SHA-256', await file.arrayBuffer());
    const hex = Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
    const entry = { input: source, name: file.name, type: file.type, size: file.size, sha256: hex };
    const item = document.createElement('li');
    item.textContent = JSON.stringify(entry);
    document.getElementById('received').append(item);
    await rigRecord('upload', entry);
  }
}
for (const input of document.querySelectorAll('input[type=file]'))
  input.addEventListener('change', () => received(input.id, input.files));
// What reaches the page itself: a drop on the page (not on an input) and its files.
document.addEventListener('drop', (event) => rigRecord('drop', {
  target: event.target.id || event.target.tagName,
  files: Array.from(event.dataTransfer ? event.dataTransfer.files : [], (file) => file.name) }));
</script>"""


@ROUTER.route("/upload")
def upload(request):
    return app_page(request, "File inputs", f"""<h1>File inputs</h1>
<p><label>Visible <input type="file" id="visible" multiple></label></p>
<div id="dropzone" style="position:relative;width:420px;height:160px;border:3px dashed #468;display:flex;align-items:center;justify-content:center">
  Drop files here
  <input type="file" id="in-zone" multiple style="position:absolute;inset:0;opacity:0">
</div>
<p><label for="no-display">Choose (input not displayed)</label><input type="file" id="no-display" style="display:none"></p>
<ol id="received"></ol>{UPLOAD_SCRIPT}""")


# A page that calls the shell's bridge itself, as any page of an allowed domain can: each
# call's outcome is recorded as a "bridge" event ({command, outcome: answered or refused,
# value or error}). With ?claim=ID it claims the focus for the tab ID from the moment it
# loads, again as soon as each claim is answered, recording the first outcome and then one
# in a thousand.
BRIDGE_SCRIPT = """<script>
function rigBridge(command, args) {
  if (!window.__VELK__) return rigRecord('bridge', { command, outcome: 'no bridge' });
  return window.__VELK__.invoke(command, args).then(
    (value) => rigRecord('bridge', { command, args, outcome: 'answered', value: value ?? null }),
    (error) => rigRecord('bridge', { command, args, outcome: 'refused', error: String(error) }));
}
function rigOpenWindows(count, url) {
  for (let i = 0; i < count; i++) rigBridge('create_window', { windowType: 'detached', options: { url } });
}
window.rigClaims = 0;
const rigClaimFor = new URLSearchParams(location.search).get('claim');
// Each claim follows the answer to the last, so that no timer of a hidden page slows it.
async function rigClaim(tabId) {
  for (;;) {
    const n = window.rigClaims++;
    const outcome = await window.__VELK__.invoke('set_focused_webview', { tabId }).then(
      () => ({ outcome: 'answered' }), (error) => ({ outcome: 'refused', error: String(error) }));
    if (n % 1000 === 0) rigRecord('bridge', { command: 'set_focused_webview', n, ...outcome });
  }
}
if (rigClaimFor && window.__VELK__) rigClaim(rigClaimFor);
</script>"""


@ROUTER.route("/bridge")
def bridge(request):
    return app_page(request, "Bridge", f"""<h1>A page that calls the bridge</h1>
<div id="dropzone" style="position:relative;width:420px;height:160px;border:3px dashed #a44">
  <input type="file" id="in-zone" multiple style="position:absolute;inset:0;opacity:0">
</div>
<ol id="received"></ol>{UPLOAD_SCRIPT}{BRIDGE_SCRIPT}""")


def minimal_pdf(line):
    stream = f"BT /F1 24 Tf 72 720 Td ({line}) Tj ET".encode()
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
               b"<< /Length %d >>\nstream\n%s\nendstream" % (len(stream), stream),
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    out, offsets = bytearray(b"%PDF-1.4\n"), []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (number, body)
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def large_bytes(size):
    """The large file's content: a fixed pattern, so a test can recompute its digest."""
    block = bytes(range(256)) * (PIECE // 256)
    for start in range(0, size, PIECE):
        yield block[: min(PIECE, size - start)]


@ROUTER.route("/files/report.pdf")
def report(request):
    return text(minimal_pdf("Rig report"), content_type="application/pdf")


@ROUTER.route("/files/resume")
def resume(request):
    disposition = "attachment; filename=\"resume.pdf\"; filename*=UTF-8''r%C3%A9sum%C3%A9.pdf"
    return text(minimal_pdf("Resume"), content_type="application/pdf", headers=[("Content-Disposition", disposition)])


@ROUTER.route("/files/large.bin")
def large(request):
    size = int(request.arg("bytes", str(LARGE_DEFAULT)))
    digest = sha256(b"".join(large_bytes(size)))
    return Response(200, [("Content-Type", "application/octet-stream"), ("X-Rig-Sha256", digest)], large_bytes(size), size)


@ROUTER.route("/files/broken.bin")
def broken(request):
    size = 1024 * 1024

    def pieces():
        yield from large_bytes(size // 4)
        time.sleep(0.2)  # let the first pieces reach the page before the break
        yield None

    return Response(200, [("Content-Type", "application/octet-stream")], pieces(), size)


@ROUTER.route("/files/attachment")
def attachment(request):
    return text("An attachment opened in the main frame.\n",
                headers=[("Content-Disposition", "attachment; filename=\"attached.txt\"")])


CALLBACK_PATH = "/signin-oidc"


@ROUTER.route("/signin")
def sign_in(request):
    callback = f"{request.origin}{CALLBACK_PATH}"
    state = STORE.issue("app-state", callback)
    return redirect(with_query(f"https://{names.TOKEN_SERVICE}/connect/authorize", client_id="velk-app",
                               redirect_uri=callback, response_type="code", scope="openid", state=state))


@ROUTER.route(CALLBACK_PATH)
def sign_in_callback(request):
    grant = STORE.take("code", request.arg("code", ""))
    state = STORE.take("app-state", request.arg("state", ""))
    if not grant or grant["client_id"] != "velk-app" or state is None:
        return app_page(request, "Sign-in failed", "<h1>Sign-in failed</h1>", 400)
    return app_page(request, "Signed in", "<h1 id='signed-in'>Signed in to the application</h1>")


# The benchmark's pages (bench/run.sh), out of the tests' way under /bench/. The page
# reports once its first frame is on screen: a frame callback runs before a frame is drawn,
# so the second one runs once the first frame has been. With ?download=BYTES it then waits
# for the knob "bench-go" and clicks a download link to /bench/file.bin of that size.
BENCH_SCRIPT = """<script>
requestAnimationFrame(() => requestAnimationFrame(async () => {
  await fetch('/rig/record', { method: 'POST', headers: { 'Content-Type': 'application/json' }, keepalive: true,
    body: JSON.stringify({ event: 'bench-painted', value: null, page: location.href }) }).catch(() => {});
  const bytes = new URLSearchParams(location.search).get('download');
  if (!bytes) return;
  for (;;) {
    const answer = await fetch('/bench/go').catch(() => null);
    if (answer && answer.status === 200) break;
  }
  const link = document.getElementById('download');
  link.href = '/bench/file.bin?bytes=' + bytes;
  link.click();
}));
</script>"""


@ROUTER.route("/bench/page")
def bench_page(request):
    return page("Bench page", "<h1>Bench page</h1><p><a id='download' download>download</a></p>", head=BENCH_SCRIPT)


@ROUTER.route("/bench/go")
def bench_go(request):
    """Answers 200 once the knob "bench-go" is set, else 204 after 20 s (the page asks again)."""
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        if setting("bench-go", ""):
            return text("go")
        time.sleep(0.02)
    return Response(204, [], b"")


@ROUTER.route("/bench/file.bin")
def bench_file(request):
    """A body of ?bytes=N (no digest: the large file's would be worked out first)."""
    size = int(request.arg("bytes", str(LARGE_DEFAULT)))
    return Response(200, [("Content-Type", "application/octet-stream")], large_bytes(size), size)
