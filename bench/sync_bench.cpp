// Sync with a CardDAV/CalDAV server on this machine (radicale on the
// loopback address): the first sync of 10,000 contacts and 10,000 tasks
// each way (Zarn to an empty server, then a fresh user from the full
// server), and a sync when nothing changed. Beside them, the floor: the
// same bytes fetched with one plain HTTP GET per collection.
//
// usage: zarn-bench-sync [COUNT]   (default 10000 of each)

#include "BenchUtil.h"

#include "RadicaleServer.h"
#include "interop/FieldEncipher.h"
#include "sync/DavClient.h"
#include "sync/SyncAccount.h"
#include "sync/SyncBooks.h"
#include "sync/DavXml.h"
#include "sync/SyncEngine.h"
#include "sync/SyncRecords.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTextStream>

#include <chrono>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;
using namespace zarn::bench;

namespace {

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void line(const QString& what, double ms, const QString& note = {})
{
    QTextStream out(stdout);
    out << qSetFieldWidth(58) << Qt::left << what << qSetFieldWidth(0) << QString::asprintf("%10.1f ms", ms)
        << (note.isEmpty() ? QString() : u"   "_s + note) << '\n';
    out.flush();
}

SyncOutcome syncOnce(const QString& folder, const SyncAccount& account, const QString& password)
{
    SyncRequest request;
    request.userFolder = folder;
    request.account = account;
    request.password = password;
    request.encipher = bulkEncipher();
    return runSync(request);
}

// A card and a task of the bench's kind, as another client would store them.
QByteArray cardOf(int i)
{
    return QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bench-c%1\r\nFN:First%1 Lastname%1\r\nN:Lastname%1;First%1;;;\r\n"
                          "ADR:;;%1 Long Street Name;Springfield;IL;62701;\r\nTEL:(217) 555-%2\r\n"
                          "EMAIL:person%1@example.org\r\nCATEGORIES:bench\r\nEND:VCARD\r\n")
        .arg(i)
        .arg(i % 10000, 4, 10, QChar(u'0'))
        .toUtf8();
}

