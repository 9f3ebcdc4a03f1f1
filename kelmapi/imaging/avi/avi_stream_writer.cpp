#include "avi_stream_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

#include "avi_frame_rate.h"
#include "bitmap_info.h"
#include "trace.h"

namespace kelm {

namespace {

// When nothing was measured yet: the nominal rate of the format's first description.
constexpr double kNominalFramesPerSecond = 15.0;

// libavformat keeps a positive biHeight (rows stored bottom-up, as converted) only when the
// extradata ends in this marker; the marker itself is not written to the file.
constexpr char kBottomUp[] = "BottomUp";  // 9 bytes with the NUL
constexpr int kBottomUpBytes = sizeof(kBottomUp);
constexpr int kPaletteBytes = 256 * 4;

// A frame rate as the header's rate over scale, to a thousandth of a frame per second.
AVRational frame_rate_of(double frames_per_second) {
  AVRational r{static_cast<int>(std::lround(frames_per_second * 1000)), 1000};
  if (r.num <= 0) r.num = 1;
  av_reduce(&r.num, &r.den, r.num, r.den, INT_MAX);
  return r;
}

std::string av_error_text(int err) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, text, sizeof(text));
  return text;
}

// Extradata of the stream: at 8 bits the grey palette (the stream format's colour table), then
// the bottom-up marker. av_malloc'd with the padding libavformat expects.
std::uint8_t* make_extradata(int bit_count, int& size) {
  const int palette = bit_count == 8 ? kPaletteBytes : 0;
  size = palette + kBottomUpBytes;
  auto* data = static_cast<std::uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
  if (data == nullptr) return nullptr;
  for (int i = 0; i < palette / 4; ++i) {
    const RgbQuad grey{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i),
                       static_cast<std::uint8_t>(i), 0};
    std::memcpy(data + i * 4, &grey, 4);
  }
  std::memcpy(data + palette, kBottomUp, kBottomUpBytes);
  return data;
}

// The file's bytes go through these two callbacks on a descriptor of our own. With `direct` set a
// frame reaches write() straight from the queue slot instead of being copied through the I/O
// buffer (libavformat's file protocol opened with AVIO_FLAG_DIRECT fails such writes with EIO).
int write_all(void* opaque, std::uint8_t* data, int size) {
  const int fd = *static_cast<const int*>(opaque);
  const int err = OutputFile::write_fully(fd, data, static_cast<std::size_t>(size));
  return err == 0 ? size : AVERROR(err);
}

std::int64_t seek_file(void* opaque, std::int64_t offset, int whence) {
  const int fd = *static_cast<const int*>(opaque);
  if (whence & AVSEEK_SIZE) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : AVERROR(errno);
  }
  const off_t pos = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
  return pos < 0 ? AVERROR(errno) : static_cast<std::int64_t>(pos);
}

constexpr int kIoBufferBytes = 64 * 1024;  // chunk headers and indexes; frames bypass it

}  // namespace

void AviStreamWriter::ContextDeleter::operator()(AVFormatContext* c) const { avformat_free_context(c); }

void AviStreamWriter::IoDeleter::operator()(AVIOContext* io) const {
  av_freep(&io->buffer);  // ours, possibly replaced by libavformat
  avio_context_free(&io);
}

void AviStreamWriter::PacketDeleter::operator()(AVPacket* p) const { av_packet_free(&p); }

AviStreamWriter::~AviStreamWriter() { finish(); }

AviResult AviStreamWriter::open(const std::string& path, int width, int height, int bit_count,
                                double frames_per_second, std::unique_ptr<AviStreamWriter>& out) {
  out.reset();
  if (path.empty()) return AviResult::FileError;

  std::unique_ptr<AviStreamWriter> w(new (std::nothrow) AviStreamWriter());
  if (!w) return AviResult::StreamError;
  if (!w->file_.open(path, /*read_back=*/true)) {  // the frame rate is patched at the end
    KELM_TRACE("AVI: cannot create %s: %s", path.c_str(), std::strerror(errno));
    return AviResult::FileError;
  }
  w->fd_ = w->file_.fd();
  w->path_ = path;
  w->frames_per_second_ = frames_per_second > 0 ? frames_per_second : kNominalFramesPerSecond;
  const AviResult status = w->begin(width, height, bit_count);
  if (status != AviResult::Ok) {
    w->discard();
    return status;
  }
  out = std::move(w);
  return AviResult::Ok;
}

AviResult AviStreamWriter::reformat(int width, int height, int bit_count) {
  if (finished_ || next_index_ != 0) return AviResult::FormatError;
  end_muxer();
  // The old header goes; a pipe or device cannot take its bytes back.
  if (!file_.regular() || ::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
    KELM_TRACE("AVI: %s cannot be started over in the new format", path_.c_str());
    return AviResult::FileError;
  }
  return begin(width, height, bit_count);
}

void AviStreamWriter::end_muxer() {
  packet_.reset();
  context_.reset();
  io_.reset();
  header_written_ = false;
  frame_bytes_ = 0;
}

