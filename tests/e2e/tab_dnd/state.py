"""Answers a question about the windows as the tab drag test's driver last wrote them
(STATE_FILE, one JSON object). Prints the answer; exits 1 when there is none.

  state.py STATE_FILE order WINDOW [left|right]   tab ids of a bar, in order, comma-separated
  state.py STATE_FILE active WINDOW [left|right]  the id of a bar's active tab
  state.py STATE_FILE tab WINDOW ID               the tab's centre on the screen: "X Y"
  state.py STATE_FILE title WINDOW ID             the tab's title
  state.py STATE_FILE warned WINDOW ID            the tab shows the refusal warning
  state.py STATE_FILE detached                    the label of a detached window
  state.py STATE_FILE corner WINDOW               the window's top-left corner: "X Y"
  state.py STATE_FILE grip WINDOW                 the centre of its title bar's grip: "X Y"
  state.py STATE_FILE shows WINDOW URL            a visible child web view of the window is at URL
  state.py STATE_FILE webviews WINDOW             the window's child web views, comma-separated
  state.py STATE_FILE place WINDOW LABEL          a visible child web view's place on the screen: "X Y WIDTH HEIGHT"
  state.py STATE_FILE zoom WINDOW LABEL           a child web view's zoom factor, to one decimal
  state.py STATE_FILE field WINDOW LABEL          the text in the field of a child web view's page
  state.py STATE_FILE field-at WINDOW LABEL       the centre of that field on the screen: "X Y"
  state.py STATE_FILE field-focused WINDOW LABEL  that field has its page's focus
  state.py STATE_FILE gone WINDOW                 the window is no more
  state.py STATE_FILE dragging WINDOW             its page body is marked as dragging
  state.py STATE_FILE selected WINDOW             the text selected in its page
"""

import json
import os
import subprocess
import sys


def load(path):
    try:
        with open(path) as f:
            return json.load(f)["windows"]
    except (OSError, ValueError, KeyError):
        return None


def place_by_desktop(windows):
    """On Wayland a program cannot learn where its windows are; the compositor's tree tells.
    Its visible windows are told apart by size, as the test gives each a size of its own."""
    try:
        tree = json.loads(subprocess.run(["swaymsg", "-r", "-t", "get_tree"], capture_output=True, check=True,
                                         timeout=5).stdout)
    except (OSError, ValueError, subprocess.SubprocessError):
        return
    views = []

    def collect(node):
        if "pid" in node and node.get("visible"):
            rect, inner = node["rect"], node["window_rect"]
            views.append((rect["x"] + inner["x"], rect["y"] + inner["y"], inner["width"], inner["height"]))
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            collect(child)

    collect(tree)
    for win in windows:
        found = [v for v in views if win.get("visible") and (v[2], v[3]) == (win.get("width"), win.get("height"))]
        if len(found) == 1:
            win["x"], win["y"] = found[0][0], found[0][1]


def window(windows, label):
    return next((w for w in windows if w["label"] == label), None)


def centre(win, box):
    return f"{round(win['x'] + box['left'] + box['width'] / 2)} {round(win['y'] + box['top'] + box['height'] / 2)}"


def answer(windows, question, args):
    if question == "detached":
        found = [w["label"] for w in windows if w["label"].startswith("detached_") and w.get("visible")]
        return found[0] if found else None
    win = window(windows, args[0])
    if question == "gone":
        return "gone" if win is None else None
    if win is None:
        return None
    page = win.get("page") or {}
    tabs = page.get("tabs", [])
    if question == "order":
        right = len(args) > 1 and args[1] == "right"
        return ",".join(t["id"] for t in tabs if t["right"] == right)
    if question == "active":
        right = len(args) > 1 and args[1] == "right"
        return next((t["id"] for t in tabs if t["right"] == right and t["active"]), None)
    if question == "tab":
        tab = next((t for t in tabs if t["id"] == args[1]), None)
        return centre(win, tab) if tab else None
    if question == "title":
        tab = next((t for t in tabs if t["id"] == args[1]), None)
        return tab["title"] if tab else None
    if question == "warned":
        return "warned" if any(t["id"] == args[1] and t["warned"] for t in tabs) else None
    if question == "corner":
        return f"{win['x']} {win['y']}"
    if question == "grip":
        return centre(win, page["grip"]) if page.get("grip") else None
    children = [v for v in win.get("webviews", []) if v["label"] != win["label"]]
    if question == "shows":
        return "shown" if any(v["visible"] and v["url"].startswith(args[1]) for v in children) else None
    if question == "webviews":
        return ",".join(v["label"] for v in children)
    if question == "place":
        view = next((v for v in children if v["label"] == args[1] and v["visible"]), None)
        return f"{win['x'] + view['x']} {win['y'] + view['y']} {view['width']} {view['height']}" if view else None
    if question == "zoom":
        view = next((v for v in children if v["label"] == args[1] and "zoom" in v), None)
        return f"{view['zoom']:.1f}" if view else None
    if question in ("field", "field-at", "field-focused"):
        view = next((v for v in children if v["label"] == args[1] and "field" in v), None)
        if not view:
            return None
        field = view["field"]
        if question == "field":
            return field["value"]
        if question == "field-focused":
            return "focused" if field.get("focused") else None
        return f"{round(win['x'] + view['x'] + field['x'] * field['scale'])} {round(win['y'] + view['y'] + field['y'] * field['scale'])}"
    if question == "dragging":
        return "dragging" if page.get("dragging") else None
    if question == "selected":
        return page.get("selected") or None
    raise SystemExit(f"unknown question {question}")


def main():
    windows = load(sys.argv[1])
    if windows is None:
        sys.exit(1)
    if os.environ.get("RIG_DESKTOP") == "wayland":
        place_by_desktop(windows)
    result = answer(windows, sys.argv[2], sys.argv[3:])
    if result is None:
        sys.exit(1)
    print(result)


main()
