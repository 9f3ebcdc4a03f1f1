#!/usr/bin/env bash
# Fuzzes the calibration reference loader with libFuzzer for a bounded time (first argument, in
# seconds, default 60) from the committed seeds in tests/fuzz/corpus. Builds with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer in its own directory, build/fuzz. New inputs the
# fuzzer finds go to a scratch directory; a crash leaves its input in build/fuzz/artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELM_BUILD_TESTS=OFF -DKELM_BUILD_BENCH=OFF -DKELM_FUZZ=ON -DKELM_SANITIZE=address,undefined
cmake --build build/fuzz -j2 --target kelm_fuzz_calibration_bmp

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p build/fuzz/artifacts
build/fuzz/bin/kelm_fuzz_calibration_bmp -max_total_time="$seconds" -max_len=4096 -timeout=10 \
  -artifact_prefix=build/fuzz/artifacts/ -print_final_stats=1 "$scratch" tests/fuzz/corpus
