#!/usr/bin/env python3
"""The same demo binary on every kind of display and SDL runtime it may meet: Xvfb at depths
24, 16, 8 and 30, SDL's dummy driver, and sdl12-compat (SDL 1.2 over SDL 2) in place of the
classic library. Each either shows the picture and ends on Escape with status 0, or refuses
with one line and a failing status.

Needs RIPPLES (the demo) in the environment; Xvfb, xdotool, ImageMagick and Debian's
libsdl1.2-compat."""

import os
import signal
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xharness  # noqa: E402

RIPPLES = os.environ["RIPPLES"]


def window_alphas(env, window):
    """The depth of a window and the set of its drawn pixels' top bytes (the alpha of a 32-bit
    window), read from xwd's dump of it: a header of 25 big-endian words, the window's name,
    its colour map, then the pixels."""
    dump = subprocess.run(["xwd", "-silent", "-id", window], env=env, check=True, capture_output=True).stdout
    header = struct.unpack(">25I", dump[:100])
    header_size, depth, byte_order, bits, line, colours = header[0], header[3], header[7], header[11], header[12], header[19]
    width, height = header[20], header[21]
    assert bits == 32, f"{bits} bits a pixel"
    pixels = dump[header_size + colours * 12:]
    top = 3 if byte_order == 0 else 0  # LSBFirst keeps the top byte last
    return depth, {pixels[row * line + column * 4 + top] for row in range(1, height - 1) for column in range(1, width - 1)}


class Displays(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = xharness.fixture_folder()

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def start(self, env):
        process = xharness.start(xharness.program(RIPPLES), self.folder.name, env)
        self.addCleanup(xharness.end, process)
        return process

    def test_shows_the_picture_on_every_display(self):
        # (runtime, depth, how far a channel may be off, how much must be that close): a 16-bit
        # display keeps 5 or 6 bits a channel, an 8-bit one a palette, and a screenshot of a
        # 30-bit one rounds each 10-bit channel down to 8 bits.
        cases = [("classic", 24, 0, 0.8), ("classic", 16, 7, 0.8), ("classic", 8, 48, 0.6),
                 ("classic", 30, 1, 0.8), ("compat", 24, 0, 0.8), ("compat", 16, 7, 0.8), ("compat", 30, 1, 0.8)]
        for runtime, depth, tolerance, share in cases:
            with self.subTest(runtime=runtime, depth=depth):
                xvfb = xharness.Xvfb(depth=depth)
                self.addCleanup(xvfb.stop)
                env = xvfb.env(**(xharness.runtime_env(runtime)))
                process = self.start(env)
                window = xharness.find_window(process, env)
                self.assertEqual(xharness.runtime_of(process), runtime)
                # Read the window off the root window, where the display's own pixels are;
                # sdl12-compat centres it, and shows its first frame a little later.
                geometry = xharness.window_geometry(env, window)
                close, _ = xharness.shows_picture(env, xharness.fixture_bytes(), tolerance, share, crop=geometry)
                self.assertGreater(close, share, f"{close:.0%} of the picture shown")
                xharness.hold_escape(env, window, process, seconds=max(2, xharness.ESCAPE_SECONDS))
                self.assertEqual(process.returncode, 0)

    def test_sdl12_compat_on_a_30_bit_screen_draws_opaque_without_opengl(self):
        xvfb = xharness.Xvfb(depth=30)
        self.addCleanup(xvfb.stop)
        env = xvfb.env(**xharness.runtime_env("compat"))
        process = self.start(env)
        window = xharness.find_window(process, env)
        time.sleep(0.5)  # frames drawn
        depth, alphas = window_alphas(env, window)
        self.assertEqual(depth, 32, "a 32-bit visual, into which SDL 2 draws straight")
        self.assertEqual(alphas, {255}, "opaque, so a compositing desktop shows it")
        with open(f"/proc/{process.pid}/maps") as maps:
            self.assertNotIn("_dri.so", maps.read(), "no OpenGL driver is loaded")
        xharness.hold_escape(env, window, process, seconds=max(2, xharness.ESCAPE_SECONDS))
        self.assertEqual(process.returncode, 0)

    def test_sdl12_compat_refuses_depth_8_in_one_line(self):
        xvfb = xharness.Xvfb(depth=8)
        self.addCleanup(xvfb.stop)
        process = self.start(xvfb.env(**xharness.runtime_env("compat")))
        _, error = process.communicate(timeout=10)
        self.assertNotEqual(process.returncode, 0)
        self.assertRegex(error, r"\Aripples: display: cannot open a window on the X display :\d+: [^\n]+\n\Z")

    def test_runs_under_the_dummy_driver(self):
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        env["SDL_VIDEODRIVER"] = "dummy"
        process = self.start(env)
        time.sleep(1)
        self.assertIsNone(process.poll(), "frames run without a window")
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=1)
        self.assertEqual(process.returncode, -signal.SIGTERM)


if __name__ == "__main__":
    unittest.main(verbosity=2)
