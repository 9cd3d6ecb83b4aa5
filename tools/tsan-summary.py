#!/usr/bin/env python3
"""Lists each race of a ThreadSanitizer run once: the first frame of our own
code on each side, with how often it was reported and by which suites."""
import collections
import os
import re
import sys

reports_dir, ctest_status = sys.argv[1], int(sys.argv[2])
frame = re.compile(r"^\s+#\d+ (\S+) .*?(/[^ ]+:\d+)")
races = collections.Counter()
kinds = {}
for name in sorted(os.listdir(reports_dir)):
    with open(os.path.join(reports_dir, name), errors="replace") as f:
        text = f.read()
    for block in text.split("==================")[1:]:
        head = re.search(r"WARNING: ThreadSanitizer: ([^(]+)", block)
        if not head:
            continue
        sides = []
        for section in re.split(r"\n\s*\n", block):
            for line in section.splitlines():
                m = frame.match(line)
                if m and not any(s in m.group(2) for s in ("/usr/", "/tests/", "libsanitizer")):
                    sides.append(f"{m.group(1)} {os.path.relpath(m.group(2), os.getcwd())}")
                    break
            if len(sides) == 2:
                break
        key = " <-> ".join(sorted(sides)) if sides else "(no frame of ours)"
        races[key] += 1
        kinds[key] = head.group(1).strip()
for key, count in races.most_common():
    print(f"{count:5d}  {kinds[key]}: {key}")
print(f"{len(races)} distinct races in {sum(races.values())} reports")
sys.exit(1 if races or ctest_status else 0)
