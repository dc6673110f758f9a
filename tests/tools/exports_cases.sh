#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# scripts/exports against copies of the tree's inputs with one fault each:
# each must fail and say what is wrong, or for a new function name every
# place it must still touch in the last line; the unchanged copy passes.
# Usage: exports_cases.sh SOURCE_DIR WORK_DIR
set -uo pipefail
src=$1
work=$2
status=0

fresh() {
  rm -rf "$work" && mkdir -p "$work"
  (cd "$src" && tar -cf - CMakeLists.txt include/vemox-string.h src/vemox-string.map \
    debian/changelog debian/libvemox-string1.symbols abi/libvemox-string.abi man) |
    tar -xf - -C "$work"
}

add_function() { # NAME NODE: declared in the string buffer section and mapped
  sed -i "s/^VEMOX_API int sbuf_cpy(sbuf \*sb, const char \*s) VEMOX_NOEXCEPT;/&\nVEMOX_API int $1(sbuf *sb) VEMOX_NOEXCEPT;/" \
    "$work/include/vemox-string.h"
  if [ "$2" = VEMOX_STRING_1.0 ]; then
    sed -i "s/^    sbuf_cpy;/&\n    $1;/" "$work/src/vemox-string.map"
  else
    printf '%s {\n  global:\n    %s;\n} VEMOX_STRING_1.0;\n' "$2" "$1" >>"$work/src/vemox-string.map"
  fi
}
symbols_line() { echo " $1" >>"$work/debian/libvemox-string1.symbols"; }

# case NAME EXPECTED-RC EXPECTED-TEXT (a grep -E pattern; "last:" for the last line)
check() {
  local name=$1 want_rc=$2 want=$3 out rc
  out=$(python3 "$src/scripts/exports" --root "$work" 2>&1)
  rc=$?
  local where=$out
  if [ "${want#last:}" != "$want" ]; then
    want=${want#last:}
    where=$(tail -n 1 <<<"$out")
  fi
  if [ "$rc" -ne "$want_rc" ] || ! grep -qE -- "$want" <<<"$where"; then
    printf 'FAIL %s: exit %d (want %d), output:\n%s\nwanted: %s\n' "$name" "$rc" "$want_rc" "$out" "$want"
    status=1
  else
    printf 'ok   %s\n' "$name"
  fi
}

fresh
check "unchanged tree" 0 "exports agree"

fresh
symbols_line "not_a_function@VEMOX_STRING_1.0 1.0.0"
check "symbols line for a name not exported" 1 "not_a_function@VEMOX_STRING_1.0, which the library does not export"

fresh
sed -i 's/^ strupper@VEMOX_STRING_1.0 1.0.0/ strupper@VEMOX_STRING_1.0 1.1.0/' "$work/debian/libvemox-string1.symbols"
check "wrong first version" 1 "strupper@VEMOX_STRING_1.0 1.1.0, the version script gives strupper@VEMOX_STRING_1.0 1.0.0"

fresh
sed -i 's/^ strupper@VEMOX_STRING_1.0 1.0.0/ strupper@VEMOX_STRING_1.1 1.1.0/' "$work/debian/libvemox-string1.symbols"
check "wrong version node" 1 "strupper@VEMOX_STRING_1.1 1.1.0, the version script gives strupper@VEMOX_STRING_1.0"

fresh
add_function sbuf_swap VEMOX_STRING_1.0
check "new function: the places it must still touch" 1 \
  "last:still to touch: abi/libvemox-string.abi, debian/libvemox-string1.symbols, man/vemox_sbuf.3$"

fresh
add_function sbuf_swap VEMOX_STRING_1.0
check "new function: its symbols line" 1 "sbuf_swap still needs: .*' sbuf_swap@VEMOX_STRING_1.0 1.0.0'"

fresh
sed -i '/^\.Nm strupper ,$/d' "$work/man/vemox_filters.3"
check "name missing from its manual page" 1 "last:still to touch: man/vemox_filters.3$"

fresh
add_function sbuf_swap VEMOX_STRING_1.1
symbols_line "VEMOX_STRING_1.1@VEMOX_STRING_1.1 1.1.0"
symbols_line "sbuf_swap@VEMOX_STRING_1.1 1.1.0"
check "new node without the version moved to 1.1.0" 1 "node VEMOX_STRING_1.1 is newer than the project version 1.0.0"

fresh
sed -i '1s/(1\.0\.0)/(1.0.1)/' "$work/debian/changelog"
check "package and project versions apart" 1 "debian/changelog is at 1.0.1, CMakeLists.txt at 1.0.0"

exit $status
