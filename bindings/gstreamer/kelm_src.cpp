// Lock order, once for the whole element:
//   settings lock (KelmSrcState::lock) -> the library's view lock -> its device lock
//   -> the mailbox's mutex, the object lock and the pool's lock (leaves).
// The library's callbacks run on its capture thread inside the view lock and take only leaves,
// so a property change that waits for the view lock never waits for them. Every library call
// is made with the settings lock held, which serialises them as the library expects.
#include "kelm_src.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include "camera.h"
#include "frame_delivery.h"
#include "frame_mailbox.h"
#include "picture_layout.h"

// Debug category for this element's log calls, set up in kelm_src_class_init under the name
// kelmsrc.
GST_DEBUG_CATEGORY_STATIC(kelm_src_debug);
#define GST_CAT_DEFAULT kelm_src_debug

using namespace kelm::gst;

namespace {

// The camera's five picture sizes, largest first: the default is the whole sensor.
constexpr int kSizes[][2] = {{2048, 1536}, {1600, 1200}, {1280, 1024}, {1024, 768}, {800, 600}};
// Default of the timeout property: ten seconds without a frame before create() fails.
constexpr guint kDefaultTimeoutMs = 10000;
// Until two frames have arrived the latency is reported for a full-sensor frame over USB 2.0.
constexpr GstClockTime kLatencyGuess = GST_SECOND / 12;
// Enough buffers for one being filled, one waiting and one downstream.
constexpr guint kMinBuffers = 3;

// Property ids; PROP_0 takes the value 0, which GObject does not accept as a property id.
enum {
  PROP_0,
  PROP_CAMERA,
  PROP_EXPOSURE,
  PROP_RED_GAIN,
  PROP_GREEN_GAIN,
  PROP_BLUE_GAIN,
  PROP_GAMMA,
  PROP_CLEAR_VIEW,
  PROP_OFFSET_X,
  PROP_OFFSET_Y,
  PROP_COLOUR_OFFSETS,
  PROP_AUTO_WHITE_BALANCE,
  PROP_AUTO_EXPOSURE,
  PROP_AUTO_FOCUS,
  PROP_LIGHT,
  PROP_TIMEOUT,
  PROP_SERIAL,
};

// Everything the element keeps, held behind one pointer so its C++ members are constructed and
// destroyed; the constructor gives delivery the element and this struct's mailbox.
struct KelmSrcState {
  explicit KelmSrcState(GstElement* element) : delivery(element, mailbox) {}
  std::mutex lock;  // the settings lock: everything below but the mailbox and delivery
  CameraSettings settings;
  guint timeout_ms = kDefaultTimeoutMs;
  std::unique_ptr<Camera> camera;
  // The negotiated picture layout, empty until set_caps.
  PictureLayout layout;
  GstBufferPool* pool = nullptr;
  bool view_stale = true;  // layout or pool changed since the view started
  bool awb_wanted = false, ae_wanted = false, af_wanted = false;  // passes waiting for a view
  // Set only when the library accepted a pass, cleared when its result is applied or a view
  // restarts; the auto properties read true while a pass is wanted or running.
  bool awb_running = false, ae_running = false;
  // Whether the latency message for the measured frame interval was posted since the camera was
  // opened.
  bool latency_posted = false;
  // Declared before delivery, which is built with a reference to it, so it exists first and is
  // destroyed last.
  FrameMailbox mailbox;
  FrameDelivery delivery;
};

}  // namespace

// GObject zero-fills the instance without running C++ constructors, hence the state pointer, made
// in kelm_src_init and deleted in kelm_src_finalize.
struct _KelmSrc {
  GstPushSrc parent;
  KelmSrcState* state;
};

G_DEFINE_TYPE(KelmSrc, kelm_src, GST_TYPE_PUSH_SRC)

