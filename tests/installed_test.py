#!/usr/bin/env python3
"""The installed program, started the way a menu starts it: the desktop entry's Exec in its
Path folder, under Xvfb. Its window must show the installed picture, and Escape end it.

Usage: installed_test.py DESKTOP_ENTRY (for instance /usr/share/applications/ripples.desktop)."""

import os
import sys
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
    def test_menu_launch_shows_the_picture_and_escape_ends_it(self):
        entry = desktop_entry(DESKTOP_ENTRY)
        self.assertEqual(entry["Type"], "Application")
        picture = os.path.join(entry["Path"], "background.jpg")
        self.assertTrue(os.path.isfile(picture), picture)
        xvfb = xharness.Xvfb()
        self.addCleanup(xvfb.stop)
        env = xvfb.env()
        process = xharness.start(entry["Exec"].split(), entry["Path"], env)
        self.addCleanup(xharness.end, process)
        window = xharness.find_window(process, env)
        width, height, expected = xharness.decoded_picture(picture)
        self.assertEqual((width, height), (500, 300))
        close, _ = xharness.shows_picture(env, expected, tolerance=3, share=0.8, window=window)
        self.assertGreater(close, 0.8)
        xharness.hold_escape(env, window, process)
        self.assertEqual(process.returncode, 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
