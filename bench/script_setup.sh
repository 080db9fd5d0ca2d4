# Sourced by the benchmarks that run qor scripts beside Python: moves to the
# checkout, takes the qor binary from the first argument (else builds
# build-bench/qor) and makes a work folder, $work, removed at exit.
set -e
cd "$(dirname "$0")/.."
qor=${1:-build-bench/qor}
if [ -z "$1" ]; then
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQOR_BENCH=ON -DQOR_TESTS=OFF >/dev/null
	ninja -C build-bench qor >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
