/*
 * Reads a written AVI back for the recorder tests: libavformat opens and probes it, and only
 * stream 0 is examined, for its parameters, its packets or one decoded frame. Every libav object
 * is held in a unique_ptr with a matching deleter, so each early return frees what was made. The
 * RIFF walk and the head search read the raw bytes with no library. The packet count runs the
 * separate ffprobe program, so that check does not share this process's demuxer.
 */
#include "avi_file_reader.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

namespace kelm::test {

namespace {

struct InputCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

// The context goes into in before the probe, so a failed probe after a successful open still
// closes it; either failure gives null.
Input open_input(const std::filesystem::path& file) {
  AVFormatContext* c = nullptr;
  if (avformat_open_input(&c, file.c_str(), nullptr, nullptr) < 0) return nullptr;
  Input in(c);
  if (avformat_find_stream_info(c, nullptr) < 0) return nullptr;
  return in;
}

struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};

// memcpy reads the four bytes in the machine's byte order without an unaligned access.
std::uint32_t read_le32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

// The facts keep their defaults when the file will not open, and stop at the stream count when
// there is no stream.
AviStreamFacts read_stream_facts(const std::filesystem::path& file) {
  AviStreamFacts f;
  Input in = open_input(file);
  if (!in) return f;
  f.streams = static_cast<int>(in->nb_streams);
  if (f.streams < 1) return f;
  const AVStream* st = in->streams[0];
  const AVCodecParameters* par = st->codecpar;
  f.video = par->codec_type == AVMEDIA_TYPE_VIDEO;
  f.rawvideo = par->codec_id == AV_CODEC_ID_RAWVIDEO;
  f.codec_tag = par->codec_tag;
  f.width = par->width;
  f.height = par->height;
  // An unknown format has no name and is stored as an empty string.
  const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format));
  f.pixel_format = name ? name : "";
  f.bits_per_coded_sample = par->bits_per_coded_sample;
  f.time_base_num = st->time_base.num;
  f.time_base_den = st->time_base.den;
  std::unique_ptr<AVPacket, PacketFree> pkt(av_packet_alloc());
  // Every packet of the file is read, and those of other streams are only released. The unref
  // after each one keeps the packet reusable.
  while (av_read_frame(in.get(), pkt.get()) >= 0) {
    if (pkt->stream_index == 0) {
      ++f.packets;
      if (pkt->flags & AV_PKT_FLAG_KEY) ++f.key_packets;
      f.packet_sizes.push_back(pkt->size);
      f.pts.push_back(pkt->pts);
    }
    av_packet_unref(pkt.get());
  }
  return f;
}

std::vector<std::vector<std::uint8_t>> read_packets(const std::filesystem::path& file) {
  std::vector<std::vector<std::uint8_t>> out;
  Input in = open_input(file);
  if (!in) return out;
  std::unique_ptr<AVPacket, PacketFree> pkt(av_packet_alloc());
  while (av_read_frame(in.get(), pkt.get()) >= 0) {
    if (pkt->stream_index == 0) out.emplace_back(pkt->data, pkt->data + pkt->size);
    av_packet_unref(pkt.get());
  }
  return out;
}

// Gives false when the file, a decoder or the frame at index is missing, or when any packet up to
// it fails to send or to yield a frame at once.
bool decode_frame(const std::filesystem::path& file, long index, ShownFrame& out) {
  Input in = open_input(file);
  if (!in || in->nb_streams < 1) return false;
  const AVCodecParameters* par = in->streams[0]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (codec == nullptr) return false;
  std::unique_ptr<AVCodecContext, CodecFree> dec(avcodec_alloc_context3(codec));
  if (!dec || avcodec_parameters_to_context(dec.get(), par) < 0 || avcodec_open2(dec.get(), codec, nullptr) < 0)
    return false;
  std::unique_ptr<AVPacket, PacketFree> pkt(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  // Every packet up to the wanted one goes through the decoder, as in a player: the palette
  // arrives as side data of the first packet only.
  long seen = 0;
  while (av_read_frame(in.get(), pkt.get()) >= 0) {
    if (pkt->stream_index != 0) {
      av_packet_unref(pkt.get());
      continue;
    }
    const int sent = avcodec_send_packet(dec.get(), pkt.get());
    av_packet_unref(pkt.get());
    if (sent < 0 || avcodec_receive_frame(dec.get(), frame.get()) < 0) return false;
    if (seen++ != index) continue;
    const auto fmt = static_cast<AVPixelFormat>(frame->format);
    const char* name = av_get_pix_fmt_name(fmt);
    out.pixel_format = name ? name : "";
    out.width = frame->width;
    out.height = frame->height;
    // BGR24 has 3 bytes a pixel and any other format is taken as 1. Each row copies width × that
    // many bytes, leaving out the linesize padding.
    const int bytes_per_pixel = fmt == AV_PIX_FMT_BGR24 ? 3 : 1;
    out.rows.clear();
    for (int y = 0; y < frame->height; ++y) {
      const std::uint8_t* row = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
      out.rows.emplace_back(row, row + frame->width * bytes_per_pixel);
    }
    out.palette.clear();
    if (fmt == AV_PIX_FMT_PAL8) {
      const auto* pal = reinterpret_cast<const std::uint32_t*>(frame->data[1]);
      // PAL8 keeps its 256-entry palette in data[1].
      out.palette.assign(pal, pal + 256);
    }
    return true;
  }
  return false;
}

std::vector<std::string> riff_forms(const std::filesystem::path& file) {
  std::vector<std::string> forms;
  std::ifstream in(file, std::ios::binary);
  const auto size = static_cast<std::uint64_t>(std::filesystem::file_size(file));
  std::uint64_t pos = 0;
  char head[12];
  // Each top-level chunk starts with 12 bytes: RIFF, a little-endian size and a form type. The
  // next chunk starts 8 + size further on, rounded up to even, so a size of 1001 at 0 leads to
  // 1010. The walk ends at the file's end or at the first header that is not RIFF.
  while (pos + 12 <= size) {
    in.seekg(static_cast<std::streamoff>(pos));
    if (!in.read(head, 12) || std::memcmp(head, "RIFF", 4) != 0) break;
    forms.emplace_back(head + 8, 4);
    pos += 8 + read_le32(head + 4);
    pos += pos & 1;
  }
  return forms;
}

bool head_contains(const std::filesystem::path& file, const std::string& tag, std::size_t bytes) {
  std::ifstream in(file, std::ios::binary);
  std::string head(bytes, '\0');
  in.read(head.data(), static_cast<std::streamsize>(bytes));
  // A file shorter than bytes leaves head holding only what was read.
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head.find(tag) != std::string::npos;
}

long ffprobe_packet_count(const std::filesystem::path& file) {
  const std::string cmd = "ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                          "stream=nb_read_packets -of csv=p=0 '" + file.string() + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return -1;
  long n = -1;
  // Gives -1 when the program cannot start, prints no number or exits with failure.
  if (std::fscanf(p, "%ld", &n) != 1) n = -1;
  return pclose(p) == 0 ? n : -1;
}

}  // namespace kelm::test
