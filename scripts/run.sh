#!/usr/bin/env bash
# The main job: installs what is missing, builds the programs, starts the simulated camera and
# drives it — with the viewer where there is a display, otherwise with kelmcap.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run
cmake --preset run >/dev/null
cmake --build --preset run

bin=build/run/bin
dir=$(mktemp -d "${TMPDIR:-/tmp}/kelm-run.XXXXXX")
"$bin/kelm-simcam" --dir "$dir" >"$dir/simcam.log" 2>&1 &
sim=$!
trap 'kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true' EXIT
for _ in $(seq 100); do grep -q ready "$dir/simcam.log" 2>/dev/null && break; sleep 0.1; done
grep -q ready "$dir/simcam.log" || { cat "$dir/simcam.log" >&2; exit 1; }
export KELM_DEVICE_DIR=$dir
echo "Simulated camera serving at $dir/usbscan0"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$bin/orvix" ]; then
  "$bin/orvix"
elif [ -x "$bin/kelmcap" ]; then
  out=${KELM_OUTPUT_DIR:-$PWD/kelm-capture}
  mkdir -p "$out"
  "$bin/kelmcap" demo --output "$out"
else
  echo "The library's tools are not built yet; the simulated camera serves until Ctrl-C."
  wait "$sim"
fi
