#include "sync/SyncCommand.h"

#include "interop/FieldEncipher.h"
#include "sync/Credentials.h"
#include "sync/SyncAccount.h"
#include "sync/SyncEngine.h"

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

int failWith(const QString& message)
{
    QString line = message;
    line.replace(u'\n', u' ');
    std::fprintf(stderr, "zarn: %s\n", line.toUtf8().constData());
    std::fflush(stderr);
    return 1;
}

void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int runSyncCommand(const SyncCommandContext& context)
{
    QString unreadable;
    const SyncAccount account = loadSyncAccount(context.userFolder, &unreadable);
    if (!unreadable.isEmpty())
        return failWith(unreadable);
    if (!account.configured())
        return failWith(u"no sync server is set up for \"%1\"; set one up with the Sync button on the console"_s.arg(context.user));
    QString password;
    if (const std::optional<QString> kept = storedServerPassword(context.userFolder, account)) {
        password = *kept;
    } else {
        QString problem;
        const std::optional<QString> typed = context.readSecret(
            u"Password of %1 on %2"_s.arg(account.userName, account.server.host()), problem);
        if (!typed)
            return failWith(u"the server password is not kept; "_s + problem);
        password = *typed;
    }
    SyncRequest request;
    request.userFolder = context.userFolder;
    request.account = account;
    request.password = password;
    request.encipher = bulkEncipher();
    QString lastStep;
    request.progress = [&](const SyncProgress& p) {
        // One line per step and per batch: enough to follow, little to read.
        const QString line = p.total > 0 ? u"%1: %2 of %3"_s.arg(p.step).arg(p.done).arg(p.total) : p.step;
        if (line != lastStep)
            say(line);
        lastStep = line;
    };
    const SyncOutcome outcome = runSync(request);
    if (!outcome.ok())
        return failWith(outcome.summary());
    if (!outcome.refused.isEmpty()) {
        // The sync ran, but not every record is on the server: a status of
        // its own, so a script can tell it from a sync that failed.
        for (const QString& refusal : outcome.refused)
            (void)failWith(refusal);
        return kSyncRefusedStatus;
    }
    return 0;
}

} // namespace zarn
