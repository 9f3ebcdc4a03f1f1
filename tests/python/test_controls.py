"""The automatic functions (blocking until the library reports, results kept), the focus motor,
the light and the registers, seen from the simulated camera's side."""

from __future__ import annotations

import numpy as np
import pytest

import kelm


def test_white_balance_and_exposure_report_and_keep_their_results(simcam):
    simcam("--deterministic", "--scene", "grey")
    with kelm.Camera() as cam:
        cam.size = (640, 480)
        cam.gains = (20, 44, 60)  # far off neutral
        wb = cam.auto_white_balance(timeout=60)
        assert isinstance(wb, kelm.WhiteBalance) and all(1 <= g <= 63 for g in wb[:3])
        assert cam.gains == wb[:3] and cam.exposure == wb.exposure
        # The window the loop measures: the picture's centre half in both directions.
        centre = cam.capture()[120:360, 160:480].reshape(-1, 3).mean(axis=0)
        assert np.ptp(centre) < 16, f"the grey scene is still tinted: {centre}"

        cam.exposure = 20
        exposure = cam.auto_exposure(target=150, timeout=60)
        assert exposure > 20 and cam.exposure == exposure
        with pytest.raises(kelm.NoView):
            cam.frame_rate  # the view the loops needed has stopped again

        cam.mono = True
        with pytest.raises(kelm.InvalidState):
            cam.auto_white_balance()


def test_auto_focus_moves_the_motor_towards_sharp_focus(simcam):
    sim = simcam("--focus-at", "200", "--focus-start", "0")
    with kelm.Camera() as cam:
        cam.size = (640, 480)
        frames = cam.auto_focus(timeout=120)
    assert frames > 0
    assert abs(int(sim.state()["focus"]) - 200) < 200


def test_focus_light_and_registers_reach_the_camera(simcam):
    sim = simcam()
    with kelm.Camera() as cam:
        cam.focus(30, "forward")
        cam.light(7)
        assert cam.register(114) == 2048
        assert cam.register(112, 64) == 64
        assert cam.register(112) == 64
    state = sim.state()
    assert (state["focus"], state["led"], state["reg112"]) == ("30", "7", "64")
