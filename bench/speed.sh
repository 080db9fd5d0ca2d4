#!/bin/sh
# Every speed ratio of the interpreter and its codecs in one go: the codec
# benchmarks (CRC-32, inflate and zstd next to zlib and libzstd, replace/all
# on a text and on one twice as long), then the interpreter's programs next
# to Lua 5.4 and Python 3, then rejoin next to Python's join, then the
# series work (remove-each, a string built and replaced, split and a word
# count) next to Python 3, then start to exit and the peak memory of loaded
# data next to Python 3 and Lua 5.4, then the data formats next to Python's
# modules: JSON and CSV, PARSE next to re, date arithmetic next to
# datetime, and making objects next to Python classes. All of them run from
# one release build in build-bench.
# Usage: bench/speed.sh
set -e
cd "$(dirname "$0")/.."
sh bench/codecs.sh
ninja -C build-bench qor >/dev/null
echo
sh bench/eval.sh build-bench
echo
sh bench/rejoin.sh build-bench/qor
echo
sh bench/series.sh build-bench/qor
echo
sh bench/startup.sh build-bench/qor
echo
sh bench/footprint.sh build-bench/qor
echo
sh bench/json.sh
echo
sh bench/parse.sh
echo
sh bench/dates.sh build-bench/qor
echo
sh bench/objects.sh build-bench/qor
