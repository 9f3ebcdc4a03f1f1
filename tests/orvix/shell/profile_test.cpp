// MRV.INI: defaults, the integer and flag rules, round trips, file orders, presets and the
// interface texts in both languages.
#include "orvix/profile/device_names.h"
#include "orvix/profile/frame_settings.h"
#include "orvix/profile/interface_strings.h"
#include "orvix/profile/language.h"
#include "orvix/profile/panel_settings.h"
#include "orvix/profile/settings_file.h"
#include "orvix/profile/settings_keys.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace orvix::profile;

namespace {

// Keys of one section, in file order.
QStringList KeysOf(const QString& path, const QString& section) {
  // Reads the whole file and splits it on newlines; a trimmed line starting with '[' turns inside
  // on only when it is exactly [section], and each later line holding '=' contributes the text
  // before its first '='. A file that cannot be opened gives an empty list, and a section that
  // appears twice contributes keys from both.
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList keys;
  bool inside = false;
  for (const QByteArray& raw : file.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.startsWith(u'[')) {
      inside = line == u'[' + section + u']';
    } else if (inside && line.contains(u'=')) {
      keys << line.section(u'=', 0, 0);
    }
  }
  return keys;
}

// Replaces the file's bytes with text, going around SettingsFile, to plant hand-edited content. A
// failed open records a test failure and returns from this helper only.
void WriteFile(const QString& path, const QByteArray& text) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text);
}

// Values chosen away from the defaults checked in freshSystemDefaults, including negative offsets,
// colour offsets of -255 and 255 and every flag set, so a field that a load skips or a save drops
// gets noticed.
PanelSettings Changed() {
  PanelSettings s;
  s.bBW = s.bClearView = s.bRawDataShow = s.bUpDown = s.bCaptureRaw = true;
  s.bSaveAutoDetect = s.bPreviewCalibration = s.bSaveCalibration = true;
  s.nFocusStep = 33;
  s.nLedValue = 9;
  s.nGamma = 150;
  s.nPreSetting = 3;
  s.nSize = 4;
  s.nNoiseValue = 17;
  s.RedGain = 1;
  s.GreenGain = 2;
  s.BlueGain = 63;
  s.OffsetX = 700;
  s.OffsetY = -3;
  s.Exposure = 350;
  s.RedOffset = -255;
  s.GreenOffset = 255;
  s.BlueOffset = -7;
  s.nLightSelect = 2;
  s.VideoLeft = -40;
  s.VideoTop = 25;
  s.VideoWidth = 640;
  s.VideoHeight = 480;
  s.nSensitive = 1;
  return s;
}

}  // namespace

class ProfileTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  QString Path() const { return dir_.filePath(QStringLiteral("MRV.INI")); }

 private slots:
  // Runs before each test function and before each data row, so every test starts with no file.
  void init() { QFile::remove(Path()); }

  // ORVIX_CONFIG_DIR is used as the folder directly; once it is unset, the path becomes
  // XDG_CONFIG_HOME followed by orvix/MRV.INI.
  void defaultPathFollowsEnvironment() {
    qputenv("ORVIX_CONFIG_DIR", "/x/conf");
    QCOMPARE(SettingsFile::DefaultPath(), QStringLiteral("/x/conf/MRV.INI"));
    qunsetenv("ORVIX_CONFIG_DIR");
    qputenv("XDG_CONFIG_HOME", "/x/xdg");
    QCOMPARE(SettingsFile::DefaultPath(), QStringLiteral("/x/xdg/orvix/MRV.INI"));
  }

  // ParseProfileInt skips leading blanks, takes an optional minus, then reads digits up to the
  // first non-digit, and gives 0 when there are none. So 0x10 reads the 0 and stops at x, and +5
  // gives 0 because + is not taken as a sign.
  void integerRule_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "42" << 42;
    QTest::newRow("negative") << "-17" << -17;
    QTest::newRow("leading digits") << "12abc" << 12;
    QTest::newRow("no digits") << "abc" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("lone minus") << "-" << 0;
    QTest::newRow("leading blank") << "  7" << 7;
    QTest::newRow("plus is not a digit") << "+5" << 0;
    QTest::newRow("hex is not read") << "0x10" << 0;
    // Values beyond the int range are clamped to its limits instead of wrapping.
    QTest::newRow("saturates high") << "99999999999" << 2147483647;
    QTest::newRow("saturates low") << "-99999999999" << (-2147483647 - 1);
  }
  void integerRule() {
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(ParseProfileInt(text), value);
  }

  void freshSystemDefaults() {
    const SettingsFile file(Path());
    // Starting from Changed makes the equality below prove that loading overwrote every compared
    // field rather than leaving it as it was.
    PanelSettings loaded = Changed();
    LoadPanelSettings(file, loaded);
    QCOMPARE(loaded, PanelSettings{});
    QCOMPARE(loaded.RedGain, 44);
    QCOMPARE(loaded.Exposure, 50);
    QCOMPARE(loaded.nGamma, 100);
    QCOMPARE(loaded.nNoiseValue, 128);
    QCOMPARE(loaded.VideoWidth, 2048);
    QCOMPARE(loaded.VideoHeight, 1536);

    const FrameSettings frame = LoadFrameSettings(file);
    QVERIFY(frame.mostTop);
    QCOMPARE(frame.names.stillFolder, QDir::homePath() + u'/');
    QCOMPARE(frame.names.stillBase, QStringLiteral("Capture"));
    QCOMPARE(frame.names.videoBase, QStringLiteral("Video"));
    QCOMPARE(frame.names.stillIndex, 0);
    QCOMPARE(LoadDeviceNames(file), DefaultDeviceNames());
    QVERIFY(!QFile::exists(Path()));  // reading never creates the file
  }

  void panelSettingsRoundTrip() {
    SettingsFile file(Path());
    // The same object saves and then loads; its reads go back to the file, as
    // handEditsTakeEffectAtTheNextRead shows.
    SavePanelSettings(file, Changed());
    PanelSettings loaded;
    LoadPanelSettings(file, loaded);
    // Never written by the panel: card saving and the calibration flags keep their defaults.
    PanelSettings expected = Changed();
    expected.bSaveAutoDetect = expected.bPreviewCalibration = expected.bSaveCalibration = false;
    QCOMPARE(loaded, expected);
  }

  void presetsRoundTripAndStayApart() {
    SettingsFile file(Path());
    // All presets are written before any is read, each with its own Exposure and RedGain, so a
    // save that overwrote another slot's section would fail the reads.
    for (int i = 0; i < kPresetCount; ++i) {
      PanelSettings s = Changed();
      s.Exposure = 100 + i;
      s.RedGain = static_cast<std::uint8_t>(10 + i);
      SavePreset(file, i, s);
    }
    for (int i = 0; i < kPresetCount; ++i) {
      PanelSettings loaded;
      // Fields outside a preset get marker values that LoadPreset must leave alone.
      loaded.nPreSetting = 2;
      loaded.nNoiseValue = 99;
      LoadPreset(file, i, loaded);
      QCOMPARE(loaded.Exposure, 100 + i);
      QCOMPARE(loaded.RedGain, 10 + i);
      QCOMPARE(loaded.VideoWidth, 640);
      QVERIFY(loaded.bUpDown);
      QCOMPARE(loaded.nLedValue, 9);
      // Not part of a preset: left as they were.
      QCOMPARE(loaded.nPreSetting, 2);
      QCOMPARE(loaded.nNoiseValue, 99);
      QVERIFY(!loaded.bPreviewCalibration);
    }
    // Preset indexes map to sections by letter, 1 to CAMERA_PRESETS_B and 3 to D; index 4 yields
    // nullptr.
    QCOMPARE(QString::fromLatin1(PresetSection(3)), QStringLiteral("CAMERA_PRESETS_D"));
    QVERIFY(PresetSection(4) == nullptr);
  }

  void missingPresetLoadsDefaults() {
    SettingsFile file(Path());
    // Only slot 0 exists and slot 2 has no section, so each preset field falls back to its default
    // instead of keeping the Changed value.
    SavePreset(file, 0, Changed());
    PanelSettings loaded = Changed();
    LoadPreset(file, 2, loaded);
    QCOMPARE(loaded.nSize, 0);
    QCOMPARE(loaded.RedGain, 44);
    QCOMPARE(loaded.Exposure, 50);
    QCOMPARE(loaded.VideoWidth, 2048);
    QVERIFY(!loaded.bBW);
    QCOMPARE(loaded.nFocusStep, 10);
    QCOMPARE(loaded.nNoiseValue, 17);  // not a preset key
  }

  void storedValuesFollowTheRules() {
    // Hand-written values outside each field's type: gains are bytes, so 300 keeps its low 8 bits
    // and -1 becomes 255; a panel flag is true for any nonzero number such as 7, abc parses as 0,
    // and 80ms reads as 80 by the integer rule.
    WriteFile(Path(),
              "[TORVEN_INTERFACE]\nRedGain=300\nGreenGain=-1\nbBW=7\nbUpDown=abc\n"
              "Exposure=80ms\nnSize=9\n");
    SettingsFile file(Path());
    PanelSettings loaded;
    LoadPanelSettings(file, loaded);
    QCOMPARE(loaded.RedGain, 44);    // low 8 bits of 300
    QCOMPARE(loaded.GreenGain, 255);
    QVERIFY(loaded.bBW);
    QVERIFY(!loaded.bUpDown);
    QCOMPARE(loaded.Exposure, 80);
    QCOMPARE(loaded.nSize, 9);  // not range-checked when read
    // Saving back writes the flag as 1 and the already cut gain, not the original text.
    SavePanelSettings(file, loaded);
    QCOMPARE(file.ReadInt(keys::kMainSection, keys::kBW, -1), 1);
    QCOMPARE(file.ReadInt(keys::kMainSection, keys::kRedGain, -1), 44);
  }

  void handEditsTakeEffectAtTheNextRead() {
    SettingsFile file(Path());
    // Each read goes to the file, so a hand edit made between two reads shows at the second one.
    file.WriteInt(keys::kMainSection, keys::kExposure, 60);
    QCOMPARE(file.ReadInt(keys::kMainSection, keys::kExposure, 0), 60);
    WriteFile(Path(), "[TORVEN_INTERFACE]\nExposure=61\n");
    QCOMPARE(file.ReadInt(keys::kMainSection, keys::kExposure, 0), 61);
    // A write keeps what was edited by hand elsewhere in the file.
    WriteFile(Path(), "[TORVEN_INTERFACE]\nExposure=62\n[Other]\nmine=yes\n");
    file.WriteInt(keys::kMainSection, keys::kGamma, 90);
    QCOMPARE(file.ReadString("Other", "mine", {}), QStringLiteral("yes"));
    // Exposure keeps the hand-edited 62, not the 60 written earlier through this object.
    QCOMPARE(file.ReadInt(keys::kMainSection, keys::kExposure, 0), 62);
  }

  void stringsAreCutToTheirBuffer() {
    SettingsFile file(Path());
    // 300 copies of a double-byte character; the lengths below count QString characters, not
    // bytes.
    const QString longText(300, u'字');
    file.WriteString(keys::kMainSection, keys::kStrTitle, longText);
    // All 300 characters are stored, since a read with size 512 returns them all; a read without a
    // size returns at most 255.
    QCOMPARE(file.ReadString(keys::kMainSection, keys::kStrTitle, {}).size(), 255);
    QCOMPARE(file.ReadString(keys::kMainSection, keys::kStrTitle, {}, 512).size(), 300);
    file.WriteString(keys::kDeviceNameSection, "DeviceName3", longText);
    // Device names are read with their own limit and come back with 259 characters.
    QCOMPARE(LoadDeviceNames(file)[3].size(), 259);
  }

  void writtenFromScratchInOrder() {
    SettingsFile file(Path());
    // With no file, keys are written in the order the save produces them, and this list pins that
    // order.
    SavePanelSettings(file, PanelSettings{});
    QCOMPARE(KeysOf(Path(), QStringLiteral("TORVEN_INTERFACE")),
             QStringList({"RedGain", "GreenGain", "BlueGain", "OffsetX", "OffsetY", "VideoLeft",
                          "VideoTop", "VideoWidth", "VideoHeight", "Exposure", "nGamma",
                          "nPreSetting", "nSize", "bBW", "bClearView", "bRawDataShow", "bUpDown",
                          "bCaptureRaw", "nFocusStep", "nLedValue", "RedOffset", "GreenOffset",
                          "BlueOffset", "nLightSelect", "nSensitive", "nNoiseValue"}));
    // A preset goes into its own section of the same file with its own key order, starting with
    // the video window.
    SavePreset(file, 1, PanelSettings{});
    QCOMPARE(KeysOf(Path(), QStringLiteral("CAMERA_PRESETS_B")),
             QStringList({"VideoLeft", "VideoTop", "VideoWidth", "VideoHeight", "RedGain",
                          "GreenGain", "BlueGain", "OffsetX", "OffsetY", "Exposure", "nGamma",
                          "nSize", "RedOffset", "GreenOffset", "BlueOffset", "nLightSelect",
                          "nSensitive", "bBW", "bClearView", "bRawDataShow", "bUpDown",
                          "bCaptureRaw", "nFocusStep", "nLedValue"}));
    // Removed so that the frame keys are the only ones in TORVEN_INTERFACE and their order can be
    // checked on its own.
    QFile::remove(Path());
    SaveFrameSettings(file, FrameSettings{}, QStringLiteral("USB2.0 Camera"));
    QCOMPARE(KeysOf(Path(), QStringLiteral("TORVEN_INTERFACE")),
             QStringList({"bMostTop", "nCaptureIndex", "strFullPath", "strFileName",
                          "nVideoCaptureIndex", "strVideoFullPath", "strVideoFileName",
                          "strMainTitle"}));
    // The classic format: no blanks around '='.
    QFile raw(Path());
    QVERIFY(raw.open(QIODevice::ReadOnly));
    // The default mostTop is written as 1 on a line of its own after the section header.
    QVERIFY(raw.readAll().contains("\nbMostTop=1\n"));
  }

  void frameSettingsRoundTrip() {
    SettingsFile file(Path());
    FrameSettings s;
    // mostTop off and a negative video index check that both survive the round trip.
    s.mostTop = false;
    s.names = {QStringLiteral("/data/stills/"), QStringLiteral("shot"), 7,
               QStringLiteral("/data/video/"), QStringLiteral("clip"), -2};
    SaveFrameSettings(file, s, QStringLiteral("Mine"));
    const FrameSettings loaded = LoadFrameSettings(file);
    QCOMPARE(loaded.mostTop, false);
    QCOMPARE(loaded.names, s.names);
    QCOMPARE(file.ReadString(keys::kMainSection, keys::kStrMainTitle, {}),
             QStringLiteral("Mine"));
  }

  void mostTopOnlyWhenOne_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("on");
    QTest::newRow("1") << QByteArray("1") << true;
    QTest::newRow("0") << QByteArray("0") << false;
    QTest::newRow("2") << QByteArray("2") << false;
    QTest::newRow("text") << QByteArray("yes") << false;
  }
  void mostTopOnlyWhenOne() {
    QFETCH(QByteArray, stored);
    QFETCH(bool, on);
    // Each row plants a file that holds only bMostTop with the row's raw text; unlike bBW, which
    // takes any nonzero number, bMostTop is on only for exactly 1.
    WriteFile(Path(), "[TORVEN_INTERFACE]\nbMostTop=" + stored + "\n");
    QCOMPARE(LoadFrameSettings(SettingsFile(Path())).mostTop, on);
  }

  void languageFromLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("id");
    QTest::newRow("zh_CN") << "zh_CN.UTF-8" << 0x0804;
    QTest::newRow("zh_TW") << "zh_TW.UTF-8" << 0x0404;
    QTest::newRow("zh_HK") << "zh_HK" << 0x0C04;
    QTest::newRow("en_US") << "en_US.UTF-8" << 0x0409;
    QTest::newRow("en_GB") << "en_GB.UTF-8@euro" << 0x0809;
    QTest::newRow("de_AT by language") << "de_AT.UTF-8" << 0x0407;
    QTest::newRow("C") << "C" << 0x0409;
    QTest::newRow("C.UTF-8") << "C.UTF-8" << 0x0409;
    QTest::newRow("unknown") << "xx_YY" << 0x0409;
  }
  void languageFromLocale() {
    QFETCH(QString, locale);
    QFETCH(int, id);
    QCOMPARE(int{LanguageIdFromLocale(locale)}, id);
  }

  void systemLanguagePrefersLcAll() {
    // LANG alone would give the English id, so the first result shows that LC_ALL is read before
    // it.
    qputenv("LC_ALL", "zh_CN.UTF-8");
    qputenv("LANG", "en_US.UTF-8");
    QCOMPARE(int{SystemLanguageId()}, 0x0804);
    qunsetenv("LC_ALL");
    // LC_MESSAGES is cleared as well, so that among these variables only LANG is left set.
    qunsetenv("LC_MESSAGES");
    QCOMPARE(int{SystemLanguageId()}, 0x0409);
  }

  void interfaceTextsByLanguage() {
    SettingsFile file(Path());
    // With no stored texts, 0x0804 gets the built-in Chinese texts.
    const PanelStrings zh = LoadInterfaceStrings(file, 0x0804);
    QCOMPARE(zh.rGain, QStringLiteral("红增益"));
    QCOMPARE(zh.stillCapture, QStringLiteral("快照"));
    QCOMPARE(zh.property, QStringLiteral("通用设置"));
    // Both 0x0404 and 0x0409 get the English texts, so of the ids tried only 0x0804 selects
    // Chinese.
    for (std::uint16_t other : {std::uint16_t{0x0404}, std::uint16_t{0x0409}}) {
      const PanelStrings en = LoadInterfaceStrings(file, other);
      QCOMPARE(en.rGain, QStringLiteral("RedGain"));
      QCOMPARE(en.stillCapture, QStringLiteral("Still Capture"));
      QCOMPARE(en.property, QStringLiteral("Video Settings"));
    }
    QCOMPARE(LoadFrameStrings(file, 0x0804).toolMenu, QStringLiteral("工具"));
    QCOMPARE(LoadFrameStrings(file, 0x0409).mainTitle, QStringLiteral("Calvet Camera"));
    QCOMPARE(LoadFrameStrings(file, 0x0409).path, QStringLiteral("Saving Path: "));

    // A stored text wins in every language.
    file.WriteString(keys::kMainSection, keys::kStrRGain, QStringLiteral("Rouge"));
    file.WriteString(keys::kMainSection, keys::kStrToolMenu, QStringLiteral("Outils"));
    // The stored strRGain replaces the built-in text for both ids tried.
    QCOMPARE(LoadInterfaceStrings(file, 0x0804).rGain, QStringLiteral("Rouge"));
    QCOMPARE(LoadInterfaceStrings(file, 0x0409).rGain, QStringLiteral("Rouge"));
    QCOMPARE(LoadFrameStrings(file, 0x0804).toolMenu, QStringLiteral("Outils"));
  }

  void deviceNamesRoundTrip() {
    SettingsFile file(Path());
    // DeviceName3 holds a name and DeviceName5 is present but empty.
    WriteFile(Path(), "[DeviceName]\nDeviceName3=My Scope\nDeviceName5=\n");
    DeviceNames names = LoadDeviceNames(file);
    QCOMPARE(names[3], QStringLiteral("My Scope"));
    QCOMPARE(names[5], QStringLiteral("ZE130-V"));  // empty takes the default
    QCOMPARE(names[0], QStringLiteral("RO130"));
    names[6] = QStringLiteral("显微镜");
    // Saving rewrites the keys already in the section where they stand and appends the missing
    // ones in index order, as the key list below shows.
    SaveDeviceNames(file, names);
    QCOMPARE(LoadDeviceNames(file), names);
    QCOMPARE(KeysOf(Path(), QStringLiteral("DeviceName")),
             QStringList({"DeviceName3", "DeviceName5", "DeviceName0", "DeviceName1",
                          "DeviceName2", "DeviceName4", "DeviceName6"}));
  }
};

// Expands to a main that creates a QCoreApplication and runs ProfileTest.
QTEST_GUILESS_MAIN(ProfileTest)
#include "profile_test.moc"
