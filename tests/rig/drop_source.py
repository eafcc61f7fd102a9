#!/usr/bin/python3
"""A file manager's drag, under Xvfb: a small window that offers files as text/uri-list
(rig.sh: rig_drag_files drags from it with xdotool). With --target it is instead a window
that records what is dropped on it, one URI a line, so the rig can check its own drag.

    drop_source.py X Y FILE...        window "rig drop source" at (X, Y); an address given
                                      for a FILE is offered as a link; says "drawn" on its
                                      output once the window is on screen
    drop_source.py --target X Y FILE  window "rig drop target" at (X, Y), records into FILE"""

import os
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

SIZE = (240, 160)


def window(title, x, y, text):
    win = Gtk.Window(title=title)
    win.set_default_size(*SIZE)
    win.move(x, y)
    win.connect("destroy", Gtk.main_quit)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label=text))
    win.add(box)
    return win, box


def source(x, y, files):
    # An address ("https://...") is offered as it is, the way a browser offers a link.
    uris = [name if "://" in name else GLib.filename_to_uri(os.path.abspath(name), None) for name in files]
    win, box = window("rig drop source", x, y, f"{len(uris)} file(s)")
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    box.drag_source_add_uri_targets()
    box.connect("drag-data-get", lambda _w, _c, data, _i, _t: data.set_uris(uris))

    win.show_all()

    # Mapped is not yet drawn: the drag's press must reach a realised widget on screen.
    def drawn(clock):
        print("drawn", flush=True)
        clock.disconnect(handler)

    clock = win.get_frame_clock()
    handler = clock.connect("after-paint", drawn)


def target(x, y, record):
    win, box = window("rig drop target", x, y, "drop here")
    box.drag_dest_set(Gtk.DestDefaults.ALL, [], Gdk.DragAction.COPY)
    box.drag_dest_add_uri_targets()

    def received(_widget, _context, _x, _y, data, _info, _time):
        with open(record, "a", encoding="utf-8") as out:
            out.writelines(uri + "\n" for uri in data.get_uris())

    box.connect("drag-data-received", received)
    win.show_all()


def main(argv):
    if len(argv) >= 5 and argv[1] == "--target":
        target(int(argv[2]), int(argv[3]), argv[4])
    elif len(argv) >= 4:
        source(int(argv[1]), int(argv[2]), argv[3:])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
