// The card window's BMP files: sizes and pixel offsets of both depths, rows kept bottom-up so
// a common reader shows the picture upright, and the refusals.
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <vector>

#include "orvix/panel/card/card_image_window.h"

using namespace orvix;

class CardImageWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void savesBothDepths_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("depth");
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<int>("pixelOffset");
    QTest::newRow("grey 1280x1024") << 1280 << 1024 << 8 << qint64(1311798) << 1078;
    QTest::newRow("colour 800x600") << 800 << 600 << 24 << qint64(1440054) << 54;
    QTest::newRow("colour, padded rows") << 798 << 3 << 24 << qint64(54 + 2396 * 3) << 54;
  }
  void savesBothDepths() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, depth);
    QFETCH(qint64, fileSize);
    QFETCH(int, pixelOffset);
    CardImageWindow window;
    QVERIFY(window.SetFormat(width, height, depth));
    const int bytes = depth / 8;
    const int stride = (width * bytes + 3) / 4 * 4;
    // Bottom-up: the first stored row is the bottom of the picture; make it bright, the rest dark.
    std::vector<std::uint8_t> pixels(std::size_t(stride) * std::size_t(height), 20);
    std::fill(pixels.begin(), pixels.begin() + width * bytes, std::uint8_t(230));
    QCOMPARE(window.SetImage(pixels.data(), pixels.size()), 1);

    QTemporaryDir dir;
    const QString name = dir.filePath("card.bmp");
    QCOMPARE(window.SaveBmp(name), 1);
    QCOMPARE(QFileInfo(name).size(), fileSize);
    QFile file(name);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray head = file.read(14);
    QCOMPARE(head.left(2), QByteArray("BM"));
    QCOMPARE(qFromLittleEndian<quint32>(head.constData() + 10), quint32(pixelOffset));

    const QImage read(name);
    QVERIFY(!read.isNull());
    QCOMPARE(read.size(), QSize(width, height));
    QCOMPARE(qGray(read.pixel(width / 2, height - 1)), 230);
    QCOMPARE(qGray(read.pixel(width / 2, 0)), 20);
  }

  void refusesWhatItCannotHold() {
    CardImageWindow window;
    QTemporaryDir dir;
    // No format yet: nothing to save and no picture taken.
    QCOMPARE(window.SaveBmp(dir.filePath("none.bmp")), 0);
    std::vector<std::uint8_t> small(100);
    QCOMPARE(window.SetImage(small.data(), small.size()), 0);
    QVERIFY(window.SetFormat(64, 48, 24));
    QCOMPARE(window.SetImage(small.data(), small.size()), 0);  // too little data for the format
    std::vector<std::uint8_t> full(64 * 48 * 3);
    QCOMPARE(window.SetImage(full.data(), full.size()), 1);
    QCOMPARE(window.SaveBmp(dir.filePath("missing/folder/card.bmp")), 0);
    QVERIFY(!QFileInfo::exists(dir.filePath("missing/folder/card.bmp")));
  }

  void paintsThePictureUprightAndStretched() {
    CardImageWindow window;
    QVERIFY(window.SetFormat(4, 2, 8));
    // Bottom row dark, top row bright.
    const std::uint8_t pixels[8] = {10, 10, 10, 10, 240, 240, 240, 240};
    QCOMPARE(window.SetImage(pixels, sizeof pixels), 1);
    window.resize(200, 100);
    const QImage shot = window.grab().toImage();
    QCOMPARE(qGray(shot.pixel(100, 20)), 240);
    QCOMPARE(qGray(shot.pixel(100, 80)), 10);
  }
};

QTEST_MAIN(CardImageWindowTest)
#include "card_image_window_test.moc"
