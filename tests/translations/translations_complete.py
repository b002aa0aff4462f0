#!/usr/bin/env python3
"""Every text of the sources has a finished, non-empty translation in each .ts file.

Extracts the source texts afresh with lupdate (into a scratch copy, so the
repository's files stay as they are) and compares them with the shipped
translations: a text missing from a file, left unfinished or empty, or a
translation that lost or gained a %1-style placeholder fails.

  translations_complete.py --lupdate PATH --ts FILE... --sources FILE...
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET


def messages(path):
    """(context, source) -> (translation text, type attribute)."""
    result = {}
    for context in ET.parse(path).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            translation = message.find("translation")
            result[(name, message.findtext("source"))] = (translation.text or "", translation.get("type"))
    return result


def placeholders(text):
    return sorted(re.findall(r"%\d+", text))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lupdate", required=True)
    parser.add_argument("--ts", nargs="+", required=True)
    parser.add_argument("--sources", nargs="+", required=True)
    args = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        fresh = os.path.join(scratch, "fresh.ts")
        subprocess.run([args.lupdate, "-silent", "-no-obsolete", "-locations", "none", *args.sources, "-ts", fresh],
                       check=True)
        wanted = messages(fresh)
        if not wanted:
            failures.append("lupdate found no source texts")
        for ts in args.ts:
            # The shipped file merged with the sources, as update_translations would leave it.
            merged = os.path.join(scratch, os.path.basename(ts))
            shutil.copyfile(ts, merged)
            subprocess.run([args.lupdate, "-silent", "-no-obsolete", "-locations", "none", *args.sources, "-ts",
                            merged], check=True)
            shipped = messages(ts)
            for key, (text, kind) in sorted(messages(merged).items()):
                context, source = key
                where = f"{os.path.basename(ts)}: [{context}] {source!r}"
                if key not in shipped:
                    failures.append(f"{where}: not in the shipped file (run the update_translations target)")
                elif kind is not None or not text.strip():
                    failures.append(f"{where}: not translated ({kind or 'empty'})")
                elif placeholders(text) != placeholders(source):
                    failures.append(f"{where}: placeholders differ in {text!r}")
            print(f"{os.path.basename(ts)}: {len(wanted)} source texts checked")
    for failure in failures:
        print("FAIL:", failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
