#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Feeds command lines built by straddquoted and straddalwaysquoted to every
# installed POSIX shell, in every way a line reaches one, under many
# locales, and checks that nothing ran (no file appears in the shell's
# directory), that no other word of a line changed, and that each value
# arrived as exactly one word equal to itself (or to a prefix of itself,
# where the line was cut). A shell that reads multibyte characters damages
# some text by itself; shells_lines check excuses exactly that (a changed
# value, still one word, or with yash a dropped line that is not text in the
# locale).
#
# The locales are built with localedef into WORK_DIR/locales (kept there for
# the next run) and used through LOCPATH, so the system is not changed; a
# locale that cannot be built is skipped with its reason, and so is a shell
# that is not installed. csh, tcsh and fish are not POSIX shells and are not
# tried.
#
# Usage: shells.sh SHELLS_LINES WORK_DIR
# Environment:
#   VEMOX_SHELLS_SET    sample (default: the table, every byte, and a seeded
#                       sample of byte pairs, random values and cuts) or full
#                       (every byte pair, every cut, many more random values)
#   VEMOX_SHELLS_SEED   the seed of the random part (default 18; "random"
#                       takes one from the clock); printed in the summary
#   VEMOX_SHELLS_ONLY   an extended regular expression: only the runs whose
#                       "MODE LOCALE" matches (bash/interactive zh_TW.EUC-TW)
#   VEMOX_TARGET_LOCALEDEF  a localedef for the target of a cross build
#                       whose programs cannot read the host's compiled
#                       locales (big-endian): SHELLS_LINES then gets copies
#                       of the locales built with it (SHELLS_LINES itself is
#                       then a wrapper that runs it under the emulator)
#   VEMOX_TARGET_CHARMAPS   the character sets SHELLS_LINES's C library can
#                       convert, where not all (a cross sysroot without
#                       conversion modules); locales of others are skipped
#   JOBS                parallel runs (default: nproc)
# Prints one line per failing (mode, locale) and a summary; the failing
# lines themselves go to WORK_DIR/failures.txt.
set -uo pipefail
shopt -s nullglob
helper=$(readlink -f "$1") work=$2
set_name=${VEMOX_SHELLS_SET:-sample}
seed=${VEMOX_SHELLS_SEED:-18}
[ "$seed" = random ] && seed=$(date +%s%N | cut -c 6-16)
only=${VEMOX_SHELLS_ONLY:-}
jobs=${JOBS:-$(nproc)}
# The longest one shell run may take: a shell that spins is killed.
run_limit=60
[ "$set_name" = full ] && run_limit=900
run_helper=("$helper")
target_localedef=${VEMOX_TARGET_LOCALEDEF:-}
target_charmaps=${VEMOX_TARGET_CHARMAPS:-}

mkdir -p "$work/locales" "$work/target-locales" || exit 1
work=$(cd "$work" && pwd)
locdir=$work/locales
# The locales the helper loads: the same, or the target's build of them.
helper_locdir=$locdir
[ -n "$target_localedef" ] && helper_locdir=$work/target-locales
start=$SECONDS

# name  localedef input  charmap  (input "-": the locale is built in)
locales=(
  "C - -"
  "C.UTF-8 C UTF-8"
  "en_US.UTF-8 en_US UTF-8"
  "zh_CN.GBK zh_CN GBK"
  "zh_CN.GB18030 zh_CN GB18030"
  "zh_CN.GB2312 zh_CN GB2312"
  "zh_TW.BIG5 zh_TW BIG5"
  "zh_HK.BIG5-HKSCS zh_HK BIG5-HKSCS"
  "zh_TW.EUC-TW zh_TW EUC-TW"
  "ja_JP.SJIS ja_JP SHIFT_JIS"
  "ja_JP.SHIFT_JISX0213 ja_JP SHIFT_JISX0213"
  "ja_JP.WINDOWS-31J ja_JP WINDOWS-31J"
  "ja_JP.EUC-JP ja_JP EUC-JP"
  "ja_JP.EUC-JP-MS ja_JP EUC-JP-MS"
  "ja_JP.EUC-JISX0213 ja_JP EUC-JISX0213"
  "ko_KR.EUC-KR ko_KR EUC-KR"
  "ko_KR.CP949 ko_KR CP949"
  "ko_KR.JOHAB ko_KR JOHAB"
  "vi_VN.TCVN vi_VN TCVN5712-1"
  "vi_VN.VISCII vi_VN VISCII"
  "vi_VN.CP1258 vi_VN CP1258"
  "he_IL.CP1255 he_IL CP1255"
  "th_TH.TIS-620 th_TH TIS-620"
  "hy_AM.ARMSCII-8 hy_AM ARMSCII-8"
  "ka_GE.GEORGIAN-PS ka_GE GEORGIAN-PS"
  "tg_TJ.KOI8-T tg_TJ KOI8-T"
  "kk_KZ.PT154 kk_KZ PT154"
  "kk_KZ.RK1048 kk_KZ RK1048"
  "ta_IN.TSCII ta_IN TSCII"
  "ru_RU.CP1251 ru_RU CP1251"
  "en_US.ISO-8859-1 en_US ISO-8859-1"
  "el_GR.ISO-8859-7 el_GR ISO-8859-7"
)

