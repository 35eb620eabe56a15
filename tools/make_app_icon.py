#!/usr/bin/env python3
"""Draws the program icon (a blue rounded square with a white "T") and
writes it as a Windows .ico with 16, 24, 32, 48 and 64 pixel images.

Usage: make_app_icon.py OUTPUT.ico
"""
import struct
import sys

BLUE = (0x21, 0x96, 0xF3)  # the theme's seed colour
WHITE = (0xFF, 0xFF, 0xFF)
SAMPLES = 4  # supersampling per axis, for smooth edges


def inside_rounded_square(x, y, radius):
    # Unit square [0, 1]^2 with rounded corners.
    cx = min(max(x, radius), 1 - radius)
    cy = min(max(y, radius), 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_letter(x, y):
    bar = 0.20 <= y <= 0.36 and 0.20 <= x <= 0.80
    stem = 0.20 <= y <= 0.82 and 0.42 <= x <= 0.58
    return bar or stem


def pixel(px, py, size):
    covered = letter = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (px + (sx + 0.5) / SAMPLES) / size
            y = (py + (sy + 0.5) / SAMPLES) / size
            if inside_rounded_square(x, y, 0.2):
                covered += 1
                if inside_letter(x, y):
                    letter += 1
    n = SAMPLES * SAMPLES
    if covered == 0:
        return (0, 0, 0, 0)
    t = letter / covered
    rgb = tuple(round(b * (1 - t) + w * t) for b, w in zip(BLUE, WHITE))
    return rgb + (round(255 * covered / n),)


def dib(size):
    # 32-bit BGRA rows bottom-up, then the 1-bit AND mask (all zero: the
    # alpha channel decides).
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    for py in reversed(range(size)):
        row = bytearray()
        for px in range(size):
            r, g, b, a = pixel(px, py, size)
            row += bytes((b, g, r, a))
        rows.append(bytes(row))
    mask_row = ((size + 31) // 32) * 4
    return header + b"".join(rows) + bytes(mask_row * size)


def main():
    sizes = [16, 24, 32, 48, 64]
    images = [dib(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
