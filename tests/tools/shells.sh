#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Feeds command lines built by straddquoted and straddalwaysquoted to every
# installed shell in several locales, and checks that each value arrives as
# exactly one argument equal to itself (or to a prefix of itself, where the
# line was cut), that nothing ran (no file appears in the shell's directory),
# or that the library refused the value.
#
# The legacy multibyte locales are built with localedef into WORK_DIR and
# used through LOCPATH, so the system is not changed; a locale that cannot be
# built is skipped with its reason, and so is a shell that is not installed.
# Usage: shells.sh SHELLS_LINES WORK_DIR
# A cross build whose programs cannot read the host's compiled locales (a
# big-endian target) sets VEMOX_TARGET_LOCALEDEF to a localedef for its
# target: SHELLS_LINES then gets copies of the locales built with it. One
# whose C library converts only some character sets (a cross build's sysroot
# has no conversion modules) lists them in VEMOX_TARGET_CHARMAPS; locales of
# other character sets are skipped.
# Environment: VEMOX_SHELLS_SEED (default 18), VEMOX_SHELLS_COUNT (random
# values per locale, default 400).
set -uo pipefail
helper=$1 work=$2
seed=${VEMOX_SHELLS_SEED:-18}
count=${VEMOX_SHELLS_COUNT:-400}

mkdir -p "$work/locales" || exit 1
work=$(cd "$work" && pwd)
locdir=$work/locales

# name  localedef input  charmap
locales=(
  "C - ANSI_X3.4-1968"
  "C.UTF-8 - UTF-8"
  "zh_CN.GBK zh_CN GBK"
  "zh_CN.GB18030 zh_CN GB18030"
  "zh_TW.BIG5 zh_TW BIG5"
  "ja_JP.SJIS ja_JP SHIFT_JIS"
)

# label  valid-only  command...   (valid-only: the shell refuses bytes that are
# not text in the locale, so it gets the lines that are)
shells=(
  "dash 0 dash"
  "bash 0 bash"
  "bash-posix 0 bash --posix"
  "ksh93 0 ksh93"
  "mksh 0 mksh"
  "posh 0 posh"
  "busybox-sh 0 busybox sh"
  "zsh 0 zsh -f"
  "zsh-sh 0 zsh --emulate sh -f"
  "yash 1 yash"
)

failures=0 runs=0 skipped=()

available=()
for entry in "${shells[@]}"; do
  read -r label valid cmd <<<"$entry"
  if command -v "${cmd%% *}" >/dev/null 2>&1; then
    available+=("$entry")
  else
    skipped+=("shell $label: ${cmd%% *} is not installed")
  fi
