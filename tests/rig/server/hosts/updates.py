"""The update host: the release manifest under the program's fixed path, the signed
archive it names, and a tampered copy of that archive.

The setting "update-release" picks the manifest: "newer" (default) offers NEW_VERSION,
"none" offers the version the program already has, "tampered" offers NEW_VERSION with the
tampered archive under the genuine signature, "missing" answers 404.

The release is signed with the rig's test key (tests/rig/keys, a key for tests only); a
test build of the program carries its public half as the update key."""

import base64
import io
import os
import subprocess
import tarfile

from rig import RIG_DIR, Router, json_answer, not_found, page, setting, text

from . import names

NAMES = [names.UPDATES]
ROUTER = Router()

CURRENT_VERSION = "0.5.1"
NEW_VERSION = "0.6.0"
RELEASE = "/download/desktop-app/qv/release"
ARCHIVE = f"velk-qv-{NEW_VERSION}-linux-x86_64.tar.gz"
TAMPERED = f"velk-qv-{NEW_VERSION}-linux-x86_64-tampered.tar.gz"
KEY = os.path.join(os.path.dirname(__file__), "..", "..", "keys", "update.key")

_release = {}


def build_archive():
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w:gz") as archive:
        content = f"velk-qv {NEW_VERSION}\n".encode()
        entry = tarfile.TarInfo("velk-qv/VERSION")
        entry.size, entry.mtime = len(content), 0
        archive.addfile(entry, io.BytesIO(content))
    return data.getvalue()


def prepare():
    """Builds and signs the release once, when the server starts."""
    folder = os.path.join(RIG_DIR, "updates")
    os.makedirs(folder, exist_ok=True)
    archive = build_archive()
    path = os.path.join(folder, ARCHIVE)
    with open(path, "wb") as out:
        out.write(archive)
    subprocess.run(["minisign", "-S", "-s", KEY, "-m", path, "-x", path + ".minisig",
                    "-t", f"velk-qv {NEW_VERSION}"], check=True, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    with open(path + ".minisig", "rb") as source:
        _release["signature"] = source.read()
    _release[ARCHIVE] = archive
    tampered = bytearray(archive)
    tampered[len(tampered) // 2] ^= 0xFF
    _release[TAMPERED] = bytes(tampered)


def manifest(version, archive):
    return {
        "version": version,
        "notes": f"Release {version} of the rig.\nSecond line of the notes.",
        "pub_date": "2025-06-01T08:30:00Z",
        "platforms": {"linux-x86_64": {
            "signature": base64.b64encode(_release["signature"]).decode(),
            "url": f"https://{names.UPDATES}{RELEASE}/{archive}",
        }},
    }


@ROUTER.route("/")
def home(request):
    return page("Update host", f"<h1>Update host</h1><p><a href='{RELEASE}/latest.json'>latest.json</a></p>")


@ROUTER.route(f"{RELEASE}/latest.json")
def latest(request):
    mode = setting("update-release", "newer")
    if mode == "missing":
        return not_found(request)
    if mode == "none":
        return json_answer(manifest(CURRENT_VERSION, ARCHIVE))
    return json_answer(manifest(NEW_VERSION, TAMPERED if mode == "tampered" else ARCHIVE))


@ROUTER.route(f"{RELEASE}/{ARCHIVE}")
@ROUTER.route(f"{RELEASE}/{TAMPERED}")
def archive(request):
    return text(_release[request.path.rsplit("/", 1)[1]], content_type="application/gzip")
