#!/usr/bin/env python3
"""Lists each report of a ThreadSanitizer run once: for a race the first
frame of our own code on each of the two accesses, for a lock-order or any
other report the first frames of ours it names, with how often it was
reported and by which suites. Exits non-zero when there is any report or
when the suites themselves failed.

    tools/tsan-summary.py <reports folder> <ctest status>
"""
import collections
import os
import re
import sys

TOP = ("brenlow", "common", "corvale", "edidfetch", "kestrow", "libpelmora", "librtsp", "livemedia",
       "ostrel", "platform", "quillon", "tolvane", "tools")
FRAME = re.compile(r"^\s+#\d+ (.+?) (\S+:\d+)(?::\d+)? \((\S+?)\+0x[0-9a-f]+\)")
TREE = re.compile(r"(?:^|/)((?:%s)/\S+)$" % "|".join(TOP))
# Sections that do not describe an access or a lock taken (where the
# memory lives, where a thread or mutex was made, the sleep that seemed to
# order things) say nothing about who met.
SKIP = re.compile(r"^\s+(Location is|Mutex \S+ (\(\S+\) )?created at|Thread T\d+|As if synchronized)")


def ours(path):
    """The path inside our tree, or None for system and sanitizer code."""
    m = TREE.search(path)
    if not m or "/usr/" in path or "libsanitizer" in path:
        return None
    return m.group(1)


def first_frame(section):
    """First frame of ours in a stack: outside the tests if any is, else in them."""
    test_frame = None
    lost = "failed to restore the stack" in section
    for line in section.splitlines():
        m = FRAME.match(line)
        if not m:
            continue
        where = ours(m.group(2))
        if where is None:
            continue
        name = m.group(1).split("(")[0]
        if "/tests/" in where or "/testing/" in where:
            test_frame = test_frame or f"{name} {where}"
            continue
        return f"{name} {where}"
    if test_frame:
        return test_frame
    return "(stack lost)" if lost else None


def suite_of(block):
    for line in block.splitlines():
        m = FRAME.match(line)
        if m and ours(m.group(2)):
            return os.path.basename(m.group(3))
    m = re.search(r"\(([^()\s]+?)\+0x[0-9a-f]+\)", block)
    return os.path.basename(m.group(1)) if m else "?"


def main():
    reports_dir, ctest_status = sys.argv[1], int(sys.argv[2])
    races = collections.Counter()
    kinds = {}
    suites = collections.defaultdict(set)
    for name in sorted(os.listdir(reports_dir)):
        with open(os.path.join(reports_dir, name), errors="replace") as f:
            text = f.read()
        for block in text.split("==================")[1:]:
            head = re.search(r"WARNING: ThreadSanitizer: ([^(\n]+)", block)
            if not head:
                continue
            sides = []
            for section in re.split(r"\n\s*\n", block):
                lines = [l for l in section.splitlines() if l.strip()]
                if not lines or SKIP.match(lines[0]):
                    continue
                where = first_frame(section)
                if where:
                    sides.append(where)
            key = " <-> ".join(sorted(sides[:2])) if sides else "(no frame of ours)"
            races[key] += 1
            kinds[key] = head.group(1).strip()
            suites[key].add(suite_of(block))
    for key, count in races.most_common():
        print(f"{count:5d}  {kinds[key]}: {key}")
        print(f"         in {', '.join(sorted(suites[key]))}")
    if races:
        print(f"{len(races)} distinct reports in {sum(races.values())}; each file is in {reports_dir}")
    else:
        print("no ThreadSanitizer report")
    if ctest_status:
        print(f"the suites themselves failed (ctest status {ctest_status})")
    sys.exit(1 if races or ctest_status else 0)


main()
