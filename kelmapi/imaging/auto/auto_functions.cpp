/*
 * Forwards the set and running calls to the three loops under mutex_. step() measures the
 * untouched frame, draws the overlays and steps each loop; only after unlocking does it call the
 * report functions and the focus mover.
 */
#include "auto_functions.h"

#include <optional>

namespace kelm {

bool AutoFunctions::set_awb(std::int32_t start, std::int32_t target, AwbCallback fn,
                            void* user, bool preview_is_24bit) {
  std::lock_guard lock(mutex_);
  return awb_.set(start, target, fn, user, preview_is_24bit);
}

bool AutoFunctions::set_ae(std::int32_t start, std::int32_t target, AeCallback fn, void* user) {
  std::lock_guard lock(mutex_);
  return ae_.set(start, target, fn, user);
}

bool AutoFunctions::set_af(std::int32_t enable) {
  std::lock_guard lock(mutex_);
  return af_.set(enable);
}

bool AutoFunctions::awb_running() const {
  std::lock_guard lock(mutex_);
  return awb_.running();
}

bool AutoFunctions::ae_running() const {
  std::lock_guard lock(mutex_);
  return ae_.running();
}

bool AutoFunctions::af_running() const {
  std::lock_guard lock(mutex_);
  return af_.running();
}

bool AutoFunctions::step(AutoFrame& frame, AutoSettings& settings, FocusMover& mover, bool fresh) {
  std::optional<AwbReport> awb_report;
  std::optional<AeReport> ae_report;
  std::optional<FocusMove> focus_move;
  bool settings_changed = false;
  {
    std::lock_guard lock(mutex_);
    const AutoSettings before = settings;
    // Overlays follow the running flags alone, so stale frames get them too.
    const bool measuring = awb_.running() || ae_.running();
    const bool focusing = af_.running() && !frame.raw_display;

    // Measure everything on the picture as converted, before any overlay.
    const PixelWindow window = measurement_window(frame.width, frame.height);
    ChannelSums sums;
    if (measuring && fresh) sums = measure_window(frame, window);
    std::optional<std::uint64_t> sharp;
    // Stale or raw frames leave sharp empty, which af_.step treats as a frame not to judge.
    if (focusing && fresh) sharp = af_.measure(frame);

    if (measuring) darken_window(frame, window);
    if (focusing) draw_focus_marker(frame, focus_window(frame.width, frame.height));

    if (fresh && awb_.running()) {
      // White balance needs three channels: a grey picture (or one too small to measure) ends
      // the loop with the values it reached.
      awb_report = frame.bit_count == 24 && sums.pixels != 0 ? awb_.step(sums, settings)
                                                            : awb_.finish(settings);
    }
    if (fresh && ae_.running()) ae_report = ae_.step(sums, settings);
    // Called on stale frames too, so a raw picture still ends a running search.
    focus_move = af_.step(frame.raw_display, sharp);

    // Compared after both loops ran, so a change by either one marks earlier frames stale.
    settings_changed = settings != before;
  }
  // Called outside the lock, so a report function may call set_awb or set_ae again without
  // deadlocking on mutex_.
  if (awb_report && awb_report->fn) awb_report->fn(awb_report->result, awb_report->user);
  if (ae_report && ae_report->fn) ae_report->fn(ae_report->result, ae_report->user);
  if (focus_move) mover.move_focus(*focus_move);
  // A focus move alone also returns true, because the frames fetched before it do not show the new
  // position.
  return settings_changed || focus_move.has_value();
}

}  // namespace kelm
