#!/usr/bin/env python3
"""Writes the backup program's installed settings files into the given folder
(the "VexoBRV" folder that goes below the common application-data folder):

LANG.ini, the four label texts of the window in each language; the first
section is the one the language list shows first;
CurrentSetup.ini, English chosen and the window centred (x and y both 5000),
not maximised;
BackPath.ini, empty: the program keeps the ticked items in the file of that name
in the data folder only when the file is already there, and otherwise at the
root of the current drive, which users often cannot write to.

The program reads and writes them with the UTF-16 profile functions, so they
are UTF-16 with a byte-order mark: the Chinese texts, and a Chinese language
name that the program saves at Exit, stay intact whatever the machine's ANSI
code page.
"""
import os
import sys

LANGUAGES = [
    ("English", [
        "Select backup sources:",
        "Backup target drive:",
        "*Default drive recommended*",
        "Status messages:",
    ]),
    ("繁體中文", [
        "選取備份來源:",
        "備份目標磁碟:",
        "*建議選用預設磁碟備份*",
        "狀態訊息:",
    ]),
]

SETUP = [
    ("Current Lang", [("LANG", "English")]),
    ("Current Pos", [("x", "5000"), ("y", "5000")]),
    ("Current Max", [("IsMax", "FALSE")]),
]


def write_ini(path, sections):
    lines = []
    for section, keys in sections:
        lines.append("[%s]" % section)
        lines += ["%s=%s" % key for key in keys]
    with open(path, "wb") as f:
        f.write("\ufeff".encode("utf-16-le"))
        f.write("".join(line + "\r\n" for line in lines).encode("utf-16-le"))


def main(folder):
    os.makedirs(folder, exist_ok=True)
    write_ini(os.path.join(folder, "LANG.ini"),
              [(name, [("Text%d" % (i + 1), text) for i, text in enumerate(texts)])
               for name, texts in LANGUAGES])
    write_ini(os.path.join(folder, "CurrentSetup.ini"), SETUP)
    write_ini(os.path.join(folder, "BackPath.ini"), [])


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make-settings.py FOLDER")
    main(sys.argv[1])
