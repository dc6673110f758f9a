#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Checks the manual pages given (a directory stands for every page in it):
#  - mandoc's checker and groff (-ww -man) find nothing. Cross references to
#    pages not installed on this machine are only counted, since they depend
#    on the machine, not on the page;
#  - with --examples CC INCLUDE_DIR LIBRARY [--cflags=FLAGS], the EXAMPLES of
#    every section 3 page compile with CC and FLAGS (warnings as errors)
#    against the header in INCLUDE_DIR and LIBRARY, and run successfully. An example that has no
#    main() is a fragment: it becomes the body of one, with the usual headers.
# Which exported name each page documents is scripts/exports's check.
# Exits 77 (skipped) when mandoc is not installed. On a failure the last line
# names the failing pages. A cross build runs the examples through the
# command in VEMOX_RUN (its emulator).
# Usage: man_lint.sh [--examples CC INCLUDE_DIR LIBRARY [--cflags=FLAGS]] PAGE|DIR...
set -uo pipefail
cc="" cflags=""
if [ "${1:-}" = --examples ]; then
  cc=$2 include=$3 library=$4
  shift 4
  if [ "${1#--cflags=}" != "${1:-}" ]; then
    cflags=${1#--cflags=}
    shift
  fi
fi
if ! command -v mandoc >/dev/null; then
  echo "mandoc is not installed: manual pages not checked (scripts/deps man installs it)"
  exit 77
fi

pages=()
for arg in "$@"; do
  if [ -d "$arg" ]; then
    for page in "$arg"/*.[1-9]; do
      [ -e "$page" ] && pages+=("$page")
    done
  else
    pages+=("$arg")
  fi
done
if [ ${#pages[@]} -eq 0 ]; then
  echo "no manual pages given"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=()
notes=0
machine_notes='STYLE: referenced manual not found|outdated mandoc.db'
for page in "${pages[@]}"; do
  bad=0
  out=$(mandoc -T lint "$page" 2>&1)
  notes=$((notes + $(grep -cE "$machine_notes" <<<"$out")))
  findings=$(grep -vE "$machine_notes" <<<"$out")
  if [ -n "$findings" ]; then
    printf 'mandoc -T lint %s:\n%s\n' "$page" "$findings"
    bad=1
  fi
  if command -v groff >/dev/null; then
    out=$(groff -ww -man -Tutf8 -z "$page" 2>&1)
    if [ -n "$out" ]; then
      printf 'groff -ww -man %s:\n%s\n' "$page" "$out"
      bad=1
    fi
  fi

  if [ -n "$cc" ] && [ "${page##*.}" = 3 ]; then
    name=$(basename "$page" .3)
    # The literal blocks of the EXAMPLES section, mdoc escapes undone.
    awk '/^\.Sh /{inex = ($0 == ".Sh EXAMPLES"); next}
         inex && /^\.Bd -literal/{lit = 1; next}
         inex && /^\.Ed/{lit = 0; next}
         inex && lit' "$page" | sed 's/\\e/\\/g; s/\\-/-/g; s/\\(dq/"/g' >"$work/$name.body"
    if [ -s "$work/$name.body" ]; then
      if grep -q '^main(void)\|int main(' "$work/$name.body"; then
        cp "$work/$name.body" "$work/$name.c"
      else
        {
          printf '#include <regex.h>\n#include <stdint.h>\n#include <stdio.h>\n'
          printf '#include <stdlib.h>\n#include <string.h>\n#include <vemox-string.h>\n'
          printf 'int main(void)\n{\n'
          cat "$work/$name.body"
          printf 'return 0;\n}\n'
        } >"$work/$name.c"
      fi
      # shellcheck disable=SC2086 # the flags are meant to split
      if ! out=$("$cc" $cflags -std=c99 -Wall -Wextra -Werror -Wno-unused-variable \
        -Wno-unused-but-set-variable -I"$include" "$work/$name.c" "$library" \
        -o "$work/$name" 2>&1); then
        printf 'the example of %s does not compile:\n%s\n' "$page" "$out"
        bad=1
      elif ! out=$(LD_LIBRARY_PATH=$(dirname "$library") ${VEMOX_RUN:+"$VEMOX_RUN"} "$work/$name" 2>&1); then
        printf 'the example of %s fails when run:\n%s\n' "$page" "$out"
        bad=1
      fi
    fi
  fi
  [ $bad -eq 0 ] || failed+=("$page")
done

[ $notes -eq 0 ] || echo "$notes cross references to pages not installed here (not counted as findings)"
if [ ${#failed[@]} -gt 0 ]; then
  echo "manual pages with findings: ${failed[*]}"
  exit 1
fi
echo "${#pages[@]} manual pages clean"
