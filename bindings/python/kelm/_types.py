"""Small value types the kelm package returns."""

from __future__ import annotations

from typing import NamedTuple

import numpy


class CameraInfo(NamedTuple):
    """A free camera: its index (for Camera(index)) and serial text."""

    index: int
    serial: str


class WhiteBalance(NamedTuple):
    """What automatic white balance reached: gains 1..63 and the exposure."""

    red: int
    green: int
    blue: int
    exposure: int


class Frame(numpy.ndarray):
    """A live frame: a uint8 array, top row first, with the view's frame number (``sequence``;
    a gap means frames were dropped) and when it arrived (``timestamp``, seconds on the clock of
    time.monotonic())."""

    sequence: int
    timestamp: float

    def __array_finalize__(self, obj: object) -> None:
        self.sequence = getattr(obj, "sequence", -1)
        self.timestamp = getattr(obj, "timestamp", 0.0)


def _frame(array: numpy.ndarray, sequence: int, timestamp: float) -> Frame:
    frame = array.view(Frame)
    frame.sequence = sequence
    frame.timestamp = timestamp
    return frame