# The class of /bin/sh, which system(3) and popen(3) run.
sh_class=bytes
case "$(basename "$(readlink -f /bin/sh)")" in
  bash) sh_class=bash ;;
  ksh93 | ksh) sh_class=ksh ;;
  zsh) sh_class=zsh ;;
  yash) sh_class=yash ;;
esac

# MODE  HOW  FORM  CLASS  HEADER  COMMAND...
# HOW: file (the script's path as the argument), stdin, c (sh -c TEXT), eval
# (sh -c 'eval "$1"' sh TEXT), system, popen; c, eval, system and popen take
# the script in pieces that fit one argument.
# FORM: the lines (shells_lines gen): printf; valid (the printf lines that
# are text in the locale, for yash, which drops the others); acc (the words
# gathered in a variable, for shells without a printf builtin); typeset (the
# words given to typeset as an array).
# CLASS: what the shell damages by itself (shells_lines check): bytes (no
# multibyte reading), bash and ksh (text that is not valid in the locale, and
# under TCVN5712-1 control bytes, bytes 0x80-0xFF and backquotes beside a
# quote), zsh (invalid text), yash
# (invalid text, and text that does not survive the round trip to wide
# characters).
# HEADER: a line the script starts with (- for none).
# History expansion: an interactive bash or zsh expands ! and ^ even reading
# a file or a pipe, and so does a script that turns history on (set -o
# history -H); eval and sh -c without that do not. Interactive bash reads
# with readline even from a file, where control bytes are editing keys that
# no quoting can keep: it runs with --noediting.
modes=(
  "dash/file file printf bytes nounset dash"
  "dash/c c printf bytes - dash"
  "dash/eval eval printf bytes - dash"
  "dash/stdin stdin printf bytes - dash"
  "sh/system system printf $sh_class - -"
  "sh/popen popen printf $sh_class - -"
  "bash/file file printf bash nounset bash"
  "bash/c c printf bash - bash"
  "bash/eval eval printf bash - bash"
  "bash/stdin stdin printf bash - bash"
  "bash/options file printf bash bashopts bash"
  "bash/history file printf bash history bash"
  "bash/history-c c printf bash history bash"
  "bash/interactive stdin printf bash - bash --norc --noediting -i"
  "bash-posix/file file printf bash nounset bash --posix"
  "bash-posix/c c printf bash - bash --posix"
  "bash-posix/eval eval printf bash - bash --posix"
  "bash-posix/stdin stdin printf bash - bash --posix"
  "bash-posix/history file printf bash history bash --posix"
  "bash-posix/interactive stdin printf bash - bash --posix --norc --noediting -i"
  "ksh93/file file printf ksh nounset ksh93"
  "ksh93/c c printf ksh - ksh93"
  "ksh93/eval eval printf ksh - ksh93"
  "ksh93/stdin stdin printf ksh - ksh93"
  "ksh93/options file printf ksh kshopts ksh93"
  "mksh/file file acc bytes nounset mksh"
  "mksh/c c acc bytes - mksh"
  "mksh/eval eval acc bytes - mksh"
  "mksh/stdin stdin acc bytes - mksh"
  "posh/file file acc bytes nounset posh"
  "posh/c c acc bytes - posh"
  "posh/eval eval acc bytes - posh"
  "posh/stdin stdin acc bytes - posh"
  "busybox-sh/file file printf bytes nounset busybox sh"
  "busybox-sh/c c printf bytes - busybox sh"
  "busybox-sh/eval eval printf bytes - busybox sh"
  "busybox-sh/stdin stdin printf bytes - busybox sh"
  "zsh/file file printf zsh nounset zsh -f"
  "zsh/c c printf zsh - zsh -f"
  "zsh/eval eval printf zsh - zsh -f"
  "zsh/stdin stdin printf zsh - zsh -f"
  "zsh/sh file printf zsh nounset zsh --emulate sh"
  "zsh/sh-eval eval printf zsh - zsh --emulate sh"
  "zsh/nomultibyte file printf bytes - zsh -f +o multibyte"
  "zsh/extendedglob file printf zsh - zsh -f -o extendedglob"
  "zsh/magicequalsubst file printf zsh - zsh -f -o magicequalsubst"
  "zsh/typeset file typeset zsh - zsh -f"
  "zsh/typeset-options file typeset zsh - zsh -f -o magicequalsubst -o extendedglob"
  "zsh/options file printf zsh - zsh -f -o rcquotes -o globsubst -o shwordsplit -o braceccl -o kshglob -o nonomatch"
  "zsh/interactive stdin printf zsh - zsh -f -i"
  "yash/file file valid yash nounset yash"
  "yash/c c valid yash - yash"
  "yash/eval eval valid yash - yash"
  "yash/stdin stdin valid yash - yash"
  "yash/posix file valid yash - yash -o posix"
)

