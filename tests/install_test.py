#!/usr/bin/env python3
"""Installs the built `qor` into a fresh prefix with `cmake --install`, then
runs a script that starts with `#!/usr/bin/env qor` by its own name, with
only the prefix's bin folder added to the PATH: the script sees its
arguments and its exit status reaches the shell.

Usage: install_test.py BUILD_DIR
"""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

SCRIPT = """#!/usr/bin/env qor
Qor [title: "Shebang"]
print ["args:" mold system/options/args]
quit/return 7
"""


def main():
    build = sys.argv[1]
    root = pathlib.Path(tempfile.mkdtemp(prefix="qor-install-"))
    try:
        subprocess.run(["cmake", "--install", build, "--prefix", str(root)],
                       check=True, stdout=subprocess.DEVNULL)
        qor = root / "bin" / "qor"
        assert qor.is_file() and os.access(qor, os.X_OK), f"{qor} was not installed"
        script = root / "hello.qor"
        script.write_text(SCRIPT)
        script.chmod(0o755)
        env = dict(os.environ, HOME=str(root), PATH=f"{root / 'bin'}:/usr/bin:/bin")
        done = subprocess.run([str(script), "a", "b c"], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, env=env, cwd=root, timeout=120)
        out = done.stdout.decode()
        assert out == 'args: ["a" "b c"]\n', repr(out)
        assert done.returncode == 7, done.returncode
        print("ok: installed qor runs a #! script")
        return 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
