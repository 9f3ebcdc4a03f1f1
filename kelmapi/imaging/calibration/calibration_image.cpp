/*
 * Checks a BMP's headers against each other and against the file length, and only then copies the
 * info block and pixel bytes into a new CalibrationImage; every failure returns a null image with
 * a reason from fail. load_calibration_bmp opens the path, refuses anything but a regular file
 * within kMaxReferenceFileBytes, reads it whole and passes the bytes to the same parser.
 */
#include "calibration_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "bitmap_info.h"

namespace kelm {

namespace {

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kInfoHeaderBytes = sizeof(BitmapInfoHeader);
constexpr std::uint32_t kBiRgb = 0;  // uncompressed

std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

BitmapInfoHeader read_info_header(const std::uint8_t* p) {
  BitmapInfoHeader h;
  std::memcpy(&h, p, sizeof h);  // the on-disk layout is the host's (little-endian, packed)
  return h;
}

// Every caller passes a string literal, so the returned reason stays valid after the call.
CalibrationLoad fail(const char* why) { return {nullptr, why}; }

// Closes the descriptor on every return path of load_calibration_bmp; copying is deleted so that
// no descriptor is closed twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

CalibrationLoad parse_calibration_bmp(std::span<const std::uint8_t> file) {
  const std::size_t file_size = file.size();
  if (file_size < kFileHeaderBytes) return fail("shorter than a BMP file header");
  if (file[0] != 'B' || file[1] != 'M') return fail("not a BMP file");
  // This cap bounds every later size and offset, so the uint32 fields and ptrdiff_t casts below
  // cannot overflow.
  if (file_size > kMaxReferenceFileBytes) return fail("larger than any reference");

  const std::uint64_t off_bits = le32(&file[10]);
  // With the next check, this means at least 54 bytes exist, so the 40-byte info header read below
  // stays inside the file.
  if (off_bits < kFileHeaderBytes + kInfoHeaderBytes) return fail("pixel offset inside the headers");
  if (off_bits > file_size) return fail("pixel offset past the end of the file");
  const BitmapInfoHeader h = read_info_header(&file[kFileHeaderBytes]);
  const std::uint64_t info_size = off_bits - kFileHeaderBytes;
  // biSize may exceed 40 for a larger header, but the header must still end before the pixels.
  if (h.biSize < kInfoHeaderBytes || h.biSize > info_size) return fail("info header size");
  if (h.biWidth <= 0 || h.biHeight <= 0) return fail("width or height not positive");
  // Only an 8-bit uncompressed mosaic lines up byte for byte with raw samples.
  if (h.biBitCount != 8) return fail("not 8 bits per pixel");
  if (h.biCompression != kBiRgb) return fail("compressed");

  // A biClrUsed of 0 means a full 256-entry table.
  const std::uint64_t colours = h.biClrUsed != 0 ? h.biClrUsed : 256;
  if (colours > 256) return fail("more colours than 8 bits can index");
  // The sum is computed in 64 bits, so a huge biSize cannot wrap past the check.
  if (h.biSize + 4 * colours > info_size) return fail("palette runs into the pixels");

  // Rows are padded to 4 bytes: a width of 3 gives (8 * 3 + 31) / 32 * 4 = 4.
  const std::uint64_t stride = (std::uint64_t(h.biBitCount) * std::uint64_t(h.biWidth) + 31) / 32 * 4;
  const std::uint64_t rows_bytes = stride * std::uint64_t(h.biHeight);
  const std::uint64_t image_size = h.biSizeImage != 0 ? h.biSizeImage : rows_bytes;
  if (image_size < rows_bytes) return fail("image size smaller than its rows");
  // off_bits <= file_size was checked above, so this subtraction cannot underflow.
  if (image_size > file_size - off_bits) return fail("pixel data truncated");

  auto image = std::unique_ptr<CalibrationImage>(new (std::nothrow) CalibrationImage);
  if (!image) return fail("out of memory");
  try {
    // Copies the header, palette and any gap up to the pixels, so palette_offset = biSize indexes
    // into this block.
    image->info.assign(file.begin() + kFileHeaderBytes, file.begin() + std::ptrdiff_t(off_bits));
    image->pixels.assign(file.begin() + std::ptrdiff_t(off_bits),
                         file.begin() + std::ptrdiff_t(off_bits + image_size));
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  }
  // All of these fit their types: each is bounded by the file size checked above.
  image->width = h.biWidth;
  image->height = h.biHeight;
  image->stride = std::uint32_t(stride);
  image->image_size = std::uint32_t(image_size);
  image->palette_offset = h.biSize;
  image->colour_count = std::uint32_t(colours);
  return {std::move(image), nullptr};
}

CalibrationLoad load_calibration_bmp(const char* path) {
  // Non-blocking so that a FIFO or device node cannot hang the caller; only regular files pass.
  FileDescriptor fd(::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return fail("cannot be opened");
  struct stat st{};
  // Using fstat on the open descriptor means the checked file is the one that is read.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return fail("not a regular file");
  if (st.st_size < 0 || std::uint64_t(st.st_size) > kMaxReferenceFileBytes)
    return fail("larger than any reference");

  std::vector<std::uint8_t> bytes;
  try {
    bytes.resize(std::size_t(st.st_size));
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  }
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    // If a signal interrupts the read before any data arrives, the read is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("read error");
    if (n == 0) break;  // shrank while we read: parse what is there, the checks still hold
    got += std::size_t(n);
  }
  // Drops the unread tail, so the span passed to the parser covers only the bytes actually read.
  bytes.resize(got);
  return parse_calibration_bmp(bytes);
}

}  // namespace kelm
