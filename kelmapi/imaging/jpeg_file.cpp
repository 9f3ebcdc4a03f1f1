#include "jpeg_file.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "message_box.h"
#include "output_file.h"

namespace kelm {

namespace {

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// The encoder's output buffer, grown by libjpeg with malloc; freed here whatever happens.
struct Compressed {
  unsigned char* data = nullptr;
  unsigned long size = 0;
  Compressed() = default;
  Compressed(const Compressed&) = delete;
  Compressed& operator=(const Compressed&) = delete;
  ~Compressed() { std::free(data); }
};

[[noreturn]] void error_exit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::longjmp(err->jump, 1);
}

}  // namespace

JpegResult write_jpeg_file(const char* path, const std::uint8_t* pixels, int width, int height,
                           int bits, int stride, int quality) {
  if (!pixels || width <= 0 || height <= 0 || (bits != 8 && bits != 24)) return JpegResult::NoPicture;

  // Compressed in memory first: an encoder error never touches the file, and the file is only
  // created once there is something whole to put in it.
  jpeg_compress_struct cinfo{};
  ErrorManager err{};
  Compressed out;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = error_exit;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return JpegResult::EncoderError;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &out.data, &out.size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = bits == 24 ? 3 : 1;
  // libjpeg-turbo reads BGR directly, so the picture needs no reordering.
  cinfo.in_color_space = bits == 24 ? JCS_EXT_BGR : JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // Bottom-up storage: the picture's top row is the last stored row.
    const std::uint8_t* row =
        pixels + static_cast<std::size_t>(height - 1 - static_cast<int>(cinfo.next_scanline)) * stride;
    JSAMPROW rows[1] = {const_cast<JSAMPROW>(row)};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);

  OutputFile file;
  if (!file.open(path)) {
    char text[4200];
    std::snprintf(text, sizeof text, "JpegFile :\nCan't open %s\n", path);
    show_message_box(text, "Error");
    return JpegResult::CannotOpen;
  }
  if (!file.write_all(out.data, out.size) || !file.close()) {
    file.discard();  // no empty or cut-off picture stays behind
    return JpegResult::EncoderError;
  }
  return JpegResult::Written;
}

}  // namespace kelm
