// Reads a recorded AVI back the way a player does, through libavformat and the rawvideo decoder,
// plus the few container facts a player never shows (RIFF chain, OpenDML chunks) and what
// ffprobe makes of the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kelm::test {

struct AviStreamFacts {
  int streams = 0;
  bool video = false;
  bool rawvideo = false;
  std::uint32_t codec_tag = 0;
  int width = 0;
  int height = 0;
  std::string pixel_format;  // av_get_pix_fmt_name of the stream
  int bits_per_coded_sample = 0;
  int time_base_num = 0;
  int time_base_den = 0;
  long packets = 0;
  long key_packets = 0;
  std::vector<int> packet_sizes;  // of every packet, in order
  std::vector<std::int64_t> pts;
};

// A decoded frame, top row first (what a player shows).
struct ShownFrame {
  int width = 0;
  int height = 0;
  std::string pixel_format;
  std::vector<std::vector<std::uint8_t>> rows;  // width * bytes per pixel each
  std::vector<std::uint32_t> palette;           // ARGB, PAL8 only
};

// Empty facts (streams 0) when the file does not open.
AviStreamFacts read_stream_facts(const std::filesystem::path& file);

// Decodes frame `index` (counting packets of stream 0). False when there is no such frame.
bool decode_frame(const std::filesystem::path& file, long index, ShownFrame& out);

// Every packet's payload, in order (small files only).
std::vector<std::vector<std::uint8_t>> read_packets(const std::filesystem::path& file);

// The fourcc form types of the top-level RIFF chunks ("AVI ", "AVIX", ...), from the file bytes.
std::vector<std::string> riff_forms(const std::filesystem::path& file);

// Whether `tag` occurs in the first `bytes` bytes of the file.
bool head_contains(const std::filesystem::path& file, const std::string& tag, std::size_t bytes);

// ffprobe's count of packets read from video stream 0; -1 when ffprobe fails.
long ffprobe_packet_count(const std::filesystem::path& file);

}  // namespace kelm::test
