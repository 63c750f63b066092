#!/usr/bin/env bash
# `zelvo upload --raw` of one file (default 90 MB) to zelvo-site over an
# emulated uplink between two network namespaces: a TUN link emulator
# (linkemu.cpp: a rate per direction with a tail-drop queue, a delay each
# way, random loss), since this kernel has no netem. The client's TCP
# connections use cubic, as a desktop's do (the machines here default to
# BBR). Needs root: it makes the namespaces, and removes them at the end.
#
#   sudo bench/link/run.sh [BUILD_DIR]      (default: build)
# Environment: NO_BUILD=1 uses the programs as built, SIZE_MB (default 90), RATE_MBIT (default 50), PART_SIZE (the
# site's part size in bytes; default its own, 8 MiB), CASES (default
# "home ocean lan limit"), QUEUE_MS (the bottleneck's queue in milliseconds
# at the rate, default 50), CLIENT_CC (the uploader's congestion control,
# default cubic; bbr to see what it would do), RAW_TCP=1 also times one
# plain cubic TCP stream on each link for 20 s, as a reference.
#
# Cases and goals:
#   home   RTT 30 ms, 0.1 % loss    default connections ≥ 85 % of the link rate
#   ocean  RTT 180 ms, 0.5 % loss   default connections ≥ 50 %
#   lan    RTT 0.5 ms, no loss, 500 Mbit/s: default ÷ --connections 1 ≥ 0.98,
#          run side by side (alternating, best of two each)
#   limit  home link, --limit-rate 1M: the average within 5 % of 1 MiB/s
#   fair   (not by default) home link: another program's cubic stream alone
#          and beside the upload, its share; run with CLIENT_CC=cubic and bbr
# Peak RSS of every run is printed (the memory budget for parts is 256 MiB).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
size_mb="${SIZE_MB:-90}"
rate_mbit="${RATE_MBIT:-50}"
cases="${CASES:-home ocean lan limit}"
queue_ms="${QUEUE_MS:-50}"

[ "$(id -u)" = 0 ] || { echo "run as root: it makes two network namespaces" >&2; exit 1; }

if [ "${NO_BUILD:-0}" != 1 ]; then
  cmake --build "$build" --target zelvo-site zelvo >/dev/null || { echo "build failed" >&2; exit 1; }
fi
site_bin="$build/tools/site/zelvo-site"
cli_bin="$build/tools/cli/zelvo"

