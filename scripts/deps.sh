#!/usr/bin/env bash
# Installs the Debian 12 packages a job needs, only those missing. Usage: deps.sh run|test|bench
set -euo pipefail

run_pkgs=(build-essential cmake ninja-build pkg-config
  libusb-1.0-0-dev libjpeg62-turbo-dev libavformat-dev libavcodec-dev libavutil-dev
  libsimpleini-dev qt6-base-dev libgl-dev libstb-dev libhwy-dev ffmpeg
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstrtspserver-1.0-dev
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly
  python3-dev pybind11-dev python3-numpy
  fonts-wqy-microhei)  # the viewer's Chinese captions
test_pkgs=(libgtest-dev libgmock-dev libbenchmark-dev umockdev libumockdev-dev
  clang libclang-rt-14-dev xvfb xauth xdotool python3-pytest)
bench_pkgs=(libopencv-dev linux-perf)

want=("${run_pkgs[@]}")
case "${1:-run}" in
  run) ;;
  test) want+=("${test_pkgs[@]}") ;;
  bench) want+=("${test_pkgs[@]}" "${bench_pkgs[@]}") ;;
  *) echo "usage: $0 run|test|bench" >&2; exit 2 ;;
esac

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null; then
  sudo=(sudo)
else
  echo "These packages are missing and this user cannot install them: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
