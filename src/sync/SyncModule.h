#pragma once

#include "sync/DavClient.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace zarn {

// What sync needs of Qt Network and of the desktop's keyring lives in the
// module "zarn-sync" (platform/ModuleLoader.h), loaded at the first sync or
// password look-up: start-up, and users who never sync, do not pay for
// those libraries.

// One client's WebDAV requests (DavClient sends through it).
class DavTransport
{
public:
    virtual ~DavTransport() = default;
    // The answers in the order of the requests.
    virtual QList<DavResponse> run(const QList<DavRequest>& requests) = 0;
};

// What a server password is kept under in the keyring, and its label.
struct KeyringEntry
{
    QByteArray folder;
    QByteArray server;
    QByteArray user;
    QByteArray label;
};

class SyncModule
{
public:
    virtual ~SyncModule() = default;
    virtual std::unique_ptr<DavTransport> newTransport(const DavClient::Options& options) = 0;
    // localhost, 127/8 or ::1.
    virtual bool isLocalAddress(const QUrl& url) = 0;
    // Whether a secret service answers on the session bus.
    virtual bool keyringAnswers() = 0;
    // Empty when the password was kept; otherwise why it was not.
    virtual QString keyringStore(const KeyringEntry& entry, const QString& password) = 0;
    virtual std::optional<QString> keyringLookup(const KeyringEntry& entry) = 0;
    virtual void keyringClear(const KeyringEntry& entry) = 0;
};

// The module, loaded at the first call (from any thread). Nothing when it
// cannot be loaded; `problem` then says why.
SyncModule* syncModule(QString* problem = nullptr);

} // namespace zarn
