#!/usr/bin/env python3
"""Compressed streams made by real tools, decoded by the real `qor`:

- gzip files of several members (what `cat a.gz b.gz > c.gz` makes) decode
  whole, as `gzip -d` and Python's gzip module read them; a damaged member
  or bytes that are not a member after them are refused.
- deflate, zlib and gzip streams cut short anywhere are refused with
  invalid-data, as Python's zlib refuses them, instead of giving what was
  decoded before the cut.
- Well-formed streams whose output passes 2 GiB fail with the size-limit
  error, not invalid-data: gzip members and a zlib stream made by Python's
  zlib, and zstd frames made by the `zstd` tool with and without a declared
  size. These are counted rather than stored past a few hundred MiB, so
  each takes seconds at most.

Exit 0 when every case passes, 1 on a failure, 77 (skipped) without gzip.

Usage: codec_streams_test.py QOR_BINARY [--bounded]

With --bounded (sanitizer builds) the 2 GiB cases are left out.
"""
import gzip
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zlib

LIMIT_ERROR = "*** Script Error: maximum limit reached: 2147483647"
INVALID_DATA = "*** Script Error: data not in correct format"
PAST_LIMIT = 2**31 + 100


def run(qor, directory, code):
    """Runs a script in `directory`; answers its output."""
    path = os.path.join(directory, "case.qor")
    with open(path, "w", encoding="utf-8") as f:
        f.write("Qor []\n" + code + "\n")
    done = subprocess.run([qor, path], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, cwd=directory, timeout=300,
                          env=dict(os.environ, HOME=directory))
    return done.stdout.decode("utf-8", "replace")


def decoded_by_qor(qor, directory, data, method, size=None):
    """What qor's decompress gives for the bytes (with /size when a size is
    given): ("ok", bytes) or ("error", its first line)."""
    with open(os.path.join(directory, "in.bin"), "wb") as f:
        f.write(data)
    call = "decompress read/binary %in.bin '" + method if size is None else \
        f"decompress/size read/binary %in.bin '{method} {size}"
    out = run(qor, directory, f"write/binary %out.bin {call}")
    if out:
        return "error", out.splitlines()[0]
    with open(os.path.join(directory, "out.bin"), "rb") as f:
        return "ok", f.read()


def sample(size, seed):
    """Text-like bytes with repeats and some noise: every block kind shows up."""
    rng = random.Random(seed)
    words = [bytes(rng.choice(b"abcdefghij \n") for _ in range(rng.randint(1, 9))) for _ in range(50)]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) if rng.random() < 0.9 else os.urandom(rng.randint(1, 40))
    return bytes(out[:size])


def real_gzip(directory, data, level):
    path = os.path.join(directory, "member")
    with open(path, "wb") as f:
        f.write(data)
    subprocess.run(["gzip", "-f", f"-{level}", "-n", path], check=True)
    with open(path + ".gz", "rb") as f:
        packed = f.read()
    os.remove(path + ".gz")
    return packed


def multi_member(qor, directory):
    parts = [sample(5000, 1), b"", sample(200000, 2), b"x"]
    members = [real_gzip(directory, p, level) for p, level in zip(parts, (6, 1, 9, 6))]
    whole = b"".join(parts)
    cases = [("four members", b"".join(members), ("ok", whole)),
             ("two members", members[0] + members[2], ("ok", parts[0] + parts[2])),
             ("zero padding after the last", b"".join(members) + bytes(16), ("ok", whole))]
    damaged = bytearray(b"".join(members))
    damaged[len(members[0]) - 8] ^= 1  # the first member's CRC
    cases += [("first member's CRC damaged", bytes(damaged), None),
              ("garbage after the last member", b"".join(members) + b"junk", None),
              ("second member cut short", members[0] + members[2][:-5], None)]
    failures = 0
    for name, data, expected in cases:
        got = decoded_by_qor(qor, directory, data, "gzip")
        if expected is not None:
            # The reference: Python's gzip module reads every member.
            if gzip.decompress(data) != expected[1]:
                print(f"FAIL {name}: the reference disagrees with the table")
                failures += 1
            ok = got == expected
        else:
            ok = got[0] == "error" and got[1].startswith(INVALID_DATA)
        if not ok:
            shown = got if got[0] == "error" else ("ok", f"{len(got[1])} bytes")
            print(f"FAIL gzip {name}: {shown}")
            failures += 1
    return failures


