#!/usr/bin/env bash
# bench/fuzz/run.sh [SECONDS]: builds the libFuzzer targets with clang into
# build-fuzz/ and runs each for SECONDS (default 60) on a seed corpus made on
# the spot. Prints the executions per target; exits non-zero on any finding
# (the input that caused it is kept under build-fuzz/fuzz/findings/).
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds="${1:-60}"
build="${ZELVO_FUZZ_BUILD_DIR:-build-fuzz}"
all=(fuzz_probe fuzz_records fuzz_manifest fuzz_unzip)
# FUZZ_TARGETS="fuzz_unzip …" runs only those.
read -r -a targets <<<"${FUZZ_TARGETS:-${all[*]}}"

scripts/setup
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DZELVO_FUZZ=ON -DZELVO_BUILD_GUI=OFF -DZELVO_BUILD_TESTS=OFF
fi
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}" zelvo-codesign

work="$PWD/$build/fuzz"
seeds="$work/seeds"
rm -rf "$seeds" "$work/tmp"
mkdir -p "$seeds" "$work/corpus" "$work/findings" "$work/tmp"
for t in "${all[@]}"; do mkdir -p "$seeds/$t" "$work/corpus/$t"; done

# Movies: a few tenths of a second in the containers the probe meets.
lavfi=(-f lavfi -i testsrc2=size=64x36:rate=10:duration=0.3 -f lavfi -i sine=duration=0.3)
ffmpeg -v error -y "${lavfi[@]}" -c:v libx264 -c:a aac -shortest "$seeds/fuzz_probe/h264.mp4"
ffmpeg -v error -y "${lavfi[@]}" -c:v libx264 -c:a pcm_s16le -shortest \
  -metadata:s:v:0 rotate=270 "$seeds/fuzz_probe/rotated.mov"
ffmpeg -v error -y -f lavfi -i testsrc2=size=64x36:rate=10:duration=0.3 -c:v prores_ks \
  "$seeds/fuzz_probe/prores.mov"
ffmpeg -v error -y "${lavfi[@]}" -c:v libx264 -c:a aac -shortest "$seeds/fuzz_probe/stream.ts"
ffmpeg -v error -y "${lavfi[@]}" -c:v libx264 -c:a aac -shortest "$seeds/fuzz_probe/film.mkv"

# Site answers.
r="$seeds/fuzz_records"
echo '{"user":{"id":"u1","email":"a@b.c","name":"小林","creator":"approved"}}' >"$r/me.json"
echo '{"user":null}' >"$r/signed-out.json"
echo '[{"id":"p1","title":"短片","fps":25},{"id":"p2","title":"x","fps":23.976}]' >"$r/projects.json"
echo '{"versionId":"v1","uploadId":"up 1/2","partSize":8388608}' >"$r/start.json"
echo '{"partNumber":1,"etag":"\"abc\"","extra":[1,2]}' >"$r/part.json"
echo '{"id":"v1","number":3,"quality":720}' >"$r/version.json"
echo '{"error":"没有这个项目"}' >"$r/error.json"

# Release manifests.
m="$seeds/fuzz_manifest"
echo '{"version":"1.2.0","build":42,"notes":"修好了","zip":"/zelvo-app/ZelvoUploader-42.zip","sha256":"00ff"}' >"$m/relative.json"
echo '{"version":"1.2.0","build":42,"notes":null,"zip":"https://tobrin.com/z/u.zip","sha256":"AB"}' >"$m/absolute.json"
echo '{"version":"1","build":9223372036854775807,"zip":"../../x.zip","sha256":""}' >"$m/edge.json"

# A small signed bundle, zipped as the build packs one, and a few variants.
codesign="$build/tools/codesign/zelvo-codesign"
b="$work/tmp/bundle"
mkdir -p "$b/ZelvoUploader.app/bin" "$b/ZelvoUploader.app/qml"
printf '#!/bin/sh\nexec "$(dirname "$0")/bin/zelvo-uploader" "$@"\n' >"$b/ZelvoUploader.app/ZelvoUploader"
printf 'program' >"$b/ZelvoUploader.app/bin/zelvo-uploader"
printf 'import QtQuick\nItem {}\n' >"$b/ZelvoUploader.app/qml/Main.qml"
chmod 755 "$b/ZelvoUploader.app/ZelvoUploader" "$b/ZelvoUploader.app/bin/zelvo-uploader"
echo '{"version":"1.2.0","build":"42"}' >"$b/ZelvoUploader.app/metadata.json"
ln -s bin/zelvo-uploader "$b/ZelvoUploader.app/launcher"
"$codesign" keygen "$work/tmp/key" "$work/tmp/key.pub" >/dev/null
"$codesign" sign "$b/ZelvoUploader.app" --key "$work/tmp/key" >/dev/null
(cd "$b" && zip -q -r -y "$seeds/fuzz_unzip/signed.zip" ZelvoUploader.app)
(cd "$b" && zip -q -r -y -0 "$seeds/fuzz_unzip/stored.zip" ZelvoUploader.app)
ln -s /etc "$b/ZelvoUploader.app/outside"
(cd "$b" && zip -q -r -y "$seeds/fuzz_unzip/link-out.zip" ZelvoUploader.app)
rm -rf "$work/tmp/key" "$b"

# Each target in its own scratch folder; libFuzzer's own limits catch hangs
# (a single input over 10 s) and runaway memory.
export TMPDIR="$work/tmp"
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
status=0
printf '%-14s %12s %10s %s\n' target executions corpus result
for t in "${targets[@]}"; do
  log="$work/$t.log"
  set +e
  "$build/bench/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$work/findings/$t-" \
    "$work/corpus/$t" "$seeds/$t" >"$log" 2>&1
  rc=$?
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  size=$(find "$work/corpus/$t" -type f | wc -l)
  result=ok
  if [ "$rc" != 0 ]; then
    result="FOUND (see $log)"
    status=1
  fi
  printf '%-14s %12s %10s %s\n' "$t" "${runs:-?}" "$size" "$result"
done
rm -rf "$work/tmp"
exit "$status"
