/*
 * Counts the frames of one exact byte size in an AVI's video stream with libavformat. The file is
 * opened as AVI and the last video stream listed is taken. When that stream has index entries, the
 * entries are counted; otherwise every packet is read in order. The deleters close the input and
 * free the packet on every return.
 */
#include "avi_frames.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <memory>

namespace kelmcap {

namespace {

std::string av_text(int err) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, text, sizeof text);
  return text;
}

struct InputCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct PacketFreer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

}  // namespace

long long count_avi_frames(const std::string& path, std::size_t frame_bytes, std::string* error) {
  // The log level is global, so it stays quiet for the rest of the process.
  av_log_set_level(AV_LOG_QUIET);  // a damaged tail is reported by the count, not by libavformat
  AVFormatContext* raw = nullptr;
  if (int err = avformat_open_input(&raw, path.c_str(), av_find_input_format("avi"), nullptr); err < 0) {
    *error = "cannot read " + path + " as AVI: " + av_text(err);
    return -1;
  }
  std::unique_ptr<AVFormatContext, InputCloser> input(raw);
  int video = -1;
  for (unsigned i = 0; i < input->nb_streams; ++i)
    if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) video = int(i);
  if (video < 0) {
    *error = path + " holds no video stream";
    return -1;
  }

  AVStream* stream = input->streams[video];
  long long frames = 0;
  // Only entries of exactly frame_bytes count, so a truncated last frame is not counted.
  if (const int entries = avformat_index_get_entries_count(stream); entries > 0) {
    for (int i = 0; i < entries; ++i)
      if (std::size_t(avformat_index_get_entry(stream, i)->size) == frame_bytes) ++frames;
    return frames;
  }
  // No index: the recording was cut off before it could be closed. Read it as a player would.
  std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  if (!packet) {
    *error = "out of memory reading " + path;
    return -1;
  }
  // Each packet is unreferenced before the next read reuses the same AVPacket.
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == video && std::size_t(packet->size) == frame_bytes) ++frames;
    av_packet_unref(packet.get());
  }
  return frames;
}

}  // namespace kelmcap
