#!/usr/bin/env bash
# The exit status of each test main (tests/skip_status.h), which ctest turns into the test's
# result: 0 when every case passed, 77 (skipped) when a case skipped and none failed, 1 when
# a case failed, also beside a skipped one.
#   exit_status_test.sh PROGRAM...   programs built from skip_cases.cpp
set -u
failures=0
for program in "$@"; do
  for row in "0 ExitStatus.Passes" "77 ExitStatus.Skips" "77 ExitStatus.Passes:ExitStatus.Skips" \
      "1 ExitStatus.Fails:ExitStatus.Skips"; do
    expected=${row%% *}
    filter=${row#* }
    out=$("$program" --gtest_filter="$filter" 2>&1)
    status=$?
    if [ "$status" -ne "$expected" ]; then
      echo "FAIL: $(basename "$program") --gtest_filter=$filter exited with $status, not $expected; its output:"
      printf '%s\n' "$out" | sed 's/^/    /'
      failures=$((failures + 1))
    fi
  done
done
[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "$# programs exit with 0, 77 and 1 as their cases pass, skip and fail"
