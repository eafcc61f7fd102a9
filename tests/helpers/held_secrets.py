#!/usr/bin/python3
"""A secret store that can hold its answers: owns org.freedesktop.secrets on the session
bus with the part of the freedesktop Secret Service that libsecret's password calls use
(a plain session, one collection under the alias "default", items found by attributes).
Its secrets live in the JSON file STATE, so that the store can go away and come back with
them, as a keyring does.

While the file HOLD exists the store is as a keyring that waits for its user: its
collection is locked, and each prompt (to unlock it, or to choose a password for a new
keyring when there is none yet) waits until HOLD is removed, or until the caller dismisses
it. Each prompt is recorded in RECORD as one line: "held KIND", then "completed KIND" or
"dismissed KIND".

    held_secrets.py HOLD RECORD READY STATE"""

import base64
import json
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.secrets"
ROOT = "/org/freedesktop/secrets"
SERVICE = "org.freedesktop.Secret.Service"
COLLECTION = "org.freedesktop.Secret.Collection"
ITEM = "org.freedesktop.Secret.Item"
PROMPT = "org.freedesktop.Secret.Prompt"
PROPERTIES = "org.freedesktop.DBus.Properties"
NO_OBJECT = dbus.ObjectPath("/")


class NotSupported(dbus.exceptions.DBusException):
    _dbus_error_name = "org.freedesktop.DBus.Error.NotSupported"


class Store:
    def __init__(self, bus, hold, record, state):
        self.bus, self.hold, self.record, self.state = bus, hold, record, state
        self.collection = None
        self.items = []
        self.counter = 0

    def load(self):
        if not os.path.exists(self.state):
            return
        with open(self.state, encoding="utf-8") as saved:
            kept = json.load(saved)
        if kept["collection"]:
            self.collection = Collection(self, dbus.ObjectPath(ROOT + "/collection/default"), kept["collection"])
        for entry in kept["items"]:
            self.items.append(Item(self, self.next_path("item"), entry["label"], entry["attributes"],
                                   base64.b64decode(entry["secret"])))

    def save(self):
        kept = {"collection": self.collection.label if self.collection else None,
                "items": [{"label": item.label, "attributes": item.attributes,
                           "secret": base64.b64encode(item.secret).decode()} for item in self.items]}
        with open(self.state, "w", encoding="utf-8") as out:
            json.dump(kept, out)

    def held(self):
        return os.path.exists(self.hold)

    def note(self, line):
        with open(self.record, "a", encoding="utf-8") as out:
            out.write(line + "\n")

    def next_path(self, kind):
        self.counter += 1
        return dbus.ObjectPath(f"{ROOT}/{kind}/{self.counter}")

    def prompt(self, kind, finish):
        """A prompt that completes with finish() once the hold is gone, or at once."""
        return Prompt(self, self.next_path("prompt"), kind, finish)

    def matching(self, attributes):
        return [item for item in self.items if all(item.attributes.get(k) == v for k, v in attributes.items())]


class Prompt(dbus.service.Object):
    def __init__(self, store, path, kind, finish):
        super().__init__(store.bus, path)
        self.store, self.path, self.kind, self.finish, self.over = store, path, kind, finish, False

    @dbus.service.signal(PROMPT, signature="bv")
    def Completed(self, dismissed, result):
        pass

    @dbus.service.method(PROMPT, in_signature="s")
    def Prompt(self, window_id):
        if self.store.held():
            self.store.note(f"held {self.kind}")

        def answer_when_released():
            if self.over:
                return False
            if self.store.held():
                return True
            self.over = True
            self.Completed(False, self.finish())
            self.store.note(f"completed {self.kind}")
            return False

        GLib.timeout_add(20, answer_when_released)

    @dbus.service.method(PROMPT)
    def Dismiss(self):
        if not self.over:
            self.over = True
            self.store.note(f"dismissed {self.kind}")
            self.Completed(True, dbus.String("", variant_level=1))


class WithProperties(dbus.service.Object):
    """Objects whose properties libsecret reads, from properties()."""

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties()

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.properties()[name]


class Item(WithProperties):
    def __init__(self, store, path, label, attributes, secret):
        super().__init__(store.bus, path)
        self.path, self.label, self.attributes, self.secret = path, label, dict(attributes), bytes(secret)

    def properties(self):
        return {"Label": dbus.String(self.label), "Attributes": dbus.Dictionary(self.attributes, signature="ss"),
                "Locked": dbus.Boolean(False), "Created": dbus.UInt64(0), "Modified": dbus.UInt64(0)}


