// Protected against unprotected data, 100,000 records per record keeper:
// opening each record keeper, the sign-in to the console (the password
// check, for a protected account the key's unwrapping, and the console's
// first fill) and a log-book append. Each figure of the protected account
// is printed beside the same figure of an unprotected one with the same
// records, its floor.

#include "BenchUtil.h"
#include "BenchSession.h"

#include "address/Address.h"
#include "app/AppState.h"
#include "app/Cipher.h"
#include "app/ImageButton.h"
#include "app/SignedIn.h"
#include "console/Console.h"
#include "console/ZARN_IFace.h"
#include "console/ZarnMain.h"
#include "logbook/LogBook.h"
#include "memo/Memo.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "platform/TestDoubles.h"
#include "store/Password.h"
#include "store/Protection.h"
#include "store/RecordFile.h"
#include "store/Settings.h"
#include "todo/ToDo.h"

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QTemporaryDir>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;
using namespace zarn::bench;

namespace {

constexpr int kRecords = 100000;
const QString kPassword = u"bench password"_s;

Record textRecord(std::initializer_list<QByteArray> fields)
{
    Record r;
    for (const QByteArray& f : fields)
        r.append(Field::quotedText(f));
    return r;
}

void writeFile(const QString& path, const QList<Record>& records)
{
    QFile::remove(path);
    (void)rewriteRecords(path, path + u".tmp"_s, records);
}

void fillUser(const QString& folder)
{
    QDir().mkpath(folder);
    QList<Record> memos{textRecord({"dummy", "dummy"})};
    QList<Record> log{textRecord({"dummy", "dummy"})};
    for (int i = 0; i < kRecords; ++i) {
        memos.append(textRecord({EncryptField(u"Subject %1"_s.arg(i)),
                                 EncryptField(u"Text of memo %1\r\nwith a second line"_s.arg(i))}));
        log.append(textRecord({"12-01-2003 21:30:00", EncryptField(u"Log entry number %1, a line of text"_s.arg(i))}));
    }
    writeFile(folder + u"/memo.dat"_s, memos);
    writeFile(folder + u"/logbook.dat"_s, log);
    makeAddressFile(folder + u"/address.dat"_s, kRecords);
    makeTodoFile(folder + u"/todo.dat"_s, kRecords);
    (void)writeSingleField(folder + u"/title.dat"_s, EncryptField(u"Bench"_s));
    (void)saveSettingsFile(folder + u"/config.dat"_s, {true, false, false});
}

template<class Form> double openTime(QWidget* frame)
{
    return bestMs(3, [&] { delete new Form(frame); });
}

void click(QWidget* form, const char* name)
{
    Q_EMIT form->findChild<ImageButton*>(QString::fromLatin1(name))->clicked();
}

struct Figures
{
    double memo = 0, address = 0, todo = 0, log = 0, signIn = 0, fill = 0, append = 0;
};

Figures measure(const QString& user, const QString& passwordHash, ZarnMain* frame)
{
    Figures f;
    benchSignIn(user);
    // The sign-in as the form does it once the name is chosen: the
    // password check with the key's unwrapping beside it, the settings,
    // the console's fill.
    f.signIn = bestMs(3, [&] { lockFolder(userFiles().folder); }, [&] {
        PendingUnlock unlock(userFiles().folder, kPassword);
        (void)checkPassword(passwordHash, kPassword);
        (void)unlock.finish();
        readUserSettings();
        sessionHooks().prepareConsole();
        frame->console()->UpdateNameList();
        sessionHooks().setTitleCaption(readTitleCaption());
        sessionHooks().showConsole();
    });
    // The console's part alone, the key held (the figure the form
    // benchmarks call the sign-in).
    f.fill = bestMs(3, [&] {
        sessionHooks().prepareConsole();
        frame->console()->UpdateNameList();
        sessionHooks().setTitleCaption(readTitleCaption());
        sessionHooks().showConsole();
    });
    f.memo = openTime<Memo>(frame);
    f.address = openTime<Address>(frame);
    f.todo = openTime<ToDo>(frame);
    f.log = openTime<LogBook>(frame);
    LogBook log(frame);
    f.append = bestMs(5, [&] {
        click(&log, "B_New");
        log.findChild<QPlainTextEdit*>(u"LogText"_s)->setPlainText(u"an entry"_s);
        click(&log, "B_OK");
    });
    return f;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    AppState& s = appState();
    testing::installDoubles(platform());
    platform().clock = std::make_unique<SystemClock>();
    platform().random = std::make_unique<SystemRandom>();
    QTemporaryDir dir;
    setInstallation(Installation::at(dir.path()));
    s.SoundOn = false;
    s.AnimationOn = true;
    s.DelConfOn = false;

    const QString plain = installation().usersPath + u"/plain"_s;
    const QString sealed = installation().usersPath + u"/sealed"_s;
    fillUser(plain);
    fillUser(sealed);
    if (const Status on = protectFolder(sealed, kPassword); !on.ok()) {
        QTextStream(stderr) << "protection could not be switched on: " << on.message() << '\n';
        return 1;
    }
    lockFolder(sealed);
    const QString hash = hashPassword(kPassword); // the interactive strength a user has

    installConsole();
    benchSignIn(u"plain"_s);
    sessionHooks().prepareConsole();
    ZarnMain* frame = consoleFrame();

    QTextStream(stdout) << "== Protected data (" << kRecords
                        << " records per record keeper; floor: the same unprotected) ==\n";
    // Taken in turns, the best of each: neither account has the warmer
    // caches or the quieter machine.
    Figures open;
    Figures closed;
    for (int round = 0; round < 3; ++round) {
        for (auto [user, best] : {std::pair{u"plain"_s, &open}, std::pair{u"sealed"_s, &closed}}) {
            const Figures f = measure(user, hash, frame);
            const auto keep = [round](double& b, double v) { b = round == 0 ? v : std::min(b, v); };
            keep(best->signIn, f.signIn);
            keep(best->fill, f.fill);
            keep(best->memo, f.memo);
            keep(best->address, f.address);
            keep(best->todo, f.todo);
            keep(best->log, f.log);
            keep(best->append, f.append);
        }
    }
    report(u"sign-in to console, 100,000 contacts + tasks, protected"_s, closed.signIn, open.signIn, 1.5);
    report(u"  of which the console's fill, protected"_s, closed.fill, open.fill, 1.5);
    report(u"open memo pad, protected"_s, closed.memo, open.memo, 1.5);
    report(u"open address book, protected"_s, closed.address, open.address, 1.5);
    report(u"open to-do list, protected"_s, closed.todo, open.todo, 1.5);
    report(u"open log book, protected"_s, closed.log, open.log, 1.5);
    report(u"log book: append one entry, protected"_s, closed.append, open.append, 2.0);
    // What the sign-in's difference is made of: the key's unwrapping is a
    // second Argon2id derivation beside the password check.
    const double check = bestMs(3, [&] { (void)checkPassword(hash, kPassword); });
    const double unwrap = bestMs(3, [&] { lockFolder(sealed); }, [&] { (void)unlockFolder(sealed, kPassword); });
    report(u"unlock (unwrap the data key), vs the password check"_s, unwrap, check, 1.5);
    lockFolder(sealed);
    delete frame;
    return 0;
}
