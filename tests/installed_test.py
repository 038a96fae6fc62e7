#!/usr/bin/env python3
"""The installed program under Xvfb, started the way a menu starts it (the desktop entry's Exec
in its Path folder) and as typed in a terminal: in a folder with no picture it shows the
installed one, and a background.jpg in the folder wins. Escape ends it.

Usage: installed_test.py DESKTOP_ENTRY (for instance /usr/share/applications/ripples.desktop)."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xharness  # noqa: E402

DESKTOP_ENTRY = sys.argv.pop(1) if len(sys.argv) > 1 else "/usr/share/applications/ripples.desktop"


def desktop_entry(path):
    entry = {}
    with open(path) as lines:
        for line in lines:
            key, equals, value = line.strip().partition("=")
            if equals:
                entry[key] = value
    return entry


class Installed(unittest.TestCase):
    def setUp(self):
        self.entry = desktop_entry(DESKTOP_ENTRY)
        self.assertEqual(self.entry["Type"], "Application")
        self.installed_picture = os.path.join(self.entry["Path"], "background.jpg")
        self.assertTrue(os.path.isfile(self.installed_picture), self.installed_picture)
        self.xvfb = xharness.Xvfb()
        self.addCleanup(self.xvfb.stop)

    def shows(self, folder, expected, tolerance):
        env = self.xvfb.env()
        process = xharness.start(self.entry["Exec"].split(), folder, env)
        self.addCleanup(xharness.end, process)
        window = xharness.find_window(process, env)
        close, _ = xharness.shows_picture(env, expected, tolerance=tolerance, share=0.8, window=window)
        self.assertGreater(close, 0.8)
        xharness.hold_escape(env, window, process)
        self.assertEqual(process.returncode, 0)

    def test_shows_the_installed_picture_unless_the_folder_has_one(self):
        width, height, installed = xharness.decoded_picture(self.installed_picture)
        self.assertEqual((width, height), (500, 300))
        with tempfile.TemporaryDirectory() as empty, tempfile.TemporaryDirectory() as own:
            xharness.write_bmp(os.path.join(own, "background.jpg"), 500, 300, xharness.fixture_colour)
            # (how it is started, folder, what it must show, how far a channel may be off)
            cases = [("menu", self.entry["Path"], installed, 3), ("typed, no picture", empty, installed, 3),
                     ("typed, own picture", own, xharness.fixture_bytes(), 0)]
            for name, folder, expected, tolerance in cases:
                with self.subTest(name):
                    self.shows(folder, expected, tolerance)

if __name__ == "__main__":
    unittest.main(verbosity=2)
