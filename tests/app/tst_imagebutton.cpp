// Image buttons on a screen scaled by two (the test runs with
// QT_SCALE_FACTOR=2): the pictures drawn at twice the size, and what a
// screen reader is told about each button.

#include "app/AppState.h"
#include "app/Artwork.h"
#include "app/ImageButton.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;

class TestImageButton final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { setInstallation(Installation::at(QStringLiteral(ZARN_PROGRAM_DIR))); }

    void scaledScreensGetTheDoubleSizePictures()
    {
        QCOMPARE(qGuiApp->devicePixelRatio(), 2.0);
        const QPixmap picture = artwork(u"login_ok.bmp"_s);
        QCOMPARE(picture.size(), QSize(100, 40));
        QCOMPARE(picture.devicePixelRatio(), 2.0);
        QCOMPARE(picture.deviceIndependentSize(), QSizeF(50, 20));
        QWidget form;
        ImageButton button(&form, u"B_OK"_s, 105, 345, 750, 300, u"login_ok.bmp"_s);
        QCOMPARE(button.pixmap().devicePixelRatio(), 2.0);
        QCOMPARE(button.size(), QSize(50, 20));
        // Drawn on the scaled screen, the button is the double-size
        // picture pixel for pixel.
        const QImage shown = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage drawn = QImage(installation().graphicsPath + u"/login_ok@2x.bmp"_s)
                                 .convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), drawn.size());
        QVERIFY(shown == drawn);
        // A picture made by the forms' helper takes it too.
        QLabel picture2;
        setArtwork(&picture2, u"bar_options.bmp"_s);
        QCOMPARE(picture2.pixmap().devicePixelRatio(), 2.0);
        // A bitmap without a double-size picture is shown as it is.
        QCOMPARE(artwork(u"no-such.bmp"_s).isNull(), true);
        QCOMPARE(doubleSizeName(u"a.b.bmp"_s), u"a.b@2x.bmp"_s);
    }

    void eachBitmapSaysWhatItsButtonIs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("bitmap");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("checked");
        const int button = QAccessible::Button;
        const int check = QAccessible::CheckBox;
        const int radio = QAccessible::RadioButton;
        QTest::newRow("close, red") << u"B_Close"_s << u"sqbutton_red_close.bmp"_s << u"Close"_s << button << false;
        QTest::newRow("close, lit") << u"B_Close"_s << u"sqbutton_green_close.bmp"_s << u"Close"_s << button << false;
        QTest::newRow("memo, lit") << u"B_Memo"_s << u"memobutton_cyan.bmp"_s << u"Memo"_s << button << false;
        QTest::newRow("sign in") << u"B_OK"_s << u"login_ok.bmp"_s << u"Sign in"_s << button << false;
        QTest::newRow("OK of a record keeper") << u"B_OK"_s << u"sqbutton_ok.bmp"_s << u"OK"_s << button << false;
        QTest::newRow("sound on") << u"T_Sound"_s << u"soundtoggle_on.bmp"_s << u"Sound effects"_s << check << true;
        QTest::newRow("sound off") << u"T_Sound"_s << u"soundtoggle_off.bmp"_s << u"Sound effects"_s << check << false;
        QTest::newRow("sort key chosen") << u"B_FName"_s << u"sqbutton_green_fname.bmp"_s << u"Sort by first name"_s << radio << true;
        QTest::newRow("sort key lit") << u"B_LName"_s << u"sqbutton_cyan_lname.bmp"_s << u"Sort by last name"_s << radio << false;
        QTest::newRow("sort key") << u"B_Phone"_s << u"sqbutton_blue_phone.bmp"_s << u"Sort by phone number"_s << radio << false;
        QTest::newRow("mail launch") << u"B_MailLaunch"_s << u"launch_mail.bmp"_s << u"Write an e-mail"_s << button << false;
        QTest::newRow("unknown bitmap: the name") << u"B_Other"_s << u"other.bmp"_s << u"Other"_s << button << false;
    }
    void eachBitmapSaysWhatItsButtonIs()
    {
        QFETCH(QString, name);
        QFETCH(QString, bitmap);
        QFETCH(QString, caption);
        QFETCH(int, role);
        QFETCH(bool, checked);
        QWidget form;
        ImageButton button(&form, name, 0, 0, 825, 360, bitmap);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&button);
        QVERIFY(iface);
        QCOMPARE(iface->text(QAccessible::Name), caption);
        QCOMPARE(int(iface->role()), role);
        QCOMPARE(bool(iface->state().checked), checked);
        QCOMPARE(bool(iface->state().checkable), role != QAccessible::Button);
        // A caption given by the form wins.
        button.setCaption(u"Given"_s);
        QCOMPARE(iface->text(QAccessible::Name), u"Given"_s);
    }

    // A click gives the button the focus, as it does a push button, so the
    // next key goes on from it (and not from a button elsewhere).
    void aClickTakesTheFocus()
    {
        QWidget form;
        auto* box = new QLabel(&form);
        box->setFocusPolicy(Qt::StrongFocus);
        ImageButton button(&form, u"B_Close"_s, 0, 600, 825, 360, u"sqbutton_red_close.bmp"_s);
        int clicks = 0;
        connect(&button, &ImageButton::clicked, this, [&clicks] { ++clicks; });
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        box->setFocus();
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicks, 1);
        QVERIFY(button.hasFocus());
        QTest::keyClick(&button, Qt::Key_Space);
        QCOMPARE(clicks, 2);
    }
};

QTEST_MAIN(TestImageButton)
#include "tst_imagebutton.moc"
