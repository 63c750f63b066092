#!/usr/bin/env bash
# The whole job, transcoding and uploading, on a generated 1080p film against
# zelvo-site --throttle at two uplink speeds: once one step at a time and once
# making the next rendition while a file uploads, side by side in one run.
#
#   bench/job/run.sh [BUILD_DIR]      (default: build)
# Environment: SECONDS_LONG (film length, default 30), QUALITIES (default
# 720,540), THROTTLES (bytes per second, default "4000000 1500000": 32 and
# 12 Mbit/s).
# Prints each stage's start and length in both runs, the totals, the
# sequential sum, and the overlap ideal worked out from the one-step run's
# stage lengths: main transcode + Σ max(upload of file i, transcode of file
# i+1) + last upload (goal: overlapped total ≤ 1.05 × ideal).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
length="${SECONDS_LONG:-30}"
qualities="${QUALITIES:-720,540}"
throttles="${THROTTLES:-4000000 1500000}"

cmake --build "$build" --target zelvo zelvo-site >/dev/null
zelvo="$build/tools/cli/zelvo"
site_bin="$build/tools/site/zelvo-site"

work="$(mktemp -d "${TMPDIR:-/tmp}/zelvo-job-bench-XXXXXX")"
chmod 700 "$work"
site_pid=""
cleanup() {
  [ -n "$site_pid" ] && kill "$site_pid" 2>/dev/null && wait "$site_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# 10-bit H.264 with AAC, as cameras record: it is re-encoded for the main
# file (browsers do not play 10-bit H.264), then scaled for each rendition.
film="$work/film.mp4"
ffmpeg -v error -nostdin -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=$length" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$length" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p10le -b:v 20M -c:a aac -b:a 192k "$film"

password="$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" \
  XDG_CACHE_HOME="$work/cache" TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"

for throttle in $throttles; do
  [ -n "$site_pid" ] && { kill "$site_pid"; wait "$site_pid" 2>/dev/null || true; }
  rm -rf "$work/site" "$work/data" "$work/config"
  printf 'bench@example.com:%s:approved\n' "$password" |
    "$site_bin" --data "$work/site" --port 0 --throttle "$throttle" --users-stdin > "$work/site.out" &
  site_pid=$!
  for _ in $(seq 100); do grep -q listening "$work/site.out" 2>/dev/null && break; sleep 0.1; done
  base="$(sed -n 's/^zelvo-site listening on //p' "$work/site.out")"
  [ -n "$base" ] || { echo "zelvo-site did not start" >&2; exit 1; }
  printf '%s\n' "$password" | "$zelvo" --site "$base" login --email bench@example.com --password-stdin >/dev/null
  project="$("$zelvo" --site "$base" new-project "测速" | cut -f1)"

  echo "== uplink $(awk -v t="$throttle" 'BEGIN { printf "%.0f Mbit/s", t * 8 / 1e6 }') (--throttle $throttle), ${length} s 1080p film, --quality $qualities"
  python3 - "$zelvo" "$base" "$film" "$project" "$qualities" <<'PY'
import subprocess, sys, time

zelvo, base, film, project, qualities = sys.argv[1:]

def run(one_step):
    """Start time of each stage (its first progress line) and the total."""
    args = [zelvo, "--site", base, "upload", film, "--project", project, "--quality", qualities]
    if one_step:
        args.append("--one-step-at-a-time")
    start = time.monotonic()
    p = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                         text=True, errors="replace")
    starts = {}
    for line in p.stderr:
        stage = line.rsplit(" ", 1)[0].strip()
        if line.rstrip().endswith("%") and stage not in starts:
            starts[stage] = time.monotonic() - start
    if p.wait() != 0:
        sys.exit("upload failed")
    return starts, time.monotonic() - start

seq, seq_total = run(True)
ovl, ovl_total = run(False)

order = sorted(seq, key=seq.get)
ends = [seq[s] for s in order[1:]] + [seq_total]
length = {s: e - seq[s] for s, e in zip(order, ends)}
print(f"{'stage':<12}{'one step: starts':>18}{'lasts':>9}{'overlapped: starts':>21}")
for s in order:
    print(f"{s:<12}{seq[s]:>16.1f} s{length[s]:>7.1f} s{ovl.get(s, float('nan')):>19.1f} s")

uploads = [s for s in order if s.startswith("上传")]
transcodes = {s.split(" ", 1)[1]: length[s] for s in order if s.startswith(("转码", "整理"))}
files = [s.split(" ", 1)[1] for s in uploads]
ideal = seq[order[0]] + transcodes.get(files[0], 0.0)
for i, f in enumerate(files):
    nxt = transcodes.get(files[i + 1], 0.0) if i + 1 < len(files) else 0.0
    ideal += max(length["上传 " + f], nxt)
print(f"one step at a time total {seq_total:.1f} s (the sequential sum)")
print(f"overlapped total         {ovl_total:.1f} s")
print(f"overlap ideal            {ideal:.1f} s")
print(f"overlapped / ideal: {ovl_total / ideal:.3f}  (goal <= 1.05); overlapped / one step: {ovl_total / seq_total:.2f}")
PY
done
