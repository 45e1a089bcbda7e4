#!/bin/bash
# The word count of one of bench_library's documents beside its plain C yardstick, in instructions (callgrind), which
# other work on the machine does not move: one count and one yardstick run each.
#   bench/word_count_instructions.sh build/bench/bench_library DenseWithBlocks   (or DenseMarkup, Varied)
set -euo pipefail
bench=$1
document=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Valgrind cannot read the debug information this build's linker writes: the symbols are enough.
objcopy --strip-debug "$bench" "$work/bench"
QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind --callgrind-out-file="$work/out" --collect-atstart=no \
    "--toggle-collect=WordCountService::calculateStatistics(QString) const" "--toggle-collect=*plainWordCount*" \
    "$work/bench" --benchmark_filter="BM_WordCount${document}(1MiB|PlainC)/" --benchmark_min_time=0.01 \
    >"$work/runs" 2>/dev/null
# With so short a minimum time each benchmark runs one iteration.
if [ "$(grep -c '^BM_.* 1 words=' "$work/runs")" != 2 ]; then
    echo "expected one iteration of each benchmark:" >&2
    cat "$work/runs" >&2
    exit 1
fi
callgrind_annotate --inclusive=yes "$work/out" | awk '
    /calculateStatistics\(QString\) const \[/ { gsub(",", "", $1); count = $1 }
    /plainWordCount/ { gsub(",", "", $1); plain = $1 }
    END { printf "count %.1fM instructions, plain C %.1fM, ratio %.2f\n", count / 1e6, plain / 1e6, count / plain }'
