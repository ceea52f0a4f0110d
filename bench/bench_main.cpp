#include "BenchUtil.h"

#include "app/AppState.h"
#include "app/Cipher.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "store/Password.h"
#include "store/RecordFile.h"
#include "store/Settings.h"

#include <QApplication>
#include <QTemporaryDir>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    zarn::platform().clock = std::make_unique<zarn::SystemClock>();
    zarn::platform().random = std::make_unique<zarn::SystemRandom>();
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 3 && args.at(1) == QStringLiteral("--make-install")) {
        // A program folder past its first run, with the user "bench"
        // (password "bench") whose files are already in place.
        zarn::setInstallation(zarn::Installation::at(args.at(2)));
        (void)zarn::writeSingleField(zarn::installation().superuserFile,
                                     zarn::storedPasswordField(QStringLiteral("overseer")));
        zarn::Record user;
        for (const QString& v : {QStringLiteral("bench"), QString(), QStringLiteral("Bench User"),
                                 QStringLiteral("01-01-2026"), QStringLiteral("00:00:00")})
            user.append(zarn::Field::quotedText(zarn::EncryptField(v)));
        user[1] = zarn::Field::quotedText(zarn::storedPasswordField(QStringLiteral("bench")));
        (void)zarn::appendRecord(zarn::installation().registryFile, user);
        return 0;
    }
    if (args.size() == 4 && args.at(1) == QStringLiteral("--fill")) {
        // The user "bench" of a program folder gets N contacts and N tasks.
        const int count = args.at(2).toInt();
        const QString folder = args.at(3) + QStringLiteral("/USERS/bench");
        zarn::bench::makeAddressFile(folder + QStringLiteral("/address.dat"), count);
        zarn::bench::makeTodoFile(folder + QStringLiteral("/todo.dat"), count);
        // Sounds off, as the figures are taken: the first cue would load
        // the sound module in the middle of the sign-in.
        (void)zarn::saveSettingsFile(folder + QStringLiteral("/config.dat"), {true, false, true});
        return 0;
    }
    if (args.size() == 2 && args.at(1) == QStringLiteral("--password-check")) {
        // The sign-in's memory-hard password check alone, as the real-window
        // figures' floor: the best of five, in milliseconds.
        const QByteArray stored = zarn::storedPasswordField(QStringLiteral("bench"));
        const double ms = zarn::bench::bestMs(5, [&] {
            if (!zarn::checkPasswordField(stored, QStringLiteral("bench")).matches)
                std::exit(1);
        });
        QTextStream(stdout) << qRound(ms) << "\n";
        return 0;
    }
    QTemporaryDir dir;
    zarn::bench::runStoreBenchmarks(dir.path());
    zarn::bench::runFormBenchmarks(dir.path());
    zarn::bench::runRemindersBenchmarks(dir.path() + QStringLiteral("/reminders"));
    return 0;
}
