"""Frames on request: arrays equal to the library's own frames turned top row first, files,
recordings, and what bad arguments raise."""

from __future__ import annotations

import ctypes
import struct

import numpy as np
import pytest

import kelm
from conftest import CapInfo


def library_frames(lib, width: int, height: int, mono: bool = False):
    """The converted picture (as stored, bottom-up and padded) and the raw frame, fetched
    through the library's exports with the package's default settings."""
    raw = np.zeros(width * height, np.uint8)
    info = CapInfo(raw.ctypes.data, height, width, 0, 0, 50, (ctypes.c_uint8 * 3)(44, 44, 44), 0)
    handle, index = ctypes.c_void_p(), ctypes.c_int32()
    assert lib.KelmInitialize(b"test", ctypes.byref(index), ctypes.byref(info), ctypes.byref(handle)) == 0
    try:
        if mono:
            assert lib.KelmSetParam(handle, 0, 1) == 0
        channels = 1 if mono else 3
        stride = (width * channels + 3) // 4 * 4
        stored = np.zeros(stride * height, np.uint8)
        assert lib.KelmGetRgbFrame(handle, ctypes.byref(info), stored.ctypes.data) == 0
        assert lib.KelmGetRawFrame(handle, ctypes.byref(info)) == 0
    finally:
        lib.KelmUninitialize(ctypes.byref(handle))
    rows = stored.reshape(height, stride)[:, : width * channels]
    return rows.reshape((height, width, 3) if channels == 3 else (height, width)), raw.reshape(height, width)


