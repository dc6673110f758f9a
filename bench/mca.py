#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Expected speed of the arm64 kernels on paper, from llvm-mca.

Compiles each level's kernel files for arm64 with clang (-O2, as the library
is built), takes the hot loop of each kernel (the innermost loop with the most
instructions), and lets llvm-mca simulate it on a Neoverse N1. Bytes per
cycle = bytes per iteration (from the kernel's code, listed below) / cycles
per iteration. Prints a Markdown table; `--md FILE` also puts it into FILE
under its own heading (bench/results.md keeps it across scripts/bench runs).

Usage: bench/mca.py [--md bench/results.md] [--mcpu neoverse-n1]
Needs clang with the aarch64 target, the arm64 cross sysroot (scripts/deps
cross arm64) and llvm-mca (llvm-mca-14 on Debian 12).
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HEADING = "## Expected speed on arm64 (llvm-mca)"

# (kernel, what a byte is, [(level, source, function, bytes per iteration[,
# an instruction the hot loop must hold])]). Bytes per iteration are those of
# the hot loop as written: the vector width, times the vectors per step, or 1
# for a byte loop the compiler keeps as one (checked by hand against the
# assembly: clang unrolls none of these loops at -O2).
KERNELS = [
    ("hex encode", "input byte", [
        ("scalar", "src/scalar/hex.cpp", "scalar10hex_encode", 1),
        ("neon", "src/arm64/neon/hex.cpp", "neon10hex_encode", 16)]),
    ("hex decode (any base)", "output byte", [
        ("scalar", "src/scalar/hex.cpp", "scalar9hex_pairs", 1),
        ("neon", "src/arm64/neon/hex.cpp", "neon9hex_pairs", 16)]),
    ("Base32 encode", "input byte", [
        ("scalar", "src/scalar/base32.cpp", "scalar13base32_encode", 5),
        ("neon", "src/arm64/neon/base32.cpp", "neon13base32_encode", 10)]),
    ("Base32 count", "text byte", [
        ("scalar", "src/scalar/base32.cpp", "scalar12base32_count", 4),
        ("neon", "src/arm64/neon/base32.cpp", "neon12base32_count", 16)]),
    ("Base32 clean-run decode", "text byte", [
        ("neon", "src/arm64/neon/base32.cpp", "neon19base32_decode_clean", 16)]),
    ("case flip (strlower, strupper)", "byte", [
        ("scalar", "src/scalar/filters.cpp", "scalar9case_flip", 1, "ldrb"),
        ("neon", "src/arm64/neon/filters.cpp", "neon9case_flip", 32)]),
    ("upper-case test", "byte", [
        ("scalar", "src/scalar/filters.cpp", "scalar9any_upper", 1),
        ("neon", "src/arm64/neon/filters.cpp", "neon9any_upper", 64)]),
    ("printable, \"C\" class", "byte", [
        ("scalar", "src/scalar/filters.cpp", "scalar12print_render", 1, "cmp"),
        ("neon", "src/arm64/neon/filters.cpp", "neon12print_render", 16, "cmhi")]),
    ("printable, a locale's table", "byte", [
        ("scalar", "src/scalar/filters.cpp", "scalar12print_render", 1, "ldrb"),
        ("neon", "src/arm64/neon/filters.cpp", "neon12print_render", 16, "tbx")]),
    ("split: delimiter scan", "text byte", [
        ("neon", "src/arm64/neon/list.cpp", "neon10list_split", 64, "addp")]),
    ("escape: plain copy", "byte", [
        ("neon", "src/arm64/neon/escape.cpp", "neon11escape_copy", 16)]),
    ("unescape: plain copy", "byte", [
        ("neon", "src/arm64/neon/escape.cpp", "neon13unescape_copy", 16)]),
]

LABEL = re.compile(r"^(\.L[\w$.]+):")
BRANCH = re.compile(r"^\s+(b(\.\w+)?|cbn?z|tbn?z)\s+(.*)$")


def tool(*names):
    for n in names:
        if shutil.which(n):
            return n
    sys.exit("bench/mca.py: none of " + ", ".join(names) + " found")


def functions(asm_text):
    """mangled name -> list of code lines (labels and instructions)."""
    out, name = {}, None
    for line in asm_text.splitlines():
        code = line.split("//")[0].rstrip()
        if re.match(r"^_Z\w+:", code):
            name = code[:-1]
            out[name] = []
        elif name is not None:
            if code.startswith(".Lfunc_end"):
                name = None
            elif code and not re.match(r"^\s+\.", code):
                out[name].append(code)
    return out


def hot_loop(lines, must=None):
    """The innermost backward-branch loop with the most instructions (holding
    the instruction `must`, if given)."""
    loops = []
    for i, line in enumerate(lines):
        m = LABEL.match(line)
        if not m:
            continue
        last = None
        for j in range(i + 1, len(lines)):
            b = BRANCH.match(lines[j])
            if b and b.group(3).split(",")[-1].strip() == m.group(1):
                last = j
        if last is not None:
            loops.append((i, last))
    inner = [(a, b) for a, b in loops
             if not any(a < c <= d <= b and (c, d) != (a, b) for c, d in loops)]
    if must is not None:
        inner = [(a, b) for a, b in inner
                 if any(x.split()[0] == must for x in lines[a:b + 1] if not LABEL.match(x))]
    if not inner:
        return None
    a, b = max(inner, key=lambda ab: sum(not LABEL.match(x) for x in lines[ab[0]:ab[1] + 1]))
    return [x for x in lines[a:b + 1] if not LABEL.match(x)]


def cycles_per_iteration(mca, mcpu, body):
    with tempfile.NamedTemporaryFile("w", suffix=".s", delete=False) as f:
        f.write("\n".join(body) + "\n")
        path = f.name
    try:
        r = subprocess.run([mca, "-mtriple=aarch64-linux-gnu", f"-mcpu={mcpu}",
                            "-iterations=200", "-json", path],
                           capture_output=True, text=True, check=True)
    finally:
        os.unlink(path)
    data = json.loads(r.stdout)
    view = data["CodeRegions"][0]["SummaryView"]
    return view["TotalCycles"] / view["Iterations"], len(body)


def model_note(mca, mcpu):
    """What stands behind the CPU name in this llvm-mca, when it is another core's model."""
    with tempfile.NamedTemporaryFile("w", suffix=".s", delete=False) as f:
        f.write("\tadd\tv0.16b, v0.16b, v1.16b\n")
        path = f.name
    try:
        out = subprocess.run([mca, "-mtriple=aarch64-linux-gnu", f"-mcpu={mcpu}", path],
                             capture_output=True, text=True).stdout
    finally:
        os.unlink(path)
    if "A57Unit" in out:
        return (", which models this core with its Cortex-A57 scheduling model, three "
                "instructions dispatched per cycle: estimates, with the ratios between the "
                "levels the better guide")
    return ""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--md")
    ap.add_argument("--mcpu", default="neoverse-n1")
    args = ap.parse_args()
    clang = tool("clang++")
    mca = tool("llvm-mca", "llvm-mca-14", "llvm-mca-15", "llvm-mca-16")
    asm = {}
    rows = []
    for kernel, unit, levels in KERNELS:
        for level, src, fn, per_iter, *must in levels:
            if src not in asm:
                r = subprocess.run([clang, "--target=aarch64-linux-gnu", "-O2", "-std=c++20",
                                    "-fno-exceptions", "-fno-rtti", "-I", os.path.join(ROOT, "src"),
                                    "-I", os.path.join(ROOT, "include"),
                                    "-S", "-o", "-", os.path.join(ROOT, src)],
                                   capture_output=True, text=True, check=True)
                asm[src] = functions(r.stdout)
            names = [n for n in asm[src] if fn in n]
            if len(names) != 1:
                sys.exit(f"bench/mca.py: {fn} names {len(names)} functions in {src}")
            body = hot_loop(asm[src][names[0]], must[0] if must else None)
            if body is None:
                sys.exit(f"bench/mca.py: no loop in {names[0]}")
            cycles, count = cycles_per_iteration(mca, args.mcpu, body)
            rows.append((kernel, level, per_iter, count, cycles, per_iter / cycles, unit))

    lines = ["| Kernel | Level | Bytes per iteration | Instructions | Cycles per iteration "
             "| Bytes per cycle | Gain |", "|---|---|---:|---:|---:|---:|---:|"]
    scalar = {}
    for kernel, level, per_iter, count, cycles, bpc, unit in rows:
        if level == "scalar":
            scalar[kernel] = bpc
        gain = f"{bpc / scalar[kernel]:.1f}x" if kernel in scalar and level != "scalar" else ""
        lines.append(f"| {kernel} | {level} | {per_iter} ({unit}s) | {count} | {cycles:.2f} "
                     f"| {bpc:.2f} | {gain} |")
    table = "\n".join(lines)
    print(table)
    if args.md:
        text = open(args.md).read() if os.path.exists(args.md) else ""
        if HEADING in text:
            text = text[:text.index(HEADING)].rstrip() + "\n\n"
        version = subprocess.run([mca, "--version"], capture_output=True,
                                 text=True).stdout.strip().splitlines()
        version = next((v.strip() for v in version if "version" in v.lower()), mca)
        model = model_note(mca, args.mcpu)
        text += (f"{HEADING}\n\n"
                 f"No arm64 machine was at hand: these are llvm-mca's cycles for the hot loop "
                 f"of each kernel on a `{args.mcpu}` ({version}{model}; clang -O2 for "
                 "aarch64-linux-gnu), with steady-state loops from L1 and no cache misses; "
                 "a kernel without a scalar row has its scalar twin in the family's own "
                 "loop. The scalar rows are the byte loops: clang also vectorizes the case "
                 "flip and the printable loops by itself where source and destination do not "
                 "overlap (not for strlower in place). "
                 "Written by `bench/mca.py --md bench/results.md`.\n\n"
                 f"{table}\n")
        with open(args.md, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
