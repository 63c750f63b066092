#!/usr/bin/env bash
# Soak: a large file of random bytes sent raw by `zelvo upload` to zelvo-site
# through a throttled uplink, the uploader killed (SIGKILL) near the middle
# and run again, as a creator whose machine died halfway would.
#
#   bench/soak/run.sh [SIZE_MIB] [BUILD_DIR]     (default: 8192 MiB, build)
# Environment: THROTTLE (bytes per second the site reads bodies at, default
# 268435456), PART_SIZE (the site's part size, default 8 MiB), WORK (where the
# file and the site's data go; needs twice the size free).
# Prints complete's answer time (goal <= 1 s), bytes sent / file size (goal
# <= 1 + one part / size), the uploader's peak RSS over both runs (goal <=
# part size + 64 MiB) and whether the stored file's SHA-256 equals the
# source's.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
size_mib="${1:-8192}"
build="${2:-$root/build}"
throttle="${THROTTLE:-268435456}"
part_size="${PART_SIZE:-8388608}"

cmake --build "$build" --target zelvo-site zelvo >/dev/null
site_bin="$build/tools/site/zelvo-site"
cli_bin="$build/tools/cli/zelvo"

work="$(mktemp -d "${WORK:-${TMPDIR:-/tmp}}/zelvo-soak-XXXXXX")"
# A throwaway account for this run only.
password="$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
site_pid="" proxy_pid="" up_pid=""
cleanup() {
  for p in $up_pid $proxy_pid $site_pid; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

need_mib=$((size_mib * 2 + 512))
avail_mib=$(df -Pm "$work" | awk 'NR==2 {print $4}')
if [ "$avail_mib" -lt "$need_mib" ]; then
  echo "not enough disk in $work: need ${need_mib} MiB, have ${avail_mib} MiB" >&2
  exit 1
fi

# A real (tiny) movie up front, so that the uploader measures it, followed by
# random bytes up to the size: the movie's index never reaches them.
file="$work/soak.mp4"
ffmpeg -v error -f lavfi -i testsrc2=size=320x180:rate=25 -t 1 -c:v libx264 -pix_fmt yuv420p \
  -movflags +faststart "$file"
head -c "$((size_mib * 1024 * 1024 - $(stat -c %s "$file")))" /dev/urandom >> "$file"
size=$(stat -c %s "$file")
echo "source: $size bytes" >&2

start_site() {
  # The account travels on standard input, never on a command line.
  printf 'soak@example.com:%s:approved\n' "$password" |
    "$site_bin" --data "$work/site" --port 0 --part-size "$part_size" --users-stdin "$@" > "$work/site.out" 2>&1 &
  site_pid=$!
  for _ in $(seq 100); do grep -q listening "$work/site.out" 2>/dev/null && break; sleep 0.1; done
  grep -q listening "$work/site.out"
}
throttled="yes"
if ! start_site --throttle "$throttle"; then
  kill "$site_pid" 2>/dev/null || true
  throttled="no (this zelvo-site has no --throttle)"
  start_site
fi
site_port="$(sed -n 's/^zelvo-site listening on http:\/\/127.0.0.1://p' "$work/site.out")"

# The uploader talks to the site through a relay that counts what it sends
# and times each complete request.
/usr/bin/python3 "$here/count_proxy.py" "$work/proxy.port" "$site_port" "$work/stats" &
proxy_pid=$!
for _ in $(seq 100); do [ -s "$work/proxy.port" ] && break; sleep 0.1; done
base="http://127.0.0.1:$(cat "$work/proxy.port")"

export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" \
  XDG_CACHE_HOME="$work/cache"
printf '%s\n' "$password" | "$cli_bin" --site "$base" login --email soak@example.com --password-stdin >/dev/null
project="$("$cli_bin" --site "$base" new-project 浸泡 | cut -f1)"

parts_total=$(( (size + part_size - 1) / part_size ))
# Parts acknowledged so far, as the uploader's journal lists them.
acknowledged() {
  cat "$work"/state/zelvo-uploader/unfinished/*.json 2>/dev/null | grep -o '"partNumber"' | wc -l
}

upload() {
  /usr/bin/time -f %M -o "$work/rss.$1" "$cli_bin" --site "$base" upload "$file" --project "$project" --raw \
    --quality none > "$work/out.$1" 2> "$work/err.$1" &
  up_pid=$!
}

# First run: killed once half of the parts are acknowledged.
upload 1
while [ "$(acknowledged)" -lt $((parts_total / 2)) ]; do
  kill -0 "$up_pid" 2>/dev/null || { echo "first run ended early" >&2; cat "$work/err.1" >&2; exit 1; }
  sleep 0.2
done
pkill -KILL -P "$up_pid" || true
wait "$up_pid" 2>/dev/null || true
echo "killed after $(acknowledged) of $parts_total parts" >&2

# Second run: the same command.
t0=$(date +%s.%N)
upload 2
wait "$up_pid"
up_pid=""
t=$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
grep -q '接着上次' "$work/err.2" || { echo "the second run did not continue" >&2; cat "$work/err.2" >&2; exit 1; }
version="$(sed -n 's/.*?v=//p' "$work/out.2")"

kill "$proxy_pid" && wait "$proxy_pid" 2>/dev/null || true
proxy_pid=""
sent=$(sed -n 's/^sent=\([0-9]*\).*/\1/p' "$work/stats")
bodies=$(sed -n 's/.* bodies=\([0-9]*\).*/\1/p' "$work/stats")
part_bytes=$(sed -n 's/.* parts=\([0-9]*\).*/\1/p' "$work/stats")
again=$(sed -n 's/.* again=\([0-9:,]*\).*/\1/p' "$work/stats")
complete=$(sed -n 's/.*complete=\([0-9.,]*\).*/\1/p' "$work/stats" | tr ',' '\n' | sort -g | tail -1)
rss1=$(tail -1 "$work/rss.1" | tr -dc 0-9); rss2=$(tail -1 "$work/rss.2" | tr -dc 0-9)
rss=$(( rss1 > rss2 ? rss1 : rss2 ))

# The version's stored file: the one file of the source's size in the site's data.
stored="$(find "$work/site" -type f -size "${size}c" | head -1)"
same="no"
[ -n "$stored" ] && [ "$(sha256sum < "$stored")" = "$(sha256sum < "$file")" ] && same="yes"

awk -v size="$size" -v ps="$part_size" -v sent="$sent" -v bodies="$bodies" -v pb="$part_bytes" -v c="$complete" -v rss="$rss" -v t="$t" \
  -v same="$same" -v again="$again" -v thr="$throttled" -v rate="$throttle" -v v="$version" 'BEGIN {
  printf "file: %.0f MiB of random bytes, part size %.0f MiB, throttle %.0f MiB/s: %s\n", size / 1048576, ps / 1048576, rate / 1048576, thr
  printf "second run: %.1f s, version %s\n", t, v
  printf "complete answered in: %.3f s (goal <= 1 s)\n", c
  printf "bytes sent / file size: %.6f (goal <= %.6f), %.2f parts more than the file; all request bodies: %.6f; with request heads and sign-in: %.6f\n", pb / size, 1 + ps / size, (pb - size) / ps, bodies / size, sent / size
  printf "parts sent more than once (part:times): %s\n", again == "" ? "none" : again
  printf "uploader peak RSS: %.1f MiB (goal <= %.0f MiB)\n", rss / 1024, ps / 1048576 + 64
  printf "stored SHA-256 equals the source: %s\n", same
}'