namespace {

// Lists each format and size the window can take from the given offsets, BGR first and largest
// first, so the first structure, which negotiation prefers, is full-size colour; a size whose
// right or bottom edge passes the sensor is left out.
GstCaps* all_caps(int offset_x, int offset_y) {
  GstCaps* caps = gst_caps_new_empty();
  for (PictureFormat f : {PictureFormat::Bgr, PictureFormat::Gray8, PictureFormat::BayerRggb})
    for (const auto& s : kSizes)
      if (offset_x + s[0] <= kSensorWidth && offset_y + s[1] <= kSensorHeight)
        gst_caps_append(caps, PictureLayout{f, s[0], s[1]}.to_caps());
  return caps;
}

// The widest ranges the element may produce, with framerate 0/1 as the rate is not fixed; get_caps
// narrows them to the discrete sizes.
GstCaps* template_caps() {
  return gst_caps_from_string(
      "video/x-raw, format=(string){ BGR, GRAY8 }, width=(int)[ 800, 2048 ], height=(int)[ 600, 1536 ], "
      "framerate=(fraction)0/1; "
      "video/x-bayer, format=(string)rggb, width=(int)[ 800, 2048 ], height=(int)[ 600, 1536 ], "
      "framerate=(fraction)0/1");
}

// Maps why opening failed onto a GStreamer resource error, with the library's text as the message.
void post_open_error(KelmSrc* self, const OpenFailure& f) {
  switch (f.cause) {
    case OpenFailure::NoCamera:
      GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("%s", f.text.c_str()), (nullptr));
      break;
    case OpenFailure::Busy:
      GST_ELEMENT_ERROR(self, RESOURCE, BUSY, ("%s", f.text.c_str()), (nullptr));
      break;
    case OpenFailure::PermissionDenied:
      GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ_WRITE, ("%s", f.text.c_str()), (nullptr));
      break;
  }
}

// Runs on the capture thread inside the view lock, so it only hands the word to the mailbox, whose
// mutex is a leaf; apply_results picks it up on the streaming thread.
void on_white_balance(std::uint32_t result, void* state) {
  static_cast<KelmSrcState*>(state)->mailbox.put_white_balance(result);
}

void on_exposure(std::int32_t result, void* state) {
  static_cast<KelmSrcState*>(state)->mailbox.put_exposure(result);
}

// Settings lock held, view running.
void start_passes(KelmSrc* self, KelmSrcState& st) {
  if (st.awb_wanted) {
    st.awb_wanted = false;
    // The library balances colour pictures only and would ignore the request silently.
    if (st.layout.format != PictureFormat::Bgr) {
      GST_ELEMENT_WARNING(self, LIBRARY, SETTINGS,
                          ("Automatic white balance needs colour pictures (BGR); not started."), (nullptr));
    } else if (st.camera->start_white_balance(on_white_balance, &st) == KELM_OK) {
      st.awb_running = true;
    }
  }
  if (st.ae_wanted) {
    st.ae_wanted = false;
    if (st.camera->start_exposure(on_exposure, &st) == KELM_OK) st.ae_running = true;
  }
  if (st.af_wanted) {
    st.af_wanted = false;
    if (st.layout.format == PictureFormat::BayerRggb)
      GST_ELEMENT_WARNING(self, LIBRARY, SETTINGS, ("Automatic focus needs a demosaiced picture; not started."),
                          (nullptr));
    else
      st.camera->start_focus();
  }
}

// Stores one integer field and sends the whole settings record to an open camera; an unknown prop
// changes nothing but still re-sends the record.
void set_int_setting(KelmSrcState& st, guint prop, int value) {
  CameraSettings& s = st.settings;
  switch (prop) {
    case PROP_EXPOSURE: s.exposure = value; break;
    case PROP_RED_GAIN: s.gain[0] = value; break;
    case PROP_GREEN_GAIN: s.gain[1] = value; break;
    case PROP_BLUE_GAIN: s.gain[2] = value; break;
    case PROP_OFFSET_X: s.offset_x = value; break;
    case PROP_OFFSET_Y: s.offset_y = value; break;
    default: break;
  }
  if (st.camera) st.camera->apply_record(s);
}

