#!/usr/bin/env python3
"""Draws the notification-area icon (16 x 16, 32 bits per pixel) as tray-icon.ico
beside this script: a blue disk with a green arrow into it, on a clear ground."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SIZE = 16


def pixel(x, y):
    """(r, g, b, a) of one pixel, y from the top."""
    if 3 <= x <= 12 and 9 <= y <= 14:  # the disk
        edge = x in (3, 12) or y in (9, 14)
        if x == 10 and y == 12:
            return (120, 255, 120, 255)  # its light
        return (30, 55, 100, 255) if edge else (70, 120, 190, 255)
    if 6 <= x <= 9 and 1 <= y <= 4:  # the arrow's shaft
        return (40, 160, 60, 255)
    if 5 <= y <= 8 and abs(x * 2 - 15) <= (8 - y) * 2 + 1:  # its head
        return (40, 160, 60, 255)
    return (0, 0, 0, 0)


def main():
    colours = bytearray()
    for y in range(SIZE - 1, -1, -1):  # bottom-up rows
        for x in range(SIZE):
            r, g, b, a = pixel(x, y)
            colours += bytes([b, g, r, a])
    mask_row = 4  # 16 bits, padded to 32
    mask = bytes(mask_row * SIZE)  # the alpha channel decides
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(colours) + len(mask),
                       0, 0, 0, 0)
    image = info + colours + mask
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    with open(os.path.join(HERE, "tray-icon.ico"), "wb") as f:
        f.write(header + entry + image)


if __name__ == "__main__":
    main()
