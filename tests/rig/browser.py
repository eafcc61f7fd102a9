#!/usr/bin/python3
"""The stand-in system browser, the default handler for http and https in a rig home.
It records each address it is given; an authorisation address at the token service it
follows there, as a user's browser would, and hands the deep link it is sent back to
xdg-open, so that the program's own scheme registration delivers it. While the knob
"browser-hold" (a file in SETTINGS_FOLDER, see rig.sh: rig_set) says "authorize", it holds
its answer to an authorisation address (recorded as {"kind": "browser-hold"}) until the
knob is removed, as a user still signing in would.

    browser.py RECORD_FILE SETTINGS_FOLDER URL"""

import json
import os
import ssl
import subprocess
import sys
import time
import urllib.error
import urllib.parse
import urllib.request

TOKEN_HOSTS = {"sts.velkcloud.example", "sts.staging.velkcloud.example"}
DEEP_LINK_PREFIX = "velk-qv-desktop://"
BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
HOLD_LIMIT_SECONDS = 60


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


def follow(url):
    """The address the token service sends the browser to, or an error text."""
    opener = urllib.request.build_opener(NoRedirect, urllib.request.HTTPSHandler(context=ssl.create_default_context(cafile=BUNDLE)))
    try:
        answer = opener.open(url, timeout=10)
        return None, f"no redirect (status {answer.status})"
    except urllib.error.HTTPError as error:
        if error.code in (301, 302, 303, 307, 308) and error.headers.get("Location"):
            return error.headers["Location"], None
        return None, f"status {error.code}"
    except (urllib.error.URLError, OSError) as error:
        return None, str(error)


def write(record_file, entry):
    with open(record_file, "a", encoding="utf-8") as out:
        out.write(json.dumps(dict(entry, time=round(time.time(), 3)), sort_keys=True) + "\n")


def holding(settings_folder):
    try:
        with open(os.path.join(settings_folder, "browser-hold"), encoding="utf-8") as source:
            return source.read().strip() == "authorize"
    except OSError:
        return False


def hold(record_file, settings_folder):
    """Waits while the knob holds answers (for at most HOLD_LIMIT_SECONDS)."""
    if not holding(settings_folder):
        return
    write(record_file, {"kind": "browser-hold"})
    deadline = time.monotonic() + HOLD_LIMIT_SECONDS
    while holding(settings_folder) and time.monotonic() < deadline:
        time.sleep(0.1)


def main(argv):
    record_file, settings_folder, url = argv[1], argv[2], argv[3]
    entry = {"kind": "open", "url": url}
    parts = urllib.parse.urlsplit(url)
    if parts.hostname in TOKEN_HOSTS and parts.path == "/connect/authorize":
        hold(record_file, settings_folder)
        location, error = follow(url)
        entry["redirect"] = location
        if error:
            entry["error"] = error
        elif location.startswith(DEEP_LINK_PREFIX):
            entry["deep_link"] = location
            entry["xdg_open"] = subprocess.run(["xdg-open", location], stdin=subprocess.DEVNULL).returncode
    write(record_file, entry)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
