"""Fixtures for the kelm package's tests: a real kelm-simcam per test, in a fresh folder that the
library is pointed at (KELM_DEVICE_DIR), and the library itself through ctypes for reference
frames."""

from __future__ import annotations

import ctypes
import os
import select
import shutil
import subprocess
import time
from pathlib import Path

import pytest

import kelm  # noqa: F401 - loads the libkelmapi that the libkelmapi fixture looks for

# Generous: the machine may be busy with other builds.
READY_LIMIT = 30.0


class SimCam:
    def __init__(self, binary: str, folder: Path, args: list[str]) -> None:
        self.binary, self.folder = binary, folder
        self.process = subprocess.Popen([binary, "--dir", str(folder), "--exit-with-parent", *args],
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        output, deadline = b"", time.monotonic() + READY_LIMIT
        out = self.process.stdout.fileno()
        while b"ready\n" not in output:
            left = deadline - time.monotonic()
            chunk = os.read(out, 4096) if left > 0 and select.select([out], [], [], left)[0] else b""
            if not chunk:
                self.stop()
                raise RuntimeError(f"kelm-simcam did not become ready; it printed:\n{output.decode()}")
            output += chunk
        self.process.stdout.close()

    def control(self, *command: str) -> str:
        done = subprocess.run([self.binary, "ctl", "--dir", str(self.folder), *command],
                              capture_output=True, text=True, timeout=30, check=True)
        return done.stdout.strip()

    def state(self, index: int = 0) -> dict[str, str]:
        return dict(item.split("=", 1) for item in self.control("state", str(index)).split())

    def stop(self) -> None:
        self.process.terminate()
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=5)


@pytest.fixture
def simcam(tmp_path, monkeypatch):
    """simcam(*args) starts kelm-simcam with these options; it stops when the test ends."""
    binary = os.environ.get("KELM_SIMCAM") or shutil.which("kelm-simcam")
    assert binary, "set KELM_SIMCAM to the kelm-simcam program"
    started = []

    def start(*args: str) -> SimCam:
        folder = tmp_path / f"dev{len(started)}"
        folder.mkdir()
        sim = SimCam(binary, folder, list(args))
        started.append(sim)
        monkeypatch.setenv("KELM_DEVICE_DIR", str(folder))
        return sim

    yield start
    for sim in started:
        sim.stop()


class CapInfo(ctypes.Structure):
    _fields_ = [("Buffer", ctypes.c_void_p), ("Height", ctypes.c_int32), ("Width", ctypes.c_int32),
                ("OffsetH", ctypes.c_int32), ("OffsetV", ctypes.c_int32), ("Exposure", ctypes.c_int32),
                ("Gain", ctypes.c_uint8 * 3), ("Control", ctypes.c_uint8)]


@pytest.fixture(scope="session")
def libkelmapi():
    """The libkelmapi the extension loaded, called directly for reference frames."""
    with open("/proc/self/maps") as maps:
        paths = {line.split()[-1] for line in maps if "libkelmapi.so" in line}
    assert len(paths) == 1, f"kelm's libkelmapi not found among the loaded libraries: {paths}"
    lib = ctypes.CDLL(paths.pop())
    lib.KelmInitialize.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int32),
                                   ctypes.POINTER(CapInfo), ctypes.POINTER(ctypes.c_void_p)]
    lib.KelmUninitialize.argtypes = [ctypes.POINTER(ctypes.c_void_p)]
    lib.KelmGetRgbFrame.argtypes = [ctypes.c_void_p, ctypes.POINTER(CapInfo), ctypes.c_void_p]
    lib.KelmGetRawFrame.argtypes = [ctypes.c_void_p, ctypes.POINTER(CapInfo)]
    lib.KelmSetParam.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32]
    return lib

