"""The package's surface: the type stub names what the module has, everything public carries a
docstring, and calls that wait for the camera let other Python threads run."""

from __future__ import annotations

import ast
import threading
import time
from pathlib import Path

import pytest

import kelm


def stub_names() -> dict[str, set[str]]:
    tree = ast.parse((Path(kelm.__file__).parent / "__init__.pyi").read_text())
    names: dict[str, set[str]] = {"": set()}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            names[""].add(node.name)
            names[node.name] = {n.name if not isinstance(n, ast.AnnAssign) else n.target.id
                                for n in node.body if isinstance(n, (ast.FunctionDef, ast.AnnAssign))}
        elif isinstance(node, ast.FunctionDef):
            names[""].add(node.name)
    return names


def test_stub_matches_the_module():
    stub = stub_names()
    assert stub[""] == set(kelm.__all__)
    for cls in ("Camera", "Stream", "Preview", "Frame", "CameraInfo", "WhiteBalance", "KelmError"):
        attributes = set(dir(getattr(kelm, cls))) | set(getattr(getattr(kelm, cls), "__annotations__", {}))
        runtime = {n for n in attributes if not n.startswith("_") or n in ("__enter__", "__exit__")}
        own = {n for n in stub[cls] if not n.startswith("_") or n in ("__enter__", "__exit__")}
        missing = own - runtime
        assert not missing, f"{cls}: the stub names what the module lacks: {missing}"
    camera_public = {n for n in dir(kelm.Camera) if not n.startswith("_")}
    assert camera_public <= stub["Camera"], f"not in the stub: {camera_public - stub['Camera']}"


def test_public_calls_are_documented():
    undocumented = [f"Camera.{n}" for n in dir(kelm.Camera)
                    if not n.startswith("_") and not (getattr(kelm.Camera, n).__doc__ or "").strip()]
    undocumented += [n for n in kelm.__all__ if not (getattr(kelm, n).__doc__ or "").strip()]
    assert not undocumented


def largest_gap_while(call, probe=lambda: None) -> tuple[float, float]:
    """Runs `call` on a thread while this one runs `probe` over and over; returns how long the
    call took and the longest this thread went without running meanwhile."""
    done = threading.Event()
    outcome: list[BaseException] = []

    def run():
        try:
            call()
        except BaseException as e:  # noqa: BLE001 - handed to the test
            outcome.append(e)
        finally:
            done.set()

    worker = threading.Thread(target=run)
    start = last = time.monotonic()
    gap = 0.0
    worker.start()
    while not done.is_set():
        probe()
        now = time.monotonic()
        gap, last = max(gap, now - last), now
    worker.join()
    if outcome and not isinstance(outcome[0], kelm.Timeout):
        raise outcome[0]
    return time.monotonic() - start, gap


@pytest.mark.parametrize("wait", ["record", "record while settings are read", "stream without frames"])
def test_waiting_calls_release_the_interpreter(simcam, tmp_path, wait):
    sim = simcam()
    with kelm.Camera() as cam:
        cam.size = (320, 240)
        if wait.startswith("record"):
            # Reading a setting waits for the camera's other calls: the recording must not hold
            # them while it waits for this thread's interpreter lock.
            probe = (lambda: cam.exposure) if "settings" in wait else (lambda: None)
            took, gap = largest_gap_while(lambda: cam.record(tmp_path / "clip.avi", seconds=1.5), probe)
        else:
            with cam.stream(timeout=1.5) as stream:
                next(stream)
                sim.control("unplug", "0")

                def wait_for_frame():
                    with pytest.raises(kelm.Timeout):
                        for _ in range(10_000):  # frames converted before the unplug
                            next(stream)

                took, gap = largest_gap_while(wait_for_frame)
    assert took >= 1.4
    # A setting read waits while the recording pauses the view to start and end the file.
    limit = 0.75 * took if "settings" in wait else 0.5
    assert gap < limit, f"this thread stood still for {gap:.2f} s of the {took:.2f} s call"
