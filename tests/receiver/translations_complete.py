#!/usr/bin/env python3
"""Fails, naming each entry, when a translation has fallen behind the code.

  translations_complete.py [--ts FILE.ts --plurals-ts FILE.ts --lupdate LUPDATE SOURCE...]
                           [--po FOLDER --extract EXTRACT.sh --xgettext XGETTEXT]

The window's Qt Linguist files (.ts): an entry unfinished or obsolete in the
file, a text in the sources the file lacks, or one the file keeps that the
sources no longer have. lupdate reads the sources into a copy of the file, so
the sources are read the way the build's lupdate target reads them.
A --plurals-ts file, in the sources' own language, holds the plural forms
alone: every text that counts (%n) must be in it, finished, and nothing else.

The command's gettext catalogues (FOLDER/LINGUAS names them): an entry
untranslated, fuzzy or obsolete in a .po, a text the sources mark that a .po
or the template (.pot) lacks, or one they keep that the sources no longer
have. The sources are extracted with the same script the build's update
target runs.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

problems = []


def problem(file, what, entry):
    problems.append(f"{os.path.basename(file)}: {what}: {entry!r}")


def ts_messages(path):
    """(context, source) -> the translation's type ('' when finished)."""
    messages = {}
    for context in ElementTree.parse(path).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            translation = message.find("translation")
            kind = translation.get("type", "") if translation is not None else "unfinished"
            forms = [form.text for form in translation.iter("numerusform")] if translation is not None else []
            if kind == "" and (not (translation.text or forms) or any(not form for form in forms)):
                kind = "unfinished"
            messages[(name, message.findtext("source"))] = kind
    return messages


def check_ts(ts, lupdate, sources, work, options=()):
    for (context, source), kind in ts_messages(ts).items():
        if kind:
            problem(ts, kind, f"{context}: {source}")
    updated = os.path.join(work, os.path.basename(ts))
    shutil.copyfile(ts, updated)
    run([lupdate, "-locations", "none", "-silent", *options, *sources, "-ts", updated])
    before = ts_messages(ts)
    for key, kind in ts_messages(updated).items():
        entry = f"{key[0]}: {key[1]}"
        if key not in before:
            problem(ts, "in the sources but not translated", entry)
        elif kind in ("obsolete", "vanished") and not before[key]:
            problem(ts, "translated but no longer in the sources", entry)


def po_entries(path):
    """Each entry of a .po or .pot but the header: msgctxt, msgid, msgstr (a list,
    one for each plural form), fuzzy, obsolete. Entries are apart by blank lines,
    as gettext's tools write them."""
    with open(path, encoding="utf-8") as file:
        blocks = file.read().split("\n\n")
    entries = []
    for block in blocks:
        entry = {"msgctxt": None, "msgid": None, "msgstr": [], "fuzzy": False, "obsolete": False}
        field = None
        for line in block.splitlines():
            if line.startswith("#~"):
                entry["obsolete"] = True
                line = line[2:].lstrip()
            if line.startswith("#,"):
                entry["fuzzy"] = "fuzzy" in line
            if not line or line.startswith("#"):
                continue
            keyword, _, rest = line.partition(" ")
            if line.startswith('"'):
                if field == "msgstr":
                    entry["msgstr"][-1] += decode(line)
                elif field:
                    entry[field] += decode(line)
            elif keyword.startswith("msgstr"):
                entry["msgstr"].append(decode(rest))
                field = "msgstr"
            elif keyword in ("msgctxt", "msgid"):
                entry[keyword] = decode(rest)
                field = keyword
            else:
                field = None  # msgid_plural: the msgid names the entry
        if entry["msgid"]:
            entries.append(entry)
    return entries


def decode(quoted):
    return bytes(quoted.strip()[1:-1], "utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8")


def keys(entries):
    return {(e["msgctxt"], e["msgid"]) for e in entries if not e["obsolete"]}


def name(key):
    return key[1] if key[0] is None else f"{key[0]}: {key[1]}"


def check_po(folder, extract, xgettext, work):
    fresh = os.path.join(work, "fresh.pot")
    run([extract, xgettext, fresh])
    extracted = keys(po_entries(fresh))
    template = os.path.join(folder, [f for f in os.listdir(folder) if f.endswith(".pot")][0])
    in_template = keys(po_entries(template))
    for key in sorted(extracted - in_template, key=name):
        problem(template, "in the sources but not in the template", name(key))
    for key in sorted(in_template - extracted, key=name):
        problem(template, "no longer in the sources", name(key))
    with open(os.path.join(folder, "LINGUAS"), encoding="utf-8") as linguas:
        languages = [line.strip() for line in linguas if line.strip() and not line.startswith("#")]
    for language in languages:
        po = os.path.join(folder, language + ".po")
        entries = po_entries(po)
        for entry in entries:
            key = name((entry["msgctxt"], entry["msgid"]))
            if entry["obsolete"]:
                problem(po, "obsolete", key)
            elif entry["fuzzy"]:
                problem(po, "fuzzy", key)
            elif not entry["msgstr"] or any(not text for text in entry["msgstr"]):
                problem(po, "untranslated", key)
        translated = keys(entries)
        for key in sorted(extracted - translated, key=name):
            problem(po, "in the sources but not in the catalogue", name(key))
        for key in sorted(translated - extracted, key=name):
            problem(po, "no longer in the sources", name(key))


def run(command):
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({done.returncode}):\n{done.stdout}{done.stderr}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ts", action="append", default=[])
    parser.add_argument("--plurals-ts", action="append", default=[])
    parser.add_argument("--lupdate")
    parser.add_argument("--po")
    parser.add_argument("--extract")
    parser.add_argument("--xgettext")
    parser.add_argument("sources", nargs="*")
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        for ts in arguments.ts:
            check_ts(ts, arguments.lupdate, arguments.sources, work)
        for ts in arguments.plurals_ts:
            check_ts(ts, arguments.lupdate, arguments.sources, work, ["-pluralonly"])
        if arguments.po:
            check_po(arguments.po, arguments.extract, arguments.xgettext, work)
    for line in problems:
        print(line)
    if problems:
        print(f"{len(problems)} translation entries to bring up to date "
              "(the targets receive_window_lupdate and filestream-receive_update_po merge the sources' texts in)")
        return 1
    print("every translation is complete and current")
    return 0


if __name__ == "__main__":
    sys.exit(main())
