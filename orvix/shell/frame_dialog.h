// The program's main window: the tab page with the control panel, the tool menu, the status
// bar, always-on-top, the D/S/F keys and the capture file names. Reads its keys when it opens
// and writes them when it closes. GUI thread only.
#pragma once

#include "orvix/panel/panel_plugins.h"
#include "orvix/profile/frame_settings.h"
#include "orvix/profile/interface_strings.h"
#include "orvix/shell/capture_naming.h"
#include "orvix/shell/frame_services.h"
#include "orvix/shell/tools/histogram_counts.h"

#include <QDialog>

#include <cstdint>
#include <memory>

class QAction;
class QMenu;

namespace orvix::profile {
class SettingsFile;
}
namespace orvix::panel {
class ControlPanel;
}

namespace orvix::shell {

class HistogramWindow;
class KeyShortcuts;
class PageTabCtrl;
class StatusBar;

class FrameDialog : public QDialog, public FrameServices {
  Q_OBJECT
 public:
  // `plugins`: the settings dialogs and card detection the control panel offers.
  FrameDialog(profile::SettingsFile& settings, int deviceType, const QString& deviceName,
              std::uint16_t languageId,
              panel::PanelPlugins plugins = panel::DefaultPanelPlugins(),
              QWidget* parent = nullptr);
  ~FrameDialog() override;

  // FrameServices
  void SetStatusText(const QString& text, int part) override;
  QString StillFileName(bool jpeg) const override;
  void AdvanceStillIndex(bool jpeg) override;
  QString VideoFileName() const override;
  void AdvanceVideoIndex() override;
  QString SavePathCommandText() const override;

  // The save-path dialog: a chosen existing file sets folder, base name and number.
  void ChooseSavePath();
  // Applies a file chosen under filter 1 (bitmap) or 2 (AVI); other filters change nothing.
  void ApplySavePathChoice(int filterIndex, const QString& fullPath);

  bool alwaysOnTop() const { return settings_.mostTop; }
  void ToggleAlwaysOnTop();
  // The live histogram window, shown or closed (the tool menu's checked item).
  void SetHistogram(bool on);
  HistogramWindow* histogram() const { return histogram_.get(); }

  const profile::CaptureNames& captureNames() const { return settings_.names; }
  const profile::FrameStrings& strings() const { return strings_; }
  panel::ControlPanel& controlPanel() const { return *panel_; }
  StatusBar& statusBar() const { return *status_; }
  QMenu& toolMenu() const { return *tool_menu_; }

  void done(int result) override;

 protected:
  void wheelEvent(QWheelEvent* event) override;

 private:
  void BuildMenu(std::uint16_t languageId);
  void UpdateMenuTexts();
  void ApplyTopmost();
  void ShowAbout();
  void OnPictureLayout(const PictureLayout& layout);
  // Writes the keys, then tears the panel down; runs once, at close or destruction.
  void Close();

  profile::SettingsFile& settings_file_;
  profile::FrameStrings strings_;
  profile::FrameSettings settings_;
  PageTabCtrl* tabs_ = nullptr;
  StatusBar* status_ = nullptr;
  QMenu* tool_menu_ = nullptr;
  QAction* save_path_action_ = nullptr;
  QAction* on_top_action_ = nullptr;
  QAction* exit_action_ = nullptr;
  QAction* histogram_action_ = nullptr;
  panel::ControlPanel* panel_ = nullptr;  // owned through the tab control's children
  std::unique_ptr<KeyShortcuts> shortcuts_;
  std::unique_ptr<HistogramWindow> histogram_;
  bool closed_ = false;
};

}  // namespace orvix::shell
