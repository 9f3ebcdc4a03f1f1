// The Python face of the binding: argument checks, NumPy arrays, the interpreter lock released
// around every call into the library, and library failures raised as kelm.KelmError subclasses.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "camera.h"
#include "status_error.h"
#include "stream.h"

namespace py = pybind11;
using namespace kelm::python;

namespace {

// Upper bounds for the sensor window: the size setter allows 1..kMaxWidth by 1..kMaxHeight, and
// the offset setter allows 0 up to one less than each.
constexpr int kMaxWidth = 2048, kMaxHeight = 1536;

// Called between slices of a long wait with the interpreter lock released: runs Python's signal
// handlers, so Ctrl-C ends the wait (the caller then raises KeyboardInterrupt itself).
bool python_interrupted() {
  // Long waits run with the interpreter lock released, so it must be taken back before Python's
  // signal state can be checked.
  py::gil_scoped_acquire gil;
  // A zero result means no handler raised, so the wait goes on.
  if (PyErr_CheckSignals() == 0) return false;
  // The exception a handler left pending is dropped, so nothing stays set while the caller unwinds
  // through C++ and raises its own KeyboardInterrupt.
  PyErr_Clear();
  return true;
}

// Needs the interpreter lock; after the first call the import is a lookup in Python's module
// cache.
py::module_ types() { return py::module_::import("kelm._types"); }

void require(bool ok, const std::string& message) {
  // pybind11 turns py::value_error into a Python ValueError, so every argument check below
  // surfaces as ValueError before the library is called.
  if (!ok) throw py::value_error(message);
}

// Both ends are inclusive; for example, quality 0 checked against 1..100 raises "quality must be
// 1..100, not 0".
void require_range(long long v, long long lo, long long hi, const char* what) {
  require(v >= lo && v <= hi, std::string(what) + " must be " + std::to_string(lo) + ".." + std::to_string(hi) +
                                  ", not " + std::to_string(v));
}

std::chrono::milliseconds timeout_ms(double seconds) {
  // NaN and infinities fail std::isfinite, and zero or negative timeouts are rejected as well.
  require(std::isfinite(seconds) && seconds > 0, "timeout must be a positive number of seconds");
  // Rounded up so that a tiny positive timeout never becomes zero milliseconds: 0.0004 s gives 0.4
  // ms, and ceil makes it 1 ms.
  return std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
}

// An array over pixels the binding allocated; freeing the array frees them.
py::array_t<std::uint8_t> to_array(Pixels p) {
  // Grey and raw pictures become (H, W); colour pictures get a third axis of channels.
  std::vector<py::ssize_t> shape{p.height, p.width};
  if (p.channels > 1) shape.push_back(p.channels);
  // The unique_ptr gives up its pixels here, and from now on the capsule owns them, freeing them
  // with delete[] to match the array allocation.
  auto* data = p.data.release();
  py::capsule owner(data, [](void* d) { delete[] static_cast<std::uint8_t*>(d); });
  // Because the array is given a base object, NumPy wraps the pixels without copying them, and the
  // capsule lives as long as the array.
  return py::array_t<std::uint8_t>(shape, data, owner);
}

// `with cam.preview():` keeps the live view running, e.g. to read frame_rate.
struct Preview {
  // The shared_ptr keeps the Camera alive while a Preview object exists, even if Python drops the
  // Camera itself.
  std::shared_ptr<Camera> camera;
  // Records whether this Preview acquired the view, so a repeated __enter__ does not acquire it
  // twice and __exit__ releases it only once.
  bool held = false;
};

// A stream frame's pixels go back to its queue when the array is freed.
struct QueuedPixels {
  // Any array still alive keeps its queue alive, so recycle always has a queue to return to, even
  // after the Stream has been closed.
  std::shared_ptr<FrameQueue> queue;
  std::unique_ptr<std::uint8_t[]> pixels;
};

py::object to_frame(FrameQueue::Frame f, const std::shared_ptr<FrameQueue>& queue) {
  const PictureGeometry& g = queue->picture();
  std::vector<py::ssize_t> shape{g.height, g.width};
  if (g.channels() > 1) shape.push_back(g.channels());
  // The raw pointer must be read before the pixels are moved into keep, because the move leaves
  // f.pixels null.
  std::uint8_t* data = f.pixels.get();
  auto* keep = new QueuedPixels{queue, std::move(f.pixels)};
  // Runs when NumPy frees the array. recycle either keeps the buffer for reuse or lets the
  // unique_ptr free it.
  py::capsule owner(keep, [](void* k) {
    auto* q = static_cast<QueuedPixels*>(k);
    q->queue->recycle(std::move(q->pixels));
    delete q;
  });
  py::array_t<std::uint8_t> array(shape, data, owner);
  // The Python-side _frame wraps the array together with its sequence number and monotonic
  // timestamp.
  return types().attr("_frame")(array, f.sequence, f.timestamp);
}

std::string lower_extension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  // Lower-casing lets "Photo.JPEG" match ".jpeg". The cast to unsigned char keeps std::tolower
  // defined for bytes above 127. A path with no extension yields an empty string.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext;
}

