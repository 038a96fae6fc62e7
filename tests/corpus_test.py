#!/usr/bin/env python3
"""The demo on every picture of the corpus (make_corpus.py): it either runs and shows the
right colours, or refuses before any frame with one line naming the reason and a failing
status. Never a crash or a hang, and never more than 64 MB at its peak.

Needs RIPPLES (the demo) in the environment; Xvfb, xdotool, ImageMagick and GNU time."""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_corpus  # noqa: E402
import xharness  # noqa: E402

RIPPLES = os.environ["RIPPLES"]
# What a picture given row by row may take at most; a progressive JPEG, its coefficients more
# (two bytes a sample: 4000 x 3000 of three samples unsubsampled).
PEAK_MEMORY_KB = 32 * 1024
COEFFICIENTS_KB = {"progressive-4000x3000": 4000 * 3000 * 3 * 2 // 1024}
# HEIC and AVIF are decoded whole: libheif holds a picture as decoded and again as planes of R,
# G and B (or turned), six bytes a pixel; libavif its planes as dav1d gives them and a copy.
PLANES_KB = {"heic-4000x3000": 4000 * 3000 * 6 // 1024, "heic-grid-8064x6048-turned": 8064 * 6048 * 6 // 1024,
             "avif-4000x3000": 4000 * 3000 * 3 // 1024,
             # and for a grid, an AV1 decoder a tile with its reference frames: some 640 KB for
             # a tile of 256 x 256, 192 of them here.
             "avif-grid-4096x3072": 4096 * 3072 * 3 // 1024 + 192 * 640,
             # and some 480 KB for a tile of 64 x 64, 256 of them, the most a grid may have.
             "avif-grid-of-256-tiles": 1024 * 1024 * 3 // 1024 + 256 * 480}
# Decoded pictures whose colours ImageMagick reproduces exactly (to JPEG rounding); a cut or
# corrupted JPEG decodes partly grey, and only has to run.
COLOURS_CHECKED = {"baseline", "progressive", "arithmetic", "subsampled-420", "subsampled-422",
                   "subsampled-444", "grayscale", "rgb-colour-space", "png", "png-with-alpha",
                   "gif", "bmp-24-bit", "cmyk"}
# Pictures of other sizes, fitted: held against ImageMagick's own Lanczos-3 fit, within what
# its other rounding of the cut and a JPEG's shrinking from its DCT leave.
FITTED = {"size-499x300", "size-500x299", "size-640x480", "size-4000x3000", "panorama-12000x400", "png-3840x2160",
          "png-4000x3000", "png-5120x2880", "webp", "webp-4000x3000", "webp-lossless-alpha", "tiff", "bigtiff", "tiff-4000x3000",
          "tiff-tiled-alpha", "tiff-grey-16-bit", "heic", "heic-4000x3000",
          "heic-grid-8064x6048-turned", "heic-grid-mirrored-1", "heic-grid-turned-1-mirrored-0",
          "heic-grid-turned-3-mirrored-1", "heic-grid-turned-2", "heic-grid-output-320x200", "progressive-1000-scans",
          "progressive-1000-scans-500x300", "avif", "avif-4000x3000", "avif-grid-4096x3072", "avif-grid-of-256-tiles"}

# A 48-megapixel HEIC, and AVIFs of 192 and 256 tiles each decoded on its own, take many seconds
# under an emulator and under the sanitizers: they are left to the native run there, and under
# the sanitizers they only have to run (the digest tables show the decoders give the same bytes
# everywhere).
DECODED_SLOWLY = {"heic-grid-8064x6048-turned", "avif-grid-4096x3072", "avif-grid-of-256-tiles"}
SANITIZED = bool(os.environ.get("RIPPLES_SANITIZED"))


# The cases run in three parts, each a test of its own, so that they run side by side.
PARTS = 3


def part_of(number):
    return [case for i, case in enumerate(make_corpus.cases()) if i % PARTS == number]


class Corpus(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.xvfb = xharness.Xvfb()
        cls.folder = tempfile.mkdtemp(prefix="ripples-corpus-")
        os.chmod(cls.folder, 0o755)
        # Only the part this run's test takes is made (unittest's -k names one).
        wanted = sys.argv[sys.argv.index("-k") + 1] if "-k" in sys.argv else ""
        parts = [n for n in range(PARTS) if wanted.endswith(f"part_{n + 1}")] or range(PARTS)
        make_corpus.make_corpus(cls.folder, {case[0] for n in parts for case in part_of(n)})
        # A copy of the demo that any user can run, for the case run as another user.
        cls.demo = xharness.readable_copy(RIPPLES, cls.folder)

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.stop()
        shutil.rmtree(cls.folder)

    def start(self, case):
        folder = os.path.join(self.folder, case)
        os.chmod(folder, 0o755)
        memory = os.path.join(folder, "peak-memory")
        command = xharness.program(self.demo)
        env = self.xvfb.env()
        if case == "unreadable" and os.geteuid() == 0:
            # Root reads any file: the refusal is only seen as an ordinary user, who must also
            # be able to read the sanitizers' suppressions.
            command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] + command
            env["LSAN_OPTIONS"] = xharness.readable_suppressions(env.get("LSAN_OPTIONS", ""), self.folder)
        command = ["/usr/bin/time", "-f", "%M", "-o", memory] + command
        return xharness.start(command, folder, env), memory

    def peak_memory_kb(self, memory):
        with open(memory) as report:
            return int(report.read().split()[-1])

    def test_every_picture_part_1(self):
        self.check_pictures(part_of(0))

    def test_every_picture_part_2(self):
        self.check_pictures(part_of(1))

    def test_every_picture_part_3(self):
        self.check_pictures(part_of(2))

    def check_pictures(self, cases):
        for case, _, outcome, reason in cases:
            with self.subTest(case=case):
                if case == "unreadable" and os.geteuid() == 0 and xharness.EMULATOR:
                    # Seen only as another user, who may not reach an emulator's libraries in
                    # the build folder; the native run checks it.
                    continue
                if case in DECODED_SLOWLY and xharness.EMULATOR:
                    continue
                process, memory = self.start(case)
                try:
                    if outcome == make_corpus.RUNS:
                        self.check_runs(case, process)
                    else:
                        _, error = process.communicate(timeout=10)
                        self.assertNotEqual(process.returncode, 0)
                        # A sanitized build's decoding process keeps stderr for the sanitizers'
                        # reports, and so lets a library's own lines through before the one.
                        said = error.splitlines(keepends=True)[-1:] if SANITIZED else [error]
                        self.assertTrue(said and said[0].startswith("ripples: background.jpg: ") and
                                        said[0].count("\n") == 1 and said[0].endswith("\n"), error)
                        self.assertIn(reason, said[0])
                finally:
                    xharness.end(process)
                peak = self.peak_memory_kb(memory)
                print(f"{case:22s} {outcome:8s} peak {peak / 1024:5.1f} MB", file=sys.stderr)
                # The sanitizers' own memory counts there, and so does an emulator's.
                if not os.environ.get("RIPPLES_SANITIZED") and not xharness.EMULATOR:
                    self.assertLess(peak, PEAK_MEMORY_KB + COEFFICIENTS_KB.get(case, 0) + PLANES_KB.get(case, 0))

    def check_runs(self, case, process):
        env = self.xvfb.env()
        window = xharness.find_window(process, env)
        if case in COLOURS_CHECKED:
            width, height, expected = xharness.decoded_picture(
                os.path.join(self.folder, case, "background.jpg"), over_black=True)
            self.assertEqual((width, height), (500, 300))
            # Ripples have begun to spread; JPEG decoders may round a level apart.
            close, _ = xharness.shows_picture(env, expected, tolerance=3, share=0.8, window=window)
            self.assertGreater(close, 0.8)
        elif case in ("exif-turned-8", "tiff-jpeg-turned-6", "png-exif-turned-6", "png-exif-turned-3", "adobe-rgb", "adobe-rgb-png", "adobe-rgb-png-gamma-chrm",
                      "webp-adobe-rgb", "tiff-adobe-rgb"):
            # Stored a quarter turn round, or in Adobe RGB with its profile or its gAMA and cHRM:
            # upright again, or through them, it is the project's own picture.
            _, _, expected = xharness.decoded_picture(make_corpus.SOURCE)
            close, _ = xharness.shows_picture(env, expected, tolerance=6, share=0.8, window=window)
            self.assertGreater(close, 0.8)
        elif case in FITTED and not (SANITIZED and case in DECODED_SLOWLY):
            picture = os.path.join(self.folder, case, "background.jpg")
            expected = xharness.fitted_picture(picture)
            close, _ = xharness.shows_picture(env, expected, tolerance=6, share=0.8, window=window)
            print(f"{case:22s} fitted: {close:.3f} of the window within 6", file=sys.stderr)
            self.assertGreater(close, 0.8)
            if not xharness.EMULATOR:  # the same bytes everywhere, which the digest tables show
                # The first frame, before the water has spread: 99 % of it within 6 levels (inside
                # the border, which the demo never draws).
                near = xharness.matching_fraction(xharness.first_frame_of(picture), expected, 6, cap=255)
                print(f"{case:22s} its first frame: {near:.4f} within 6", file=sys.stderr)
                self.assertGreaterEqual(near, 0.99)
        else:
            # A bomb's or a cut file's missing rows decode grey, after a while under an emulator.
            self.assertTrue(xharness.first_frame(env, window, seconds=60 if xharness.EMULATOR or SANITIZED else 10),
                            "a frame is drawn")
        xharness.hold_escape(env, window, process)
        self.assertEqual(process.returncode, 0, "Escape ends it with status 0")


if __name__ == "__main__":
    unittest.main(verbosity=2)
