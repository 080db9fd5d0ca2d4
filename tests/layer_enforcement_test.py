#!/usr/bin/env python3
"""The build keeps every layer to itself and the layers under it.

Includes: for each layer of layers.list, a file is preprocessed with the
exact command the build compiles that layer's sources with
(compile_commands.json): one that includes a header of the layer itself must
pass, and one that includes a header of the layer just above must fail for
want of the header.

Calls: no symbol that a layer's library (libqor_<layer>.a) uses may be
defined only in the library of a layer above it.

Usage: tests/layer_enforcement_test.py <build dir> <source dir>
"""
import json
import os
import shlex
import subprocess
import sys
import tempfile


# The one reader of the layer table: the include check's.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "tools"))
from check_includes import read_layers  # noqa: E402


def a_header(source, folders):
    """The first header (by name) of the layer's first folder that has one."""
    for folder in folders:
        names = sorted(n for n in os.listdir(os.path.join(source, folder)) if n.endswith(".h"))
        if names:
            return f"{folder}/{names[0]}"
    return None


def layer_command(entries, source, folders):
    """The build's command for one source file of the layer, as arguments."""
    for entry in entries:
        path = os.path.relpath(entry["file"], source)
        if any(path.startswith(folder + "/") for folder in folders):
            args = entry.get("arguments") or shlex.split(entry["command"])
            return args, entry["directory"]
    return None, None


def preprocess(args, directory, include):
    """Runs the command's preprocessor on a file holding only the include."""
    kept = []
    skip = False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg in ("-o", "-c", "-MT", "-MF"):
            skip = True
            continue
        if arg in ("-MD", "-MMD"):
            continue
        kept.append(arg)
    if os.path.basename(kept[0]).startswith("ccache"):
        kept = kept[1:]
    with tempfile.TemporaryDirectory() as scratch:
        probe = os.path.join(scratch, "probe.cpp")
        with open(probe, "w", encoding="utf-8") as f:
            f.write(f'#include "{include}"\n')
        return subprocess.run(kept + ["-E", probe, "-o", os.devnull], cwd=directory,
                              capture_output=True, text=True)


# nm's letters for symbols that one object alone defines (weak ones, the
# inline functions every user emits, are left out).
STRONG = set("TDBRGS")


def symbols(library):
    """The strong symbols the library defines, and those it uses."""
    out = subprocess.run(["nm", "-g", "-P", library], capture_output=True, text=True, check=True).stdout
    defined, used = set(), set()
    for line in out.splitlines():
        fields = line.split()
        if len(fields) < 2 or line.endswith(":"):
            continue
        if fields[1] == "U":
            used.add(fields[0])
        elif fields[1] in STRONG:
            defined.add(fields[0])
    return defined, used


def check_calls(build, layers):
    """One line per layer whose library uses a symbol of a layer above."""
    found = []
    tables = [symbols(os.path.join(build, f"libqor_{name}.a")) for name, _ in layers]
    for rank, (name, _) in enumerate(layers):
        below = set().union(*(defined for defined, _ in tables[: rank + 1]))
        above = set().union(*(defined for defined, _ in tables[rank + 1:]))
        up = sorted((tables[rank][1] - below) & above)
        if up:
            found.append(f"FAIL {name} uses symbols of a layer above: {', '.join(up[:5])}")
    return found


def main():
    build, source = sys.argv[1], os.path.realpath(sys.argv[2])
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    for entry in entries:
        entry["file"] = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    layers = read_layers(source)
    failures = 0
    checked = 0
    for rank, (name, folders) in enumerate(layers[:-1]):
        args, directory = layer_command(entries, source, folders)
        own = a_header(source, folders)
        above = a_header(source, layers[rank + 1][1])
        if args is None or own is None or above is None:
            print(f"FAIL {name}: no compile command or no header to try")
            failures += 1
            continue
        result = preprocess(args, directory, own)
        if result.returncode != 0:
            print(f"FAIL {name}: its own header {own} does not compile\n{result.stderr}")
            failures += 1
        result = preprocess(args, directory, above)
        if result.returncode == 0:
            print(f"FAIL {name}: {above}, a layer up, compiles")
            failures += 1
        elif "No such file" not in result.stderr:
            print(f"FAIL {name}: {above} failed for another reason\n{result.stderr}")
            failures += 1
        checked += 2
    for line in check_calls(build, layers):
        print(line)
        failures += 1
    checked += len(layers)
    print(f"{checked - failures} passed, {failures} failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
