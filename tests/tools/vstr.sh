#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Installs the build into a temporary prefix and runs the installed vstr the
# way a user does: through the shell, with pipes and files. References are
# python3 and coreutils' base32.
# Usage: vstr.sh CMAKE BUILD_DIR WORK_DIR VERSION
set -uo pipefail
cmake=$1 build=$(cd "$2" && pwd) work=$3 version=$4
py=/usr/bin/python3

rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
if ! "$cmake" --install "$build" --prefix "$work/prefix" >install.log 2>&1; then
  cat install.log
  exit 1
fi
vstr=$work/prefix/bin/vstr
# A cross build's tool runs through its emulator, the command VEMOX_RUN: a
# small script stands in for the tool, so every call below stays the same.
if [ -n "${VEMOX_RUN:-}" ]; then
  printf '#!/bin/sh\nexec "%s" "%s" "$@"\n' "$VEMOX_RUN" "$vstr" >"$work/vstr" &&
    chmod +x "$work/vstr" || exit 1
  vstr=$work/vstr
fi
export LC_ALL=C

failures=0
bad() {
  echo "FAIL: $(head -c 400 <<<"$*")"
  failures=$((failures + 1))
}

# expect STATUS PATTERN CMD...: runs CMD, stdout to ./out, stderr to ./err.
# The status must be STATUS. On success stderr must be empty; on failure
# stdout must be empty and stderr must match "vstr PATTERN", where PATTERN
# starts with the command ("b32 decode: ...") or, for messages before a
# command is known, with a colon (PATTERN "-": stderr empty, as for a match
# that found nothing).
expect() {
  local want=$1 pattern=$2
  shift 2
  "$@" >out 2>err
  local got=$?
  if [ "$got" -ne "$want" ]; then
    bad "$* -> status $got, wanted $want; stderr: $(head -c 300 err)"
  elif [ "$want" -eq 0 ] || [ "$pattern" = - ]; then
    [ -s err ] && bad "$*: unexpected stderr: $(head -c 300 err)"
  else
    [ -s out ] && bad "$*: wrote to stdout although it failed"
    [ "${pattern:0:1}" = : ] || pattern=" $pattern"
    grep -Eq "^vstr$pattern" err || bad "$*: stderr '$(head -c 300 err)' lacks 'vstr$pattern'"
  fi
  return 0
}

# same FILE1 FILE2 WHAT
same() {
  cmp -s "$1" "$2" || bad "$3: $1 and $2 differ"
}

# --- Test data and python references --------------------------------------
sizes="0 1 2 3 4 5 6 7 8 9 15 16 255 4096 65535 65541 1048576"
$py - $sizes <<'EOF' || exit 1
import random, sys
rng = random.Random(20240611)

def text_of(data):          # what a text command reads from stdin
    return data[:-1] if data.endswith(b"\n") else data

def pick(alphabet, n):
    return bytes(rng.choice(alphabet) for _ in range(n)) if n < 4096 else \
        bytes(alphabet[b % len(alphabet)] for b in rng.randbytes(n))

