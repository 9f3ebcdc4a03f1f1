#!/usr/bin/env python3
"""`for frame in cam.stream()` against the headless live view alone, measured in the same run.

Starts kelm-simcam (unlimited bandwidth, 2048 x 1536 unless told otherwise), then alternates
rounds of the view alone (the library's own frames-per-second over its two-second window) and of
a stream whose consumer only counts frames. Prints the medians and their ratio (goal: >= 0.9).

    PYTHONPATH=build/default/python /usr/bin/python3 bench/python/stream_rate_bench.py \
        --simcam build/default/bin/kelm-simcam
"""

from __future__ import annotations

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import kelm


def start_simcam(binary: str, folder: str) -> subprocess.Popen:
    sim = subprocess.Popen([binary, "--dir", folder, "--exit-with-parent", "--deterministic",
                            "--bandwidth", "unlimited"], stdout=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        line = sim.stdout.readline()
        if not line or line.strip() == "ready":
            break
    else:
        sim.kill()
        sys.exit("kelm-simcam did not become ready")
    return sim


def view_alone(cam: kelm.Camera, seconds: float) -> float:
    """The library's rate, sampled once per two-second window after the first."""
    with cam.preview():
        time.sleep(2.3)  # the first window starts with an empty pipeline
        samples = []
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            time.sleep(2.05)
            samples.append(cam.frame_rate)
    return statistics.median(samples)


def stream_counting(cam: kelm.Camera, seconds: float, rgb: bool) -> tuple[float, float, int]:
    """Frames per second a counting consumer gets, the library's rate meanwhile, frames dropped."""
    with cam.stream(rgb=rgb) as stream:
        warm_up = time.monotonic() + 2.3
        for _ in stream:
            if time.monotonic() >= warm_up:
                break
        count, start = 0, time.monotonic()
        for _ in stream:
            count += 1
            if time.monotonic() - start >= seconds:
                break
        rate = count / (time.monotonic() - start)
        return rate, stream.frame_rate, stream.dropped


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--simcam", default=shutil.which("kelm-simcam") or "kelm-simcam")
    parser.add_argument("--size", default="2048x1536")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=6.0, help="measured span of each round")
    args = parser.parse_args()
    width, height = (int(v) for v in args.size.split("x"))

    with tempfile.TemporaryDirectory(prefix="kelm-bench-") as folder:
        sim = start_simcam(args.simcam, folder)
        os.environ["KELM_DEVICE_DIR"] = folder
        try:
            with kelm.Camera() as cam:
                cam.size = (width, height)
                alone, streamed, during, dropped = [], [], [], 0
                for r in range(args.rounds):
                    alone.append(view_alone(cam, args.seconds))
                    rate, lib_rate, drops = stream_counting(cam, args.seconds, rgb=True)
                    streamed.append(rate)
                    during.append(lib_rate)
                    dropped += drops
                    print(f"round {r + 1}: view alone {alone[-1]:6.1f} fps, stream {rate:6.1f} fps "
                          f"(view meanwhile {lib_rate:6.1f}, dropped {drops})", flush=True)
        finally:
            sim.terminate()
            sim.wait(timeout=10)

    a, s, d = statistics.median(alone), statistics.median(streamed), statistics.median(during)
    print(f"{width}x{height}, unlimited bandwidth, medians of {args.rounds} rounds of {args.seconds:.0f} s:")
    print(f"  headless view alone      {a:7.1f} frames/s")
    print(f"  cam.stream(), counting   {s:7.1f} frames/s  ({dropped} dropped in all)")
    print(f"  view while streaming     {d:7.1f} frames/s")
    print(f"  stream / view alone      {s / a:7.2f}   (goal >= 0.90)")


if __name__ == "__main__":
    main()
