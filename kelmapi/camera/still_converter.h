// The converter the one-shot captures of one camera share. It is made on the first still and
// kept, with its band workers, until the camera goes (KelmUninitialize), so a still costs the
// fetch and the conversion and no set-up: no buffer mapped and faulted in, no thread started.
//
// Every still sees what a freshly set-up converter would give: the format is set for each still
// and the bitmap header handed out is the set-up one (biSizeImage and biClrImportant 0), never
// the re-formatted header the converter itself keeps.
//
// Memory: the converter reserves FrameConverter::kBufferBytes (and its green plane) at the first
// still; pages are touched only as pictures are written there. A still with a caller's picture
// buffer is converted straight into that buffer, so the kept buffer holds only stills that go to
// a file alone (and the raw BMP); what stays resident is the largest of those so far.
//
// Threads: any thread. Stills of one camera take turns at the kept converter (`busy_`), one turn
// lasting while a still converts and hands its picture out (a file write included), never while
// the device is fetched from. A still that has waited `turn_limit` for its turn (another one's
// file write is stuck, or its message box waits for OK) converts with a converter of its own, on
// its own thread, as if nothing were kept. The band workers belong to the kept converter and are
// stopped and joined when this object is destroyed.
// Lock order: `mutex_` guards `busy_` only and is a leaf, never held while converting. A turn is
// taken with no other lock held (the view lock and the device link's lock are never held with
// it); during a turn only the converter's band pool lock is taken.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "bitmap_info.h"
#include "conversion_options.h"
#include "frame_converter.h"
#include "gamma_table.h"
#include "kelmapi.h"

namespace kelm {

// One converted still, valid during the delivery only.
struct Still {
  const std::uint8_t* pixels;  // bottom-up rows at `stride`, stride x height bytes
  std::size_t bytes;
  std::size_t stride;
  const BitmapInfo& info;  // header as set up for this still, grey palette
};

class StillConverter {
 public:
  // Longer than any still takes to convert and write.
  static constexpr std::chrono::milliseconds kTurnLimit{1000};

  explicit StillConverter(std::chrono::milliseconds turn_limit = kTurnLimit)
      : turn_limit_(turn_limit) {}
  StillConverter(const StillConverter&) = delete;
  StillConverter& operator=(const StillConverter&) = delete;

  // Converts the raw frame (width x height bytes) into a bit_count picture and calls
  // deliver(const Still&), which returns the still's status, with the converter held. `into`
  // (may be null) is where the caller wants the picture, stride x height bytes: it is converted
  // straight there, saving a copy, unless that memory overlaps the raw frame; Still::pixels says
  // where the picture is.
  // 2 when the size cannot be converted; 4 when no converter can be made or the frame not
  // converted; else what deliver returns.
  template <class Deliver>
  KelmStatus convert(int width, int height, int bit_count, const std::uint8_t* raw,
                     const ConversionOptions& options, const GammaTable& gamma, std::uint8_t* into,
                     Deliver&& deliver) {
    const Job job{width, height, bit_count, raw, options, gamma, into};
    BitmapInfo info;
    if (Turn turn(*this); turn.taken) {
      if (KelmStatus r = format_kept(job, info); r != KELM_OK) return r;
      return run(*converter_, info, job, deliver);
    }
    FrameConverter own(1);
    if (KelmStatus r = format(own, true, job, info); r != KELM_OK) return r;
    return run(own, info, job, deliver);
  }

 private:
  // The kept converter for one still, when it comes free within turn_limit_.
  struct Turn {
    explicit Turn(StillConverter& s);
    ~Turn();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    StillConverter& stills;
    bool taken = false;
  };

  struct Job {
    int width, height, bit_count;
    const std::uint8_t* raw;
    const ConversionOptions& options;
    const GammaTable& gamma;
    std::uint8_t* into;
  };

  // Sets c's format for the job (setup when fresh, else reformat) and fills `info` with the
  // set-up header and c's palette.
  static KelmStatus format(FrameConverter& c, bool fresh, const Job& job, BitmapInfo& info);
  // The same on the kept converter, made here on first use; the turn held.
  KelmStatus format_kept(const Job& job, BitmapInfo& info);
  static bool overlap(const std::uint8_t* a, std::size_t a_bytes, const std::uint8_t* b,
                      std::size_t b_bytes);

  template <class Deliver>
  static KelmStatus run(FrameConverter& c, const BitmapInfo& info, const Job& job, Deliver& deliver) {
    const std::size_t raw_bytes = std::size_t(job.width) * std::size_t(job.height);
    const bool direct = job.into != nullptr && !overlap(job.into, c.image_size(), job.raw, raw_bytes);
    const int produced = direct ? c.convert_into(job.into, job.raw, raw_bytes, job.options, job.gamma)
                                : c.convert(job.raw, raw_bytes, job.options, job.gamma);
    if (produced < 0) return KELM_ERR_FRAME;
    const std::uint8_t* pixels = direct ? job.into : c.picture();
    return deliver(Still{pixels, std::size_t(produced), c.stride(), info});
  }

  const std::chrono::milliseconds turn_limit_;
  std::mutex mutex_;  // a leaf, see the lock order above
  std::condition_variable turn_free_;
  bool busy_ = false;                          // guarded by mutex_: a still has the turn
  std::unique_ptr<FrameConverter> converter_;  // used only by the still that has the turn
};

}  // namespace kelm
