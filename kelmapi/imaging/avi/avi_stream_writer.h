// AviStreamWriter: one uncompressed AVI file with one video stream, through libavformat.
//
// The stream stores the view's pictures exactly as converted: bottom-up DIB rows padded to 4
// bytes, 24-bit blue-green-red or 8-bit indices into a grey palette, one packet of stride x height
// bytes per frame, every frame a key frame, a nominal 15 frames per second. Past 1 GiB libavformat
// continues in OpenDML (AVIX) RIFFs with index chunks, so files grow past 1, 2 and 4 GB.
//
// Threads: not locked. open() on any thread; write_frame() and finish() afterwards on one thread
// at a time (the recorder's writer thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct AVFormatContext;
struct AVIOContext;
struct AVPacket;

namespace kelm {

class AviStreamWriter {
 public:
  ~AviStreamWriter();
  AviStreamWriter(const AviStreamWriter&) = delete;
  AviStreamWriter& operator=(const AviStreamWriter&) = delete;

  // Creates (or replaces) the file and writes its header. Status: 0 and `out` set; 3 when the
  // path is empty or the file cannot be created; 23 when the stream cannot be added; 24 when the
  // format (width, height, bit_count 8 or 24) cannot be set or the header cannot be written;
  // 19 when memory runs out. On failure everything opened so far is released.
  static int open(const std::string& path, int width, int height, int bit_count,
                  std::unique_ptr<AviStreamWriter>& out);

  // Appends one frame of exactly frame_bytes(). 0, or libavformat's negative error code.
  int write_frame(const std::uint8_t* pixels);

  // Writes the indexes and closes the file. 0, or libavformat's negative error code (the file is
  // closed either way). Further calls return 0 and do nothing; the destructor finishes an
  // unfinished file.
  int finish();

  std::size_t frame_bytes() const { return frame_bytes_; }
  // Bytes of the file so far (header, frames, chunk headers; after finish() the whole file).
  std::int64_t file_bytes() const;

 private:
  AviStreamWriter() = default;
  struct ContextDeleter {
    void operator()(AVFormatContext* c) const;
  };
  struct IoDeleter {
    void operator()(AVIOContext* io) const;
  };
  struct PacketDeleter {
    void operator()(AVPacket* p) const;
  };
  // Closes the file descriptor.
  struct Fd {
    int fd = -1;
    Fd() = default;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();
  };

  // Destroyed bottom-up: the muxer before the I/O context before the file.
  Fd file_;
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
