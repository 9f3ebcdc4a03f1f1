"""The exceptions of the kelm package: one class per kind of failure, each with the library's
status code (``status``, None when the failure has none) and the cause in words (``cause``)."""

from __future__ import annotations


class KelmError(Exception):
    """A camera operation failed."""

    status: int | None
    cause: str

    def __init__(self, message: str, status: int | None = None, cause: str = "") -> None:
        super().__init__(message)
        self.status = status
        self.cause = cause or message


class NoCamera(KelmError):
    """No (free) camera was found, or the camera's device is not open."""


class CameraBusy(KelmError):
    """The camera is held by another Camera or program, or a live view is in the way."""


class TransferFailed(KelmError):
    """A frame or a command did not get through to the camera (unplugged, not answering)."""


class FileError(KelmError):
    """A file could not be created, written or loaded."""


class PermissionDenied(FileError, PermissionError):
    """A file could not be written because its folder is not writable."""


class InvalidArgument(KelmError):
    """The library refused a value (for instance a size it cannot convert)."""


class InvalidState(KelmError):
    """Refused in the camera's current state."""


class NoView(InvalidState):
    """The operation needs a running live view."""


class CameraClosed(InvalidState):
    """The camera was closed."""


class Timeout(KelmError, TimeoutError):
    """The camera did not deliver in time."""


# status: (class, cause), the library's status codes as they reach a caller.
_STATUS = {
    1: (KelmError, "no camera object"),
    2: (InvalidArgument, "missing or unusable argument (size, buffer or file name)"),
    3: (FileError, "the file could not be opened, created or written"),
    4: (TransferFailed, "the frame transfer failed (camera unplugged or not answering)"),
    7: (NoView, "no live view is running"),
    9: (NoCamera, "no free camera found (is one plugged in, or kelm-simcam running? "
                  "see KELM_DEVICE_DIR, KELM_USB_IDS and KELM_TRACE=1)"),
    10: (InvalidState, "refused in the current state"),
    17: (CameraBusy, "busy: a live view is running"),
    20: (TransferFailed, "reading from the camera failed or timed out"),
    21: (TransferFailed, "writing to the camera failed or timed out"),
    23: (FileError, "the AVI video stream could not be created"),
    24: (FileError, "the AVI video format could not be set"),
    255: (InvalidState, "no paused picture exists"),
}


def from_status(status: int, doing: str) -> KelmError:
    """The exception for `status` returned while `doing` ("saving a.bmp")."""
    cls, cause = _STATUS.get(status, (KelmError, "unknown status"))
    if cls is FileError and doing.startswith(("saving ", "recording ")):
        import os
        folder = os.path.dirname(os.path.abspath(doing.split(" ", 1)[1]))
        if os.path.isdir(folder) and not os.access(folder, os.W_OK):
            cls, cause = PermissionDenied, f"the folder {folder} is not writable"
    return cls(f"{doing}: {cause} (status {status})", status, cause)
