#!/usr/bin/env python3
"""Writes the delivered start-up model: three arrows along +X, +Y and +Z.

The arrows start beyond the view's own axis lines (0.2 view heights at the
preset zoom of 0.001, so 200 model units), which therefore stay visible.

Usage: make_axis.py [OUTPUT]   (default: models/Axis.STL beside this folder)
"""
import os
import sys

SHAFT = 8.0      # half width of a shaft
START = 230.0    # where a shaft starts
NECK = 380.0     # where the head starts
HEAD = 24.0      # half width of a head's base
TIP = 450.0      # where the arrow ends


def sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def unit(v):
    n = sum(x * x for x in v) ** 0.5
    return tuple(x / n for x in v)


def quad(a, b, c, d):
    return [(a, b, c), (a, c, d)]


def arrow_along_x():
    """Counter-clockwise seen from outside, so normals point outwards."""
    s, h = SHAFT, HEAD
    ring = lambda x, r: [(x, -r, -r), (x, r, -r), (x, r, r), (x, -r, r)]
    base, neck, head = ring(START, s), ring(NECK, s), ring(NECK, h)
    tip = (TIP, 0.0, 0.0)
    tris = quad(base[0], base[3], base[2], base[1])           # back cap
    for i in range(4):
        j = (i + 1) % 4
        tris += quad(base[i], base[j], neck[j], neck[i])      # shaft sides
        tris += [(head[i], head[j], tip)]                     # head sides
    # the head's back: the ring between the shaft and the head's rim
    for i in range(4):
        j = (i + 1) % 4
        tris += quad(neck[i], neck[j], head[j], head[i])
    return tris


def turn(tris, axis):
    """Cyclic permutation of coordinates keeps handedness."""
    k = {"x": 0, "y": 2, "z": 1}[axis]
    rot = lambda p: tuple(p[(i + k) % 3] for i in range(3))
    return [tuple(rot(p) for p in t) for t in tris]


def fmt(p):
    return " ".join("%e" % c for c in p)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "models", "Axis.STL")
    tris = []
    for axis in ("x", "y", "z"):
        tris += turn(arrow_along_x(), axis)
    lines = ["solid Axis"]
    for a, b, c in tris:
        n = unit(cross(sub(b, a), sub(c, a)))
        lines += ["  facet normal " + fmt(n), "    outer loop"]
        lines += ["      vertex " + fmt(p) for p in (a, b, c)]
        lines += ["    endloop", "  endfacet"]
    lines.append("endsolid Axis")
    with open(out, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
