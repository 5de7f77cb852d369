#!/usr/bin/env python3
"""Reads ctest's JUnit report (--output-junit) and fails when a test did not run for a
reason other than a documented configuration: a missing tool, display or ALSA plugin is
something scripts/bootstrap provides, so its skip fails the run.

A test gives its reasons as GoogleTest prints them ("<file>:<line>: Skipped" and the reason
on the next line) or, for a script, on a line "SKIP: <reason>". A test that did not run
with no reason at all fails the run too.
    check_skips.py REPORT
"""
import re
import sys
import xml.etree.ElementTree as ElementTree

# Skips that a configuration explains (README.md).
ALLOWED = [
    # With the extension-unit access code set at build time, the case of a build without
    # one cannot run.
    re.compile(r"^a build value is configured$"),
]

GTEST_REASON = re.compile(r": Skipped\n(.*)")
SCRIPT_REASON = re.compile(r"^SKIP: (.*)$", re.M)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    refused = []
    allowed = 0
    for case in ElementTree.parse(sys.argv[1]).getroot().iter("testcase"):
        if case.get("status") != "notrun":
            continue
        out = case.findtext("system-out") or ""
        reasons = [r.strip() for r in GTEST_REASON.findall(out) + SCRIPT_REASON.findall(out)]
        bad = [r for r in reasons if not any(a.search(r) for a in ALLOWED)]
        if not reasons:
            refused.append((case.get("name"), "(no reason given)"))
        elif bad:
            refused.extend((case.get("name"), r) for r in bad)
        else:
            allowed += 1
    for name, reason in refused:
        print("skipped: %s: %s" % (name, reason))
    if refused:
        print("%d skip(s) for want of something scripts/bootstrap installs, or without a reason"
              % len(refused))
        return 1
    if allowed:
        print("%d test(s) skipped for a documented configuration" % allowed)
    return 0


if __name__ == "__main__":
    sys.exit(main())
