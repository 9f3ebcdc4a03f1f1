// The viewer's one owner of a camera handle: opens the first free camera, releases it when the
// session ends, and forwards the library's calls, returning the library's status codes
// (CameraStatus). Move-only. Without a camera every call returns StatusNoHandle, as the library
// does for a null handle.
//
// Threads: everything on the GUI thread, except that the card-detection worker may call
// bitOperation(), rawFrame() and rgbFrame() while the GUI thread leaves the camera alone.
// The callbacks reach the GUI thread through relay().
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

#include "orvix/session/callback_relay.h"
#include "orvix/session/camera_status.h"
#include "orvix/session/capture_record.h"

struct KelmCamera;

namespace orvix {

class CameraSession {
 public:
  CameraSession();  // no camera
  ~CameraSession();
  CameraSession(CameraSession&& other) noexcept;
  CameraSession& operator=(CameraSession&& other) noexcept;
  CameraSession(const CameraSession&) = delete;
  CameraSession& operator=(const CameraSession&) = delete;

  // Releases a camera already held, then opens the first free one with the record. On failure
  // nothing is held (the library's half-made handle is released at once).
  int open(const CaptureRecord& record);
  // Stops a running view and releases the camera; StatusNoHandle when none is held.
  int close();
  bool isOpen() const { return handle_ != nullptr; }
  int deviceIndex() const { return device_index_; }

  CallbackRelay& relay() const { return *relay_; }

  // View. The library's window is a top-level window of its own (no parent).
  int startView(const QString& title, int style, int x, int y, int width, int height);
  int stopView();
  int pauseView(bool pause);
  int frameRate(float* fps);
  int pausedFrameToBmp(std::uint8_t* rgb, const QString& fileName);
  int setViewPlacement(const ViewPlacement& placement);
  int viewPlacement(ViewPlacement* placement);
  // Sets the slot's handler (empty: none) and installs the relay's frame entry point while any
  // slot holds one. On return the slot's old handler no longer runs. The library keeps a
  // callback only while a view exists: startView installs it again.
  int setFrameHandler(FrameSlot slot, FrameHandler handler);
  // The results arrive as the relay's whiteBalanceDone / exposureDone signals.
  int setAutoWhiteBalance(bool start, int target);
  int setAutoExposure(bool start, int target);
  int setAutoFocus(bool enable);
  int captureToAvi(bool start, const QString& fileName);

  // Settings.
  int setCaptureRecord(const CaptureRecord& record);
  int setParam(int kind, int value);
  int setGamma(float gamma, bool apply);
  int enableColorOffset(int red, int green, int blue, bool enable);

  // Frames.
  int rawFrame(CaptureRecord& record);
  int rgbFrame(CaptureRecord& record, std::uint8_t* rgb);
  int rgbFrameToBmp(CaptureRecord& record, std::uint8_t* rgb, const QString& fileName);
  int rgbFrameToJpeg(CaptureRecord& record, std::uint8_t* rgb, const QString& fileName, int quality);
  int rawFrameToBmp(CaptureRecord& record, const QString& fileName);

  // Device.
  int bitOperation(int value, std::uint8_t* result, int command);
  int serialNumber(QString* serial);
  int sizeCalibration(std::uint16_t* offsetH, std::uint16_t* offsetV, std::uint16_t* width,
                      std::uint16_t* height, bool write);
  int moveFocus(int steps, int direction);
  int setLight(int level);

  // Calibration.
  int noiseCalibration(const QString& fileName, bool inPreview, bool inSave);
  int brightnessCalibration(const QString& fileName, bool inPreview, bool inSave);

 private:
  KelmCamera* handle_ = nullptr;
  int device_index_ = -1;
  // Heap-held so its address, the callbacks' context, survives moves of the session.
  std::unique_ptr<CallbackRelay> relay_;
};

}  // namespace orvix
