// Protection switched on and off by a second program that is sent SIGKILL
// at a random moment of the switch. After every kill each file of the
// folder is whole (its plain bytes, or sealed), the password opens the
// folder, the switch is finished the way it was going, and every file reads
// back exactly the plain bytes it began with.
// ZARN_KILLS sets how many kills (`make kill-test` style runs use more).

#include "DriverKit.h"

#include "store/Password.h"
#include "store/Protection.h"
#include "store/Sealing.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <thread>

using namespace zarn;
using namespace zarn::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString kPassword = u"pass word"_s;

// Enough records that a switch takes a while, and the kills fall inside it.
QMap<QString, QByteArray> plainFiles()
{
    QMap<QString, QByteArray> files;
    QByteArray memo = "\"dummy\",\"dummy\"\r\n";
    QByteArray address = "\"dummy\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n";
    QByteArray todo = "\"dummy\",\"dummy\",0\r\n";
    QByteArray log = "\"dummy\",\"dummy\"\r\n";
    QByteArray bin;
    for (int i = 0; i < 1500; ++i) {
        memo += line({u"Memo %1"_s.arg(i), u"the text of memo %1"_s.arg(i)});
        address += line({u"First%1"_s.arg(i), u"Last"_s, u"1 Street"_s, u"City"_s, u"ST"_s, u"12345"_s, u"555"_s,
                         u"1234567"_s, u"a@b.example"_s, u"www.example.org"_s});
        todo += line({u"Task %1"_s.arg(i), u"what to do %1"_s.arg(i)}).chopped(2) + ",3\r\n";
        log += "\"05-06-2024 12:00:00\"," + line({u"entry %1"_s.arg(i)});
    }
    for (int i = 0; i < 50; ++i)
        bin += line({u"id%1"_s.arg(i), u"memo"_s, u"deleted"_s, u"2024-05-06 12:00:00"_s, u"Old %1"_s.arg(i),
                     u"old text"_s, QString(), QString(), QString(), QString(), QString(), QString(), QString(),
                     QString()});
    files.insert(u"memo.dat"_s, memo);
    files.insert(u"address.dat"_s, address);
    files.insert(u"todo.dat"_s, todo);
    files.insert(u"logbook.dat"_s, log);
    files.insert(u"bin.dat"_s, bin);
    files.insert(u"title.dat"_s, line({u"My title"_s}));
    files.insert(u"config.dat"_s, "110\r\n");
    return files;
}

// Runs one switch in the driver; killed after `killAfterUs` microseconds
// unless that is negative. Returns the microseconds from "go" to its report
// when it was not killed.
qint64 runDriver(const QStringList& args, qint64 killAfterUs)
{
    QProcess driver;
    driver.start(QStringLiteral(ZARN_DRIVER), args);
    if (!driver.waitForStarted() || !driver.waitForReadyRead())
        return -1;
    (void)driver.readAllStandardOutput();
    QElapsedTimer clock;
    clock.start();
    driver.write("go\n");
    driver.waitForBytesWritten();
    if (killAfterUs >= 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(killAfterUs));
        ::kill(driver.processId(), SIGKILL);
        driver.waitForFinished();
        return -1;
    }
    QByteArray said;
    while (!said.contains("\n") && driver.waitForReadyRead())
        said += driver.readAllStandardOutput();
    const qint64 took = clock.nsecsElapsed() / 1000;
    driver.waitForFinished();
    return said.startsWith("saved ") ? took : -1;
}

qint64 runSwitch(const QString& folder, bool on, qint64 killAfterUs)
{
    return runDriver({u"protect"_s, folder, kPassword, on ? u"on"_s : u"off"_s}, killAfterUs);
}

} // namespace

class TestProtectionKill final : public QObject
{
    Q_OBJECT

