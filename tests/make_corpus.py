#!/usr/bin/env python3
"""Makes a corpus of odd and hostile pictures from the project's own picture, each meant to be
named background.jpg: ImageMagick for other formats and layouts, cjpeg and jpegtran for JPEG
codings, Python for cut, patched and corrupted bytes. No file from anywhere else.

Usage: make_corpus.py OUTPUT_FOLDER. Each case is a folder holding background.jpg (or what
stands in its place); cases() says what the demo must do with each. The pictures are made
once and kept where RIPPLES_CORPUS_CACHE says, if it does.
"""

import concurrent.futures
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE = os.path.join(ROOT, "assets", "background.jpg")

RUNS = "runs"
REFUSED = "refused"


def run(*command, stdout=None):
    subprocess.run(list(command), check=True, stdout=stdout, stderr=subprocess.DEVNULL)


# The picture's colours converted into Adobe RGB, whose profile is then embedded: shown through
# it, they are the picture's own again.
PROFILES = "/usr/share/color/icc"
IN_ADOBE_RGB = ("-profile", f"{PROFILES}/sRGB.icc", "-profile", f"{PROFILES}/compatibleWithAdobeRGB1998.icc")


def convert(*arguments):
    # A PNG without the gAMA and cHRM that ImageMagick adds, which say 2.2 where it means sRGB:
    # browsers, and the demo, would apply them, and ImageMagick, which the tests compare with,
    # does not.
    plain = ("-define", "png:exclude-chunk=gAMA,cHRM") if arguments[-1].startswith("PNG") else ()

    def make(path):
        run("convert", SOURCE, *arguments[:-1], *plain, f"{arguments[-1]}:{path}")
    return make


def from_ppm(tool, *arguments):
    """cjpeg or jpegtran over the picture, through a lossless PPM where the tool needs one."""
    def make(path):
        ppm = path + ".ppm"
        run("convert", SOURCE, ppm)
        source = ppm if tool == "cjpeg" else SOURCE
        with open(path, "wb") as out:
            run(tool, *arguments, source, stdout=out)
        os.remove(ppm)
    return make


def source_bytes():
    with open(SOURCE, "rb") as source:
        return source.read()


def write(data):
    def make(path):
        with open(path, "wb") as out:
            out.write(data() if callable(data) else data)
    return make


def truncated(fraction):
    return write(lambda: source_bytes()[:int(len(source_bytes()) * fraction)])


def jpeg_frame_offset(data):
    at = 2
    while data[at + 1] not in (0xC0, 0xC1, 0xC2):
        at += 2 + struct.unpack(">H", data[at + 2:at + 4])[0]
    return at


def claiming(width, height):
    """The picture with its frame header claiming another size: a 629-byte bomb needs no more."""
    def data():
        picture = bytearray(source_bytes())
        at = jpeg_frame_offset(picture)
        picture[at + 5:at + 9] = struct.pack(">HH", height, width)
        return bytes(picture)
    return write(data)


def progressive_claiming(width, height):
    """A progressive JPEG claiming another size: its decoder keeps every coefficient until the
    last scan, about 2 GB of them for this one."""
    def make(path):
        from_ppm("jpegtran", "-progressive")(path)
        with open(path, "rb") as source:
            picture = bytearray(source.read())
        at = jpeg_frame_offset(picture)
        picture[at + 5:at + 9] = struct.pack(">HH", height, width)
        with open(path, "wb") as out:
            out.write(picture)
    return make


def many_scans(size, total=None):
    """A progressive JPEG with 1500 scans more (or as many more as make total), each a header
    and two bytes: every scan is a pass over all the picture's blocks."""
    return lambda path: with_many_scans(path, size, total)


def with_many_scans(path, size, total):
    convert("-resize", size + "!", "-interlace", "JPEG", "JPEG")(path)
    with open(path, "rb") as source:
        picture = source.read()
    last, end = picture.rfind(b"\xff\xda"), picture.rfind(b"\xff\xd9")
    header = picture[last:last + 2 + struct.unpack(">H", picture[last + 2:last + 4])[0]]
    # Stuffed bytes keep FF DA out of the coded data: each is a scan's header.
    more = 1500 if total is None else total - picture.count(b"\xff\xda")
    with open(path, "wb") as out:
        out.write(picture[:end] + (header + b"\0\0") * more + picture[end:])


def corrupt_entropy():
    picture = bytearray(source_bytes())
    middle = len(picture) // 2
    for at in range(middle, middle + 400, 7):
        picture[at] = (picture[at] * 31 + 17) & 0xFF
        if picture[at] == 0xFF:
            picture[at] = 0xFE
    return bytes(picture)


def second_frame_header():
    """The project's picture, 500 x 300 as it is stored (so SDL_image decodes it), with a copy
    of its frame header in the middle of its scan: libjpeg stops on it once the scan is read."""
    picture = source_bytes()
    frame = picture.index(b"\xff\xc0")
    header = picture[frame:frame + 2 + int.from_bytes(picture[frame + 2:frame + 4], "big")]
    scan = picture.index(b"\xff\xda")
    middle = (scan + len(picture)) // 2
    return picture[:middle] + header + picture[middle:]


