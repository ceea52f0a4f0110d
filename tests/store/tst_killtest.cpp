// A program killed in the middle of a save: the memo pad's replace, add and
// delete, the sign-in's rewrite of "user.dat" and the making of an account
// (its record and its folder), each in a second program
// that is sent SIGKILL at a random moment after it was told to go. After every kill the file is,
// byte for byte, as it was before the save or as the save leaves it, and
// the next save works (over whatever temporary file the kill left).
// ZARN_KILLS sets how many kills (`make kill-test` runs 10,000).

#include "DriverKit.h"
#include "memo/MemoBook.h"
#include "store/RecordFile.h"
#include "users/UserFolder.h"
#include "users/UserRegistry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <limits>
#include <thread>

using namespace zarn;
using namespace Qt::Literals::StringLiterals;
using namespace zarn::testing;

namespace {

// One save: the driver's words for it, and the same save done here on a
// copy of the folder, which gives the bytes it leaves.
struct Save
{
    QStringList driverArgs;
    std::function<bool(const QString& folder)> doHere;
    QString file; // the file it changes, in the folder
};

} // namespace

class TestKill final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyKillLeavesBeforeOrAfter()
    {
        const int kills = qEnvironmentVariableIntValue("ZARN_KILLS") > 0 ? qEnvironmentVariableIntValue("ZARN_KILLS")
                                                                        : 300;
        QTemporaryDir dir;
        const QString folder = dir.path();
        QVERIFY(QDir(folder).mkpath(u"USERS/alice"_s));
        QByteArray memos = "\"dummy\",\"dummy\"\r\n";
        for (int i = 0; i < 300; ++i)
            memos += line({u"Memo %1"_s.arg(i), u"seed %1"_s.arg(i)});
        writeFile(folder + u"/USERS/alice/memo.dat"_s, memos);
        QByteArray registry;
        for (const QString& name : {u"alice"_s, u"bob"_s, u"carol"_s})
            registry += line({name, u"hash"_s, name.toUpper(), u"date"_s, u"time"_s});
        writeFile(folder + u"/user.dat"_s, registry);
        const QString memoFile = u"USERS/alice/memo.dat"_s;
        // The templates a new account's folder is made from.
        const auto writeTemplates = [](const QString& f) {
            for (const TemplateCopy& t : kTemplateCopies)
                writeFile(f + u"/USERS/"_s + QLatin1String(t.templateName),
                          "\"template of "_ba + t.fileName + "\"\r\n"_ba);
        };
        writeTemplates(folder);
        QStringList interrupted; // creations cut short: no record, a marked folder

        // How long a save takes here (the quickest of three), from its "go"
        // to its report: the kills fall at random within one and a half
        // times that.
        qint64 window = std::numeric_limits<qint64>::max();
        for (int i = 0; i < 3; ++i) {
            QProcess driver;
            driver.start(QStringLiteral(ZARN_DRIVER), {u"signin-at"_s, folder, u"carol"_s, u"calibration"_s});
            QVERIFY(driver.waitForStarted() && driver.waitForReadyRead());
            QElapsedTimer clock;
            clock.start();
            driver.write("go\n");
            QByteArray said = driver.readAllStandardOutput();
            while (!said.contains("saved ") && driver.waitForReadyRead())
                said += driver.readAllStandardOutput();
            window = std::min(window, clock.nsecsElapsed() / 1000);
            QVERIFY(driver.waitForFinished());
        }
        window = window * 3 / 2 + 1;

        QRandomGenerator random(20261213);
        int before = 0;
        int after = 0;
        for (int k = 0; k < kills; ++k) {
            const QString tag = u"k%1"_s.arg(k);
            const QString subject = u"Memo %1"_s.arg(random.bounded(300));
            const QString date = u"d%1"_s.arg(k);
            Save save;
            const QString account = tag + u"0"_s; // the name the driver's "create" gives
            switch (k % 5) {
            case 0:
                save = {{u"memo-replace"_s, folder + u'/' + memoFile, tag, subject.mid(5), u"1"_s, u"1"_s},
                        [&](const QString& f) {
                            return MemoBook(f + u'/' + memoFile).save(subject, tag + u" save 0"_s, enciphered).status.ok();
                        },
                        memoFile};
                break;
            case 1:
                save = {{u"memo-append"_s, folder + u'/' + memoFile, tag, u"1"_s},
                        [&](const QString& f) {
                            return MemoBook(f + u'/' + memoFile)
                                .save(tag + u" new 0"_s, u"added by "_s + tag, enciphered)
                                .status.ok();
                        },
                        memoFile};
                break;
            case 2:
                save = {{u"memo-delete"_s, folder + u'/' + memoFile, subject},
                        [&](const QString& f) { return MemoBook(f + u'/' + memoFile).remove(subject).status.ok(); },
                        memoFile};
                break;
            case 4:
                save = {{u"create"_s, folder, tag, u"1"_s},
                        [&](const QString& f) {
                            const Record record = UserRegistry::newRecord(account, enciphered(u"hash"_s),
                                                                          u"Real %1"_s.arg(account), u"date"_s,
                                                                          u"time"_s, enciphered);
                            return UserRegistry(f, f + u"/user.dat"_s, f + u"/USERS"_s).addAccount(account, record).ok();
                        },
                        u"user.dat"_s};
                break;
            default:
                save = {{u"signin-at"_s, folder, u"bob"_s, date},
                        [&](const QString& f) {
                            return UserRegistry(f, f + u"/user.dat"_s, f + u"/USERS"_s)
                                .recordSignIn(u"bob"_s, enciphered(date), enciphered(u"t"_s))
                                .ok();
                        },
                        u"user.dat"_s};
            }
            const QByteArray was = readFile(folder + u'/' + save.file);

            // What the save leaves, done here on a copy.
            QTemporaryDir copy;
            QVERIFY(QDir(copy.path()).mkpath(u"USERS/alice"_s));
            writeTemplates(copy.path());
            writeFile(copy.path() + u'/' + save.file, was);
            QVERIFY(save.doHere(copy.path()));
            const QByteArray becomes = readFile(copy.path() + u'/' + save.file);

            QProcess driver;
            driver.start(QStringLiteral(ZARN_DRIVER), save.driverArgs);
            // Started and ready: the kill falls before, in or after the save.
            QVERIFY(driver.waitForStarted() && driver.waitForReadyRead());
            driver.write("go\n");
            QVERIFY(driver.waitForBytesWritten());
            std::this_thread::sleep_for(std::chrono::microseconds(random.bounded(window)));
            ::kill(driver.processId(), SIGKILL);
            QVERIFY(driver.waitForFinished());

            const QByteArray now = readFile(folder + u'/' + save.file);
            const QString users = folder + u"/USERS"_s;
            if (k % 5 == 4) {
                // An account is its record and its whole folder, or neither
                // (a folder still marked is no account).
                const QDir made(users + u'/' + account);
                if (now == was) {
                    QVERIFY2(!made.exists() || isMarkedUserFolder(users, account), qPrintable(account));
                    if (made.exists())
                        interrupted.append(tag);
                } else if (now == becomes) {
                    for (const TemplateCopy& t : kTemplateCopies)
                        QCOMPARE(readFile(made.filePath(QLatin1String(t.fileName))),
                                 readFile(users + u'/' + QLatin1String(t.templateName)));
                }
            }
            if (now == was) {
                ++before;
            } else if (now == becomes) {
                ++after;
            } else {
                QFAIL(qPrintable(u"kill %1 (%2) left %3 neither as it was nor as the save leaves it"_s.arg(k).arg(
                    save.driverArgs.first(), save.file)));
            }
        }
        qInfo("%d kills: %d left the file as it was, %d as the save leaves it", kills, before, after);
        // Both sides were hit, so the kills fell across the saves.
        QVERIFY(before > 0 && after > 0);

        // An account whose making was cut short can be made again.
        qInfo("%lld account creations cut short with their folder begun", qlonglong(interrupted.size()));
        for (const QString& tag : std::as_const(interrupted).first(std::min<qsizetype>(interrupted.size(), 3))) {
            QProcess again;
            again.start(QStringLiteral(ZARN_DRIVER), {u"create"_s, folder, tag, u"1"_s});
            QVERIFY(again.waitForStarted());
            again.write("go\n");
            again.closeWriteChannel();
            QVERIFY(again.waitForFinished());
            QVERIFY2(again.readAllStandardOutput().contains("saved "), qPrintable(tag));
            QVERIFY(!isMarkedUserFolder(folder + u"/USERS"_s, tag + u"0"_s));
        }

        // The next save works, whatever the kills left behind.
        QProcess last;
        last.start(QStringLiteral(ZARN_DRIVER),
                   {u"memo-append"_s, folder + u'/' + memoFile, u"last"_s, u"1"_s});
        QVERIFY(last.waitForStarted());
        last.write("go\n");
        last.closeWriteChannel();
        QVERIFY(last.waitForFinished());
        QVERIFY(last.readAllStandardOutput().contains("\nsaved "));
        const ReadResult read = readRecords(folder + u'/' + memoFile, 2);
        QCOMPARE(read.damagedLines, 0);
        QCOMPARE(decipherText(read.records.last().at(0).text), u"last new 0"_s);
        QVERIFY(!QFile::exists(folder + u"/USERS/alice/memo.tmp"_s));
    }
};

QTEST_GUILESS_MAIN(TestKill)
#include "tst_killtest.moc"
