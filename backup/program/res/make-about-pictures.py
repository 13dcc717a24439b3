#!/usr/bin/env python3
"""Draws the about box's three pictures as bitmap files beside this script.

about-back.bmp (320 x 249, 8 bits per pixel): the background;
about-logo.bmp (51 x 17): the name plate; about-icon.bmp (24 x 24): a disk.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write_bmp(name, width, height, bits, pixels, palette=None):
    """pixels(x, y) gives a palette index (8 bits) or an (r, g, b) tuple (24 bits)."""
    row = (width * bits // 8 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):  # bottom-up rows
        line = bytearray()
        for x in range(width):
            p = pixels(x, y)
            line += bytes([p]) if bits == 8 else bytes([p[2], p[1], p[0]])
        data += line + bytes(row - len(line))
    colours = b"".join(bytes([b, g, r, 0]) for r, g, b in (palette or []))
    offset = 14 + 40 + len(colours)
    header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(data), 2835, 2835,
                       len(palette or []), 0)
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(header + info + colours + data)


PANEL = (237, 230, 210)
BORDER = (209, 200, 178)


def background():
    # A dark blue gradient (white credits stay readable) under a panel-coloured band.
    palette = [(int(24 + 40 * i / 199), int(44 + 60 * i / 199), int(78 + 70 * i / 199))
               for i in range(200)]
    palette += [PANEL, BORDER] + [(0, 0, 0)] * 54
    band = 200

    def pixel(x, y):
        if y < 36:
            return band
        if y == 36 or x in (0, 319) or y == 248:
            return band + 1
        return 199 - min(199, (y - 37) * 199 // 211)

    write_bmp("about-back.bmp", 320, 249, 8, pixel, palette)


def logo():
    def pixel(x, y):
        if x in (0, 50) or y in (0, 16):
            return BORDER
        if 3 <= y <= 13 and (x - 4) % 8 < 5 and 4 <= x <= 46:
            return (40, 70, 120)
        return PANEL

    write_bmp("about-logo.bmp", 51, 17, 24, pixel)


def icon():
    def pixel(x, y):
        if 3 <= x <= 20 and 5 <= y <= 18:
            if x in (3, 20) or y in (5, 18):
                return (60, 60, 60)
            if (x - 15) ** 2 + (y - 14) ** 2 <= 4:
                return (220, 40, 40)  # the button
            return (190, 190, 190)
        return (24, 44, 78)

    write_bmp("about-icon.bmp", 24, 24, 24, pixel)


background()
logo()
icon()