def tiff_in_one_large_tile(path):
    """A 16 x 16 RGB TIFF stored in one 8192 x 8192 tile, deflated to a few hundred KB: libtiff
    decodes a tile whole, however little of it the picture shows."""
    tile = zlib.compress(bytes(8192 * 8192 * 3), 9)
    entries = [(256, 3, 1, 16), (257, 3, 1, 16), (258, 3, 3, None), (259, 3, 1, 8), (262, 3, 1, 2),
               (277, 3, 1, 3), (284, 3, 1, 1), (322, 3, 1, 8192), (323, 3, 1, 8192), (324, 4, 1, None),
               (325, 4, 1, len(tile))]
    directory = 8
    extra = directory + 2 + len(entries) * 12 + 4  # the bits per sample, then the tile
    data = extra + 6
    body = b""
    for tag, kind, count, value in entries:
        if tag == 258:
            value = extra
        elif tag == 324:
            value = data
        body += struct.pack("<HHI", tag, kind, count) + (struct.pack("<HH", value, 0) if kind == 3 else
                                                         struct.pack("<I", value))
    with open(path, "wb") as out:
        out.write(b"II*\0" + struct.pack("<I", directory) + struct.pack("<H", len(entries)) + body +
                  struct.pack("<I", 0) + struct.pack("<HHH", 8, 8, 8) + tile)


def png_claiming(width, height, interlaced=False):
    """The picture as a PNG whose header claims another size (its checksum made again)."""
    def make(path):
        convert("PNG24")(path)
        with open(path, "r+b") as png:
            png.seek(12)
            header = bytearray(png.read(17))
            header[4:12] = struct.pack(">II", width, height)
            header[16] = 1 if interlaced else 0
            png.seek(12)
            png.write(bytes(header) + struct.pack(">I", zlib.crc32(bytes(header))))
    return make


def png_described(path):
    """The picture's colours in Adobe RGB, said by gAMA and cHRM chunks alone, no profile: read
    through them, they are the picture's own again."""
    convert(*IN_ADOBE_RGB, "-strip", "PNG24")(path)
    with open(path, "rb") as png:
        data = png.read()

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    described = chunk(b"gAMA", struct.pack(">I", 45455)) + chunk(
        b"cHRM", struct.pack(">8I", 31270, 32900, 64000, 33000, 21000, 71000, 15000, 6000))
    with open(path, "wb") as png:
        png.write(data[:33] + described + data[33:])  # after the signature and IHDR


def oversized(path):
    """The picture followed by a hole that makes the file larger than any picture may be."""
    with open(path, "wb") as out:
        out.write(source_bytes())
        out.truncate(257 << 20)


def write_turned_jpeg(path, upright, rotate, orientation):
    """The upright picture stored turned by rotate degrees clockwise, with the EXIF orientation
    (in an APP1 Exif segment, big-endian, as cameras write it) that stands it up again."""
    jpeg = subprocess.run(["convert", upright, "-rotate", str(rotate), "-quality", "92", "jpeg:-"], check=True,
                          capture_output=True).stdout
    tiff = b"MM\0\x2a" + struct.pack(">IHHHIHH", 8, 1, 0x0112, 3, 1, orientation, 0) + b"\0" * 4
    segment = b"Exif\0\0" + tiff
    with open(path, "wb") as out:
        out.write(jpeg[:2] + b"\xff\xe1" + struct.pack(">H", len(segment) + 2) + segment + jpeg[2:])


def write_turned_png(path, upright, rotate, orientation):
    """The upright picture as a PNG stored turned, with the orientation that stands it up
    again in an eXIf chunk (little-endian) before its data, as phones and editors write it."""
    png = subprocess.run(["convert", upright, "-rotate", str(rotate), "png24:-"], check=True, capture_output=True).stdout
    tiff = b"II\x2a\0" + struct.pack("<IHHHIHH", 8, 1, 0x0112, 3, 1, orientation, 0) + b"\0" * 4
    chunk = struct.pack(">I", len(tiff)) + b"eXIf" + tiff + struct.pack(">I", zlib.crc32(b"eXIf" + tiff))
    header_end = 8 + 8 + 13 + 4  # the signature and IHDR
    with open(path, "wb") as out:
        out.write(png[:header_end] + chunk + png[header_end:])


def turned_with_exif(rotate, orientation):
    return lambda path: write_turned_jpeg(path, SOURCE, rotate, orientation)


def symlink_to(target):
    def make(path):
        os.symlink(target, path)
    return make


def symlink_loop(path):
    os.symlink("background.jpg", path)


def directory(path):
    os.mkdir(path)


def fifo(path):
    os.mkfifo(path)


def unreadable(path):
    convert("JPEG")(path)
    os.chmod(path, 0)


