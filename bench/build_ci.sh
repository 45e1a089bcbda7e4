#!/usr/bin/env bash
# Times the build and CI confined to two cores (taskset), each in a fresh clone of the work tree's HEAD:
#   bench/build_ci.sh cold     .ci/run with an empty compiler cache (packages already installed)
#   bench/build_ci.sh warm     .ci/run with the compiler cache as the work tree left it (run scripts/test first)
#   bench/build_ci.sh header [HEADER]
#                              after a warm build, one declaration added to a header that much of app/ includes,
#                              then the rebuild and relink of everything (run it on the clone a warm run left);
#                              HEADER is a path below the top folder, by default the backend gateway's core
#                              (app/backend/ConvexService.h), the most included of the gateway's headers
# Prints the wall time and the CPU time; the clone is kept in $FOLIVO_BENCH_CLONE (default /tmp/folivo-build-ci),
# the two cores are $FOLIVO_BENCH_CORES (default 0,1).
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${1:?cold, warm or header}"
header="${2:-app/backend/ConvexService.h}"
clone="${FOLIVO_BENCH_CLONE:-/tmp/folivo-build-ci}"
cores=(taskset -c "${FOLIVO_BENCH_CORES:-0,1}")

fresh_clone() {
  rm -rf "$clone"
  git clone --quiet . "$clone"
  # The npm folders are installed by scripts/setup; copying them keeps a download out of the figure.
  for folder in tests/app/editor/npm Equations/tex-helper; do
    [ -d "$folder/node_modules" ] && cp -r "$folder/node_modules" "$clone/$folder/"
  done
}

timed() {
  /usr/bin/time -f "wall %e s, CPU %U s user + %S s system" "$@"
}

case "$mode" in
  cold)
    fresh_clone
    export CCACHE_DIR="$clone.ccache"
    rm -rf "$CCACHE_DIR"
    (cd "$clone" && CI=true timed "${cores[@]}" bash .ci/run)
    ;;
  warm)
    fresh_clone
    (cd "$clone" && CI=true timed "${cores[@]}" bash .ci/run)
    ;;
  header)
    [ -f "$clone/build/build.ninja" ] || { echo "run '$0 warm' first" >&2; exit 2; }
    # Back to the committed header first (cache hits), then a declaration no earlier run added: its value is
    # new each time, so no object of it can come from the compiler cache.
    [ -f "$clone/$header" ] || { echo "no $header in $clone" >&2; exit 2; }
    git -C "$clone" checkout --quiet -- app # also undoes an earlier run's probe in another header
    (cd "$clone" && "${cores[@]}" cmake --build build --parallel 2 >/dev/null)
    echo "inline constexpr long long buildProbe = $(date +%s%N);" >> "$clone/$header"
    started=$(date +%s)
    (cd "$clone" && timed "${cores[@]}" cmake --build build --parallel 2)
    # Where the time went: the job time of the compiles and of the rest (archives, links, listing the test cases),
    # from the steps this run logged (each once; a link and its case list share a line per output).
    awk -v since="$started" 'FNR == 1 { next } $3 >= since * 1000000000 && !seen[$1 " " $2]++ {
        seconds = ($2 - $1) / 1000; if ($4 ~ /\.o$/) { compiles += seconds; n++ } else { rest += seconds; m++ } }
      END { printf "job time: %d compiles %.0f s, %d other steps %.0f s\n", n, compiles, m, rest }' \
      "$clone/build/.ninja_log"
    ;;
  *)
    echo "usage: $0 cold|warm|header [HEADER]" >&2
    exit 2
    ;;
esac
