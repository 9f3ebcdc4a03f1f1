// "通用设置": the preview and capture switches, the pause toggle and the capture-area navigator.
// Changes reach the panel and the library at once; there is nothing to undo. Modal, GUI thread.
#pragma once

#include <QDialog>

#include "orvix/shell/dialogs/settings_dialog_host.h"

class QCheckBox;
class QPushButton;

namespace orvix {
class NavigatorPane;
}

namespace orvix::shell {

class GeneralSettingsDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kSensorWidth = 2048;
  static constexpr int kSensorHeight = 1536;

  GeneralSettingsDialog(SettingsDialogHost& host, QWidget* parent = nullptr);
  ~GeneralSettingsDialog() override;

  // The navigator's report: clamps to the sensor, stores in the panel's record and passes it
  // to the library (ignored without a camera).
  void SetCaptureOffset(int offsetH, int offsetV);

  NavigatorPane* navigatorPane() const { return pane_; }
  QCheckBox* rawDataShowBox() const { return raw_data_show_; }
  QCheckBox* clearViewBox() const { return clear_view_; }
  QCheckBox* bwBox() const { return bw_; }
  QCheckBox* upDownBox() const { return up_down_; }
  QCheckBox* captureRawBox() const { return capture_raw_; }
  QPushButton* pauseButton() const { return pause_; }

 private:
  void FlagClicked(QCheckBox* box, bool& panelFlag);
  void PauseClicked();

  SettingsDialogHost& host_;
  QCheckBox* raw_data_show_;
  QCheckBox* clear_view_;
  QCheckBox* bw_;
  QCheckBox* up_down_;
  QCheckBox* capture_raw_;
  QPushButton* pause_;
  NavigatorPane* pane_;
};

}  // namespace orvix::shell
