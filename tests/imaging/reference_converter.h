// A plain, whole-frame implementation of the raw-to-picture conversion, written step by step in
// the documented order (mirror in place, demosaic, edge fill, grey, gamma) with no attempt at
// speed. The converter under test must match it byte for byte.
#pragma once

#include <cstdint>
#include <vector>

#include "conversion_options.h"
#include "gamma_table.h"

namespace kelm::test {

// Returns the picture (stride * height bytes, padding bytes 0) for a converter of `bit_count`.
std::vector<std::uint8_t> reference_convert(std::vector<std::uint8_t> raw, int width, int height,
                                            int bit_count, const ConversionOptions& options,
                                            const GammaTable& gamma);

}  // namespace kelm::test
