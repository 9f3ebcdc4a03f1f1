// Start-up and the frame window on the offscreen platform, without a camera.
#include "orvix/panel/control_panel.h"
#include "orvix/profile/settings_file.h"
#include "orvix/profile/settings_keys.h"
#include "orvix/resources/resources.h"
#include "orvix/shell/device_type_dialog.h"
#include "orvix/shell/frame_dialog.h"
#include "orvix/shell/page_tab_ctrl.h"
#include "orvix/shell/status_bar.h"
#include "orvix/shell/viewer_app.h"
#include "shell/message_boxes.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QRasterWindow>
#include <QRadioButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace orvix;
using namespace orvix::shell;

namespace {

// With kZh the frame's texts come out in Chinese and with kEn in English, as
// openingShowsTextsAndStatus checks for both.
constexpr std::uint16_t kZh = 0x0804;
constexpr std::uint16_t kEn = 0x0409;

// Truncate replaces any earlier content. A failed open makes QVERIFY record the failure and return
// from this helper only, so the calling test keeps running.
void WriteFile(const QString& path, const QByteArray& text) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text);
}

// Yields an empty array when the file can't be opened, so a settings file that was never written
// reads as containing no keys.
QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Looks the action up by object name among the tool menu's children. The caller gets null if no
// child has that name.
QAction* Action(FrameDialog& frame, const char* name) {
  return frame.toolMenu().findChild<QAction*>(QLatin1String(name));
}

}  // namespace

// Drives ViewerApp and FrameDialog against a settings file in a temporary directory, with an empty
// device directory so no camera is ever found.
class FrameTest : public QObject {
  Q_OBJECT

 private:
  // Holds MRV.INI and other.ini. initTestCase points the config variables here.
  QTemporaryDir dir_;
  // Stays empty and serves as KELM_DEVICE_DIR, so every device lookup finds nothing.
  QTemporaryDir no_cameras_;
  MessageBoxes boxes_;  // "no camera" at each panel start
  QString Path() const { return dir_.filePath(QStringLiteral("MRV.INI")); }

