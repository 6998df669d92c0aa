#!/usr/bin/env python3
"""Writes the same 72 thumbnails with a given tessaro-thumbnailer, from models
it makes, so that two builds' pictures can be compared byte for byte:

    tools/thumbnail_pictures.py OLD/tessaro-thumbnailer /tmp/old
    tools/thumbnail_pictures.py build/src/thumbnailer/tessaro-thumbnailer /tmp/new
    diff -r /tmp/old /tmp/new && echo same
"""
import math
import os
import struct
import subprocess
import sys


def ascii_stl(path, facets):
    with open(path, "w") as out:
        out.write("solid made\n")
        for n, a, b, c in facets:
            out.write("facet normal %r %r %r\n outer loop\n" % n)
            for v in (a, b, c):
                out.write("  vertex %r %r %r\n" % v)
            out.write(" endloop\nendfacet\n")
        out.write("endsolid made\n")


def binary_stl(path, facets):
    with open(path, "wb") as out:
        out.write(b"made by tessaro's picture check".ljust(80, b" "))
        out.write(struct.pack("<I", len(facets)))
        for facet in facets:
            out.write(struct.pack("<12fH", *[x for p in facet for x in p], 0))


def cube(side, at=(0.0, 0.0, 0.0)):
    def corner(i):
        return tuple(at[k] + side * ((i >> k) & 1) for k in range(3))
    faces = [((0, 0, -1), (0, 2, 3, 1)), ((0, 0, 1), (4, 5, 7, 6)), ((0, -1, 0), (0, 1, 5, 4)),
             ((0, 1, 0), (2, 6, 7, 3)), ((-1, 0, 0), (0, 4, 6, 2)), ((1, 0, 0), (1, 3, 7, 5))]
    facets = []
    for n, (a, b, c, d) in faces:
        facets.append((n, corner(a), corner(b), corner(c)))
        facets.append((n, corner(a), corner(c), corner(d)))
    return facets


def sphere(radius, rings, segments):
    def point(i, j):
        t, p = math.pi * i / rings, 2 * math.pi * j / segments
        return (radius * math.sin(t) * math.cos(p), radius * math.sin(t) * math.sin(p), radius * math.cos(t))
    facets = []
    for i in range(rings):
        for j in range(segments):
            a, b, c, d = point(i, j), point(i + 1, j), point(i + 1, j + 1), point(i, j + 1)
            for tri in ((a, b, c), (a, c, d)):
                mid = [sum(v[k] for v in tri) / 3 for k in range(3)]
                length = math.sqrt(sum(x * x for x in mid)) or 1.0
                facets.append((tuple(x / length for x in mid),) + tri)
    return facets


def tetrahedron(at):
    p = [(at, at, at), (at + 1, at, at), (at, at + 1, at), (at, at, at + 1)]
    return [((0, 0, -1), p[0], p[2], p[1]), ((0, -1, 0), p[0], p[1], p[3]),
            ((-1, 0, 0), p[0], p[3], p[2]), ((0.577, 0.577, 0.577), p[1], p[2], p[3])]


def main():
    thumbnailer, out = os.path.abspath(sys.argv[1]), sys.argv[2]
    models = os.path.join(out, "models")
    os.makedirs(models, exist_ok=True)
    made = {
        "cube.stl": lambda p: ascii_stl(p, cube(60, (-10, 5, 20))),
        "sphere.stl": lambda p: binary_stl(p, sphere(25, 24, 48)),
        "far.stl": lambda p: ascii_stl(p, tetrahedron(1e6)),
        "pair.stl": lambda p: binary_stl(p, cube(10) + cube(4, (30, -8, 2))),
    }
    views = ["front", "rear", "left", "right", "top", "bottom", "isometric"]
    for name, make in sorted(made.items()):
        model = os.path.join(models, name)
        make(model)
        runs = [(v, 256, None) for v in views] + [(v, 100, "white") for v in views]
        runs += [("isometric", s, None) for s in (16, 33, 512, 1024)]
        for view, size, background in runs:
            picture = os.path.join(out, "%s-%s-%d-%s.png" % (name[:-4], view, size, background or "none"))
            args = [thumbnailer, "-s", str(size), "--view", view]
            if background:
                args += ["--background", background]
            subprocess.run(args + [model, picture], check=True)
    print(len([f for f in os.listdir(out) if f.endswith(".png")]), "pictures in", out)


if __name__ == "__main__":
    main()
