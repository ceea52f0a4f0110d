/*
 * Unit tests for the small platform helpers. They cover the Windows-1252 text conversion in both
 * directions, the clock's zero-padded date and time texts, and the twips-to-pixels conversion.
 * They also cover the scripted test doubles, which answer dialogs, sounds and random draws in the
 * order their queues were filled. Each test builds its own input, so no state passes from one test
 * to the next.
 */
#include "platform/Ansi.h"
#include "platform/Clock.h"
#include "platform/TestDoubles.h"
#include "platform/Twips.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;

class TestPlatform final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // All 256 byte values go through fromAnsi and back: each must become exactly one character and
    // come back unchanged, so no byte is lost or merged with another.
    void ansiRoundTripsEveryCode()
    {
        QByteArray all(256, Qt::Uninitialized);
        for (int i = 0; i < 256; ++i)
            all[i] = char(i);
        const QString text = fromAnsi(all);
        QCOMPARE(text.size(), 256);
        QCOMPARE(toAnsi(text), all);
        QCOMPARE(text.at(0x80), QChar(0x20AC)); // euro sign
        QCOMPARE(text.at(0x93), QChar(0x201C)); // left double quote
        QCOMPARE(text.at(0xE9), QChar(0x00E9));
    }

    // Each row gives the default output, where a character without a code becomes '?', and the
    // AsHighCharacter output, where it becomes byte 0x81; the emoji, two UTF-16 units, still
    // yields one byte.
    void ansiReplacesCharactersWithoutCode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("high");
        QTest::newRow("cjk") << u"a\u4E2Db"_s << "a?b"_ba << "a\x81" "b"_ba;
        QTest::newRow("emoji is one character") << u"x\U0001F600y"_s << "x?y"_ba << "x\x81y"_ba;
        QTest::newRow("euro has a code") << u"\u20AC"_s << "\x80"_ba << "\x80"_ba;
    }
    void ansiReplacesCharactersWithoutCode()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, high);
        QCOMPARE(toAnsi(text), plain);
        QCOMPARE(toAnsi(text, Unmappable::AsHighCharacter), high);
    }

    // 09:05:04 on the 7th of the 3rd month must read as 03-07-2001 and 09:05:04, month first;
    // secondsSinceMidnight gives 9×3600 + 5×60 + 4 = 32704.
    void clockTextsPadToTwoDigits()
    {
        const QDateTime t(QDate(2001, 3, 7), QTime(9, 5, 4));
        QCOMPARE(Clock::dateText(t), u"03-07-2001"_s);
        QCOMPARE(Clock::timeText(t), u"09:05:04"_s);
        QCOMPARE(Clock::timeText(QDateTime(QDate(2003, 12, 1), QTime(21, 30, 0))), u"21:30:00"_s);
        testing::FixedClock clock;
        clock.time = t;
        QCOMPARE(clock.secondsSinceMidnight(), 9 * 3600 + 5 * 60 + 4);
    }

    // Pixels are twips divided by 15: 1650/15 = 110, 6105/15 = 407, and -15 gives -1.
    void twipsArePixelsTimesFifteen()
    {
        QCOMPARE(twipsRect(1650, 1800, 6105, 4740), QRect(110, 120, 407, 316));
        QCOMPARE(twips(-15), -1);
    }

    // The doubles answer from queues: the second inputBox finds its queue empty and reads as
    // Cancel, and the second messageBox, with nothing queued, answers No. Calls are recorded in
    // order, so calls.at(2) is the first message box, with style 36. The sound double keeps file
    // names only, and the random double repeats its last value once its list runs out.
    void doublesAnswerFromTheirScript()
    {
        Platform platform;
        auto d = testing::installDoubles(platform);
        d.dialogs->inputs.enqueue(u"bob"_s);
        d.dialogs->answers.enqueue(MsgAnswer::Yes);
        QCOMPARE(platform.dialogs->inputBox(u"Name?"_s, u"T"_s).value(), u"bob"_s);
        QVERIFY(!platform.dialogs->inputBox(u"Again?"_s, u"T"_s).has_value()); // script ran out: Cancel
        QCOMPARE(platform.dialogs->messageBox(u"Sure?"_s, u"Q"_s, MsgStyle::Question), MsgAnswer::Yes);
        QCOMPARE(platform.dialogs->messageBox(u"Sure?"_s, u"Q"_s, MsgStyle::Question), MsgAnswer::No);
        QCOMPARE(d.dialogs->inputPrompts(), (QStringList{u"Name?"_s, u"Again?"_s}));
        QCOMPARE(d.dialogs->calls.at(2).style, 36);
        platform.sound->play(u"/x/SOUNDS/type.wav"_s);
        QCOMPARE(d.sound->names(), QStringList{u"type.wav"_s});
        d.random->values = {0.25, 0.75};
        QCOMPARE(platform.random->next(), 0.25);
        QCOMPARE(platform.random->next(), 0.75);
        QCOMPARE(platform.random->next(), 0.75);
    }
};

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
