#!/usr/bin/env bash
# scripts/lib/trial_xu_code.sh: a random code only for a virtual-camera run with no code
# configured; a configured code is kept; nothing is printed.
set -uo pipefail
lib=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fails=0
check() { # name expected actual
  if [ "$2" != "$3" ]; then echo "FAIL $1: expected '$2', got '$3'"; fails=$((fails + 1)); else echo "ok $1"; fi
}
# Runs the function in a clean shell with the given environment; prints the code it left.
run() { # cache env...
  local cache=$1; shift
  env -i PATH="$PATH" "$@" bash -c '. "$0"; oskora_trial_xu_code "$1" >"$2.out" 2>&1; printf %s "${OSKORA_XU_ACCESS_CODE-<unset>}"' \
    "$lib" "$cache" "$tmp/run"
  [ -s "$tmp/run.out" ] && { echo "FAIL: printed: $(cat "$tmp/run.out")"; fails=$((fails + 1)); }
  return 0
}

printf 'OSKORA_XU_ACCESS_CODE:STRING=\n' >"$tmp/empty.cache"
printf 'OSKORA_XU_ACCESS_CODE:STRING=Ab3dEf7h\n' >"$tmp/set.cache"

a=$(run "$tmp/none" OSKORA_VIRTUAL_CAMERAS=rv1126-2007)
b=$(run "$tmp/empty.cache" OSKORA_VIRTUAL_CAMERAS=rv1126-2007 OSKORA_XU_ACCESS_CODE=)
[[ $a =~ ^[A-Za-z0-9]{8}$ ]] && check "random code form" yes yes || check "random code form" "8 letters or digits" "$a"
[[ $b =~ ^[A-Za-z0-9]{8}$ ]] && check "empty variable counts as unset" yes yes || check "empty variable counts as unset" "8 letters or digits" "$b"
[ "$a" != "$b" ] && check "a new code each run" yes yes || check "a new code each run" different same
check "configured variable kept" "Zz9Zz9Zz" "$(run "$tmp/none" OSKORA_VIRTUAL_CAMERAS=rv1126-2007 OSKORA_XU_ACCESS_CODE=Zz9Zz9Zz)"
check "build setting kept" "<unset>" "$(run "$tmp/set.cache" OSKORA_VIRTUAL_CAMERAS=rv1126-2007)"
check "no code for a real camera" "<unset>" "$(run "$tmp/none")"
[ "$fails" -eq 0 ]