// Each change is recorded in settings under the settings lock and, with a camera open, sent to it
// at once; Camera::open and start_view read the same settings later.
void kelm_src_set_property(GObject* object, guint prop, const GValue* value, GParamSpec* pspec) {
  KelmSrc* self = KELM_SRC(object);
  KelmSrcState& st = *self->state;
  bool offsets_changed = false;
  {
    std::lock_guard<std::mutex> lock(st.lock);
    CameraSettings& s = st.settings;
    switch (prop) {
      case PROP_CAMERA: s.camera = g_value_get_int(value); break;
      case PROP_EXPOSURE:
      case PROP_RED_GAIN:
      case PROP_GREEN_GAIN:
      case PROP_BLUE_GAIN:
        // Exposure is a signed property and the gains unsigned ones; all are stored as int.
        set_int_setting(st, prop, prop == PROP_EXPOSURE ? g_value_get_int(value) : int(g_value_get_uint(value)));
        break;
      case PROP_OFFSET_X:
      case PROP_OFFSET_Y: {
        const int v = g_value_get_int(value);
        const PictureLayout& l = st.layout;
        // A window running past the sensor's edge is refused, the old offsets stay.
        if (l.valid() && (prop == PROP_OFFSET_X ? v + l.width > kSensorWidth : v + l.height > kSensorHeight)) {
          GST_ELEMENT_WARNING(self, RESOURCE, SETTINGS,
                              ("Offset %d would move the %dx%d window past the sensor's edge; ignored.", v,
                               l.width, l.height),
                              (nullptr));
          break;
        }
        set_int_setting(st, prop, v);
        offsets_changed = true;
        break;
      }
      case PROP_GAMMA:
        s.gamma = g_value_get_double(value);
        if (st.camera) st.camera->apply_gamma(s.gamma);
        break;
      case PROP_CLEAR_VIEW:
        s.clear_view = g_value_get_boolean(value);
        if (st.camera) st.camera->apply_clear_view(s.clear_view);
        break;
      case PROP_COLOUR_OFFSETS: {
        const guint n = gst_value_array_get_size(value);
        if (n != 3) {
          GST_ELEMENT_WARNING(self, RESOURCE, SETTINGS,
                              ("colour-offsets takes three values (red, green, blue), got %u; ignored.", n),
                              (nullptr));
          break;
        }
        for (guint c = 0; c < 3; ++c)
          s.colour_offset[c] = std::clamp(g_value_get_int(gst_value_array_get_value(value, c)), -255, 255);
        if (st.camera) st.camera->apply_colour_offsets(s.colour_offset);
        break;
      }
      case PROP_LIGHT:
        s.light = g_value_get_int(value);
        if (st.camera) st.camera->apply_light(s.light);
        break;
      case PROP_AUTO_WHITE_BALANCE:
      case PROP_AUTO_EXPOSURE:
      case PROP_AUTO_FOCUS: {
        if (!g_value_get_boolean(value)) break;  // a pass ends by itself
        bool& wanted = prop == PROP_AUTO_WHITE_BALANCE ? st.awb_wanted
                       : prop == PROP_AUTO_EXPOSURE    ? st.ae_wanted
                                                       : st.af_wanted;
        wanted = true;
        // Without a running view the flag waits, and ensure_view starts the pass once the view is
        // up.
        if (st.camera && st.camera->viewing()) start_passes(self, st);
        break;
      }
      // create() reads it at the start of each call, so a change applies from the next frame.
      case PROP_TIMEOUT: st.timeout_ms = g_value_get_uint(value); break;
      default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop, pspec); break;
    }
  }
  // Other sizes may fit the sensor now, or no longer.
  if (offsets_changed) gst_pad_mark_reconfigure(GST_BASE_SRC_PAD(self));
}

