#!/usr/bin/env python3
"""The real demo in a real X server (Xvfb), driven by real key presses and signals.

Needs RIPPLES (the demo binary) and CLOSE_WINDOW (the helper that sends WM_DELETE_WINDOW)
in the environment; Xvfb, xdotool and ImageMagick's import on PATH.
"""

import os
import signal
import struct
import subprocess
import tempfile
import time
import unittest

RIPPLES = os.environ["RIPPLES"]
CLOSE_WINDOW = os.environ["CLOSE_WINDOW"]
WIDTH, HEIGHT = 500, 300


def fixture_colour(row, column):
    """An asymmetric picture with full-bright channels, so flips, swaps and the 254 cap show."""
    if (row // 50 + column // 50) % 4 == 0:
        return (255, 255, 255)
    return ((row * 3 + 7) % 256, (column * 5 + row) % 256, (column * 11 + 200) % 256)


def write_bmp(path, width, height, colour):
    """A 24-bit BMP: lossless, so the screen can be held against it exactly."""
    row_bytes = (width * 3 + 3) // 4 * 4
    rows = []
    for row in reversed(range(height)):
        line = bytearray()
        for column in range(width):
            red, green, blue = colour(row, column)
            line += bytes((blue, green, red))
        rows.append(bytes(line) + b"\0" * (row_bytes - width * 3))
    pixels = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as out:
        out.write(header + info + pixels)


class Xvfb:
    def __init__(self, depth=24):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-noreset", "-nolisten", "tcp",
             "-screen", "0", f"640x480x{depth}"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            self.display = ":" + pipe.readline().strip()

    def stop(self):
        self.process.terminate()
        self.process.wait()


class Demo:
    """The demo started in a folder holding its picture."""

    def __init__(self, display, folder):
        env = dict(os.environ, DISPLAY=display)
        env.pop("SDL_VIDEODRIVER", None)
        self.env = env
        self.process = subprocess.Popen([RIPPLES], cwd=folder, env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def x(self, *command):
        return subprocess.run(list(command), env=self.env, check=True, capture_output=True,
                              text=True).stdout

    def window(self):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise AssertionError("the demo ended: " + self.process.stderr.read())
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "ripples"],
                                   env=self.env, capture_output=True, text=True).stdout.split()
            if found:
                return found[0]
            time.sleep(0.05)
        raise AssertionError("no window appeared")

    def running_after(self, seconds):
        time.sleep(seconds)
        return self.process.poll() is None

    def end(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.process.stdout.close()
        self.process.stderr.close()


def screenshot(env, window):
    """The window's pixels as rows of (red, green, blue)."""
    data = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"], env=env,
                          check=True, capture_output=True).stdout
    magic, width, height, top, pixels = data.split(maxsplit=4)
    assert magic == b"P6" and top == b"255"
    width, height = int(width), int(height)
    return width, height, [[tuple(pixels[(r * width + c) * 3:(r * width + c) * 3 + 3])
                            for c in range(width)] for r in range(height)]


class EndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.xvfb = Xvfb()
        cls.folder = tempfile.TemporaryDirectory()
        write_bmp(os.path.join(cls.folder.name, "background.jpg"), WIDTH, HEIGHT, fixture_colour)

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.stop()
        cls.folder.cleanup()

    def start(self, folder=None):
        demo = Demo(self.xvfb.display, folder or self.folder.name)
        self.addCleanup(demo.end)
        return demo

    def test_window_shows_the_picture_inside_an_unpainted_border(self):
        demo = self.start()
        window = demo.window()
        width, height, pixels = screenshot(demo.env, window)
        self.assertEqual((width, height), (WIDTH, HEIGHT))
        border = [pixels[r][c] for r in range(HEIGHT) for c in range(WIDTH)
                  if r in (0, HEIGHT - 1) or c in (0, WIDTH - 1)]
        self.assertEqual(set(border), {(0, 0, 0)}, "the border is never painted")
        exact = 0
        for r in range(1, HEIGHT - 1):
            for c in range(1, WIDTH - 1):
                expected = tuple(min(channel, 254) for channel in fixture_colour(r, c))
                exact += pixels[r][c] == expected
                self.assertNotIn(255, pixels[r][c], f"pixel {r},{c}: a channel never reaches 255")
        # Ripples have begun to spread by now; most of the picture is still flat water.
        self.assertGreater(exact, 0.8 * (WIDTH - 2) * (HEIGHT - 2))

    def test_close_request_is_ignored_and_holding_escape_ends_it(self):
        demo = self.start()
        window = demo.window()
        subprocess.run([CLOSE_WINDOW, window], env=demo.env, check=True)
        self.assertTrue(demo.running_after(0.5), "a window-close request must be ignored")
        demo.x("xdotool", "windowfocus", "--sync", window)
        demo.x("xdotool", "mousemove", "--window", window, "250", "150")
        demo.x("xdotool", "keydown", "Escape")
        try:
            demo.process.wait(timeout=1)
        finally:
            demo.x("xdotool", "keyup", "Escape")
        self.assertEqual(demo.process.returncode, 0)

    def test_stop_signals_end_it(self):
        for stop in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=stop.name):
                demo = self.start()
                demo.window()
                demo.process.send_signal(stop)
                demo.process.wait(timeout=1)
                self.assertEqual(demo.process.returncode, -stop)

    def test_failures_give_one_line_and_a_failing_status(self):
        with tempfile.TemporaryDirectory() as empty, tempfile.TemporaryDirectory() as small:
            write_bmp(os.path.join(small, "background.jpg"), 640, 480, fixture_colour)
            cases = [
                (empty, "ripples: background.jpg: No such file or directory"),
                (small, "ripples: background.jpg: the picture is 640 x 480 pixels, it must be 500 x 300"),
            ]
            for folder, message in cases:
                with self.subTest(message=message):
                    demo = self.start(folder)
                    _, error = demo.process.communicate(timeout=10)
                    self.assertNotEqual(demo.process.returncode, 0)
                    self.assertEqual(error, message + "\n")

    def test_no_display_gives_one_line(self):
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        env["SDL_VIDEODRIVER"] = "x11"
        result = subprocess.run([RIPPLES], cwd=self.folder.name, env=env, capture_output=True,
                                text=True, timeout=10)
        self.assertNotEqual(result.returncode, 0)
        self.assertRegex(result.stderr, r"\Aripples: SDL_Init: [^\n]+\n\Z")


if __name__ == "__main__":
    unittest.main(verbosity=2)
