// The capture-area navigator on a 184 x 138 pane: geometry by truncation, strict containment,
// the one-bound clamp, and one offset report per handled move of a drag.
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include "orvix/shell/tools/navigator_pane.h"

using namespace orvix;

namespace {

// Builds the mouse event by hand so a move carries no changed button but still holds the left one,
// as in a real drag. Press and release name the left button as the one that changed. sendEvent
// delivers it synchronously, so a spy count checked on the next line already sees its effect.
void send(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButtons held) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), button, held, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}
void press(QWidget* w, QPoint p) { send(w, QEvent::MouseButtonPress, p, Qt::LeftButton); }
void drag(QWidget* w, QPoint p) { send(w, QEvent::MouseMove, p, Qt::LeftButton); }
void release(QWidget* w, QPoint p) { send(w, QEvent::MouseButtonRelease, p, Qt::NoButton); }

}  // namespace

class NavigatorTest : public QObject {
  Q_OBJECT

  std::unique_ptr<NavigatorPane> pane_;

  // Each call makes a fresh pane and keeps it in pane_ so that cleanup() destroys it after every
  // test function and data row. The expected field (56, 42, 71, 53) follows from a scale of about
  // 11.13 with truncation: 624 / 11.13 gives 56.06, so 56; 800 / 11.13 gives 71.9, so 71.
  NavigatorPane* attached() {
    pane_ = std::make_unique<NavigatorPane>();
    pane_->setFixedSize(184, 138);
    pane_->Attach(624, 468, 800, 600);
    return pane_.get();
  }

 private slots:
  void cleanup() { pane_.reset(); }

  void geometryTruncates() {
    const CaptureAreaNavigator* nav = attached()->navigator();
    // Each figure is truncated, not rounded: 468 / 11.13 is 42.05 and 600 / 11.13 is 53.9, giving
    // 42 and 53.
    QCOMPARE(nav->rect(), QRect(56, 42, 71, 53));
    QVERIFY(qAbs(nav->scaleX() - 11.13f) < 0.01f);
    QVERIFY(qAbs(nav->scaleY() - 11.13f) < 0.01f);
    // Back to sensor pixels by truncation: not the offsets it started from.
    QCOMPARE(nav->SensorOffsets(), QPoint(623, 467));
  }

  // The border columns and rows are the field's own edges: left 56, top 42, right 56 + 71 = 127
  // and bottom 42 + 53 = 95. Only points strictly between them count as inside.
  void containmentIsStrict_data() {
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("inside");
    QTest::newRow("centre") << QPoint(90, 68) << true;
    QTest::newRow("just inside corner") << QPoint(57, 43) << true;
    QTest::newRow("left border") << QPoint(56, 68) << false;
    QTest::newRow("top border") << QPoint(90, 42) << false;
    QTest::newRow("right border") << QPoint(127, 68) << false;
    QTest::newRow("bottom border") << QPoint(90, 95) << false;
    QTest::newRow("outside") << QPoint(10, 10) << false;
  }
  void containmentIsStrict() {
    QFETCH(QPoint, point);
    QFETCH(bool, inside);
    QCOMPARE(attached()->navigator()->Contains(point.x(), point.y()), inside);
  }

  void moveCorrectsOneBoundAtATime() {
    auto* nav = const_cast<CaptureAreaNavigator*>(attached()->navigator());
    // Move shifts the field by the given amount and returns true only when it had to correct a
    // bound. One pixel right gives left 57, and 57 * 11.13 = 634.4 truncates to 634.
    QVERIFY(!nav->Move(1, 0));
    QCOMPARE(nav->SensorOffsets(), QPoint(634, 467));
    // Past the top-left corner: only the left bound is corrected in this move.
    QVERIFY(nav->Move(-100, -100));
    // From (57, 42), moving by (-100, -100) gives (-43, -58). Only the left bound is pulled back
    // to 0, so the top stays at -58 until the next Move(0, 0) corrects it.
    QCOMPARE(nav->rect().topLeft(), QPoint(0, -58));
    QVERIFY(nav->Move(0, 0));
    QCOMPARE(nav->rect().topLeft(), QPoint(0, 0));
    QVERIFY(!nav->Move(0, 0));
    // 113 + 500 runs past the right edge and is clamped to 184 - 71 = 113. The later vertical
    // clamp gives 138 - 53 = 85. 113 * 11.13 truncates to 1257 and 85 * 11.13 truncates to 946.
    QVERIFY(nav->Move(500, 0));
    QCOMPARE(nav->rect().left(), 184 - 71);
    QVERIFY(nav->Move(0, 500));
    QCOMPARE(nav->rect().top(), 138 - 53);
    QCOMPARE(nav->SensorOffsets(), QPoint(1257, 946));
  }

  // The press lands inside the field, so the move to x = 91 shifts it one pixel right and reports
  // (634, 467). The jump to x = -200 is 291 to the left; the field is stopped at 0 and the move
  // still reports once.
  void dragReportsEveryHandledMove() {
    NavigatorPane* pane = attached();
    QSignalSpy spy(pane, &NavigatorPane::captureOffsetChanged);
    press(pane, {90, 68});
    drag(pane, {91, 68});
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0), (QList<QVariant>{634, 467}));
    // Far to the left: stopped at the edge, still one report, horizontal offset 0.
    drag(pane, {-200, 68});
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1), (QList<QVariant>{0, 467}));
    QCOMPARE(pane->navigator()->rect().left(), 0);
    // After the release, further moves must not drag, so the spy stays at two reports.
    release(pane, {-200, 68});
    drag(pane, {-150, 68});
    QCOMPARE(spy.count(), 2);
  }

  void pressOnTheBorderOrOutsideStartsNoDrag_data() {
    QTest::addColumn<QPoint>("at");
    QTest::newRow("on the border") << QPoint(56, 60);
    QTest::newRow("outside") << QPoint(20, 20);
  }
  // A press on the border fails the strict containment test, just as one outside does. The moves
  // that follow must leave the field at its attached position and emit nothing.
  void pressOnTheBorderOrOutsideStartsNoDrag() {
    QFETCH(QPoint, at);
    NavigatorPane* pane = attached();
    QSignalSpy spy(pane, &NavigatorPane::captureOffsetChanged);
    press(pane, at);
    drag(pane, at + QPoint(5, 5));
    drag(pane, at + QPoint(10, 10));
    QCOMPARE(spy.count(), 0);
    QCOMPARE(pane->navigator()->rect(), QRect(56, 42, 71, 53));
  }

  // Sampled pixels: the background at (20, 20), the field's interior at its centre, its red
  // outline on the left border column, and column 0 of the pane, which is black.
  void drawsFieldAreaAndOutline() {
    NavigatorPane* pane = attached();
    const QImage shot = pane->grab().toImage();
    QCOMPARE(QColor(shot.pixel(20, 20)), QColor(255, 255, 255));
    QCOMPARE(QColor(shot.pixel(90, 68)), QColor(180, 180, 180));
    QCOMPARE(QColor(shot.pixel(56, 68)), QColor(255, 0, 0));
    QCOMPARE(QColor(shot.pixel(0, 60)), QColor(0, 0, 0));
  }
};

QTEST_MAIN(NavigatorTest)
#include "navigator_test.moc"