std::array<int, 3> triple(const py::sequence& s, int lo, int hi, const char* what) {
  // The length is checked first, so the indexing below never runs past a short or long sequence.
  require(py::len(s) == 3, std::string(what) + " takes three values: red, green, blue");
  std::array<int, 3> v{};
  for (std::size_t i = 0; i < 3; ++i) {
    v[i] = s[i].cast<int>();
    // Each value is range-checked on its own; gains use 0..255 and colour_offsets use -255..255.
    require_range(v[i], lo, hi, what);
  }
  return v;
}

}  // namespace

PYBIND11_MODULE(_kelm, m) {
  m.doc() = "Compiled part of the kelm package; use `import kelm`.";

  // pybind11 passes every escaping C++ exception to this translator. Exception types not caught
  // here propagate out of it and are handled by pybind11's other translators.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const StatusError& e) {
      // from_status builds an exception instance from the library's status. Setting it with its
      // own type raises that exact object in Python.
      py::object error = py::module_::import("kelm._errors").attr("from_status")(e.status(), e.what());
      PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    } catch (const BindingError& e) {
      // KeyboardInterrupt is Python's built-in exception rather than one from kelm._errors, so it
      // is raised directly.
      if (e.kind() == "KeyboardInterrupt") {
        PyErr_SetString(PyExc_KeyboardInterrupt, e.what());
        return;
      }
      // The error's kind names a class in kelm._errors, which is called with the message to build
      // the exception.
      py::object error = py::module_::import("kelm._errors").attr(e.kind().c_str())(e.what());
      PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    }
  });

  m.def(
      "cameras",
      [] {
        // Declared outside the released scope so the camera list outlives it, while Python objects
        // are built only after the lock is back.
        std::vector<CameraEntry> found;
        {
          py::gil_scoped_release nogil;
          found = free_cameras();
        }
        py::list out;
        for (auto& c : found) out.append(types().attr("CameraInfo")(c.index, c.serial));
        return out;
      },
      "The cameras no one holds, as CameraInfo(index, serial), in index order.");

  py::class_<Stream>(m, "Stream", "Live frames of one camera; see Camera.stream().")
      .def("__iter__", [](Stream& s) -> Stream& { return s; })
      .def("__next__",
           [](Stream& s) -> py::object {
             std::optional<FrameQueue::Frame> f;
             // Taken with the interpreter lock held; this shared_ptr is the one each frame's
             // capsule keeps.
             std::shared_ptr<FrameQueue> queue = s.queue();
             {
               py::gil_scoped_release nogil;
               f = s.next(&python_interrupted);
             }
             // An empty result ends a for loop over the stream.
             if (!f) throw py::stop_iteration();
             return to_frame(std::move(*f), queue);
           })
      .def("close", &Stream::close, py::call_guard<py::gil_scoped_release>(),
           "Stops delivering frames; the live view stops when nothing else uses it.")
      .def("__enter__", [](Stream& s) -> Stream& { return s; })
      .def("__exit__", [](Stream& s, py::args) {
        // __exit__ returns None, so an exception raised in the with body still propagates.
        py::gil_scoped_release nogil;
        s.close();
      })
      .def_property_readonly("dropped", &Stream::dropped,
                             "Frames dropped because the queue was full (Python fell behind).")
      .def_property_readonly("closed", &Stream::closed, "Whether the stream has ended.")
      .def_property_readonly("frame_rate", &Stream::frame_rate, py::call_guard<py::gil_scoped_release>(),
                             "The live view's frames per second over its last two seconds.");

  py::class_<Preview>(m, "Preview", "A running live view; see Camera.preview().")
      .def("__enter__",
           [](Preview& p) -> Preview& {
             {
               py::gil_scoped_release nogil;
               // held is set only after acquire_view returns. If it throws, __exit__ will not
               // release a view that was never acquired.
               if (!p.held) p.camera->acquire_view();
             }
             p.held = true;
             return p;
           })
      .def("__exit__", [](Preview& p, py::args) {
        py::gil_scoped_release nogil;
        if (p.held) p.camera->release_view();
        p.held = false;
      });

  py::class_<Camera, std::shared_ptr<Camera>>(
      m, "Camera",
      "One camera, held until close() or the end of a with block. Its settings start as 800 x 600 "
      "at offset 0, exposure 50, gains 44; a live view runs only while a stream, recording, "
      "preview or automatic function needs one. Use a Camera from one thread at a time.")
      .def(py::init([](std::optional<int> index) {
             // None passes an empty index to Camera, which per the docstring opens the first free
             // camera.
             if (index) require_range(*index, 0, 63, "index");
             py::gil_scoped_release nogil;
             // The shared_ptr holder lets streams and previews share ownership of the camera with
             // Python.
             return std::make_shared<Camera>(index);
           }),
           py::arg("index") = py::none(),
           "Opens camera `index` (see kelm.cameras()), or the first free one.")
      .def("close", &Camera::close, py::call_guard<py::gil_scoped_release>(),
           "Stops streams and the live view and releases the camera for others.")
      .def_property_readonly("closed", &Camera::closed, py::call_guard<py::gil_scoped_release>(),
                             "Whether close() has released the camera.")
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__", [](Camera& c, py::args) {
        py::gil_scoped_release nogil;
        c.close();
      })
      .def_property_readonly("index", &Camera::index, "The camera's index, as kelm.cameras() lists it.")
      .def_property_readonly("serial", &Camera::serial, "The camera's serial text.")
      .def_property(
          "size", py::cpp_function(&Camera::size, py::call_guard<py::gil_scoped_release>()),
          [](Camera& c, std::pair<int, int> s) {
            // Only each dimension's own bounds are checked here; how size and offset combine is
            // left to the library.
            require_range(s.first, 1, kMaxWidth, "width");
            require_range(s.second, 1, kMaxHeight, "height");
            py::gil_scoped_release nogil;
            c.set_size(s.first, s.second);
          },
          "(width, height) of the sensor window.")
      .def_property(
          "offset", py::cpp_function(&Camera::offset, py::call_guard<py::gil_scoped_release>()),
          [](Camera& c, std::pair<int, int> o) {
            require_range(o.first, 0, kMaxWidth - 1, "horizontal offset");
            require_range(o.second, 0, kMaxHeight - 1, "vertical offset");
            py::gil_scoped_release nogil;
            c.set_offset(o.first, o.second);
          },
          "(horizontal, vertical) start of the sensor window.")
      .def_property(
          "exposure", py::cpp_function(&Camera::exposure, py::call_guard<py::gil_scoped_release>()),
          [](Camera& c, int e) {
            // The upper bound 1 << 20 is 1048576.
            require_range(e, 0, 1 << 20, "exposure");
            py::gil_scoped_release nogil;
            c.set_exposure(e);
          },
          "Exposure in the camera's units.")
      .def_property(
          "gains",
          [](const Camera& c) {
            std::array<int, 3> g{};
            {
              py::gil_scoped_release nogil;
              // The library is read with the lock released, and the tuple is built only after it
              // is reacquired.
              g = c.gains();
            }
            return py::make_tuple(g[0], g[1], g[2]);
          },
          [](Camera& c, py::sequence g) {
            // Reading the sequence touches Python objects, so this conversion happens before the
            // lock is released.
            auto v = triple(g, 0, 255, "gains");
            py::gil_scoped_release nogil;
            c.set_gains(v);
          },
          "(red, green, blue) gains, 0..255.")
      .def_property(
          "gamma", py::cpp_function(&Camera::gamma, py::call_guard<py::gil_scoped_release>()),
          [](Camera& c, std::optional<float> g) {
            // None turns gamma off. Any given value must be finite and above zero.
            if (g) require(std::isfinite(*g) && *g > 0, "gamma must be a positive number (None: off)");
            py::gil_scoped_release nogil;
            c.set_gamma(g);
          },
          "Gamma correction, or None when off.")
      .def_property(
          "colour_offsets",
          [](const Camera& c) -> py::object {
            std::optional<std::array<int, 3>> o;
            {
              py::gil_scoped_release nogil;
              o = c.colour_offsets();
            }
            if (!o) return py::none();
            return py::make_tuple((*o)[0], (*o)[1], (*o)[2]);
          },
          [](Camera& c, std::optional<py::sequence> o) {
            std::optional<std::array<int, 3>> v;
            // Omitting the sequence, i.e. passing None, sends an empty value that switches the
            // offsets off.
            if (o) v = triple(*o, -255, 255, "colour_offsets");
            py::gil_scoped_release nogil;
            c.set_colour_offsets(v);
          },
          "(red, green, blue) offsets -255..255 the camera adds, or None when off.")
      .def_property("clear_view", &Camera::clear_view, &Camera::set_clear_view,
                    py::call_guard<py::gil_scoped_release>(), "The slower, sharper demosaic.")
      .def_property("mono", &Camera::mono, &Camera::set_mono, py::call_guard<py::gil_scoped_release>(),
                    "Black-and-white pictures.")
      .def_property("upside_down", &Camera::upside_down, &Camera::set_upside_down,
                    py::call_guard<py::gil_scoped_release>(), "Pictures turned upside down.")
      .def_property(
          "scale_mode", py::cpp_function(&Camera::scale_mode, py::call_guard<py::gil_scoped_release>()),
          [](Camera& c, int mode) {
            // Only modes 0, 1 and 2 are accepted.
            require_range(mode, 0, 2, "scale_mode");
            py::gil_scoped_release nogil;
            c.set_scale_mode(mode);
          },
          "The sensor's scale mode, 0..2.")
      .def(
          "capture",
          [](Camera& c, const std::string& kind, bool rgb) {
            CaptureKind k = CaptureKind::Colour;
            // "gray" is accepted as a spelling of "grey". Any kind that is not grey, gray or raw
            // must be exactly "rgb", which keeps the Colour default.
            if (kind == "grey" || kind == "gray")
              k = CaptureKind::Grey;
            else if (kind == "raw")
              k = CaptureKind::Raw;
            else
              require(kind == "rgb", "kind must be 'rgb', 'grey' or 'raw', not '" + kind + "'");
            Pixels p;
            {
              py::gil_scoped_release nogil;
              p = c.capture(k, rgb);
            }
            // to_array takes ownership of the captured pixels, so they are never copied into
            // Python memory.
            return to_array(std::move(p));
          },
          py::arg("kind") = "rgb", py::arg("rgb") = true,
          "One frame as a uint8 array, top row first: 'rgb' (H, W, 3) in RGB order (BGR with "
          "rgb=False; black-and-white pictures widened), 'grey' (H, W), 'raw' (H, W) Bayer RGGB samples.")
      .def(
          "save",
          [](Camera& c, const std::filesystem::path& path, int quality, bool raw) {
            const std::string ext = lower_extension(path);
            StillFormat f = StillFormat::Bmp;
            if (raw) {
              // Raw frames can only be saved as .bmp. For example, "a.jpg" with raw=True is
              // refused.
              require(ext == ".bmp", "a raw frame is saved as .bmp, not '" + ext + "'");
              f = StillFormat::RawBmp;
            } else if (ext == ".jpg" || ext == ".jpeg") {
              // "shot.JPG" lower-cases to ".jpg" and is saved as JPEG.
              f = StillFormat::Jpeg;
            } else {
              require(ext == ".bmp", "save writes .bmp, .jpg or .jpeg files, not '" + ext + "'");
            }
            // quality is checked even for BMP files.
            require_range(quality, 1, 100, "quality");
            py::gil_scoped_release nogil;
            c.save(path.string(), f, quality);
          },
          py::arg("path"), py::arg("quality") = 90, py::arg("raw") = false,
          "Captures a frame into a BMP or JPEG file, by the path's extension; raw=True saves the "
          "Bayer samples as a grey BMP.")
      .def(
          "record",
          [](Camera& c, const std::filesystem::path& path, std::optional<double> seconds,
             std::optional<int> frames) {
            // Comparing the two has_value() results acts as an exclusive or: passing neither
            // argument or both raises an error.
            require(seconds.has_value() != frames.has_value(), "record takes seconds= or frames=, one of them");
            if (seconds) require(std::isfinite(*seconds) && *seconds > 0, "seconds must be positive");
            if (frames) require(*frames > 0, "frames must be positive");
            py::gil_scoped_release nogil;
            // The returned count is converted to a Python object only after the lambda returns,
            // when nogil's destructor has already taken the lock back.
            return c.record(path.string(), seconds, frames, &python_interrupted);
          },
          py::arg("path"), py::kw_only(), py::arg("seconds") = py::none(), py::arg("frames") = py::none(),
          "Records an uncompressed AVI file of the live view for `seconds`, or until it holds at least "
          "`frames` frames; returns the frames it holds.")
      .def(
          "stream",
          [](std::shared_ptr<Camera> c, int max_queue, bool rgb, double timeout) {
            // A queue of zero frames is refused.
            require(max_queue >= 1, "max_queue must be at least 1");
            auto t = timeout_ms(timeout);
            py::gil_scoped_release nogil;
            // The Stream is given its own shared_ptr to the camera, so the camera stays alive for
            // as long as the stream exists.
            return std::make_unique<Stream>(std::move(c), std::size_t(max_queue), rgb, t);
          },
          py::arg("max_queue") = 4, py::arg("rgb") = true, py::arg("timeout") = 10.0,
          "Live frames as arrays with .sequence and .timestamp.")
      .def(
          "preview", [](std::shared_ptr<Camera> c) { return Preview{std::move(c)}; },
          "A context manager that keeps the live view (headless here) running, for frame_rate.")
      .def_property_readonly("frame_rate", &Camera::frame_rate, py::call_guard<py::gil_scoped_release>(),
                             "The live view's frames per second over its last two seconds.")
      .def(
          "auto_white_balance",
          [](Camera& c, int target, double timeout) {
            require_range(target, 1, 255, "target");
            auto t = timeout_ms(timeout);
            WhiteBalance wb;
            {
              py::gil_scoped_release nogil;
              wb = c.auto_white_balance(target, t, &python_interrupted);
            }
            // The WhiteBalance result is built from the library's numbers once the lock is held
            // again.
            return types().attr("WhiteBalance")(wb.red, wb.green, wb.blue, wb.exposure);
          },
          py::arg("target") = 180, py::arg("timeout") = 30.0,
          "Steers the gains (and exposure) until the picture's centre is neutral at `target`; "
          "keeps and returns WhiteBalance(red, green, blue, exposure).")
      .def(
          "auto_exposure",
          [](Camera& c, int target, double timeout) {
            require_range(target, 1, 255, "target");
            auto t = timeout_ms(timeout);
            py::gil_scoped_release nogil;
            return c.auto_exposure(target, t, &python_interrupted);
          },
          py::arg("target") = 180, py::arg("timeout") = 30.0,
          "Steers the exposure until the picture's centre averages `target`; keeps and returns it.")
      .def(
          "auto_focus",
          [](Camera& c, double timeout) {
            auto t = timeout_ms(timeout);
            py::gil_scoped_release nogil;
            return c.auto_focus(t, &python_interrupted);
          },
          py::arg("timeout") = 60.0, "Runs the focus search to its end; returns the frames it took.")
      .def(
          "focus",
          [](Camera& c, int steps, const std::string& direction) {
            // Steps run from 1 to 255, and the direction string becomes a flag that is true only
            // for "backward".
            require_range(steps, 1, 255, "steps");
            require(direction == "forward" || direction == "backward",
                    "direction must be 'forward' or 'backward', not '" + direction + "'");
            py::gil_scoped_release nogil;
            c.focus(steps, direction == "backward");
          },
          py::arg("steps"), py::arg("direction") = "forward", "Moves the focus motor.")
      .def(
          "light",
          [](Camera& c, int level) {
            // Level 0 turns the light off and 10 is the top level.
            require_range(level, 0, 10, "level");
            py::gil_scoped_release nogil;
            c.light(level);
          },
          py::arg("level"), "Sets the LED light, 0 (off) .. 10.")
      .def(
          "register",
          [](Camera& c, int n, std::optional<int> value) {
            require_range(n, 0, 255, "register");
            // Only a value that is given is checked, against 0..65535.
            if (value) require_range(*value, 0, 0xFFFF, "value");
            py::gil_scoped_release nogil;
            // A value writes the register and its absence reads it; either way, the camera's
            // answer is returned.
            return value ? c.write_register(n, *value) : c.read_register(n);
          },
          py::arg("n"), py::arg("value") = py::none(),
          "Reads register n, or writes `value` to it; returns what the camera answers.");
}
