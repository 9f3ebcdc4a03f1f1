// How opening, starting over or ending an AVI file came out. The view turns it into the public
// status of KelmCaptureToAvi.
#pragma once

namespace kelm {

enum class AviResult {
  Ok,
  FileError,    // no name, or the file cannot be created or written whole
  StreamError,  // the stream or its memory cannot be had
  FormatError,  // the picture format cannot be set
};

}  // namespace kelm
