"""X11 helpers for driving the setup window from outside: find it, close it as a user would, capture it.

Usage as a program: xwindow.py find TITLE | close WINDOW_ID | pixel WINDOW_ID X Y
"""

import ctypes
import subprocess
import sys
import time

CLIENT_MESSAGE = 33
NO_EVENT_MASK = 0


class _ClientMessage(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def _xlib():
    xlib = ctypes.cdll.LoadLibrary("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_Event)]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return xlib


def close(window_id):
    """Asks the window to close through WM_DELETE_WINDOW, as a window manager's close button does."""
    xlib = _xlib()
    display = xlib.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the X display")
    try:
        event = _Event()
        event.xclient.type = CLIENT_MESSAGE
        event.xclient.window = window_id
        event.xclient.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", False)
        event.xclient.format = 32
        event.xclient.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", False)
        event.xclient.data[1] = 0  # CurrentTime
        xlib.XSendEvent(display, window_id, False, NO_EVENT_MASK, ctypes.byref(event))
        xlib.XFlush(display)
    finally:
        xlib.XCloseDisplay(display)


def find(title, timeout=60.0):
    """The id of the first visible window named exactly `title`, waiting for it to appear."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], capture_output=True, text=True
        ).stdout.split()
        if found:
            return int(found[0])
        time.sleep(0.1)
    raise TimeoutError(f"no window named {title!r} appeared")


def pixel(window_id, x, y):
    """The (red, green, blue) of one pixel of the window, from a capture of it."""
    text = subprocess.run(
        ["import", "-silent", "-window", str(window_id), "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"],
        capture_output=True, text=True, check=True,
    ).stdout
    # The last line reads "x,y: (r,g,b...)  #RRGGBB  ...".
    colour = text.strip().splitlines()[-1].split("#")[1][:6]
    return tuple(int(colour[i : i + 2], 16) for i in (0, 2, 4))


if __name__ == "__main__":
    command, *rest = sys.argv[1:]
    if command == "find":
        print(find(rest[0]))
    elif command == "close":
        close(int(rest[0], 0))
    elif command == "pixel":
        print("%d %d %d" % pixel(int(rest[0], 0), int(rest[1]), int(rest[2])))
    else:
        sys.exit(f"unknown command {command}")
