#!/usr/bin/env python3
"""Draws the program's icon: a 48x48, 8-bit palette image of a monitor showing a framed text line.

Writes src/resources/machinedata.ico. Run it again only to change the picture; the .ico is kept in
the repository so that builds do not need Python.
"""
import struct
import sys

SIZE = 48
palette = [
    (0, 0, 0),        # 0 unused (transparent pixels are masked)
    (40, 40, 48),     # 1 monitor frame, dark
    (96, 100, 112),   # 2 frame highlight
    (0, 60, 160),     # 3 screen, deep blue
    (40, 120, 230),   # 4 screen, light blue
    (255, 255, 255),  # 5 text
    (255, 200, 0),    # 6 frame marks "#"
    (150, 150, 160),  # 7 stand
]
palette += [(0, 0, 0)] * (256 - len(palette))

pixels = [[None] * SIZE for _ in range(SIZE)]  # None = transparent


def fill(x0, y0, x1, y1, colour):
    for y in range(y0, y1):
        for x in range(x0, x1):
            pixels[y][x] = colour


fill(3, 5, 45, 36, 1)       # monitor body
fill(4, 6, 44, 7, 2)        # top highlight
fill(6, 8, 42, 33, 3)       # screen
for y in range(8, 33):      # gradient band
    if y < 14:
        fill(6, y, 42, y + 1, 4)
fill(20, 36, 28, 41, 7)     # neck
fill(13, 41, 35, 44, 7)     # foot
# "#...#": two hash marks around three text bars
for x0 in (9, 35):
    fill(x0 + 1, 16, x0 + 2, 26, 6)
    fill(x0 + 3, 16, x0 + 4, 26, 6)
    fill(x0, 18, x0 + 5, 19, 6)
    fill(x0, 23, x0 + 5, 24, 6)
for row, (x0, x1) in enumerate(((16, 33), (16, 30), (16, 32))):
    fill(x0, 16 + row * 4, x1, 18 + row * 4, 5)

header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 8, 0, 0, 0, 0, 256, 0)
colour_table = b"".join(struct.pack("BBBB", b, g, r, 0) for (r, g, b) in palette)
xor_rows = []
and_rows = []
for y in reversed(range(SIZE)):  # bottom-up
    xor_rows.append(bytes(p if p is not None else 0 for p in pixels[y]))
    bits = 0
    row = bytearray()
    for x in range(SIZE):
        bits = (bits << 1) | (1 if pixels[y][x] is None else 0)
        if x % 8 == 7:
            row.append(bits)
            bits = 0
    row += b"\0" * (-len(row) % 4)
    and_rows.append(bytes(row))
image = header + colour_table + b"".join(xor_rows) + b"".join(and_rows)
assert len(image) == 3752, len(image)

icon_dir = struct.pack("<HHH", 0, 1, 1)
entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 8, len(image), 6 + 16)
out = sys.argv[1] if len(sys.argv) > 1 else "src/resources/machinedata.ico"
with open(out, "wb") as f:
    f.write(icon_dir + entry + image)
