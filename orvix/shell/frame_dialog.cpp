/*
 * Builds the main window from top to bottom: the tool menu, then the tab control holding the
 * control panel's page, then the status bar. It also answers the panel's FrameServices calls for
 * status texts and capture file names, reading and advancing the counters in settings_.names.
 * Strings and settings are loaded from the settings file in the initializer list, before any
 * widget exists, because the menu, title and status parts are filled from them. The panel's layout
 * signal feeds both the status bar's size part and the histogram window. Close runs once, from
 * done or the destructor: it drops the key filter and histogram, writes the settings back, then
 * tears the panel down.
 */
#include "orvix/shell/frame_dialog.h"

#include "orvix/panel/control_panel.h"
#include "orvix/profile/settings_file.h"
#include "orvix/resources/resources.h"
#include "orvix/shell/about_dialog.h"
#include "orvix/shell/key_shortcuts.h"
#include "orvix/shell/page_tab_ctrl.h"
#include "orvix/shell/status_bar.h"
#include "orvix/shell/tools/histogram_window.h"
#include "orvix/shell/trace.h"
#include "orvix/shell/wheel_keys.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QMenuBar>
#include <QScreen>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace orvix::shell {
namespace {

// Template of the control panel's page; kept with the page as the tab control records it.
constexpr int kPanelTemplateId = 132;

// Save-path dialog filters; their 1-based positions decide what a chosen file sets.
constexpr int kBitmapFilter = 1;
constexpr int kAviFilter = 2;
// The list order gives the positions: BMP is index 0 and becomes filter 1, AVI becomes 2, so
// reordering the list changes what a choice sets.
const QStringList& SavePathFilters() {
  static const QStringList filters{QStringLiteral("BMP Files(*.BMP *.bmp)"),
                                   QStringLiteral("AVI File(*.AVI *.avi)")};
  return filters;
}

}  // namespace

FrameDialog::FrameDialog(profile::SettingsFile& settings, int deviceType,
                         const QString& deviceName, std::uint16_t languageId,
                         panel::PanelPlugins plugins, QWidget* parent)
    : QDialog(parent),
      settings_file_(settings),
      strings_(profile::LoadFrameStrings(settings, languageId)),
      settings_(profile::LoadFrameSettings(settings)) {
  setObjectName(QStringLiteral("frameDialog"));
  setWindowIcon(QIcon(QString::fromLatin1(kAppIcon)));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  BuildMenu(languageId);
  tabs_ = new PageTabCtrl(this);
  layout->addWidget(tabs_, 1);
  status_ = new StatusBar(this);
  layout->addWidget(status_);
  // Part 0 shows the path label followed by the still folder; part 1 starts as the still base name
  // and later shows each written file's name.
  SetStatusText(strings_.path + settings_.names.stillFolder, kStatusPathPart);
  SetStatusText(settings_.names.stillBase, kStatusNamePart);

  // Runs while the window is still hidden, so when the flag has to change nothing is moved or
  // reshown.
  ApplyTopmost();
  setWindowTitle(strings_.mainTitle);

  // The panel gets this window by reference, so its status and file-name requests land in the
  // methods below.
  panel_ = new panel::ControlPanel(settings, *this, deviceType, languageId, std::move(plugins));
  tabs_->AddPage(strings_.videoTitle, panel_, kPanelTemplateId);
  // CreatePages reparents the panel into the tab control and shows it, so the page must be added
  // first or it gets no tab.
  tabs_->CreatePages();
  // Connected before Initialize so a layout change during initialization is seen; the explicit
  // call afterwards fills the status size even if no signal came.
  connect(panel_, &panel::ControlPanel::pictureLayoutChanged, this, &FrameDialog::OnPictureLayout);
  panel_->Initialize();
  OnPictureLayout(panel_->pictureLayout());
  // Created last, once the panel exists: the filter holds references to this window and the panel
  // and reacts to key presses at once.
  shortcuts_ = std::make_unique<KeyShortcuts>(*this, *panel_);

  tool_menu_->setTitle(strings_.toolMenu);
  // The device name replaces the main title as the visible caption; strings_.mainTitle is still
  // what Close writes to the settings file.
  setWindowTitle(deviceName);

  // A tall, narrow window of 163 x 444 dialog units, or larger if the page needs it.
  const QFontMetrics metrics(font());
  // Dialog units are a quarter of the average character width and an eighth of the line height;
  // e.g. 7 px characters and 16 px lines give 163*7/4=285 by 444*16/8=888, widened to the size
  // hint if that is larger.
  resize(QSize(163 * metrics.averageCharWidth() / 4, 444 * metrics.height() / 8)
             .expandedTo(sizeHint()));
}