work="$(mktemp -d "${TMPDIR:-/tmp}/zelvo-link-bench-XXXXXX")"
ns_cli="zl-cli-$$"
ns_site="zl-site-$$"
emu_pid=""
site_pid=""
cleanup() {
  [ -n "$site_pid" ] && kill "$site_pid" 2>/dev/null && wait "$site_pid" 2>/dev/null || true
  [ -n "$emu_pid" ] && kill "$emu_pid" 2>/dev/null && wait "$emu_pid" 2>/dev/null || true
  ip netns del "$ns_cli" 2>/dev/null || true
  ip netns del "$ns_site" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

g++ -std=c++20 -O2 -o "$work/linkemu" "$here/linkemu.cpp"
gcc -O2 -shared -fPIC -o "$work/cubic_preload.so" "$here/cubic_preload.c" -ldl

# A real (tiny) movie up front, so that the uploader measures it, then random
# bytes up to the size.
file="$work/film.mp4"
ffmpeg -v error -f lavfi -i testsrc2=size=320x180:rate=25 -t 1 -c:v libx264 -pix_fmt yuv420p \
  -movflags +faststart "$file"
head -c "$((size_mb * 1000000 - $(stat -c %s "$file")))" /dev/urandom >> "$file"
size=$(stat -c %s "$file")

ip netns add "$ns_cli"
ip netns add "$ns_site"
in_cli() { ip netns exec "$ns_cli" "$@"; }
in_site() { ip netns exec "$ns_site" "$@"; }

# The client reaches the site's 127.0.0.1 through the link: its own loopback
# stays down, and 127.0.0.1 is routed out of the emulated device.
link_up() { # RATE_BIT/S ONE_WAY_MS LOSS
  [ -n "$emu_pid" ] && { kill "$emu_pid"; wait "$emu_pid" 2>/dev/null || true; }
  local queue=$(( $1 / 8 * queue_ms / 1000 ))
  [ "$queue" -ge 65536 ] || queue=65536
  "$work/linkemu" "$ns_cli" "$ns_site" "$1" "$1" "$2" "$3" "$queue" > "$work/emu.out" 2>>"$work/emu.err" &
  emu_pid=$!
  for _ in $(seq 50); do grep -q ready "$work/emu.out" 2>/dev/null && break; sleep 0.1; done
  for ns in "$ns_cli" "$ns_site"; do
    ip netns exec "$ns" sysctl -qw net.ipv4.conf.all.route_localnet=1 net.ipv4.conf.zlink.route_localnet=1 \
      net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.zlink.rp_filter=0
  done
  ip -n "$ns_cli" addr add 10.77.0.1/32 dev zlink
  ip -n "$ns_cli" link set zlink up
  ip -n "$ns_cli" route add 127.0.0.1/32 dev zlink src 10.77.0.1
  ip -n "$ns_site" link set lo up
  ip -n "$ns_site" addr add 10.77.0.2/32 dev zlink
  ip -n "$ns_site" link set zlink up
  ip -n "$ns_site" route add 10.77.0.1/32 dev zlink
}

# The site lives in its namespace for the whole run; the account travels on
# standard input, never on a command line.
password="$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
link_up 1000000000 0 0
printf 'bench@example.com:%s:approved\n' "$password" |
  in_site "$site_bin" --data "$work/site" --port 0 --users-stdin ${PART_SIZE:+--part-size "$PART_SIZE"} > "$work/site.out" 2>&1 &
site_pid=$!
for _ in $(seq 100); do grep -q listening "$work/site.out" 2>/dev/null && break; sleep 0.1; done
base="$(sed -n 's/^zelvo-site listening on //p' "$work/site.out")"
[ -n "$base" ] || { echo "zelvo-site did not start" >&2; cat "$work/site.out" >&2; exit 1; }

# The uploader's peak memory comes from /usr/bin/time inside the namespace.
client() {
  in_cli env XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" \
    XDG_CACHE_HOME="$work/cache" LD_PRELOAD="$work/cubic_preload.so" BENCH_TCP_CC="${CLIENT_CC:-cubic}" \
    /usr/bin/time -f %M -o "$work/rss" "$cli_bin" --site "$base" "$@"
}

printf '%s\n' "$password" | client login --email bench@example.com --password-stdin >/dev/null
project="$(client new-project 链路 | cut -f1)"

# One upload; prints "SECONDS RSS_KIB".
upload() {
  local start end
  start=$(date +%s.%N)
  if ! client upload "$file" --project "$project" --raw --quality none "$@" > "$work/up.out" 2> "$work/up.err"; then
    echo "upload failed:" >&2
    tail -5 "$work/up.err" >&2
    exit 1
  fi
  end=$(date +%s.%N)
  [ -n "${LOG_DIR:-}" ] && cp "$work/up.err" "$LOG_DIR/up-$(date +%s%N).err"
  echo "$(echo "$end - $start" | bc -l) $(cat "$work/rss")"
}
raw_tcp() { # [SECONDS] [FORCE]: one plain cubic stream; prints its MB/s
  [ "${RAW_TCP:-0}" = 1 ] || [ -n "${2:-}" ] || return 0
  local seconds="${1:-20}"
  in_site python3 - "$work/raw.port" > "$work/raw.out" <<'PY' &
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(1)
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
c, _ = s.accept(); n = 0; t = time.time()
while True:
    d = c.recv(1 << 20)
    if not d: break
    n += len(d)
print("%.2f" % (n / (time.time() - t) / 1e6))
PY
  local pid=$!
  for _ in $(seq 50); do [ -s "$work/raw.port" ] && break; sleep 0.1; done
  in_cli env LD_PRELOAD="$work/cubic_preload.so" BENCH_TCP_CC=cubic python3 - "$(cat "$work/raw.port")" "$seconds" <<'PY'
import socket, sys, time
c = socket.create_connection(("127.0.0.1", int(sys.argv[1]))); b = b"x" * 65536; t = time.time()
while time.time() - t < float(sys.argv[2]): c.sendall(b)
c.close()
PY
  wait "$pid"
  rm -f "$work/raw.port"
  printf "  one plain cubic TCP stream (%s s): %s MB/s\n" "$seconds" "$(cat "$work/raw.out")"
}

link_mb=$(echo "$rate_mbit / 8" | bc -l)
report() { # NAME SECONDS RSS GOAL_TEXT
  awk -v n="$1" -v t="$2" -v rss="$3" -v size="$size" -v link="$link_mb" 'BEGIN {
    mb = size / t / 1e6
    printf "  %-28s %6.1f s  %5.2f MB/s  %5.1f %% of the link  peak RSS %5.1f MiB\n", n, t, mb, 100 * mb / link, rss / 1024 }'
}

