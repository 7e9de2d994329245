#!/usr/bin/env python3
"""Whether the fonts a running program has loaded hold every character of its
texts. Qt loads a font for a character only from the fonts fontconfig shows it
that hold the character; a character that none of the loaded fonts holds was
drawn with no font at all (an empty box).

    font_coverage.py PID SECONDS TEXTS...

TEXTS are KIND:PATH, the files the program's texts come from: rc (a resource
script's "..." strings), pascal (a form description's '...' strings), c (a C++
source's "..." literals), ts (a Qt Linguist file's translations), ts-source
(its source texts). Waits up to SECONDS for the program to load what it draws:
exits 0 once every character is held, else names each character that no
loaded font holds, with a text it is in, and exits 1."""

import re
import subprocess
import sys
import time
import xml.etree.ElementTree as ElementTree

FONT_FILE = re.compile(r"\.(ttf|ttc|otf)$")
DOUBLE_QUOTED = re.compile(r'"((?:[^"\\]|\\.)*)"')
SINGLE_QUOTED = re.compile(r"'((?:[^']|'')*)'")


def unescaped(text):
    return re.sub(r"\\(.)", lambda m: "" if m.group(1) == "0" else m.group(1), text)


def texts_of(kind, path):
    with open(path, encoding="utf-8") as file:
        content = file.read()
    if kind in ("rc", "c"):
        # Not texts: included files, a resource script's face names and icon files.
        lines = [line for line in content.splitlines()
                 if not re.match(r"\s*#|\s*FONT\b|.*\bICON\b", line)]
        return [unescaped(m) for line in lines for m in DOUBLE_QUOTED.findall(line)]
    if kind == "pascal":
        return [m.replace("''", "'") for m in SINGLE_QUOTED.findall(content)]
    root = ElementTree.fromstring(content)
    if kind == "ts-source":
        return [source.text or "" for source in root.iter("source")]
    if kind == "ts":
        found = []
        for translation in root.iter("translation"):
            found += [form.text or "" for form in translation.iter("numerusform")] or [translation.text or ""]
        return found
    raise SystemExit(f"font_coverage.py: no texts of the kind {kind}")


def charset(font, known={}):
    """The characters the font file holds (all its faces), as fontconfig reads them."""
    if font not in known:
        ranges = subprocess.run(["fc-query", "--format", "%{charset}\n", font], capture_output=True,
                                text=True).stdout.split()
        held = set()
        for r in ranges:
            first, _, last = r.partition("-")
            held.update(range(int(first, 16), int(last or first, 16) + 1))
        known[font] = held
    return known[font]


def loaded_fonts(pid):
    try:
        with open(f"/proc/{pid}/maps") as maps:
            return {line.split()[-1] for line in maps if FONT_FILE.search(line.strip())}
    except OSError:
        return set()


def main():
    pid, seconds, sources = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
    needed = {}  # character: a text it is in
    for source in sources:
        kind, _, path = source.partition(":")
        for text in texts_of(kind, path):
            for character in text:
                if ord(character) >= 0x20:
                    needed.setdefault(character, (text, path))
    deadline = time.monotonic() + seconds
    while True:
        fonts = loaded_fonts(pid)
        held = set().union(*(charset(font) for font in fonts))
        missing = [c for c in needed if ord(c) not in held]
        if not missing:
            return 0
        if time.monotonic() >= deadline:
            break
        time.sleep(0.1)
    print(f"{len(missing)} character(s) of its texts in no font it loaded ({' '.join(sorted(fonts)) or 'none'}):")
    for character in missing[:20]:
        text, path = needed[character]
        print(f"  U+{ord(character):04X} {character} in \"{text}\" ({path})")
    if len(missing) > 20:
        print(f"  and {len(missing) - 20} more")
    return 1


if __name__ == "__main__":
    sys.exit(main())
