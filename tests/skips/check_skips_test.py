#!/usr/bin/env python3
"""check_skips.py on ctest reports: a test that passed while its output says it skipped and a
skip for want of a display fail the run; a skip that a configuration explains and clean passes
do not.
    check_skips_test.py CHECK_SKIPS REPORTS_DIR
"""
import os
import subprocess
import sys

# Report, the status check_skips.py must end with, and the lines it must print.
CASES = [
    ("passed_with_skip_output.xml", 1, [
        "passed, but its output says it skipped: dlgkit_xdotool_test: "
        "XdotoolTest.DragWheelAndPasteBehaveAsOnScreen, XdotoolTest.PastesAreFilteredAsTypedText",
        "1 test(s) reported as passed that skipped: a skip must exit with 77",
    ]),
    ("undocumented_skip.xml", 1, [
        "skipped: dlgkit_xdotool_test: no X display (DISPLAY is not set): run it under xvfb-run",
        "1 skip(s) for want of something scripts/bootstrap installs, or without a reason",
    ]),
    ("documented_skip.xml", 0, ["1 test(s) skipped for a documented configuration"]),
    ("clean_pass.xml", 0, []),
]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    check, reports = sys.argv[1:]
    failures = 0
    for report, status, lines in CASES:
        run = subprocess.run([sys.executable, check, os.path.join(reports, report)],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        printed = run.stdout.splitlines()
        if run.returncode != status or printed != lines:
            print("FAIL: %s: status %d, printed:\n  %s\nexpected status %d, printed:\n  %s"
                  % (report, run.returncode, "\n  ".join(printed), status, "\n  ".join(lines)))
            failures += 1
    if failures:
        print("%d failures" % failures)
        return 1
    print("%d reports judged as expected" % len(CASES))
    return 0


if __name__ == "__main__":
    sys.exit(main())
