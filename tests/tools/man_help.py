#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
# Checks the manual page of vstr against the tool's help: for every command,
# the options of its SYNOPSIS lines and those of the "Options:" list of
# `vstr COMMAND --help` are the same options, and vstr accepts each of them
# in every spelling shown; every option named anywhere in the page is one
# that some command's help lists.
# Usage: man_help.py VSTR PAGE
import re
import subprocess
import sys

vstr, page = sys.argv[1], sys.argv[2]
failures = []


def bad(what):
    failures.append(what)


def run(*args):
    return subprocess.run([vstr, *args], stdin=subprocess.DEVNULL, capture_output=True)


MACRO = re.compile(r"^[A-Z][a-z]{1,2}$")


def flags_of(line):
    """The options that the Fl macros of one mdoc line spell."""
    found = []
    words = line.lstrip(".").split()
    i = 0
    while i < len(words):
        if words[i] != "Fl":
            i += 1
            continue
        i += 1
        while i < len(words) and not MACRO.match(words[i]):
            w = words[i].replace("\\-", "-").rstrip(",;")
            i += 1
            if re.fullmatch(r"[|()\[\],.;:]*", w):  # mdoc delimiters
                continue
            if w.startswith("-"):  # Fl \-name gives --name
                found.append("-" + w)
            else:  # Fl s gives -s; Fl iEn is three bundled options
                found.extend("-" + c for c in w)
    return found


lines = open(page, encoding="utf-8").read().splitlines()
start = lines.index(".Sh SYNOPSIS")
end = next(i for i in range(start + 1, len(lines)) if lines[i].startswith(".Sh "))

# SYNOPSIS: one block per ".Nm" line; its first ".Cm" line names the command.
synopsis = {}  # command -> set of options
command = None
for line in lines[start + 1:end]:
    if line == ".Nm":
        command = ""
        synopsis.setdefault(command, set())
        continue
    if line.startswith(".Cm ") and command == "":
        command = " ".join(line.split()[1:])
        synopsis.setdefault(command, set())
    synopsis[command].update(flags_of(line))
every_flag = {f for line in lines for f in flags_of(line)}


def help_options(words):
    """The (short, long, takes_value) entries of the help's Options list."""
    result = run(*words, "--help")
    if result.returncode != 0:
        bad(f"vstr {' '.join(words)} --help: status {result.returncode}")
        return []
    text = result.stdout.decode()
    options = []
    in_list = False
    for line in text.splitlines():
        if line == "Options:":
            in_list = True
            continue
        m = re.match(r"^  (-\w)?(?:, )?(--[\w-]+)?(=\w+| [A-Z]+)?\s", line + " ")
        if in_list and m and (m.group(1) or m.group(2)):
            options.append((m.group(1), m.group(2), m.group(3) is not None))
    if not options:
        bad(f"vstr {' '.join(words)} --help lists no options")
    return options


families = {}
for cmd in synopsis:
    families.setdefault(cmd.split(" ")[0], []).append(cmd)

listed = {"-h", "--help", "--version", "--"}  # "--" ends the options
for family, commands in families.items():
    words = family.split() if family else []
    options = help_options(words)
    spelled = {name: opt for opt in options for name in opt[:2] if name}
    listed.update(spelled)
    shown = set().union(*(synopsis[c] for c in commands)) - {"-h", "--help"}
    for flag in sorted(shown):
        if flag not in spelled and not (family == "" and flag == "--version"):
            bad(f"man page: vstr {family}: {flag} is not in the help's options")
    for short, long, _ in options:
        if (short, long) == ("-h", "--help"):
            continue
        if short not in shown and long not in shown:
            bad(f"help of vstr {family}: {short or long} is not in the page's SYNOPSIS")
    if family == "":
        continue
    # Every spelling is accepted by each command whose SYNOPSIS shows the
    # option, and by some command of the family otherwise. An accepted option
    # lets the parser reach --help, which then ends the run with status 0.
    for short, long, value in options:
        for name in filter(None, (short, long)):
            if name in ("-h", "--help"):
                continue
            arg = [name, "1"] if value and name == short else [name + "=1" if value else name]
            takers = [c for c in commands if name in synopsis[c]
                      or (short in synopsis[c]) or (long in synopsis[c])] or commands
            ok = [c for c in takers if run(*c.split(), *arg, "--help").returncode == 0]
            if len(ok) != len(takers):
                refused = sorted(set(takers) - set(ok))
                bad(f"vstr {', '.join(refused)} refuses {' '.join(arg)}")

for flag in sorted(every_flag - listed):
    bad(f"man page names {flag}, which no command's help lists")

for f in failures:
    print("FAIL:", f)
if failures:
    sys.exit(1)
print(f"man page and help agree on {len(synopsis)} commands")
