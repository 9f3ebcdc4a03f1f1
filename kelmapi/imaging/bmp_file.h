// Windows BMP files of the library's pictures: 14-byte file header, the bitmap info (40-byte
// header, plus the 1024-byte grey palette for 8-bit pictures), then the bottom-up pixel array.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelm {

// Writes `info` (the bitmap info header, with the palette when 8-bit: 40 or 1064 bytes) and
// `image_size` bytes of pixels. False when the file cannot be created or written now (a FIFO
// without a reader fails at once); a file that could not be fully written is removed, so no
// truncated picture is left behind.
bool write_bmp_file(const char* path, const std::uint8_t* info, std::size_t info_size,
                    const std::uint8_t* pixels, std::size_t image_size);

// Length of the bitmap info a BMP of this depth stores: 1064 at 8 bits, 40 at 24.
constexpr std::size_t bmp_info_size(int bits) { return bits == 8 ? 40 + 1024 : 40; }

}  // namespace kelm
