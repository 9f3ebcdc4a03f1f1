#!/usr/bin/env bash
# Installs the build into a temporary prefix; the installed package (not the build tree's) must
# import with only PYTHONPATH set (its run path finds the installed library) and list the
# installed kelm-simcam's camera.
set -euo pipefail
build=$1
python=$2
work=$(mktemp -d)
sim=
cleanup() { [ -n "$sim" ] && kill "$sim" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
site=$(dirname "$(find "$prefix" -path '*/dist-packages/kelm/__init__.py')")
site=$(dirname "$site")
for f in __init__.py __init__.pyi py.typed _errors.py _types.py; do
  [ -e "$site/kelm/$f" ] || { echo "not installed: kelm/$f"; exit 1; }
done
case "$site" in
  "$prefix"/lib/python3.*/dist-packages) ;;
  *) echo "package installed outside the prefix's dist-packages: $site"; exit 1 ;;
esac

mkdir "$work/dev"
"$prefix/bin/kelm-simcam" --dir "$work/dev" --serial INSTALLED >"$work/sim.log" 2>&1 &
sim=$!
for _ in $(seq 300); do grep -q ready "$work/sim.log" && break; sleep 0.1; done
cd "$work"
KELM_DEVICE_DIR=$work/dev PYTHONPATH=$site "$python" -c "
import kelm
assert kelm.__file__.startswith('$site'), kelm.__file__
found = kelm.cameras()
print(found)
assert found == [kelm.CameraInfo(0, 'INSTALLED')], found
"
echo "installed package: imports and lists the camera"