// Covers destruction without done(); closed_ keeps the work from running twice.
FrameDialog::~FrameDialog() { Close(); }

void FrameDialog::BuildMenu(std::uint16_t languageId) {
  auto* bar = new QMenuBar(this);
  layout()->setMenuBar(bar);
  // UpdateMenuTexts replaces three of these texts with the loaded strings now and on every opening
  // of the menu, and the constructor retitles the menu afterwards.
  tool_menu_ = bar->addMenu(QStringLiteral("工具(&F)"));
  tool_menu_->setObjectName(QStringLiteral("toolMenu"));
  save_path_action_ = tool_menu_->addAction(QStringLiteral("采集图像保存路径..."));
  on_top_action_ = tool_menu_->addAction(QStringLiteral("总在最上方"));
  on_top_action_->setCheckable(true);
  histogram_action_ = tool_menu_->addAction(tr("Histogram"));
  histogram_action_->setCheckable(true);
  histogram_action_->setObjectName(QStringLiteral("histogramAction"));
  exit_action_ = tool_menu_->addAction(QStringLiteral("退出"));
  // Without a window menu to extend, the about item goes last in the only menu, after a
  // separator, where the window menu would have shown it.
  tool_menu_->addSeparator();
  QAction* about = tool_menu_->addAction(profile::AboutMenuText(languageId));
  about->setObjectName(QStringLiteral("aboutAction"));
  save_path_action_->setObjectName(QStringLiteral("savePathAction"));
  on_top_action_->setObjectName(QStringLiteral("onTopAction"));
  exit_action_->setObjectName(QStringLiteral("exitAction"));

  // Texts and check marks are re-read each time the menu opens, so they follow any later change of
  // strings_ or settings_.
  connect(tool_menu_, &QMenu::aboutToShow, this, &FrameDialog::UpdateMenuTexts);
  connect(save_path_action_, &QAction::triggered, this, &FrameDialog::ChooseSavePath);
  connect(on_top_action_, &QAction::triggered, this, &FrameDialog::ToggleAlwaysOnTop);
  // triggered carries the new checked state, which becomes SetHistogram's on argument.
  connect(histogram_action_, &QAction::triggered, this, &FrameDialog::SetHistogram);
  connect(exit_action_, &QAction::triggered, this, &QDialog::close);
  connect(about, &QAction::triggered, this, &FrameDialog::ShowAbout);
  UpdateMenuTexts();
}

void FrameDialog::UpdateMenuTexts() {
  save_path_action_->setText(strings_.idmSave);
  on_top_action_->setText(strings_.idmOnTop);
  exit_action_->setText(strings_.idmExit);
  on_top_action_->setChecked(settings_.mostTop);
  // The histogram item is checked exactly while a window exists.
  histogram_action_->setChecked(histogram_ != nullptr);
}

void FrameDialog::ApplyTopmost() {
  // Returns when the window flag already matches the setting, so repeated calls do not re-create
  // the native window.
  if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == settings_.mostTop) return;
  // Changing a window flag re-creates the native window; keep it where it is.
  const bool wasVisible = isVisible();
  const QPoint where = pos();
  setWindowFlag(Qt::WindowStaysOnTopHint, settings_.mostTop);
  if (wasVisible) {
    move(where);
    // The flag change hides a visible window; show brings it back at its old place.
    show();
  }
}

void FrameDialog::ToggleAlwaysOnTop() {
  // The setting flips first, because ApplyTopmost and the check mark both read it afterwards.
  settings_.mostTop = !settings_.mostTop;
  ApplyTopmost();
  UpdateMenuTexts();
}

void FrameDialog::SetHistogram(bool on) {
  // Any existing window is destroyed first, so on=true replaces it with a fresh one and on=false
  // just closes it.
  histogram_.reset();
  if (on && panel_) {
    panel::ControlPanel& p = *panel_;
    // Without a camera the window gets a null session and only the layout.
    histogram_ = std::make_unique<HistogramWindow>(this, p.hasCamera() ? &p.session() : nullptr,
                                                   p.pictureLayout());
    // Closing the window by hand unchecks the menu item.
    connect(histogram_.get(), &QDialog::finished, this,
            [this, window = histogram_.get()] {
              // Queued, so the window is not destroyed inside its own finished signal; the pointer
              // check ignores a window that was already replaced or reset by the time the call
              // arrives.
              if (histogram_.get() == window) SetHistogram(false);
            },
            Qt::QueuedConnection);
    // Beside the frame window rather than over the panel, as far as the screen allows.
    histogram_->adjustSize();
    // Starts 8 px right of the frame's top-right corner, then is pulled left and up so its right
    // and bottom edges stay in the screen's available area; the left and top edges are not
    // checked.
    QRect place(frameGeometry().topRight() + QPoint(8, 0), histogram_->size());
    if (const QScreen* s = screen()) {
      const QRect room = s->availableGeometry();
      place.moveRight(std::min(place.right(), room.right()));
      place.moveBottom(std::min(place.bottom(), room.bottom()));
    }
    histogram_->move(place.topLeft());
    histogram_->show();
  }
  UpdateMenuTexts();
}

