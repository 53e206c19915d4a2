#!/usr/bin/python3
"""Builds every icon file in this folder from icon.svg.

Each size is rendered from the vector source by rsvg-convert (package librsvg2-bin), then decoded
and written again here, so the committed PNGs hold plain 8-bit RGBA and nothing else, and the .ico,
.icns and raw 16x16 RGBA files are assembled from exactly those pixels. Run it after editing
icon.svg and commit the results; the build uses the committed files and never runs this.
"""
import pathlib
import struct
import subprocess
import tempfile
import zlib

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE / "icon.svg"
ICO_SIZES = [16, 24, 32, 48, 64, 128, 256]
# (OSType, pixel size): PNG-bearing icns elements, standard and @2x.
ICNS_ELEMENTS = [(b"icp4", 16), (b"icp5", 32), (b"icp6", 64), (b"ic07", 128), (b"ic08", 256),
                 (b"ic09", 512), (b"ic10", 1024), (b"ic11", 32), (b"ic12", 64), (b"ic13", 256),
                 (b"ic14", 512)]
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def render(size, tmp):
    out = pathlib.Path(tmp) / f"{size}.png"
    subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), "-o", str(out), str(SOURCE)],
                   check=True)
    return decode_png(out.read_bytes())


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def decode_png(data):
    """Returns (width, height, rows of RGBA bytes) of an 8-bit RGBA, non-interlaced PNG."""
    assert data.startswith(PNG_SIGNATURE), "not a PNG"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    width, height, depth, colour, _, _, interlace = header
    assert (depth, colour, interlace) == (8, 6, 0), f"expected 8-bit RGBA, got {header}"
    raw, stride, rows, prev = zlib.decompress(idat), width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            c = prev[i - 4] if i >= 4 else 0
            line[i] = (line[i] + [0, a, prev[i], (a + prev[i]) // 2, paeth(a, prev[i], c)][kind]) & 0xFF
        rows.append(bytes(line))
        prev = line
    return width, height, rows


def encode_png(width, height, rows):
    """Writes IHDR, one IDAT and IEND; each row takes the filter with the smallest residue."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    raw, prev = bytearray(), bytes(width * 4)
    for row in rows:
        candidates = []
        for kind in range(5):
            out = bytearray([kind])
            for i, x in enumerate(row):
                a = row[i - 4] if i >= 4 else 0
                c = prev[i - 4] if i >= 4 else 0
                out.append((x - [0, a, prev[i], (a + prev[i]) // 2, paeth(a, prev[i], c)][kind]) & 0xFF)
            candidates.append((sum(v if v < 128 else 256 - v for v in out[1:]), kind, out))
        raw += min(candidates)[2]
        prev = row
    return (PNG_SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def build_ico(pngs):
    """An icon directory of PNG images, 32 bpp, 1 plane; 256 is written as 0."""
    header = struct.pack("<HHH", 0, 1, len(pngs))
    offset, entries, payload = 6 + 16 * len(pngs), b"", b""
    for size, png in pngs:
        side = 0 if size == 256 else size
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(png), offset + len(payload))
        payload += png
    return header + entries + payload


def build_icns(elements):
    body = b"".join(kind + struct.pack(">I", 8 + len(png)) + png for kind, png in elements)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main():
    sizes = sorted(set(ICO_SIZES) | {size for _, size in ICNS_ELEMENTS})
    with tempfile.TemporaryDirectory() as tmp:
        images = {size: render(size, tmp) for size in sizes}
    pngs = {size: encode_png(*images[size]) for size in sizes}
    # The theme's sizes (hicolor), which the window also offers to the desktop.
    for size in (16, 24, 32, 48, 64, 128):
        (HERE / f"{size}x{size}.png").write_bytes(pngs[size])
    (HERE / "128x128@2x.png").write_bytes(pngs[256])
    (HERE / "icon.ico").write_bytes(build_ico([(size, pngs[size]) for size in ICO_SIZES]))
    (HERE / "icon.icns").write_bytes(build_icns([(kind, pngs[size]) for kind, size in ICNS_ELEMENTS]))
    # The default window icon: the .ico's 16x16 pixels, raw RGBA rows top to bottom.
    (HERE / "16x16.rgba").write_bytes(b"".join(images[16][2]))


if __name__ == "__main__":
    main()