 private slots:
  // Runs once before all tests, so the environment is set before any app or frame reads it.
  void initTestCase() {
    qputenv("KELM_DEVICE_DIR", no_cameras_.path().toUtf8());
    qputenv("ORVIX_CONFIG_DIR", dir_.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
    InitResources();
  }
  // Runs before every test function and every data row, so each one starts without MRV.INI.
  void init() { QFile::remove(Path()); }

  // Rejecting the device-type dialog ends Run with 0 and never builds a frame. The file then holds
  // the [DeviceName] header plus seven key lines containing "DeviceName", and no interface
  // section.
  void cancelAtDeviceTypeWritesOnlyDeviceNames() {
    profile::SettingsFile file(Path());
    ViewerApp app(file, kZh);
    bool frameOpened = false;
    // A zero-delay timer queues the reject, so it fires from within the dialog's running event
    // loop rather than during the hook.
    app.onDeviceTypeDialog = [](DeviceTypeDialog& d) {
      QTimer::singleShot(0, &d, &QDialog::reject);
    };
    app.onFrameDialog = [&](FrameDialog&) { frameOpened = true; };
    QCOMPARE(app.Run(), 0);
    QVERIFY(!frameOpened);
    QCOMPARE(app.deviceType(), -1);
    const QByteArray text = ReadFile(Path());
    QVERIFY(!text.contains("TORVEN_INTERFACE"));
    QVERIFY(text.contains("[DeviceName]"));
    QCOMPARE(text.count("DeviceName"), 1 + 7);
  }

  // A name stored under DeviceName3 becomes the caption of radio button 3. Once picked, it becomes
  // the frame's window title.
  void chosenDeviceNamesTheWindow() {
    WriteFile(Path(), "[DeviceName]\nDeviceName3=Bench Scope\n");
    profile::SettingsFile file(Path());
    ViewerApp app(file, kEn);
    QString caption, title, mainTitle;
    app.onDeviceTypeDialog = [&](DeviceTypeDialog& d) {
      caption = d.findChild<QRadioButton*>(QStringLiteral("deviceType3"))->text();
      QCOMPARE(d.selectedIndex(), 0);
      d.setSelectedIndex(3);
      QTimer::singleShot(0, &d, &QDialog::accept);
    };
    app.onFrameDialog = [&](FrameDialog& f) {
      // Queued so the title is read after the frame is up and running. Closing the frame then lets
      // Run return.
      QTimer::singleShot(0, &f, [&f, &title] {
        title = f.windowTitle();
        f.close();
      });
    };
    app.Run();
    QCOMPARE(caption, QStringLiteral("Bench Scope"));
    QCOMPARE(app.deviceType(), 3);
    QCOMPARE(title, QStringLiteral("Bench Scope"));
    // strMainTitle is written back unchanged although the title shows the device.
    QCOMPARE(file.ReadString(profile::keys::kMainSection, profile::keys::kStrMainTitle, {}),
             QStringLiteral("Calvet Camera"));
    // The device names are saved back, including the one read from the file.
    QCOMPARE(file.ReadString(profile::keys::kDeviceNameSection, "DeviceName3", {}),
             QStringLiteral("Bench Scope"));
  }

  // The library's live view is a top-level window of its own; while the frame runs it must
  // take clicks (the line profile follows the clicked row).
  void otherTopLevelWindowsTakeClicksWhileTheFrameRuns() {
    // Counts presses to prove the click reached a second top-level window while the frame's loop
    // is active.
    struct CountingWindow : QRasterWindow {
      int presses = 0;
      void mousePressEvent(QMouseEvent*) override { ++presses; }
    };
    profile::SettingsFile file(Path());
    ViewerApp app(file, kEn);
    app.onDeviceTypeDialog = [](DeviceTypeDialog& d) {
      QTimer::singleShot(0, &d, &QDialog::accept);
    };
    int presses = -1;
    app.onFrameDialog = [&](FrameDialog& f) {
      QTimer::singleShot(0, &f, [&f, &presses] {
        // Built inside the frame's event loop, so the click is delivered while the frame runs.
        CountingWindow view;
        view.resize(64, 48);
        view.show();
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(10, 10));
        presses = view.presses;
        f.close();
      });
    };
    app.Run();
    QCOMPARE(presses, 1);
  }

  void openingShowsTextsAndStatus() {
    // strFullPath keeps its trailing slash in status field 0, and strFileName fills field 1.
    WriteFile(Path(), "[TORVEN_INTERFACE]\nstrFullPath=/pics/\nstrFileName=img\n");
    profile::SettingsFile file(Path());
    FrameDialog frame(file, 0, QStringLiteral("RO130"), kZh);
    QCOMPARE(frame.windowTitle(), QStringLiteral("RO130"));
    QCOMPARE(frame.statusBar().Text(0), QStringLiteral("保存路径为:/pics/"));
    QCOMPARE(frame.statusBar().Text(1), QStringLiteral("img"));
    QCOMPARE(frame.toolMenu().title(), QStringLiteral("工具"));
    auto* tabs = frame.findChild<PageTabCtrl*>();
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->tabBar()->tabText(0), QStringLiteral("视频设备"));
    QCOMPARE(tabs->page(0), static_cast<QWidget*>(&frame.controlPanel()));
    // The action texts are checked only after aboutToShow, so the signal is emitted by hand
    // without opening the menu.
    emit frame.toolMenu().aboutToShow();
    QCOMPARE(Action(frame, "savePathAction")->text(), QStringLiteral("采集图像保存路径..."));
    QCOMPARE(Action(frame, "onTopAction")->text(), QStringLiteral("总在最上方"));
    QCOMPARE(Action(frame, "exitAction")->text(), QStringLiteral("退出"));
    QCOMPARE(Action(frame, "aboutAction")->text(), QStringLiteral("关于 TORVEN(&A)..."));