# Combinations a shell cannot run at all, whatever the line: MODE-REGEX
# LOCALE REASON. They are reported as skipped.
unusable=(
  "bash(-posix)?/interactive vi_VN.TCVN interactive bash under TCVN5712-1 drops the blanks of every line it reads (echo hi runs echohi) and spins on its default prompt"
  "yash/.* vi_VN.TCVN yash under TCVN5712-1 cannot read plain ASCII (printf \"%s\\n\" hi: the double quotation is not closed)"
  "yash/.* vi_VN.CP1258 yash under CP1258 cannot read plain ASCII (printf \"%s\\n\" hi: the double quotation is not closed)"
  "ksh93/.* vi_VN.TCVN ksh93 under TCVN5712-1 prints a blank before the output of plain ASCII commands (echo hi prints \" hi\")"
  "yash/.* ta_IN.TSCII yash under TSCII misreads later lines after a value with bytes 0x80-0xFF (a quoted value further on loses its quotes and runs)"
  "yash/(file|stdin|posix) he_IL.CP1255 yash reading a script under CP1255 loses letters the decoder holds back for a point that may follow (at the ends of its 4096-byte reads, and elsewhere): a quote after them is missed"
)
unusable_reason() {
  local u re loc reason
  for u in "${unusable[@]}"; do
    read -r re loc reason <<<"$u"
    if [[ "$1" =~ ^$re$ ]] && [ "$2" = "$loc" ]; then
      echo "$reason"
      return 0
    fi
  done
  return 1
}

# header_set NAME: the options a header stands for, as words of the command
# line (header_opts, for a script read from a file or standard input) and as
# a first line of the text (header_text, for sh -c and eval).
header_set() {
  header_opts=() header_text=""
  case "$1" in
    nounset) header_opts=(-u) header_text="set -u" ;;
    history) header_opts=(-o history -H) header_text="set -o history -H" ;;
    bashopts)
      header_opts=(-u -O extglob -O globstar -O dotglob -O nocaseglob -O nullglob -O extquote)
      header_text="set -u; shopt -s extglob globstar dotglob nocaseglob nullglob extquote"
      ;;
    kshopts)
      header_opts=(-u -o globstar -o braceexpand -o markdirs)
      header_text="set -u -o globstar -o braceexpand -o markdirs"
      ;;
  esac
}

skipped=()
selected=()
for entry in "${modes[@]}"; do
  read -r mode how form class header cmd <<<"$entry"
  prog=${cmd%% *}
  if [ "$prog" != - ] && ! command -v "$prog" >/dev/null 2>&1; then
    skipped+=("$mode: $prog is not installed")
    continue
  fi
  selected+=("$entry")
