#!/usr/bin/env python3
"""The real demo in a real X server (Xvfb), driven by real key presses and signals.

Needs RIPPLES (the demo binary) and CLOSE_WINDOW (the helper that sends WM_DELETE_WINDOW)
in the environment; Xvfb, xdotool and ImageMagick's import on PATH. RIPPLES may be the
Windows program, with RIPPLES_EMULATOR=wine.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_corpus  # noqa: E402
import xharness  # noqa: E402

RIPPLES = os.environ["RIPPLES"]
CLOSE_WINDOW = os.environ["CLOSE_WINDOW"]
WIDTH, HEIGHT = xharness.WIDTH, xharness.HEIGHT
# The Windows program, run under Wine (RIPPLES_EMULATOR=wine) with this machine's helpers.
WINDOWS = RIPPLES.endswith(".exe")


def windows_path(path):
    """A folder as the Windows program under Wine names it: Wine's drive Z: is /."""
    return "Z:" + os.path.realpath(path).replace("/", "\\")


class EndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.xvfb = xharness.Xvfb()
        cls.env = cls.xvfb.env()
        cls.folder = xharness.fixture_folder()

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.stop()
        cls.folder.cleanup()

    def start(self, folder=None, env=None):
        process = xharness.start(xharness.program(RIPPLES), folder or self.folder.name, env or self.env)
        self.addCleanup(xharness.end, process)
        return process

    def test_window_shows_the_picture_inside_an_unpainted_border(self):
        process = self.start()
        window = xharness.find_window(process, self.env)
        self.assertEqual(xharness.window_geometry(self.env, window)[2:], (WIDTH, HEIGHT))
        # Ripples have begun to spread by the time it is taken; most of the picture is still
        # flat water.
        close, pixels = xharness.shows_picture(self.env, xharness.fixture_bytes(), 0, 0.8, window=window)
        self.assertGreater(close, 0.8)
        border = {pixels[(r * WIDTH + c) * 3:(r * WIDTH + c) * 3 + 3]
                  for r in range(HEIGHT) for c in range(WIDTH)
                  if r in (0, HEIGHT - 1) or c in (0, WIDTH - 1)}
        self.assertEqual(border, {b"\0\0\0"}, "the border is never painted")
        drawn = [pixels[(r * WIDTH + 1) * 3:(r * WIDTH + WIDTH - 1) * 3] for r in range(1, HEIGHT - 1)]
        self.assertNotIn(255, b"".join(drawn), "a channel never reaches 255")

    def test_close_request_is_ignored_and_holding_escape_ends_it(self):
        process = self.start()
        window = xharness.find_window(process, self.env)
        subprocess.run(xharness.program(CLOSE_WINDOW, window), env=self.env, check=True)
        time.sleep(0.5)
        self.assertIsNone(process.poll(), "a window-close request must be ignored")
        xharness.hold_escape(self.env, window, process)
        self.assertEqual(process.returncode, 0)

    def test_stop_signals_end_it(self):
        # A Windows window program has no console to take Ctrl-C from; Wine ends it on SIGTERM.
        stops = (signal.SIGTERM,) if WINDOWS else (signal.SIGTERM, signal.SIGINT)
        for stop in stops:
            with self.subTest(signal=stop.name):
                process = self.start()
                xharness.find_window(process, self.env)
                process.send_signal(stop)
                process.wait(timeout=1)
                self.assertEqual(process.returncode, -stop)

    def runtimes(self):
        """Both SDL runtimes for the desktop program; the Windows one has its own SDL."""
        return ("classic",) if WINDOWS else xharness.RUNTIMES

    def shows(self, folder, expected, tolerance, runtime):
        """Starts the demo in folder on a runtime: it shows the expected picture, and Escape ends it."""
        process = self.start(folder, self.xvfb.env(**xharness.runtime_env(runtime)) if not WINDOWS else None)
        window = xharness.find_window(process, self.env)
        if not WINDOWS:
            self.assertEqual(xharness.runtime_of(process), runtime)
        close, _ = xharness.shows_picture(self.env, expected, tolerance, 0.8, window=window)
        self.assertGreater(close, 0.8)
        xharness.hold_escape(self.env, window, process)
        self.assertEqual(process.returncode, 0)

    def test_pictures_of_other_sizes_are_fitted(self):
        # One column too many is cut from the right, unscaled; half the size is enlarged.
        wider = lambda row, column: xharness.fixture_colour(row, min(column, WIDTH - 1))
        cases = [("501 x 300", 501, 300, wider, xharness.fixture_bytes(), 0),
                 ("250 x 150", 250, 150, xharness.fixture_colour, None, 2)]
        for what, width, height, colour, expected, tolerance in cases:
            with tempfile.TemporaryDirectory() as folder:
                picture = os.path.join(folder, "background.jpg")
                xharness.write_bmp(picture, width, height, colour)
                if expected is None:
                    expected = xharness.fitted_picture(picture)
                for runtime in self.runtimes():
                    with self.subTest(picture=what, runtime=runtime):
                        self.shows(folder, expected, tolerance, runtime)

    def test_a_phone_photo_stored_on_its_side_is_shown_upright(self):
        with tempfile.TemporaryDirectory() as folder:
            # A 3000 x 4000 portrait, stored as 4000 x 3000 with orientation 6.
            upright = os.path.join(folder, "upright.ppm")
            subprocess.run(["convert", os.path.join(xharness.ROOT, "assets", "background.jpg"), "-rotate", "90",
                            "-resize", "3000x4000!", upright], check=True)
            # Stored a quarter turn anticlockwise, as a phone held upright stores it.
            make_corpus.write_turned_jpeg(os.path.join(folder, "background.jpg"), upright, -90, 6)
            expected = xharness.fitted_picture(upright)
            for runtime in self.runtimes():
                with self.subTest(runtime=runtime):
                    self.shows(folder, expected, 6, runtime)

    @unittest.skipUnless(WINDOWS, "only the Windows program looks beside itself")
    def test_started_from_another_folder_it_shows_the_picture_beside_it(self):
        with tempfile.TemporaryDirectory() as unpacked, tempfile.TemporaryDirectory() as elsewhere:
            for name in os.listdir(os.path.dirname(RIPPLES)):
                if name == "ripples.exe" or name.endswith(".dll"):
                    shutil.copy(os.path.join(os.path.dirname(RIPPLES), name), unpacked)
            xharness.write_bmp(os.path.join(unpacked, "background.jpg"), WIDTH, HEIGHT, xharness.fixture_colour)
            process = xharness.start(xharness.program(os.path.join(unpacked, "ripples.exe")), elsewhere, self.env)
            self.addCleanup(xharness.end, process)
            window = xharness.find_window(process, self.env)
            close, _ = xharness.shows_picture(self.env, xharness.fixture_bytes(), 0, 0.8, window=window)
            self.assertGreater(close, 0.8)
            xharness.hold_escape(self.env, window, process)
            self.assertEqual(process.returncode, 0)

    def test_failures_give_one_line_and_a_failing_status(self):
        with tempfile.TemporaryDirectory() as empty, tempfile.TemporaryDirectory() as text:
            with open(os.path.join(text, "background.jpg"), "w") as out:
                out.write("no picture\n")
            missing = "ripples: background.jpg: No such file or directory"
            if WINDOWS:
                missing += (f", looked for in the working directory ({windows_path(empty)})"
                            f" and beside the program ({windows_path(os.path.dirname(RIPPLES))})")
            cases = [
                (empty, missing),
                (text, "ripples: background.jpg: not a JPEG, PNG, GIF, BMP, WebP, TIFF, HEIC or AVIF picture"),
            ]
            for folder, message in cases:
                with self.subTest(message=message):
                    process = self.start(folder)
                    _, error = process.communicate(timeout=10)
                    self.assertNotEqual(process.returncode, 0)
                    self.assertEqual(error, message + "\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
