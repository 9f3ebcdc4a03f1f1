// What the control panel asks of the frame window: status-bar texts and capture file names.
// GUI thread only.
#pragma once

#include <QString>

namespace orvix::shell {

inline constexpr int kStatusPathPart = 0;   // save folder
inline constexpr int kStatusNamePart = 1;   // base name, last file written, noise count
inline constexpr int kStatusRatePart = 2;   // frame rate

class FrameServices {
 public:
  virtual ~FrameServices() = default;
  virtual void SetStatusText(const QString& text, int part) = 0;
  virtual QString StillFileName(bool jpeg) const = 0;
  // Call only after the file named by StillFileName(jpeg) was written.
  virtual void AdvanceStillIndex(bool jpeg) = 0;
  virtual QString VideoFileName() const = 0;
  virtual void AdvanceVideoIndex() = 0;
  // The tool menu's text of the save-path command, for messages that point to it.
  virtual QString SavePathCommandText() const = 0;
};

}  // namespace orvix::shell
