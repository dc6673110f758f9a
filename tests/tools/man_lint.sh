#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Runs mandoc's checker over the manual pages given: any finding fails.
# Cross references to pages that are not installed on this machine are only
# reported, since they depend on the machine, not on the page. Exits 77
# (skipped) when mandoc is not installed.
set -uo pipefail
if ! command -v mandoc >/dev/null; then
  echo "mandoc is not installed: manual pages not checked (scripts/deps man installs it)"
  exit 77
fi
status=0
for page in "$@"; do
  out=$(mandoc -T lint "$page" 2>&1)
  notes=$(grep -E 'STYLE: referenced manual not found|outdated mandoc.db' <<<"$out")
  findings=$(grep -vE 'STYLE: referenced manual not found|outdated mandoc.db' <<<"$out")
  [ -n "$notes" ] && printf 'note (not installed here):\n%s\n' "$notes"
  if [ -n "$findings" ]; then
    printf 'mandoc -T lint %s:\n%s\n' "$page" "$findings"
    status=1
  fi
done
exit $status
