#!/usr/bin/env bash
# How long a folder of 100 short films takes to list and measure for the
# window's list (goal ≤ 5 s on two cores), against the same work one film
# after another in the same run.
#
#   bench/batch/run.sh [BUILD_DIR]      (default: build)
# Environment: FILMS (default 100).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
films="${FILMS:-100}"

cmake --build "$build" --target list_bench >/dev/null
bench_bin="$build/bench/batch/list_bench"

work="$(mktemp -d "${TMPDIR:-/tmp}/zelvo-list-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT

# One short film, copied under many names with a byte of its own at the end
# (ignored by the demuxer), so that no two files are the same.
ffmpeg -loglevel error -f lavfi -i testsrc2=size=640x360:rate=25 -f lavfi -i sine=frequency=440 \
  -t 3 -c:v libx264 -preset ultrafast -c:a aac -shortest "$work/one.mp4"
mkdir "$work/films"
for i in $(seq -w 1 "$films"); do
  cp "$work/one.mp4" "$work/films/film-$i.mp4"
  printf '%s' "$i" >>"$work/films/film-$i.mp4"
done
echo "notes" >"$work/films/notes.txt"
sync

# Warm the page cache and the loader for both runs alike.
"$bench_bin" "$work/films" 1 >/dev/null
read -r n ok_seq seq <<<"$("$bench_bin" "$work/films" 1)"
read -r _ ok_par par <<<"$("$bench_bin" "$work/films")"
echo "films: $n (measured: one at a time $ok_seq, in parallel $ok_par)"
echo "one at a time: ${seq} s"
echo "in parallel:   ${par} s (goal ≤ 5 s)"
awk -v s="$seq" -v p="$par" 'BEGIN { printf "speed-up: %.2f×\n", s / p }'
