#!/usr/bin/env bash
# Upload throughput and memory of the client against zelvo-site on loopback,
# compared in the same run with curl sending the same requests (parts, headers,
# session) to the same server. Every one of curl's parts must be acknowledged,
# or the run stops with an error instead of timing refusals.
#
#   bench/upload/run.sh [BUILD_DIR]      (default: build)
# Environment: SIZE_MIB (default 2048), RANDOM_DATA=1 for random instead of
# sparse bytes (needs that much free disk), ROUNDS (default 2, best of each),
# PART_SIZE (the site's part size in bytes, default 8 MiB), SITE_DATA (the
# site's data folder; default: in /dev/shm when it has room, so that disk
# write-back, which both senders would wait for alike, does not drown the
# difference between them).
# Prints the throughput ratio (goal ≥ 0.9) and the uploader's peak RSS
# (goal < part size + 64 MiB).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
size_mib="${SIZE_MIB:-2048}"
rounds="${ROUNDS:-2}"

cmake --build "$build" --target zelvo-site upload_bench >/dev/null
site_bin="$build/tools/site/zelvo-site"
bench_bin="$build/bench/upload/upload_bench"

work="$(mktemp -d "${TMPDIR:-/tmp}/zelvo-upload-bench-XXXXXX")"
# A throwaway account for this run only.
password="$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
site_pid=""
site_data=""
cleanup() {
  [ -n "$site_pid" ] && kill "$site_pid" 2>/dev/null && wait "$site_pid" 2>/dev/null || true
  rm -rf "$work"
  case "$site_data" in /dev/shm/zelvo-upload-bench-*) rm -rf "$site_data" ;; esac
}
trap cleanup EXIT

# The file itself (random data only), the parts on the site, and the curl
# copy, which is removed as soon as it arrives.
need_mib=$(( size_mib * (${RANDOM_DATA:-0} == 1 ? 3 : 2) + 256 ))
avail_mib=$(df -Pm "$work" | awk 'NR==2 {print $4}')
if [ "$avail_mib" -lt "$need_mib" ]; then
  echo "not enough disk in $work: need ${need_mib} MiB, have ${avail_mib} MiB" >&2
  exit 1
fi

site_data="${SITE_DATA:-}"
if [ -z "$site_data" ]; then
  shm_mib=$(df -Pm /dev/shm 2>/dev/null | awk 'NR==2 {print $4}')
  if [ -n "$shm_mib" ] && [ "$shm_mib" -gt $((size_mib + 512)) ]; then
    site_data="$(mktemp -d /dev/shm/zelvo-upload-bench-XXXXXX)"
  else
    site_data="$work/site"
  fi
fi
echo "site data in $site_data" >&2

file="$work/movie.bin"
if [ "${RANDOM_DATA:-0}" = 1 ]; then
  head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$file"
else
  truncate -s "$((size_mib * 1024 * 1024))" "$file"
fi

# Passwords travel on standard input, never on a command line.
printf 'bench@example.com:%s:approved\n' "$password" |
  "$site_bin" --data "$site_data" --port 0 --test-faults --part-size "${PART_SIZE:-8388608}" --users-stdin \
  > "$work/site.out" &
site_pid=$!
for _ in $(seq 100); do grep -q listening "$work/site.out" 2>/dev/null && break; sleep 0.1; done
base="$(sed -n 's/^zelvo-site listening on //p' "$work/site.out")"
[ -n "$base" ] || { echo "zelvo-site did not start" >&2; exit 1; }