    // other.ini doesn't exist, so the save path shown is the home directory with a slash appended.
    profile::SettingsFile enFile(dir_.filePath(QStringLiteral("other.ini")));
    FrameDialog english(enFile, 0, QStringLiteral("RO130"), kEn);
    QCOMPARE(english.toolMenu().title(), QStringLiteral("Tools"));
    QCOMPARE(english.statusBar().Text(0), QStringLiteral("Saving Path: ") + QDir::homePath() + u'/');
    QCOMPARE(Action(english, "exitAction")->text(), QStringLiteral("Exit"));
  }

  // A missing bMostTop starts the frame always on top, while both 0 and 2 start it off.
  void alwaysOnTopToggles_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("on");
    QTest::newRow("missing") << QByteArray() << true;
    QTest::newRow("0") << QByteArray("bMostTop=0\n") << false;
    QTest::newRow("2") << QByteArray("bMostTop=2\n") << false;
  }
  // Three triggers leave the state flipped once, and closing writes it out. For example, the
  // "missing" row starts on, ends off and stores "0", while "0" and "2" end on and store "1".
  void alwaysOnTopToggles() {
    QFETCH(QByteArray, stored);
    QFETCH(bool, on);
    WriteFile(Path(), "[TORVEN_INTERFACE]\n" + stored);
    profile::SettingsFile file(Path());
    {
      FrameDialog frame(file, 2, QStringLiteral("RE300"), kZh);
      frame.show();
      QCOMPARE(frame.windowFlags().testFlag(Qt::WindowStaysOnTopHint), on);
      emit frame.toolMenu().aboutToShow();
      QCOMPARE(Action(frame, "onTopAction")->isChecked(), on);
      // Changing window flags hides a Qt window, so visibility is checked right after the toggle.
      Action(frame, "onTopAction")->trigger();
      QCOMPARE(frame.windowFlags().testFlag(Qt::WindowStaysOnTopHint), !on);
      QVERIFY(frame.isVisible());
      emit frame.toolMenu().aboutToShow();
      QCOMPARE(Action(frame, "onTopAction")->isChecked(), !on);
      Action(frame, "onTopAction")->trigger();
      QCOMPARE(frame.alwaysOnTop(), on);
      Action(frame, "onTopAction")->trigger();
      frame.close();
    }
    QCOMPARE(file.ReadString(profile::keys::kMainSection, profile::keys::kMostTop, {}),
             on ? QStringLiteral("0") : QStringLiteral("1"));
  }

  // Nothing is written until exit. Then the frame's keys come first, in a fixed order, and the
  // panel's keys (starting with RedGain=44) follow as it is torn down.
  void exitWritesTheKeysInOrder() {
    profile::SettingsFile file(Path());
    FrameDialog frame(file, 1, QStringLiteral("RU200"), kEn);
    frame.show();
    // One advance of each counter leads to nCaptureIndex=1 and nVideoCaptureIndex=1 in the
    // expected text.
    frame.AdvanceStillIndex(false);
    frame.AdvanceVideoIndex();
    QVERIFY(!QFile::exists(Path()));  // counters are written at close only
    Action(frame, "exitAction")->trigger();
    QVERIFY(!frame.isVisible());
    const QByteArray text = ReadFile(Path());
    const QByteArray home = QDir::homePath().toUtf8() + '/';
    // The frame's keys first, then the panel's as it is torn down.
    const QByteArray frameKeys =
        "[TORVEN_INTERFACE]\nbMostTop=1\nnCaptureIndex=1\nstrFullPath=" + home +
        "\nstrFileName=Capture\nnVideoCaptureIndex=1\nstrVideoFullPath=" + home +
        "\nstrVideoFileName=Video\nstrMainTitle=Calvet Camera\nRedGain=44\n";
    // Only the prefix is compared, since the panel's later keys aren't pinned down here.
    QCOMPARE(text.left(frameKeys.size()), frameKeys);
  }

  // With nCaptureIndex=4, passing true gives a .Jpg name and false a .bmp name. Advancing shows
  // the saved name in field 1 and moves the next still to Capture5.
  void namesAndStatusAfterWrites() {
    WriteFile(Path(), "[TORVEN_INTERFACE]\nstrFullPath=/p/\nnCaptureIndex=4\n");
    profile::SettingsFile file(Path());
    FrameDialog frame(file, 0, QStringLiteral("RO130"), kEn);
    QCOMPARE(frame.StillFileName(true), QStringLiteral("/p/Capture4.Jpg"));
    frame.AdvanceStillIndex(true);
    QCOMPARE(frame.statusBar().Text(1), QStringLiteral("/p/Capture4.Jpg"));
    QCOMPARE(frame.StillFileName(false), QStringLiteral("/p/Capture5.bmp"));
    const QString video = frame.VideoFileName();
    frame.AdvanceVideoIndex();
    QCOMPARE(frame.statusBar().Text(1), video);
    QVERIFY(frame.VideoFileName() != video);
  }

  // Filter 1 takes the directory and a lowercased stem with its digits split off, so "Shot007.BMP"
  // gives "/d/img/", "shot" and index 7, which yields "shot7.bmp".
  void savePathChoiceByFilter() {
    profile::SettingsFile file(Path());
    FrameDialog frame(file, 0, QStringLiteral("RO130"), kZh);
    frame.ApplySavePathChoice(1, QStringLiteral("/d/img/Shot007.BMP"));
    QCOMPARE(frame.statusBar().Text(0), QStringLiteral("保存路径为:/d/img/"));
    QCOMPARE(frame.statusBar().Text(1), QStringLiteral("shot"));
    QCOMPARE(frame.StillFileName(false), QStringLiteral("/d/img/shot7.bmp"));
    // Filter 2 keeps the video name as given and leaves the still name alone. Filter 0 changes
    // nothing at all.
    frame.ApplySavePathChoice(2, QStringLiteral("/d/vid/run2.avi"));
    QCOMPARE(frame.statusBar().Text(0), QStringLiteral("保存路径为:/d/vid/"));
    QCOMPARE(frame.VideoFileName(), QStringLiteral("/d/vid/run2.avi"));
    QCOMPARE(frame.StillFileName(false), QStringLiteral("/d/img/shot7.bmp"));
    frame.ApplySavePathChoice(0, QStringLiteral("/elsewhere/x1.bmp"));  // cancelled dialog
    QCOMPARE(frame.StillFileName(false), QStringLiteral("/d/img/shot7.bmp"));
  }

  // The control holds at most kMaxPages pages, and the seventeenth AddPage is refused. Each page
  // sits one pixel below its tab with a two-pixel margin right and bottom, so at a width of 400 it
  // is 400 - x - 2 wide.
  void pageTabCtrlHoldsSixteenAndLaysOut() {
    PageTabCtrl tabs;
    // The unique_ptrs own the pages only until the tab control takes them as children.
    std::vector<std::unique_ptr<QWidget>> pages;
    for (int i = 0; i < PageTabCtrl::kMaxPages; ++i) {
      pages.push_back(std::make_unique<QWidget>());
      QVERIFY(tabs.AddPage(QStringLiteral("P%1").arg(i), pages.back().get(), 132));
    }
    QWidget extra;
    QVERIFY(!tabs.AddPage(QStringLiteral("P16"), &extra, 132));
    QCOMPARE(tabs.count(), 16);
    tabs.CreatePages();
    tabs.resize(400, 500);
    tabs.show();
    const QRect item = tabs.tabBar()->tabRect(0).translated(tabs.tabBar()->pos());
    const int top = item.y() + item.height() + 1;
    QCOMPARE(pages[0]->geometry(), QRect(item.x(), top, 400 - item.x() - 2, 500 - top - 2));
    QVERIFY(pages[0]->isVisible());
    QVERIFY(!pages[5]->isVisible());
    // Switching tabs shows the chosen page and hides the one shown before.
    tabs.tabBar()->setCurrentIndex(5);
    QCOMPARE(tabs.current(), 5);
    QVERIFY(pages[5]->isVisible());
    QVERIFY(!pages[0]->isVisible());
    tabs.resize(420, 520);  // a resize keeps the page on show
    QVERIFY(pages[5]->isVisible());
    for (auto& page : pages) page.release();  // children of the tab control now
  }
};

QTEST_MAIN(FrameTest)
#include "frame_test.moc"
