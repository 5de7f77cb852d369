# Sourced by scripts/run. oskora_trial_xu_code CACHE: when the virtual cameras are in use and
# no extension-unit access code is configured (neither OSKORA_XU_ACCESS_CODE in the
# environment nor the build setting in the CMake cache CACHE), exports one random code for
# this run, which the program and the virtual firmware both read. A configured code is left
# as it is; no code is ever printed.
oskora_trial_xu_code() {
  local cache=$1
  [ -n "${OSKORA_VIRTUAL_CAMERAS:-}" ] || return 0
  [ -z "${OSKORA_XU_ACCESS_CODE:-}" ] || return 0
  if [ -f "$cache" ] && grep -Eq '^OSKORA_XU_ACCESS_CODE:[A-Z]+=.+' "$cache"; then
    return 0
  fi
  local code=""
  while [ ${#code} -lt 8 ]; do
    code+=$(head -c 64 /dev/urandom | LC_ALL=C tr -dc 'A-Za-z0-9' || true)
  done
  export OSKORA_XU_ACCESS_CODE=${code:0:8}
}
