#!/usr/bin/env bash
# Time to the window's first frame, against a bare Qt Quick window (a text
# field and a button) on the same machine, in one run under a private Xvfb.
#
#   bench/window/run.sh [BUILD_DIR]      (default: build)
# Environment: RUNS (default 7, at least 5), alternating the two programs.
# Each time runs from the start of the process to the first frame the scene
# graph reports as rendered (Qt's render-loop timing log on stderr).
# Prints both medians and ours ÷ bare (goal ≤ 1.1).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
runs="${RUNS:-7}"
[ "$runs" -ge 5 ] || runs=5

cmake --build "$build" --target zelvo-uploader bare_window >/dev/null
ours="$build/ZelvoUploader/App/zelvo-uploader"
bare="$build/bench/window/bare_window"

work="$(mktemp -d "${TMPDIR:-/tmp}/zelvo-window-bench-XXXXXX")"
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

display=""
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "no free X display" >&2; exit 1; }
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done

# A fresh user each run, no session; the remembered site is a local address
# where nothing answers, as for a start without a network.
python3 - "$runs" "$display" "$work" "$ours" "$bare" <<'PY'
import os, re, statistics, subprocess, sys, time

frame = re.compile(r"[Ff]rame rendered .*render=(\d+), swap=(\d+)")

runs, display, work, ours, bare = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]

def first_frame(program, n):
    home = os.path.join(work, f"home-{os.path.basename(program)}-{n}")
    os.makedirs(home + "/config/Zelvo", mode=0o700)
    with open(home + "/config/Zelvo/ZelvoUploader.conf", "w") as f:
        f.write("[General]\nserver=http://127.0.0.1:9\n")
    env = dict(os.environ, DISPLAY=display, HOME=home, XDG_CONFIG_HOME=home + "/config",
               XDG_DATA_HOME=home + "/data", XDG_STATE_HOME=home + "/state", XDG_CACHE_HOME=home + "/cache",
               QT_QPA_PLATFORM="xcb", QT_LOGGING_RULES="qt.scenegraph.time.renderloop.debug=true",
               QT_FORCE_STDERR_LOGGING="1")
    env.pop("WAYLAND_DISPLAY", None)
    start = time.monotonic()
    p = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, errors="replace")
    took = None
    try:
        for line in p.stderr:
            # The render loop also logs a pass that drew nothing (the window
            # not yet exposed): the first frame is the first one drawn.
            m = frame.search(line)
            if m and int(m.group(1)) + int(m.group(2)) > 0:
                took = time.monotonic() - start
                break
    finally:
        p.kill()
        p.wait()
    if took is None:
        sys.exit(f"{program} showed no frame")
    return took

times = {ours: [], bare: []}
for n in range(runs):
    for program in (bare, ours) if n % 2 == 0 else (ours, bare):
        times[program].append(first_frame(program, n))
o, b = statistics.median(times[ours]), statistics.median(times[bare])
fmt = lambda xs: " ".join(f"{x:.3f}" for x in xs)
print(f"bare window     first frame: median {b:.3f} s  ({fmt(times[bare])})")
print(f"zelvo-uploader  first frame: median {o:.3f} s  ({fmt(times[ours])})")
print(f"ours / bare: {o / b:.2f}  (goal <= 1.1)")
PY
