"""Prints, as JSON, what the accessibility registry shows of each application on the bus: its
name, and for every object under it its role, name, text (where it has text) and whether it is
showing. Runs on /usr/bin/python3 (needs gi)."""
import json

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

MAX_DEPTH = 60


def text_of(node) -> str:
    text = node.get_text_iface()
    if not text:
        return ""
    return Atspi.Text.get_text(text, 0, Atspi.Text.get_character_count(text))


def walk(node, depth, nodes):
    if node is None or depth > MAX_DEPTH:
        return
    try:
        entry = {"role": node.get_role_name(), "name": node.get_name() or "", "text": text_of(node),
                 "showing": node.get_state_set().contains(Atspi.StateType.SHOWING)}
        count = node.get_child_count()
    except gi.repository.GLib.Error:
        return  # gone meanwhile
    nodes.append(entry)
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except gi.repository.GLib.Error:
            continue
        walk(child, depth + 1, nodes)


desktop = Atspi.get_desktop(0)
apps = []
for index in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(index)
    if app is None:
        continue
    nodes = []
    walk(app, 0, nodes)
    apps.append({"name": app.get_name() or "", "nodes": nodes[1:]})
print(json.dumps(apps))
