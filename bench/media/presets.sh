#!/usr/bin/env bash
# Speed against quality of x264 presets at the ladder's bit rates, to choose
# the transcoder's preset: 1080p at 12 Mbit/s (main file) and 720p at
# 3 Mbit/s (rendition), key frame every second, from a grainy 1080p25 source.
# Prints frames per second and SSIM against the (scaled) source per preset.
#
#   bench/media/presets.sh [WORK_FOLDER] [PRESETS…]
set -euo pipefail

work="${1:-${TMPDIR:-/tmp}/zelvo-media-bench}"
shift || true
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(superfast veryfast faster fast medium)
mkdir -p "$work"

source="$work/preset-source-1080p25-10s.mov"
if [ ! -f "$source" ]; then
  ffmpeg -v error -nostdin -y -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=10,noise=alls=10:allf=t" \
    -c:v libx264 -preset veryfast -b:v 20M -pix_fmt yuv420p "$source.part.mov"
  mv "$source.part.mov" "$source"
fi
frames=250

ssim() { # ENCODED WIDTH HEIGHT
  ffmpeg -nostdin -i "$1" -i "$source" -lavfi "[1]scale=$2:$3:flags=bicubic[ref];[0][ref]ssim" -f null - 2>&1 |
    sed -nE 's/.*All:([0-9.]+).*/\1/p'
}

printf "%-10s %-6s %8s %8s %8s\n" preset size fps ssim profile
for preset in "${presets[@]}"; do
  for size in 1080 720; do
    if [ "$size" = 1080 ]; then w=1920 h=1080 rate=12M; else w=1280 h=720 rate=3M; fi
    out="$work/preset-$preset-$size.mp4"
    start=$(date +%s.%N)
    ffmpeg -v error -nostdin -y -i "$source" -vf "scale=$w:$h:flags=bicubic,format=yuv420p" \
      -c:v libx264 -preset "$preset" -profile:v high -b:v "$rate" -g 25 "$out"
    end=$(date +%s.%N)
    profile=$(ffprobe -v error -select_streams v:0 -show_entries stream=profile -of csv=p=0 "$out")
    printf "%-10s %-6s %8.1f %8s %8s\n" "$preset" "${size}p" "$(echo "$frames / ($end - $start)" | bc -l)" \
      "$(ssim "$out" $w $h)" "$profile"
  done
done
