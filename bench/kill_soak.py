#!/usr/bin/python3
"""The trials of bench/kill_soak.sh, which prepares the signed-in home and runs this
under the rig: the real program is started again and again and killed (SIGKILL) while it
writes its settings or its saved cookies, each kill a random few microseconds to
milliseconds after the temporary file of the write appears, or at a random moment when
that write does not come. After each kill every file must parse and hold one of the
states written; after each start that got past its clean-up no temporary file of an
earlier process may remain; after a last clean start none at all.

    kill_soak.py PROGRAM FOLDER LOG TRIALS

FOLDER is the program's settings folder, LOG its log file. Prints one line per 100 trials
and a summary; exits 1 when a trial lost or left something."""

import ctypes
import json
import os
import random
import re
import select
import signal
import struct
import subprocess
import sys
import time

SETTINGS = "app-settings.json"
COOKIES = "saved_cookies.json"
TEMPORARY = re.compile(r"^(app-settings\.json|saved_cookies\.json)\.(\d+)-(\d+)\.tmp$")
CLEANED = "[Config] Saving migrated config to disk"  # logged after the start's clean-up
COOKIES_SAVED = "Saved "
IN_CREATE = 0x100
WAIT_FOR_WRITE = 20.0  # seconds; a start whose write does not come is killed at random


class Watch:
    """inotify on FOLDER: the names created in it."""

    def __init__(self, folder):
        self.libc = ctypes.CDLL("libc.so.6", use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0 or self.libc.inotify_add_watch(self.fd, folder.encode(), IN_CREATE) < 0:
            raise OSError(ctypes.get_errno(), "inotify")

    def created(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return []
        data = os.read(self.fd, 65536)
        names, offset = [], 0
        while offset < len(data):
            _, _, _, length = struct.unpack_from("iIII", data, offset)
            names.append(data[offset + 16: offset + 16 + length].rstrip(b"\0").decode())
            offset += 16 + length
        return names


def read_settings(folder):
    with open(os.path.join(folder, SETTINGS), encoding="utf-8") as source:
        return json.load(source)


def settings_state_ok(settings, prepared):
    if settings.get("appVersion") not in (prepared["appVersion"], "0.5.1"):
        return "appVersion " + repr(settings.get("appVersion"))
    for key, value in prepared.items():
        if key != "appVersion" and settings.get(key) != value:
            return f"{key} is {settings.get(key)!r}, not {value!r}"
    return None


def cookies_state_ok(folder):
    with open(os.path.join(folder, COOKIES), "rb") as source:
        content = source.read()
    cookies = json.loads(content.decode("utf-8"))
    if not isinstance(cookies, list):
        return "not a list"
    for cookie in cookies:
        for key in ("name", "value", "secure", "http_only"):
            if key not in cookie:
                return f"a cookie without {key}"
    if not any(cookie["name"] == "velk_session" and cookie["value"] for cookie in cookies):
        return "the session cookie is missing"
    return None


def temporaries(folder):
    found = []
    for name in os.listdir(folder):
        match = TEMPORARY.match(name)
        if match:
            found.append((name, int(match.group(2))))
    return found


def log_size(log):
    try:
        return os.path.getsize(log)
    except FileNotFoundError:
        return 0


def logged_since(log, offset, text):
    """Whether TEXT was logged after byte OFFSET; a start begins the log anew once it is
    larger than its limit, and then the whole file is new."""
    try:
        with open(log, "rb") as source:
            if os.fstat(source.fileno()).st_size >= offset:
                source.seek(offset)
            return text.encode() in source.read()
    except FileNotFoundError:
        return False


def start(program):
    return subprocess.Popen([program], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)


def kill(process):
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()


def main(argv):
    program, folder, log, trials = argv[1], argv[2], argv[3], int(argv[4])
    prepared = read_settings(folder)
    prepared["appVersion"] = "0.5.0"  # below the current version: each start writes the settings again
    watch = Watch(folder)
    failures, hits = [], {SETTINGS: 0, COOKIES: 0, "moment": 0}
    left_by_kills = 0
    started_at = time.monotonic()
    for trial in range(1, trials + 1):
        with open(os.path.join(folder, SETTINGS), "w", encoding="utf-8") as out:
            json.dump(prepared, out, indent=2)
        target = random.choice((SETTINGS, COOKIES))
        log_before = log_size(log)
        watch.created(0)
        process = start(program)
        deadline = time.monotonic() + WAIT_FOR_WRITE
        hit = None
        while hit is None and time.monotonic() < deadline:
            for name in watch.created(max(0.0, deadline - time.monotonic())):
                match = TEMPORARY.match(name)
                if match and match.group(1) == target and int(match.group(2)) == process.pid:
                    hit = name
                    break
        if hit:
            time.sleep(random.uniform(0, 0.003))
            hits[target] += 1
        else:
            time.sleep(random.uniform(0, 3))
            hits["moment"] += 1
        kill(process)

        problems = []
        try:
            problem = settings_state_ok(read_settings(folder), prepared)
            if problem:
                problems.append("settings: " + problem)
        except (OSError, ValueError) as error:
            problems.append(f"settings: {error}")
        try:
            problem = cookies_state_ok(folder)
            if problem:
                problems.append("cookies: " + problem)
        except (OSError, ValueError) as error:
            problems.append(f"cookies: {error}")
        left = temporaries(folder)
        left_by_kills += sum(1 for _, pid in left if pid == process.pid)
        if logged_since(log, log_before, CLEANED):
            earlier = [name for name, pid in left if pid != process.pid]
            if earlier:
                problems.append("temporaries of earlier starts after the clean-up: " + ", ".join(earlier))
        kept = [name for name in os.listdir(folder) if ".unreadable-" in name]
        if kept:
            problems.append("files were kept as unreadable: " + ", ".join(kept))
        if problems:
            failures.append((trial, target, problems))
            print(f"trial {trial} ({target}, {'hit' if hit else 'moment'}): " + "; ".join(problems), flush=True)
        if trial % 100 == 0:
            print(f"{trial} trials, {len(failures)} failed, {time.monotonic() - started_at:.0f} s", flush=True)

    # A last start that runs until its cookies are saved, then ends as the user ends it.
    log_before = log_size(log)
    with open(os.path.join(folder, SETTINGS), "w", encoding="utf-8") as out:
        json.dump(prepared, out, indent=2)
    process = start(program)
    deadline = time.monotonic() + 60
    while not logged_since(log, log_before, COOKIES_SAVED) and time.monotonic() < deadline:
        time.sleep(0.2)
    os.killpg(process.pid, signal.SIGTERM)
    try:
        process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        kill(process)
    remaining = temporaries(folder)
    for check, problem in (("settings", lambda: settings_state_ok(read_settings(folder), prepared)),
                           ("cookies", lambda: cookies_state_ok(folder))):
        try:
            if problem():
                failures.append(("last", check, [problem()]))
        except (OSError, ValueError) as error:
            failures.append(("last", check, [str(error)]))
    if remaining:
        failures.append(("last", "temporaries", [", ".join(name for name, _ in remaining)]))
    print(f"kills in a settings write: {hits[SETTINGS]}, in a cookie write: {hits[COOKIES]}, "
          f"at a random moment: {hits['moment']}; temporaries the kills left: {left_by_kills}; "
          f"left after the last start: {len(remaining)}")
    print(f"{trials} trials, {len(failures)} failed, {time.monotonic() - started_at:.0f} s")
    for failure in failures[:20]:
        print("FAILED", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
