#!/usr/bin/env python3
"""`for frame in cam.stream()` against the headless live view alone, measured in the same run.

Starts kelm-simcam (unlimited bandwidth, 2048 x 1536 unless told otherwise) and one headless
view, then alternates spans of the view alone (the library's own frames per second over its
two-second window) and of a stream on it whose consumer only counts frames. Prints each round,
the medians and the median of the rounds' ratios (goal: >= 0.9).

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
    """The library's rate after `seconds` of the view alone: its last two-second window lies
    wholly inside the span."""
    time.sleep(seconds)
    return cam.frame_rate


def stream_counting(cam: kelm.Camera, seconds: float, rgb: bool) -> tuple[float, float, int]:
    """Frames per second a counting consumer gets, the library's rate meanwhile, frames dropped."""
    with cam.stream(rgb=rgb) as stream:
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
    parser.add_argument("--rounds", type=int, default=6)
    parser.add_argument("--seconds", type=float, default=4.2,
                        help="length of each span; above 4 s so a whole rate window fits")
    args = parser.parse_args()
    width, height = (int(v) for v in args.size.split("x"))

    with tempfile.TemporaryDirectory(prefix="kelm-bench-") as folder:
        sim = start_simcam(args.simcam, folder)
        os.environ["KELM_DEVICE_DIR"] = folder
        try:
            # One view throughout; a stream comes and goes on it, so each round compares two
            # neighbouring spans of the same view (the machine's load drifts between rounds).
            with kelm.Camera() as cam:
                cam.size = (width, height)
                with cam.preview():
                    alone, streamed, during, ratios, dropped = [], [], [], [], 0
                    view_alone(cam, 2.3)  # the first window starts with an empty pipeline
                    for r in range(args.rounds):
                        alone.append(view_alone(cam, args.seconds))
                        rate, lib_rate, drops = stream_counting(cam, args.seconds, rgb=True)
                        streamed.append(rate)
                        during.append(lib_rate)
                        ratios.append(rate / alone[-1] if alone[-1] else 0.0)
                        dropped += drops
                        print(f"round {r + 1}: view alone {alone[-1]:6.1f} fps, stream {rate:6.1f} fps "
                              f"(view meanwhile {lib_rate:6.1f}, dropped {drops}), ratio {ratios[-1]:.2f}",
                              flush=True)
        finally:
            sim.terminate()
            sim.wait(timeout=10)

    a, s, d = statistics.median(alone), statistics.median(streamed), statistics.median(during)
    ratio = statistics.median(ratios)
    print(f"{width}x{height}, unlimited bandwidth, medians of {args.rounds} rounds of {args.seconds:.0f} s:")
    print(f"  headless view alone      {a:7.1f} frames/s")
    print(f"  cam.stream(), counting   {s:7.1f} frames/s  ({dropped} dropped in all)")
    print(f"  view while streaming     {d:7.1f} frames/s")
    print(f"  stream / view alone      {ratio:7.2f}   (median of the rounds' ratios; goal >= 0.90)")


if __name__ == "__main__":
    main()