def cut_streams(qor, directory):
    data = sample(60000, 3)
    raw = zlib.compressobj(6, zlib.DEFLATED, -15)
    streams = {"deflate": (raw.compress(data) + raw.flush(), -15),
               "zlib": (zlib.compress(data, 9), 15),
               "gzip": (real_gzip(directory, data, 6), 31)}
    failures = 0
    for method, (packed, wbits) in streams.items():
        if decoded_by_qor(qor, directory, packed, method) != ("ok", data):
            print(f"FAIL {method}: the whole stream does not decode")
            failures += 1
        for cut in (1, 2, 10, len(packed) // 3, len(packed) // 2, len(packed) - 9, len(packed) - 1):
            part = packed[:cut]
            # The reference refuses it too.
            d = zlib.decompressobj(wbits)
            try:
                d.decompress(part)
                refused = not d.eof
            except zlib.error:
                refused = True
            got = decoded_by_qor(qor, directory, part, method)
            if not refused or got[0] != "error" or not got[1].startswith(INVALID_DATA):
                shown = got if got[0] == "error" else ("ok", f"{len(got[1])} bytes")
                print(f"FAIL {method} cut at {cut} of {len(packed)}: {shown}")
                failures += 1
    return failures


def past_the_limit(qor, directory):
    failures = 0
    # 2,048 members of 1 MiB of zeros and one of 100 bytes: 2 GiB + 100.
    mib = zlib.compressobj(6, zlib.DEFLATED, 31)
    member = mib.compress(bytes(1 << 20)) + mib.flush()
    last = zlib.compressobj(6, zlib.DEFLATED, 31)
    cases = [("gzip", "gzip of 2 GiB + 100 zeros", member * 2048 + last.compress(bytes(100)) + last.flush())]
    # One zlib stream of as much, which decodes into a growing buffer until
    # that stops growing, then is counted to its end.
    whole = zlib.compressobj(1)
    chunk = bytes(1 << 24)
    packed = [whole.compress(chunk) for _ in range(128)]
    cases.append(("zlib", "zlib of 2 GiB + 100 zeros", b"".join(packed) + whole.compress(bytes(100)) + whole.flush()))
    if shutil.which("zstd"):
        sparse = os.path.join(directory, "zeros")
        with open(sparse, "wb") as f:
            f.truncate(PAST_LIMIT)
        for flag, name in (("--content-size", "size declared"), ("--no-content-size", "no size declared")):
            subprocess.run(["zstd", "-q", "-f", "-1", flag, sparse, "-o", sparse + ".zst"], check=True)
            with open(sparse + ".zst", "rb") as f:
                cases.append(("zstd", f"zstd of 2 GiB + 100 zeros, {name}", f.read()))
        os.remove(sparse)
    else:
        print("zstd is not installed: its cases are left out")
    # A frame that declares its size is too large whatever size /size gives.
    sized = [(method, name + ", /size 100", data, 100) for method, name, data in cases if name.endswith(", size declared")]
    for method, name, data, size in [case + (None,) for case in cases] + sized:
        got = decoded_by_qor(qor, directory, data, method, size)
        if got != ("error", LIMIT_ERROR):
            print(f"FAIL {name}: {got if got[0] == 'error' else 'decoded'}")
            failures += 1
    return failures


def main():
    if not shutil.which("gzip"):
        print("gzip is not installed")
        return 77
    qor = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as directory:
        failures = multi_member(qor, directory) + cut_streams(qor, directory)
        if "--bounded" not in sys.argv[2:]:
            failures += past_the_limit(qor, directory)
    if failures:
        return 1
    print("compressed stream cases passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
