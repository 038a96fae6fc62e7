#!/usr/bin/env python3
"""Every picture of the digest tables, held against another decoder's reading of the same file:
a digest only says the bytes did not change, so one that froze a wrong picture would pass for
ever. Each file the tables decode is written out by the unit tests (RIPPLES_DIGEST_FILES), read
by a decoder that is not the demo's road (libtiff's tiff2rgba, libavif's avifdec, libvips for
embedded profiles, ImageMagick for the rest, HEIC through libheif), turned upright and written
as a plain PNG, fitted by the demo's own fit, and compared with the demo's first frame on the
file itself: the same fit, another decoder.

Needs RIPPLES_TESTS (the unit tests) and FRAME_DUMP in the environment; ImageMagick, libvips's
tools, libtiff's and libavif's."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xharness  # noqa: E402

# The reference's pixels go through the demo's own fit (as a plain PNG), so what is compared is
# the decoding alone: within 6 levels on 99 % of the window, as the corpus holds its pictures (a
# JPEG or WebP shrunk as it is decoded, and other decoders' rounding and Little CMS's precision,
# leave a few).
LEVELS, SHARE = 6, 0.99
# Where the reference is known to be further off: libavif's avifdec turns BT.709 at limited
# range into RGB through libyuv's shorter coefficients, up to 5 levels from the standard's
# formulas at 4:4:4 (which the demo gives exactly), and more with 4:2:2's chroma between.
LEVELS_FOR = {"AVIF 4:2:2, BT.709 at limited range": 12}
# Cases no other decoder here reads as a browser does, and what holds them instead.
NOT_HELD = {
    "PNG with gAMA and cHRM, no profile": "no tool here applies a PNG's gAMA: colour_test holds the arithmetic",
    "PNG grey with gAMA alone": "no tool here applies a PNG's gAMA: colour_test holds the arithmetic",
    "JPEG cut short, the rest grey": "other decoders fill what is missing each their own way",
    "PNG with the sRGB chunk and then a profile: the profile wins, as in browsers":
        "libvips and ImageMagick drop a profile after an sRGB chunk, as libpng does; Chromium applies it (probe "
        "pictures), and its digest is the one of the profile alone",
    "BMP 8-bit palette, indices past it black": "ImageMagick (and libvips, through it) give an index past the "
                                                "palette another colour; browsers black, as bmp_test holds",
    "BMP RLE8 with skips": "ImageMagick (and libvips, through it) fill what an RLE picture skips; browsers leave "
                           "it transparent, as bmp_test holds",
    "BMP 1 x 65535": "ImageMagick (and libvips, through it) refuse a side over 16384 pixels (Debian's policy)",
    "BMP 100 x 40000, 1 bit": "ImageMagick (and libvips, through it) refuse a side over 16384 pixels (Debian's "
                              "policy)",
}
ORIENTATIONS = {"TopLeft": 1, "TopRight": 2, "BottomRight": 3, "BottomLeft": 4, "LeftTop": 5, "RightTop": 6,
                "RightBottom": 7, "LeftBottom": 8}


def magick(*arguments):
    return subprocess.run(["convert", *arguments], check=True, capture_output=True)


def avif_transforms(path):
    """ImageMagick's operations for an AVIF's irot and imir, which avifdec leaves undone."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import make_corpus
    with open(path, "rb") as made:
        data = made.read()
    meta = next((s, e) for k, s, e in make_corpus.boxes(data) if k == b"meta")
    iprp = next((s, e) for k, s, e in make_corpus.boxes(data, meta[0] + 4, meta[1]) if k == b"iprp")
    ipco = next((s, e) for k, s, e in make_corpus.boxes(data, *iprp) if k == b"ipco")
    operations = []
    for kind, start, _ in make_corpus.boxes(data, *ipco):
        if kind == b"irot":
            operations += ["-rotate", str(-90 * (data[start] & 3))]  # anticlockwise turns
        elif kind == b"imir":
            operations.append("-flip" if data[start] & 1 == 0 else "-flop")
    return operations


