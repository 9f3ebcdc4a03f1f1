#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds a small C program against it with
# pkg-config and with find_package(kelmapi); both must open the installed kelm-simcam's camera.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
sim=
cleanup() { [ -n "$sim" ] && kill "$sim" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
pc=$(find "$prefix" -name kelmapi.pc)
libdir=$(dirname "$(find "$prefix" -name 'libkelmapi.so' | head -n1)")
for f in include/kelmapi.h bin/kelm-simcam bin/kelmcap share/man/man1/kelmcap.1 \
         share/man/man1/kelm-simcam.1 lib/udev/rules.d/60-kelm.rules; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done

# pkg-config
PKG_CONFIG_PATH=$(dirname "$pc") cc -std=c99 -o "$work/hello-pc" "$here/consumer/hello.c" \
  $(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs kelmapi) -ldl
# CMake package
cmake -S "$here/consumer" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null

mkdir "$work/dev"
"$prefix/bin/kelm-simcam" --dir "$work/dev" >"$work/sim.log" 2>&1 &
sim=$!
for _ in $(seq 100); do grep -q ready "$work/sim.log" && break; sleep 0.1; done
export KELM_DEVICE_DIR=$work/dev LD_LIBRARY_PATH=$libdir
"$work/hello-pc"
"$work/consumer/hello"
echo "installed tree: pkg-config and find_package builds both work"