best_curl=""
best_up=""
rss_kib=0
part_size=0
# As the uploader encodes the upload id: letters and digits as they are,
# every other byte as %XX.
percent_encode() {
  local s="$1" out="" c i LC_ALL=C
  for ((i = 0; i < ${#s}; i++)); do
    c="${s:i:1}"
    case "$c" in
      [A-Za-z0-9]) out+="$c" ;;
      *) out+="$(printf '%%%02X' "'$c")" ;;
    esac
  done
  printf %s "$out"
}
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }
for r in $(seq "$rounds"); do
  # curl sends the same requests as the uploader: the same parts to the
  # same part addresses of a started version, each with the same session and
  # headers, one after another over one connection. Options given once apply
  # to every transfer; each upload-file, url and output pair is one part.
  read -r vpath upload_id psize < <("$bench_bin" "$base" bench@example.com - "$file" "$work/curl-jar.txt" --start-only <<<"$password")
  rm -rf "$work/parts" "$work/answers" && mkdir -p "$work/parts" "$work/answers"
  split -b "$psize" -d -a 5 "$file" "$work/parts/p"
  {
    printf 'cookie = "%s"\n' "$work/curl-jar.txt"
    printf 'header = "x-requested-with: tobrin-zelvo"\nheader = "x-zelvo-actor: creator"\n'
    printf 'header = "content-type: application/octet-stream"\nheader = "Expect:"\nuser-agent = ""\n'
    printf 'write-out = "%%{http_code}\\n"\n'
    n=1
    for part in "$work"/parts/p*; do
      printf 'upload-file = "%s"\nurl = "%s/api/zelvo%s/part?uploadId=%s&part=%d"\noutput = "%s/answers/%d"\n' \
        "$part" "$base" "$vpath" "$(percent_encode "$upload_id")" "$n" "$work" "$n"
      n=$((n + 1))
    done
  } > "$work/curl.cfg"
  parts=$((n - 1))
  t0=$(date +%s.%N)
  if ! curl -sS -K "$work/curl.cfg" > "$work/curl-codes.txt"; then
    echo "curl failed; the comparison would mean nothing" >&2
    exit 1
  fi
  t=$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
  # Every part must have been taken, or the time measured a refusal.
  answered=$(grep -c '^200$' "$work/curl-codes.txt" || true)
  if [ "$answered" -ne "$parts" ]; then
    echo "curl: $answered of $parts parts answered 200 (answers: $(sort "$work/curl-codes.txt" | uniq -c | tr '\n' ' '))" >&2
    exit 1
  fi
  for i in $(seq "$parts"); do
    if ! grep -q "\"partNumber\":$i[,}]" "$work/answers/$i" || ! grep -q '"etag":"[0-9a-f]\{64\}"' "$work/answers/$i"; then
      echo "curl: part $i was not acknowledged: $(head -c 300 "$work/answers/$i")" >&2
      exit 1
    fi
  done
  "$bench_bin" "$base" bench@example.com - "$file" "$work/curl-jar.txt" --abort "$vpath" "$upload_id" <<<"$password"
  rm -rf "$work/parts" "$work/answers"
  best_curl=$(min "$best_curl" "$t")
  /usr/bin/time -v -o "$work/time.txt" \
    "$bench_bin" "$base" bench@example.com - "$file" "$work/jar.txt" <<<"$password" > "$work/up.txt"
  t=$(awk '{print $6}' "$work/up.txt")
  part_size=$(awk '{print $4}' "$work/up.txt")
  best_up=$(min "$best_up" "$t")
  rss=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$work/time.txt")
  [ "$rss" -gt "$rss_kib" ] && rss_kib=$rss
  echo "round $r: curl ${best_curl}s best, uploader ${t}s" >&2
done

awk -v size="$size_mib" -v c="$best_curl" -v u="$best_up" -v rss="$rss_kib" -v ps="$part_size" 'BEGIN {
  printf "file: %d MiB, part size %d MiB\n", size, ps / 1048576
  printf "curl:     %.2f s (%.0f MiB/s)\n", c, size / c
  printf "uploader: %.2f s (%.0f MiB/s)\n", u, size / u
  printf "throughput ratio uploader/curl: %.3f (goal >= 0.9)\n", c / u
  printf "uploader peak RSS: %.1f MiB (goal < %.0f MiB)\n", rss / 1024, ps / 1048576 + 64
}'
