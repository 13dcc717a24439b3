#!/usr/bin/env python3
"""Draws the backup program's icons beside this script, 32 bits per pixel on a clear ground:

tray-icon.ico (16 x 16), the notification-area icon: a blue disk with a green arrow into it;
frame-icon.ico (48 x 48, 32 x 32 and 16 x 16), the window's icon: a disk enclosure with
its push button lit, and a green arrow into it.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CLEAR = (0, 0, 0, 0)


def tray_pixel(x, y, size):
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
    return CLEAR


def frame_pixel(x, y, size):
    """The same picture at any size: coordinates in 48ths of the icon."""
    u = (x + 0.5) * 48 / size
    v = (y + 0.5) * 48 / size
    if 4 <= u < 44 and 22 <= v < 44:  # the enclosure
        edge = u < 6 or u >= 42 or v < 24 or v >= 42
        if (u - 35) ** 2 + (v - 35) ** 2 <= 16:
            return (220, 40, 40, 255)  # the push button
        if 9 <= u < 25 and 33 <= v < 36:
            return (120, 255, 120, 255)  # the busy light
        return (30, 55, 100, 255) if edge else (70, 120, 190, 255)
    if 19 <= u < 29 and 2 <= v < 10:  # the arrow's shaft
        return (40, 160, 60, 255)
    if 10 <= v < 20 and abs(u - 24) <= (20 - v) * 1.1:  # its head
        return (40, 160, 60, 255)
    return CLEAR


def image(size, pixel):
    colours = bytearray()
    for y in range(size - 1, -1, -1):  # bottom-up rows
        for x in range(size):
            r, g, b, a = pixel(x, y, size)
            colours += bytes([b, g, r, a])
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)  # the alpha channel decides
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(colours) + len(mask),
                       0, 0, 0, 0)
    return info + colours + mask


def write_icon(name, sizes, pixel):
    images = [image(size, pixel) for size in sizes]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, data in zip(sizes, images):
        entries += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(header + entries + b"".join(images))


if __name__ == "__main__":
    write_icon("tray-icon.ico", [16], tray_pixel)
    write_icon("frame-icon.ico", [48, 32, 16], frame_pixel)