class Collection(WithProperties):
    SUPPORTS_MULTIPLE_OBJECT_PATHS = True

    def __init__(self, store, path, label):
        super().__init__(store.bus, path)
        # libsecret reaches the default collection through its alias's path too.
        self.add_to_connection(store.bus, ROOT + "/aliases/default")
        self.store, self.path, self.label = store, path, label

    def properties(self):
        return {"Label": dbus.String(self.label), "Locked": dbus.Boolean(self.store.held()),
                "Items": dbus.Array([item.path for item in self.store.items], signature="o"),
                "Created": dbus.UInt64(0), "Modified": dbus.UInt64(0)}

    @dbus.service.method(COLLECTION, in_signature="a{sv}(oayays)b", out_signature="oo")
    def CreateItem(self, properties, secret, replace):
        label = str(properties.get(ITEM + ".Label", ""))
        attributes = {str(k): str(v) for k, v in properties.get(ITEM + ".Attributes", {}).items()}

        def create():
            if replace:
                for old in self.store.matching(attributes):
                    self.store.items.remove(old)
                    old.remove_from_connection()
            item = Item(self.store, self.store.next_path("item"), label, attributes, secret[2])
            self.store.items.append(item)
            self.store.save()
            return item.path

        if not self.store.held():
            return create(), NO_OBJECT
        return NO_OBJECT, self.store.prompt("unlock", lambda: dbus.ObjectPath(create(), variant_level=1)).path

    @dbus.service.method(COLLECTION, in_signature="a{ss}", out_signature="ao")
    def SearchItems(self, attributes):
        return dbus.Array([item.path for item in self.store.matching(attributes)], signature="o")


class Service(dbus.service.Object):
    def __init__(self, store):
        super().__init__(store.bus, ROOT)
        self.store = store

    def properties(self):
        collections = [self.store.collection.path] if self.store.collection else []
        return {"Collections": dbus.Array(collections, signature="o")}

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties() if interface in (SERVICE, "") else {}

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.properties()[name]

    @dbus.service.method(SERVICE, in_signature="sv", out_signature="vo")
    def OpenSession(self, algorithm, argument):
        if algorithm != "plain":
            raise NotSupported("only plain sessions")
        return dbus.String("", variant_level=1), self.store.next_path("session")

    @dbus.service.method(SERVICE, in_signature="a{ss}", out_signature="aoao")
    def SearchItems(self, attributes):
        found = [item.path for item in self.store.matching(attributes)]
        empty = dbus.Array([], signature="o")
        if self.store.held():
            return empty, dbus.Array(found, signature="o")
        return dbus.Array(found, signature="o"), empty

    @dbus.service.method(SERVICE, in_signature="ao", out_signature="aoo")
    def Unlock(self, objects):
        if not self.store.held():
            return dbus.Array(objects, signature="o"), NO_OBJECT
        finish = lambda: dbus.Array(objects, signature="o", variant_level=1)
        return dbus.Array([], signature="o"), self.store.prompt("unlock", finish).path

    @dbus.service.method(SERVICE, in_signature="ao", out_signature="aoo")
    def Lock(self, objects):
        return dbus.Array([], signature="o"), NO_OBJECT

    @dbus.service.method(SERVICE, in_signature="aoo", out_signature="a{o(oayays)}")
    def GetSecrets(self, items, session):
        answer = {}
        for item in self.store.items:
            if item.path in items:
                answer[item.path] = (session, dbus.ByteArray(b""), dbus.ByteArray(item.secret), "text/plain")
        return dbus.Dictionary(answer, signature="o(oayays)")

    @dbus.service.method(SERVICE, in_signature="s", out_signature="o")
    def ReadAlias(self, name):
        if name == "default" and self.store.collection:
            return self.store.collection.path
        return NO_OBJECT

    @dbus.service.method(SERVICE, in_signature="so")
    def SetAlias(self, name, collection):
        pass

    @dbus.service.method(SERVICE, in_signature="a{sv}s", out_signature="oo")
    def CreateCollection(self, properties, alias):
        def create():
            if not self.store.collection:
                label = str(properties.get(COLLECTION + ".Label", "Default keyring"))
                self.store.collection = Collection(self.store, dbus.ObjectPath(ROOT + "/collection/default"), label)
                self.store.save()
            return dbus.ObjectPath(self.store.collection.path, variant_level=1)

        if self.store.collection:
            return self.store.collection.path, NO_OBJECT
        # A new keyring asks its user for a password: always a prompt.
        return NO_OBJECT, self.store.prompt("new-keyring", create).path


def main(argv):
    hold, record, ready, state = argv[1:5]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    store = Store(bus, hold, record, state)
    store.load()
    service = Service(store)
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    with open(ready, "w", encoding="utf-8") as out:
        out.write("ready\n")
    GLib.MainLoop().run()
    del name, service


if __name__ == "__main__":
    main(sys.argv)
