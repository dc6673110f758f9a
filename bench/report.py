#!/usr/bin/env python3
"""Turns Google Benchmark JSON results into the comparison table.

Benchmarks are named family/case/side, where side is "ours" or the peer's
name; every peer row of a case is compared with the case's "ours" row on
medians (or on the single run of a smoke test). Prints the table, and with
--md/--svg writes it as Markdown (with the machine and date) and as a chart.
Standard library only.

    report.py [--md FILE] [--svg FILE] [--machine TEXT] results/*.json
"""

import argparse
import json
import math
import sys
from xml.sax.saxutils import escape

# Targets on ours/peer (ours must be at most this fraction of the peer's time).
RATIO_TARGETS = {
    ("sbuf", "3_short_appends_inline", "snprintf_stack"): 1.05,
    ("sbuf", "3_short_appends_inline", "GString"): 0.65,
    ("sbuf", "8_appends_outgrow_64B", "GString"): 0.5,
    ("sbuf", "build_1MiB_16B", "GString"): 0.7,
    ("sbuf", "build_10MiB_16B", "GString"): 0.7,
    ("sbuf", "build_100MiB_16B", "GString"): 0.7,
    ("str_list", "splitr_64_fields", "strsep_loop_on_copy"): 1.3,
    ("str_list", "splitr_64_fields", "g_strsplit+g_strfreev"): 0.45,
    ("str_list", "split_1MiB", "g_strsplit+g_strfreev"): 0.4,
    ("escape", "strescape_4KiB", "g_strescape"): 0.25,
    ("escape", "strunescape_4KiB", "g_strcompress"): 1.0,
    ("hex", "strhexdump_1MiB", "modp_b16_encode"): 1.0,
    ("hex", "strhexdump_1MiB", "sodium_bin2hex"): 0.25,
    ("hex", "hex_ascii2bin_1MiB", "modp_b16_decode"): 1.0,
    ("hex", "bin2ascii_sep_512B", "OPENSSL_buf2hexstr_ex"): 1.0,
    ("base32", "encode_1MiB", "go_encoding_base32"): 0.5,
    ("base32", "decode_1MiB", "go_encoding_base32"): 0.5,
    ("base32", "encode_1MiB", "libbaseencode"): 0.5,
    ("base32", "decode_1MiB", "libbaseencode"): 0.5,
    ("rfc1035", "decode_10_names", "dn_expand"): 1.0,
    ("rfc1035", "encode_10_names", "dn_comp"): 1.0,
    ("regex", "hit_1000_cached", "precompiled_regexec"): 1.10,
    ("regex", "hit_1000_cached", "regcomp+regexec+regfree"): 0.1,
    ("case", "strlower_4KiB_in_place", "tolower_loop"): 0.25,
}

# Throughput targets for ours, in GB/s (10^9 bytes per second).
RATE_TARGETS = {
    ("escape", "strescape_4KiB"): 1.5,
    ("hex", "strhexdump_1MiB"): 2.0,
    ("hex", "hex_ascii2bin_1MiB"): 1.5,
    ("base32", "encode_1MiB"): 1.0,
    ("base32", "decode_1MiB"): 0.6,
    ("case", "strlower_4KiB_in_place"): 1.2,
}

GROWTH_SIZES = ["1MiB", "10MiB", "100MiB"]
GROWTH_PER_BYTE_TARGET = 1.5  # ns/byte at 100 MiB over ns/byte at 1 MiB


