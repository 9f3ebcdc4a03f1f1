// Opening and writing the library's output files (BMP, JPEG, AVI) without ever waiting on the
// target for long: a FIFO with no reader, or a device that takes no data, fails at once instead
// of hanging the caller, and a file that could not be written whole can be taken away again.
//
// Threads: one OutputFile is used by one thread at a time.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace kelm {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // closes
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates or truncates `path` for writing. False (errno set) when it cannot be opened now:
  // missing folder, no permission, a FIFO nobody reads. With read_back, a regular file is also
  // open for reading (a writer that patches what it wrote).
  bool open(const std::string& path, bool read_back = false);
  int fd() const { return fd_; }
  // A regular file: it can seek and truncate, and discard() may remove it.
  bool regular() const { return regular_; }

  // Writes all n bytes. A pipe or device that takes nothing for a while fails the write rather
  // than holding the caller. 0, or the errno value of the failure.
  static int write_fully(int fd, const void* data, std::size_t n);
  bool write_all(const void* data, std::size_t n) { return write_fully(fd_, data, n) == 0; }

  // Closes; false when closing reported an error (data may not have reached the disk).
  bool close();
  // Closes and removes the file when it is still the regular file this object opened, so a
  // failed write leaves nothing behind (a device, a pipe or a replaced path are left alone).
  void discard();

 private:
  int fd_ = -1;
  std::string path_;
  bool regular_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace kelm
