#!/usr/bin/env python3
"""Draws the set-up tools' icon as tool-icon.ico beside this script: 48 x 48, 32 x 32 and
16 x 16, 32 bits per pixel on a clear ground; a grey tool box with a red handle."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SIZES = [48, 32, 16]


def pixel(x, y, size):
    """(r, g, b, a) of one pixel, y from the top; coordinates in 48ths of the icon."""
    u = (x + 0.5) * 48 / size
    v = (y + 0.5) * 48 / size
    if 4 <= u < 44 and 18 <= v < 42:  # the box
        if u < 6 or u >= 42 or v < 20 or v >= 40:
            return (60, 60, 60, 255)
        if 26 <= v < 29:
            return (90, 90, 90, 255)  # its lid's edge
        return (170, 170, 175, 255)
    if 14 <= u < 34 and 8 <= v < 18 and not (18 <= u < 30 and 12 <= v):  # the handle
        return (200, 40, 40, 255)
    return (0, 0, 0, 0)


def image(size):
    colours = bytearray()
    for y in range(size - 1, -1, -1):  # bottom-up rows
        for x in range(size):
            r, g, b, a = pixel(x, y, size)
            colours += bytes([b, g, r, a])
    mask = bytes(((size + 31) // 32) * 4 * size)  # the alpha channel decides
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(colours) + len(mask),
                       0, 0, 0, 0)
    return info + colours + mask


def main():
    images = [image(size) for size in SIZES]
    offset = 6 + 16 * len(images)
    entries = b""
    for size, data in zip(SIZES, images):
        entries += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(os.path.join(HERE, "tool-icon.ico"), "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, len(images)) + entries + b"".join(images))


if __name__ == "__main__":
    main()
