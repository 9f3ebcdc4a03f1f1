#!/usr/bin/env python3
"""orvix as a person uses it, on a private X server with real input events (XTest via xdotool).

Starts Xvfb, a simulated camera and the viewer with a private config folder, then walks through
a session: device type, Play, exposure, snapshots, a recording, both settings dialogs, the
navigator, the line profile and quitting; then again under a Chinese locale for the captions.
Every step checks what is on the screen; a failing step saves the screen and prints its path.

  orvix_session.py --bin DIR --out DIR      (exit 77: Xvfb, xdotool or ffmpeg missing)
"""
import argparse
import configparser
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import numpy as np

SCREEN = (2420, 1600)
# The view window opens at the top left, as large as the sensor; the frame goes to its right.
FRAME_AT = (2060, 40)
TIMEOUT = 20.0  # seconds for anything a loaded machine may be slow to show

# Positions inside windows (x, y from the window's top left) of the controls a person uses.
DEVICE_RADIO = lambda i: (18, 20 + 26 * i)  # noqa: E731
FRAME = {
    "tools": (25, 9), "exit": (45, 96),
    "play": (145, 63), "exposure_y": 250, "exposure_groove": (87, 293),
    "general": (80, 387), "special": (210, 387),
    "snapshot": (47, 497), "record": (193, 497), "jpeg": (13, 527),
    "line_profile": (75, 556),
    "play_button": (10, 52, -10, 76),  # the Play button (x0, y0, x1 from the right edge, y1)
}
# The tool menu's caption, "Tools" or "工具" (x0, y0, x1, y1); the rows below it move with the
# font's height.
TOOL_MENU_CAPTION = (2, 0, 60, 18)
FRAME_SIZE = (346, 777)
NAVIGATOR_DRAG = ((40, 240), (65, 258))  # inside the capture area of the general settings pane
DEVICE_TYPE = 3  # DO300-R: every size, and the special settings button is enabled

DEVICE_TITLE = "选择设备类型"
VIEW_TITLE = "USB2.0 Camera"


class StepFailed(Exception):
    pass


class Display:
    """An Xvfb of our own; grabs and input go to it."""

    def __init__(self):
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten", "tcp"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number

    def close(self):
        self.proc.terminate()
        self.proc.wait()

    def env(self):
        return dict(os.environ, DISPLAY=self.name)

    def xdo(self, *args):
        out = subprocess.run(["xdotool", *map(str, args)], env=self.env(), capture_output=True, text=True)
        return out.stdout

    def windows(self):
        """{title: (id, x, y, w, h)} of the mapped top-level windows."""
        found = {}
        for wid in self.xdo("search", "--onlyvisible", "--name", ".").split():
            name = self.xdo("getwindowname", wid).strip()
            geo = self.xdo("getwindowgeometry", "--shell", wid)
            v = dict(line.split("=", 1) for line in geo.split() if "=" in line)
            try:
                found[name] = (wid, int(v["X"]), int(v["Y"]), int(v["WIDTH"]), int(v["HEIGHT"]))
            except (KeyError, ValueError):
                pass
        return found

    def wait_window(self, title, gone=False, timeout=TIMEOUT):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            w = self.windows().get(title)
            if (w is None) == gone:
                return w
            time.sleep(0.1)
        raise StepFailed("window %r %s after %.0f s" % (title, "still open" if gone else "did not open", timeout))

    def grab(self, x, y, w, h, png=None):
        """The screen rectangle as an (h, w, 3) RGB array; also saved as png when given."""
        cmd = ["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0",
               "-video_size", "%dx%d" % (w, h), "-i", "%s+%d,%d" % (self.name, x, y)]
        if png:
            cmd += ["-frames:v", "1", png]
        cmd += ["-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"]
        out = subprocess.run(cmd, env=self.env(), capture_output=True)
        if out.returncode != 0 or len(out.stdout) != w * h * 3:
            raise StepFailed("screen grab failed: " + out.stderr.decode(errors="replace"))
        return np.frombuffer(out.stdout, np.uint8).reshape(h, w, 3)

    def click(self, x, y):
        self.xdo("mousemove", x, y)
        self.xdo("click", 1)

    def drag(self, start, end, steps=8):
        self.xdo("mousemove", *start)
        self.xdo("mousedown", 1)
        for i in range(1, steps + 1):
            self.xdo("mousemove", start[0] + (end[0] - start[0]) * i // steps,
                     start[1] + (end[1] - start[1]) * i // steps)
            time.sleep(0.03)
        self.xdo("mouseup", 1)


def poll(what, check, timeout=TIMEOUT, every=0.2):
    """check() until it returns a true value; raises StepFailed naming what was awaited."""
    end = time.monotonic() + timeout
    last = None
    while time.monotonic() < end:
        last = check()
        if last:
            return last
        time.sleep(every)
    raise StepFailed("%s (waited %.0f s)" % (what, timeout))


def luminance(img):
    return float(img.astype(np.float32).mean())


def strong(img, channel):
    """Share of pixels where one channel clearly dominates: the chart's saturated patches."""
    c = img.astype(np.int16)
    others = [c[..., i] for i in range(3) if i != channel]
    mask = (c[..., channel] > 120) & (c[..., channel] > others[0] + 60) & (c[..., channel] > others[1] + 60)
    return float(mask.mean())


def ffprobe(path, *entries):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                          "-show_entries", "stream=" + ",".join(entries), "-of", "default=nw=1", path],
                         capture_output=True, text=True)
    if out.returncode != 0:
        return None
    return dict(line.split("=", 1) for line in out.stdout.split() if "=" in line)