def to_ns(value, unit):
    return value * {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[unit]


def load(paths):
    """name -> record with 'ns' (median CPU time), 'rate' (bytes/s) and counters."""
    runs = {}
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        for b in data.get("benchmarks", []):
            kind = b.get("run_type", "iteration")
            if kind == "aggregate" and b.get("aggregate_name") != "median":
                continue
            name = b.get("run_name", b["name"])
            if kind == "iteration" and name in runs and runs[name]["aggregate"]:
                continue
            rec = {
                "ns": to_ns(b["cpu_time"], b.get("time_unit", "ns")),
                "rate": b.get("bytes_per_second"),
                "aggregate": kind == "aggregate",
                "counters": {k: v for k, v in b.items() if isinstance(v, (int, float))},
            }
            runs[name] = rec
    return runs


def split_name(name):
    parts = name.split("/")
    if len(parts) < 3:
        return None
    return parts[0], parts[1], "/".join(parts[2:])


def fmt_time(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:.2f} ms"
    if ns >= 1e3:
        return f"{ns / 1e3:.2f} µs"
    return f"{ns:.1f} ns"


def build_rows(runs):
    cases = {}
    for name, rec in runs.items():
        parsed = split_name(name)
        if parsed is None:
            continue
        family, case, side = parsed
        cases.setdefault((family, case), {})[side] = rec
    rows = []
    for (family, case), sides in cases.items():
        ours = sides.get("ours")
        if ours is None:
            continue
        for peer, rec in sides.items():
            if peer == "ours":
                continue
            ratio = ours["ns"] / rec["ns"] if rec["ns"] > 0 else float("nan")
            target = RATIO_TARGETS.get((family, case, peer))
            met = None if target is None else ratio <= target
            rows.append({
                "family": family, "case": case, "ours": ours["ns"], "peer": peer,
                "peer_ns": rec["ns"], "ratio": ratio, "target": target, "met": met,
                "rate": ours["rate"],
            })
    order = list(dict.fromkeys(r["family"] for r in rows))
    rows.sort(key=lambda r: order.index(r["family"]))
    return rows, cases


def rate_rows(cases):
    out = []
    for (family, case), target in RATE_TARGETS.items():
        ours = cases.get((family, case), {}).get("ours")
        if ours is None or not ours["rate"]:
            continue
        gbs = ours["rate"] / 1e9
        out.append({"family": family, "case": case, "gbs": gbs, "target": target,
                    "met": gbs >= target})
    return out


def growth_rows(cases):
    out = []
    for size in GROWTH_SIZES:
        sides = cases.get(("sbuf", f"build_{size}_16B"))
        if not sides:
            continue
        row = {"size": size}
        for side, rec in sides.items():
            c = rec["counters"]
            row[side] = {
                "ns_per_byte": c.get("per_byte", float("nan")) * 1e9,
                "reallocs": c.get("reallocs"), "moved_copied": c.get("moved_copied"),
                "moved_mremap": c.get("moved_mremap"), "in_place": c.get("in_place"),
                "in_place_mapped": c.get("in_place_mapped"),
                "MiB_copied": c.get("MiB_copied"), "mallocs": c.get("mallocs"),
            }
        out.append(row)
    return out


def mark(met):
    return "" if met is None else ("met" if met else "MISSED")


def num(v, digits=0):
    if v is None or (isinstance(v, float) and math.isnan(v)):
        return "-"
    return f"{v:,.{digits}f}"


def text_table(header, rows):
    widths = [max(len(str(x)) for x in col) for col in zip(header, *rows)]
    line = lambda cells: "  ".join(str(c).ljust(w) for c, w in zip(cells, widths))
    return "\n".join([line(header), line(["-" * w for w in widths])] + [line(r) for r in rows])


def md_table(header, rows):
    out = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    out += ["| " + " | ".join(str(c) for c in r) + " |" for r in rows]
    return "\n".join(out)


def tables(rows, rates, growth):
    cmp_header = ["family", "case", "ours", "peer", "peer time", "ours/peer", "target", ""]
    cmp_rows = []
    for r in rows:
        ours = fmt_time(r["ours"])
        if r["rate"]:
            ours += f" ({r['rate'] / 1e9:.2f} GB/s)"
        cmp_rows.append([r["family"], r["case"], ours, r["peer"], fmt_time(r["peer_ns"]),
                         f"{r['ratio']:.3f}", "" if r["target"] is None else f"<= {r['target']}",
                         mark(r["met"])])
    rate_header = ["family", "case", "ours GB/s", "target", ""]
    rate_table = [[r["family"], r["case"], f"{r['gbs']:.2f}", f">= {r['target']}", mark(r["met"])]
                  for r in rates]
    g_header = ["text", "side", "ns/byte", "mallocs", "reallocs", "in place (heap)",
                "in place (mmapped)", "moved (copied)", "moved (mremap)", "MiB copied"]
    g_rows = []
    for g in growth:
        for side in ("ours", "GString", "std_string"):
            s = g.get(side)
            if s is None:
                continue
            g_rows.append([g["size"], side, f"{s['ns_per_byte']:.3f}", num(s["mallocs"]),
                           num(s["reallocs"]), num(s["in_place"]), num(s["in_place_mapped"]),
                           num(s["moved_copied"]),
                           num(s["moved_mremap"]), num(s["MiB_copied"], 1)])
    growth_note = ""
    per_byte = {g["size"]: g["ours"]["ns_per_byte"] for g in growth if "ours" in g}
    if "1MiB" in per_byte and "100MiB" in per_byte and per_byte["1MiB"] > 0:
        q = per_byte["100MiB"] / per_byte["1MiB"]
        growth_note = (f"cost per byte of ours at 100 MiB / at 1 MiB: {q:.2f} "
                       f"(target <= {GROWTH_PER_BYTE_TARGET}: "
                       f"{mark(q <= GROWTH_PER_BYTE_TARGET)})")
    return (cmp_header, cmp_rows), (rate_header, rate_table), (g_header, g_rows), growth_note


def svg_chart(rows, path):
    """Horizontal bars of ours/peer on a log scale; 1 is parity, ticks mark targets."""
    lo, hi = 1 / 256, 4.0
    left, width, bar_h, gap, top = 430, 440, 14, 6, 46
    height = top + len(rows) * (bar_h + gap) + 40

    def x(v):
        v = min(max(v, lo), hi)
        return left + width * (math.log2(v) - math.log2(lo)) / (math.log2(hi) - math.log2(lo))

    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{left + width + 80}" '
           f'height="{height}" font-family="sans-serif" font-size="11">',
           '<rect width="100%" height="100%" fill="white"/>',
           f'<text x="10" y="18" font-size="14" font-weight="bold">libvemox-string: time '
           f'ours / peer (median, log scale; below 1 = faster)</text>',
           f'<text x="10" y="34" fill="#555">green: target met, red: missed, grey: no '
           f'target; black tick: target</text>']
    v = lo
    while v <= hi:
        out.append(f'<line x1="{x(v):.1f}" y1="{top - 4}" x2="{x(v):.1f}" y2="{height - 30}" '
                   f'stroke="{"#000" if v == 1 else "#ddd"}" stroke-width="1"/>')
        label = f"{v:g}" if v >= 1 else f"1/{int(round(1 / v))}"
        out.append(f'<text x="{x(v):.1f}" y="{height - 16}" text-anchor="middle" '
                   f'fill="#555">{label}</text>')
        v *= 4
    for i, r in enumerate(rows):
        y = top + i * (bar_h + gap)
        color = "#999" if r["met"] is None else ("#2a2" if r["met"] else "#d33")
        label = escape(f"{r['family']} {r['case']} vs {r['peer']}")
        out.append(f'<text x="{left - 6}" y="{y + bar_h - 3}" text-anchor="end">{label}</text>')
        x0, x1 = x(lo), x(r["ratio"])
        out.append(f'<rect x="{x0:.1f}" y="{y}" width="{max(x1 - x0, 1):.1f}" height="{bar_h}" '
                   f'fill="{color}"/>')
        out.append(f'<text x="{x1 + 4:.1f}" y="{y + bar_h - 3}">{r["ratio"]:.3f}</text>')
        if r["target"] is not None:
            xt = x(r["target"])
            out.append(f'<line x1="{xt:.1f}" y1="{y - 2}" x2="{xt:.1f}" y2="{y + bar_h + 2}" '
                       f'stroke="black" stroke-width="2"/>')
    out.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--md")
    ap.add_argument("--svg")
    ap.add_argument("--machine", default="")
    ap.add_argument("files", nargs="+")
    args = ap.parse_args()

    runs = load(args.files)
    rows, cases = build_rows(runs)
    rates = rate_rows(cases)
    growth = growth_rows(cases)
    cmp_t, rate_t, growth_t, growth_note = tables(rows, rates, growth)

    print(text_table(*cmp_t))
    if rate_t[1]:
        print()
        print(text_table(*rate_t))
    if growth_t[1]:
        print()
        print(text_table(*growth_t))
        print(growth_note)

    if args.md:
        with open(args.md, "w") as f:
            f.write("# Benchmark results\n\n")
            if args.machine:
                f.write(args.machine.strip() + "\n\n")
            f.write("Medians of repeated runs (CPU time per call); ratio = ours / peer, "
                    "below 1 = faster. Written by `scripts/bench`.\n\n")
            f.write(md_table(*cmp_t) + "\n\n")
            if rate_t[1]:
                f.write("## Throughput (GB/s = 10^9 bytes per second)\n\n")
                f.write(md_table(*rate_t) + "\n\n")
            if growth_t[1]:
                f.write("## Growth: building a text by 16-byte appends\n\n")
                f.write("Counts are per text built, from this binary's counting malloc/realloc. "
                        "std::string grows with new/copy/delete, so its copies do not show "
                        "as reallocs.\n\n")
                f.write(md_table(*growth_t) + "\n\n" + growth_note + "\n")
    if args.svg:
        svg_chart(rows, args.svg)
    return 0


if __name__ == "__main__":
    sys.exit(main())