echo "file: $size bytes; link ${rate_mbit} Mbit/s (${link_mb:0:4} MB/s) each way; client TCP: ${CLIENT_CC:-cubic}"
for c in $cases; do
  case "$c" in
  home | ocean)
    if [ "$c" = home ]; then link_up $((rate_mbit * 1000000)) 15 0.001; echo "home: RTT 30 ms, 0.1 % loss (goal ≥ 85 %)"
    else link_up $((rate_mbit * 1000000)) 90 0.005; echo "ocean: RTT 180 ms, 0.5 % loss (goal ≥ 50 %)"; fi
    raw_tcp
    read -r t rss < <(upload)
    report "zelvo upload --raw" "$t" "$rss"
    if [ "${ONE_TOO:-0}" = 1 ]; then
      read -r t rss < <(upload --connections 1)
      report "  … --connections 1" "$t" "$rss"
    fi
    ;;
  lan)
    link_up 500000000 0.25 0
    link_mb=$(echo "500 / 8" | bc -l)
    echo "lan: 500 Mbit/s, RTT 0.5 ms, no loss (goal: default ÷ one connection ≥ 0.98)"
    best_d=999999; best_1=999999
    for _ in 1 2; do
      read -r t rss < <(upload); report "zelvo upload --raw" "$t" "$rss"
      best_d=$(echo "if ($t < $best_d) $t else $best_d" | bc -l)
      read -r t rss < <(upload --connections 1); report "  … --connections 1" "$t" "$rss"
      best_1=$(echo "if ($t < $best_1) $t else $best_1" | bc -l)
    done
    awk -v d="$best_d" -v o="$best_1" 'BEGIN { printf "  ratio (speed, best of two each): %.3f\n", o / d }'
    link_mb=$(echo "$rate_mbit / 8" | bc -l)
    ;;
  fair)
    # The user's other traffic: one plain cubic stream alone, then beside
    # the upload (from its third second for 10 s). Run once as is and once
    # with CLIENT_CC=bbr to see whether BBR's connections crowd it out.
    link_up $((rate_mbit * 1000000)) 15 0.001
    echo "fair: home link; another program's cubic stream, alone and beside the upload"
    raw_tcp 10 force
    ( sleep 2; raw_tcp 10 force | sed 's/stream/stream beside the upload/' ) &
    other=$!
    read -r t rss < <(upload)
    report "zelvo upload --raw" "$t" "$rss"
    wait "$other"
    ;;
  limit)
    link_up $((rate_mbit * 1000000)) 15 0.001
    echo "limit: home link, --limit-rate 1M (goal: average within 5 % of 1 MiB/s = 1.049 MB/s)"
    read -r t rss < <(upload --limit-rate 1M)
    report "zelvo upload --limit-rate 1M" "$t" "$rss"
    awk -v t="$t" -v size="$size" 'BEGIN { printf "  average %.4f MiB/s (%.1f %% off)\n", size / t / 1048576,
      100 * (size / t / 1048576 - 1) }'
    ;;
  esac
done
kill "$emu_pid" 2>/dev/null && wait "$emu_pid" 2>/dev/null || true
emu_pid=""
