// The defect-pixel and flat-field references of one camera object, and their application to raw
// frames: those fetched on demand (the capture exports, on the caller's thread) and the live
// preview's (the view's capture thread).
//
// How the view calls it (as the PreviewCorrection it was handed in ViewStart): once per live
// frame, on its capture thread and inside the per-frame sequence, right after the raw frame has
// arrived and before it is converted:
//
//   correction->apply_to_preview(raw, request.info.Width, request.info.Height, options);
//
// with the view's own copy of the options (only noiseInPreview and brightnessInPreview are
// looked at). The view needs no lock of its own for this: the call takes a snapshot of the two
// references, so a calibration call on the caller's thread may replace or drop a reference at
// any moment; the frame in progress keeps the old one alive until it is done.
//
// Lock order: the snapshot lock below is a leaf. It is held only to copy or swap the two
// pointers, never while a file is read, a frame is corrected or a message box is shown; the
// capture thread takes it under the view lock, the caller's thread with no lock held.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "camera_view.h"
#include "conversion_options.h"
#include "frame_request.h"
#include "kelmapi.h"

namespace kelm {

// defect_map.h and flat_field.h; kept out of this header.
struct DefectMap;
struct FlatField;

class CameraCalibration final : public PreviewCorrection {
 public:
  CameraCalibration() = default;
  CameraCalibration(const CameraCalibration&) = delete;
  CameraCalibration& operator=(const CameraCalibration&) = delete;

  // Caller's thread. Replace the reference of that kind with the BMP file at `path`.
  // Noise: 0 loaded; 0 also when the dark frame has more than 2000 defects, after the
  // "Operation Error!" message box, and then no defect map remains. Both: 2 when the map or the
  // offset block cannot be allocated. Both: 3 when the file is missing, unreadable or not a
  // consistent 8-bit BMP. On every failure no reference of that kind remains, so corrections of
  // that kind stop (the previous reference is what the caller was replacing).
  KelmStatus load_noise(const char* path);
  KelmStatus load_brightness(const char* path);

  // Caller's thread: a frame fetched into request.info.Buffer (Width x Height bytes) is
  // corrected when the preview or the save switch of a kind is on and that reference matches
  // its size; defects first, flat field second.
  void apply_to_capture(const FrameRequest& request, const ConversionOptions& options) const;

  // Any thread (the view's capture thread): the same for a live frame, with the preview
  // switches only.
  void apply_to_preview(std::uint8_t* raw, int width, int height,
                        const ConversionOptions& view_options) const override;

  // Snapshots, for inspection.
  std::shared_ptr<const DefectMap> defect_map() const;
  std::shared_ptr<const FlatField> flat_field() const;

 private:
  void apply(std::uint8_t* raw, int width, int height, bool noise, bool brightness) const;
  void drop_noise();
  void drop_brightness();

  mutable std::mutex mutex_;  // guards the two pointers only (a leaf lock, see above)
  std::shared_ptr<const DefectMap> noise_;
  std::shared_ptr<const FlatField> brightness_;
};

}  // namespace kelm
