"""Kelm raw-Bayer USB 2.0 cameras (and the simulated camera kelm-simcam) from Python.

    import kelm
    print(kelm.cameras())
    with kelm.Camera() as cam:
        cam.size = (1024, 768)
        picture = cam.capture()            # (768, 1024, 3) uint8, RGB, top row first
        for frame in cam.stream():         # live frames, frame.sequence, frame.timestamp
            ...

Calls that wait for the camera release the interpreter lock. Failures raise KelmError
subclasses carrying the library's status code.
"""

from ._errors import (CameraBusy, CameraClosed, FileError, InvalidArgument, InvalidState, KelmError,
                      NoCamera, NoView, PermissionDenied, Timeout, TransferFailed)
from ._types import CameraInfo, Frame, WhiteBalance
from ._kelm import Camera, Preview, Stream, cameras

__all__ = [
    "Camera", "CameraBusy", "CameraClosed", "CameraInfo", "FileError", "Frame", "InvalidArgument",
    "InvalidState", "KelmError", "NoCamera", "NoView", "PermissionDenied", "Preview", "Stream",
    "Timeout", "TransferFailed", "WhiteBalance", "cameras",
]
