/*
 * Wraps the library's handle-based C API: most methods forward to one library call with the stored
 * handle, turning bools into 1 or 0, QStrings into byte strings and CaptureRecord into CapInfo by
 * a bitwise copy. open initializes a device and keeps its handle and index; close uninitializes it
 * and empties every frame slot. The relay's static functions are registered as the library
 * callbacks with the relay as context. Moving a session carries the relay pointer along with the
 * handle, so callbacks already registered still reach the right handlers.
 */
#include "orvix/session/camera_session.h"

#include <QFile>

#include <bit>
#include <cstddef>
#include <utility>

#include "kelmapi.h"

namespace orvix {

// Same values as the library, checked here where its header is seen.
constexpr bool sameCodes() {
  // Each pair is an orvix status constant and the library code it must equal, so CameraSession
  // results compare equal against either set.
  constexpr int pairs[][2] = {
      {StatusOk, KELM_OK},
      {StatusNoHandle, KELM_ERR_HANDLE},
      {StatusMissingArgument, KELM_ERR_ARGUMENT},
      {StatusFile, KELM_ERR_FILE},
      {StatusFrame, KELM_ERR_FRAME},
      {StatusNoView, KELM_ERR_NO_VIEW},
      {StatusNoDevice, KELM_ERR_NO_DEVICE},
      {StatusRefused, KELM_ERR_STATE},
      {StatusBusy, KELM_ERR_BUSY},
      {StatusBufferExists, KELM_ERR_BUFFER_EXISTS},
      {StatusNoMemory, KELM_ERR_NO_MEMORY},
      {StatusRead, KELM_ERR_READ},
      {StatusWrite, KELM_ERR_WRITE},
      {StatusAlreadyOpen, KELM_ERR_ALREADY_OPEN},
      {StatusAviStream, KELM_ERR_AVI_STREAM},
      {StatusAviFormat, KELM_ERR_AVI_FORMAT},
      {StatusNoPausedCopy, KELM_ERR_NO_PAUSED_COPY},
  };
  for (const auto& p : pairs)
    if (p[0] != p[1]) return false;
  return true;
}
// Fails the build if any library code differs from its orvix counterpart.
static_assert(sameCodes());
// bit_cast itself needs only equal size and trivially copyable types; the offset checks also pin
// Exposure and Control to the same place in both layouts.
static_assert(sizeof(CaptureRecord) == sizeof(CapInfo) &&
              offsetof(CaptureRecord, Exposure) == offsetof(CapInfo, Exposure) &&
              offsetof(CaptureRecord, Control) == offsetof(CapInfo, Control));

namespace {

// The library does not read the name; this is the text the viewer has always passed.
constexpr const char* kInitializeName = "Pelmar";

// Same layout (checked above), so a bitwise copy each way.
CapInfo toCapInfo(const CaptureRecord& r) { return std::bit_cast<CapInfo>(r); }

// The fetches may write the record back; keep the caller's copy in step.
void fromCapInfo(const CapInfo& c, CaptureRecord& r) { r = std::bit_cast<CaptureRecord>(c); }

// Runs a library fetch on a CapInfo copy of the record and copies it back afterwards, so whatever
// the library wrote reaches the caller; the status passes through unchanged.
template <typename Fetch>
int withCapInfo(CaptureRecord& record, Fetch fetch) {
  CapInfo c = toCapInfo(record);
  const int status = fetch(&c);
  fromCapInfo(c, record);
  return status;
}

}  // namespace

// relay_ is never null: it is created here, and the move operations only exchange or swap it.
CameraSession::CameraSession() : relay_(std::make_unique<CallbackRelay>()) {}

CameraSession::~CameraSession() { close(); }

// The moved-from session keeps no handle, an index of -1 and a fresh relay, so its destructor's
// close returns StatusNoHandle without calling the library.
CameraSession::CameraSession(CameraSession&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      device_index_(std::exchange(other.device_index_, -1)),
      relay_(std::exchange(other.relay_, std::make_unique<CallbackRelay>())) {}

CameraSession& CameraSession::operator=(CameraSession&& other) noexcept {
  if (this != &other) {
    // This session's device is shut down first; its old relay then goes to `other`, which holds no
    // handle.
    close();
    handle_ = std::exchange(other.handle_, nullptr);
    device_index_ = std::exchange(other.device_index_, -1);
    std::swap(relay_, other.relay_);
  }
  return *this;
}

// Any open device is closed first. On failure the library may still return a handle, which is
// released here, and the session stays without a handle.
int CameraSession::open(const CaptureRecord& record) {
  close();
  const CapInfo info = toCapInfo(record);
  KelmHandle h = nullptr;
  int32_t index = -1;
  const int status = KelmInitialize(kInitializeName, &index, &info, &h);
  if (status != KELM_OK) {
    if (h) KelmUninitialize(&h);
    return status;
  }
  handle_ = h;
  device_index_ = index;
  return status;
}

int CameraSession::close() {
  // Without a handle the relay's handlers are left as they are.
  if (!handle_) return StatusNoHandle;
  // Stops the view first, so no callback runs once this returns.
  const int status = KelmUninitialize(&handle_);
  handle_ = nullptr;
  device_index_ = -1;
  // With every slot cleared, a later open and startView registers no frame callback until a
  // handler is set again.
  for (int slot = 0; slot < kFrameSlots; ++slot) relay_->setFrameHandler(FrameSlot(slot), {});
  return status;
}

int CameraSession::startView(const QString& title, int style, int x, int y, int width, int height) {
  const int status =
      KelmStartView(handle_, title.toUtf8().constData(), style, x, y, width, height, nullptr, 0);
  // A new view starts without a callback; handlers that outlive a stop get their frames again.
  if (status == KELM_OK && relay_->hasFrameHandler())
    KelmSetFrameCallback(handle_, &CallbackRelay::onFrame, relay_.get());
  return status;
}

int CameraSession::stopView() { return KelmStopView(handle_); }

int CameraSession::pauseView(bool pause) { return KelmPauseView(handle_, pause ? 1 : 0); }

int CameraSession::frameRate(float* fps) { return KelmGetFrameRate(handle_, fps); }

int CameraSession::pausedFrameToBmp(std::uint8_t* rgb, const QString& fileName) {
  // File names pass through QFile::encodeName, the local 8-bit file-system encoding, as they do in
  // every method below.
  return KelmGetPausedFrameToBmp(handle_, rgb, QFile::encodeName(fileName).constData());
}

int CameraSession::setViewPlacement(const ViewPlacement& p) {
  const ViewRect rect{p.Left, p.Top, p.Width, p.Height};
  return KelmSetViewWin(handle_, &rect);
}

int CameraSession::viewPlacement(ViewPlacement* p) {
  // A null p is refused before any library call; p is written only on success.
  if (!p) return StatusMissingArgument;
  ViewRect rect{};
  const int status = KelmGetViewWin(handle_, &rect);
  if (status == KELM_OK) *p = {rect.Left, rect.Top, rect.Width, rect.Height};
  return status;
}

int CameraSession::setFrameHandler(FrameSlot slot, FrameHandler handler) {
  relay_->setFrameHandler(slot, std::move(handler));
  // The callback stays registered while any slot is filled and is cleared once all slots are
  // empty. Example: clearing Scan while Histogram remains keeps onFrame registered.
  if (relay_->hasFrameHandler())
    return KelmSetFrameCallback(handle_, &CallbackRelay::onFrame, relay_.get());
  return KelmSetFrameCallback(handle_, nullptr, relay_.get());
}

int CameraSession::setAutoWhiteBalance(bool start, int target) {
  // The result arrives later through onWhiteBalance on the capture thread and reaches the GUI as
  // whiteBalanceDone.
  return KelmSetDoAWB(handle_, start ? 1 : 0, target, &CallbackRelay::onWhiteBalance, relay_.get());
}

int CameraSession::setAutoExposure(bool start, int target) {
  // The result arrives later through onExposure and reaches the GUI as exposureDone.
  return KelmSetDoAE(handle_, start ? 1 : 0, target, &CallbackRelay::onExposure, relay_.get());
}

int CameraSession::setAutoFocus(bool enable) { return KelmSetDoAF(handle_, enable ? 1 : 0); }

int CameraSession::captureToAvi(bool start, const QString& fileName) {
  return KelmCaptureToAvi(handle_, start ? 1 : 0, QFile::encodeName(fileName).constData());
}

int CameraSession::setCaptureRecord(const CaptureRecord& record) {
  const CapInfo info = toCapInfo(record);
  return KelmSetCapInfo(handle_, &info);
}

int CameraSession::setParam(int kind, int value) { return KelmSetParam(handle_, kind, value); }

int CameraSession::setGamma(float gamma, bool apply) { return KelmSetGammaValue(handle_, gamma, apply ? 1 : 0); }

int CameraSession::enableColorOffset(int red, int green, int blue, bool enable) {
  return KelmEnableColorOffset(handle_, red, green, blue, enable ? 1 : 0);
}

int CameraSession::rawFrame(CaptureRecord& record) {
  // The record goes in and comes back through withCapInfo, so the caller sees what the library
  // wrote into it.
  return withCapInfo(record, [this](CapInfo* c) { return KelmGetRawFrame(handle_, c); });
}

int CameraSession::rgbFrame(CaptureRecord& record, std::uint8_t* rgb) {
  return withCapInfo(record, [this, rgb](CapInfo* c) { return KelmGetRgbFrame(handle_, c, rgb); });
}

int CameraSession::rgbFrameToBmp(CaptureRecord& record, std::uint8_t* rgb, const QString& fileName) {
  // The encoded name lives in a local so its bytes remain valid for the whole library call inside
  // the lambda.
  const QByteArray name = QFile::encodeName(fileName);
  return withCapInfo(record, [&](CapInfo* c) { return KelmGetRgbFrameToBmp(handle_, c, rgb, name.constData()); });
}

int CameraSession::rgbFrameToJpeg(CaptureRecord& record, std::uint8_t* rgb, const QString& fileName,
                                  int quality) {
  const QByteArray name = QFile::encodeName(fileName);
  return withCapInfo(record, [&](CapInfo* c) {
    return KelmGetRgbFrameToJpeg(handle_, c, rgb, name.constData(), quality);
  });
}

int CameraSession::rawFrameToBmp(CaptureRecord& record, const QString& fileName) {
  const QByteArray name = QFile::encodeName(fileName);
  return withCapInfo(record, [&](CapInfo* c) { return KelmGetRawFrameToBmp(handle_, c, name.constData()); });
}

int CameraSession::bitOperation(int value, std::uint8_t* result, int command) {
  return KelmBitOperation(handle_, value, result, command);
}

int CameraSession::serialNumber(QString* serial) {
  // The library writes at most 40 bytes with the zero; room to spare.
  char text[64] = {};
  const int status = KelmGetSerialsNum(handle_, text);
  // serial is optional: with a null pointer the call still runs and its status is returned. The
  // text is read as Latin-1.
  if (status == KELM_OK && serial) *serial = QString::fromLatin1(text);
  return status;
}

int CameraSession::sizeCalibration(std::uint16_t* offsetH, std::uint16_t* offsetV, std::uint16_t* width,
                                   std::uint16_t* height, bool write) {
  return KelmSizeCalibration(handle_, offsetH, offsetV, width, height, write ? 1 : 0);
}

int CameraSession::moveFocus(int steps, int direction) { return KelmAutoFocus(handle_, steps, direction); }

int CameraSession::setLight(int level) { return KelmLedControl(handle_, level); }

int CameraSession::noiseCalibration(const QString& fileName, bool inPreview, bool inSave) {
  return KelmNoiseCalibration(handle_, QFile::encodeName(fileName).constData(), inPreview ? 1 : 0,
                              inSave ? 1 : 0);
}

int CameraSession::brightnessCalibration(const QString& fileName, bool inPreview, bool inSave) {
  return KelmBrightnessCalibration(handle_, QFile::encodeName(fileName).constData(), inPreview ? 1 : 0,
                                   inSave ? 1 : 0);
}

}  // namespace orvix
