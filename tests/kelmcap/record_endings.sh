#!/usr/bin/env bash
# kelmcap record ended every way but the normal one: the camera unplugged, the simulator killed,
# the disk full and Ctrl-C. Each time kelmcap must exit non-zero and leave a file that plays, with
# exactly the frame count it printed.
# Usage: record_endings.sh BINDIR (the folder holding kelmcap and kelm-simcam)
set -euo pipefail
bin=$1
work=$(mktemp -d)
dev=$work/dev
mnt=
sim=
cleanup() {
  [ -n "$sim" ] && kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null
  [ -n "$mnt" ] && umount "$mnt" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export KELM_DEVICE_DIR=$dev KELM_USB_IDS=

start_sim() {
  mkdir -p "$dev"
  # 10 MB/s: about ten frames a second, so a case that fails does not fill the disk.
  "$bin/kelm-simcam" --dir "$dev" --bandwidth 10000000 >"$work/sim.log" 2>&1 &
  sim=$!
  for _ in $(seq 300); do grep -q ready "$work/sim.log" && return; sleep 0.1; done
  echo "kelm-simcam did not start"; cat "$work/sim.log"; exit 1
}

# wait_recording PID FILE LOG: until FILE holds a few frames (the recording is under way), at
# most 30 s; fails with kelmcap's output when it ended before.
wait_recording() {
  for _ in $(seq 300); do
    [ "$(stat -c %s "$2" 2>/dev/null || echo 0)" -gt 5000000 ] && return
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  echo "the recording into $2 did not get under way"; cat "$3"; exit 1
}

# check NAME STATUS WANTED_STATUS LOG FILE: the exit status, and the count kelmcap printed against
# the count ffprobe reads.
check() {
  local name=$1 status=$2 wanted=$3 log=$4 file=$5
  if [ "$status" -ne "$wanted" ]; then
    echo "$name: exit status $status, expected $wanted"; cat "$log"; exit 1
  fi
  local printed
  printed=$(grep -oE ': [0-9]+ frames? in ' "$log" | grep -oE '[0-9]+' || true)
  local played
  played=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
           -of csv=p=0 "$file")
  if [ -z "$printed" ] || [ "$printed" != "$played" ] || [ "$played" -lt 1 ]; then
    echo "$name: kelmcap printed '${printed}' frames, ffprobe counts '${played}'"; cat "$log"; exit 1
  fi
  echo "$name: exit $status, $played frames, as printed: $(grep 'kelmcap' "$log" | head -n1)"
}

record=("$bin/kelmcap" record --seconds 30 --resolution 640x480)

start_sim

# The camera unplugged mid-recording.
"${record[@]}" -o "$work/unplug.avi" >"$work/unplug.log" 2>&1 &
rec=$!
wait_recording $rec "$work/unplug.avi" "$work/unplug.log"
"$bin/kelm-simcam" ctl --dir "$dev" unplug 0 >/dev/null
status=0; wait $rec || status=$?
check unplug $status 3 "$work/unplug.log" "$work/unplug.avi"
grep -q "camera stopped sending frames" "$work/unplug.log"
"$bin/kelm-simcam" ctl --dir "$dev" replug 0 >/dev/null

# The simulator killed mid-recording.
"${record[@]}" -o "$work/kill.avi" >"$work/kill.log" 2>&1 &
rec=$!
wait_recording $rec "$work/kill.avi" "$work/kill.log"
kill -KILL "$sim"; wait "$sim" 2>/dev/null || true; sim=
status=0; wait $rec || status=$?
check "simulator killed" $status 3 "$work/kill.log" "$work/kill.avi"
start_sim

# A full disk: a small tmpfs where this machine lets us mount one, else the file-size limit, which
# fails the writes the same way.
mkdir "$work/disk"
if mount -t tmpfs -o size=20m tmpfs "$work/disk" 2>/dev/null; then
  mnt=$work/disk
  how="small tmpfs"
  status=0; "${record[@]}" -o "$work/disk/full.avi" >"$work/full.log" 2>&1 || status=$?
else
  how="file-size limit"
  status=0; (ulimit -f $((20 * 1024)); "${record[@]}" -o "$work/disk/full.avi") >"$work/full.log" 2>&1 || status=$?
fi
check "disk full ($how)" $status 1 "$work/full.log" "$work/disk/full.avi"
grep -q "no room left" "$work/full.log"

# Ctrl-C. Job control gives the background job the default SIGINT action a terminal would.
set -m
"${record[@]}" -o "$work/int.avi" >"$work/int.log" 2>&1 &
rec=$!
set +m
wait_recording $rec "$work/int.avi" "$work/int.log"
kill -INT $rec
status=0; wait $rec || status=$?
check Ctrl-C $status 130 "$work/int.log" "$work/int.avi"
grep -q "interrupted by Ctrl-C" "$work/int.log"