// Reads under the settings lock, so a value apply_results writes on the streaming thread is seen
// whole.
void kelm_src_get_property(GObject* object, guint prop, GValue* value, GParamSpec* pspec) {
  KelmSrcState& st = *KELM_SRC(object)->state;
  std::lock_guard<std::mutex> lock(st.lock);
  const CameraSettings& s = st.settings;
  switch (prop) {
    case PROP_CAMERA: g_value_set_int(value, s.camera); break;
    case PROP_EXPOSURE: g_value_set_int(value, s.exposure); break;
    case PROP_RED_GAIN: g_value_set_uint(value, guint(s.gain[0])); break;
    case PROP_GREEN_GAIN: g_value_set_uint(value, guint(s.gain[1])); break;
    case PROP_BLUE_GAIN: g_value_set_uint(value, guint(s.gain[2])); break;
    case PROP_GAMMA: g_value_set_double(value, s.gamma); break;
    case PROP_CLEAR_VIEW: g_value_set_boolean(value, s.clear_view); break;
    case PROP_OFFSET_X: g_value_set_int(value, s.offset_x); break;
    case PROP_OFFSET_Y: g_value_set_int(value, s.offset_y); break;
    case PROP_COLOUR_OFFSETS:
      for (int c = 0; c < 3; ++c) {
        GValue v = G_VALUE_INIT;
        g_value_init(&v, G_TYPE_INT);
        g_value_set_int(&v, s.colour_offset[c]);
        // The array takes v over, so it is not unset here.
        gst_value_array_append_and_take_value(value, &v);
      }
      break;
    case PROP_AUTO_WHITE_BALANCE: g_value_set_boolean(value, st.awb_wanted || st.awb_running); break;
    case PROP_AUTO_EXPOSURE: g_value_set_boolean(value, st.ae_wanted || st.ae_running); break;
    // Focus has no running flag: it reads true only from the write until start_passes starts the
    // search.
    case PROP_AUTO_FOCUS: g_value_set_boolean(value, st.af_wanted); break;
    case PROP_LIGHT: g_value_set_int(value, s.light); break;
    case PROP_TIMEOUT: g_value_set_uint(value, st.timeout_ms); break;
    // Null while no camera is open; g_value_set_string copies the text.
    case PROP_SERIAL: g_value_set_string(value, st.camera ? st.camera->serial().c_str() : nullptr); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop, pspec); break;
  }
}

// Opens the camera from the current settings; the view itself starts in the first create(), once
// caps and a pool exist.
gboolean kelm_src_start(GstBaseSrc* src) {
  KelmSrc* self = KELM_SRC(src);
  KelmSrcState& st = *self->state;
  OpenFailure failure;
  {
    std::lock_guard<std::mutex> lock(st.lock);
    st.camera = Camera::open(st.settings, &failure);
    if (st.camera) {
      GST_INFO_OBJECT(self, "opened camera %d, serial %s", st.camera->index(), st.camera->serial().c_str());
      // Makes ensure_view start a view on this camera, and lets a newly measured latency be
      // posted.
      st.view_stale = true;
      st.latency_posted = false;
    }
  }
  if (!self->state->camera) {
    post_open_error(self, failure);
    return FALSE;
  }
  // Undoes the flushing stop() left set, so take() waits again.
  st.mailbox.set_flushing(false);
  return TRUE;
}

// Flushing goes first, outside the settings lock, so a create() waiting in take() returns; the
// camera is destroyed before the delivery drops its pool, so no callback can still copy into it.
gboolean kelm_src_stop(GstBaseSrc* src) {
  KelmSrcState& st = *KELM_SRC(src)->state;
  st.mailbox.set_flushing(true);
  std::lock_guard<std::mutex> lock(st.lock);
  st.camera.reset();  // stops the view: no callback runs after this
  st.delivery.reset();
  if (st.pool) gst_object_unref(st.pool);
  st.pool = nullptr;
  // With no layout and no pool, ensure_view answers not-negotiated until caps and allocation are
  // done again.
  st.layout = {};
  st.awb_running = st.ae_running = false;
  st.mailbox.clear();
  return TRUE;
}

// Caps follow the current offsets; with a filter, GST_CAPS_INTERSECT_FIRST keeps the filter's
// order of preference.
GstCaps* kelm_src_get_caps(GstBaseSrc* src, GstCaps* filter) {
  KelmSrcState& st = *KELM_SRC(src)->state;
  GstCaps* caps;
  {
    std::lock_guard<std::mutex> lock(st.lock);
    caps = all_caps(st.settings.offset_x, st.settings.offset_y);
  }
  if (filter) {
    GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(caps);
    caps = both;
  }
  return caps;
}

