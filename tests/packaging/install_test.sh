#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the installed tree on its own: the
# layout, library names and run paths, that no installed file names the build or source
# folder, that every ELF file finds its libraries without them, and that a C and a C++
# program build with pkg-config and run against the installed libraries.
#   install_test.sh BUILD_DIR SOURCE_DIR PROGRAM [COMPILER_FLAG...]
# PROGRAM is the program's name when it is built (it is then started), or empty.
set -euo pipefail
build=$(cd "$1" && pwd -P)
source=$(cd "$2" && pwd -P)
program=$3
shift 3
flags=("$@")
cc=${CC:-cc}
cxx=${CXX:-c++}

work=$(mktemp -d "${TMPDIR:-/tmp}/oskora-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; exit 1; }
unset LD_LIBRARY_PATH

public=(zunds zunconvert zunrenderqt zunmuxer zunaudioinput dlgkit)
headers=(zuncamera.h zunconvert.h zunrender.h zunmuxer.h zunaudioinput.h dlgkit/DlgKitAutoLayout.h)
for i in "${!public[@]}"; do
  lib=${public[$i]}
  so=$prefix/lib/lib$lib.so
  [ -f "$so.1" ] || fail "lib/lib$lib.so.1 missing"
  [ -L "$so" ] || fail "lib/lib$lib.so (link for the linker) missing"
  [ -f "$prefix/lib/pkgconfig/$lib.pc" ] || fail "lib/pkgconfig/$lib.pc missing"
  [ -f "$prefix/include/oskora/${headers[$i]}" ] || fail "include/oskora/${headers[$i]} missing"
  soname=$(readelf -d "$so.1" 2>/dev/null | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "lib$lib.so.1" ] || fail "lib$lib.so.1 has SONAME '$soname'"
done
for lib in oskora_sys oskora_video zuntools zundefine; do
  [ -f "$prefix/lib/oskora/lib$lib.so.1" ] || fail "lib/oskora/lib$lib.so.1 missing"
done
if ls "$prefix"/include/oskora/oskora "$prefix"/lib/oskora/*.so >/dev/null 2>&1; then
  fail "headers or linker links of the private libraries installed"
fi
if [ -n "$program" ]; then
  [ -x "$prefix/bin/$program" ] || fail "bin/$program missing"
fi

desktop=$prefix/share/applications/oskora.desktop
icon=$prefix/share/icons/hicolor/256x256/apps/oskora.png
[ -f "$desktop" ] || fail "share/applications/oskora.desktop missing"
[ -f "$icon" ] || fail "share/icons/hicolor/256x256/apps/oskora.png missing"
# Both tools come with scripts/bootstrap.
if ! command -v desktop-file-validate >/dev/null; then
  fail "desktop-file-validate (desktop-file-utils) is missing"
elif [ -f "$desktop" ]; then
  desktop-file-validate "$desktop" || fail "desktop entry does not validate"
fi
if ! command -v identify >/dev/null; then
  fail "identify (imagemagick) is missing"
elif [ -f "$icon" ]; then
  [ "$(identify -format '%m %wx%h' "$icon")" = "PNG 256x256" ] || fail "icon is not a 256x256 PNG"
fi

# No installed file names the build machine's folders (run paths, debug information, texts).
# A sanitizer build keeps source paths in its instrumentation data; it is not for installing.
if [ ${#flags[@]} -eq 0 ] && grep -rlF -e "$build" -e "$source" "$prefix"; then
  fail "the files above name $build or $source"
fi

# Every ELF file: run paths relative to itself, and every library found from the prefix.
elves=0
while IFS= read -r -d '' f; do
  [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = "177ELF" ] || continue
  elves=$((elves + 1))
  rel=${f#"$prefix"/}
  dyn=$(readelf -d "$f")
  runpath=$(printf '%s\n' "$dyn" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  if printf '%s\n' "$dyn" | grep -q '(RPATH)'; then fail "$rel has an RPATH entry"; fi
  IFS=: read -r -a entries <<<"$runpath"
  for e in "${entries[@]}"; do
    case "$e" in '$ORIGIN'|'$ORIGIN/'*) ;; *) fail "$rel: run path entry '$e'" ;; esac
  done
  deps=$(ldd "$f" 2>&1) || true
  if printf '%s\n' "$deps" | grep -q 'not found'; then
    printf '%s\n' "$deps" | grep 'not found'
    fail "$rel does not find its libraries"
  fi
  # Our libraries come from the prefix.
  ours=$(printf '%s\n' "$deps" | grep -E '\b(libzun|liboskora|libdlgkit)' | grep -vF "$prefix/" || true)
  [ -z "$ours" ] || fail "$rel loads $ours"
done < <(find "$prefix" -type f -print0)
[ "$elves" -ge 12 ] || fail "only $elves ELF files installed"

# A C program through pkg-config, using zuncamera.h against a virtual camera.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
[ "$(pkg-config --modversion zunds)" = "$(sed -n 's/^Version: //p' "$prefix/lib/pkgconfig/zunds.pc")" ] ||
  fail "pkg-config does not read zunds.pc"
cat >"$work/camera.c" <<'C'
#include <stdio.h>
#include <zuncamera.h>

int main(void) {
  char version[ZUNCAMERA_TEXT_MAX], name[ZUNCAMERA_TEXT_MAX];
  int count = -1;
  if (!zuncamera_init() || !zuncamera_get_version(version)) return 1;
  if (!zuncamera_get_camera_count(&count) || count < 1 || !zuncamera_get_camera_name(count - 1, name)) return 2;
  zuncamera_uninit();
  printf("%s %d %s\n", version, count, name);
  return 0;
}
C
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Werror "${flags[@]}" "$work/camera.c" -o "$work/camera" \
  $(pkg-config --cflags --libs zunds) || fail "the C program does not build with pkg-config zunds"
if [ -x "$work/camera" ]; then
  out=$(OSKORA_VIRTUAL_CAMERAS=uvc LD_LIBRARY_PATH=$prefix/lib "$work/camera") || fail "the C program failed ($?)"
  echo "camera program: $out"
fi

# The dialog kit's pkg-config file alone carries every flag its (Qt) headers need.
cat >"$work/dlgkit.cpp" <<'CXX'
#include <dlgkit/EditEx.h>

int main() {
  dlgkit::CEditEx edit;
  return edit.GetSafeHwnd() == nullptr ? 0 : 1;
}
CXX
# A sanitizer build's libraries need its runtime too (flags is empty otherwise).
# shellcheck disable=SC2046
"$cxx" "${flags[@]}" "$work/dlgkit.cpp" -o "$work/dlgkit" $(pkg-config --cflags --libs dlgkit) ||
  fail "g++ t.cpp \$(pkg-config --cflags --libs dlgkit) does not build"
if [ -x "$work/dlgkit" ]; then
  out=$(LD_LIBRARY_PATH=$prefix/lib "$work/dlgkit" 2>&1) || fail "the dialog kit program failed: $out"
fi

# A C++ program of the renderer's C++-linkage functions and the dialog kit's classes.
cat >"$work/render.cpp" <<'CXX'
#include <cstdio>
#include <zunrender.h>
#include <dlgkit/DlgKitAutoLayout.h>

int main() {
  char version[32] = {};
  long count = -1;
  if (!zunrender_get_version(version)) return 1;
  if (zunrender_get_render_count(count)) return 2;  // not initialised
  dlgkit::CDlgKitAutoLayout layout;
  (void)layout;
  std::printf("%s\n", version);
  return pRender == nullptr ? 0 : 3;
}
CXX
# shellcheck disable=SC2046
"$cxx" -std=c++17 -Wall -Wextra -Werror "${flags[@]}" "$work/render.cpp" -o "$work/render" \
  $(pkg-config --cflags --libs zunrenderqt dlgkit) || fail "the C++ program does not build with pkg-config"
if [ -x "$work/render" ]; then
  out=$(LD_LIBRARY_PATH=$prefix/lib "$work/render" 2>&1) || fail "the C++ program failed: $out"
fi

# The program starts from the installed tree with a virtual camera and keeps running; it
# writes nothing under the prefix, also as root (its own folders are the user's).
skipped=""
if [ -n "$program" ] && [ -z "${DISPLAY:-}" ]; then
  skipped="no X display (DISPLAY is not set) to start bin/$program on: run it under xvfb-run"
elif [ -n "$program" ]; then
  listing() { find "$prefix" -printf '%p %s %T@\n' | sort; }
  listing >"$work/before.txt"
  mkdir -p "$work/home"
  HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config \
    OSKORA_VIRTUAL_CAMERAS=rv1126-2007 OSKORA_VIRTUAL_MICROPHONES=1 QT_QPA_PLATFORM=xcb \
    "$prefix/bin/$program" >"$work/program.log" 2>&1 &
  pid=$!
  sleep 5
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    wait "$pid" 2>/dev/null || true
  else
    wait "$pid" && rc=0 || rc=$?
    cat "$work/program.log"
    fail "bin/$program ended within 5 s (status $rc)"
  fi
  listing >"$work/after.txt"
  diff "$work/before.txt" "$work/after.txt" || fail "bin/$program wrote under its prefix (as $(id -un))"
fi

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "installed tree in order ($elves ELF files)"
# The status ctest reports as skipped (tests/skip_status.h).
if [ -n "$skipped" ]; then
  echo "SKIP: $skipped"
  exit 77
fi
