// Read access to one raw RGGB frame (row 0 at the top, rows of exactly `width` bytes), optionally
// mirrored top-to-bottom. The mirror is a row mapping: the caller's bytes are never moved.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelm {

struct BayerSource {
  const std::uint8_t* data;
  int width;
  int height;
  bool mirrored;

  // The mirror must keep every row's parity so that the colours stay right. With an even height
  // rows i and H - i swap and row 0 (which has no partner) stays; with an odd height the plain
  // mirror H - 1 - i already keeps parity.
  int source_row(int y) const {
    if (!mirrored) return y;
    if (height % 2 != 0) return height - 1 - y;
    return y == 0 ? 0 : height - y;
  }
  const std::uint8_t* row(int y) const {
    return data + static_cast<std::size_t>(source_row(y)) * static_cast<std::size_t>(width);
  }
  int at(int y, int x) const { return row(y)[x]; }
};

}  // namespace kelm