void FrameDialog::OnPictureLayout(const PictureLayout& layout) {
  if (histogram_) histogram_->SetLayout(layout);
  // Size text is shown only while a camera is open, e.g. "1280 x 1024"; otherwise the part is
  // empty.
  status_->SetPictureSize(panel_ && panel_->hasCamera()
                              ? QStringLiteral("%1 x %2").arg(layout.width).arg(layout.height)
                              : QString());
}

void FrameDialog::ShowAbout() {
  AboutDialog about(this);
  about.exec();
}

void FrameDialog::SetStatusText(const QString& text, int part) { status_->SetText(part, text); }

QString FrameDialog::StillFileName(bool jpeg) const {
  const QString name =
      shell::StillFileName(settings_.names, jpeg ? StillKind::Jpeg : StillKind::Bmp);
  Trace(name);
  return name;
}

void FrameDialog::AdvanceStillIndex(bool jpeg) {
  // The status shows the name of the file just written, then the index moves on so the next
  // StillFileName gives the next number.
  SetStatusText(StillFileName(jpeg), kStatusNamePart);
  Trace(QStringLiteral("Capture Index Add!"));
  // One counter serves both bitmap and JPEG stills.
  ++settings_.names.stillIndex;
}

QString FrameDialog::VideoFileName() const { return shell::VideoFileName(settings_.names); }

void FrameDialog::AdvanceVideoIndex() {
  SetStatusText(VideoFileName(), kStatusNamePart);
  ++settings_.names.videoIndex;
}

QString FrameDialog::SavePathCommandText() const { return strings_.idmSave; }

void FrameDialog::ChooseSavePath() {
  // The dialog opens on a bitmap name built from folder, base and current index, e.g. folder +
  // "img" + "7" + ".bmp".
  const QString proposed = settings_.names.stillFolder + settings_.names.stillBase +
                           QString::number(settings_.names.stillIndex) + QStringLiteral(".bmp");
  QFileDialog dialog(this, strings_.saveTitle, proposed);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // Only an existing file tells folder, name and number; the user picks one in the folder.
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setNameFilters(SavePathFilters());
  // Cancel or an empty selection leaves every setting as it was.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  // indexOf returns -1 for an unknown filter, which becomes 0 and matches neither case in
  // ApplySavePathChoice.
  const int filter = static_cast<int>(SavePathFilters().indexOf(dialog.selectedNameFilter())) + 1;
  ApplySavePathChoice(filter, dialog.selectedFiles().constFirst());
}

// Only the chosen kind's names change, through ApplyChosenFile, and the status bar then shows that
// kind's folder and base.
void FrameDialog::ApplySavePathChoice(int filterIndex, const QString& fullPath) {
  const QString fileName = QFileInfo(fullPath).fileName();
  profile::CaptureNames& n = settings_.names;
  if (filterIndex == kBitmapFilter) {
    ApplyChosenFile(n, ChosenKind::Still, fullPath, fileName);
    SetStatusText(strings_.path + n.stillFolder, kStatusPathPart);
    SetStatusText(n.stillBase, kStatusNamePart);
  } else if (filterIndex == kAviFilter) {
    ApplyChosenFile(n, ChosenKind::Video, fullPath, fileName);
    SetStatusText(strings_.path + n.videoFolder, kStatusPathPart);
    SetStatusText(n.videoBase, kStatusNamePart);
  }
}

void FrameDialog::wheelEvent(QWheelEvent* event) {
  // The panel gets the mouse buttons and modifiers packed by WheelKeyFlags together with the
  // vertical delta in eighths of a degree, usually 120 per notch.
  panel_->HandleWheel(WheelKeyFlags(event->buttons(), event->modifiers()),
                      event->angleDelta().y());
  event->accept();
}

void FrameDialog::done(int result) {
  // Close runs before the base done, while the window still exists.
  Close();
  QDialog::done(result);
}

void FrameDialog::Close() {
  if (closed_) return;
  closed_ = true;
  // The key filter goes first so no key press reaches a panel being torn down.
  shortcuts_.reset();
  // Leaves the camera's frames before the panel releases the camera.
  histogram_.reset();
  // Settings are written before Teardown.
  profile::SaveFrameSettings(settings_file_, settings_, strings_.mainTitle);
  if (panel_) panel_->Teardown();
}

}  // namespace orvix::shell
