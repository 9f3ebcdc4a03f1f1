#include "orvix/shell/viewer_app.h"

#include "orvix/profile/settings_file.h"
#include "orvix/shell/device_type_dialog.h"
#include "orvix/shell/frame_dialog.h"

#include <QEventLoop>

namespace orvix::shell {

ViewerApp::ViewerApp(profile::SettingsFile& settings, std::uint16_t languageId)
    : settings_(settings), names_(profile::LoadDeviceNames(settings)), language_id_(languageId) {}

int ViewerApp::Run() {
  {
    DeviceTypeDialog dialog(names_);
    if (onDeviceTypeDialog) onDeviceTypeDialog(dialog);
    if (dialog.exec() == QDialog::Accepted) device_type_ = dialog.selectedIndex();
  }
  if (device_type_ >= 0) {
    FrameDialog frame(settings_, device_type_, names_[static_cast<std::size_t>(device_type_)],
                      language_id_);
    if (onFrameDialog) onFrameDialog(frame);
    // The library's view window is a top-level window of its own that must keep taking clicks
    // while the frame runs: an application-modal frame would block it.
    frame.show();
    QEventLoop loop;
    QObject::connect(&frame, &QDialog::finished, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::DialogExec);
  }
  profile::SaveDeviceNames(settings_, names_);
  return 0;
}

}  // namespace orvix::shell
