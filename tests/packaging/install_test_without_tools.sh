#!/usr/bin/env bash
# Runs install_test.sh with a PATH that holds every program of the current one except
# desktop-file-validate and identify: the test must fail, naming both as missing, and for
# nothing else.
#   install_test_without_tools.sh INSTALL_TEST ARGUMENTS...
set -u
bin=$(mktemp -d "${TMPDIR:-/tmp}/oskora-path-XXXXXX")
trap 'rm -rf "$bin"' EXIT
IFS=: read -r -a dirs <<<"$PATH"
declare -A seen
programs=()
for dir in "${dirs[@]}"; do
  for program in "$dir"/*; do
    name=${program##*/}
    case "$name" in desktop-file-validate | identify) continue ;; esac
    # The first of a name wins, as in a PATH search.
    if [ -f "$program" ] && [ -x "$program" ] && [ -z "${seen[$name]:-}" ]; then
      seen[$name]=1
      programs+=("$program")
    fi
  done
done
ln -s -t "$bin" -- "${programs[@]}" || exit 1

out=$(PATH=$bin "$@" 2>&1)
status=$?
printf '%s\n' "$out"
expected=("FAIL: desktop-file-validate (desktop-file-utils) is missing" "FAIL: identify (imagemagick) is missing")
faults=0
[ "$status" -eq 1 ] || { echo "install_test.sh exited with $status without the tools, not 1"; faults=1; }
for line in "${expected[@]}"; do
  grep -qxF "$line" <<<"$out" || { echo "no line '$line'"; faults=1; }
done
others=$(grep '^FAIL: ' <<<"$out" | grep -vxF -e "${expected[0]}" -e "${expected[1]}")
[ -z "$others" ] || { echo "failures other than the missing tools: $others"; faults=1; }
exit "$faults"
