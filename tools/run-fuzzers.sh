#!/bin/sh
# Runs every fuzz target in a build folder for a few seconds each, as many
# at once as there are CPUs this process may use (JOBS, else nproc); a crash
# in any of them fails the run.
dir="$1"
seconds="${2:-10}"
jobs="${JOBS:-$(nproc)}"
seeds_root="$(cd "$(dirname "$0")/.." && pwd)/tests/fuzz/corpus"

# Fuzzes one target; its report goes to its log, a line to the output.
fuzz_one() {
  target="$1"
  name=$(basename "$target")
  corpus="$dir/corpus/$name"
  mkdir -p "$corpus" "$dir/crashes"
  # Seed inputs kept in the repository, read but never written.
  seeds="$seeds_root/$name"
  [ -d "$seeds" ] || seeds=""
  if "$target" -max_total_time="$seconds" -print_final_stats=1 \
       -artifact_prefix="$dir/crashes/$name-" "$corpus" $seeds >"$dir/$name.log" 2>&1; then
    echo "$name: $(grep -E 'stat::number_of_executed_units' "$dir/$name.log" | tr -s ' ')"
  else
    echo "$name FAILED"; tail -n 40 "$dir/$name.log"
    return 1
  fi
}

targets=""
for target in "$dir"/fuzz_*; do
  [ -x "$target" ] && targets="$targets $target"
done
if [ -z "$targets" ]; then
  echo "no fuzz targets"
  exit 0
fi
echo "fuzzing each target for ${seconds}s, $jobs at a time"
status=0
# Waves of $jobs targets side by side (each runs for the same time); each
# writes only its own files.
set -- $targets
while [ $# -gt 0 ]; do
  pids=""
  for _ in $(seq "$jobs"); do
    [ $# -gt 0 ] || break
    fuzz_one "$1" > "$dir/$(basename "$1").summary" &
    pids="$pids $!:$1"
    shift
  done
  for entry in $pids; do
    pid=${entry%%:*}
    target=${entry#*:}
    wait "$pid" || status=1
    cat "$dir/$(basename "$target").summary"
    rm -f "$dir/$(basename "$target").summary"
  done
done
exit $status
