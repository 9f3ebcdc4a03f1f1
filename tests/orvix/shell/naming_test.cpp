// Capture file names and the rule that reads folder, base name and number from a chosen file.
#include "orvix/shell/capture_naming.h"

#include <QTest>

using namespace orvix::shell;
using orvix::profile::CaptureNames;

// Each private slot runs as one test; a slot ending in _data fills a table, and the slot of the
// same name runs once per row, reading the row back with QFETCH.
class NamingTest : public QObject {
  Q_OBJECT
 private slots:
  void names() {
    // The braces fill still folder, still base, still index, then video folder, video base, video
    // index; a file name is folder, base and decimal index joined with no separator, followed by
    // the kind's extension spelled exactly as compared below.
    CaptureNames n{QStringLiteral("/home/u/"), QStringLiteral("Capture"), 0,
                   QStringLiteral("/v/"), QStringLiteral("Video"), 12};
    QCOMPARE(StillFileName(n, StillKind::Bmp), QStringLiteral("/home/u/Capture0.bmp"));
    QCOMPARE(StillFileName(n, StillKind::Jpeg), QStringLiteral("/home/u/Capture0.Jpg"));
    QCOMPARE(VideoFileName(n), QStringLiteral("/v/Video12.avi"));
    // A negative index is not clamped: -3 is printed with its sign, giving Capture-3.
    n.stillIndex = -3;
    QCOMPARE(StillFileName(n, StillKind::Bmp), QStringLiteral("/home/u/Capture-3.bmp"));
  }

  void chosenFile_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("fullPath");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("base");
    QTest::addColumn<int>("index");
    // The rows carry the kind as an int, and chosenFile casts it back to ChosenKind.
    const int still = static_cast<int>(ChosenKind::Still);
    const int video = static_cast<int>(ChosenKind::Video);
    QTest::newRow("no trailing digits") << still << "D/img/a12b.bmp" << "D/img/" << "a12b" << 0;
    // The first character always stays in the base, so from 2024 only 024 is read as the number:
    // base 2, index 24, and a lone 7 stays as the base with index 0.
    QTest::newRow("first char never a digit") << still << "/img/2024.bmp" << "/img/" << "2" << 24;
    QTest::newRow("other extension kept") << still << "/img/pic.jpg" << "/img/" << "pic.jpg" << 0;
    // Still names are cut at the first .bmp, matched in any case as the .BMP row shows, so the 7
    // after it is dropped and a has no digits to read: index 0.
    QTest::newRow("first .bmp cuts") << still << "/i/a.bmp7.bmp" << "/i/" << "a" << 0;
    QTest::newRow("lower-cased, zeros") << still << "/i/Shot007.BMP" << "/i/" << "shot" << 7;
    QTest::newRow("no folder") << still << "x5.bmp" << "" << "x" << 5;
    QTest::newRow("one digit only") << still << "/i/7.bmp" << "/i/" << "7" << 0;
    // Eleven nines do not fit in an int, so the index stops at 2147483647 instead of wrapping.
    QTest::newRow("huge number saturates")
        << still << "/i/a99999999999.bmp" << "/i/" << "a" << 2147483647;
    QTest::newRow("double-byte kept") << still << "/图/图片12.bmp" << "/图/" << "图片" << 12;
    // Video names drop .AVI in any case but keep .bmp as part of the base.
    QTest::newRow("video") << video << "/v/Clip03.AVI" << "/v/" << "clip" << 3;
    QTest::newRow("video keeps .bmp") << video << "/v/a.bmp" << "/v/" << "a.bmp" << 0;
  }
  void chosenFile() {
    QFETCH(int, kind);
    QFETCH(QString, fullPath);
    QFETCH(QString, folder);
    QFETCH(QString, base);
    QFETCH(int, index);
    const CaptureNames before{QStringLiteral("/s/"), QStringLiteral("S"), 4,
                              QStringLiteral("/v/"), QStringLiteral("V"), 9};
    CaptureNames n = before;
    // The last argument is the file name, taken here as the text after the final slash; for x5.bmp
    // that is the whole path.
    ApplyChosenFile(n, static_cast<ChosenKind>(kind), fullPath, fullPath.section(u'/', -1));
    if (static_cast<ChosenKind>(kind) == ChosenKind::Still) {
      QCOMPARE(n.stillFolder, folder);
      QCOMPARE(n.stillBase, base);
      QCOMPARE(n.stillIndex, index);
      QCOMPARE(n.videoBase, before.videoBase);  // the other kind is untouched
      QCOMPARE(n.videoIndex, before.videoIndex);
    } else {
      QCOMPARE(n.videoFolder, folder);
      QCOMPARE(n.videoBase, base);
      QCOMPARE(n.videoIndex, index);
      QCOMPARE(n.stillBase, before.stillBase);
      QCOMPARE(n.stillIndex, before.stillIndex);
    }
  }

  void nextStillAfterChoosingAJpeg() {
    CaptureNames n;
    ApplyChosenFile(n, ChosenKind::Still, QStringLiteral("/img/pic.jpg"),
                    QStringLiteral("pic.jpg"));
    // The kept .jpg stays in the base, so the next still becomes pic.jpg0.bmp with index 0.
    QCOMPARE(StillFileName(n, StillKind::Bmp), QStringLiteral("/img/pic.jpg0.bmp"));
  }
};

// Expands to a main that creates a QCoreApplication with no GUI and runs NamingTest.
QTEST_GUILESS_MAIN(NamingTest)
#include "naming_test.moc"