AviResult AviStreamWriter::begin(int width, int height, int bit_count) {
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
  if (buffer == nullptr) return AviResult::StreamError;
  io_.reset(avio_alloc_context(buffer, kIoBufferBytes, 1, &fd_, nullptr, write_all, seek_file));
  if (!io_) {
    av_free(buffer);
    return AviResult::StreamError;
  }
  io_->direct = 1;
  // A pipe or a device cannot go back to complete the header: the muxer writes what it knows.
  if (!file_.regular()) io_->seekable = 0;

  AVFormatContext* raw_context = nullptr;
  int err = avformat_alloc_output_context2(&raw_context, nullptr, "avi", nullptr);
  if (err < 0 || raw_context == nullptr) {
    KELM_TRACE("AVI: no muxer context: %s", av_error_text(err).c_str());
    return AviResult::StreamError;
  }
  context_.reset(raw_context);
  AVFormatContext* ctx = context_.get();
  ctx->pb = io_.get();
  ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
  packet_.reset(av_packet_alloc());
  if (!packet_) return AviResult::StreamError;

  AVStream* stream = avformat_new_stream(ctx, nullptr);
  if (stream == nullptr) {
    KELM_TRACE("AVI: cannot add the video stream to %s", path_.c_str());
    return AviResult::StreamError;
  }

  const bool format_ok = width > 0 && height > 0 && (bit_count == 8 || bit_count == 24);
  const std::size_t frame_bytes =
      format_ok ? dib_stride(static_cast<std::size_t>(width), bit_count) * static_cast<std::size_t>(height) : 0;
  if (!format_ok || frame_bytes > static_cast<std::size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
    KELM_TRACE("AVI: unusable format %dx%d at %d bits", width, height, bit_count);
    return AviResult::FormatError;
  }
  AVCodecParameters* par = stream->codecpar;
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = AV_CODEC_ID_RAWVIDEO;
  par->codec_tag = 0;  // BI_RGB
  par->format = bit_count == 8 ? AV_PIX_FMT_PAL8 : AV_PIX_FMT_BGR24;
  par->bits_per_coded_sample = bit_count;
  par->width = width;
  par->height = height;
  par->extradata = make_extradata(bit_count, par->extradata_size);
  if (par->extradata == nullptr) {
    par->extradata_size = 0;
    return AviResult::StreamError;
  }
  const AVRational rate = frame_rate_of(frames_per_second_);
  stream->time_base = av_inv_q(rate);
  stream->avg_frame_rate = rate;
  stream->r_frame_rate = rate;

  err = avformat_write_header(ctx, nullptr);
  if (err >= 0) {
    // The header must reach the target now: a full disk or a device that refuses data is a file
    // that cannot be written, found at the start rather than at the first frame.
    avio_flush(io_.get());
    if (io_->error < 0) err = io_->error;
  }
  if (err < 0) {
    KELM_TRACE("AVI: cannot write the header of %s: %s", path_.c_str(), av_error_text(err).c_str());
    // Writing failed (the format itself was accepted above).
    return AviResult::FileError;
  }
  header_written_ = true;
  frame_bytes_ = frame_bytes;
  return AviResult::Ok;
}

void AviStreamWriter::discard() {
  end_muxer();
  finished_ = true;
  file_.discard();
  fd_ = -1;
}

int AviStreamWriter::write_frame(const std::uint8_t* pixels) {
  if (finished_ || !header_written_) return AVERROR(EINVAL);
  AVPacket* pkt = packet_.get();
  // Not reference-counted: av_write_frame passes the data through without a copy.
  pkt->data = const_cast<std::uint8_t*>(pixels);
  pkt->size = static_cast<int>(frame_bytes_);
  pkt->stream_index = 0;
  pkt->pts = next_index_;
  pkt->dts = next_index_;
  pkt->duration = 1;
  pkt->flags = AV_PKT_FLAG_KEY;
  const int err = av_write_frame(context_.get(), pkt);
  pkt->data = nullptr;
  pkt->size = 0;
  if (err < 0) return err;
  ++next_index_;
  return 0;
}

int AviStreamWriter::finish(double measured_fps) {
  if (finished_ || fd_ < 0) return 0;
  finished_ = true;
  int err = 0;
  if (header_written_) err = av_write_trailer(context_.get());
  if (io_) {
    avio_flush(io_.get());
    if (err == 0 && io_->error < 0) err = io_->error;
  }
  if (err == 0 && measured_fps > 0 && file_.regular()) {
    const AVRational rate = frame_rate_of(measured_fps);
    if (!rewrite_avi_frame_rate(fd_, rate.num, rate.den))
      KELM_TRACE("AVI: the frame rate of %s could not be set to %.3f", path_.c_str(), measured_fps);
  }
  struct stat st {};
  if (::fstat(fd_, &st) == 0) final_bytes_ = st.st_size;
  if (!file_.close() && err == 0) err = AVERROR(errno);
  fd_ = -1;
  return err;
}

std::int64_t AviStreamWriter::file_bytes() const {
  if (finished_ || !io_) return final_bytes_;
  return avio_tell(io_.get());
}

}  // namespace kelm