QByteArray todoOf(int i)
{
    return QStringLiteral("BEGIN:VTODO\r\nUID:bench-t%1\r\nDTSTAMP:20261201T000000Z\r\nSUMMARY:Task number %1\r\n"
                          "DESCRIPTION:Something to do\\, with a line\\nand another\r\nPRIORITY:%2\r\n%3END:VTODO\r\n")
        .arg(i)
        .arg(1 + i % 9)
        .arg(i % 3 == 0 ? u"DUE;VALUE=DATE:20270101\r\n"_s : QString())
        .toUtf8();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10'000;
    const int upload = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 500;
    const QString user = u"bench"_s, password = u"bench-pw"_s;
    RadicaleServer server;
    server.addUser(user, password);
    QString error;
    if (!server.start(&error)) {
        QTextStream(stderr) << "zarn-bench-sync: radicale did not start: " << error << '\n';
        return 1;
    }
    DavClient::Options o;
    o.user = user;
    o.password = password;
    o.timeout = std::chrono::minutes(5);
    DavClient client(o);
    QTextStream(stdout) << QString::asprintf("Sync with radicale on 127.0.0.1: %d contacts and %d tasks on the server\n",
                                             count, count);

    // The server filled by another client: one PUT of a whole collection each.
    SyncAccount account;
    account.server = server.baseUrl();
    account.userName = user;
    account.addressBook = server.makeAddressBook(user, u"contacts"_s);
    account.taskList = server.makeTaskList(user, u"tasks"_s);
    {
        QByteArray cards, todos = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\n";
        for (int i = 0; i < count; ++i) {
            cards += cardOf(i);
            todos += todoOf(i);
        }
        todos += "END:VCALENDAR\r\n";
        if (!client.put(account.addressBook, cards, "text/vcard").ok()
            || !client.put(account.taskList, todos, "text/calendar").ok()) {
            QTextStream(stderr) << "zarn-bench-sync: the server could not be filled\n" << server.log() << '\n';
            return 1;
        }
    }

    // The floor: the same bytes in one plain GET per collection.
    qint64 bytes = 0;
    const double floor = bestMs(2, [&] {
        bytes = 0;
        for (const QUrl& url : {account.addressBook, account.taskList})
            bytes += client.get(url).body.size();
    });
    line(u"floor: one plain GET per collection"_s, floor, u"%1 KiB"_s.arg(bytes / 1024));
    // What the server takes to say "no change": its cheapest answer, the
    // collection's tag (a sync report with the current token beside it).
    QByteArray tokens[2];
    const QUrl urls[2] = {account.addressBook, account.taskList};
    for (int k = 0; k < 2; ++k)
        tokens[k] = parseMultiStatus(client.report(urls[k], 1, syncCollectionBody({})).body, urls[k]).syncToken;
    const double serverCalm = bestMs(3, [&] {
        for (int k = 0; k < 2; ++k)
            (void)client.propfind(urls[k], 0, propfindBody({"cs:getctag"}));
    });
    line(u"floor: the server's tag of both collections"_s, serverCalm);
    const double serverReport = bestMs(3, [&] {
        for (int k = 0; k < 2; ++k)
            (void)client.report(urls[k], 1, syncCollectionBody(tokens[k]));
    });
    line(u"  (its sync report with the current token: %1 ms)"_s.arg(serverReport, 0, 'f', 1), serverReport);

    QTemporaryDir fresh;
    auto start = std::chrono::steady_clock::now();
    SyncOutcome out = syncOnce(fresh.path(), account, password);
    line(u"first sync, server to a new user"_s, msSince(start),
         out.summary() + u"  (%1x the GET floor)"_s.arg(msSince(start) / floor, 0, 'f', 1));

    double calm = 1e12;
    for (int run = 0; run < 3; ++run) {
        start = std::chrono::steady_clock::now();
        out = syncOnce(fresh.path(), account, password);
        calm = std::min(calm, msSince(start));
    }
    line(u"sync with nothing changed"_s, calm,
         out.summary() + u"  Zarn's part %1 ms (goal < 1 s: %2)"_s.arg(calm - serverCalm, 0, 'f', 1)
                             .arg(calm - serverCalm < 1000 ? u"ok"_s : u"MISSED"_s));

    // Zarn to an empty server. The server's cost per PUT grows with the
    // collection, so this runs at a smaller size, beside the same PUTs sent
    // by a bare client.
    QTemporaryDir up;
    SyncAccount upAccount = account;
    upAccount.addressBook = server.makeAddressBook(user, u"up-contacts"_s);
    upAccount.taskList = server.makeTaskList(user, u"up-tasks"_s);
    {
        QList<SyncLocalChange<Contact>> contacts;
        QList<SyncLocalChange<SyncTask>> tasks;
        for (int i = 0; i < upload; ++i) {
            if (const auto c = contactOfCard(cardOf(i)))
                contacts.append({SyncLocalChange<Contact>::Add, {}, {}, *c, false});
            if (const auto t = taskOfCalendar("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + todoOf(i) + "END:VCALENDAR\r\n"))
                tasks.append({SyncLocalChange<SyncTask>::Add, {}, {}, *t, false});
        }
        if (!applyContactChanges(QDir(up.path()).filePath(u"address.dat"_s), contacts, bulkEncipher()).ok()
            || !applyTaskChanges(QDir(up.path()).filePath(u"todo.dat"_s), tasks, bulkEncipher()).ok())
            return 1;
    }
    start = std::chrono::steady_clock::now();
    out = syncOnce(up.path(), upAccount, password);
    const double sent = msSince(start);
    const QUrl bare[2] = {server.makeAddressBook(user, u"bare-contacts"_s), server.makeTaskList(user, u"bare-tasks"_s)};
    QList<DavRequest> puts;
    for (int i = 0; i < upload; ++i) {
        puts.append({"PUT", bare[0].resolved(QUrl(u"c%1.vcf"_s.arg(i))), cardOf(i), "text/vcard", -1, {}, true});
        puts.append({"PUT", bare[1].resolved(QUrl(u"t%1.ics"_s.arg(i))),
                     "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + todoOf(i) + "END:VCALENDAR\r\n", "text/calendar", -1, {}, true});
    }
    start = std::chrono::steady_clock::now();
    (void)client.run(puts);
    const double bareMs = msSince(start);
    line(u"first sync, Zarn to an empty server (%1 + %1)"_s.arg(upload), sent,
         out.summary() + u"  (%1x the same PUTs by a bare client: %2 ms)"_s.arg(sent / bareMs, 0, 'f', 2).arg(bareMs, 0, 'f', 0));
    return 0;
}
