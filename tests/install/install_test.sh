#!/usr/bin/env bash
# Installs the build into a temporary prefix, as a user installs outside /usr: the installed
# kelmcap must find the installed library by itself (no LD_LIBRARY_PATH), the manual pages and the
# udev rule must be where man and the user find them, and a small C program must build against
# the tree with pkg-config and with find_package(kelmapi) and open the installed kelm-simcam's
# camera. A /usr install (the Debian package's layout) must put the udev rule where udev reads it.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
sim=
cleanup() { [ -n "$sim" ] && kill "$sim" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
unset LD_LIBRARY_PATH

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
pc=$(find "$prefix" -name kelmapi.pc)
libdir=$(dirname "$(find "$prefix" -name 'libkelmapi.so' | head -n1)")
for f in include/kelmapi.h bin/kelm-simcam bin/kelmcap share/man/man1/kelmcap.1 \
         share/man/man1/kelm-simcam.1 share/kelm/udev/60-kelm.rules bin/orvix \
         share/applications/orvix.desktop share/icons/hicolor/scalable/apps/orvix.svg \
         share/icons/hicolor/32x32/apps/orvix.png share/icons/hicolor/64x64/apps/orvix.png; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/orvix.desktop"
fi
grep -q "/etc/udev/rules.d" "$work/install.log" || { echo "no word on enabling the udev rule"; exit 1; }
if command -v man >/dev/null; then
  [ "$(man -M "$prefix/share/man" -w kelmcap)" = "$prefix/share/man/man1/kelmcap.1" ]
fi

DESTDIR=$work/stage cmake --install "$build" --prefix /usr >/dev/null
[ -e "$work/stage/usr/lib/udev/rules.d/60-kelm.rules" ] || { echo "udev rule not in /usr/lib/udev/rules.d"; exit 1; }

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
export KELM_DEVICE_DIR=$work/dev

# The installed program, with nothing pointing it at the library.
readelf -d "$prefix/bin/kelmcap" | grep -q 'RUNPATH.*\$ORIGIN/\.\./lib' || { echo "kelmcap has no \$ORIGIN RUNPATH"; exit 1; }
listed=$("$prefix/bin/kelmcap" list)
[ "$listed" = "$(printf '0\tKELMSIM-0')" ] || { echo "installed kelmcap list: $listed"; exit 1; }
loaded=$(ldd "$prefix/bin/kelmcap" | awk '/libkelmapi/ { print $3 }')
[ "$(readlink -f "$loaded")" = "$(readlink -f "$libdir/libkelmapi.so")" ] ||
  { echo "kelmcap loads $loaded, not the installed library"; exit 1; }

# The consumers are the user's own programs: they find the library the way the user tells them.
LD_LIBRARY_PATH=$libdir "$work/hello-pc"
LD_LIBRARY_PATH=$libdir "$work/consumer/hello"
echo "installed tree: kelmcap runs without LD_LIBRARY_PATH; pkg-config and find_package builds both work"
