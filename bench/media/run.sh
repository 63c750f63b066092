#!/usr/bin/env bash
# Speed and memory of our transcode and remux against the ffmpeg command-line
# tool with the same settings, side by side in one run (figures on a shared
# machine vary from run to run; only the ratios mean something).
#
#   bench/media/run.sh [ZELVO_BINARY] [WORK_FOLDER]
#
# ZELVO_BINARY defaults to build-media/tools/cli/zelvo, else build/tools/cli/zelvo.
# Prints one line per case: seconds and peak memory for both, and the ratio
# ours/ffmpeg (goal: 1.0 or below). RUNS=n repeats each and keeps the fastest.
# BENCH_SECONDS=n makes a shorter source (default 30) for a quick comparison.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
zelvo="${1:-}"
if [ -z "$zelvo" ]; then
  for candidate in "$root/build-media/tools/cli/zelvo" "$root/build/tools/cli/zelvo"; do
    [ -x "$candidate" ] && { zelvo="$candidate"; break; }
  done
fi
[ -x "$zelvo" ] || { echo "build the zelvo target first" >&2; exit 2; }
work="${2:-${TMPDIR:-/tmp}/zelvo-media-bench}"
runs="${RUNS:-1}"
length="${BENCH_SECONDS:-30}"
mkdir -p "$work"

# 1080p 25 fps H.264 with AAC, 30 s (BENCH_SECONDS). Moving test pattern with film-like
# grain so the encoder has real work to do; made once and kept.
source="$work/source-1080p25-${length}s.mov"
if [ ! -f "$source" ]; then
  echo "making $source …" >&2
  ffmpeg -v error -nostdin -y \
    -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=$length,noise=alls=10:allf=t" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$length" \
    -c:v libx264 -preset veryfast -b:v 20M -pix_fmt yuv420p -c:a aac -b:a 256k -ac 2 "$source.part.mov"
  mv "$source.part.mov" "$source"
fi

probe="$("$zelvo" probe "$source" --json)"
fps=$(echo "$probe" | sed -E 's/.*"fps":([0-9.]+).*/\1/')
keyint=$(awk -v f="$fps" 'BEGIN { k = int(f + 1e-6); print (k < 1 ? 1 : k) }')

# Seconds and peak kilobytes of one command: "SECONDS KB".
measure() {
  local best_s="" best_kb=""
  for ((i = 0; i < runs; i++)); do
    local log="$work/time.log"
    /usr/bin/time -v -o "$log" "$@" >/dev/null 2>"$work/stderr.log" || { cat "$work/stderr.log" >&2; return 1; }
    local s kb
    s=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); t = 0; for (j = 1; j <= n; j++) t = t * 60 + p[j]; print t }' "$log")
    kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$log")
    if [ -z "$best_s" ] || awk -v a="$s" -v b="$best_s" 'BEGIN { exit !(a < b) }'; then best_s=$s; best_kb=$kb; fi
  done
  echo "$best_s $best_kb"
}

# Same encoder, preset, profile, bit rate, key-frame interval, colour tags,
# scaling and audio as the transcoder uses.
cli_transcode() { # OUT BITRATE WIDTH HEIGHT → the command line
  cli=(ffmpeg -v error -nostdin -y -i "$source" -map 0:v:0 -map 0:a
    -vf "scale=w=$3:h=$4:flags=bicubic:out_color_matrix=bt709:out_range=tv,format=yuv420p"
    -c:v libx264 -preset veryfast -profile:v high -b:v "$2" -g "$keyint"
    -color_primaries bt709 -color_trc bt709 -colorspace bt709 -color_range tv
    -c:a aac -b:a 192k -ar 48000 -ac 2 -movflags +faststart "$1")
}

report() { # NAME OURS THEIRS
  read -r os okb <<<"$2"
  read -r ts tkb <<<"$3"
  awk -v n="$1" -v os="$os" -v ts="$ts" -v okb="$okb" -v tkb="$tkb" 'BEGIN {
    printf "%-16s ours %7.2f s %6.0f MB | ffmpeg %7.2f s %6.0f MB | time ratio %.2f  memory ratio %.2f\n",
      n, os, okb / 1024, ts, tkb / 1024, os / ts, okb / tkb }'
}

echo "source: $probe"
rates="$("$zelvo" ladder "$source")"
main_rate=$(echo "$rates" | sed -E 's/.*"main":([0-9.]+).*/\1/')
r720=$(echo "$rates" | sed -E 's/.*"720":([0-9.]+).*/\1/')
echo "bit rates: $rates"

ours=$(measure "$zelvo" transcode "$source" "$work/ours-main.mp4" --bitrate "$main_rate")
cli_transcode "$work/ffmpeg-main.mp4" "${main_rate%.*}" 1920 1080
theirs=$(measure "${cli[@]}")
report "main 1080p" "$ours" "$theirs"

ours=$(measure "$zelvo" transcode "$source" "$work/ours-720.mp4" --short-side 720 --bitrate "$r720")
cli_transcode "$work/ffmpeg-720.mp4" "${r720%.*}" 1280 720
theirs=$(measure "${cli[@]}")
report "rendition 720p" "$ours" "$theirs"

ours=$(measure "$zelvo" remux "$source" "$work/ours-remux.mp4")
theirs=$(measure ffmpeg -v error -nostdin -y -i "$source" -map 0 -c copy -movflags +faststart "$work/ffmpeg-remux.mp4")
report "remux" "$ours" "$theirs"
