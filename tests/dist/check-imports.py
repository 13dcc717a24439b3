#!/usr/bin/env python3
"""Reads the import table of every program in the installable folder and fails
when a program imports a function that its oldest system lacks, or carries
debug information.

Windows functions: each imported name must be declared by the platform headers
set to Windows 2000 (the oldest system of every program); a name the headers
only declare for a later system does not compile; a few of Windows XP that
the headers declare for every version are listed. The run-time library is
checked against the functions its DLL gained after Windows 2000. The monitor
also runs on Windows 98 and Me, where the W forms are stubs that fail and the
NT-only functions are missing: it may import neither.

Usage: check-imports.py <compiler> <objdump> <dist folder>
"""
import os
import re
import subprocess
import sys
import tempfile

PROGRAMS = {
    "Vazarur.exe": "Windows 2000",
    "Zided.exe": "Windows 2000",
    "Kelmont.exe": "Windows 2000",
    "Tamberlo.exe": "Windows 98",
}

HEADERS = ["windows.h", "setupapi.h", "cfgmgr32.h", "dbt.h", "commctrl.h", "commdlg.h",
           "shlobj.h", "shellapi.h", "shlwapi.h", "aclapi.h", "userenv.h", "objbase.h"]
WINDOWS_2000 = ["-D_WIN32_WINNT=0x0500", "-DWINVER=0x0500", "-D_WIN32_IE=0x0500"]

# The run-time DLL's functions that came after Windows 2000: the secure forms,
# the 64-bit time and file-time family, the counting printfs and the rest of
# the 7.0 runtime's additions.
CRT_LATER = [
    r".+_s", r"_.*time64", r"_w?(stat|fstat|findfirst|findnext)64", r"_(f|w)?utime64",
    r"_v?sc(w)?printf", r"__iob_func", r"_aligned_.+", r"_(str|wcs)tou?i64",
    r"_(fseek|ftell)i64", r".+64i32", r"_(get|set)_(errno|doserrno|fmode|invalid_parameter_handler)",
    r"_get_(pgmptr|wpgmptr|environ|wenviron|heap_handle)", r"_set_abort_behavior",
    r"__acrt_iob_func", r"_create_locale", r"_free_locale", r".+_l",
]

# Functions of Windows XP that the headers declare whatever version they are set to.
XP_UNGATED = ["AddVectoredExceptionHandler", "RemoveVectoredExceptionHandler",
              "AddVectoredContinueHandler", "RemoveVectoredContinueHandler",
              "GetModuleHandleExA", "GetModuleHandleExW"]

# Windows 98 and Me: functions of the NT family only.
NT_ONLY = ["GetFileSizeEx", "SetFilePointerEx", "TryEnterCriticalSection", "SignalObjectAndWait",
           "MoveFileExA", "CopyFileExA", "CreateHardLinkA", "GetModuleHandleExA"]


def imports(objdump, exe):
    """{dll: [function, ...]} from the program's import table."""
    out = subprocess.run([objdump, "-p", exe], capture_output=True, text=True,
                         check=True).stdout
    table = {}
    dll = None
    in_imports = False
    for line in out.splitlines():
        if line.startswith("The Import Tables"):
            in_imports = True
            continue
        if in_imports and line.startswith("The ") and "Import" not in line:
            break
        if not in_imports:
            continue
        m = re.match(r"\s*DLL Name: (\S+)", line)
        if m:
            dll = m.group(1).lower()
            table.setdefault(dll, [])
            continue
        m = re.match(r"\s+[0-9a-f]+\s+\d+\s+(\S+)\s*$", line)
        if m and dll:
            table[dll].append(m.group(1))
    return table


def undeclared(compiler, names):
    """The names that the Windows 2000 headers do not declare."""
    if not names:
        return set()
    source = "".join("#include <%s>\n" % h for h in HEADERS)
    source += "".join("static const void *const p%d = (const void *)&%s;\n" % (i, n)
                      for i, n in enumerate(names))
    with tempfile.NamedTemporaryFile("w", suffix=".c", delete=False) as f:
        f.write(source)
        path = f.name
    try:
        run = subprocess.run([compiler, "-fsyntax-only", "-w", *WINDOWS_2000, path],
                             capture_output=True, text=True, env=dict(os.environ, LC_ALL="C"))
    finally:
        os.unlink(path)
    missing = set(re.findall(r"['\u2018](\w+)['\u2019] undeclared", run.stderr))
    if run.returncode != 0 and not missing:
        sys.exit("check-imports: the header check does not compile:\n" + run.stderr)
    return missing & set(names)


def debug_sections(objdump, exe):
    out = subprocess.run([objdump, "-h", exe], capture_output=True, text=True,
                         check=True).stdout
    return sorted(set(re.findall(r"\s(\.debug_\w+)\s", out)))


def check(compiler, objdump, dist):
    faults = []
    for program, oldest in PROGRAMS.items():
        exe = os.path.join(dist, program)
        if not os.path.isfile(exe):
            faults.append("%s: missing from %s" % (program, dist))
            continue
        table = imports(objdump, exe)
        windows = sorted({n for dll, names in table.items() if dll != "msvcrt.dll"
                          for n in names})
        later = undeclared(compiler, windows) | (set(windows) & set(XP_UNGATED))
        for name in sorted(later):
            faults.append("%s: %s is not in Windows 2000" % (program, name))
        for name in table.get("msvcrt.dll", []):
            if any(re.fullmatch(p, name) for p in CRT_LATER):
                faults.append("%s: msvcrt.dll's %s came after Windows 2000" % (program, name))
        if oldest == "Windows 98":
            wide = [n for n in windows if n.endswith("W")]
            twins = [n[:-1] + "A" for n in wide]
            ansi = set(twins) - undeclared(compiler, twins)
            for name in wide:
                if name[:-1] + "A" in ansi:
                    faults.append("%s: %s is a stub on Windows 98 (use %sA)"
                                  % (program, name, name[:-1]))
            for name in windows:
                if name in NT_ONLY:
                    faults.append("%s: %s is missing on Windows 98" % (program, name))
        for section in debug_sections(objdump, exe):
            faults.append("%s: carries debug information (%s)" % (program, section))
        print("%s: %d imports checked against %s" % (
            program, sum(len(n) for n in table.values()), oldest))
    return faults


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    faults = check(*sys.argv[1:])
    for fault in faults:
        print("FAIL " + fault)
    print("%d fault(s)" % len(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
