#!/usr/bin/env python3
"""Ctrl-C halts an HTTP transfer through the real `qor` at an interactive
console (a pseudo-terminal of the test's own): a local server sends the
headers and then two bytes every half second, so the transfer would go on
for minutes; Ctrl-C brings the console back to its prompt with "(halted)"
and no error, the connection is closed while the server still sends, and
the next request at the same console is answered as usual.

Exit 0 when every check passes, 1 on a failure.

Usage: http_halt_test.py QOR_BINARY
"""
import os
import pathlib
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import http_server  # noqa: E402
from clipboard_test import PATIENCE, Console  # noqa: E402


def main():
    qor = os.path.abspath(sys.argv[1])
    server = http_server.start()
    base = f"http://127.0.0.1:{server.server_address[1]}/"
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    failures = []
    with tempfile.TemporaryDirectory() as home:
        console = Console(qor, env, home)
        try:
            if not console.wait_for(">> "):
                failures.append("no prompt at the console")
            else:
                console.type(f"read {base}trickle\r")
                if not http_server.Handler.trickle_started.wait(PATIENCE):
                    failures.append("the transfer never started")
                console.type("\x03")
                if not console.wait_for("(halted)") or not console.wait_for(">> ", 2):
                    failures.append("Ctrl-C did not halt the transfer")
                # The server learns that the client went away while it still
                # sends: the transfer ended at the halt, not at its own end.
                if not http_server.Handler.client_left.wait(PATIENCE):
                    failures.append("the connection stayed open after the halt")
                if b"Error" in console.seen:
                    failures.append("the halt showed an error")
                console.type(f"print read {base}count\r")
                if not console.wait_for(">> ", 3) or b"\r\n2\r\n" not in console.seen:
                    failures.append("the next request was not answered")
        finally:
            console.close()
            server.shutdown()
    for failure in failures:
        print("FAIL", failure)
    if failures:
        print(console.seen.decode("utf-8", "replace")[-2000:])
        return 1
    print("HTTP halt cases passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
