#!/usr/bin/env python3
"""Draws the backup window's pictures into the given folder (the "Pic" folder
beside Vazarur.exe), each at the size at which the window shows it:

Banner01.bmp (300 x 88) the left banner, with the program's name;
Banner02.bmp (1700 x 88) the caption bar's face, as wide as the caption bar;
BannerLogo.bmp (136 x 38) the logo, 47 pixels below the window's top;
Mini.bmp (15 x 15), Max.bmp and Maxi.bmp (14 x 15), about.bmp (15 x 15) the
caption bar's buttons: hide, maximise, restore, about.

The banners fade from a light shade into the panel colour of the window, with
the panel border along their foot, so that the title area runs into the panels.
"""
import os
import struct
import sys

PANEL = (237, 230, 210)
BORDER = (209, 200, 178)
LIGHT = (250, 247, 239)
INK = (40, 70, 120)
RED = (200, 40, 40)
HEIGHT = 88

# 5 x 7 capitals, one string of five columns per row.
FONT = {
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "B": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "N": ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "U": ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "X": ["#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"],
    "-": [".....", ".....", ".....", "#####", ".....", ".....", "....."],
    " ": [".....", ".....", ".....", ".....", ".....", ".....", "....."],
}


class Picture:
    def __init__(self, width, height, fill):
        self.width, self.height = width, height
        self.rows = [[fill(x, y) for x in range(width)] for y in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.rows[y][x] = colour

    def box(self, left, top, right, bottom, colour):
        for y in range(top, bottom + 1):
            for x in range(left, right + 1):
                self.put(x, y, colour)

    def frame(self, left, top, right, bottom, colour):
        for x in range(left, right + 1):
            self.put(x, top, colour)
            self.put(x, bottom, colour)
        for y in range(top, bottom + 1):
            self.put(left, y, colour)
            self.put(right, y, colour)

    def text(self, left, top, text, scale, colour):
        """Capitals of FONT, scale pixels per dot, one dot column between letters."""
        for i, letter in enumerate(text):
            for row, dots in enumerate(FONT[letter]):
                for column, dot in enumerate(dots):
                    if dot == "#":
                        x = left + (i * 6 + column) * scale
                        y = top + row * scale
                        self.box(x, y, x + scale - 1, y + scale - 1, colour)

    def save(self, path):
        """A 24-bit bitmap file, rows bottom up, each padded to four bytes."""
        stride = (self.width * 3 + 3) & ~3
        data = bytearray()
        for row in reversed(self.rows):
            line = b"".join(bytes((b, g, r)) for r, g, b in row)
            data += line + bytes(stride - len(line))
        offset = 14 + 40
        header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
        info = struct.pack("<IiiHHIIiiII", 40, self.width, self.height, 1, 24, 0, len(data),
                           2835, 2835, 0, 0)
        with open(path, "wb") as f:
            f.write(header + info + data)


def text_width(text, scale):
    return (len(text) * 6 - 1) * scale


def banner_shade(y):
    """The banners' colour at window row y: light at the top, the panel colour
    from two thirds down, the panel border on the last row."""
    if y == HEIGHT - 1:
        return BORDER
    part = min(1.0, y / (HEIGHT * 2 / 3))
    return tuple(round(a + (b - a) * part) for a, b in zip(LIGHT, PANEL))


def banner(width):
    return Picture(width, HEIGHT, lambda x, y: banner_shade(y))


def enclosure(picture, left, top):
    """A disk enclosure of 30 x 22 pixels with its button."""
    picture.box(left, top, left + 29, top + 21, (190, 190, 190))
    picture.frame(left, top, left + 29, top + 21, (60, 60, 60))
    picture.box(left + 3, top + 17, left + 15, top + 18, (120, 120, 120))  # the slot
    picture.box(left + 21, top + 14, left + 25, top + 18, RED)  # button 1


def draw_banner01():
    picture = banner(300)
    picture.text(16, 18, "VEXO", 5, INK)
    picture.text(18, 62, "ONE-BUTTON BACKUP", 2, INK)
    picture.box(16, 55, 16 + text_width("VEXO", 5), 56, RED)
    return picture


def draw_logo():
    # The logo lies 47 pixels below the window's top, on the caption bar.
    picture = Picture(136, 38, lambda x, y: banner_shade(y + 47))
    enclosure(picture, 4, 8)
    picture.text(44, 13, "BACKUP", 2, INK)
    return picture


def caption_button(width, draw):
    picture = Picture(width, 15, lambda x, y: PANEL)
    picture.frame(0, 0, width - 1, 14, BORDER)
    draw(picture)
    return picture


def draw_mini(p):
    p.box(3, 10, 11, 11, INK)


def draw_max(p):
    p.frame(3, 3, 10, 11, INK)
    p.box(3, 4, 10, 4, INK)


def draw_maxi(p):
    # Two windows, the front one lower left.
    p.frame(5, 2, 11, 8, INK)
    p.box(2, 5, 8, 12, PANEL)
    p.frame(2, 5, 8, 12, INK)
    p.box(2, 6, 8, 6, INK)


def draw_about(p):
    p.box(6, 3, 8, 4, INK)
    p.box(6, 6, 8, 11, INK)
    p.box(5, 6, 5, 6, INK)
    p.box(5, 11, 9, 11, INK)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    pictures = {
        "Banner01.bmp": draw_banner01(),
        "Banner02.bmp": banner(1700),
        "BannerLogo.bmp": draw_logo(),
        "Mini.bmp": caption_button(15, draw_mini),
        "Max.bmp": caption_button(14, draw_max),
        "Maxi.bmp": caption_button(14, draw_maxi),
        "about.bmp": caption_button(15, draw_about),
    }
    for name, picture in pictures.items():
        picture.save(os.path.join(folder, name))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make-pictures.py FOLDER")
    main(sys.argv[1])
