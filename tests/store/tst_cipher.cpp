/*
 * Tests for the field cipher and stored-text coding. They cover byte enciphering under every key,
 * the folding of high characters, and deciphering of short or damaged fields. They also cover the
 * shift sequences that carry any Unicode text through the 7-bit cipher, the drawing of keys, and
 * password hashing with its upgrade of plain passwords. initTestCase fills the fold table that the
 * byte tests pass to encipher and sets the minimum hash strength before any password is hashed.
 */
#include "platform/Ansi.h"
#include "platform/TestDoubles.h"
#include "store/FieldCipher.h"
#include "store/Password.h"
#include "store/TextCode.h"

#include "ScriptTexts.h"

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
    // Under every key the field is one key byte followed by one byte per plain byte, every byte
    // lies in 65..248, and the field deciphers back exactly.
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

    // The byte cipher on its own still folds what it cannot take.
    void foldsHighCharacters()
    {
        // é ß “ € and an undefined code
        const QByteArray plain = "\xE9\xDF\x93\x80\x81"_ba;
        QVERIFY(hasHighCharacters(plain));
        // Bytes above 127 go through the fold table before enciphering: é comes back as e, ß as s,
        // the curly quote as a plain quote, € as E and the undefined code as '?'.
        QCOMPARE(decipher(encipher(plain, 70, m_fold)), "es\"E?"_ba);
        for (int i = 0; i < 128; ++i)
            QVERIFY(m_fold[i] < 128);
    }

    void decipherOfShortOrDamagedFields()
    {
        QCOMPARE(decipher(""), QByteArray());
        // A field shorter than two bytes holds at most a key and deciphers to empty.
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
        // decipherText must equal fromAnsi of the byte decipher. decipheredEquals must accept that
        // text, but reject one character more or a last character with its lowest bit flipped.
        const QString text = decipherText(field);
        QCOMPARE(text, fromAnsi(decipher(field)));
        QVERIFY(decipheredEquals(field, text));
        QVERIFY(!decipheredEquals(field, text + u'x'));
        if (!text.isEmpty())
            QVERIFY(!decipheredEquals(field, text.left(text.size() - 1) + QChar(text.back().unicode() ^ 1)));
    }

    // Texts in every script a user may type, and the texts that sit on the
    // edges of the shift sequences.
    static void addTextsOfEveryScript()
    {
        QTest::addColumn<QString>("text");
        addScriptRows();
        QTest::newRow("multi-line") << u"Zeile 1 äöü\r\nZeile 2 ∑\r\n"_s;
        QTest::newRow("shift-in and shift-out typed") << u"a\u000Eb\u000F\u000E41\u000Fc"_s;
        QTest::newRow("lone surrogates") << u"x"_s + QChar(0xD83D) + u"y"_s + QChar(0xDE00);
        QTest::newRow("last code point") << QString::fromUcs4(U"\U0010FFFF\u0080");
    }

    void everyCharacterComesBack_data() { addTextsOfEveryScript(); }
    void everyCharacterComesBack()
    {
        QFETCH(QString, text);
        testing::ScriptedRandom random;
        testing::FixedClock clock;
        // The lowest and the highest draw, so each text is checked under both ends of the key
        // range, 65 and 121.
        random.values = {0.0, 0.999999};
        for (int draw = 0; draw < 2; ++draw) {
            const QByteArray field = encipherText(text, random, clock);
            for (char c : field) {
                const int code = static_cast<unsigned char>(c);
                QVERIFY2(code >= 65 && code <= 248, qPrintable(QString::number(code)));
            }
            QCOMPARE(decipherText(field), text);
            QVERIFY(decipheredEquals(field, text));
            QVERIFY(!decipheredEquals(field, text + u'x'));
            // A reader that knows nothing of shift sequences reads 7-bit text.
            for (char c : decipher(field))
                QVERIFY(static_cast<unsigned char>(c) < 128);
            // A plain field keeps the same text in Windows-1252 and shifts.
            QCOMPARE(decodeShifts(fromAnsi(encodeText(text, StoredCodes::WindowsAnsi))), text);
        }
    }

    void sevenBitTextIsStoredAsItAlwaysWas()
    {
        testing::ScriptedRandom random;
        testing::FixedClock clock;
        random.values = {0.5};
        QByteArray all;
        for (int c = 0; c < 128; ++c)
            if (c != kShiftOut)
                all.append(char(c));
        // Every 7-bit text except kShiftOut must encipher byte for byte as the plain byte cipher
        // does with key 93, the key a draw of 0.5 gives.
        const QByteArray field = encipherText(QString::fromLatin1(all), random, clock);
        QCOMPARE(field, encipher(all, 65 + 28, m_fold));
        // A plain field keeps Windows-1252 characters as their own codes.
        QCOMPARE(encodeText(u"Café €"_s, StoredCodes::WindowsAnsi), "Caf\xE9 \x80"_ba);
        // In SevenBit form, each character outside 7-bit becomes 0x0E, then its code point in
        // upper-case hex, then 0x0F: é is E9, € is 20AC, and the emoji is the single code point
        // 1F600 rather than two surrogates.
        QCOMPARE(encodeText(u"é€😀"_s, StoredCodes::SevenBit), "\x0E" "E9\x0F\x0E" "20AC\x0F\x0E" "1F600\x0F"_ba);
    }

    // What earlier data may hold that looks like the start of a sequence
    // reads as it always did.
    void olderTextWithShiftCodesReadsAsBefore_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::newRow("bare SO") << u"a\u000E"_s;
        QTest::newRow("SO without SI") << u"\u000EE9 x"_s;
        QTest::newRow("no digits") << u"\u000E\u000F"_s;
        QTest::newRow("lower-case digits") << u"\u000Ee9\u000F"_s;
        QTest::newRow("leading zero") << u"\u000E0E9\u000F"_s;
        QTest::newRow("seven-bit code point") << u"\u000E41\u000F"_s;
        QTest::newRow("beyond Unicode") << u"\u000E110000\u000F"_s;
        QTest::newRow("seven digits") << u"\u000E1000000\u000F"_s;
    }
    // Builds a field with key K by adding 'K' to each plain code. Each row holds a sequence that
    // is malformed in its own way, and it must come back exactly as it was typed instead of being
    // decoded.
    void olderTextWithShiftCodesReadsAsBefore()
    {
        QFETCH(QString, plain);
        QByteArray field("K");
        for (QChar c : plain)
            field.append(char(c.unicode() + 'K'));
        QCOMPARE(decipherText(field), plain);
        QVERIFY(decipheredEquals(field, plain));
    }

    void aCutReadingCountsCharactersNotCodes()
    {
        testing::ScriptedRandom random;
        testing::FixedClock clock;
        random.values = {0.3};
        const QByteArray field = encipherText(u"Привет мир"_s, random, clock);
        QString out = u">"_s;
        // The limit of 6 counts characters, not stored codes: the Cyrillic letters are stored as
        // shift sequences, yet exactly six letters come out. The next call, without a limit,
        // appends the whole text after them.
        appendDecipheredText(out, field, 6);
        QCOMPARE(out, u">Привет"_s);
        appendDecipheredText(out, field);
        QCOMPARE(out, u">ПриветПривет мир"_s);
    }

    void keyComesFromTheReseededSource()
    {
        testing::ScriptedRandom random;
        testing::FixedClock clock;
        random.values = {0.0, 0.999999, 0.5};
        // The expected keys fit 65 + floor(draw × 57): 0.0 gives 65, 0.999999 gives 121, and 0.5
        // gives 65 + 28 = 93.
        QCOMPARE(drawKey(random, clock), 65);
        QCOMPARE(drawKey(random, clock), 121);
        QCOMPARE(drawKey(random, clock), 65 + 28);
        // The first reseed must use 21×3600 + 30×60 = 77400, the seconds since midnight at 21:30.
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
        // A stored value that is not a hash is compared as plain text, case-sensitively, and a
        // match asks for an upgrade to a hash; an empty stored value never matches.
        const PasswordCheck legacy = checkPassword(u"hunter2"_s, u"hunter2"_s);
        QVERIFY(legacy.matches && legacy.needsUpgrade);
        QVERIFY(!checkPassword(u"hunter2"_s, u"Hunter2"_s).matches);
        QVERIFY(!checkPassword(QString(), QString()).matches);
        // A password of any characters, hashed from its UTF-8 form.
        const QString other = hashPassword(u"пароль 密码 😀"_s);
        QVERIFY(checkPassword(other, u"пароль 密码 😀"_s).matches);
        QVERIFY(!checkPassword(other, u"пароль 密码"_s).matches);
    }
};

QTEST_GUILESS_MAIN(TestCipher)
#include "tst_cipher.moc"
