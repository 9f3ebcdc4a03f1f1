#include "camera_calibration.h"

#include <new>
#include <optional>
#include <utility>

#include "defect_map.h"
#include "flat_field.h"
#include "message_box.h"
#include "trace.h"

namespace kelm {

namespace {

// The dialog of a refused dark frame (too many bright samples: the lens was not covered).
constexpr const char* kTooManyDefectsText = "Operation Error!";
constexpr const char* kTooManyDefectsCaption = "ZARNAPI";

}  // namespace

KelmStatus CameraCalibration::load_noise(const char* path) {
  const CalibrationLoad load = load_calibration_bmp(path);
  if (!load.image) {
    // The old map is what the caller meant to replace: defect correction stops.
    KELM_TRACE("noise reference %s: %s; no defect map remains", path, load.error);
    drop_noise();
    return KELM_ERR_FILE;
  }
  std::optional<DefectMap> found;
  try {
    found = find_defects(*load.image);
  } catch (const std::bad_alloc&) {
    KELM_TRACE("noise reference %s: the defect map cannot be allocated", path);
    drop_noise();
    return KELM_ERR_ARGUMENT;  // 2, as for the flat field's offset block
  }
  std::shared_ptr<const DefectMap> map;
  if (found) {
    KELM_TRACE("noise reference %s: %zu defects", path, found->positions.size());
    map = std::make_shared<const DefectMap>(std::move(*found));
  }
  {
    std::lock_guard lock(mutex_);
    std::swap(noise_, map);
  }
  // The old map (now in `map`) dies here unless a frame in progress still holds it.
  if (!found) show_message_box(kTooManyDefectsText, kTooManyDefectsCaption);
  return KELM_OK;
}

KelmStatus CameraCalibration::load_brightness(const char* path) {
  const CalibrationLoad load = load_calibration_bmp(path);
  if (!load.image) {
    KELM_TRACE("brightness reference %s: %s; no flat field remains", path, load.error);
    drop_brightness();
    return KELM_ERR_FILE;
  }
  std::shared_ptr<const FlatField> field = compute_flat_field(*load.image);
  // 2 (the code's value, not its usual meaning) when the offset block cannot be allocated.
  const KelmStatus status = field ? KELM_OK : KELM_ERR_ARGUMENT;
  if (field)
    KELM_TRACE("brightness reference %s: means R %u G %u B %u, floored R %u G %u B %u", path,
               field->red.mean, field->green.mean, field->blue.mean, field->red.zeroed,
               field->green.zeroed, field->blue.zeroed);
  else
    KELM_TRACE("brightness reference %s: the offset block cannot be allocated", path);
  std::lock_guard lock(mutex_);
  std::swap(brightness_, field);
  return status;
}

void CameraCalibration::drop_noise() {
  std::shared_ptr<const DefectMap> old;
  {
    std::lock_guard lock(mutex_);
    std::swap(noise_, old);
  }
  // `old` dies here, outside the lock, unless a frame in progress still holds it.
}

void CameraCalibration::drop_brightness() {
  std::shared_ptr<const FlatField> old;
  {
    std::lock_guard lock(mutex_);
    std::swap(brightness_, old);
  }
}

std::shared_ptr<const DefectMap> CameraCalibration::defect_map() const {
  std::lock_guard lock(mutex_);
  return noise_;
}

std::shared_ptr<const FlatField> CameraCalibration::flat_field() const {
  std::lock_guard lock(mutex_);
  return brightness_;
}

void CameraCalibration::apply(std::uint8_t* raw, int width, int height, bool noise,
                              bool brightness) const {
  if (!raw || (!noise && !brightness)) return;
  std::shared_ptr<const DefectMap> map;
  std::shared_ptr<const FlatField> field;
  {
    std::lock_guard lock(mutex_);
    if (noise) map = noise_;
    if (brightness) field = brightness_;
  }
  if (map && map->matches(width, height)) correct_defects(*map, raw);
  if (field && field->matches(width, height)) apply_flat_field(*field, raw);
}

void CameraCalibration::apply_to_capture(const FrameRequest& request,
                                         const ConversionOptions& options) const {
  apply(request.info.Buffer, request.info.Width, request.info.Height,
        options.noiseInPreview || options.noiseInSave,
        options.brightnessInPreview || options.brightnessInSave);
}

void CameraCalibration::apply_to_preview(std::uint8_t* raw, int width, int height,
                                         const ConversionOptions& view_options) const {
  apply(raw, width, height, view_options.noiseInPreview != 0, view_options.brightnessInPreview != 0);
}

}  // namespace kelm
