#!/usr/bin/env python3
"""Checks the numbers of the area headers: each header's range of new numbers is its own, every number inside the
ranges lies in its own header's range, and the preference ranges end below kPrefCount.

check_id_ranges.py [ROOT] checks the tree at ROOT, the checkout by default."""
import re
import sys
from pathlib import Path

RANGE = re.compile(r"new (?:ids|preferences of this area) take (\d+) to (\d+)", re.I)
# Where the reserved ranges lie: numbers outside these are the first ones, spread over the areas.
KINDS = {
    "control": ("src/core/platform/ids/*_control_ids.h", r"inline constexpr int (IDC_\w+) = (\d+);", 12000, 20999),
    "command": ("src/core/platform/ids/*_command_ids.h", r"inline constexpr int (ID[MR]_\w+) = (\d+);", 42000, 47999),
    "preference": ("src/core/prefs/ids/*_pref_ids.h", r"inline constexpr PrefId (\w+)\{(-?\d+)\};", 600, 99999),
}


def faults_of(root):
    faults = []
    for kind, (pattern, entry, first, last) in KINDS.items():
        ranges = {}
        for header in sorted(root.glob(pattern)):
            text = header.read_text()
            name = header.relative_to(root).as_posix()
            if not (found := RANGE.search(re.sub(r"\n// ", " ", text))):
                faults.append(f"{name} states no range for new {kind} numbers")
                continue
            low, high = int(found[1]), int(found[2])
            ranges[name] = (low, high)
            for symbol, value in re.findall(entry, text):
                if first <= int(value) <= last and not low <= int(value) <= high:
                    faults.append(f"{name}: {symbol} = {value} lies outside the area's range {low} to {high}")
        spans = sorted((low, high, name) for name, (low, high) in ranges.items())
        for (_, high, name), (low, _, other) in zip(spans, spans[1:]):
            if low <= high:
                faults.append(f"the {kind} ranges of {name} and {other} overlap")
        if kind == "preference" and spans:
            count = re.search(r"kPrefCount = (\d+);", (root / "src/core/prefs/pref_id.h").read_text())
            if not count or max(high for _, high, _ in spans) >= int(count[1]):
                faults.append("kPrefCount does not cover every area's preference range")
    return faults


def main():
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent
    if faults := faults_of(root):
        sys.exit("\n".join(faults))


if __name__ == "__main__":
    main()
