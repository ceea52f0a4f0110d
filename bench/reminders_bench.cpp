#include "BenchUtil.h"
#include "BenchSession.h"

#include "app/AppState.h"
#include "app/Cipher.h"
#include "app/SignedIn.h"
#include "console/Console.h"
#include "console/ZARN_IFace.h"
#include "console/ZarnMain.h"
#include "store/Settings.h"
#include "todo/TaskFactsFile.h"
#include "todo/ToDoBook.h"

#include <QDir>
#include <QFile>
#include <QHash>

using namespace Qt::Literals::StringLiterals;

namespace zarn::bench {

// The reminders' due sections at 100,000 tasks: the console's sign-in fill
// with a tenth of the tasks due (a twentieth done), beside the same fill
// of the same tasks without due dates. And the scan for due tasks, which
// runs once at each due moment and never while nothing falls due.
void runRemindersBenchmarks(const QString& workDir)
{
    constexpr int kTasks = 100000;
    QTextStream(stdout) << "== Reminders (" << kTasks << " tasks, " << kTasks << " contacts) ==\n";
    AppState& s = appState();
    setInstallation(Installation::at(workDir));
    QDir(workDir).mkpath(u"USERS/bench"_s);
    benchSignIn(u"bench"_s);
    s.SoundOn = false;
    (void)writeSingleField(userFiles().title, EncryptField(u"Bench"_s));
    makeAddressFile(userFiles().address, kTasks);
    makeTodoFile(userFiles().todo, kTasks);
    QFile::remove(TaskFactsFile(userFiles().todo).path());

    installConsole();
    sessionHooks().prepareConsole();
    ZarnMain* frame = consoleFrame();
    const ToDoBook book(userFiles().todo);
    const QDateTime now = platform().clock->now();
    // A sign-in to the console's final look; the look for tasks that fell
    // due while the user was away follows once it is drawn (timed below).
    const auto signIn = [&] {
        sessionHooks().prepareConsole();
        frame->console()->UpdateNameList();
        sessionHooks().setTitleCaption(readTitleCaption());
        sessionHooks().showConsole();
    };

    // Every tenth task due, from a month ago to a month ahead, half of them
    // at a time of day; every twentieth done.
    QHash<QString, TaskFacts> facts;
    for (int i = 0; i < kTasks; i += 10) {
        TaskFacts f;
        f.dueDate = now.date().addDays(i / 10 % 61 - 30);
        if (i % 20 == 0)
            f.dueTime = QTime(9 + i % 8, 30);
        f.done = i % 20 == 10;
        facts.insert(u"Task %1"_s.arg(i), f);
    }
    if (const Status attached = book.attachFacts(facts); !attached.ok()) {
        QTextStream(stdout) << "the due dates could not be set: " << attached.message() << "\n";
        return;
    }
    // The two kinds of run take turns, the facts file put aside for the
    // runs without, so a busy machine weighs on both alike.
    const QString factsPath = TaskFactsFile(userFiles().todo).path();
    const QString asidePath = factsPath + u".aside"_s;
    const auto withFacts = [&](bool on) {
        if (on)
            QFile::rename(asidePath, factsPath);
        else
            QFile::rename(factsPath, asidePath);
    };
    double plainSignIn = 1e9, dueSignIn = 1e9, plainReminders = 1e9, dueReminders = 1e9;
    for (int run = 0; run < 5; ++run) {
        withFacts(false);
        plainSignIn = std::min(plainSignIn, bestMs(1, signIn));
        plainReminders = std::min(plainReminders, bestMs(1, [&] { (void)book.reminders(now); }));
        withFacts(true);
        dueSignIn = std::min(dueSignIn, bestMs(1, signIn));
        dueReminders = std::min(dueReminders, bestMs(1, [&] { (void)book.reminders(now); }));
    }
    const double scan = bestMs(3, [&] { (void)book.dueScan(now); });

    report(u"sign-in to console, 100,000 + 100,000, 10% of tasks due"_s, dueSignIn, plainSignIn, 1.2);
    QTextStream(stdout) << QString::asprintf("%-58s%10.3f ms   without due dates %10.3f ms\n",
                                             "reminders' sections alone, 100,000 tasks", dueReminders,
                                             plainReminders)
                        << QString::asprintf("%-58s%10.3f ms   after the console is drawn, then once per due moment\n",
                                             "scan for due tasks, 100,000 tasks", scan);
    // While idle the watch holds one timer, set to the next due moment or
    // the next day: there is no polling to measure.
    QTextStream(stdout).flush();
}

} // namespace zarn::bench
