#!/usr/bin/env python3
"""What the smoke test asks of the X server, through libX11 alone (no window
manager runs under Xvfb, and no X tools are needed):

    smoke_x11.py wait  <title part> <seconds>   prints the window's id
    smoke_x11.py shot  <window id> <out.png> [small.png]
                                                the window's picture (and one of
                                                half its size); prints its size
                                                and distinct colours
    smoke_x11.py click <window id> <x> <y>      a left click there (XTest)
    smoke_x11.py close <window id>              asks it to close (WM_DELETE_WINDOW)
"""

import ctypes
import ctypes.util
import struct
import sys
import time
import zlib

x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
Window = ctypes.c_ulong
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = Window
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                           ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
x11.XFetchName.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(ctypes.c_char_p)]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XGetGeometry.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window)] + \
    [ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4
x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, Window, Window, ctypes.c_int, ctypes.c_int,
                                      ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                      ctypes.POINTER(Window)]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                          ctypes.c_ulong, ctypes.c_int]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

# Windows may vanish while we look: errors are ignored, not fatal.
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
x11.XSetErrorHandler(ERROR_HANDLER)


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", Window), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


def display():
    d = x11.XOpenDisplay(None)
    if not d:
        sys.exit("smoke_x11: no X display")
    return d


def children(d, w):
    root, parent = Window(), Window()
    kids = ctypes.POINTER(Window)()
    n = ctypes.c_uint()
    if not x11.XQueryTree(d, w, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(kids), ctypes.byref(n)):
        return []
    out = [kids[i] for i in range(n.value)]
    if kids:
        x11.XFree(kids)
    return out


def name(d, w):
    text = ctypes.c_char_p()
    if x11.XFetchName(d, w, ctypes.byref(text)) and text.value is not None:
        return text.value
    return b""


def geometry(d, w):
    root = Window()
    x, y = ctypes.c_int(), ctypes.c_int()
    width, height, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
    if not x11.XGetGeometry(d, w, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y), ctypes.byref(width),
                            ctypes.byref(height), ctypes.byref(border), ctypes.byref(depth)):
        return None
    ax, ay, child = ctypes.c_int(), ctypes.c_int(), Window()
    x11.XTranslateCoordinates(d, w, x11.XDefaultRootWindow(d), 0, 0, ctypes.byref(ax), ctypes.byref(ay),
                              ctypes.byref(child))
    return ax.value, ay.value, width.value, height.value


def wait(part, seconds):
    d = display()
    end = time.time() + seconds
    while time.time() < end:
        for w in children(d, x11.XDefaultRootWindow(d)):
            g = geometry(d, w)
            if part.encode() in name(d, w) and g and g[2] > 100 and g[3] > 100:
                print(w)
                return 0
        time.sleep(0.2)
    return 1


def png(path, width, height, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + r for r in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def half(width, height, rows):
    """Each 2 x 2 block of pixels averaged."""
    out = []
    for r in range(0, height - 1, 2):
        a, b = rows[r], rows[r + 1]
        line = bytearray((width // 2) * 3)
        for x in range(width // 2):
            for c in range(3):
                i = x * 6 + c
                line[x * 3 + c] = (a[i] + a[i + 3] + b[i] + b[i + 3] + 2) // 4
        out.append(bytes(line))
    return width // 2, height // 2, out


def shot(w, path, small=None):
    d = display()
    g = geometry(d, w)
    if not g:
        sys.exit("smoke_x11: no such window")
    x, y, width, height = g
    # The root's picture at the window's place: what is on the screen.
    p = x11.XGetImage(d, x11.XDefaultRootWindow(d), x, y, width, height, 0xFFFFFFFF, 2)
    if not p:
        sys.exit("smoke_x11: the screen cannot be read")
    image = XImage.from_address(p)
    if image.bits_per_pixel != 32:
        sys.exit("smoke_x11: %d bits per pixel" % image.bits_per_pixel)
    data = ctypes.string_at(image.data, image.bytes_per_line * height)
    rows, colours = [], set()
    for r in range(height):
        line = data[r * image.bytes_per_line:r * image.bytes_per_line + width * 4]
        rgb = bytearray(width * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
        rows.append(bytes(rgb))
        colours.update(line[i:i + 3] for i in range(0, len(line), 4 * 7))
    png(path, width, height, rows)
    if small:
        png(small, *half(width, height, rows))
    print(width, height, len(colours))
    return 0


def click(w, x, y):
    xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
    xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    d = display()
    g = geometry(d, w)
    if not g:
        sys.exit("smoke_x11: no such window")
    xtst.XTestFakeMotionEvent(d, -1, g[0] + x, g[1] + y, 0)
    x11.XSync(d, 0)
    time.sleep(0.2)
    xtst.XTestFakeButtonEvent(d, 1, 1, 0)
    xtst.XTestFakeButtonEvent(d, 1, 0, 0)
    x11.XSync(d, 0)
    return 0


def close(w):
    d = display()
    event = ClientMessage()
    event.type = 33  # ClientMessage
    event.window = w
    event.message_type = x11.XInternAtom(d, b"WM_PROTOCOLS", 0)
    event.format = 32
    event.data[0] = x11.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
    event.data[1] = 0  # CurrentTime
    x11.XSendEvent(d, w, 0, 0, ctypes.byref(event))
    x11.XSync(d, 0)
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "wait":
        sys.exit(wait(sys.argv[2], float(sys.argv[3])))
    if len(sys.argv) in (4, 5) and sys.argv[1] == "shot":
        sys.exit(shot(int(sys.argv[2]), *sys.argv[3:]))
    if len(sys.argv) == 5 and sys.argv[1] == "click":
        sys.exit(click(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])))
    if len(sys.argv) == 3 and sys.argv[1] == "close":
        sys.exit(close(int(sys.argv[2])))
    sys.exit(__doc__)