// Takes only a layout this camera makes that fits the sensor from the current offsets; view_stale
// is set only for a new layout, so renegotiating the same caps keeps the view running.
gboolean kelm_src_set_caps(GstBaseSrc* src, GstCaps* caps) {
  KelmSrc* self = KELM_SRC(src);
  KelmSrcState& st = *self->state;
  PictureLayout layout;
  if (!PictureLayout::from_caps(caps, &layout)) {
    GST_ERROR_OBJECT(self, "caps %" GST_PTR_FORMAT " are not a picture of this camera", caps);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(st.lock);
  if (st.settings.offset_x + layout.width > kSensorWidth || st.settings.offset_y + layout.height > kSensorHeight)
    return FALSE;
  if (!(layout == st.layout)) st.view_stale = true;
  st.layout = layout;
  return TRUE;
}

// Builds the element's own pool for the negotiated layout and puts it first in the query; max 0
// leaves the pool unbounded.
gboolean kelm_src_decide_allocation(GstBaseSrc* src, GstQuery* query) {
  KelmSrcState& st = *KELM_SRC(src)->state;
  GstCaps* caps = nullptr;
  gst_query_parse_allocation(query, &caps, nullptr);
  PictureLayout layout;
  if (!PictureLayout::from_caps(caps, &layout)) return FALSE;
  guint min = kMinBuffers, max = 0;
  if (gst_query_get_n_allocation_pools(query) > 0) {
    guint size = 0, down_min = 0, down_max = 0;
    gst_query_parse_nth_allocation_pool(query, 0, nullptr, &size, &down_min, &down_max);
    // Downstream may ask for more buffers than three, never fewer: down_min 4 gives min 4,
    // down_min 2 keeps 3.
    min = std::max(min, down_min);
  }
  // Our own pool: its buffers have exactly the stride GStreamer's video info expects, which a
  // downstream pool with its own alignment would not promise.
  GstBufferPool* pool = gst_buffer_pool_new();
  GstStructure* config = gst_buffer_pool_get_config(pool);
  gst_buffer_pool_config_set_params(config, caps, guint(layout.size()), min, max);
  if (!gst_buffer_pool_set_config(pool, config)) {
    gst_object_unref(pool);
    return FALSE;
  }
  if (gst_query_get_n_allocation_pools(query) > 0)
    gst_query_set_nth_allocation_pool(query, 0, pool, guint(layout.size()), min, max);
  else
    gst_query_add_allocation_pool(query, pool, guint(layout.size()), min, max);
  std::lock_guard<std::mutex> lock(st.lock);
  if (st.pool) gst_object_unref(st.pool);
  st.pool = pool;  // the query holds its own reference
  // ensure_view then reconfigures the delivery with this pool before the next frame.
  st.view_stale = true;
  return TRUE;
}

// Answers latency itself: live, with minimum and maximum both one frame interval, e.g. an interval
// of 1/15 s reports about 67 ms and, before a measurement, the guess of 1/12 s about 83 ms; other
// queries go to GstBaseSrc.
gboolean kelm_src_query(GstBaseSrc* src, GstQuery* query) {
  KelmSrc* self = KELM_SRC(src);
  if (GST_QUERY_TYPE(query) == GST_QUERY_LATENCY) {
    const GstClockTime measured = self->state->delivery.frame_interval();
    // A frame waits at most one interval in the mailbox before it is pushed.
    const GstClockTime latency = measured > 0 ? measured : kLatencyGuess;
    gst_query_set_latency(query, TRUE, latency, latency);
    GST_DEBUG_OBJECT(self, "latency %" GST_TIME_FORMAT, GST_TIME_ARGS(latency));
    return TRUE;
  }
  return GST_BASE_SRC_CLASS(kelm_src_parent_class)->query(src, query);
}

// GstBaseSrc calls this to free a create() blocked in take(); frames are dropped until unlock_stop
// clears the flag.
gboolean kelm_src_unlock(GstBaseSrc* src) {
  KELM_SRC(src)->state->mailbox.set_flushing(true);
  return TRUE;
}

gboolean kelm_src_unlock_stop(GstBaseSrc* src) {
  KELM_SRC(src)->state->mailbox.set_flushing(false);
  return TRUE;
}

// Streaming thread: (re)starts the view when the layout or the pool changed.
GstFlowReturn ensure_view(KelmSrc* self) {
  KelmSrcState& st = *self->state;
  std::lock_guard<std::mutex> lock(st.lock);
  // No camera means stop() ran, so the stream is flushing.
  if (!st.camera) return GST_FLOW_FLUSHING;
  if (!st.view_stale && st.camera->viewing()) return GST_FLOW_OK;
  if (!st.pool || !st.layout.valid()) return GST_FLOW_NOT_NEGOTIATED;
  st.camera->stop_view();
  st.mailbox.clear();
  st.delivery.configure(st.layout, st.pool);
  if (KelmStatus r = st.camera->start_view(st.settings, st.layout, &FrameDelivery::on_frame, &st.delivery);
      r != KELM_OK) {
    GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("The camera's live view could not be started (status %d).", int(r)),
                      (nullptr));
    return GST_FLOW_ERROR;
  }
  st.view_stale = false;
  st.awb_running = st.ae_running = false;
  start_passes(self, st);
  return GST_FLOW_OK;
}

