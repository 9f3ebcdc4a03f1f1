#include "avi_stream_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libavutil/pixfmt.h>
}

#include "bitmap_info.h"
#include "trace.h"

namespace kelm {

namespace {

constexpr int kFramesPerSecond = 15;  // nominal: the preview's real rate varies with exposure

// libavformat keeps a positive biHeight (rows stored bottom-up, as converted) only when the
// extradata ends in this marker; the marker itself is not written to the file.
constexpr char kBottomUp[] = "BottomUp";  // 9 bytes with the NUL
constexpr int kBottomUpBytes = sizeof(kBottomUp);
constexpr int kPaletteBytes = 256 * 4;

enum : int {
  kOk = 0,
  kFileError = 3,
  kNoMemory = 19,
  kStreamError = 23,
  kFormatError = 24,
};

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
  int done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, static_cast<std::size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? AVERROR(errno) : AVERROR(EIO);
    done += static_cast<int>(n);
  }
  return size;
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

AviStreamWriter::Fd::~Fd() {
  if (fd >= 0) ::close(fd);
}

AviStreamWriter::~AviStreamWriter() { finish(); }

int AviStreamWriter::open(const std::string& path, int width, int height, int bit_count,
                          std::unique_ptr<AviStreamWriter>& out) {
  out.reset();
  if (path.empty()) return kFileError;

  std::unique_ptr<AviStreamWriter> w(new (std::nothrow) AviStreamWriter());
  if (!w) return kNoMemory;
  w->file_.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (w->file_.fd < 0) {
    KELM_TRACE("AVI: cannot create %s: %s", path.c_str(), std::strerror(errno));
    return kFileError;
  }

  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
  if (buffer == nullptr) return kNoMemory;
  w->io_.reset(avio_alloc_context(buffer, kIoBufferBytes, 1, &w->file_.fd, nullptr, write_all, seek_file));
  if (!w->io_) {
    av_free(buffer);
    return kNoMemory;
  }
  w->io_->direct = 1;

  AVFormatContext* raw_context = nullptr;
  int err = avformat_alloc_output_context2(&raw_context, nullptr, "avi", nullptr);
  if (err < 0 || raw_context == nullptr) {
    KELM_TRACE("AVI: no muxer context: %s", av_error_text(err).c_str());
    return kNoMemory;
  }
  w->context_.reset(raw_context);
  AVFormatContext* ctx = w->context_.get();
  ctx->pb = w->io_.get();
  ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
  w->packet_.reset(av_packet_alloc());
  if (!w->packet_) return kNoMemory;

  AVStream* stream = avformat_new_stream(ctx, nullptr);
  if (stream == nullptr) {
    KELM_TRACE("AVI: cannot add the video stream to %s", path.c_str());
    return kStreamError;
  }

  const bool format_ok = width > 0 && height > 0 && (bit_count == 8 || bit_count == 24);
  const std::size_t frame_bytes =
      format_ok ? dib_stride(static_cast<std::size_t>(width), bit_count) * static_cast<std::size_t>(height) : 0;
  if (!format_ok || frame_bytes > static_cast<std::size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
    KELM_TRACE("AVI: unusable format %dx%d at %d bits", width, height, bit_count);
    return kFormatError;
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
    return kNoMemory;
  }
  stream->time_base = AVRational{1, kFramesPerSecond};
  stream->avg_frame_rate = AVRational{kFramesPerSecond, 1};
  stream->r_frame_rate = stream->avg_frame_rate;

  err = avformat_write_header(ctx, nullptr);
  if (err < 0) {
    KELM_TRACE("AVI: cannot set the stream format of %s: %s", path.c_str(), av_error_text(err).c_str());
    return kFormatError;
  }
  w->header_written_ = true;
  w->frame_bytes_ = frame_bytes;
  out = std::move(w);
  return kOk;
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

int AviStreamWriter::finish() {
  if (finished_ || file_.fd < 0) return 0;
  finished_ = true;
  int err = 0;
  if (header_written_) err = av_write_trailer(context_.get());
  if (io_) {
    avio_flush(io_.get());
    if (err == 0 && io_->error < 0) err = io_->error;
  }
  struct stat st {};
  if (::fstat(file_.fd, &st) == 0) final_bytes_ = st.st_size;
  if (::close(file_.fd) != 0 && err == 0) err = AVERROR(errno);
  file_.fd = -1;
  return err;
}

std::int64_t AviStreamWriter::file_bytes() const {
  if (finished_ || !io_) return final_bytes_;
  return avio_tell(io_.get());
}

}  // namespace kelm