def display_p3_to_srgb(ppm):
    """Display P3 colours (its primaries, sRGB's curve and white) in sRGB, relative
    colorimetric (out-of-gamut colours held at the edge), by the standard formulas."""
    def matrix(primaries):
        (rx, ry), (gx, gy), (bx, by) = primaries
        xyz = [[x / y, 1.0, (1 - x - y) / y] for x, y in ((rx, ry), (gx, gy), (bx, by))]
        white = [0.3127 / 0.3290, 1.0, (1 - 0.3127 - 0.3290) / 0.3290]
        columns = [list(c) for c in zip(*xyz)]  # rows X, Y, Z; a column a primary
        scale = solve(columns, white)
        return [[columns[r][c] * scale[c] for c in range(3)] for r in range(3)]

    def solve(a, b):
        import copy
        m = [row[:] + [b[i]] for i, row in enumerate(copy.deepcopy(a))]
        for i in range(3):
            pivot = max(range(i, 3), key=lambda r: abs(m[r][i]))
            m[i], m[pivot] = m[pivot], m[i]
            for r in range(3):
                if r != i:
                    f = m[r][i] / m[i][i]
                    m[r] = [m[r][k] - f * m[i][k] for k in range(4)]
        return [m[i][3] / m[i][i] for i in range(3)]

    p3 = matrix(((0.680, 0.320), (0.265, 0.690), (0.150, 0.060)))
    srgb = matrix(((0.64, 0.33), (0.30, 0.60), (0.15, 0.06)))
    inverse = [solve(srgb, [1.0 if i == j else 0.0 for i in range(3)]) for j in range(3)]
    inverse = [list(r) for r in zip(*inverse)]
    to_srgb = [[sum(inverse[r][k] * p3[k][c] for k in range(3)) for c in range(3)] for r in range(3)]
    decode = [((v / 255) / 12.92 if v / 255 <= 0.04045 else ((v / 255 + 0.055) / 1.055) ** 2.4) for v in range(256)]

    def encode(light):
        light = min(max(light, 0.0), 1.0)
        value = light * 12.92 if light <= 0.0031308 else 1.055 * light ** (1 / 2.4) - 0.055
        return int(value * 255 + 0.5)
    width, height, pixels = xharness.parse_ppm(ppm)
    out = bytearray(len(pixels))
    for i in range(0, len(pixels), 3):
        light = [decode[pixels[i + c]] for c in range(3)]
        for r in range(3):
            out[i + r] = encode(sum(to_srgb[r][c] * light[c] for c in range(3)))
    return b"P6\n%d %d\n255\n" % (width, height) + bytes(out)


