#!/usr/bin/env bash
# The plugin as a user meets it, from the build tree: gst-inspect-1.0 documents every property,
# gst-launch-1.0 records 100 frames to an H.264 MP4 that ffprobe counts, and kelm-rtsp serves a
# stream that rtspsrc receives on the loopback.
# Usage: gst_tools_test.sh PLUGIN_DIR KELM_SIMCAM KELM_RTSP
set -euo pipefail
plugin_dir=$1 simcam=$2 rtsp=$3
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export GST_PLUGIN_PATH=$plugin_dir GST_REGISTRY=$work/registry.bin KELM_DEVICE_DIR=$work/dev
export KELM_LOCK_DIR=$work/locks

"$simcam" --cameras 1 --dir "$KELM_DEVICE_DIR" --bandwidth unlimited > "$work/sim.out" 2>&1 &
pids+=($!)
for _ in $(seq 300); do grep -q ready "$work/sim.out" && break; sleep 0.1; done
grep -q ready "$work/sim.out" || { echo "kelm-simcam did not start"; cat "$work/sim.out"; exit 1; }

gst-inspect-1.0 kelmsrc > "$work/inspect.txt"
for p in camera exposure red-gain green-gain blue-gain gamma clear-view offset-x offset-y colour-offsets \
         auto-white-balance auto-exposure auto-focus light timeout serial; do
  grep -q "^  $p " "$work/inspect.txt" || { echo "gst-inspect-1.0 does not document $p"; exit 1; }
done

timeout 120 gst-launch-1.0 -q kelmsrc num-buffers=100 ! video/x-raw,width=800,height=600 ! videoconvert ! \
  x264enc speed-preset=ultrafast ! mp4mux ! filesink location="$work/x.mp4"
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
  -of csv=p=0 "$work/x.mp4")
[ "$frames" = 100 ] || { echo "the MP4 holds $frames frames, not 100"; exit 1; }

GST_DEBUG=${GST_DEBUG:-2} "$rtsp" --port 0 > "$work/rtsp.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q serving "$work/rtsp.out" && break; sleep 0.1; done
url=$(sed -n 's/^serving //p' "$work/rtsp.out")
[ -n "$url" ] || { echo "kelm-rtsp did not start"; cat "$work/rtsp.out"; exit 1; }
# Counted at the sink: after the tenth buffer the client's own teardown now and then races the
# server's closing of the connection (about 1 run in 50 under a full test run) and rtspsrc then
# posts an error although every buffer arrived, so its exit status says nothing about reception.
timeout 120 gst-launch-1.0 -v rtspsrc location="$url" protocols=tcp ! rtph264depay ! \
  fakesink silent=false num-buffers=10 > "$work/client.out" 2>&1 || true
received=$(grep -c "fakesink0: last-message = chain" "$work/client.out" || true)
[ "$received" = 10 ] || {
  echo "rtspsrc received $received of 10 buffers from $url"; tail -20 "$work/client.out"
  echo "the server said:"; tail -20 "$work/rtsp.out"; exit 1
}
echo "ok: properties documented, 100 frames in the MP4, RTSP received from $url"
