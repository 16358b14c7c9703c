#!/usr/bin/python3
"""A stand-in for the desktop portal's ScreenCast interface on a private session bus.

fake_portal.py MODE LOG [NODE] [PIPEWIRE_SOCKET]
MODE: grant (every step answers success), cancel (Start answers "cancelled"), silent (Start
never answers), vanish (the portal leaves the bus during Start), refuse (CreateSession fails).
Every call and its options are appended to LOG, one line each; "ready" is printed once the
portal's name is owned. The PipeWire remote handed over is a connection to PIPEWIRE_SOCKET
when given, else one end of a socket pair.
"""
import os
import socket
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.portal.ScreenCast">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="SelectSources"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="Start"><arg type="o" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="OpenPipeWireRemote"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="h" direction="out"/></method>
    <property name="AvailableCursorModes" type="u" access="read"/>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""
SESSION_XML = """
<node>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
  </interface>
</node>
"""

mode = sys.argv[1]
log_path = sys.argv[2]
node = int(sys.argv[3]) if len(sys.argv) > 3 else 42
pipewire_socket = sys.argv[4] if len(sys.argv) > 4 else ""
loop = GLib.MainLoop()
keep = []


def log(line):
    with open(log_path, "a") as f:
        f.write(line + "\n")


def request_path(sender, token):
    return "/org/freedesktop/portal/desktop/request/%s/%s" % (sender[1:].replace(".", "_"), token)


def respond(conn, path, code, results):
    def emit():
        conn.emit_signal(None, path, "org.freedesktop.portal.Request", "Response",
                         GLib.Variant("(ua{sv})", (code, results)))
        return False
    GLib.idle_add(emit)


def session_call(conn, sender, path, iface, method, params, invocation):
    log("Session.Close %s" % path)
    invocation.return_value(None)


def call(conn, sender, path, iface, method, params, invocation):
    if method == "CreateSession":
        opts = params.unpack()[0]
        log("CreateSession")
        if mode == "refuse":
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotAllowed", "not allowed")
            return
        req = request_path(sender, opts["handle_token"])
        session = "/org/freedesktop/portal/desktop/session/%s/%s" % (sender[1:].replace(".", "_"),
                                                                       opts["session_handle_token"])
        info = Gio.DBusNodeInfo.new_for_xml(SESSION_XML)
        keep.append(conn.register_object(session, info.interfaces[0], session_call, None, None))
        invocation.return_value(GLib.Variant("(o)", (req,)))
        respond(conn, req, 0, {"session_handle": GLib.Variant("s", session)})
    elif method == "SelectSources":
        session, opts = params.unpack()
        log("SelectSources types=%d multiple=%s cursor_mode=%s" % (
            opts.get("types", 0), opts.get("multiple"), opts.get("cursor_mode", "none")))
        req = request_path(sender, opts["handle_token"])
        invocation.return_value(GLib.Variant("(o)", (req,)))
        respond(conn, req, 0, {})
    elif method == "Start":
        session, parent, opts = params.unpack()
        log("Start")
        req = request_path(sender, opts["handle_token"])
        invocation.return_value(GLib.Variant("(o)", (req,)))
        if mode == "cancel":
            respond(conn, req, 1, {})
        elif mode == "vanish":
            GLib.timeout_add(50, lambda: (loop.quit(), False)[1])
        elif mode == "grant":
            streams = GLib.Variant("a(ua{sv})", [(node, {"size": GLib.Variant("(ii)", (1280, 960))})])
            respond(conn, req, 0, {"streams": streams})
    elif method == "OpenPipeWireRemote":
        log("OpenPipeWireRemote")
        if pipewire_socket:
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.connect(pipewire_socket)
        else:
            s, other = socket.socketpair()
            keep.append(other)
        keep.append(s)
        fds = Gio.UnixFDList.new()
        index = fds.append(s.fileno())
        invocation.return_value_with_unix_fd_list(GLib.Variant("(h)", (index,)), fds)


def get_property(conn, sender, path, iface, name):
    return GLib.Variant("u", 7 if name == "AvailableCursorModes" else 4)


def on_bus(conn, name):
    info = Gio.DBusNodeInfo.new_for_xml(XML)
    keep.append(conn.register_object("/org/freedesktop/portal/desktop", info.interfaces[0], call,
                                     get_property, None))


def on_name(conn, name):
    print("ready", flush=True)


def on_lost(conn, name):
    loop.quit()


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE,
                 on_bus, on_name, on_lost)
loop.run()