// Streaming thread: stores what an automatic loop found, sends it back to the camera as the
// viewer does, and tells the application.
void apply_results(KelmSrc* self, const AutoResults& r) {
  KelmSrcState& st = *self->state;
  CameraSettings s;
  {
    std::lock_guard<std::mutex> lock(st.lock);
    if (r.white_balance) {
      const std::uint32_t w = *r.white_balance;
      for (int c = 0; c < 3; ++c) st.settings.gain[c] = int((w >> (8 * c)) & 0xFF);
      st.settings.exposure = int(w >> 24) * 2;
      st.awb_running = false;
    }
    if (r.exposure) {
      st.settings.exposure = *r.exposure;
      st.ae_running = false;
    }
    if (st.camera) st.camera->apply_record(st.settings);
    s = st.settings;
  }
  GObject* object = G_OBJECT(self);
  if (r.white_balance) {
    for (const char* p : {"red-gain", "green-gain", "blue-gain", "exposure", "auto-white-balance"})
      g_object_notify(object, p);
    gst_element_post_message(
        GST_ELEMENT(self),
        gst_message_new_element(GST_OBJECT(self),
                                gst_structure_new("kelm-auto-white-balance", "red-gain", G_TYPE_UINT, guint(s.gain[0]),
                                                  "green-gain", G_TYPE_UINT, guint(s.gain[1]), "blue-gain",
                                                  G_TYPE_UINT, guint(s.gain[2]), "exposure", G_TYPE_INT,
                                                  s.exposure, nullptr)));
  }
  if (r.exposure) {
    g_object_notify(object, "exposure");
    g_object_notify(object, "auto-exposure");
    gst_element_post_message(GST_ELEMENT(self),
                             gst_message_new_element(GST_OBJECT(self),
                                                     gst_structure_new("kelm-auto-exposure", "exposure", G_TYPE_INT,
                                                                       *r.exposure, nullptr)));
  }
}

// Starts or restarts the view when needed, then waits for a frame; loop results that arrive
// meanwhile are applied and the wait goes on towards the same deadline.
GstFlowReturn kelm_src_create(GstPushSrc* src, GstBuffer** out) {
  KelmSrc* self = KELM_SRC(src);
  KelmSrcState& st = *self->state;
  if (GstFlowReturn r = ensure_view(self); r != GST_FLOW_OK) return r;
  guint timeout_ms;
  {
    std::lock_guard<std::mutex> lock(st.lock);
    timeout_ms = st.timeout_ms;
  }
  using Clock = std::chrono::steady_clock;
  // One deadline for the whole call: with a 10000 ms timeout and results after 3000 ms, the next
  // take() waits at most about 7000 ms.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    GstBuffer* buffer = nullptr;
    AutoResults results;
    // A passed deadline gives a wait of 0, so take() returns at once with what is there or
    // Timeout.
    switch (st.mailbox.take(std::max(left, std::chrono::milliseconds(0)), &buffer, &results)) {
      case FrameMailbox::Wait::Flushing: return GST_FLOW_FLUSHING;
      case FrameMailbox::Wait::Results: apply_results(self, results); continue;
      case FrameMailbox::Wait::Timeout: {
        int index = -1;
        {
          std::lock_guard<std::mutex> lock(st.lock);
          if (st.camera) index = st.camera->index();
        }
        GST_ELEMENT_ERROR(self, RESOURCE, READ,
                          ("No picture from camera %d for %u ms: it was unplugged or stopped answering.", index,
                           timeout_ms),
                          ("the timeout property sets how long to wait for it to come back"));
        return GST_FLOW_ERROR;
      }
      case FrameMailbox::Wait::Frame: break;
    }
    // GST_BUFFER_OFFSET holds the delivery's frame number; the message goes out once, from frame
    // eight with a measured interval, and makes the pipeline query latency again, which
    // kelm_src_query answers with the measurement.
    if (!st.latency_posted && st.delivery.frame_interval() > 0 && GST_BUFFER_OFFSET(buffer) >= 8) {
      // The first measured rate replaces the guess the pipeline was configured with.
      st.latency_posted = true;
      gst_element_post_message(GST_ELEMENT(self), gst_message_new_latency(GST_OBJECT(self)));
    }
    // The last buffer before num-buffers' EOS: the camera need not stream into nothing until the
    // application gets round to stopping the pipeline.
    if (GST_BASE_SRC(src)->num_buffers_left == 0) {
      std::lock_guard<std::mutex> lock(st.lock);
      if (st.camera) st.camera->stop_view();
      // Marks the view for restart, so ensure_view starts it again if streaming goes on.
      st.view_stale = true;
    }
    *out = buffer;
    return GST_FLOW_OK;
  }
}

