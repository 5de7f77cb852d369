#!/usr/bin/env python3
"""Reads ctest's JUnit report (--output-junit) and fails when a test did not run for a
reason other than a documented configuration: a missing tool, display or ALSA plugin is
something scripts/bootstrap provides, so its skip fails the run.

A test gives its reasons as GoogleTest prints them ("<file>:<line>: Skipped" and the reason
on the next line) or, for a script, on a line "SKIP: <reason>". A test that did not run
with no reason at all fails the run too, and so does a test that ctest counts as passed while
its output says that it skipped ("[  SKIPPED ] <case>" or "SKIP: <reason>"): its program
exited with 0 where a skip exits with 77 (tests/skip_status.h).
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
# A skipped case as GoogleTest lists it: after the case ("Suite.Name (0 ms)") and in the
# summary ("N tests, listed below:", then "Suite.Name").
GTEST_SKIPPED = re.compile(r"^(?:\x1b\[[0-9;]*m)?\[  SKIPPED \](?:\x1b\[[0-9;]*m)? (.*)$", re.M)
GTEST_COUNT = re.compile(r"^\d+ tests?, listed below:$")


def skipped_while_passing(out):
    """What the output of a passed test says it skipped, or an empty list."""
    said = []
    for line in GTEST_SKIPPED.findall(out):
        case = re.sub(r" \(\d+ ms\)$", "", line.strip())
        if not GTEST_COUNT.match(case) and case not in said:
            said.append(case)
    if not said and GTEST_SKIPPED.search(out):
        said.append("some case")
    said.extend("SKIP: " + r.strip() for r in SCRIPT_REASON.findall(out))
    return said


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    refused = []
    passed_skips = []
    allowed = 0
    for case in ElementTree.parse(sys.argv[1]).getroot().iter("testcase"):
        out = case.findtext("system-out") or ""
        if case.get("status") == "run":
            said = skipped_while_passing(out)
            if said:
                passed_skips.append((case.get("name"), said))
            continue
        if case.get("status") != "notrun":
            continue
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
    for name, said in passed_skips:
        print("passed, but its output says it skipped: %s: %s" % (name, ", ".join(said)))
    if refused:
        print("%d skip(s) for want of something scripts/bootstrap installs, or without a reason"
              % len(refused))
    if passed_skips:
        print("%d test(s) reported as passed that skipped: a skip must exit with 77" % len(passed_skips))
    if refused or passed_skips:
        return 1
    if allowed:
        print("%d test(s) skipped for a documented configuration" % allowed)
    return 0


if __name__ == "__main__":
    sys.exit(main())
