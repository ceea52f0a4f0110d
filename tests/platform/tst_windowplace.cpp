// Windows open fully on their screen: their own place where it fits,
// moved just inside the free area where it does not.

#include "platform/WindowPlace.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QWidget>

using namespace zarn;

class TestWindowPlace final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives a frame, the free area and where the frame's top left must land; the size is
    // never changed.
    void fitInside_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("placed");
        const QRect screen(0, 0, 960, 540); // 1920x1080 at scale 2
        QTest::newRow("fits: kept") << QRect(280, 278, 295, 178) << screen << QPoint(280, 278);
        // The bottom edge, 213 + 480 = 693, passes 540, so the frame moves up to 540 - 480 = 60
        // while x stays.
        QTest::newRow("runs off the bottom") << QRect(191, 213, 515, 480) << screen << QPoint(191, 60);
        // The right edge, 800 + 295 = 1095, passes 960, so x becomes 960 - 295 = 665.
        QTest::newRow("runs off the right") << QRect(800, 10, 295, 178) << screen << QPoint(665, 10);
        // Out on the left and above at once: both coordinates move to the area's top left, (0,
        // 30).
        QTest::newRow("left of and above the area")
            << QRect(-40, -5, 100, 100) << QRect(0, 30, 960, 510) << QPoint(0, 30);
        // Larger than the area on both axes: the top left is put at the area's top left and the
        // rest hangs off the far edges.
        QTest::newRow("larger than the area: top left inside")
            << QRect(100, 100, 1000, 600) << screen << QPoint(0, 0);
        // The area need not start at 0: the bottom edge 900 + 300 passes 1024, giving y = 1024 -
        // 300 = 724, and x rises to the area's left edge, 1920.
        QTest::newRow("second screen to the right")
            << QRect(1900, 900, 300, 300) << QRect(1920, 0, 1280, 1024) << QPoint(1920, 724);
    }
    void fitInside()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, available);
        QFETCH(QPoint, placed);
        const QRect fitted = zarn::fitInside(frame, available);
        QCOMPARE(fitted.topLeft(), placed);
        QCOMPARE(fitted.size(), frame.size());
    }

    void aWindowThatFitsKeepsItsPlace()
    {
        QWidget window;
        window.setFixedSize(295, 178);
        placeOnScreen(&window, QPoint(280, 278));
        QCOMPARE(window.pos(), QPoint(280, 278));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A zero wait lets pending events run, so any move made after showing happens before the
        // position is checked again.
        QTest::qWait(0);
        QCOMPARE(window.pos(), QPoint(280, 278));
    }

    void aWindowThatDoesNotFitMovesInside()
    {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QWidget window;
        // 100 pixels shorter than the free area, placed 213 below its top and 100 short of its
        // right edge, so it runs off both the bottom and the right.
        window.setFixedSize(300, area.height() - 100);
        placeOnScreen(&window, QPoint(area.right() - 100, area.top() + 213));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Polled, since the move can land after showing; the whole frame, title bar included, must
        // end inside the area and flush with its right edge.
        QTRY_VERIFY(area.contains(window.frameGeometry()));
        QCOMPARE(window.frameGeometry().right(), area.right());
        // Moved up no further than a title bar's room below the area.
        QVERIFY(window.frameGeometry().top() < area.top() + 213);
        QVERIFY(window.frameGeometry().bottom()
                >= area.bottom() - window.style()->pixelMetric(QStyle::PM_TitleBarHeight));
    }
};

QTEST_MAIN(TestWindowPlace)
#include "tst_windowplace.moc"