// Deleting the state destroys delivery, mailbox and camera in reverse order of declaration before
// GObject finalises the instance.
void kelm_src_finalize(GObject* object) {
  KelmSrc* self = KELM_SRC(object);
  delete self->state;
  self->state = nullptr;
  G_OBJECT_CLASS(kelm_src_parent_class)->finalize(object);
}

// Flags for properties that may change while PLAYING; set_property applies them to the open
// camera.
constexpr GParamFlags kLive = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);

}  // namespace

// Property defaults come from a default-built CameraSettings, so they match what the camera is
// opened with.
static void kelm_src_class_init(KelmSrcClass* klass) {
  GObjectClass* object = G_OBJECT_CLASS(klass);
  GstElementClass* element = GST_ELEMENT_CLASS(klass);
  GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);
  GstPushSrcClass* push = GST_PUSH_SRC_CLASS(klass);

  object->set_property = kelm_src_set_property;
  object->get_property = kelm_src_get_property;
  object->finalize = kelm_src_finalize;

  const CameraSettings d;
  // MUTABLE_READY: only Camera::open in start() reads the index.
  g_object_class_install_property(
      object, PROP_CAMERA,
      g_param_spec_int("camera", "Camera", "Index of the camera to open (-1: the first free one); read when starting",
                       -1, 63, d.camera, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY)));
  g_object_class_install_property(
      object, PROP_EXPOSURE,
      g_param_spec_int("exposure", "Exposure", "Exposure in the camera's units (the device adds 20)", 0, 1000000,
                       d.exposure, kLive));
  g_object_class_install_property(object, PROP_RED_GAIN,
                                  g_param_spec_uint("red-gain", "Red gain", "Gain of the red samples", 0, 255,
                                                    guint(d.gain[0]), kLive));
  g_object_class_install_property(object, PROP_GREEN_GAIN,
                                  g_param_spec_uint("green-gain", "Green gain", "Gain of the green samples", 0, 255,
                                                    guint(d.gain[1]), kLive));
  g_object_class_install_property(object, PROP_BLUE_GAIN,
                                  g_param_spec_uint("blue-gain", "Blue gain", "Gain of the blue samples", 0, 255,
                                                    guint(d.gain[2]), kLive));
  g_object_class_install_property(
      object, PROP_GAMMA,
      g_param_spec_double("gamma", "Gamma", "Gamma of the picture (1.0: no gamma table)", 0.01, 10.0, d.gamma, kLive));
  g_object_class_install_property(
      object, PROP_CLEAR_VIEW,
      g_param_spec_boolean("clear-view", "Clear view", "Edge-preserving demosaic (slower, sharper)", d.clear_view,
                           kLive));
  // The upper limit leaves room for the smallest size, 800 wide, so at least that size always fits
  // from any allowed offset.
  g_object_class_install_property(
      object, PROP_OFFSET_X,
      g_param_spec_int("offset-x", "Offset X",
                       "Left edge of the sensor window; the sizes offered are those that fit the sensor from here",
                       0, kSensorWidth - kSizes[4][0], d.offset_x, kLive));
  g_object_class_install_property(
      object, PROP_OFFSET_Y,
      g_param_spec_int("offset-y", "Offset Y",
                       "Top edge of the sensor window; the sizes offered are those that fit the sensor from here",
                       0, kSensorHeight - kSizes[4][1], d.offset_y, kLive));
  g_object_class_install_property(
      object, PROP_COLOUR_OFFSETS,
      gst_param_spec_array("colour-offsets", "Colour offsets",
                           "Red, green and blue offsets added by the camera, -255..255 each, e.g. \"<10,0,-5>\" "
                           "(all 0: off)",
                           g_param_spec_int("offset", "Offset", "One colour offset", -255, 255, 0,
                                            GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)),
                           kLive));
  g_object_class_install_property(
      object, PROP_AUTO_WHITE_BALANCE,
      g_param_spec_boolean("auto-white-balance", "Auto white balance",
                           "Writing true runs one white-balance pass (BGR only); reads true until it ends. The "
                           "result is posted as the element message \"kelm-auto-white-balance\" (red-gain, "
                           "green-gain, blue-gain, exposure) and updates those properties",
                           FALSE, kLive));
  g_object_class_install_property(
      object, PROP_AUTO_EXPOSURE,
      g_param_spec_boolean("auto-exposure", "Auto exposure",
                           "Writing true runs one exposure pass; reads true until it ends. The result is posted as "
                           "the element message \"kelm-auto-exposure\" (exposure) and updates that property",
                           FALSE, kLive));
  g_object_class_install_property(
      object, PROP_AUTO_FOCUS,
      g_param_spec_boolean("auto-focus", "Auto focus",
                           "Writing true runs one focus search with the camera's motor (the camera reports no "
                           "result; reads true only until the search is started)",
                           FALSE, kLive));
  g_object_class_install_property(
      object, PROP_LIGHT,
      g_param_spec_int("light", "Light", "Level of the camera's LED light, 0..10 (-1: leave it as it is)", -1, 10,
                       d.light, kLive));
  // At least 100 ms, so the wait for a frame cannot be set to zero.
  g_object_class_install_property(
      object, PROP_TIMEOUT,
      g_param_spec_uint("timeout", "Timeout",
                        "Milliseconds without a picture (camera unplugged and not back) before the stream fails",
                        100, G_MAXUINT, kDefaultTimeoutMs, kLive));
  g_object_class_install_property(
      object, PROP_SERIAL,
      g_param_spec_string("serial", "Serial", "Serial number of the open camera (null when none is open)", nullptr,
                          GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));

  gst_element_class_set_static_metadata(element, "Kelm camera source", "Source/Video",
                                        "Live pictures of a Kelm USB 2.0 raw-Bayer colour camera (or kelm-simcam)",
                                        "Kelm developers <dev@kelm.invalid>");
  GstCaps* caps = template_caps();
  // The template keeps its own reference to the caps, so this one is dropped.
  gst_element_class_add_pad_template(element, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
  gst_caps_unref(caps);

  base->start = kelm_src_start;
  base->stop = kelm_src_stop;
  base->get_caps = kelm_src_get_caps;
  base->set_caps = kelm_src_set_caps;
  base->decide_allocation = kelm_src_decide_allocation;
  base->query = kelm_src_query;
  base->unlock = kelm_src_unlock;
  base->unlock_stop = kelm_src_unlock_stop;
  push->create = kelm_src_create;

  GST_DEBUG_CATEGORY_INIT(kelm_src_debug, "kelmsrc", 0, "Kelm camera source");
}

// Live source in time format; do-timestamp is off because the delivery stamps each buffer with the
// running time of its arrival.
static void kelm_src_init(KelmSrc* self) {
  self->state = new KelmSrcState(GST_ELEMENT(self));
  gst_base_src_set_live(GST_BASE_SRC(self), TRUE);
  gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
  gst_base_src_set_do_timestamp(GST_BASE_SRC(self), FALSE);
}

// Rank none keeps autoplugging from picking it; pipelines name kelmsrc.
gboolean kelm_src_register(GstPlugin* plugin) {
  return gst_element_register(plugin, "kelmsrc", GST_RANK_NONE, KELM_TYPE_SRC);
}
