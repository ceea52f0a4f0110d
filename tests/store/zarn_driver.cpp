// A second program on one data folder, for the tests that run two at once:
// it saves the way the memo pad, the sign-in and account creation do, and
// prints every save that was reported as done ("saved <key>\t<text>") or
// failed ("failed <key>\t<message>"). It starts when its input says "go",
// so that both programs begin together.
//
//   zarn_driver memo-replace <memo.dat> <tag> <first> <count> <saves>
//   zarn_driver memo-append  <memo.dat> <tag> <saves>
//   zarn_driver memo-delete  <memo.dat> <subject>
//   zarn_driver signin-at    <program folder> <name> <date>
//   zarn_driver signin       <program folder> <name> <saves>
//   zarn_driver create       <program folder> <tag> <count>
//   zarn_driver hold         <program folder> <name>   (holds the account until killed)
//   zarn_driver protect      <user folder> <password> on|off   (switches protection)
//   zarn_driver rekey        <user folder> <old> <new>         (a protected folder's password change)

#include "DriverKit.h"

#include "memo/MemoBook.h"
#include "store/Password.h"
#include "store/Protection.h"
#include "users/AccountLock.h"
#include "users/UserRegistry.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

using namespace zarn;
using zarn::testing::enciphered;
using namespace Qt::Literals::StringLiterals;

namespace {

void report(const zarn::Status& status, const QString& key, const QString& text)
{
    const QString line = status.ok() ? u"saved %1\t%2"_s.arg(key, text)
                                     : u"failed %1\t%2"_s.arg(key, status.message());
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

void waitForGo()
{
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: see the head of zarn_driver.cpp\n");
        return 2;
    }
    const QString& mode = args.at(0);
    const QString& path = args.at(1);

    if (mode == u"memo-replace"_s && args.size() == 6) {
        const MemoBook book(path);
        const int first = args.at(3).toInt();
        const int count = args.at(4).toInt();
        const int saves = args.at(5).toInt();
        waitForGo();
        for (int k = 0; k < saves; ++k) {
            // A stride through the memos this program owns.
            const QString subject = u"Memo %1"_s.arg(first + (k * 7) % count);
            const QString text = u"%1 save %2"_s.arg(args.at(2)).arg(k);
            report(book.save(subject, text, enciphered).status, subject, text);
        }
        return 0;
    }
    if (mode == u"memo-append"_s && args.size() == 4) {
        const MemoBook book(path);
        const int saves = args.at(3).toInt();
        waitForGo();
        for (int k = 0; k < saves; ++k) {
            const QString subject = u"%1 new %2"_s.arg(args.at(2)).arg(k);
            const QString text = u"added by %1"_s.arg(args.at(2));
            report(book.save(subject, text, enciphered).status, subject, text);
        }
        return 0;
    }
    if (mode == u"protect"_s && args.size() == 4) {
        setHashStrength(HashStrength::Minimum);
        waitForGo();
        const bool on = args.at(3) == u"on"_s;
        report(on ? protectFolder(path, args.at(2)) : unprotectFolder(path, args.at(2)), u"protect"_s, args.at(3));
        return 0;
    }
    if (mode == u"rekey"_s && args.size() == 4) {
        setHashStrength(HashStrength::Minimum);
        waitForGo();
        Status changed = addPasswordWrap(path, args.at(2), args.at(3));
        if (changed.ok())
            changed = dropOtherWraps(path, args.at(3));
        report(changed, u"rekey"_s, args.at(3));
        return 0;
    }
    if (mode == u"memo-delete"_s && args.size() == 3) {
        const MemoBook book(path);
        waitForGo();
        report(book.remove(args.at(2)).status, args.at(2), QString());
        return 0;
    }
    const UserRegistry registry(path, path + u"/user.dat"_s, path + u"/USERS"_s);
    if (mode == u"signin-at"_s && args.size() == 4) {
        waitForGo();
        report(registry.recordSignIn(args.at(2), enciphered(args.at(3)), enciphered(u"t"_s)), args.at(2), args.at(3));
        return 0;
    }
    if (mode == u"signin"_s && args.size() == 4) {
        const int saves = args.at(3).toInt();
        waitForGo();
        for (int k = 0; k < saves; ++k) {
            const QString date = u"d%1"_s.arg(k);
            report(registry.recordSignIn(args.at(2), enciphered(date), enciphered(u"t"_s)), args.at(2), date);
        }
        return 0;
    }
    if (mode == u"create"_s && args.size() == 4) {
        const int count = args.at(3).toInt();
        waitForGo();
        for (int k = 0; k < count; ++k) {
            const QString name = u"%1%2"_s.arg(args.at(2)).arg(k);
            const Record record = UserRegistry::newRecord(name, enciphered(u"hash"_s), u"Real %1"_s.arg(name),
                                                          u"date"_s, u"time"_s, enciphered);
            report(registry.addAccount(name, record), name, QString());
        }
        return 0;
    }
    if (mode == u"hold"_s && args.size() == 3) {
        AccountLock lock(registry.usersPath(), args.at(2));
        const zarn::Status held = lock.acquire();
        report(held, args.at(2), u"held"_s);
        if (!held.ok())
            return 1;
        // Until the test kills this program.
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(60));
    }
    std::fprintf(stderr, "unknown mode or arguments\n");
    return 2;
}
