#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Runs mandoc's checker over the manual pages given (a directory stands for
# every page in it): any finding fails. Cross references to pages that are
# not installed on this machine are only reported, since they depend on the
# machine, not on the page. With --exports MAP, every name the version script
# MAP exports must also be named in the NAME section of one of the pages, so
# that "man NAME" finds it. Exits 77 (skipped) when mandoc is not installed.
# Usage: man_lint.sh [--exports MAP] PAGE|DIR...
set -uo pipefail
map=""
if [ "${1:-}" = --exports ]; then
  map=$2
  shift 2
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

status=0
for page in "${pages[@]}"; do
  out=$(mandoc -T lint "$page" 2>&1)
  notes=$(grep -E 'STYLE: referenced manual not found|outdated mandoc.db' <<<"$out")
  findings=$(grep -vE 'STYLE: referenced manual not found|outdated mandoc.db' <<<"$out")
  [ -n "$notes" ] && printf 'note (not installed here):\n%s\n' "$notes"
  if [ -n "$findings" ]; then
    printf 'mandoc -T lint %s:\n%s\n' "$page" "$findings"
    status=1
  fi
done

if [ -n "$map" ]; then
  # The names of the NAME sections: the .Nm lines up to the next section.
  named=$(awk '/^\.Sh /{inname = ($0 == ".Sh NAME"); next}
               inname && /^\.Nm /{print $2}' "${pages[@]}" | sort -u)
  exported=$(sed -n 's/^[[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\);[[:space:]]*$/\1/p' "$map" | sort -u)
  if [ -z "$exported" ]; then
    echo "no exported names found in $map"
    status=1
  fi
  missing=$(comm -23 <(printf '%s\n' "$exported") <(printf '%s\n' "$named"))
  if [ -n "$missing" ]; then
    printf 'exported but named by no manual page:\n%s\n' "$missing"
    status=1
  fi
fi
exit $status
