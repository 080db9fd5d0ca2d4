"""Running a generated script through the real `qor` for the property tests."""
import os
import random
import shutil
import subprocess
import tempfile


def run(qor, lines):
    """Runs the lines as one script (a "Qor []" header first) in a fresh home
    directory and answers the lines it printed."""
    with tempfile.NamedTemporaryFile("w", suffix=".qor", delete=False) as f:
        f.write("Qor []\n" + "\n".join(lines) + "\n")
        script = f.name
    home = tempfile.mkdtemp(prefix="qor-property-home-")
    try:
        done = subprocess.run([qor, script], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600,
                              env=dict(os.environ, HOME=home))
    finally:
        os.unlink(script)
        shutil.rmtree(home, ignore_errors=True)
    return done.stdout.decode().splitlines()


def take_part(argv):
    """Takes "--part K/N" out of the arguments and answers whether each case
    number is this run's (all are when no part is given). The cases are
    still drawn in one sequence from the seed, so the N parts of a count
    run exactly the cases a whole run of it does, and the build can run the
    parts side by side."""
    if "--part" not in argv:
        return lambda case: True
    at = argv.index("--part")
    k, n = (int(x) for x in argv[at + 1].split("/"))
    del argv[at:at + 2]
    if not 1 <= k <= n:
        raise SystemExit(f"--part {k}/{n}: K must be between 1 and N")
    return lambda case: case % n == k - 1


def arguments(argv, count, seed):
    """The qor binary, the number of cases and the random generator of a
    property test's command line, QOR [COUNT [SEED]], with the test's own
    count and seed for those it leaves out."""
    qor = argv[1]
    count = int(argv[2]) if len(argv) > 2 else count
    seed = int(argv[3]) if len(argv) > 3 else seed
    return qor, count, random.Random(seed)
