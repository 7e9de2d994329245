#!/usr/bin/env python3
"""Draws the dialog edition's icon: a sheet of paper handed on by an arrow, as a
Windows .ico with two 16-colour images (32x32 and 16x16).

    python3 tools/make_quorlan_icon.py quorlan/res/Quorlan.ico
"""
import struct
import sys

# The standard 16-colour palette, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, GREY, SILVER, WHITE, NAVY, BLUE, TEAL, YELLOW = 0, 8, 7, 15, 4, 12, 6, 11
CLEAR = None


def picture(size):
    """A page with a folded corner and text lines, and an arrow leaving it."""
    s = size / 32.0
    pixels = [[CLEAR] * size for _ in range(size)]

    def fill(x0, y0, x1, y1, colour):
        for y in range(int(y0 * s), max(int(y1 * s), int(y0 * s) + 1)):
            for x in range(int(x0 * s), max(int(x1 * s), int(x0 * s) + 1)):
                if 0 <= x < size and 0 <= y < size:
                    pixels[y][x] = colour

    # The page, outlined, with its corner folded.
    fill(3, 2, 20, 30, BLACK)
    fill(4, 3, 19, 29, WHITE)
    for y in range(size):
        for x in range(size):
            u, v = x / s - 13, y / s - 2  # position inside the corner's square
            if 0 <= u < 7 and 0 <= v < 7:
                if u > v + 1:
                    pixels[y][x] = CLEAR
                elif u >= v:
                    pixels[y][x] = BLACK
                elif v >= 6 or u < 1:
                    pixels[y][x] = BLACK
                else:
                    pixels[y][x] = SILVER
    # Text lines.
    for y in (11, 14, 17, 20, 23):
        fill(6, y, 16 if y != 23 else 12, y + 1, NAVY if size > 16 else GREY)
    # The arrow, going right out of the page.
    fill(12, 18, 24, 24, BLUE)
    for i in range(8):
        fill(24 + i, 13 + i, 25 + i, 29 - i, BLUE)
    fill(12, 18, 24, 19, NAVY)
    return pixels


def bitmap(pixels):
    """BITMAPINFOHEADER, palette, 4-bit colour rows and the 1-bit mask, bottom-up."""
    size = len(pixels)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in PALETTE)
    colour = b''
    mask = b''
    for row in reversed(pixels):
        nibbles = [0 if p is CLEAR else p for p in row]
        line = bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, size, 2))
        colour += line + b'\0' * (-len(line) % 4)
        bits = 0
        line = b''
        for i, p in enumerate(row):
            bits = (bits << 1) | (1 if p is CLEAR else 0)
            if i % 8 == 7:
                line += bytes([bits])
                bits = 0
        mask += line + b'\0' * (-len(line) % 4)
    return header + palette + colour + mask


def main(path):
    images = [bitmap(picture(32)), bitmap(picture(16))]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip((32, 16), images):
        out += struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    out += b''.join(images)
    with open(path, 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main(sys.argv[1])