# 642 x 3 = 1926 bytes a row: the stored rows carry two bytes of padding.
@pytest.mark.parametrize("size", [(642, 480), (800, 600)])
def test_arrays_equal_library_frames_top_row_first(simcam, libkelmapi, size):
    simcam("--deterministic")
    stored, raw = library_frames(libkelmapi, *size)
    bgr_top_first = stored[::-1]
    with kelm.Camera() as cam:
        cam.size = size
        rgb = cam.capture()
        assert rgb.shape == (size[1], size[0], 3) and rgb.dtype == np.uint8 and rgb.flags.c_contiguous
        np.testing.assert_array_equal(rgb, bgr_top_first[..., ::-1])
        np.testing.assert_array_equal(cam.capture(rgb=False), bgr_top_first)
        np.testing.assert_array_equal(cam.capture("raw"), raw)
        b, g, r = (bgr_top_first[..., c].astype(np.uint32) for c in range(3))
        np.testing.assert_array_equal(cam.capture("grey"), ((299 * r + 587 * g + 114 * b + 500) // 1000).astype(np.uint8))
    assert rgb.std() > 10, "the chart should not be flat"


def test_mono_pictures_are_the_library_grey_frame(simcam, libkelmapi):
    simcam("--deterministic")
    stored, _ = library_frames(libkelmapi, 642, 480, mono=True)
    with kelm.Camera() as cam:
        cam.size = (642, 480)
        cam.mono = True
        np.testing.assert_array_equal(cam.capture("grey"), stored[::-1])
        widened = cam.capture()
        for c in range(3):
            np.testing.assert_array_equal(widened[..., c], stored[::-1])


def test_settings_reach_the_frames(simcam):
    simcam("--deterministic")
    with kelm.Camera() as cam:
        plain = cam.capture()
        cam.upside_down = True
        flipped = cam.capture().astype(int)
        # Turned over before demosaicing: the Bayer phase changes, so the fine texture of the
        # chart comes out a few levels apart; compare how close it is against the unturned one.
        near = np.abs(flipped - plain[::-1]).mean()
        far = np.abs(flipped - plain).mean()
        print(f"upside down: {near:.2f} from the turned picture, {far:.2f} from the plain one")
        assert near * 4 < far
        cam.upside_down = False
        cam.exposure = 120
        assert cam.capture().mean() > plain.mean() + 10
        cam.exposure = 50
        cam.gains = (10, 44, 44)
        darker_red = cam.capture()
        assert darker_red[..., 0].mean() < plain[..., 0].mean() - 10
        assert abs(darker_red[..., 1].mean() - plain[..., 1].mean()) < 3
        assert (cam.size, cam.offset, cam.exposure, cam.gains) == ((800, 600), (0, 0), 50, (10, 44, 44))
        cam.gamma, cam.colour_offsets, cam.scale_mode, cam.clear_view = 2.2, (10, -5, 0), 1, True
        assert cam.gamma == pytest.approx(2.2) and cam.colour_offsets == (10, -5, 0)
        assert cam.scale_mode == 1 and cam.clear_view
        cam.gamma, cam.colour_offsets = None, None
        assert cam.gamma is None and cam.colour_offsets is None
        cam.scale_mode, cam.clear_view, cam.gains = 0, False, (44, 44, 44)
        np.testing.assert_array_equal(cam.capture(), plain)


def test_save_writes_bmp_and_jpeg(simcam, tmp_path):
    simcam("--deterministic")
    with kelm.Camera() as cam:
        cam.size = (642, 480)
        cam.save(tmp_path / "a.bmp")
        cam.save(str(tmp_path / "b.JPG"), quality=75)
        cam.save(tmp_path / "raw.bmp", raw=True)
        with pytest.raises(kelm.FileError) as missing:
            cam.save(tmp_path / "no-such-folder" / "c.bmp")
    assert missing.value.status == 3 and "c.bmp" in str(missing.value)
    bmp = (tmp_path / "a.bmp").read_bytes()
    width, height, _, bits = struct.unpack_from("<iiHH", bmp, 18)
    assert bmp[:2] == b"BM" and (width, height, bits) == (642, 480, 24)
    assert struct.unpack_from("<iiHH", (tmp_path / "raw.bmp").read_bytes(), 18)[3] == 8
    jpeg = (tmp_path / "b.JPG").read_bytes()
    assert jpeg[:2] == b"\xff\xd8" and jpeg[-2:] == b"\xff\xd9" and len(jpeg) < len(bmp)


def test_record_holds_the_frames_asked_for(simcam, tmp_path):
    simcam("--deterministic")
    with kelm.Camera() as cam:
        cam.size = (320, 240)
        recorded = cam.record(tmp_path / "clip.avi", frames=12)
        assert recorded >= 12
        assert cam.record(tmp_path / "timed.avi", seconds=0.5) > 0
        # The view started for the recording is gone again.
        with pytest.raises(kelm.NoView):
            cam.frame_rate
    clip = (tmp_path / "clip.avi").read_bytes()
    assert clip[:4] == b"RIFF" and clip[8:12] == b"AVI "
    # The main header's total frame count: exactly the frames the call reported.
    avih = clip.find(b"avih")
    assert struct.unpack_from("<I", clip, avih + 8 + 16)[0] == recorded


@pytest.mark.parametrize("call, message", [
    (lambda cam: cam.capture("colour"), "kind"),
    (lambda cam: cam.capture(rgb=True, kind="RAW"), "kind"),
    (lambda cam: setattr(cam, "size", (0, 480)), "width"),
    (lambda cam: setattr(cam, "size", (640, 2000)), "height"),
    (lambda cam: setattr(cam, "gains", (1, 2)), "three values"),
    (lambda cam: setattr(cam, "gains", (1, 2, 300)), "gains"),
    (lambda cam: setattr(cam, "colour_offsets", (0, 0, -256)), "colour_offsets"),
    (lambda cam: setattr(cam, "gamma", 0.0), "gamma"),
    (lambda cam: setattr(cam, "scale_mode", 3), "scale_mode"),
    (lambda cam: cam.save("picture.png"), ".png"),
    (lambda cam: cam.save("picture.jpg", quality=0), "quality"),
    (lambda cam: cam.record("clip.avi"), "seconds= or frames="),
    (lambda cam: cam.record("clip.avi", seconds=1, frames=3), "seconds= or frames="),
    (lambda cam: cam.stream(max_queue=0), "max_queue"),
    (lambda cam: cam.focus(0), "steps"),
    (lambda cam: cam.focus(5, "sideways"), "direction"),
    (lambda cam: cam.light(11), "level"),
    (lambda cam: cam.register(256), "register"),
    (lambda cam: cam.auto_exposure(timeout=0), "timeout"),
])
def test_bad_arguments_raise_value_error_and_change_nothing(simcam, call, message):
    simcam()
    with kelm.Camera() as cam:
        before = (cam.size, cam.gains, cam.gamma, cam.colour_offsets, cam.scale_mode)
        with pytest.raises(ValueError, match=message):
            call(cam)
        assert (cam.size, cam.gains, cam.gamma, cam.colour_offsets, cam.scale_mode) == before


def test_closed_camera_raises(simcam):
    simcam()
    cam = kelm.Camera()
    cam.close()
    cam.close()  # harmless twice
    assert cam.closed
    with pytest.raises(kelm.CameraClosed):
        cam.capture()
