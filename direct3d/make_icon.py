#!/usr/bin/env python3
"""Draws the demos' icon, triangle.ico: one 32 x 32 image in 16 colours.

A yellow triangle with a red rim on a navy tile, standing on a thin white floor line.
Run from anywhere: python3 make_icon.py writes triangle.ico beside this script.
"""
import os
import struct

SIZE = 32
# The standard 16-colour palette, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
NAVY, RED, YELLOW, WHITE = 4, 9, 11, 15
CORNERS = [(16.0, 3.5), (28.5, 26.5), (3.5, 26.5)]  # x right, y down


def edge(a, b, p):
    """Signed distance of p from the line a->b (positive inside, for clockwise corners)."""
    (ax, ay), (bx, by), (px, py) = a, b, p
    length = ((bx - ax) ** 2 + (by - ay) ** 2) ** 0.5
    return ((bx - ax) * (py - ay) - (by - ay) * (px - ax)) / length


def colour_at(x, y):
    centre = (x + 0.5, y + 0.5)
    distances = [edge(CORNERS[i], CORNERS[(i + 1) % 3], centre) for i in range(3)]
    inside = min(distances)
    if inside >= 1.5:
        return YELLOW
    if inside >= 0.0:
        return RED
    if y == 29 and 2 <= x <= 29:
        return WHITE
    return NAVY


def icon_bytes():
    # Colour rows bottom-up, two pixels to a byte, high nibble first.
    xor_rows = b""
    for y in reversed(range(SIZE)):
        row = [colour_at(x, y) for x in range(SIZE)]
        xor_rows += bytes((row[i] << 4) | row[i + 1] for i in range(0, SIZE, 2))
    and_rows = bytes(SIZE * SIZE // 8)  # every pixel opaque
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 4, 0,
                         len(xor_rows) + len(and_rows), 0, 0, 16, 0)
    image = header + palette + xor_rows + and_rows
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


if __name__ == "__main__":
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "triangle.ico")
    with open(path, "wb") as out:
        out.write(icon_bytes())
