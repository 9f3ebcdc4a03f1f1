// The panel's pure parts: the noise scan, the Control bits, the device-type table.
#include "orvix/panel/control_bits.h"
#include "orvix/panel/device_types.h"
#include "orvix/panel/noise_scan.h"

#include <QTest>

#include <vector>

using namespace orvix::panel;

class PanelLogicTest : public QObject {
  Q_OBJECT
 private slots:
  // Each row is 9 bytes padded to DibStride(3, 24) = 12. A pixel survives the threshold only if
  // one of its bytes exceeds it: (50,50,51) survives at 50 because of the 51, and the others are
  // zeroed.
  void noiseScan24() {
    // 3 x 2 pixels: rows of 9 bytes padded to 12; the padding must stay untouched.
    std::vector<std::uint8_t> picture{10, 10, 10, 10, 200, 10, 0, 0, 0, 0xEE, 0xEE, 0xEE,
                                      50, 50, 51, 5,  5,   5,  9, 9, 9, 0xEE, 0xEE, 0xEE};
    std::vector<std::uint8_t> copy = picture;
    QCOMPARE(ScanNoise(picture.data(), 3, 2, 24, 50), 2);  // (10,200,10) and (50,50,51)
    const std::vector<std::uint8_t> expected{0,  0,  0,  10, 200, 10, 0, 0, 0, 0xEE, 0xEE, 0xEE,
                                             50, 50, 51, 0,  0,   0,  0, 0, 0, 0xEE, 0xEE, 0xEE};
    QCOMPARE(picture, expected);
    // At 255 no byte can exceed the threshold, so every pixel is zeroed and none is counted.
    QCOMPARE(ScanNoise(copy.data(), 3, 2, 24, 255), 0);
    for (std::size_t i : {0u, 3u, 4u, 12u, 15u}) QCOMPARE(int{copy[i]}, 0);
    QCOMPARE(int{copy[9]}, 0xEE);
  }

  void noiseScan8AtThresholdZero() {
    // 5 x 2 pixels, rows padded to 8 bytes.
    std::vector<std::uint8_t> picture{0, 1, 0, 7, 255, 0xEE, 0xEE, 0xEE,
                                      3, 0, 0, 0, 1,   0xEE, 0xEE, 0xEE};
    // At 0 every nonzero byte counts: 1, 7, 255, 3 and 1 give 5.
    QCOMPARE(ScanNoise(picture.data(), 5, 2, 8, 0), 5);
    QCOMPARE(ScanNoise(picture.data(), 5, 2, 8, 255), 0);
    for (int i : {0, 1, 2, 3, 4, 8, 9, 10, 11, 12}) QCOMPARE(int{picture[std::size_t(i)]}, 0);
    QCOMPARE(int{picture[5]}, 0xEE);
    QCOMPARE(DibStride(800, 24), 2400);
    // Rows round up to whole 4-byte words: 5 * 3 = 15 becomes 16, while 2400 is already a multiple
    // of 4.
    QCOMPARE(DibStride(5, 24), 16);
  }

  void controlBits() {
    QCOMPARE(int{WithLightSource(0x1F, 0)}, 0x9F);
    QCOMPARE(int{WithLightSource(0x80, 1)}, 0x40);
    QCOMPARE(int{WithLightSource(0xFF, 2)}, 0x3F);
    QCOMPARE(int{WithLightSource(0xA5, 3)}, 0xA5);  // unchanged
    QCOMPARE(int{WithSensitivity(0xFF, 0)}, 0xF9);
    QCOMPARE(int{WithSensitivity(0x00, 1)}, 0x02);
    QCOMPARE(int{WithSensitivity(0x02, 2)}, 0x04);
    QCOMPARE(int{WithSensitivity(0x1B, -1)}, 0x1B);
  }

  void deviceTypes() {
    QCOMPARE(SizeTexts(DeviceType(0).listEntries),
             QStringList({"800 x 600", "1024 x 768", "1280 x 1024"}));
    QCOMPARE(SizeTexts(DeviceType(2).listEntries).last(), QStringLiteral("2048 x 1536"));
    QCOMPARE(DeviceType(1).listEntries, 4);
    QCOMPARE(DeviceType(9).listEntries, 0);
    QVERIFY(DeviceType(3).specialSettings && !DeviceType(6).specialSettings);
    QVERIFY(DeviceType(6).monochrome);
    // The index is clamped to the type's last list entry: type 0 has 3 entries, so 4 becomes 2.
    // Type 1 has 4 entries, so 4 becomes 3 below.
    QCOMPARE(LimitSizeIndex(0, 4), 2);
    QCOMPARE(LimitSizeIndex(5, 3), 2);
    QCOMPARE(LimitSizeIndex(1, 4), 3);
    QCOMPARE(LimitSizeIndex(6, 4), 4);
    QCOMPARE(SizeOf(4), QSize(2048, 1536));
    // Index 5 and -1 fall outside the size table and give an invalid size.
    QVERIFY(!SizeOf(5).isValid());
    QVERIFY(!SizeOf(-1).isValid());
  }
};

// No widgets are needed, so there is no GUI application.
QTEST_GUILESS_MAIN(PanelLogicTest)
#include "panel_logic_test.moc"
