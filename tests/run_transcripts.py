#!/usr/bin/env python3
"""Replays language transcripts through the real `qor` binary.

A transcript (*.qt) is a table of cases: each `>> ` line is input typed at
the console, and the lines after it, up to the next `>> ` line, are the exact
output the console prints for it when standard input is piped (no prompt, no
echo). Lines before the first `>> ` line are comments. All inputs of a file
go to one `qor` process, so later lines see what earlier lines defined. The
banner the console prints first is not part of any case.

The same tables also run in process in the unit tests (the fast check that
runs under the sanitizers); both runs read the same files and expect the same
output. What the unit fixtures set up in C++ before a table, the console gets
as input first:
- `setup.txt` in a transcript directory, when there is one: console input
  lines sent before each transcript of that directory. They must print
  nothing (end a line with `()` to drop its value); any output shows as a
  mismatch. The in-process fixtures run the same file (the unit tests of
  the evaluator also switch the "*** Stack: " line off in C++).
- The process environment gets QOR_TRANSCRIPT_VAR="a=b c", which the
  tables read back, and HOME is a fresh directory, so no settings file of
  the user is read or written. DISPLAY and WAYLAND_DISPLAY are removed, so
  the clipboard is the in-process store, never the desktop's.
- Each transcript runs in a fresh empty working directory, removed after,
  so tables that write files start clean and leave nothing behind.

A markdown document (the language tour) is a transcript too: the lines of
its ```qor blocks, in order, make one session.

Usage: run_transcripts.py [--jobs N] QOR_BINARY (TRANSCRIPT_DIR | FILE)...
A folder gives its *.qt files, with its setup.txt; a file is replayed as it
is, with its folder's setup.txt. Sessions run side by side, as many as the
CPUs this process may use (or N); the build's test list gives each file a
test of its own, so the test driver's own parallelism schedules them. Exit
0 when every transcript matches, 1 on a mismatch or when none is given.
"""
import argparse
import concurrent.futures
import difflib
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

# The most one session may take: far more than the slowest table needs in
# the sanitizer build on a loaded machine, so only a session that hangs
# reaches it.
SESSION_LIMIT = 1200


def parse(path):
    if path.suffix == ".md":
        return parse_markdown(path)
    cases, current = [], None
    for line in path.read_text(encoding="utf-8").split("\n"):
        if line.startswith(">> "):
            current = [line[3:], []]
            cases.append(current)
        elif current is not None:
            current[1].append(line)
    # The file's final newline leaves one empty line after the last case.
    if cases and cases[-1][1] and cases[-1][1][-1] == "":
        cases[-1][1].pop()
    return cases


def parse_markdown(path):
    """The cases of a document: the lines of its ```qor blocks, read as a
    transcript; the prose between them is not part of any case."""
    cases, current, inside = [], None, False
    for line in path.read_text(encoding="utf-8").split("\n"):
        if line.startswith("```"):
            inside = line == "```qor"
            current = None
        elif inside and line.startswith(">> "):
            current = [line[3:], []]
            cases.append(current)
        elif inside and current is not None:
            current[1].append(line)
    return cases


# Documents read pages from a web server at this address; the runner starts
# one (tests/host/http_server.py) and puts its real port in place of this one.
DOCUMENT_SERVER = "127.0.0.1:8000"


def with_server(text, replay_text):
    """Runs `replay_text` on `text` with the document server up when the
    text asks for it; answers the output with the server's address put back."""
    if DOCUMENT_SERVER not in text:
        return replay_text(text)
    sys.path.insert(0, str(pathlib.Path(__file__).parent / "host"))
    import http_server
    server = http_server.start()
    address = f"127.0.0.1:{server.server_address[1]}"
    try:
        return replay_text(text.replace(DOCUMENT_SERVER, address)).replace(address, DOCUMENT_SERVER)
    finally:
        server.shutdown()
        server.server_close()


BANNER_END = "Type HELP for starting information. \n\n"


def run(qor, text):
    """Runs one console session on `text` in a fresh working directory, with
    a home directory of its own (the settings file goes there)."""
    home = tempfile.mkdtemp(prefix="qor-transcript-home-")
    cwd = tempfile.mkdtemp(prefix="qor-transcript-")
    env = dict(os.environ, HOME=home, QOR_TRANSCRIPT_VAR="a=b c")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    try:
        done = subprocess.run([qor], input=text.encode(), stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=SESSION_LIMIT, cwd=cwd, env=env)
    finally:
        shutil.rmtree(cwd, ignore_errors=True)
        shutil.rmtree(home, ignore_errors=True)
    out = done.stdout.decode("utf-8", "replace")
    if out.startswith("--== Qor ") and BANNER_END in out:
        out = out[out.index(BANNER_END) + len(BANNER_END):]
    return out


def setup_lines(folder):
    setup = folder / "setup.txt"
    if not setup.exists():
        return ""
    return "".join(l + "\n" for l in setup.read_text(encoding="utf-8").splitlines() if l)


def replay(qor, path, setup):
    """Answers the report of one transcript and whether it matched."""
    cases = parse(path)
    text = setup + "".join(c[0] + "\n" for c in cases)
    expected = "".join("".join(l + "\n" for l in c[1]) for c in cases)
    actual = with_server(text, lambda t: run(qor, t))
    name = f"{path.parent.parent.name}/{path.name}"
    if actual == expected:
        return True, f"ok   {name} ({len(cases)} cases)\n"
    diff = difflib.unified_diff(expected.splitlines(True), actual.splitlines(True),
                                "expected", "actual")
    return False, f"FAIL {name}\n" + "".join(diff)


def usable_cpus():
    """The CPUs this process may run on (its affinity, as taskset sets it),
    not the machine's count."""
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def transcripts(paths):
    """(file, setup input) for every transcript named or in a folder named."""
    jobs = []
    for path in paths:
        if path.is_dir():
            jobs += [(file, setup_lines(path)) for file in sorted(path.glob("*.qt"))]
        else:
            jobs.append((path, setup_lines(path.parent)))
    return jobs


def main():
    options = argparse.ArgumentParser(description="Replays transcripts through qor.")
    options.add_argument("--jobs", type=int, default=0, help="sessions side by side (default: the usable CPUs)")
    options.add_argument("qor")
    options.add_argument("paths", nargs="+", type=pathlib.Path)
    args = options.parse_args()
    qor = os.path.abspath(args.qor)  # the sessions run in folders of their own
    jobs = transcripts(args.paths)
    if not jobs:
        print("transcripts: none given")
        return 1
    workers = min(len(jobs), args.jobs if args.jobs > 0 else usable_cpus())
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        results = list(pool.map(lambda job: replay(qor, *job), jobs))
    failed = 0
    for matched, report in results:
        failed += not matched
        sys.stdout.write(report)
    print(f"{len(jobs) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
