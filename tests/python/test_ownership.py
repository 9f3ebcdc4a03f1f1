"""Which cameras a Camera gets, what a held or missing camera raises, and that leaving the with
block frees the camera for another process."""

from __future__ import annotations

import os
import subprocess
import sys
import textwrap

import pytest

import kelm


def take_in_other_process(index: int) -> subprocess.CompletedProcess:
    """Another Python process tries Camera(index); exit status 0 when it got it, 3 when busy."""
    script = textwrap.dedent(f"""
        import sys, kelm
        try:
            with kelm.Camera({index}) as cam:
                cam.capture()
        except kelm.CameraBusy:
            sys.exit(3)
    """)
    return subprocess.run([sys.executable, "-c", script], env=dict(os.environ), capture_output=True,
                          text=True, timeout=60)


def test_cameras_lists_the_free_ones(simcam):
    simcam("--cameras", "2", "--serial", "LAB")
    assert kelm.cameras() == [kelm.CameraInfo(0, "LAB"), kelm.CameraInfo(1, "LAB-1")]
    with kelm.Camera(1) as cam:
        assert (cam.index, cam.serial) == (1, "LAB-1")
        assert kelm.cameras() == [kelm.CameraInfo(0, "LAB")]
        with kelm.Camera() as other:
            assert other.index == 0
            assert kelm.cameras() == []


@pytest.mark.parametrize("cameras, first, second", [
    ("1", None, None),  # the only camera, held: the next Camera() finds it busy
    ("1", 0, 0),
    ("2", 0, 0),        # camera 0 held while camera 1 is free
    ("2", None, 0),
])
def test_a_held_camera_is_busy(simcam, cameras, first, second):
    simcam("--cameras", cameras)
    with kelm.Camera(first):
        with pytest.raises(kelm.CameraBusy):
            kelm.Camera(second)


def test_no_camera(simcam, tmp_path, monkeypatch):
    monkeypatch.setenv("KELM_DEVICE_DIR", str(tmp_path))
    assert kelm.cameras() == []
    with pytest.raises(kelm.NoCamera) as error:
        kelm.Camera()
    assert error.value.status == 9 and "kelm-simcam" in error.value.cause
    simcam()
    with pytest.raises(kelm.NoCamera):
        kelm.Camera(5)


def test_leaving_the_with_block_frees_the_camera_for_another_process(simcam):
    # Two cameras: the library tells a held camera from a missing one only by the next free one.
    simcam("--cameras", "2")
    with kelm.Camera() as cam:
        with cam.stream() as stream:
            next(stream)
            held = take_in_other_process(0)
    assert held.returncode == 3, held.stderr
    free = take_in_other_process(0)
    assert free.returncode == 0, free.stderr


def test_errors_carry_status_and_cause(tmp_path, monkeypatch):
    error = kelm._errors.from_status(4, "capturing a frame")
    assert isinstance(error, kelm.TransferFailed) and isinstance(error, kelm.KelmError)
    assert error.status == 4 and "transfer failed" in error.cause
    assert str(error).startswith("capturing a frame: ") and "(status 4)" in str(error)
    assert isinstance(kelm.Timeout("x"), TimeoutError)
    # A file the library could not create in a folder this user may not write to. (Root may
    # write anywhere, so the folder's answer is made up here.)
    monkeypatch.setattr(os, "access", lambda path, mode: str(path) != str(tmp_path))
    denied = kelm._errors.from_status(3, f"saving {tmp_path / 'a.bmp'}")
    assert isinstance(denied, kelm.PermissionDenied) and str(tmp_path) in denied.cause
    assert type(kelm._errors.from_status(3, f"saving {tmp_path / 'missing' / 'a.bmp'}")) is kelm.FileError