def unescape_char(s, letter, value):   # a run of k backslashes before the letter
    out = bytearray(); i = 0              # gives k / 2 of them, then the value
    while i < len(s):                     # (k odd) or the letter (k even)
        j = i
        while j < len(s) and s[j] == 0x5C: j += 1
        if j == i: out.append(s[i]); i += 1
        elif j < len(s) and s[j] == letter:
            out += b"\\" * ((j - i) // 2) + bytes([value if (j - i) % 2 else letter]); i = j + 1
        else: out += s[i:j]; i = j
    return bytes(out)

CAP = {0x18: b"^X", 0x08: b"\\b", 0x09: b"\\t", 0x0A: b"\\n", 0x0C: b"\\f", 0x0D: b"\\r",
       0x1B: b"\\e", 0x3A: b"\\c", 0x5C: b"\\\\", 0x5E: b"\\^"}

def w(name, data): open(name, "wb").write(data)

no_nul = bytes(range(1, 256))
printable = bytes(range(0x20, 0x7F))
c_safe = printable + b"\t\n" + bytes(range(0x80, 0x100))           # c escape <-> c unescape
letters_safe = bytes(range(1, 0x17)) + printable + bytes(range(0x80, 0x100))
for n in map(int, sys.argv[1:]):
    d = rng.randbytes(n)
    w(f"data.{n}", d)
    w(f"data.{n}.b32", __import__("base64").b32encode(d).lower().rstrip(b"="))
    w(f"data.{n}.hex", d.hex().encode())
    w(f"data.{n}.dump", d.hex(":").encode())
    w(f"data.{n}.spaced", d.hex(" ").encode())
    up = d.hex().upper().encode()
    w(f"data.{n}.HEX", b"\n".join(up[i:i + 60] for i in range(0, len(up), 60)) + b"\n")
    t = text_of(d)
    w(f"data.{n}.lower", t.lower() + b"\n")
    w(f"data.{n}.upper", t.upper() + b"\n")
    w(f"data.{n}.printable",
      bytes(b & 0x7F if 0x20 <= b & 0x7F < 0x7F else 0x2E for b in t) + b"\n")
    for name, alphabet in (("c", c_safe), ("letters", letters_safe), ("any", no_nul)):
        e = pick(alphabet, n)
        w(f"esc.{name}.{n}", e)
        w(f"esc.{name}.{n}.text", text_of(e) + b"\n")
    e = pick(b"\\\\\\nnn\n" + no_nul, n)  # many backslashes before n and newline
    w(f"esc.nl.{n}", e)
    w(f"esc.nl.{n}.text", text_of(e) + b"\n")
    a = text_of(open(f"esc.any.{n}", "rb").read())
    w(f"esc.any.{n}.cap", b"".join(CAP.get(b, bytes([b])) for b in a) + b"\n")
    if n > 65541:
        continue  # in-place unescaping moves the rest of the text per escape
    tabby = pick(b"\\\\\\tttab \n", n)
    w(f"tabs.{n}", tabby)
    w(f"tabs.{n}.unescaped", unescape_char(text_of(tabby), 0x74, 0x09) + b"\n")
    w(f"nls.{n}.unescaped", unescape_char(text_of(tabby), 0x6E, 0x0A) + b"\n")
EOF

# --- Base32 and hexadecimal round trips, 0 to 1 MiB -------------------------
for n in $sizes; do
  f=data.$n
  expect 0 '' "$vstr" b32 encode "$f"
  tr -d '\n' <out >got && same got "$f.b32" "b32 encode of $n bytes"
  [ "$n" -eq 0 ] && [ -s out ] && bad "b32 encode of no bytes printed something"
  "$vstr" b32 decode <out >got 2>err && same got "$f" "b32 round trip of $n bytes"
  # coreutils' form: upper case, "=" padding, lines of 76
  base32 "$f" | "$vstr" b32 decode >got 2>err && same got "$f" "b32 decode of base32's $n bytes"

  "$vstr" hex encode <"$f" | tr -d '\n' >got && same got "$f.hex" "hex encode of $n bytes"
  "$vstr" hex decode "$f.HEX" >got 2>err && same got "$f" "hex decode of $n bytes"
  "$vstr" hex dump -s: "$f" | tr -d '\n' >got && same got "$f.dump" "hex dump -s: of $n bytes"
  "$vstr" hex dump "$f" | tr -d '\n' >got && same got "$f.spaced" "hex dump of $n bytes"
  "$vstr" hex dump --sep=: "$f" | "$vstr" hex decode -s: >got && same got "$f" \
    "hex dump/decode -s: round trip of $n bytes"

  "$vstr" lower <"$f" >got && same got "$f.lower" "lower of $n bytes"
  "$vstr" upper <"$f" >got && same got "$f.upper" "upper of $n bytes"
  "$vstr" printable <"$f" >got && same got "$f.printable" "printable of $n bytes"
done
# A separator so long that every chunk of the dump holds a single byte.
long=$(printf '%01500d' 0)
for n in 0 1 2 9; do
  "$vstr" hex dump -s "$long" data.$n | tr -d '\n' >got
  $py -c "import sys; d=open('data.$n','rb').read(); \
    sys.stdout.write('$long'.join(format(b, '02x') for b in d))" >want
  same got want "hex dump with a 1500-character separator of $n bytes"
done

# --- The forms of coreutils' base32 and of xxd -p -----------------------------
for n in 0 1 2 3 4 5 6 7 8 9 255 65541 1048576; do
  f=data.$n
  base32 -w0 "$f" >want
  [ "$n" -gt 0 ] && echo >>want
  "$vstr" b32 encode --rfc4648 "$f" >got && same got want "b32 encode --rfc4648 of $n bytes"
  for cols in 1 7 8 76; do
    base32 -w "$cols" "$f" >want
    "$vstr" b32 encode --rfc4648 -w "$cols" "$f" >got && same got want "b32 encode -w $cols of $n bytes"
  done
  "$vstr" b32 encode --rfc4648 --wrap=76 <"$f" | base32 -d >got && same got "$f" "base32 -d of $n bytes"
  base32 "$f" | "$vstr" b32 decode --strict >got 2>err && same got "$f" "b32 decode --strict of base32's $n bytes"
  "$vstr" b32 encode "$f" | "$vstr" b32 decode --strict >got 2>err && same got "$f" \
    "b32 decode --strict of vstr's $n bytes"
  if command -v xxd >/dev/null; then
    xxd -p "$f" | "$vstr" hex decode >got && same got "$f" "hex decode of xxd -p's $n bytes"
    "$vstr" hex encode "$f" | xxd -r -p >got && same got "$f" "xxd -r -p of $n bytes"
  fi
done
# A separator of several bytes may straddle two read blocks.
"$vstr" hex dump -s ':-:' data.1048576 | "$vstr" hex decode --sep=':-:' >got &&
  same got data.1048576 "hex dump/decode with a 3-byte separator"
check_bytes() { # check_bytes WANT(printf format) CMD...: stdout must be those bytes
  local want=$1
  shift
  expect 0 '' "$@"
  printf "$want" >want
  cmp -s out want || bad "$*: got '$(od -An -c out | head -c 300)', wanted '$(od -An -c want)'"
}
echo 666f6f | check_bytes 'foo' "$vstr" hex decode
printf 'mzxw6ytboi!!!' | check_bytes 'foobar' "$vstr" b32 decode
printf 'MZXW6===' | check_bytes 'foo' "$vstr" b32 decode --strict
printf 'mzxw6\n' | check_bytes 'foo' "$vstr" b32 decode --strict --raw
# The byte filters hold back a newline that ends a read block until they know
# whether it ends the input.
$py - <<'EOF'
big = b"Ab\x01" * 21845  # 65535 bytes: a newline on the last byte of a block
for name, data in (("nl.end", big + b"\n"), ("nl.mid", big + b"\nXy"), ("nl.two", big + b"\n\n")):
    open(name, "wb").write(data)
    t = data[:-1] if data.endswith(b"\n") else data
    open(name + ".lower", "wb").write(t.lower() + b"\n")
    open(name + ".printable", "wb").write(t.replace(b"\x01", b".").replace(b"\n", b".") + b"\n")
EOF
for f in nl.end nl.mid nl.two; do
  "$vstr" lower <$f >got && same got $f.lower "lower of $f"
  "$vstr" printable <$f >got && same got $f.printable "printable of $f"
done

# --- Escape codecs: round trips and references ------------------------------
for n in $sizes; do
  "$vstr" escape --codec=c <esc.c.$n | "$vstr" unescape --codec=c >got &&
    same got esc.c.$n.text "escape/unescape c of $n bytes"
  "$vstr" escape --codec=c <esc.letters.$n | "$vstr" unescape --codec=letters >got &&
    same got esc.letters.$n.text "escape c/unescape letters of $n bytes"
  "$vstr" escape '--codec=set:\.-:' <esc.any.$n | "$vstr" unescape --codec=c >got &&
    same got esc.any.$n.text "escape set/unescape c of $n bytes"
  "$vstr" escape "--codec=set:\\\"'" <esc.any.$n | "$vstr" unescape --codec=letters >got &&
    same got esc.any.$n.text "escape set/unescape letters of $n bytes"
  "$vstr" escape --codec=newline <esc.nl.$n | "$vstr" unescape --codec=newline >got &&
    same got esc.nl.$n.text "escape/unescape newline of $n bytes"
  "$vstr" escape --codec=cap <esc.any.$n >got && same got esc.any.$n.cap "escape cap of $n bytes"
  [ -e tabs.$n ] || continue
  "$vstr" unescape --codec=tabs <tabs.$n >got && same got tabs.$n.unescaped "unescape tabs of $n"
  "$vstr" unescape --codec=newline <tabs.$n >got && same got nls.$n.unescaped \
    "unescape newline of $n"
done
# A letter escape that stands for a NUL byte is kept, not taken as the end.
"$vstr" unescape --codec=letters 'a\db' | od -An -tx1 | tr -d ' \n' >got
printf '6100620a' >want
same got want "unescape letters of a\\db"

# --- Text commands: small tables --------------------------------------------
# check WANT CMD...: stdout must be WANT (printf format) and the status 0.
check() {
  local want=$1
  shift
  expect 0 '' "$@"
  printf "$want" >want
  cmp -s out want || bad "$*: got '$(cat -A out | head -c 300)', wanted '$(cat -A want)'"
}
check 'a\n\nb\n' "$vstr" split a,,b
check 'a\nb\nc\n' "$vstr" split --trim ' a , b ,c'
check 'a\nb\n' "$vstr" split --unique a,b,a
check 'a\nb\nc\nd\n' "$vstr" split -d ':;' 'a:b;c:d'
check '\n' "$vstr" split ''
printf 'x,y\n' | { expect 0 '' "$vstr" split; cmp -s out <(printf 'x\ny\n') || bad "split of stdin"; }
check 'a\nb\n' "$vstr" tokens 'a b'
check 'a\n\nb\n' "$vstr" tokens 'a  b'
check 'a\nb\n' "$vstr" tokens $'  a\tb '
check 'a\\,b\nc\n' "$vstr" fields --escaped 'a\,b,c'
check 'a "b,c"\nd\n' "$vstr" fields --quoted 'a "b,c",d'
check "x\n'y\"z,w'\nv\n" "$vstr" fields --quoted "x,'y\"z,w',v"
check 'a\nb\n' "$vstr" fields --quoted -d '|' -q "" 'a|b'
check ' -f abc\n' "$vstr" quote -f abc
check ' -f "a b" -x a.b\n' "$vstr" quote -f 'a b' -x 'a.b'
check ' -f "abc" -e ""\n' "$vstr" quote --always -f abc -e ''
check 'a\\"b\\n\n' "$vstr" escape --codec=c 'a"b
'
check 'a\\.b\\-c\n' "$vstr" escape --codec=set:.- a.b-c
check 'a\tb\rc\n' "$vstr" unescape --codec=c 'a\tb\rc'
check 'HELLO WORLD\n' "$vstr" upper hello world
check 'ab.A.\n' "$vstr" printable $'ab\x01\xc1\x7f'
# Quoted pieces come back as the same words through the shell.
values=('a b' 'c;d' '' "it's" 'a$b' '`x`' 'c\d*' '~' $'x\ny')
args=()
for v in "${values[@]}"; do args+=(-o "$v"); done
for always in "" --always; do
  # shellcheck disable=SC2086
  eval "set -- $("$vstr" quote $always "${args[@]}")"
  [ "$*" = "${args[*]}" ] || bad "quote $always: words through eval: $*"
done
# A long text splits and tokenizes whole (beyond the built-in split arena).
$py -c "import sys; sys.stdout.write(','.join(str(i) for i in range(100000)))" >long.csv
"$vstr" split <long.csv | tr '\n' ',' | sed 's/,$//' >got
same got long.csv "split of a long text"
tr ',' ' ' <long.csv >long.txt
"$vstr" tokens <long.txt | tr '\n' ' ' | sed 's/ $//' >got
same got long.txt "tokens of a long text"

# The splitters read standard input in blocks: quotes, escapes, blanks and
# fields that straddle them give what the same text gives as an argument.
$py - <<'EOF'
import random
r = random.Random(5)
for i, alpha in enumerate(("x,\\\"", "ab,,\"'\\ ;\n")):
    open(f"fields.{i}", "w").write("".join(r.choice(alpha) for _ in range(100000)))
open("fields.2", "w").write("a" * 70000 + "," + "b" * 20000 + ",\n")
open("fields.3", "w").write('"' + "a,b" * 30000 + '",c\n')
for i, t in enumerate((" " * 70000 + "a b  ", " " * 65535 + "q", "a" * 70000 + " " + "b" * 20000 + "  \n",
                       "".join(r.choice("ab \t") for _ in range(100000)))):
    open(f"blanks.{i}", "w").write(t)
EOF
for f in blanks.?; do
  text=$(cat "$f" && printf x) && text=${text%x} && text=${text%$'\n'}
  "$vstr" tokens <"$f" >got
  "$vstr" tokens -- "$text" >want
  same got want "tokens of $f on standard input"
done
for t in ' a  b ' 'a  ' '   ' '' $'a \n' $' \n'; do
  printf '%s' "$t" | "$vstr" tokens >got
  "$vstr" tokens -- "${t%$'\n'}" >want
  same got want "tokens of '$t' on standard input"
done
# Fields and tokens over 1 MiB go out as they are read (split without
# --trim, tokens); the result is a plain model's.
$py - <<'EOF'
M = 3 << 19
for i, t in enumerate(("a" * M + ",b,,c", "a" * M + ",", "a" * M + "\n", "x," + "a" * M + ",y" + "b" * M,
                       " " * 10 + "a" * M + "  b " + "c" * M + " ", "a" * M + "\t\t\n")):
    open(f"huge.{i}", "w").write(t)
EOF
cat >huge.py <<'EOF'
import re, sys
t = open(sys.argv[1]).read()
t = t[:-1] if t.endswith("\n") else t
if sys.argv[2] == "tokens":
    fields = re.split("[ \t]", t.lstrip(" \t"))
    if fields[-1] == "": fields.pop()
else:
    fields = re.split("[,]", t)
    if sys.argv[2] == "split --trim": fields = [f.strip() for f in fields]
sys.stdout.write("".join(f + "\n" for f in fields))
EOF
for f in huge.?; do
  for args in split tokens "split --trim"; do
    # shellcheck disable=SC2086
    "$vstr" $args <"$f" >got
    $py huge.py "$f" "$args" >want
    same got want "$args of $f (long fields)"
  done
done
for f in fields.?; do
  text=$(cat "$f" && printf x) && text=${text%x} && text=${text%$'\n'}
  for args in "fields --escaped" "fields --quoted" "fields --quoted -d ,; -q '" "split --trim" \
    "split -d ,;"; do
    # shellcheck disable=SC2086
    "$vstr" $args <"$f" >got
    # shellcheck disable=SC2086
    "$vstr" $args -- "$text" >want
    same got want "$args of $f on standard input"
  done
done

# --- RFC 1035 names -----------------------------------------------------------
check '016101620163000178c002\n' "$vstr" dns encode a.b.c x.b.c
check '017001710172000173c002c002\n' "$vstr" dns encode 'p.q.r s.q.r' q.r
check 'a.b.c x.b.c\n' "$vstr" dns decode 016101620163000178c002
check 'a, a\n' "$vstr" dns decode -s ', ' 016100c000
check 'a.b|c.d\n' "$vstr" dns decode -s '|' "$("$vstr" dns encode -s , a.b,c.d)"
"$vstr" dns encode --raw a.b.c x.b.c | "$vstr" dns decode --raw >got
printf 'a.b.c x.b.c\n' >want && same got want "dns encode/decode --raw"
for count in 5 400; do
  $py - $count >names <<'EOF'
import random, sys
rng = random.Random(int(sys.argv[1]))
alpha = "abcdefghijklmnopqrstuvwxyz0123456789-"
label = lambda: "".join(rng.choice(alpha) for _ in range(rng.randint(1, 63 if rng.random() < .1 else 8)))
first = [label() for _ in range(rng.randint(1, 4))]
names = [first]
for _ in range(int(sys.argv[1]) - 1):
    names.append([label() for _ in range(rng.randint(0, 2))] + first[rng.randint(0, len(first)):]
                 if rng.random() < .7 else [label() for _ in range(rng.randint(1, 3))])
names = [n or [label()] for n in names]
wire = bytearray()
for n in names:
    done = False
    if wire:
        pos = [sum(1 + len(l) for l in first[:i]) for i in range(len(first))]
        for s in range(len(n)):
            for i in range(len(first)):
                if first[i:] == n[s:]:
                    for l in n[:s]: wire += bytes([len(l)]) + l.encode()
                    wire += bytes([0xC0 | pos[i] >> 8, pos[i] & 0xFF]); done = True; break
            if done: break
    if not done:
        for l in n: wire += bytes([len(l)]) + l.encode()
        wire += b"\0"
print(" ".join(".".join(n) for n in names))
print(wire.hex())
EOF
  IFS=$'\n' read -r -d '' text hex <names
  # shellcheck disable=SC2086
  expect 0 '' "$vstr" dns encode -- $text
  echo "$hex" >want && same out want "dns encode of $count names"
  "$vstr" dns decode <want >got && echo "$text" >want && same got want "dns decode of $count names"
done

# --- match, compared with grep ------------------------------------------------
$py -c "
import random; r = random.Random(7)
for i in range(5000): print(''.join(r.choice('abcXYZ .*') for _ in range(r.randint(0, 30))))" >lines
head -n 700 lines | tail -n 300 >lines2
printf 'first\nAbc\x00def\nlast abc' >odd
# Binary input: NUL bytes in the first read, lines ended by NUL bytes too.
printf 'abc\nx\0y\nabc\nzz\0\0\nabc x\ny' >bin
# Each row: grep's arguments, given to both; stdout and exit status must agree
# (stderr says the same in other words). Patterns with plain characters
# outside groups and quantifiers take the memmem prefilter on them (without
# case under -i, in the C locale), the others the matcher on every line.
set -f
while read -r args; do
  # shellcheck disable=SC2086
  "$vstr" match $args >got 2>/dev/null
  got_status=$?
  # shellcheck disable=SC2086
  grep $args >want 2>/dev/null
  want_status=$?
  same got want "match $args"
  [ "$got_status" -eq "$want_status" ] ||
    bad "match $args: status $got_status, grep's $want_status"
done <<'EOF'
abc lines
-v abc lines
-c abc lines
-c -v abc lines
-n -v abc lines
-vn X.Z lines
-x abc lines
-x a. lines
-xv -E [abc ]* lines
-x -E a|abc|abc.* lines
-e abc -e XYZ lines
-c -e a. -e .Z lines
-v -e a -e b -e c lines
-i -n -E (ab|c)+$ lines
-E a+b lines
-i abc lines
-n X.Z lines
-n -E ^(ab|c)*$ lines
-in -E x{2} lines
-c nothing-like-this lines
nothing-like-this lines
-q abc lines
-q nothing-like-this lines
-qv . lines
-c abc lines lines2
-n abc lines lines2
-v -c X lines lines2
-x -c Z lines2 lines
abc lines no-such-file lines2
-c abc no-such-file lines
-q abc no-such-file lines
-E a( lines
-e
ab*c lines
-c ab*c lines
-E a(bc)?X lines
-E a{2}b lines
-E ab+c lines
a\{2\}b lines
ab\+c lines
ab\?c lines
a\|XY lines
-E a|XY lines
-E (a|XY)b lines
\(ab\)*c lines
[ab]c lines
-E [ab]+c. lines
[]a]b lines
-E [[:upper:]]Z lines
a\*b lines
-E a\.b lines
-v -E ab*c lines
-i abc lines
-i -E a.C lines
-i -x abc lines
-x -E ab+ lines
-c -i XyZ lines
-vc -i xY lines
-i -E (a|x)yZ lines
abc bin
-c abc bin
-v abc bin
-c -v abc bin
-n x bin
-q abc bin
-x y bin
-c -x y bin
-c ^$ bin
-a -c abc bin
-a -n abc bin
-a -x y bin
abc lines bin
-c x bin lines odd
-e ab -e *c lines
-e a\|b -e \(X\)Y lines
-E -e a+ -e (b|c)X -e Z$ lines
-x -E -e a.* -e [abc ]* lines
-c -i -e abc -e xyz lines
-n -v -e a -e b lines
-E -e (a)\1 -e XY lines
-e \(a\)\1 -e XY -e ^c lines
-c -e ^ -e x lines
EOF
set +f
# Seeded random patterns from a small grammar (groups, alternation,
# brackets, quantifiers, escapes), where a wrong literal for the prefilter
# would lose lines.
$py - <<'EOF' >patterns
import random
r = random.Random(16)
def pattern(ere, depth=0):
    out = ""
    for _ in range(r.randint(1, 4)):
        if depth > 1 or r.random() < .7:
            a = r.choice(["a", "b", "c", "X", "Y", "Z", ".", "\\*", "\\.", "[ab]", "[^a ]"] +
                         ([] if ere else ["+", "?", "{", "|"]))
        else:
            alt = "|" if ere else "\\|"
            a = pattern(ere, depth + 1) + (alt + pattern(ere, depth + 1) if r.random() < .4 else "")
            a = "(" + a + ")" if ere else "\\(" + a + "\\)"
        out += a + r.choice(["", "", "", "*"] + (["+", "?", "{2}", "{1,2}"] if ere else
                                                  ["\\+", "\\?", "\\{2\\}", "\\{1,2\\}"]))
    if depth == 0 and r.random() < .1:
        out = "^" + out
    if depth == 0 and ere and r.random() < .1:
        out += "|" + pattern(ere, 1)
    return out
for _ in range(150):
    ere = r.random() < .5
    print(("-E " if ere else "-G ") + r.choice(["-n", "-i", "-x", "-v", "-c"]) + "\t" + pattern(ere))
EOF
while IFS=$'\t' read -r flags pattern; do
  "$vstr" match ${flags/-G /} -e "$pattern" lines >got 2>/dev/null
  got_status=$?
  grep $flags -e "$pattern" lines >want 2>/dev/null
  [ $got_status -eq $? ] && cmp -s got want || bad "match $flags -e '$pattern' differs from grep"
done <patterns
for args in "-n" "-c" "-v"; do # patterns holding a newline, and the empty pattern
  "$vstr" match $args -e $'abc\nXYZ' lines >got
  grep $args -e $'abc\nXYZ' lines >want
  same got want "match $args -e 'abc<newline>XYZ'"
  "$vstr" match $args '' lines2 >got
  grep $args '' lines2 >want
  same got want "match $args ''"
done
expect 0 '' "$vstr" match -a -n abc lines odd
grep -n abc lines odd -a >want && same out want "match -a -n abc over two files"
expect 0 '' "$vstr" match --text def <odd
printf 'Abc\0def\n' >want && same out want "match -a of a line holding a NUL byte"
expect 1 - "$vstr" match nothing-like-this lines
expect 1 - "$vstr" match x </dev/null
expect 2 'match: bad pattern' "$vstr" match -E 'a(' lines
expect 2 'match: bad pattern' "$vstr" match -E 'a(' </dev/null
expect 2 "match: cannot open 'no-such-file'" "$vstr" match a no-such-file
expect 2 'match: no PATTERN given' "$vstr" match
# A line longer than the read block is one line.
$py -c "print('x' * 300000 + 'needle' + 'y' * 5); print('short')" >long-line
"$vstr" match needle long-line | cmp -s - <(head -n 1 long-line) || bad "match of a 300 kB line"
# Lines go out as they arrive: each selected line is on stdout before the
# next input line is written (on a pipe with --line-buffered, on a terminal
# without it). Waits at most 10 s per line; never sleeps.
$py - "$vstr" <<'EOF' || bad "match is not line by line"
import os, pty, select, subprocess, sys
vstr = sys.argv[1]
def read_line(fd):
    got = b""
    while not got.endswith(b"\n"):
        ready, _, _ = select.select([fd], [], [], 10)
        assert ready, f"no output after {got!r}"
        chunk = os.read(fd, 4096)
        assert chunk, f"end of output after {got!r}"
        got += chunk
    return got.replace(b"\r\n", b"\n")
# On a pipe, with --line-buffered.
p = subprocess.Popen([vstr, "match", "--line-buffered", "alpha"], stdin=subprocess.PIPE,
                     stdout=subprocess.PIPE)
for line in (b"alpha\n", b"beta\n", b"alpha2\n"):
    p.stdin.write(line); p.stdin.flush()
    if line.startswith(b"alpha"):
        assert read_line(p.stdout.fileno()) == line
p.stdin.close()
assert p.wait() == 0
# On a terminal, without it.
leader, follower = pty.openpty()
p = subprocess.Popen([vstr, "match", "-n", "alpha"], stdin=subprocess.PIPE, stdout=follower)
os.close(follower)
p.stdin.write(b"alpha one\n"); p.stdin.flush()
assert read_line(leader) == b"1:alpha one\n"
p.stdin.write(b"gamma\nalpha two\n"); p.stdin.flush()
assert read_line(leader) == b"3:alpha two\n"
p.stdin.close()
assert p.wait() == 0
EOF

# In C.UTF-8: -i takes the letters that other characters fold onto (the
# Kelvin sign onto k, the long s onto s, the dotted I onto i) out of the
# fixed text looked for first, and ASCII runs are matched in the C locale;
# the lines are grep's all the same.
if LC_ALL=C.UTF-8 locale charmap 2>/dev/null | grep -q UTF-8; then
  $py - <<'EOF'
lines = ["error", "ERROR here", "\u212aelvin", "kelvin", "\u017fession", "session", "\u0130f", "if",
         "caf\u00e9 au lait", "na\u00efve", "plain ascii line", "MiXeD cAsE"]
text = "\n".join(lines * 3) + "\n" + "\n".join(f"ascii {i} line" for i in range(20000)) + "\n"
open("utf8-lines", "w", encoding="utf-8").write(text + "\n".join(lines) + "\n")
EOF
  set -f
  while read -r args; do
    # shellcheck disable=SC2086
    LC_ALL=C.UTF-8 "$vstr" match $args utf8-lines >got 2>/dev/null
    got_status=$?
    # shellcheck disable=SC2086
    LC_ALL=C.UTF-8 grep $args utf8-lines >want 2>/dev/null
    [ $got_status -eq $? ] && cmp -s got want || bad "LC_ALL=C.UTF-8 match $args differs from grep"
  done <<'EOF'
-i kelvin
-i session
-i if
-i error
-c -i ERROR
-i -x mixed.case
-E [a-z]+é
-c .
-v -E ^[[:alpha:] ]+$
-c -i -E (kel|ses)
-n -E a.?i
EOF
  set +f
fi

# Fifty -e words, which become one alternation, against grep.
sed -n '1~97p' lines | tr -d ' .*' | grep -v '^$' | head -n 50 | sed 's/^/-e /' >words
for args in "" -c -v -x -i; do
  # shellcheck disable=SC2046,SC2086
  "$vstr" match $args $(cat words) lines >got
  st=$?
  # shellcheck disable=SC2046,SC2086
  grep $args $(cat words) lines >want
  [ $st -eq $? ] && cmp -s got want || bad "match $args with 50 -e differs from grep"
done
# Binary input: from the first read that holds a NUL byte on, lines are not
# printed; the first one selected is reported, and the next file is read.
"$vstr" match abc bin lines2 >got 2>err || bad "match over a binary file and a text file: status"
grep -qx 'vstr match: bin: binary file matches' err || bad "binary file: message $(cat err)"
grep abc lines2 | sed 's/^/lines2:/' >want && same got want "match over a binary file and a text file"
$py -c "import sys; sys.stdout.write('abc\n' * 20000 + '\0\n' + 'abc\n')" >late-nul
"$vstr" match abc late-nul >got 2>err
[ "$(wc -l <got)" -eq 16384 ] && grep -q 'binary file matches' err ||
  bad "match with a NUL byte in the second read block: $(wc -l <got) lines, $(cat err)"
# /dev/zero is one binary line after another: the first is selected at once.
timeout 60 "$vstr" match -v x </dev/zero >got 2>err
[ $? -eq 0 ] && [ ! -s got ] && grep -q 'binary file matches' err || bad "match -v x </dev/zero"
head -c 3000000 /dev/zero | "$vstr" match -c -v x >got && echo 3000000 >want &&
  same got want "match -c -v x counts NUL-ended lines"

# Long lines: with a limit of 1 KiB, lines of 100,000 bytes (more than a
# read gives) are decided on their first bytes, on windows of 1 KiB or on
# the literal, and printed as they are read or read again from the file;
# where that decides, the result is grep's.
$py - <<'EOF'
n = 100000
lines = ["abc", "a" * n + "needle", "needle" + "b" * n, "c" * n, "short needle", "abc" * (n // 3)]
open("longs", "w").write("\n".join(lines))  # the last line without newline
EOF
set -f
while read -r args; do
  # shellcheck disable=SC2086
  "$vstr" match --line-limit=1K $args longs >got 2>err
  got_status=$?
  # shellcheck disable=SC2086
  grep $args longs >want
  [ $got_status -eq $? ] && cmp -s got want && [ ! -s err ] ||
    bad "match --line-limit=1K $args longs differs from grep: $(head -c 200 err)"
done <<'EOF'
needle
-n needle
-c needle
-v needle
-n -v needle
-c -v needle
-q needle
-x short
-v -x short
-i NEEDLE
-c -E abc(abc)*
^abc
-n -v ^abc
-E bbbb$
-c -v -E bbbb$
-n -E aneedle$
EOF
set +f
# Undecided: the literal is there and no window matches.
"$vstr" match --line-limit=1K -E 'ab+needle' longs >got 2>err
st=$?
[ $st -eq 2 ] && [ ! -s got ] &&
  grep -q '^vstr match: longs: line 2 is longer than the line limit of 1024 bytes, and cannot be matched' err ||
  bad "match of an undecided long line: status $st, $(cat err)"
# Selected once read past: from a pipe it cannot be read again.
cat longs | "$vstr" match --line-limit=1K needle >got 2>err
st=$?
grep needle longs | grep -v '^a' >want
[ $st -eq 2 ] && cmp -s got want && grep -q 'line 2 is selected, but .* cannot be read again' err ||
  bad "match of a long line read past on a pipe: status $st, $(cat err)"
# The default limit: a line of 3 MB that its first bytes decide goes through
# a pipe as it is read.
$py -c "import sys; sys.stdout.write('x' * 3000000 + 'y\n')" >long3
cat long3 | "$vstr" match '^x' >got && same got long3 "match of a 3 MB line on a pipe"
expect 2 "match: invalid line limit '0'" "$vstr" match --line-limit=0 x lines
expect 2 "match: invalid line limit '2G'" "$vstr" match --line-limit=2G x lines

# Closed descriptors: a closed standard input is an error of its own, not
# the file opened next; a closed standard output fails the write.
"$vstr" match -c abc lines - <&- >got 2>err
st=$?
grep -c abc lines - <&- >want 2>/dev/null
[ $st -eq 2 ] && cmp -s got want && grep -q 'standard input: Bad file descriptor' err ||
  bad "match with standard input closed: status $st, $(cat got err)"
expect 2 'lower: cannot read standard input: Bad file descriptor' "$vstr" lower <&-
"$vstr" b32 encode lines >&- 2>err
[ $? -eq 2 ] && grep -q 'cannot write to standard output' err || bad "b32 encode to a closed stdout"
# Each file is closed after its scan: more files than descriptors (with
# room for an emulator's own).
files=()
for _ in $(seq 60); do files+=(lines2); done
(ulimit -n 24 && "$vstr" match -c abc "${files[@]}") >got 2>err
[ $? -eq 0 ] && [ "$(wc -l <got)" -eq 60 ] || bad "match over 60 files under ulimit -n 24: $(cat err)"
# Lack of memory is status 2 (not 1, "no line selected"); skipped where a
# sanitizer's reservations do not fit under the limit.
if (ulimit -v 300000 && "$vstr" --version) >/dev/null 2>&1; then
  (ulimit -v 300000 && "$vstr" match --line-limit=1G x lines) >got 2>err
  [ $? -eq 2 ] && grep -q 'match: out of memory' err || bad "match out of memory: $(cat err)"
fi

# --- Options: -h in bundles, abbreviations, --version ------------------------
expect 0 '' "$vstr" match -nh
head -n 1 out | grep -q '^usage: vstr match' || bad "match -nh: $(head -n 1 out)"
check "$(grep -c abc lines)\n" "$vstr" match --line-buf --cou abc lines
check "$(grep -c abc lines)\n" "$vstr" match --regexp=abc --coun lines
expect 2 "match: option '--li' is ambiguous: --line-regexp, --line-number, --line-buffered, --line-limit" \
  "$vstr" match --li abc lines
expect 2 ": unexpected argument 'extra' after --version" "$vstr" --version extra
check ' --al b\n' "$vstr" quote --al b

# --- Hexadecimal separators that start with a digit -------------------------
echo 01a02a03 | check_bytes '\001\002\003' "$vstr" hex decode -s a
printf '0A0x0b' | check_bytes '\012\013' "$vstr" hex decode --sep=0x
for n in 255 65541; do
  "$vstr" hex dump -s 0x data.$n | "$vstr" hex decode -s 0x >got && same got data.$n \
    "hex dump/decode -s 0x of $n bytes"
done

# --- Base32: joined padded texts decode unit by unit, as base32 -d does -------
for pair in "1 2" "3 5" "4 9" "5 5" "0 7" "255 6"; do
  read -r a b <<<"$pair"
  { base32 data.$a; base32 data.$b; base32 -w0 data.$a; } >joined
  cat data.$a data.$b data.$a >want
  "$vstr" b32 decode joined >got && same got want "b32 decode of joined base32 texts ($pair)"
  base32 -d joined >got && same got want "base32 -d of joined texts ($pair)"
done
expect 1 'b32 decode: bad Base32 length: the text before the "=" padding at offset 3 holds 3 ' \
  "$vstr" b32 decode <<<'MZX=MZXW6==='

# --- Streaming escape codecs: block edges inside runs of backslashes ----------
# A python model of each codec, on texts whose backslash runs straddle the
# reader's 64 KiB blocks, end the text, or outgrow a block.
$py - <<'EOF'
for k in range(0, 5):
    for c in ["n", "\n", "x", "t", ""]:
        for pos in (65536 - 2, 65536, 65536 + 1):
            tail = "\\" * k if c == "" else "z\\n\n"
            open(f"edge.{k}.{ord(c) if c else 0}.{pos}", "w").write(
                "y" * (pos - k) + "\\" * k + c + tail)
open("edge.run", "w").write("\\" * 200001 + "n" + "\\" * 70000 + "t\n\n" + "\\" * 3)
EOF
cat >codec.py <<'EOF'
import glob
def runs(s, run, one):  # run(k, next) -> (bytes, next byte taken); one(b) -> bytes
    out = bytearray(); i = 0
    while i < len(s):
        j = i
        while j < len(s) and s[j] == 0x5C: j += 1
        if j > i:
            b, took = run(j - i, s[j] if j < len(s) else None)
            out += b; i = j + took
        else:
            out += one(s[i]); i += 1
    return bytes(out)
def pairs(table, s):  # a backslash takes the next byte; one at the end ends the text
    out = bytearray(); i = 0
    while i < len(s):
        if s[i] == 0x5C:
            if i + 1 == len(s): break
            out += table(s[i + 1]); i += 2
        else:
            out.append(s[i]); i += 1
    return bytes(out)
def halve(letter, value):
    def run(k, nxt):
        if nxt == letter: return b"\\" * (k // 2) + bytes([value if k % 2 else letter]), 1
        return b"\\" * k, 0
    return run
def esc_c(b):
    if b in b'\\"\'': return b"\\" + bytes([b])
    if (b < 32 or b == 127) and b != 9: return b"\\" + bytes([(b + 100) % 256])
    return bytes([b])
CAP = {0x18: b"^X", 0x08: b"\\b", 0x09: b"\\t", 0x0A: b"\\n", 0x0C: b"\\f", 0x0D: b"\\r",
       0x1B: b"\\e", 0x3A: b"\\c", 0x5C: b"\\\\", 0x5E: b"\\^"}
same = lambda b: bytes([b])
codecs = {
    "escape c": lambda t: b"".join(esc_c(b) for b in t),
    "escape cap": lambda t: b"".join(CAP.get(b, bytes([b])) for b in t),
    "escape set:\\n": lambda t: b"".join(b"\\" * (b in b"\\n") + bytes([b]) for b in t),
    "escape newline": lambda t: runs(t, lambda k, n: (b"\\" * (2 * k if n in (0x6E, 0x0A) else k), 0),
                                     lambda b: b"\\n" if b == 10 else same(b)),
    "unescape letters": lambda t: pairs(lambda b: bytes([(b - 100) % 256 if 0x61 <= b <= 0x7A else b]), t),
    "unescape c": lambda t: pairs(lambda b: {0x6E: b"\n", 0x74: b"\t", 0x72: b"\r"}.get(b, same(b)), t),
    "unescape newline": lambda t: runs(t, halve(0x6E, 0x0A), same),
    "unescape tabs": lambda t: runs(t, halve(0x74, 0x09), same),
}
# One line per case: the file and the codec; the expected output is in
# FILE.N.want.
with open("edge.cases", "w") as cases:
    for name in sorted(glob.glob("edge.*[0-9n]")):
        d = open(name, "rb").read()
        t = d[:-1] if d.endswith(b"\n") else d
        for i, (codec, model) in enumerate(codecs.items()):
            open(f"{name}.{i}.want", "wb").write(model(t) + b"\n")
            cases.write(f"{name}.{i}\t{codec}\n")
EOF
$py codec.py
while IFS=$'\t' read -r want codec; do
  "$vstr" "${codec% *}" "--codec=${codec#* }" <"${want%.*}" >got
  same got "$want.want" "$codec of ${want%.*}"
done <edge.cases
$py -c "import sys; sys.stdout.write('a' * 70000 + '\0')" >nul-late
"$vstr" escape --codec=c <nul-late >/dev/null 2>err
[ $? -eq 1 ] && grep -q 'the text holds a NUL byte at offset 70000' err || bad "escape of a late NUL: $(cat err)"

# The byte filters on a terminal, and with --line-buffered on a pipe: each
# line goes out once it is read (lower and upper with its newline, printable
# without it, since a newline that is not the last one shows as a full stop).
$py - "$vstr" <<'EOF' || bad "the byte filters are not line by line"
import os, pty, select, subprocess, sys
vstr = sys.argv[1]
def read_until(fd, want):
    got = b""
    while len(got) < len(want):
        ready, _, _ = select.select([fd], [], [], 10)
        assert ready, f"no output after {got!r}, wanted {want!r}"
        chunk = os.read(fd, 4096)
        assert chunk, f"end of output after {got!r}"
        got += chunk.replace(b"\r\n", b"\n")
    assert got == want, (got, want)
for args, lines, final in ((["lower"], [(b"Ab C\n", b"ab c\n"), (b"XY\n", b"xy\n")], b""),
                           (["upper"], [(b"x\n", b"X\n"), (b"\n", b"\n")], b""),
                           (["printable"], [(b"a\x01b\n", b"a.b"), (b"c\n", b".c")], b"\n")):
    leader, follower = pty.openpty()
    p = subprocess.Popen([vstr, *args], stdin=subprocess.PIPE, stdout=follower)
    os.close(follower)
    for line, shown in lines:
        p.stdin.write(line); p.stdin.flush()
        read_until(leader, shown)
    p.stdin.close()
    if final:
        read_until(leader, final)
    assert p.wait() == 0
    p = subprocess.Popen([vstr, *args, "--line-buffered"], stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE)
    for line, shown in lines:
        p.stdin.write(line); p.stdin.flush()
        read_until(p.stdout.fileno(), shown)
    p.stdin.close()
    assert p.stdout.read() == final
    assert p.wait() == 0
EOF

# --- Failures: messages, status, nothing on stdout ----------------------------
expect 1 'b32 decode: bad Base32 length: the input holds 3 ' "$vstr" b32 decode <<<MZX
expect 1 'b32 decode: bad Base32 length: .* group of 6 \(from offset 9\)' \
  "$vstr" b32 decode <<<'MZXW6YTB MZXW6Y'
expect 1 "hex decode: 'z' at offset 2 of the input is not" "$vstr" hex decode <<<'01zz'
expect 1 'b32 decode: bad Base32 length: the input holds 1 Base32 character,' "$vstr" b32 decode <<<'m'
expect 1 "b32 decode: '!' at offset 10 is not a Base32 character \(without --strict" \
  "$vstr" b32 decode --strict <<<'mzxw6ytboi!!!'
expect 1 "b32 decode: ' ' at offset 4 " "$vstr" b32 decode --strict <<<'MZXW 6'
expect 1 'b32 decode: byte 0x0d at offset 5 ' "$vstr" b32 decode --strict < <(printf 'MZXW6\r\n')
expect 1 "b32 decode: 'M' at offset 8 follows the \"=\" padding that starts at offset 5" \
  "$vstr" b32 decode --strict <<<'MZXW6===MZXW6==='
expect 1 'b32 decode: the "=" padding at offset 5 \(1 of them\) does not fill' \
  "$vstr" b32 decode --strict <<<'MZXW6='
# Offsets count from the start of the input, across read blocks.
$py -c "import sys; sys.stdout.write('a' * 70000 + '!')" >bang
$py -c "import sys; sys.stdout.write('a' * 70001)" >long.b32
$py -c "import sys; sys.stdout.write('ab' * 40000 + 'zz')" >bad.hex
expect 1 "b32 decode: '!' at offset 70000 " "$vstr" b32 decode --strict bang
expect 1 'b32 decode: .* holds 70001 Base32 characters, .* group of 1 \(from offset 70000\)' \
  "$vstr" b32 decode long.b32
expect 1 "hex decode: 'z' at offset 80000 of 'bad.hex' is not" "$vstr" hex decode bad.hex
$py -c "import sys; sys.stdout.write('ab:' * 40000 + 'a')" >odd.hex
expect 1 "hex decode: 'odd.hex' holds an odd number of hexadecimal digits \(80001\)" \
  "$vstr" hex decode odd.hex -s :
expect 2 "b32 encode: invalid wrap width '-1'" "$vstr" b32 encode -w -1
expect 2 "b32 encode: invalid wrap width '7x'" "$vstr" b32 encode --wrap=7x
expect 2 "b32 encode: unknown option '--raw'" "$vstr" b32 encode --raw
expect 2 "hex encode: unknown option '-s'" "$vstr" hex encode -s :
expect 1 'hex decode: .* odd number of hexadecimal digits \(3\)' "$vstr" hex decode <<<'abc'
expect 1 'dns encode: label 2 of name 1 .* is 64 bytes long' "$vstr" dns encode "a.$(printf 'x%.0s' {1..64})"
expect 1 'dns encode: name 2 .* is 1024 bytes long' "$vstr" dns encode a "$(printf 'x.%.0s' {1..512})"
expect 1 'dns decode: malformed wire name: name 1: the label at offset 0 \(length 1\) runs past' \
  "$vstr" dns decode 0161
expect 1 'dns decode: malformed wire name: name 1: .* pointer at offset 2 points to offset 2' \
  "$vstr" dns decode 0161c002
expect 1 'dns decode: malformed wire name: name 2: .* offset 3 points to offset 3' \
  "$vstr" dns decode 016100c003
expect 1 'dns decode: malformed wire name: name 1: .* loop' "$vstr" dns decode 0161c000
expect 1 'dns decode: .* not a hexadecimal digit' "$vstr" dns decode 01610g
# Names that are runs of 1 to 17 pointers, each to the one before: the
# decoder follows 16 in a row, and vstr names the run that it refuses.
chain() { $py -c "import sys; print('016100' + ''.join('c0%02x' % (0 if i == 0 else 1 + 2 * i) for i in range($1)))"; }
check "$(printf 'a %.0s' {1..16})a\n" "$vstr" dns decode "$(chain 16)"
expect 1 'dns decode: malformed wire name: name 18: more than 16 compression pointers in a row' \
  "$vstr" dns decode "$(chain 17)"
expect 1 'quote: the value of .-f. \(pair 1\) holds a double quote at offset 1' \
  "$vstr" quote -f 'a"b'
expect 1 'quote: the value of .-x. \(pair 2\) ends in a backslash' "$vstr" quote -f a -x 'b\'
printf 'a\0b' | expect 1 'escape: the text holds a NUL byte at offset 1' "$vstr" escape --codec=c
printf 'a\0b' | expect 1 'split: the text holds a NUL byte at offset 1' "$vstr" split
expect 2 ': no command given' "$vstr"
expect 2 ": no such command: 'frobnicate'" "$vstr" frobnicate
expect 2 'b32: which one, encode\|decode\?' "$vstr" b32
expect 2 "hex: no such action 'undump'" "$vstr" hex undump
expect 2 "b32 encode: unknown option '-x'" "$vstr" b32 encode -x
expect 2 "hex dump: option '-s' needs a value" "$vstr" hex dump -s
expect 2 "split: option '--trim' takes no value" "$vstr" split --trim=yes a
expect 2 'escape: --codec is required' "$vstr" escape abc
expect 2 "escape: unknown codec 'rot13'" "$vstr" escape --codec=rot13 abc
expect 2 "unescape: unknown codec 'cap'" "$vstr" unescape --codec=cap abc
expect 2 'fields: give either --escaped or --quoted' "$vstr" fields a,b
expect 2 "quote: the name '-y' has no value" "$vstr" quote -x 1 -y
expect 2 'dns encode: no NAME given' "$vstr" dns encode
expect 2 'dns encode: the separator may not be empty' "$vstr" dns encode -s '' a
expect 2 "b32 encode: only one FILE" "$vstr" b32 encode a b
expect 2 "b32 encode: cannot open 'no-such-file': No such file" "$vstr" b32 encode no-such-file
expect 2 "hex encode: cannot read 'prefix': Is a directory" "$vstr" hex encode prefix

# --- Help, versions -----------------------------------------------------------
helps=("" "b32" "b32 encode" "b32 decode" "hex" "hex dump" "hex encode" "hex decode" "dns"
  "dns encode" "dns decode" "split" "tokens" "fields" "quote" "escape" "unescape" "printable"
  "lower" "upper" "match" "version")
for h in "${helps[@]}"; do
  # shellcheck disable=SC2086
  expect 0 '' "$vstr" $h --help
  family=${h%% *}
  [ "$family" = upper ] && family=lower
  head -n 1 out | grep -q "^usage: vstr ${family:-COMMAND}" || bad "vstr $h --help: $(head -n 1 out)"
done
expect 0 '' "$vstr" help match
head -n 1 out | grep -q '^usage: vstr match' || bad "vstr help match"
expect 0 '' "$vstr" --version
[ "$(head -n 1 out)" = "vstr $version" ] && grep -q '^library: LIBVEMOX-STRING release ' out ||
  bad "--version: $(cat out)"
expect 0 '' "$vstr" version
[ "$(grep -c '^@(#)' out)" -eq 2 ] || bad "version: two identification strings wanted: $(cat out)"
grep -q '^LIBVEMOX-STRING release ' out || bad "version: banner missing: $(cat out)"

# --- Decoded bytes are the bytes, also on a terminal ---------------------------
printf 'mzxw6\n' >foo.b32
$py - "$vstr" <<'EOF' || bad "decoded bytes on a terminal"
import os, pty, sys
def on_tty(*args):
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(sys.argv[1], [sys.argv[1], *args])
    out = b""
    while True:
        try: chunk = os.read(fd, 4096)
        except OSError: break
        if not chunk: break
        out += chunk
    os.waitpid(pid, 0)
    return out
assert on_tty("b32", "decode", "foo.b32") == b"foo", on_tty("b32", "decode", "foo.b32")
assert on_tty("b32", "decode", "--raw", "foo.b32") == b"foo"
assert on_tty("dns", "encode", "a") == b"016100\r\n"
EOF

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all vstr checks passed"
