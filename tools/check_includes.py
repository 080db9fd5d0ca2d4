#!/usr/bin/env python3
"""Lists every #include that points from a lower layer to a higher one.

The layers, lowest first, and the folders that hold each, are the table in
layers.list, which the build reads too. A file may include files of its own
layer and of the layers under it. The build's include paths already stop a
source file from including a header above its layer; this also finds the
headers that only files above their layer include. Prints one line per
include that points up and exits 1 when there is any; prints nothing and
exits 0 otherwise.

Usage: tools/check_includes.py [source root]
"""
import os
import re
import sys


def read_layers(root):
    """The layers, lowest first, as (name, folders), from layers.list."""
    layers = []
    with open(os.path.join(root, "layers.list"), encoding="utf-8") as f:
        for line in f:
            words = line.split("#", 1)[0].split()
            if words:
                layers.append((words[0], words[1:]))
    return layers


INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of(layers, path):
    """The rank of the layer whose folder holds the path, None outside them."""
    best = None
    best_len = -1
    for rank, (_, folders) in enumerate(layers):
        for folder in folders:
            if (path == folder or path.startswith(folder + "/")) and len(folder) > best_len:
                best, best_len = rank, len(folder)
    return best


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    layers = read_layers(root)
    found = 0
    tops = sorted({folder.split("/")[0] for _, folders in layers for folder in folders})
    for top in tops:
        for dirpath, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if not name.endswith((".h", ".cpp", ".inc")):
                    continue
                path = os.path.relpath(os.path.join(dirpath, name), root)
                rank = layer_of(layers, path)
                if rank is None:
                    print(f"{path}: in no layer")
                    found += 1
                    continue
                with open(os.path.join(root, path), encoding="utf-8") as f:
                    text = f.read()
                for target in INCLUDE.findall(text):
                    target_rank = layer_of(layers, target)
                    if target_rank is not None and target_rank > rank:
                        print(f"{path} ({layers[rank][0]}) includes {target} ({layers[target_rank][0]})")
                        found += 1
    sys.exit(1 if found else 0)


if __name__ == "__main__":
    main()