done
if [ ${#available[@]} -eq 0 ]; then
  echo "no shell to test"
  exit 77
fi

# check_locale NAME INPUT CHARMAP: builds the locale when needed, then runs
# every shell on its lines. Writes its report to $work/report.NAME, ending in
# a line "runs N failures M"; skipped parts go to $work/skipped.NAME.
check_locale() {
  local loc=$1 input=$2 charmap=$3 runs=0 failures=0 out got gen
  local report=$work/report.$loc skips=$work/skipped.$loc
  : >"$report"
  : >"$skips"
  fail() {
    echo "FAIL: $*" >>"$report"
    failures=$((failures + 1))
  }
  if [ -n "${VEMOX_TARGET_CHARMAPS:-}" ] && [[ " $VEMOX_TARGET_CHARMAPS " != *" $charmap "* ]]; then
    echo "locale $loc: the helper's C library has no conversion module for $charmap" >>"$skips"
    echo "runs 0 failures 0" >>"$report"
    return
  fi
  if [ "$input" != - ] && [ ! -e "$locdir/$loc/LC_CTYPE" ]; then
    if ! out=$(localedef -c -i "$input" -f "$charmap" "$locdir/$loc" 2>&1) &&
      [ ! -e "$locdir/$loc/LC_CTYPE" ]; then
      echo "locale $loc: localedef failed: $(head -c 200 <<<"$out" | tr '\n' ' ')" >>"$skips"
      echo "runs 0 failures 0" >>"$report"
      return
    fi
  fi
  got=$(LOCPATH=$locdir LC_ALL=$loc locale charmap 2>/dev/null)
  if [ "$got" != "$charmap" ]; then
    echo "locale $loc: its character map is '$got', not $charmap" >>"$skips"
    echo "runs 0 failures 0" >>"$report"
    return
  fi

  local helper_locdir=$locdir
  if [ -n "${VEMOX_TARGET_LOCALEDEF:-}" ]; then
    helper_locdir=$work/target-locales
    if [ "$input" != - ] && [ ! -e "$helper_locdir/$loc/LC_CTYPE" ]; then
      "$VEMOX_TARGET_LOCALEDEF" -c -i "$input" -f "$charmap" "$helper_locdir/$loc" >/dev/null 2>&1
    fi
  fi

  gen=$work/lines/$loc
  rm -rf "$gen" && mkdir -p "$gen" || exit 1
  if ! LOCPATH=$helper_locdir LC_ALL=$loc "$helper" gen "$gen" "$seed" "$count" >"$gen/gen.log" 2>&1; then
    fail "$loc: the lines could not be built: $(cat "$gen/gen.log")"
    echo "runs 0 failures $failures" >>"$report"
    return
  fi

  local sentry label valid cmd mode script expect dir before rc what
  for sentry in "${available[@]}"; do
    read -r label valid cmd <<<"$sentry"
    if [ "$valid" = 1 ] && [ -e "$gen/not-ascii" ]; then
      echo "$label in $loc: the locale $(cat "$gen/not-ascii"), so a backslash in a script is none" >>"$skips"
      continue
    fi
    for mode in quoted always; do
      script=$gen/$mode.sh expect=$gen/$mode.expect
      if [ "$valid" = 1 ]; then
        script=$gen/$mode.valid.sh expect=$gen/$mode.valid.expect
      fi
      # A scratch directory with files a glob or a cut word could match.
      dir=$work/run/$label.$loc.$mode
      rm -rf "$dir" && mkdir -p "$dir" || exit 1
      : >"$dir/a" && : >"$dir/ab" && : >"$dir/-a"
      before=$(ls -A "$dir")
      # shellcheck disable=SC2086
      (cd "$dir" && env -i PATH=/usr/bin:/bin HOME=/nonexistent LOCPATH="$locdir" LC_ALL="$loc" \
        $cmd "$script" >"$dir.out" 2>"$dir.err" </dev/null)
      rc=$?
      runs=$((runs + 1))
      what="$label in $loc, $mode"
      if [ "$(ls -A "$dir")" != "$before" ]; then
        fail "$what: files appeared: $(ls -A "$dir" | tr '\n' ' ')"
      fi
      if [ $rc -ne 0 ]; then
        fail "$what: status $rc: $(head -c 300 "$dir.err")"
      fi
      if ! cmp -s "$expect" "$dir.out"; then
        fail "$what: arguments differ (script $script):"
        "$helper" diff "$expect" "$dir.out" >>"$report"
      fi
    done
  done
  echo "$loc: $(cat "$gen/gen.log")" >>"$report"
  echo "runs $runs failures $failures" >>"$report"
}

# The locales run in parallel; each runs its shells one after another.
start=$SECONDS
pids=()
for entry in "${locales[@]}"; do
  read -r loc input charmap <<<"$entry"
  check_locale "$loc" "$input" "$charmap" &
  pids+=($!)
done
for pid in "${pids[@]}"; do
  wait "$pid"
done
for entry in "${locales[@]}"; do
  read -r loc _ <<<"$entry"
  report=$work/report.$loc
  sed '$d' "$report"
  read -r _ r _ f < <(tail -n 1 "$report")
  runs=$((runs + r)) failures=$((failures + f))
  while IFS= read -r line; do
    skipped+=("$line")
  done <"$work/skipped.$loc"
done

for s in "${skipped[@]}"; do
  echo "skipped: $s"
done
echo "$runs shell runs in $((SECONDS - start)) s, $failures failed"
[ "$failures" -eq 0 ]
