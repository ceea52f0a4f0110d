#include "platform/Ansi.h"
#include "platform/TestDoubles.h"
#include "store/FieldCipher.h"
#include "store/Password.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;

class TestCipher final : public QObject
{
    Q_OBJECT

    FoldTable m_fold{};

private Q_SLOTS:
    void initTestCase()
    {
        InitFoldTable(m_fold);
        setHashStrength(HashStrength::Minimum);
    }

    void roundTripsSevenBitText_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("three") << "abc"_ba;
        QTest::newRow("controls") << "a\tb\r\nc\x01"_ba;
        QTest::newRow("quote and comma") << "\",\""_ba;
        QByteArray all;
        for (int c = 0; c < 128; ++c)
            all.append(char(c));
        QTest::newRow("all seven-bit codes") << all;
    }
    void roundTripsSevenBitText()
    {
        QFETCH(QByteArray, plain);
        for (int key = kMinKey; key <= kMaxKey; ++key) {
            const QByteArray field = encipher(plain, key, m_fold);
            QCOMPARE(field.size(), plain.size() + 1);
            QCOMPARE(int(static_cast<unsigned char>(field[0])), key);
            for (char c : field) {
                const int code = static_cast<unsigned char>(c);
                QVERIFY2(code >= 65 && code <= 248, qPrintable(QString::number(code)));
            }
            QCOMPARE(decipher(field), plain);
        }
    }

    void foldsHighCharacters()
    {
        // é ß “ € and an undefined code
        const QByteArray plain = "\xE9\xDF\x93\x80\x81"_ba;
        QVERIFY(hasHighCharacters(plain));
        QCOMPARE(decipher(encipher(plain, 70, m_fold)), "es\"E?"_ba);
        for (int i = 0; i < 128; ++i)
            QVERIFY(m_fold[i] < 128);
    }

    void decipherOfShortOrDamagedFields()
    {
        QCOMPARE(decipher(""), QByteArray());
        QCOMPARE(decipher("K"), QByteArray());
        // A character below the key has no plain text: it reads as "?".
        QCOMPARE(decipher("Z\x41\x9B"), "?A"_ba);
    }

    void textDecipherAgreesWithBytes_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("key only") << "K"_ba;
        QTest::newRow("damaged") << "Z\x41\x9B"_ba;
        QTest::newRow("high after the key") << "A\xC1\x61"_ba; // codes 128 and 32
        QByteArray all("A");
        for (int c = 0; c < 128; ++c)
            all.append(char(c + 65));
        QTest::newRow("all seven-bit codes") << all;
    }
    void textDecipherAgreesWithBytes()
    {
        QFETCH(QByteArray, field);
        const QString text = decipherText(field);
        QCOMPARE(text, fromAnsi(decipher(field)));
        QVERIFY(decipheredEquals(field, text));
        QVERIFY(!decipheredEquals(field, text + u'x'));
        if (!text.isEmpty())
            QVERIFY(!decipheredEquals(field, text.left(text.size() - 1) + QChar(text.back().unicode() ^ 1)));
    }

    void keyComesFromTheReseededSource()
    {
        testing::ScriptedRandom random;
        testing::FixedClock clock;
        random.values = {0.0, 0.999999, 0.5};
        QCOMPARE(drawKey(random, clock), 65);
        QCOMPARE(drawKey(random, clock), 121);
        QCOMPARE(drawKey(random, clock), 65 + 28);
        QCOMPARE(random.seeds.first(), quint32(21 * 3600 + 30 * 60));
    }

    void passwordsHashAndOlderPlainPasswordsUpgrade()
    {
        const QString hash = hashPassword(u"hunter2"_s);
        QVERIFY(isPasswordHash(hash));
        QVERIFY(!hash.contains(u"hunter2"_s));
        QVERIFY(checkPassword(hash, u"hunter2"_s).matches);
        QVERIFY(!checkPassword(hash, u"hunter3"_s).matches);
        QVERIFY(!checkPassword(hash, u"hunter2"_s).needsUpgrade);
        const PasswordCheck legacy = checkPassword(u"hunter2"_s, u"hunter2"_s);
        QVERIFY(legacy.matches && legacy.needsUpgrade);
        QVERIFY(!checkPassword(u"hunter2"_s, u"Hunter2"_s).matches);
        QVERIFY(!checkPassword(QString(), QString()).matches);
    }
};

QTEST_GUILESS_MAIN(TestCipher)
#include "tst_cipher.moc"
