"""Live streams: consecutive frames at the view's rate, the oldest dropped (and counted) behind a
slow consumer without slowing the view, and the stream's life next to the camera's."""

from __future__ import annotations

import time

import numpy as np
import pytest

import kelm

SIZE = (640, 480)  # about 130 frames a second over the simulated USB 2.0 link


def test_frames_come_consecutively_at_the_view_rate(simcam):
    simcam("--deterministic")
    with kelm.Camera() as cam:
        cam.size = SIZE
        still = cam.capture()
        # A deep queue: a busy machine's hiccups must not drop frames here.
        with cam.stream(max_queue=64) as stream:
            first = next(stream)
            assert isinstance(first, kelm.Frame) and first.shape == (480, 640, 3) and first.dtype == np.uint8
            np.testing.assert_array_equal(first, still)
            frames, start = [], time.monotonic()
            for frame in stream:
                frames.append((frame.sequence, frame.timestamp))
                if time.monotonic() - start > 4.5:
                    break
            rate = len(frames) / (frames[-1][1] - frames[0][1]) if len(frames) > 1 else 0
            view_rate = stream.frame_rate
            assert stream.dropped == 0
    sequences = [s for s, _ in frames]
    assert sequences == list(range(first.sequence + 1, first.sequence + 1 + len(frames)))
    assert all(b > a for (_, a), (_, b) in zip(frames, frames[1:]))
    assert view_rate > 20
    assert rate == pytest.approx(view_rate, rel=0.3)


def test_slow_consumer_gets_the_newest_frames_and_the_view_keeps_its_rate(simcam):
    simcam()
    with kelm.Camera() as cam:
        cam.size = SIZE
        with cam.preview():
            time.sleep(4.3)  # two rate windows: the first starts with an empty pipeline
            alone = cam.frame_rate
        with cam.stream(max_queue=2) as stream:
            seen, start = [], time.monotonic()
            for frame in stream:
                seen.append(frame.sequence)
                time.sleep(0.05)
                if time.monotonic() - start > 4.3:
                    break
            slow = stream.frame_rate
            dropped = stream.dropped
            time.sleep(0.5)
            newest = next(stream)
            age = time.monotonic() - newest.timestamp
    assert dropped > len(seen)  # a 20-frame-a-second consumer of a faster view
    assert all(b > a for a, b in zip(seen, seen[1:])) and seen[-1] - seen[0] > len(seen)
    assert age < 0.25, "after a pause the queue holds the newest frames, not the oldest"
    assert slow >= 0.7 * alone, f"view at {slow:.1f} frames/s behind a slow consumer, {alone:.1f} alone"


def test_stream_life(simcam):
    simcam()
    cam = kelm.Camera()
    cam.size = SIZE
    stream = cam.stream()
    kept = next(stream)
    copy = kept.copy()
    with pytest.raises(kelm.CameraBusy):
        cam.stream()
    with pytest.raises(kelm.CameraBusy):
        cam.size = (320, 240)
    with pytest.raises(kelm.CameraBusy):
        cam.mono = True
    assert cam.size == SIZE and not cam.mono
    cam.exposure = 60  # what does not change the picture's size may change while streaming
    stream.close()
    with pytest.raises(kelm.NoView):
        cam.frame_rate
    assert list(stream) == []
    np.testing.assert_array_equal(kept, copy)  # frames outlive their stream

    with cam.stream() as stream:
        next(stream)
        cam.close()  # closing the camera ends its stream
        assert list(stream) == []
    assert stream.closed


def test_mono_stream_frames_are_two_dimensional(simcam):
    simcam("--deterministic")
    with kelm.Camera() as cam:
        cam.size = SIZE
        cam.mono = True
        with cam.stream() as stream:
            frame = next(stream)
        assert frame.shape == (480, 640)
        np.testing.assert_array_equal(frame, cam.capture("grey"))