def gif_of(width, height):
    """A GIF of one colour, its LZW codes cleared before each pixel so they stay 3 bits."""
    def write_gif(path):
        # Clear (4) then colour 0, 3 bits each: every pixel is the same 6 bits, 4 pixels in 3 bytes.
        pixels = width * height
        data = bytearray(bytes([0x04, 0x41, 0x10]) * (pixels // 4))
        bits, count = 0, 0
        for code in [4, 0] * (pixels % 4) + [5]:
            bits |= code << count
            count += 3
        data += bits.to_bytes((count + 7) // 8, "little")
        blocks = b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255))
        with open(path, "wb") as out:
            out.write(b"GIF89a" + struct.pack("<HHBBB", width, height, 0x81, 0, 0) + bytes([200, 60, 40] + [0] * 9) +
                      b"," + struct.pack("<HHHHB", 0, 0, width, height, 0) + bytes([2]) + blocks + b"\0;")
    return write_gif


def png_of(width, height):
    """An 8-bit RGB PNG of one colour, of a size ImageMagick will not make."""
    def write_png(path):
        rows = (b"\0" + bytes([200, 60, 40]) * width) * height

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                      chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
    return write_png


def cut_made(*arguments, fraction):
    """A picture ImageMagick wrote, cut short."""
    def make(path):
        convert(*arguments)(path)
        with open(path, "rb") as made:
            data = made.read()
        with open(path, "wb") as out:
            out.write(data[:int(len(data) * fraction)])
    return make


def avif_grid(width, height, columns, rows):
    """An AVIF as avifenc --grid writes it: the picture enlarged with some grain, in columns x
    rows tiles, each an AV1 image of its own."""
    def make(path):
        source = path + ".png"
        run("convert", SOURCE, "-resize", f"{width}x{height}!", "-attenuate", "0.3", "+noise", "Gaussian", source)
        run("avifenc", "-s", "10", "-g", f"{columns}x{rows}", source, path, stdout=subprocess.DEVNULL)
        os.remove(source)
    return make


def png_bytes(width, height, colour_type, row):
    """A PNG of 8-bit samples whose every row is row (its filter byte first)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(row * height, 1)) +
            chunk(b"IEND", b""))


def avif_coded_larger(path):
    """An AVIF whose AV1 frame is 8192 x 8192 (flat grey, so the file stays small) behind an ispe
    saying 500 x 300: the frame is refused before it is decoded."""
    source = path + ".png"
    with open(source, "wb") as out:  # beyond what ImageMagick's policy lets it make
        out.write(png_bytes(8192, 8192, 0, b"\0" + b"\x80" * 8192))
    run("avifenc", "-s", "10", source, path, stdout=subprocess.DEVNULL)
    os.remove(source)
    with open(path, "rb") as made:
        data = made.read()
    ispe = data.index(b"ispe")
    data = data[:ispe + 8] + struct.pack(">II", 500, 300) + data[ispe + 16:]
    with open(path, "wb") as out:
        out.write(data)


def av1_zeroed(path):
    """An AVIF whose AV1 data begins with zeros, which dav1d says on stderr itself ("Unknown OBU
    type") before libavif gives up: the line must still be the program's one."""
    convert("AVIF")(path)
    with open(path, "rb") as made:
        data = bytearray(made.read())
    start = data.index(b"mdat") + 4
    data[start:start + 40] = bytes(40)
    with open(path, "wb") as out:
        out.write(data)


cut_webp = cut_made("WEBP", fraction=0.6)
cut_tiff = cut_made("-compress", "lzw", "TIFF", fraction=0.6)


def damaged_made(*arguments):
    """A picture ImageMagick wrote, whole but for 64 bytes of its middle strip, overwritten."""
    def make(path):
        convert(*arguments)(path)
        with open(path, "rb") as made:
            data = bytearray(made.read())
        middle = len(data) // 2
        data[middle:middle + 64] = b"\xff" * 64
        with open(path, "wb") as out:
            out.write(data)
    return make


def boxes(data, start=0, end=None):
    """The ISO media boxes between start and end: (type, where its contents start, end)."""
    end = len(data) if end is None else end
    while start + 8 <= end:
        size, kind = struct.unpack(">I4s", data[start:start + 8])
        yield kind, start + 8, start + size
        start += size


def box(kind, payload, version=None):
    if version is not None:
        payload = struct.pack(">I", version << 24) + payload
    return struct.pack(">I4s", 8 + len(payload), kind) + payload


def hevc_of(heic):
    """The HEVC decoder configuration (its hvcC box) and coded data of a one-image HEIC."""
    meta = next((s, e) for k, s, e in boxes(heic) if k == b"meta")
    inner = dict((k, (s, e)) for k, s, e in boxes(heic, meta[0] + 4, meta[1]))
    ipco = next((s, e) for k, s, e in boxes(heic, *inner[b"iprp"]) if k == b"ipco")
    hvcc = next(heic[s - 8:e] for k, s, e in boxes(heic, *ipco) if k == b"hvcC")
    iloc = heic[inner[b"iloc"][0]:inner[b"iloc"][1]]
    # One item, one extent: version and flags, sizes, the item count, then the item's fields.
    version = iloc[0]
    offset_size, length_size, base_size = iloc[4] >> 4, iloc[4] & 15, iloc[5] >> 4
    at = 6 + (2 if version < 2 else 4)  # to the item's ID
    at += 2 if version < 2 else 4
    at += 2 if version in (1, 2) else 0  # construction method
    at += 2  # data reference index
    base = int.from_bytes(iloc[at:at + base_size], "big")
    at += base_size + 2  # base offset, extent count
    offset = base + int.from_bytes(iloc[at:at + offset_size], "big")
    length = int.from_bytes(iloc[at + offset_size:at + offset_size + length_size], "big")
    return hvcc, heic[offset:offset + length]


def grid_heic(width, height, turns, hvcc, tiles, primaries=None, mirror=None, transfer=13, matrix=6):
    """A HEIC of width x height as phones write them: a grid of 512 x 512 HEVC tiles (tiles: the
    coded data of each, row by row, all of the one configuration hvcc), turned by irot and then
    mirrored by an imir of the axis given if any, its colours in the given primaries (an nclx
    colour signal's code, with the transfer and matrix codes given: sRGB's curve and BT.601's
    matrix unless told) if any."""
    columns, rows = (width + 511) // 512, (height + 511) // 512
    count = columns * rows
    assert len(tiles) == count
    ids = range(2, 2 + count)
    hdlr = box(b"hdlr", struct.pack(">I4s12sB", 0, b"pict", b"", 0), 0)
    pitm = box(b"pitm", struct.pack(">H", 1), 0)
    infe = box(b"infe", struct.pack(">HH4sB", 1, 0, b"grid", 0), 2)
    infe += b"".join(box(b"infe", struct.pack(">HH4sB", i, 0, b"hvc1", 0), 2 | 0) for i in ids)
    iinf = box(b"iinf", struct.pack(">H", 1 + count) + infe, 0)
    iref = box(b"iref", box(b"dimg", struct.pack(">HH", 1, count) + b"".join(struct.pack(">H", i) for i in ids)), 0)
    properties = [hvcc, box(b"ispe", struct.pack(">II", 512, 512), 0),
                  box(b"ispe", struct.pack(">II", width, height), 0), box(b"irot", bytes([turns & 3]))]
    grid_properties = [0x83] + ([0x84] if turns else [])
    if mirror is not None:
        properties.append(box(b"imir", bytes([mirror])))
        grid_properties.append(0x80 | len(properties))
    if primaries is not None:
        properties.append(box(b"colr", b"nclx" + struct.pack(">HHHB", primaries, transfer, matrix, 0x80)))
        grid_properties.append(0x80 | len(properties))
    ipma = struct.pack(">IHB", 1 + count, 1, len(grid_properties)) + bytes(grid_properties)
    ipma += b"".join(struct.pack(">HBBB", i, 2, 0x81, 0x02) for i in ids)
    iprp = box(b"iprp", box(b"ipco", b"".join(properties)) + box(b"ipma", ipma, 0))
    idat = box(b"idat", struct.pack(">BBBBHH", 0, 0, rows - 1, columns - 1, width, height))
    ftyp = box(b"ftyp", b"heic" + struct.pack(">I", 0) + b"mif1heic")

    # Each distinct tile is stored once; the same tile again points at the same bytes.
    stored = {}
    for tile in tiles:
        stored.setdefault(tile, sum(len(t) for t in stored))

    def iloc_box(mdat_data):
        entries = struct.pack(">HHHHII", 1, 1, 0, 1, 0, 8)
        entries += b"".join(struct.pack(">HHHHII", i, 0, 0, 1, mdat_data + stored[tile], len(tile))
                            for i, tile in zip(ids, tiles))
        return box(b"iloc", struct.pack(">BBH", 0x44, 0, 1 + count) + entries, 1)
    head = lambda place: ftyp + box(b"meta", hdlr + pitm + iinf + iref + iprp + idat + iloc_box(place), 0)
    place = len(head(0)) + 8
    return head(place) + box(b"mdat", b"".join(stored))


def nested_grid_heic(hvcc, tile, levels, across):
    """A HEIC whose primary image is a grid of across x across grids, and so on levels deep,
    down to one 512 x 512 HEVC tile named again and again: a few hundred bytes more than the tile
    that a decoder following them would spend (across squared) to the power levels tile decodes
    on, each level's threads starting threads of their own."""
    # (id, side, the ids it is made of, or None for the tile)
    items = [(1, 512, None)]
    for level in range(1, levels + 1):
        items.append((1 + level, 512 * across ** level, [level] * (across * across)))
    hdlr = box(b"hdlr", struct.pack(">I4s12sB", 0, b"pict", b"", 0), 0)
    pitm = box(b"pitm", struct.pack(">H", items[-1][0]), 0)
    infe = b"".join(box(b"infe", struct.pack(">HH4sB", i, 0, b"hvc1" if parts is None else b"grid", 0), 2)
                    for i, _, parts in items)
    iinf = box(b"iinf", struct.pack(">H", len(items)) + infe, 0)
    iref = box(b"iref", b"".join(box(b"dimg", struct.pack(">HH", i, len(parts)) +
                                     b"".join(struct.pack(">H", p) for p in parts))
                                 for i, _, parts in items if parts is not None), 0)
    # The tile's hvcC, then an ispe of each item's side.
    properties = [hvcc] + [box(b"ispe", struct.pack(">II", side, side), 0) for _, side, _ in items]
    entries = b"".join(struct.pack(">HB", i, 2) + bytes([0x81, 0x82]) if parts is None else
                       struct.pack(">HBB", i, 1, 0x82 + n) for n, (i, _, parts) in enumerate(items))
    iprp = box(b"iprp", box(b"ipco", b"".join(properties)) + box(b"ipma", struct.pack(">I", len(items)) + entries, 0))
    grids = [struct.pack(">BBBBII", 0, 1, across - 1, across - 1, side, side) for _, side, parts in items[1:]]
    idat = box(b"idat", b"".join(grids))
    ftyp = box(b"ftyp", b"heic" + struct.pack(">I", 0) + b"mif1heic")

    def iloc_box(mdat_data):
        entries = struct.pack(">HHHHII", 1, 0, 0, 1, mdat_data, len(tile))
        entries += b"".join(struct.pack(">HHHHII", i, 1, 0, 1, 12 * n, 12) for n, (i, _, _) in enumerate(items[1:]))
        return box(b"iloc", struct.pack(">BBH", 0x44, 0, len(items)) + entries, 1)
    head = lambda place: ftyp + box(b"meta", hdlr + pitm + iinf + iref + iprp + idat + iloc_box(place), 0)
    place = len(head(0)) + 8
    return head(place) + box(b"mdat", tile)


def heic_nested_grid(levels, across):
    """A grid of grids (nested_grid_heic) of the picture's tile, as ImageMagick encodes it."""
    def make(path):
        tile_path = path + ".tile.heic"
        run("convert", SOURCE, "-resize", "512x512!", tile_path)
        with open(tile_path, "rb") as made:
            hvcc, data = hevc_of(made.read())
        os.remove(tile_path)
        with open(path, "wb") as out:
            out.write(nested_grid_heic(hvcc, data, levels, across))
    return make


def heic_grid(width, height, turns=0, grain=(), mirror=None):
    """A grid HEIC (grid_heic) of width x height whose tiles are all the same HEVC tile, encoded
    once by ImageMagick with the grain given, so the file stays small."""
    def make(path):
        tile_path = path + ".tile.heic"
        run("convert", SOURCE, "-resize", "512x512!", *grain, tile_path)
        with open(tile_path, "rb") as made:
            hvcc, data = hevc_of(made.read())
        os.remove(tile_path)
        count = ((width + 511) // 512) * ((height + 511) // 512)
        with open(path, "wb") as out:
            out.write(grid_heic(width, height, turns, hvcc, [data] * count, mirror=mirror))
    return make


def heic_grid_of(source, turns=0, primaries=None, mirror=None):
    """A grid HEIC (grid_heic) of the picture in source, each 512 x 512 tile of it (the last row
    and column filled out with black) encoded on its own by ImageMagick, as a phone's encoder
    does."""
    def make(path):
        width, height = (int(n) for n in subprocess.run(["identify", "-format", "%w %h", source], check=True,
                                                         capture_output=True, text=True).stdout.split())
        columns, rows = (width + 511) // 512, (height + 511) // 512
        folder = path + ".tiles"
        os.mkdir(folder)
        run("convert", source, "-background", "black", "-gravity", "northwest", "-extent",
            f"{columns * 512}x{rows * 512}", "-crop", "512x512", "+repage", os.path.join(folder, "%04d.png"))

        def encode(number):
            tile = os.path.join(folder, f"{number:04d}")
            run("convert", tile + ".png", "-quality", "90", tile + ".heic")
            with open(tile + ".heic", "rb") as made:
                return hevc_of(made.read())
        with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
            coded = list(pool.map(encode, range(columns * rows)))
        shutil.rmtree(folder)
        # The encoder writes the same configuration for every tile of one size and quality.
        assert all(hvcc == coded[0][0] for hvcc, _ in coded)
        with open(path, "wb") as out:
            out.write(grid_heic(width, height, turns, coded[0][0], [data for _, data in coded], primaries, mirror))
    return make


def heic_grid_turned(width, height, turns, mirror):
    """The picture at width x height as a grid HEIC of its own tiles (heic_grid_of), turned and
    mirrored."""
    def make(path):
        source = path + ".png"
        run("convert", SOURCE, "-resize", f"{width}x{height}!", source)
        heic_grid_of(source, turns=turns, mirror=mirror)(path)
        os.remove(source)
    return make


def small_grid_heic(folder, rows=1, columns=2, width=640, height=400):
    """A 640 x 400 grid HEIC of two tiles, turned and mirrored, whose grid says it has the rows,
    columns and output size given: as made, or crafted to disagree with its ispe and tiles."""
    tile_path = os.path.join(folder, "tile.heic")
    run("convert", SOURCE, "-resize", "512x512!", tile_path)
    with open(tile_path, "rb") as made:
        hvcc, data = hevc_of(made.read())
    os.remove(tile_path)
    grid = grid_heic(640, 400, 1, hvcc, [data] * 2, mirror=0)
    return grid.replace(struct.pack(">BBBBHH", 0, 0, 0, 1, 640, 400),
                        struct.pack(">BBBBHH", 0, 0, rows - 1, columns - 1, width, height), 1)


def heic_grid_output(width, height):
    """A grid HEIC whose ispe says 640 x 400 and whose grid puts out width x height."""
    def make(path):
        with open(path, "wb") as out:
            out.write(small_grid_heic(os.path.dirname(path), width=width, height=height))
    return make


def crafted_heic_seeds(folder):
    """Grid HEICs whose parts disagree, for the fuzzer to start from: a grid's output far larger
    than its ispe, an ispe larger than its output, more tiles named than its rows and columns
    hold, one as made, turned and mirrored, and a grid of grids."""
    for name, grid in (("grid-turned-mirrored.heic", small_grid_heic(folder)),
                       ("grid-output-30000.heic", small_grid_heic(folder, width=30000, height=30000)),
                       ("grid-output-smaller-than-ispe.heic", small_grid_heic(folder, width=320, height=200)),
                       ("grid-more-rows-than-tiles.heic", small_grid_heic(folder, rows=4))):
        with open(os.path.join(folder, name), "wb") as out:
            out.write(grid)
    heic_nested_grid(2, 2)(os.path.join(folder, "grid-of-grids.heic"))


def cases():
    """(name, maker, outcome, text the refusal must hold)."""
    return [
        ("baseline", convert("JPEG"), RUNS, None),
        ("progressive", from_ppm("jpegtran", "-progressive"), RUNS, None),
        ("arithmetic", from_ppm("jpegtran", "-arithmetic"), RUNS, None),
        ("subsampled-420", convert("-sampling-factor", "2x2", "JPEG"), RUNS, None),
        ("subsampled-422", convert("-sampling-factor", "2x1", "JPEG"), RUNS, None),
        ("subsampled-444", convert("-sampling-factor", "1x1", "JPEG"), RUNS, None),
        ("grayscale", convert("-colorspace", "Gray", "JPEG"), RUNS, None),
        ("rgb-colour-space", from_ppm("cjpeg", "-rgb", "-quality", "90"), RUNS, None),
        ("png", convert("PNG24"), RUNS, None),
        ("png-exif-turned-6", lambda path: write_turned_png(path, SOURCE, -90, 6), RUNS, None),
        ("png-exif-turned-3", lambda path: write_turned_png(path, SOURCE, 180, 3), RUNS, None),
        ("png-with-alpha", convert("-alpha", "set", "-channel", "A", "-evaluate", "set", "50%", "+channel", "PNG32"), RUNS, None),
        ("gif", convert("GIF"), RUNS, None),
        ("gif-16383-wide", gif_of(16383, 2), RUNS, None),
        ("gif-16384-wide", gif_of(16384, 2), RUNS, None),
        ("png-20000x10", png_of(20000, 10), RUNS, None),
        # 35 bytes: a screen 65535 pixels square, around an image of one pixel.
        ("gif-screen-65535-square", write(lambda: b"GIF89a" + struct.pack("<HH", 65535, 65535) + bytes([0x80, 0, 0]) +
                                          bytes([0, 0, 0, 255, 255, 255]) + b"\x2c" + struct.pack("<HHHH", 0, 0, 1, 1) +
                                          bytes([0, 2, 2, 0x4c, 0x01, 0]) + b"\x3b"),
         REFUSED, "the GIF picture is 65535 x 65535 pixels, more than the 500.0 megapixels it may have here"),
        ("bmp-24-bit", convert("BMP3"), RUNS, None),
        ("truncated-10", truncated(0.10), RUNS, None),
        ("truncated-50", truncated(0.50), RUNS, None),
        ("truncated-99", truncated(0.99), RUNS, None),
        ("corrupt-entropy", write(corrupt_entropy), RUNS, None),
        ("cmyk", convert("-colorspace", "CMYK", "JPEG"), RUNS, None),
        ("exif-turned-8", turned_with_exif(90, 8), RUNS, None),
        ("adobe-rgb", convert(*IN_ADOBE_RGB, "JPEG"), RUNS, None),
        ("adobe-rgb-png", convert(*IN_ADOBE_RGB, "PNG24"), RUNS, None),
        ("adobe-rgb-png-gamma-chrm", png_described, RUNS, None),
        ("size-1x1", convert("-resize", "1x1!", "JPEG"), RUNS, None),
        ("size-499x300", convert("-resize", "499x300!", "JPEG"), RUNS, None),
        ("size-500x299", convert("-resize", "500x299!", "JPEG"), RUNS, None),
        ("size-640x480", convert("-resize", "640x480!", "JPEG"), RUNS, None),
        ("size-4000x3000", convert("-resize", "4000x3000!", "JPEG"), RUNS, None),
        ("panorama-12000x400", convert("-resize", "12000x400!", "JPEG"), RUNS, None),
        ("claims-16000x44000", claiming(16000, 44000), RUNS, None),
        ("claims-16000x65000", claiming(16000, 65000), RUNS, None),
        ("claims-65535x65535", claiming(65535, 65535), REFUSED, "Maximum supported image dimension is 65500 pixels"),
        ("progressive-claims-16000x44000", progressive_claiming(16000, 44000), REFUSED,
         "the JPEG picture is 16000 x 44000 pixels and progressive: it needs 4029 MB, more than the 256 MB"),
        ("progressive-many-scans", many_scans("1000x600"), REFUSED,
         "cannot decode the JPEG picture: it has more than 1000 scans"),
        # The window's size, which SDL_image decodes whole.
        ("progressive-many-scans-500x300", many_scans("500x300"), REFUSED,
         "cannot decode the JPEG picture: it has more than 1000 scans"),
        # At the limit and one past it, on the road's own decoder and on SDL_image's.
        ("progressive-1000-scans", many_scans("1000x600", total=1000), RUNS, None),
        ("progressive-1001-scans", many_scans("1000x600", total=1001), REFUSED,
         "cannot decode the JPEG picture: it has more than 1000 scans"),
        ("progressive-1000-scans-500x300", many_scans("500x300", total=1000), RUNS, None),
        ("progressive-1001-scans-500x300", many_scans("500x300", total=1001), REFUSED,
         "cannot decode the JPEG picture: it has more than 1000 scans"),
        ("png-claims-huge", png_claiming(100000, 100000), REFUSED,
         "the PNG picture is 100000 x 100000 pixels, more than the 500.0 megapixels it may have here"),
        ("png-claims-999999x126-interlaced", png_claiming(999999, 126, interlaced=True), REFUSED,
         "the PNG picture is 999999 x 126 pixels, more than the 8.3 megapixels it may have here; saved without "
         "interlacing it may be larger"),
        ("png-4000x3000", convert("-resize", "4000x3000!", "PNG24"), RUNS, None),
        ("png-5120x2880", convert("-resize", "5120x2880!", "PNG24"), RUNS, None),
        ("png-4000x3000-interlaced", convert("-resize", "4000x3000!", "-interlace", "PNG", "PNG24"), REFUSED,
         "the PNG picture is 4000 x 3000 pixels, more than the 8.3 megapixels it may have here; saved without"),
        ("progressive-4000x3000", convert("-resize", "4000x3000!", "-sampling-factor", "1x1", "-interlace", "JPEG",
                                          "JPEG"), RUNS, None),
        ("png-3840x2160", convert("-resize", "3840x2160!", "PNG24"), RUNS, None),
        ("oversized-file", oversized, REFUSED, "bytes, more than the 268435456 a picture may take"),
        ("empty", write(b""), REFUSED, "the file is empty"),
        ("text", write(b"not a picture at all\n"), REFUSED,
         "not a JPEG, PNG, GIF, BMP, WebP, TIFF, HEIC or AVIF picture"),
        ("webp", convert("WEBP"), RUNS, None),
        ("webp-lossless-alpha", convert("-alpha", "set", "-channel", "A", "-evaluate", "set", "50%", "+channel",
                                        "-define", "webp:lossless=true", "WEBP"), RUNS, None),
        ("webp-adobe-rgb", convert(*IN_ADOBE_RGB, "-define", "webp:lossless=true", "WEBP"), RUNS, None),
        ("webp-4000x3000", convert("-resize", "4000x3000!", "WEBP"), RUNS, None),
        ("webp-cut-short", cut_webp, REFUSED, "cannot decode the WebP picture: the file is cut short"),
        ("heic", convert("HEIC"), RUNS, None),
        ("heic-4000x3000", convert("-resize", "4000x3000!", "HEIC"), RUNS, None),
        ("heic-grid-8064x6048-turned", heic_grid(8064, 6048, turns=1), RUNS, None),
        # irot then imir, each way: the fit turns and mirrors them as libheif would.
        ("heic-grid-mirrored-1", heic_grid_turned(1100, 700, 0, 1), RUNS, None),
        ("heic-grid-turned-1-mirrored-0", heic_grid_turned(1100, 700, 1, 0), RUNS, None),
        ("heic-grid-turned-3-mirrored-1", heic_grid_turned(700, 1100, 3, 1), RUNS, None),
        ("heic-grid-turned-2", heic_grid_turned(1100, 700, 2, None), RUNS, None),
        ("heic-grid-10240x6144", heic_grid(10240, 6144), REFUSED,
         "the HEIC picture is 10240 x 6144 pixels, more than the 50.0 megapixels it may have here"),
        ("heic-cut-short", cut_made("HEIC", fraction=0.5), REFUSED, "cannot decode the HEIC picture: "),
        # A grid putting out far more than its ispe says is refused before libheif makes room
        # for it; one putting out less is shown at its own size.
        ("heic-grid-output-30000x30000", heic_grid_output(30000, 30000), REFUSED,
         "cannot decode the HEIC picture: Memory allocation error: Security limit exceeded: Image size 30000x30000"),
        ("heic-grid-output-320x200", heic_grid_output(320, 200), RUNS, None),
        ("heic-grid-of-grids", heic_nested_grid(2, 2), REFUSED,
         "cannot decode the HEIC picture: it is a grid of grids, which photos never are"),
        ("avif", convert("AVIF"), RUNS, None),
        ("avif-4000x3000", convert("-resize", "4000x3000!", "-define", "heic:speed=9", "AVIF"), RUNS, None),
        ("avif-grid-4096x3072", avif_grid(4096, 3072, 16, 12), RUNS, None),
        ("avif-grid-of-256-tiles", avif_grid(1024, 1024, 16, 16), RUNS, None),
        ("avif-grid-of-272-tiles", avif_grid(1088, 1024, 17, 16), REFUSED,
         "the AVIF picture is a grid of 272 tiles, more than the 256 it may have here"),
        ("avif-cut-short", cut_made("AVIF", fraction=0.5), REFUSED, "cannot decode the AVIF picture: "),
        ("avif-broken-av1", av1_zeroed, REFUSED, "cannot decode the AVIF picture: "),
        ("avif-coded-8192x8192-behind-500x300", avif_coded_larger, REFUSED, "cannot decode the AVIF picture: "),
        ("tiff", convert("TIFF"), RUNS, None),
        ("bigtiff", convert("-compress", "zip", "TIFF64"), RUNS, None),
        ("tiff-tiled-alpha", convert("-alpha", "set", "-channel", "A", "-evaluate", "set", "50%", "+channel",
                                     "-define", "tiff:tile-geometry=64x64", "-compress", "zip", "TIFF"), RUNS, None),
        ("tiff-grey-16-bit", convert("-colorspace", "Gray", "-depth", "16", "TIFF"), RUNS, None),
        ("tiff-jpeg-turned-6", convert("-rotate", "-90", "-orient", "RightTop", "-compress", "jpeg", "TIFF"), RUNS,
         None),
        ("tiff-adobe-rgb", convert(*IN_ADOBE_RGB, "TIFF"), RUNS, None),
        ("tiff-4000x3000", convert("-resize", "4000x3000!", "-compress", "lzw", "TIFF"), RUNS, None),
        ("tiff-one-strip-4000x3000", convert("-resize", "4000x3000!", "-compress", "zip", "-define",
                                                     "tiff:rows-per-strip=3000", "TIFF"),
         REFUSED, "the TIFF picture is 4000 x 3000 pixels, more than the 8.3 megapixels it may have here; saved in "
         "strips or tiles of fewer rows it may be larger"),
        ("tiff-cut-short", cut_tiff, REFUSED, "cannot decode the TIFF picture: "),
        # Strips libtiff cannot decode, read as samples (RGB) or through libtiff's RGBA reading
        # (a palette): refused with libtiff's reason, as a picture cut short is.
        ("tiff-strip-damaged", damaged_made("-compress", "lzw", "-define", "tiff:rows-per-strip=16", "TIFF"), REFUSED,
         "cannot decode the TIFF picture: "),
        ("tiff-palette-strip-damaged", damaged_made("-colors", "12", "-type", "Palette", "-compress", "lzw", "-define",
                                                    "tiff:rows-per-strip=16", "TIFF"), REFUSED,
         "cannot decode the TIFF picture: "),
        ("tiff-16x16-in-one-8192-tile", tiff_in_one_large_tile, REFUSED,
         "the TIFF picture is 16 x 16 pixels in tiles of 8192 x 8192, more than the 8.3 megapixels a tile may have "
         "here"),
        ("cut-in-header", write(lambda: source_bytes()[:100]), REFUSED, "cannot decode the JPEG picture: "),
        ("stored-size-second-frame-header", write(second_frame_header), REFUSED,
         "cannot decode the JPEG picture: Invalid JPEG file structure: two SOF markers"),
        ("missing", None, REFUSED, "No such file or directory"),
        ("dangling-symlink", symlink_to("nowhere.jpg"), REFUSED, "No such file or directory"),
        ("symlink-loop", symlink_loop, REFUSED, "Too many levels of symbolic links"),
        ("directory", directory, REFUSED, "not a regular file"),
        ("fifo", fifo, REFUSED, "not a regular file"),
        ("unreadable", unreadable, REFUSED, "Permission denied"),
    ]


# Made afresh each time: they are no pictures, or their size or rights are the point.
NOT_KEPT = {"oversized", "unreadable"}


def kept_pictures():
    """Where the pictures made are kept between runs (RIPPLES_CORPUS_CACHE, which the test
    command sets inside its build folder), under the digest of this script and the source
    picture, or None."""
    root = os.environ.get("RIPPLES_CORPUS_CACHE")
    if not root:
        return None
    digest = hashlib.sha256()
    with open(os.path.abspath(__file__), "rb") as script:
        digest.update(script.read())
    digest.update(source_bytes())
    return os.path.join(root, digest.hexdigest()[:16])


def make_corpus(folder, names=None):
    """The corpus's pictures in folder, one folder a case: every case, or those named."""
    kept = kept_pictures()
    for name, maker, _, _ in cases():
        if names is not None and name not in names:
            continue
        case = os.path.join(folder, name)
        os.makedirs(case, exist_ok=True)
        if maker is None:
            continue
        path = os.path.join(case, "background.jpg")
        copy = os.path.join(kept, name) if kept and name not in NOT_KEPT else None
        if copy and os.path.isfile(copy):
            shutil.copyfile(copy, path)
            continue
        maker(path)
        if copy and os.path.isfile(path) and not os.path.islink(path):
            os.makedirs(kept, exist_ok=True)
            # (Each part of the corpus test may be making it at once.)
            part = f"{copy}.{os.getpid()}.part"
            shutil.copyfile(path, part)
            os.replace(part, copy)


if __name__ == "__main__":
    make_corpus(sys.argv[1])