def reference(path, what, folder):
    """Another decoder's reading of the picture at path, upright and over black, as a plain
    PNG of 8-bit RGB the demo shows as it is stored."""
    source = path
    operations = []
    if what.startswith("AVIF"):
        source = os.path.join(folder, "avifdec.png")
        subprocess.run(["avifdec", path, source], check=True, capture_output=True)
        operations = avif_transforms(path)
    elif what.startswith(("HEIC", "WebP")):
        # libvips: libheif's primary image (its alpha kept, which ImageMagick's reading loses),
        # an animated WebP's first frame on its canvas.
        source = os.path.join(folder, "vips.png")
        subprocess.run(["vips", "copy", path, source], check=True, capture_output=True)
    elif what.startswith("TIFF") and "CMYK" in what and "profile" not in what:
        # ImageMagick's own: each colour its ink's complement times black's.
        source = os.path.join(folder, "inks.png")
        magick(path, "-colorspace", "sRGB", "-depth", "16", source)
    elif what.startswith("TIFF") and "profile" not in what:
        if magick_identify(path, "%[orientation]") in ("TopLeft", "Undefined"):
            # libtiff's own reading.
            source = os.path.join(folder, "tiff2rgba.tiff")
            subprocess.run(["tiff2rgba", path, source], check=True, capture_output=True)
        else:
            # libvips, which turns it by its tag: libtiff's RGBA reading (tiff2rgba, and
            # ImageMagick's) only flips a picture whose orientation is a quarter turn.
            source = os.path.join(folder, "vips.png")
            subprocess.run(["vips", "autorot", path, source], check=True, capture_output=True)
    if "CMYK" in what and "profile" in what:
        # ImageMagick through the picture's own profile (libvips refuses the relative intent
        # this press profile lacks, where Little CMS takes its perceptual one, as the demo's does).
        converted = os.path.join(folder, "in-srgb.png")
        magick(source, "-profile", "/usr/share/color/icc/sRGB.icc", "-depth", "16", converted)
        source = converted
    elif "profile" in what:
        # libvips through the picture's own profile to sRGB.
        converted = os.path.join(folder, "in-srgb.png")
        subprocess.run(["vips", "icc_transform", source, converted, "srgb", "--embedded", "--intent", "relative"],
                       check=True, capture_output=True)
        source = converted
    out = os.path.join(folder, "reference.png")
    if "Display P3" in what:
        ppm = magick(source, *operations, "-auto-orient", "-depth", "8", "ppm:-").stdout
        p3 = os.path.join(folder, "in-srgb.ppm")
        with open(p3, "wb") as converted:
            converted.write(display_p3_to_srgb(ppm))
        source, operations = p3, []
    try:
        magick(source, *operations, "-auto-orient", "-background", "black", "-alpha", "remove", "-depth", "8",
               "-strip", "-define", "png:exclude-chunks=all", "PNG24:" + out)
    except subprocess.CalledProcessError:
        if operations:
            raise
        # What ImageMagick refuses (a palette index past the palette, a side past Debian's
        # policy), libvips reads: as stored, its alpha for the demo to put over black.
        subprocess.run(["vips", "copy", source, out + "[strip]"], check=True, capture_output=True)
    return out


def magick_identify(path, format):
    return subprocess.run(["identify", "-format", format, path], check=True, capture_output=True,
                          text=True).stdout.strip()


class Independent(unittest.TestCase):
    # The tables give the same digests under an emulator and under the sanitizers (they run
    # there too): the native run holds those against other decoders.
    @unittest.skipIf(xharness.EMULATOR or os.environ.get("RIPPLES_SANITIZED"),
                     "the same bytes as the native run, which the digest tables show")
    def test_every_digest_picture_matches_another_decoders_reading(self):
        with tempfile.TemporaryDirectory() as folder:
            files = os.path.join(folder, "files")
            os.mkdir(files)
            # Whether each still gives its stored digest is the unit tests' to say: this holds what
            # it gives now, so a digest about to change can be judged here first.
            subprocess.run(xharness.program(os.environ["RIPPLES_TESTS"], "--gtest_filter=*StoredDigest*:SameBytes.*"),
                           env=dict(os.environ, RIPPLES_DIGEST_FILES=files), capture_output=True)
            with open(os.path.join(files, "cases.tsv")) as table:
                cases = [line.rstrip("\n").split("\t") for line in table]
            self.assertGreater(len(cases), 40, "the tables' files were written")
            held = 0
            for name, what, expected in cases:
                if " " in expected or what in NOT_HELD:  # a refusal's line, or not held here
                    continue
                with self.subTest(what=what):
                    path = os.path.join(files, name)
                    expected_frame = xharness.first_frame_of(reference(path, what, folder))
                    first = xharness.first_frame_of(path)
                    levels = LEVELS_FOR.get(what, LEVELS)
                    share = xharness.matching_fraction(first, expected_frame, levels, cap=255)
                    print(f"{what:55s} {share:.4f} within {levels}", file=sys.stderr)
                    self.assertGreaterEqual(share, SHARE)
                    held += 1
            print(f"{held} pictures held; not held here: " +
                  "; ".join(f"{what} ({why})" for what, why in NOT_HELD.items()), file=sys.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