    void fillFolder(const QString& folder, const QMap<QString, QByteArray>& files)
    {
        setHashStrength(HashStrength::Minimum);
        QVERIFY(QDir().mkpath(folder));
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            writeFile(folder + u'/' + it.key(), it.value());
    }

private Q_SLOTS:
    void everyKilledSwitchLeavesEveryRecordReadable()
    {
        const int kills = qEnvironmentVariableIntValue("ZARN_KILLS") > 0 ? qEnvironmentVariableIntValue("ZARN_KILLS")
                                                                        : 60;
        QTemporaryDir dir;
        const QString folder = dir.path() + u"/alice"_s;
        const QMap<QString, QByteArray> plain = plainFiles();
        fillFolder(folder, plain);

        // How long each switch takes here: the kills fall within one and a
        // half times the longer.
        qint64 window = 0;
        for (bool on : {true, false, true, false}) {
            const qint64 took = runSwitch(folder, on, -1);
            QVERIFY2(took > 0, "the driver's switch failed");
            window = std::max(window, took);
            QCOMPARE(isProtected(folder), on);
        }
        window = window * 3 / 2 + 1;

        QRandomGenerator random(20261214);
        int mixed = 0; // kills that left plain and sealed files side by side
        int finishedOn = 0;
        int finishedOff = 0;
        for (int k = 0; k < kills; ++k) {
            const bool on = !isProtected(folder);
            (void)runSwitch(folder, on, qint64(random.bounded(quint32(window))));

            // Each file whole: exactly its plain bytes, or sealed.
            int sealedFiles = 0;
            int plainFilesLeft = 0;
            for (auto it = plain.cbegin(); it != plain.cend(); ++it) {
                const QByteArray bytes = readFile(folder + u'/' + it.key());
                if (sealing::looksSealed(bytes)) {
                    ++sealedFiles;
                } else {
                    QVERIFY2(bytes == it.value(), qPrintable(u"kill %1 left %2 neither plain nor sealed"_s.arg(k).arg(it.key())));
                    ++plainFilesLeft;
                }
            }
            if (sealedFiles > 0 && plainFilesLeft > 0)
                ++mixed;

            // The password opens it and the switch is finished.
            const Status unlocked = unlockFolder(folder, kPassword);
            QVERIFY2(unlocked.ok(), qPrintable(u"kill %1: %2"_s.arg(k).arg(unlocked.message())));
            for (auto it = plain.cbegin(); it != plain.cend(); ++it) {
                QByteArray bytes;
                const ReadResult read = readFileBytes(folder + u'/' + it.key(), bytes);
                QVERIFY2(read.ok(), qPrintable(read.error));
                QVERIFY2(bytes == it.value(), qPrintable(u"kill %1 changed %2"_s.arg(k).arg(it.key())));
                const bool sealed = sealing::looksSealed(readFile(folder + u'/' + it.key()));
                QCOMPARE(sealed, isProtected(folder));
            }
            (isProtected(folder) ? finishedOn : finishedOff)++;
            lockFolder(folder);
            // Nothing a switch writes on its way is left behind.
            const QStringList left = QDir(folder).entryList({u"*.tmp"_s}, QDir::Files);
            QVERIFY2(left.isEmpty(), qPrintable(u"kill %1 left "_s.arg(k) + left.join(u", "_s)));
        }
        qInfo("%d kills: %d left plain and sealed files side by side; finished on %d, off %d times", kills, mixed,
              finishedOn, finishedOff);
        // The kills fell inside the switches, not only before or after.
        if (kills >= 30)
            QVERIFY(mixed > 0);
    }

    // A password change of a protected folder killed at a random moment:
    // one of the two passwords opens it (the old one until the change has
    // its new key wrapped), the change is finished by that unlock, every
    // file reads back its plain bytes, and all are sealed with one key.
    void everyKilledPasswordChangeLeavesOnePasswordThatOpens()
    {
        const int kills = qEnvironmentVariableIntValue("ZARN_KILLS") > 0 ? qEnvironmentVariableIntValue("ZARN_KILLS") / 2
                                                                        : 30;
        QTemporaryDir dir;
        const QString folder = dir.path() + u"/alice"_s;
        const QMap<QString, QByteArray> plain = plainFiles();
        fillFolder(folder, plain);
        QVERIFY(protectFolder(folder, kPassword).ok());
        lockFolder(folder);
        QStringList passwords = {kPassword, u"second"_s};

        qint64 window = 0;
        for (int i = 0; i < 2; ++i) {
            const qint64 took = runDriver({u"rekey"_s, folder, passwords[0], passwords[1]}, -1);
            QVERIFY2(took > 0, "the driver's password change failed");
            window = std::max(window, took);
            passwords.swapItemsAt(0, 1);
        }
        window = window * 3 / 2 + 1;

        QRandomGenerator random(20261215);
        int byNew = 0;
        for (int k = 0; k < kills; ++k) {
            // Every other kill falls early, where the new password is not
            // wrapped yet.
            const quint32 within = k % 2 == 0 ? quint32(window / 8 + 1) : quint32(window);
            (void)runDriver({u"rekey"_s, folder, passwords[0], passwords[1]}, qint64(random.bounded(within)));
            const bool newOpens = unlockFolder(folder, passwords[1]).ok();
            if (newOpens) {
                ++byNew;
                passwords.swapItemsAt(0, 1);
            } else {
                const Status unlocked = unlockFolder(folder, passwords[0]);
                QVERIFY2(unlocked.ok(), qPrintable(u"kill %1: neither password opens: %2"_s.arg(k).arg(unlocked.message())));
            }
            QByteArray keyId;
            for (auto it = plain.cbegin(); it != plain.cend(); ++it) {
                QByteArray bytes;
                const ReadResult read = readFileBytes(folder + u'/' + it.key(), bytes);
                QVERIFY2(read.ok(), qPrintable(u"kill %1: %2"_s.arg(k).arg(read.error)));
                QVERIFY2(bytes == it.value(), qPrintable(u"kill %1 changed %2"_s.arg(k).arg(it.key())));
                const QByteArray sealed = readFile(folder + u'/' + it.key());
                QVERIFY(sealing::looksSealed(sealed));
                if (keyId.isEmpty())
                    keyId = sealed.mid(8, sealing::kKeyIdBytes);
                QCOMPARE(sealed.mid(8, sealing::kKeyIdBytes), keyId);
            }
            QVERIFY(!readFile(folder + u"/key.dat"_s).contains("next "));
            lockFolder(folder);
            const QStringList left = QDir(folder).entryList({u"*.tmp"_s}, QDir::Files);
            QVERIFY2(left.isEmpty(), qPrintable(u"kill %1 left "_s.arg(k) + left.join(u", "_s)));
        }
        qInfo("%d kills of a password change: the new password opened %d times", kills, byNew);
    }
};

QTEST_GUILESS_MAIN(TestProtectionKill)
#include "tst_protectionkill.moc"
