// AviStreamWriter: one uncompressed AVI file with one video stream, through libavformat.
//
// The stream stores the view's pictures exactly as converted: bottom-up DIB rows padded to 4
// bytes, 24-bit blue-green-red or 8-bit indices into a grey palette, one packet of stride x height
// bytes per frame, every frame a key frame. Past 1 GiB libavformat continues in OpenDML (AVIX)
// RIFFs with index chunks, so files grow past 1, 2 and 4 GB.
//
// Frame rate: the header starts with the rate given to open() (15 when none was measured) and
// finish() rewrites it with the rate the frames really came at, so the file plays at the speed
// it was taken.
//
// Threads: not locked. open() on any thread; write_frame() and finish() afterwards on one thread
// at a time (the recorder's writer thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "avi_result.h"
#include "output_file.h"

struct AVFormatContext;
struct AVIOContext;
struct AVPacket;

namespace kelm {

class AviStreamWriter {
 public:
  ~AviStreamWriter();
  AviStreamWriter(const AviStreamWriter&) = delete;
  AviStreamWriter& operator=(const AviStreamWriter&) = delete;

  // Creates (or replaces) the file and writes its header. Ok and `out` set; FileError when the
  // path is empty or the file cannot be created or written now (a FIFO without a reader, a full
  // disk, a device that refuses data); StreamError when the stream cannot be added or memory runs
  // out; FormatError when the format (width, height, bit_count 8 or 24) cannot be set. On failure everything
  // opened so far is released and the file is removed. frames_per_second <= 0: 15.
  static AviResult open(const std::string& path, int width, int height, int bit_count,
                        double frames_per_second, std::unique_ptr<AviStreamWriter>& out);

  // Before the first frame only: starts the file over in another format (statuses as open()).
  // The file is left as it was when the format cannot be set.
  AviResult reformat(int width, int height, int bit_count);

  // Appends one frame of exactly frame_bytes(). 0, or libavformat's negative error code.
  int write_frame(const std::uint8_t* pixels);

  // Writes the indexes, sets the header's frame rate to measured_fps when it is above 0, and
  // closes the file. 0, or libavformat's negative error code (the file is closed either way).
  // Further calls return 0 and do nothing; the destructor finishes an unfinished file.
  int finish(double measured_fps = 0);
  // Closes the file without completing it and removes it (a recording that never started).
  void discard();

  std::size_t frame_bytes() const { return frame_bytes_; }
  // Bytes of the file so far (header, frames, chunk headers; after finish() the whole file).
  std::int64_t file_bytes() const;

 private:
  AviStreamWriter() = default;
  // The muxer, its I/O context and the header, on the open file. Statuses as open().
  AviResult begin(int width, int height, int bit_count);
  void end_muxer();
  struct ContextDeleter {
    void operator()(AVFormatContext* c) const;
  };
  struct IoDeleter {
    void operator()(AVIOContext* io) const;
  };
  struct PacketDeleter {
    void operator()(AVPacket* p) const;
  };
  // Destroyed bottom-up: the muxer before the I/O context before the file.
  OutputFile file_;
  int fd_ = -1;  // file_'s descriptor, which the I/O callbacks reach through their opaque pointer
  std::string path_;
  double frames_per_second_ = 0;
  std::unique_ptr<AVIOContext, IoDeleter> io_;
  std::unique_ptr<AVFormatContext, ContextDeleter> context_;
  std::unique_ptr<AVPacket, PacketDeleter> packet_;  // reused for every frame
  std::size_t frame_bytes_ = 0;
  std::int64_t next_index_ = 0;
  std::int64_t final_bytes_ = 0;
  bool header_written_ = false;
  bool finished_ = false;
};

}  // namespace kelm