class Session:
    """One run of orvix with its own config folder and home."""

    def __init__(self, display, bin_dir, out_dir, sim_dir, lang, tag):
        self.d, self.out, self.tag = display, out_dir, tag
        self.root = tempfile.mkdtemp(prefix="orvix-e2e-")
        self.home = os.path.join(self.root, "home")
        self.config = os.path.join(self.root, "config")
        os.makedirs(self.home)
        os.makedirs(self.config)
        env = dict(display.env(), HOME=self.home, XDG_CONFIG_HOME=self.config, LANG=lang,
                   LC_ALL="", LC_MESSAGES="", KELM_DEVICE_DIR=sim_dir, QT_QPA_PLATFORM="xcb",
                   XDG_RUNTIME_DIR=self.root)
        env.pop("ORVIX_CONFIG_DIR", None)
        self.log = open(os.path.join(out_dir, tag + "-orvix.log"), "w")
        self.proc = subprocess.Popen([os.path.join(bin_dir, "orvix")], env=env, stdout=self.log,
                                     stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.frame = None

    def shot(self, name, rect=None):
        path = os.path.join(self.out, "%s-%s.png" % (self.tag, name))
        rect = rect or (0, 0) + SCREEN
        return self.d.grab(*rect, png=path)

    def frame_rect(self, x0=0, y0=0, x1=None, y1=None):
        _, fx, fy, fw, fh = self.frame
        x1 = fw if x1 is None else x1
        y1 = fh if y1 is None else y1
        return (fx + x0, fy + y0, x1 - x0, y1 - y0)

    def at(self, name, window=None):
        _, wx, wy, _, _ = window or self.frame
        x, y = FRAME[name]
        return wx + x, wy + y

    def mrv(self):
        path = os.path.join(self.config, "orvix", "MRV.INI")
        ini = configparser.ConfigParser(interpolation=None, strict=False)
        ini.optionxform = str
        ini.read(path, encoding="utf-8")
        return ini

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()
        shutil.rmtree(self.root, ignore_errors=True)

    # Steps shared by both languages.

    def choose_device(self, index):
        _, x, y, w, h = self.d.wait_window(DEVICE_TITLE)
        img = self.shot("01-device-type", (x, y, w, h))
        if img.std() < 10:
            raise StepFailed("the device-type dialog is blank")
        self.d.click(x + DEVICE_RADIO(index)[0], y + DEVICE_RADIO(index)[1])
        self.d.click(x + w - 50, y + h - 22)  # OK
        self.d.wait_window(DEVICE_TITLE, gone=True)

    def open_frame(self, title, check_size=True):
        wid = self.d.wait_window(title)[0]
        self.d.xdo("windowmove", wid, *FRAME_AT)
        self.frame = poll("frame window at its place",
                          lambda: (lambda w: w if w and (w[1], w[2]) == FRAME_AT else None)(
                              self.d.windows().get(title)))
        if check_size and (self.frame[3], self.frame[4]) != FRAME_SIZE:
            raise StepFailed("the frame window is %dx%d; the positions in this test are for %dx%d"
                             % (self.frame[3], self.frame[4], *FRAME_SIZE))
        time.sleep(0.3)  # one repaint after the move
        return self.shot("02-frame", self.frame_rect())

    def play_icon(self):
        # The icon sits beside the centred caption, so look along the whole button and give the
        # coloured pixels as a share of one 16 x 16 icon.
        x0, y0, x1, y1 = FRAME["play_button"]
        button = self.d.grab(*self.frame_rect(x0, y0, self.frame[3] + x1, y1))
        area = button.shape[0] * button.shape[1] / (16 * 16)
        return strong(button, 0) * area, strong(button, 1) * area  # red: stopped; green: playing

    def quit(self):
        menu_area = self.frame_rect(5, 20, 240, 100)
        before = self.d.grab(*menu_area).astype(np.int16)
        self.d.click(*self.at("tools"))
        poll("the Tools menu to open", lambda: np.abs(self.d.grab(*menu_area) - before).mean() > 5)
        self.d.click(*self.at("exit"))
        try:
            self.proc.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            raise StepFailed("orvix still runs %.0f s after Tools > Exit" % TIMEOUT)
        if self.proc.returncode != 0:
            raise StepFailed("orvix exited with status %d" % self.proc.returncode)


def english_session(s):
    d = s.d
    results = {}

    s.choose_device(DEVICE_TYPE)
    s.open_frame("DO300-R")
    red, green = s.play_icon()
    if not (red > 0.1 and green < 0.02):
        raise StepFailed("the Play button does not show the red stop icon before playing")

    # Play: the library's window opens and shows the chart.
    d.click(*s.at("play"))
    _, vx, vy, vw, vh = d.wait_window(VIEW_TITLE)
    view = (vx, vy, min(vw, FRAME_AT[0] - vx), min(vh, SCREEN[1] - vy))

    def picture():
        return d.grab(*view)[::4, ::4]

    poll("a picture in the view window", lambda: luminance(picture()) > 30)
    live = s.shot("03-live", view)
    for channel, colour in enumerate(("red", "green", "blue")):
        if strong(live, channel) < 0.01:
            raise StepFailed("no %s patch of the chart in the view window" % colour)
    poll("the Play button to show the green play icon", lambda: (lambda r, g: g > 0.05 and r < 0.02)(*s.play_icon()))
    s.shot("03-frame-playing", s.frame_rect())

    # Exposure: drag the slider's handle to the right; the picture brightens.
    before = luminance(picture())
    g0, g1 = FRAME["exposure_groove"]
    handle = g0 + (50 - 1) * (g1 - g0) // 349 + 4  # exposure 50, the default
    fx, fy = s.frame[1], s.frame[2]
    d.drag((fx + handle, fy + FRAME["exposure_y"]), (fx + g0 + (g1 - g0) // 4, fy + FRAME["exposure_y"]))
    poll("the picture to brighten after the exposure slider moved",
         lambda: luminance(picture()) > before * 1.3 + 5)
    s.shot("04-brighter", view)
    time.sleep(1.2)  # the status bar's frame rate, once a second
    s.shot("04-frame", s.frame_rect())
    readme_picture(s.out)

    # Snapshots: a BMP, then with "Jpeg采集" a JPEG, in the home folder.
    d.click(*s.at("snapshot"))
    bmp = os.path.join(s.home, "Capture0.bmp")
    poll("snapshot %s" % bmp, lambda: ffprobe(bmp, "width", "height"))
    d.click(*s.at("jpeg"))
    time.sleep(0.3)
    d.click(*s.at("snapshot"))
    jpg = os.path.join(s.home, "Capture1.Jpg")
    info = poll("snapshot %s" % jpg, lambda: ffprobe(jpg, "codec_name", "width", "height"))
    for path, kind in ((bmp, "bmp"), (jpg, "mjpeg")):
        i = ffprobe(path, "codec_name", "width", "height")
        if i.get("codec_name") != kind or (i.get("width"), i.get("height")) != ("800", "600"):
            raise StepFailed("%s reads as %s" % (path, i))
    del info

    # Recording: press "录影", let it run, press again; ffprobe counts the frames.
    d.click(*s.at("record"))
    avi = os.path.join(s.home, "Video0.avi")
    poll("recording %s to grow" % avi, lambda: os.path.exists(avi) and os.path.getsize(avi) > 5 * 800 * 600 * 3)
    s.shot("05-recording", s.frame_rect())
    d.click(*s.at("record"))
    rec = poll("a readable recording %s" % avi, lambda: ffprobe(avi, "codec_name", "width", "height", "nb_read_frames"))
    if int(rec.get("nb_read_frames", 0)) < 3 or (rec["width"], rec["height"]) != ("800", "600"):
        raise StepFailed("the recording holds %s" % rec)
    results["frames"] = int(rec["nb_read_frames"])

    # General settings: the navigator pane; dragging the capture area pans the picture.
    d.click(*s.at("general"))
    gen = d.wait_window("通用设置")
    _, gx, gy, gw, gh = gen
    time.sleep(0.3)
    pane = s.shot("06-general-settings", (gx, gy, gw, gh))
    if pane.std() < 10:
        raise StepFailed("the general settings dialog is blank")
    before = picture()
    (ax, ay), (bx, by) = NAVIGATOR_DRAG
    d.drag((gx + ax, gy + ay), (gx + bx, gy + by))
    poll("the live picture to pan after the navigator drag",
         lambda: np.abs(picture().astype(np.int16) - before).mean() > 15)
    s.shot("07-navigator-dragged", (gx, gy, gw, gh))
    s.shot("07-panned", view)
    d.click(gx + gw - 138, gy + gh - 24)  # OK
    d.wait_window("通用设置", gone=True)

    # Special settings: opens and closes.
    d.click(*s.at("special"))
    _, sx, sy, sw, sh = d.wait_window("特殊设置")
    time.sleep(0.3)
    if s.shot("08-special-settings", (sx, sy, sw, sh)).std() < 10:
        raise StepFailed("the special settings dialog is blank")
    d.click(sx + sw - 46, sy + sh - 24)  # Cancel
    d.wait_window("特殊设置", gone=True)

    # Line profile: click two unlike rows; the plot follows.
    d.click(*s.at("line_profile"))
    _, lx, ly, lw, lh = d.wait_window("色彩校正")
    full = d.grab(*view).astype(np.int16)
    margin = 8
    inner = full[margin:-margin]
    # Two rows of the picture as unlike each other as the picture has: the plot must change.
    first_row = margin + int(np.argmin(np.abs(np.diff(inner, axis=1)).sum(axis=(1, 2))))
    other_row = margin + int(np.argmax(np.abs(inner - full[first_row]).mean(axis=(1, 2))))
    plot_rect = (lx + 10, ly + 10, lw - 20, lh * 3 // 4)

    def curve_pixels(img):
        # The curves are the plot's only saturated pixels.
        return int(((img.max(axis=2) - img.min(axis=2)) > 100).sum())

    d.click(view[0] + view[2] // 3, view[1] + first_row)
    time.sleep(0.5)
    first = d.grab(*plot_rect).astype(np.int16)
    if curve_pixels(first) < 100:
        raise StepFailed("no curves in the line profile after a click on row %d" % first_row)
    s.shot("09-profile-first", (lx, ly, lw, lh))
    d.click(view[0] + view[2] // 3, view[1] + other_row)
    poll("the line profile to follow the clicked row (other curves)",
         lambda: np.abs(d.grab(*plot_rect).astype(np.int16) - first).mean() > 2)
    s.shot("09-profile-row", (lx, ly, lw, lh))
    results["rows"] = (first_row, other_row)

    # The README's picture: the live view beside the frame.
    s.shot("10-desktop", (0, 0) + SCREEN)
    d.click(*s.at("line_profile"))
    d.wait_window("色彩校正", gone=True)

    s.quit()
    d.wait_window(VIEW_TITLE, gone=True, timeout=5)
    ini = s.mrv()
    main = ini["TORVEN_INTERFACE"]
    expect = {"nCaptureIndex": "2", "nVideoCaptureIndex": "1", "strMainTitle": "Calvet Camera",
              "bMostTop": "1"}
    for key, value in expect.items():
        if main.get(key) != value:
            raise StepFailed("MRV.INI: %s=%s, expected %s" % (key, main.get(key), value))
    if int(main.get("Exposure", "0")) <= 65:  # 50 before the drag
        raise StepFailed("MRV.INI: Exposure=%s, expected the slider's new value" % main.get("Exposure"))
    if int(main.get("OffsetX", "0")) <= 0 or int(main.get("OffsetY", "0")) <= 0:
        raise StepFailed("MRV.INI: the navigator's offset was not kept (OffsetX=%s OffsetY=%s)"
                         % (main.get("OffsetX"), main.get("OffsetY")))
    results["ini"] = {k: main.get(k) for k in ("Exposure", "OffsetX", "OffsetY")}
    return results


def chinese_session(s, english_frame):
    s.choose_device(DEVICE_TYPE)
    zh = s.open_frame("DO300-R", check_size=False)  # Chinese captions make it wider

    x0, y0, x1, y1 = TOOL_MENU_CAPTION
    zh_caption = zh[y0:y1, x0:x1].astype(np.int16)
    if zh_caption.std() < 10:
        raise StepFailed("the tool menu has no caption under zh_CN")
    if np.abs(zh_caption - english_frame[y0:y1, x0:x1]).mean() < 2:
        raise StepFailed("the tool menu's caption is the same under zh_CN as under en_US")
    s.quit()
    main = s.mrv()["TORVEN_INTERFACE"]
    if main.get("strMainTitle") != "USB2.0 Camera":
        raise StepFailed("MRV.INI under zh_CN: strMainTitle=%s" % main.get("strMainTitle"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    missing = [t for t in ("Xvfb", "xdotool", "ffmpeg", "ffprobe") if not shutil.which(t)]
    if missing:
        print("SKIP: %s not installed (apt-get install xvfb xdotool ffmpeg)" % ", ".join(missing))
        return 77
    os.makedirs(args.out, exist_ok=True)
    started = time.monotonic()
    d = Display()
    sim_dir = tempfile.mkdtemp(prefix="orvix-e2e-sim-")
    sim_log = open(os.path.join(args.out, "simcam.log"), "w+")
    sim = subprocess.Popen([os.path.join(args.bin, "kelm-simcam"), "--dir", sim_dir, "--focus-start", "200"],
                           stdout=sim_log, stderr=subprocess.STDOUT)
    status = 0
    try:
        poll("kelm-simcam ready", lambda: "ready" in open(sim_log.name).read(), timeout=10)
        english_frame = None
        for tag, lang in (("en", "en_US.UTF-8"), ("zh", "zh_CN.UTF-8")):
            session = Session(d, args.bin, args.out, sim_dir, lang, tag)
            try:
                if tag == "en":
                    r = english_session(session)
                    print("en_US: recorded %d frames; profile rows %s; MRV.INI %s"
                          % (r["frames"], r["rows"], r["ini"]))
                    english_frame = saved_shot(args.out, "en-02-frame.png")
                else:
                    chinese_session(session, english_frame)
                    print("zh_CN: the captions change, strMainTitle is the Chinese default")
            except StepFailed as e:
                path = os.path.join(args.out, "FAILED-%s-screen.png" % tag)
                try:
                    d.grab(0, 0, *SCREEN, png=path)
                except StepFailed:
                    path = "(no screen grab)"
                print("FAILED (%s): %s\n  screen: %s\n  home folder: %s\n  step screenshots and logs: %s"
                      % (lang, e, path, sorted(os.listdir(session.home)), args.out))
                status = 1
                break
            finally:
                session.close()
    except StepFailed as e:
        print("FAILED: %s" % e)
        status = 1
    finally:
        sim.send_signal(signal.SIGTERM)
        sim.wait()
        d.close()
        shutil.rmtree(sim_dir, ignore_errors=True)
    print("took %.1f s; screenshots in %s" % (time.monotonic() - started, args.out))
    return status


def readme_picture(out):
    """The live picture beside the frame window, small enough for the README."""
    live, frame = (os.path.join(out, "en-04-%s.png" % n) for n in ("brighter", "frame"))
    cmd = ["ffmpeg", "-loglevel", "error", "-y", "-i", live, "-i", frame, "-filter_complex",
           "[0]scale=-2:%d:flags=area[v];[v][1]hstack=inputs=2,scale=1000:-2:flags=area" % FRAME_SIZE[1],
           "-pred", "mixed", os.path.join(out, "orvix.png")]
    if subprocess.run(cmd).returncode != 0:
        raise StepFailed("could not compose orvix.png")


def saved_shot(out, name):
    """A saved screenshot as an RGB array (ffmpeg decodes it)."""
    path = os.path.join(out, name)
    probe = ffprobe(path, "width", "height")
    w, h = int(probe["width"]), int(probe["height"])
    raw = subprocess.run(["ffmpeg", "-loglevel", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         capture_output=True).stdout
    return np.frombuffer(raw, np.uint8).reshape(h, w, 3)


if __name__ == "__main__":
    sys.exit(main())
