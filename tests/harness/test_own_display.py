"""The X display a test program gets from cmake/own_display.sh keeps taking
connections while other clients come and go.

An X server resets when its last client leaves and drops the connections
being opened meanwhile: the program under test, starting as a test's
xdotool call ends, could not open the display. Here one process opens and
closes connections in a loop, as xdotool calls do, while another opens the
display again and again; every open must succeed.
"""

import ctypes
import ctypes.util
import multiprocessing
import os
import unittest

OPENS = 1500


def x11():
    name = ctypes.util.find_library("X11") or "libX11.so.6"
    lib = ctypes.CDLL(name)
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return lib


def come_and_go(stop):
    lib = x11()
    while not stop.is_set():
        display = lib.XOpenDisplay(None)
        if display:
            lib.XCloseDisplay(display)


@unittest.skipUnless(os.environ.get("DISPLAY"), "no X display")
class OwnDisplayTest(unittest.TestCase):
    def test_a_connection_opened_as_the_last_client_leaves_is_kept(self):
        lib = x11()
        stop = multiprocessing.Event()
        other = multiprocessing.Process(target=come_and_go, args=(stop,))
        other.start()
        try:
            failed_at = None
            for n in range(OPENS):
                display = lib.XOpenDisplay(None)
                if not display:
                    failed_at = n
                    break
                lib.XCloseDisplay(display)
        finally:
            stop.set()
            other.join(30)
        self.assertIsNone(failed_at, f"open {failed_at} of {OPENS} of the "
                          "display failed")


if __name__ == "__main__":
    unittest.main()
