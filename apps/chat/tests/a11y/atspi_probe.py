"""What a screen reader sees of the chat, through pyatspi: one command per run, one JSON line out.

  enable                      wait for the accessibility bus, then turn its status on
  disable                     wait for the accessibility bus, then turn its status off
  screen-reader on|off        wait for the accessibility bus, then set its screen-reader flag
  apps                        the applications the desktop lists now
  wait-apps N                 the applications, once N of them are the chat's (or after the tries)
  tree                        the frame's nodes and the conversation's messages
  wait-node ID                until a node with that control id is in the frame (at any depth)
  subtree ID                  that node with its children, at every depth (a node without a
                              control id is named by its name)
  wait-gone ID                until no node has that control id; true, or false after the tries
  text ID                     the node's text
  do ID                       run the node's action
  set-text ID TEXT | insert-text ID POS TEXT | delete-text ID START END
  expect-event TYPE ID ACTION ...   listen for TYPE, then run ACTION on ID until it is heard
"""
import json
import sys
import time

from gi.repository import Gio, GLib
import pyatspi

TRIES = 200  # readiness polls of 50 ms each


def out(value):
    print(json.dumps(value))
    sys.stdout.flush()


def enable(on=True, flag="IsEnabled"):
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    for _ in range(TRIES):
        owner = session.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", GLib.Variant("(s)", ("org.a11y.Bus",)), None,
                                  Gio.DBusCallFlags.NONE, -1, None)
        if owner.unpack()[0]:
            break
        time.sleep(0.05)
    session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                      GLib.Variant("(ssv)", ("org.a11y.Status", flag, GLib.Variant("b", on))),
                      None, Gio.DBusCallFlags.NONE, -1, None)
    out(True)


def settle():
    """Takes in the bus's news and forgets what was read before: the desktop's list of
    applications is otherwise kept from the first read."""
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass
    pyatspi.Registry.getDesktop(0).clear_cache()


def listed():
    settle()
    return [a.name for a in pyatspi.Registry.getDesktop(0) if a is not None]


def wait_apps(count):
    for _ in range(TRIES):
        apps = listed()
        if apps.count("Chat") == count:
            break
        time.sleep(0.05)
    out(apps)


def chat_frame():
    for _ in range(TRIES):
        settle()
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == "Chat" and app.childCount > 0:
                return app, app[0]
        time.sleep(0.05)
    out({"error": "the chat is not listed"})
    sys.exit(1)


def describe(node):
    return {"role": node.getRoleName(), "name": node.name, "id": node.get_accessible_id(),
            "states": sorted(pyatspi.stateToString(s) for s in node.getState().getStates())}


def search(frame, control_id):
    """The first node with the control id, nearest the frame first."""
    frame.clear_cache()
    level = list(frame)
    while level:
        below = []
        for node in level:
            if node is None:
                continue
            if node.get_accessible_id() == control_id:
                return node
            if node.name == control_id and not node.get_accessible_id():
                return node  # a node without a control (a panel) goes by its name
            node.clear_cache()
            below.extend(node)
        level = below
    return None


def find(frame, control_id):
    for _ in range(TRIES):
        node = search(frame, control_id)
        if node is not None:
            return node
        time.sleep(0.05)
    out({"error": "no node " + control_id})
    sys.exit(1)


def gone(frame, control_id):
    for _ in range(TRIES):
        if search(frame, control_id) is None:
            return True
        time.sleep(0.05)
    return False


def subtree(node):
    described = describe(node)
    described["description"] = node.description
    described["children"] = [subtree(child) for child in node if child is not None]
    return described


def tree():
    app, frame = chat_frame()
    nodes = [describe(node) for node in frame]
    messages = []
    for node in frame:
        if node.getRoleName() == "list" and node.name == "Messages":
            messages = [describe(child) for child in node]
    apps = [a.name for a in pyatspi.Registry.getDesktop(0) if a is not None]
    out({"apps": apps, "application": describe(app), "frame": describe(frame), "nodes": nodes,
         "messages": messages})


def act(frame, action, control_id, args):
    node = find(frame, control_id)
    if action == "do":
        return node.queryAction().doAction(0)
    if action == "focus":
        return node.queryComponent().grabFocus()
    if action == "set-text":
        return node.queryEditableText().setTextContents(args[0])
    if action == "insert-text":
        return node.queryEditableText().insertText(int(args[0]), args[1], len(args[1]))
    if action == "delete-text":
        return node.queryEditableText().deleteText(int(args[0]), int(args[1]))
    raise SystemExit("unknown action " + action)


def expect_event(event_type, control_id, steps):
    """Runs the steps (ACTION ID [ARG] separated by '--') once a second until the event comes
    from the node with the control id; prints the event."""
    app, frame = chat_frame()
    heard = []

    def on_event(event):
        source = event.source
        if source is not None and (source.get_accessible_id() == control_id or source.name == control_id):
            heard.append({"type": event.type, "detail1": event.detail1, "source": source.name})
            pyatspi.Registry.stop()

    pyatspi.Registry.registerEventListener(on_event, event_type)
    tries = [0]

    def step():
        if heard or tries[0] >= 20:
            pyatspi.Registry.stop()
            return False
        tries[0] += 1
        for part in steps:
            act(frame, part[0], part[1], part[2:])
        return True

    step()
    GLib.timeout_add(1000, step)
    pyatspi.Registry.start()
    out(heard[0] if heard else {"error": "no " + event_type})


def main(argv):
    command = argv[0]
    if command == "enable":
        return enable()
    if command == "disable":
        return enable(False)
    if command == "tree":
        return tree()
    if command == "screen-reader":
        return enable(argv[1] == "on", "ScreenReaderEnabled")
    if command == "apps":
        return out([a.name for a in pyatspi.Registry.getDesktop(0) if a is not None])
    if command == "wait-apps":
        return wait_apps(int(argv[1]))
    if command == "expect-event":
        steps, current = [], []
        for word in argv[3:]:
            if word == "--":
                steps.append(current)
                current = []
            else:
                current.append(word)
        steps.append(current)
        return expect_event(argv[1], argv[2], steps)
    app, frame = chat_frame()
    if command == "wait-node":
        return out(describe(find(frame, argv[1])))
    if command == "subtree":
        return out(subtree(find(frame, argv[1])))
    if command == "wait-gone":
        return out(gone(frame, argv[1]))
    if command == "text":
        text = find(frame, argv[1]).queryText()
        return out({"text": text.getText(0, -1), "caret": text.caretOffset, "count": text.characterCount})
    return out(act(frame, command, argv[1], argv[2:]))


if __name__ == "__main__":
    main(sys.argv[1:])
