#!/usr/bin/env bash
# The main job: installs what is missing, builds the programs, starts the simulated camera and
# drives it — with the viewer where there is a display, otherwise with kelmcap.
set -euo pipefail
here=$PWD  # pictures go where the user ran the command
cd "$(dirname "$0")/.."
bash scripts/deps.sh run
cmake --preset run >/dev/null
cmake --build --preset run

bin=build/run/bin
dir=$(mktemp -d "${TMPDIR:-/tmp}/kelm-run.XXXXXX")
# Start in focus, so the first pictures are sharp.
"$bin/kelm-simcam" --dir "$dir" --focus-start 200 >"$dir/simcam.log" 2>&1 &
sim=$!
trap 'kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 100); do grep -q ready "$dir/simcam.log" 2>/dev/null && break; sleep 0.1; done
grep -q ready "$dir/simcam.log" || { cat "$dir/simcam.log" >&2; exit 1; }
export KELM_DEVICE_DIR=$dir
echo "Simulated camera serving at $dir/usbscan0"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$bin/orvix" ]; then
  "$bin/orvix"
else
  # A relative KELM_OUTPUT_DIR means the folder the user ran the command from, like the default.
  out=${KELM_OUTPUT_DIR:-kelm-capture}
  case $out in /*) ;; *) out=$here/$out ;; esac
  "$bin/kelmcap" demo --output "$out"
  echo "Open them with any image viewer or player, e.g. ffplay $out/clip.avi"
fi