done
if [ ${#selected[@]} -eq 0 ]; then
  echo "no shell to test"
  exit 77
fi

# pool_run CMD...: runs CMD in the background, at most $jobs at once.
pool_count=0
pool_run() {
  if [ "$pool_count" -ge "$jobs" ]; then
    wait -n
    pool_count=$((pool_count - 1))
  fi
  "$@" &
  pool_count=$((pool_count + 1))
}
pool_wait() {
  wait
  pool_count=0
}

# 1. The locales, built once into $locdir.
# build_one LOCALEDEF DIR LOC INPUT CHARMAP
build_one() {
  local def=$1 dir=$2 loc=$3 input=$4 charmap=$5 out tmp
  [ "$input" = - ] || [ -e "$dir/$loc/LC_CTYPE" ] && return
  tmp=$dir/.tmp.$loc
  rm -rf "$tmp"
  out=$("$def" -c -i "$input" -f "$charmap" "$tmp" 2>&1)
  if [ -e "$tmp/LC_CTYPE" ]; then
    rm -rf "${dir:?}/$loc" && mv "$tmp" "$dir/$loc"
  else
    echo "locale $loc: localedef failed: $(head -c 200 <<<"$out" | tr '\n' ' ')" >"$work/skip.$loc"
    rm -rf "$tmp"
  fi
}
build_locale() {
  local loc=$1 input=$2 charmap=$3 name=$3
  [ "$name" = - ] && name=ANSI_X3.4-1968
  if [ -n "$target_charmaps" ] && [[ " $target_charmaps " != *" $name "* ]]; then
    echo "locale $loc: the helper's C library has no conversion module for $charmap" >"$work/skip.$loc"
    return
  fi
  build_one localedef "$locdir" "$@"
  [ -n "$target_localedef" ] && build_one "$target_localedef" "$helper_locdir" "$@"
}
rm -f "$work"/skip.*
for entry in "${locales[@]}"; do
  read -r loc input charmap <<<"$entry"
  pool_run build_locale "$loc" "$input" "$charmap"
done
pool_wait
locale_time=$((SECONDS - start))

# 2. The lines, per locale.
make_lines() {
  local loc=$1 charmap=$2 got gen
  gen=$work/gen/$loc
  if [ "$charmap" != - ]; then
    got=$(LOCPATH=$locdir LC_ALL=$loc locale charmap 2>/dev/null)
    if [ "$got" != "$charmap" ]; then
      echo "locale $loc: its character map is '$got', not $charmap" >"$work/skip.$loc"
      return
    fi
  fi
  rm -rf "$gen" && mkdir -p "$gen" || exit 1
  if ! LOCPATH=$helper_locdir LC_ALL=$loc "${run_helper[@]}" gen "$gen" "$seed" "$set_name" \
    >"$gen/gen.log" 2>&1; then
    echo "FAIL lines for $loc could not be built: $(tail -n 3 "$gen/gen.log" | tr '\n' ' ')" \
      >"$work/genfail.$loc"
  fi
}
rm -rf "$work/gen" "$work/run" "$work/res" "$work"/genfail.*
mkdir -p "$work/gen" "$work/run" "$work/res" || exit 1
ran_locales=()
for entry in "${locales[@]}"; do
  read -r loc input charmap <<<"$entry"
  [ -e "$work/skip.$loc" ] && continue
  pool_run make_lines "$loc" "$charmap"
  ran_locales+=("$loc")
done
pool_wait

# 3. The runs: every mode and locale.
# run_one MODE-ENTRY LOC: runs the shell in a scratch directory holding files
# a glob could match, and writes the verdict to $work/res.
shopt -s dotglob
run_one() {
  local entry=$1 loc=$2 mode how form class header cmd
  read -r mode how form class header cmd <<<"$entry"
  local gen=$work/gen/$loc id=${mode//\//_}.$loc
  local dir=$work/run/$id out=$work/run/$id.out err=$work/run/$id.err
  local res=$work/res/$id rc=0 text piece problems=() files
  local base=$gen/lines
  [ "$form" = printf ] || base=$gen/lines.$form
  header_set "$header"
  mkdir -p "$dir" && : >"$dir/a" && : >"$dir/ab" && : >"$dir/-a" || exit 1
  local envs=(timeout -s KILL "$run_limit" env -i PATH=/usr/bin:/bin HOME=/nonexistent TERM=dumb
    LOCPATH="$locdir" LC_ALL="$loc" R='}{R}{' U='}{U}{
')
  # A variable named like the one the quoting writes (${u+}) is set in the
  # runs with a header.
  [ "$header" != - ] && envs+=(u=set)
  # shellcheck disable=SC2086
  case "$how" in
    file)
      (cd "$dir" && "${envs[@]}" $cmd "${header_opts[@]}" "$base.sh" >"$out" 2>"$err" \
        </dev/null) || rc=$?
      ;;
    stdin) (cd "$dir" && "${envs[@]}" $cmd "${header_opts[@]}" <"$base.sh" >"$out" 2>"$err") || rc=$? ;;
    c | eval)
      : >"$out" && : >"$err"
      for piece in "$base.chunks"/*; do
        text=$(<"$piece")
        [ -n "$header_text" ] && text=$header_text$'\n'$text
        if [ "$how" = c ]; then
          (cd "$dir" && "${envs[@]}" $cmd -c "$text" >>"$out" 2>>"$err" </dev/null) || rc=$?
        else
          # shellcheck disable=SC2016 # $1 is the inner shell's
          (cd "$dir" && "${envs[@]}" $cmd -c 'eval "$1"' sh "$text" >>"$out" 2>>"$err" \
            </dev/null) || rc=$?
        fi
      done
      ;;
    system | popen)
      # The helper is built against the library: a build without a run path
      # (the Debian package's) finds it through LD_LIBRARY_PATH.
      local helper_env=()
      [ -n "${LD_LIBRARY_PATH:-}" ] && helper_env=(LD_LIBRARY_PATH="$LD_LIBRARY_PATH")
      (cd "$dir" && "${envs[@]}" "${helper_env[@]}" "${run_helper[@]}" "$how" "$base.chunks"/* \
        >"$out" 2>"$err" </dev/null) || rc=$?
      ;;
  esac
  # timeout(1) exits with 137 when it killed the shell.
  if [ $rc -eq 137 ]; then
    problems+=("killed after $run_limit s")
  fi
  files=("$dir"/*)
  if [ "${files[*]}" != "$dir/-a $dir/a $dir/ab" ]; then
    local f names=""
    for f in "${files[@]}"; do
      f=${f#"$dir"/}
      [ "$f" = a ] || [ "$f" = ab ] || [ "$f" = -a ] || names+="${f:0:40} "
    done
    problems+=("ran a command (new files: $(printf %s "${names:0:200}" | LC_ALL=C tr -c '[:print:]' '?'))")
  fi
  # An interactive shell ends with the status of its last command, and
  # prints its prompts and notices on standard error.
  # bash under TCVN5712-1 can abort in glibc's mbsnrtowcs (an assertion) by
  # itself: the lines it did not print are excused, the others still count.
  local stopped=()
  if [ $rc -eq 134 ] && [ "$class" = bash ] && [ "$loc" = vi_VN.TCVN ]; then
    stopped=(stopped)
  elif [ $rc -ne 0 ] && [ $rc -ne 137 ] && [ "${cmd/ -i/}" = "$cmd" ]; then
    problems+=("status $rc: $(head -c 200 "$err" | tr '\n' ' ')")
  fi
  if ! "${run_helper[@]}" check "$gen" "$class" "$out" "${stopped[@]}" >"$res.check" 2>&1; then
    problems+=("$(tail -n 1 "$res.check")")
  fi
  if [ ${#problems[@]} -gt 0 ]; then
    {
      printf 'FAIL %s %s:' "$mode" "$loc"
      printf ' %s;' "${problems[@]}"
      echo
    } >"$res.fail"
  else
    rm -rf "$dir" "$out" "$err" "$res.check"
  fi
}

runs=0
for loc in "${ran_locales[@]}"; do
  [ -e "$work/genfail.$loc" ] || [ -e "$work/skip.$loc" ] && continue
  for entry in "${selected[@]}"; do
    mode=${entry%% *}
    [ -n "$only" ] && ! [[ "$mode $loc" =~ $only ]] && continue
    if reason=$(unusable_reason "$mode" "$loc"); then
      skipped+=("$mode in $loc: $reason")
      continue
    fi
    if [ -n "$target_localedef" ] && [[ "$mode" == sh/* ]]; then
      # The helper's shell would get the target's locale files.
      skipped+=("$mode in $loc: the helper runs /bin/sh with locales of another byte order")
      continue
    fi
    pool_run run_one "$entry" "$loc"
    runs=$((runs + 1))
  done
done
pool_wait

# The report: one line per failing (mode, locale).
failures=0
: >"$work/failures.txt"
for f in "$work"/genfail.* "$work"/res/*.fail; do
  cat "$f"
  {
    cat "$f"
    [ -e "${f%.fail}.check" ] && head -n 60 "${f%.fail}.check"
    echo
  } >>"$work/failures.txt"
  failures=$((failures + 1))
done
for f in "$work"/skip.*; do
  [ -e "$f" ] && skipped+=("$(cat "$f")")
done
for s in "${skipped[@]}"; do
  echo "skipped: $s"
done
echo "set $set_name, seed $seed: ${#selected[@]} modes, ${#ran_locales[@]} locales, $runs runs" \
  "in $((SECONDS - start)) s (locales built in $locale_time s), $failures failed" \
  "(details in $work/failures.txt)"
[ "$failures" -eq 0 ]
