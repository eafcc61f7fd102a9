"""The update host: the release manifest under the program's fixed path, the signed
archive it names, and a tampered copy of that archive, in the form scripts/make-release.sh
makes them (a zip, its minisign signature whose trusted comment binds the version).

The setting "update-release" picks the manifest: "newer" (default) offers NEW_VERSION,
"none" offers the version the program already has, "tampered" offers NEW_VERSION with the
tampered archive under the genuine signature, "missing" answers 404. The setting
"update-release-folder" names a folder made by scripts/make-release.sh (with the base
address https://downloads.velk.example/download/desktop-app/qv/release): its files are
served instead, for a test that installs a real build. The setting "update-archive-hold"
set to "half" sends the first half of such an archive, records {"kind": "update-hold"},
and sends the rest once the setting is removed (or after 60 s), so that a test sees the
download midway.

The rig's release is signed with the project's test key (tests/fixtures/updater); a test
build of the program carries its public half as the update key."""

import base64
import io
import os
import platform
import subprocess
import time
import zipfile

from rig import RIG_DIR, Response, Router, json_answer, not_found, page, record, setting, text

from . import names

NAMES = [names.UPDATES]
ROUTER = Router()

CURRENT_VERSION = "0.5.1"
NEW_VERSION = "0.6.0"
RELEASE = "/download/desktop-app/qv/release"
PLATFORM = f"linux-{platform.machine()}"
ARCHIVE = f"velk-qv_{NEW_VERSION}_{PLATFORM}.zip"
TAMPERED = f"velk-qv_{NEW_VERSION}_{PLATFORM}-tampered.zip"
KEY = os.path.join(os.path.dirname(__file__), "..", "..", "..", "fixtures", "updater", "test.key")

_signature = {}
_archives = {}


def build_archive():
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr(f"{NEW_VERSION}/VERSION", f"velk-qv {NEW_VERSION}\n")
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
                    "-t", f"version:{NEW_VERSION} file:{ARCHIVE}"],
                   check=True, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    with open(path + ".minisig", "rb") as source:
        _signature["minisig"] = source.read()
    _archives[ARCHIVE] = archive
    tampered = bytearray(archive)
    tampered[len(tampered) // 2] ^= 0xFF
    _archives[TAMPERED] = bytes(tampered)


def manifest(version, archive):
    return {
        "version": version,
        "notes": f"Release {version} of the rig.\nSecond line of the notes.",
        "pub_date": "2025-06-01T08:30:00Z",
        "platforms": {PLATFORM: {
            "signature": base64.b64encode(_signature["minisig"]).decode(),
            "url": f"https://{names.UPDATES}{RELEASE}/{archive}",
        }},
    }


def from_folder(request, folder):
    name = os.path.basename(request.path)
    path = os.path.join(folder, name)
    if not request.path.startswith(RELEASE + "/") or not os.path.isfile(path):
        return not_found(request)
    with open(path, "rb") as source:
        body = source.read()
    if name.endswith(".json"):
        return text(body, content_type="application/json")
    if setting("update-archive-hold", "") == "half":
        return Response(200, [("Content-Type", "application/octet-stream")], held_at_half(name, body), len(body))
    return text(body, content_type="application/octet-stream")


def held_at_half(name, body):
    half = len(body) // 2
    yield body[:half]
    record({"kind": "update-hold", "file": name, "sent": half, "size": len(body)})
    deadline = time.monotonic() + 60
    while setting("update-archive-hold", "") == "half" and time.monotonic() < deadline:
        time.sleep(0.1)
    yield body[half:]


@ROUTER.route("/")
def home(request):
    return page("Update host", f"<h1>Update host</h1><p><a href='{RELEASE}/latest.json'>latest.json</a></p>")


@ROUTER.route(f"{RELEASE}/latest.json")
def latest(request):
    folder = setting("update-release-folder", "")
    if folder:
        return from_folder(request, folder)
    mode = setting("update-release", "newer")
    if mode == "missing":
        return not_found(request)
    if mode == "none":
        return json_answer(manifest(CURRENT_VERSION, ARCHIVE))
    return json_answer(manifest(NEW_VERSION, TAMPERED if mode == "tampered" else ARCHIVE))


def archive(request):
    folder = setting("update-release-folder", "")
    if folder:
        return from_folder(request, folder)
    name = os.path.basename(request.path)
    return text(_archives[name], content_type="application/zip") if name in _archives else not_found(request)


ROUTER.fallback(RELEASE + "/", archive)
