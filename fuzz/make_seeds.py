#!/usr/bin/env python3
"""Writes the fuzzers' seed inputs into the directory given: small valid
ASCII and binary STL in the layouts exporters write, and broken ones."""

import os
import struct
import sys


def facet(n, a, b, c, indent="  ", eol="\n", kw=("facet normal", "vertex", "endfacet")):
    def nums(p):
        return " ".join(p)
    return (f"{indent}{kw[0]} {nums(n)}{eol}{indent}  outer loop{eol}"
            f"{indent}    {kw[1]} {nums(a)}{eol}{indent}    {kw[1]} {nums(b)}{eol}{indent}    {kw[1]} {nums(c)}{eol}"
            f"{indent}  endloop{eol}{indent}{kw[2]}{eol}")


def solid(*facets, eol="\n"):
    return f"solid seed{eol}" + "".join(facets) + f"endsolid seed{eol}"


N = ("0", "0", "1")
A, B, C = ("0", "0", "0"), ("1", "0", "0"), ("0", "1", "0")
D = ("-1.5e+2", ".5", "5.")


def binary(records, count=None, header=b"seed binary"):
    out = header.ljust(80, b" ")[:80] + struct.pack("<I", len(records) if count is None else count)
    for r in records:
        out += struct.pack("<12f", *r) + b"\0\0"
    return out


def binary_sized_text(body):
    """Text whose size is 84 + 50 x the count its bytes 80..83 spell."""
    head = ("solid x\n" + "comment").ljust(80, " ").encode()
    for count in range(1, 100):
        tail = ("\n" + body + "endsolid x\n").encode()
        pad = 84 + 50 * count - len(head) - 4 - len(tail)
        if pad >= 0:
            return head + struct.pack("<I", count) + tail + b" " * pad
    raise ValueError("body too long")


R1 = (0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0)
R2 = (0, 1, 0, -1.5, 2.25, 3, 1e30, -1e-30, 0.1, float("inf"), float("nan"), -0.0)

text = {
    "valid": solid(facet(N, A, B, C), facet(N, D, A, B)),
    "crlf": solid(facet(N, A, B, C, eol="\r\n"), eol="\r\n"),
    "tabs": solid(facet(N, A, B, C, indent="\t \t")).replace(" ", "\t", 3),
    "case": solid(facet(N, A, B, C, kw=("FaCeT NoRmAl", "VERTEX", "EndFacet"))),
    "unindented": solid(facet(N, A, B, C, indent="")),
    "no-final-eol": solid(facet(N, A, B, C)).rstrip("\n"),
    "numbers": solid(facet(("inf", "-nan", "+1E-3"), ("1e308", "4.9e-324", "-0"), ("00012", "1.", ".1"),
                           ("+.5e+1", "-INF", "NaN"))),
    "latin1-space": solid(facet(N, A, B, C)).replace(" 0 ", "\xa00\x85"),
    "empty": "",
    "solid-only": "solid x\nendsolid x\n",
    "closed-early": solid(facet(N, A, B, C).replace(f"    vertex 0 1 0\n", "")),
    "open-at-end": "solid x\n" + facet(N, A, B, C).split("    endloop")[0],
    "two-numbers": solid(facet(N, ("1", "2"), B, C)),
    "word-number": solid(facet(N, ("1", "two", "3"), B, C)),
    "stray-endfacet": "solid x\n  endfacet\n" + facet(N, A, B, C) + "endsolid x\n",
    "fourth-vertex": solid(facet(N, A, B, C).replace("endloop", "  vertex 9 9 9\n    endloop")),
    "vertex-outside": "solid x\n  vertex 1 2 3\n  vertex 4 5 6\n  vertex 7 8 9\n  endfacet\n",
    "vertex-name": "solid vertex name\n" + facet(N, A, B, C) + "endsolid\n",
    "nul": solid(facet(N, A, B, C)).replace("outer loop", "outer\0loop 1 2"),
    "cr-only": solid(facet(N, A, B, C)).replace("\n", "\r"),
    "overflow": solid(facet(N, ("1e400", "0", "0"), B, C)),
    "underflow": solid(facet(N, ("1e-400", "0", "0"), B, C)),
    "hex": solid(facet(N, ("0x10", "0", "0"), B, C)),
}

blobs = {
    "binary-1": binary([R1]),
    "binary-2": binary([R1, R2]),
    "binary-solid-header": binary([R1, R2], header=b"solid exported by a CAD program"),
    "binary-empty": binary([]),
    "binary-cut": binary([R1, R2])[:-7],
    "binary-count-high": binary([R1], count=2),
    "binary-count-max": binary([R1], count=0xFFFFFFFF),
    "binary-count-wrap": binary([R1, R2], count=0x80000002),
    "binary-size-text-facet": binary_sized_text(facet(N, A, B, C)),
    "binary-size-text-open": binary_sized_text(facet(N, A, B, C).split("    endloop")[0]),
    "binary-trailing": binary([R1, R2]) + b"trailing bytes",
    "binary-solid-header-cut": binary([R1, R2], header=b"solid exported by a CAD program")[:-30],
    "binary-count-text": binary([R1], count=0x20202020),
    "text-count-letters": ("solid " + "n" * 74 + "abcd\n" + facet(N, A, B, C) + "endsolid\n").encode("latin-1"),
}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, body in text.items():
        with open(os.path.join(out, name + ".stl"), "wb") as f:
            f.write(body.encode("latin-1"))
    for name, body in blobs.items():
        with open(os.path.join(out, name + ".stl"), "wb") as f:
            f.write(body)


if __name__ == "__main__":
    main()
