from os import PathLike
from types import TracebackType
from typing import Iterator, Literal, NamedTuple, Sequence

import numpy
import numpy.typing

_Path = str | PathLike[str]
_Array = numpy.typing.NDArray[numpy.uint8]

class KelmError(Exception):
    status: int | None
    cause: str
    def __init__(self, message: str, status: int | None = ..., cause: str = ...) -> None: ...

class NoCamera(KelmError): ...
class CameraBusy(KelmError): ...
class TransferFailed(KelmError): ...
class FileError(KelmError): ...
class PermissionDenied(FileError, PermissionError): ...
class InvalidArgument(KelmError): ...
class InvalidState(KelmError): ...
class NoView(InvalidState): ...
class CameraClosed(InvalidState): ...
class Timeout(KelmError, TimeoutError): ...

class CameraInfo(NamedTuple):
    index: int
    serial: str

class WhiteBalance(NamedTuple):
    red: int
    green: int
    blue: int
    exposure: int

class Frame(numpy.ndarray):
    """A live frame, top row first: (H, W, 3) RGB (BGR with rgb=False) or (H, W) when mono."""

    sequence: int
    timestamp: float

def cameras() -> list[CameraInfo]:
    """The cameras no one holds, in index order."""

class Stream:
    """Live frames; the oldest queued frames are dropped (and counted) when Python falls behind.
    Iterate it on one thread."""

    @property
    def dropped(self) -> int: ...
    @property
    def closed(self) -> bool: ...
    @property
    def frame_rate(self) -> float:
        """The live view's frames per second over its last two seconds."""
    def __iter__(self) -> Stream: ...
    def __next__(self) -> Frame:
        """The next frame; raises Timeout when none comes within the stream's timeout."""
    def close(self) -> None: ...
    def __enter__(self) -> Stream: ...
    def __exit__(self, t: type[BaseException] | None, e: BaseException | None,
                 tb: TracebackType | None) -> None: ...

class Preview:
    def __enter__(self) -> Preview: ...
    def __exit__(self, t: type[BaseException] | None, e: BaseException | None,
                 tb: TracebackType | None) -> None: ...

class Camera:
    """One camera, held until close() (or the end of a with block)."""

    def __init__(self, index: int | None = None) -> None:
        """Opens camera `index` (see cameras()), or the first free one. Raises NoCamera or CameraBusy."""
    def close(self) -> None: ...
    def __enter__(self) -> Camera: ...
    def __exit__(self, t: type[BaseException] | None, e: BaseException | None,
                 tb: TracebackType | None) -> None: ...
    @property
    def closed(self) -> bool: ...
    @property
    def index(self) -> int: ...
    @property
    def serial(self) -> str: ...

    size: tuple[int, int]
    """(width, height), 1..2048 x 1..1536; cannot change while a live view runs."""
    offset: tuple[int, int]
    exposure: int
    gains: tuple[int, int, int]
    gamma: float | None
    colour_offsets: tuple[int, int, int] | None
    clear_view: bool
    mono: bool
    """Black-and-white pictures; cannot change while a live view runs."""
    upside_down: bool
    scale_mode: int

    @property
    def frame_rate(self) -> float:
        """The live view's frames per second; raises NoView when none runs."""

    def capture(self, kind: Literal["rgb", "grey", "raw"] = "rgb", rgb: bool = True) -> _Array:
        """One frame, top row first: 'rgb' (H, W, 3) RGB (BGR with rgb=False), 'grey' (H, W),
        'raw' (H, W) Bayer RGGB samples."""
    def save(self, path: _Path, quality: int = 90, raw: bool = False) -> None:
        """A frame into a .bmp, .jpg or .jpeg file (quality 1..100 for JPEG)."""
    def record(self, path: _Path, *, seconds: float | None = None, frames: int | None = None) -> int:
        """An uncompressed AVI of the live view for `seconds`, or until it holds at least `frames`
        frames; returns the frames it holds."""
    def stream(self, max_queue: int = 4, rgb: bool = True, timeout: float = 10.0) -> Stream: ...
    def preview(self) -> Preview:
        """Keeps the live view running inside a with block."""
    def auto_white_balance(self, target: int = 180, timeout: float = 30.0) -> WhiteBalance: ...
    def auto_exposure(self, target: int = 180, timeout: float = 30.0) -> int: ...
    def auto_focus(self, timeout: float = 60.0) -> int:
        """Runs the focus search to its end; returns the frames it took."""
    def focus(self, steps: int, direction: Literal["forward", "backward"] = "forward") -> None: ...
    def light(self, level: int) -> None: ...
    def register(self, n: int, value: int | None = None) -> int: ...
