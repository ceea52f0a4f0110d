#pragma once

#include "sync/SyncAccount.h"
#include "sync/SyncEngine.h"

#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QThread;

namespace zarn {

class ZARN_IFace;

// The sync panel: the signed-in user's CardDAV/CalDAV server, user name
// and password; "Find" looks up their address books and task lists on the
// server; when to sync; where the password is kept. Save keeps the account
// ("sync.set") and the password (Credentials.h); "Sync now" and "Cancel
// sync" drive the console's SyncRunner, whose progress the panel's status
// line follows. Network work runs beside the window. A server whose
// certificate does not check is asked about once, with its fingerprint;
// Find sends the login to another server that the typed one leads to only
// after asking (for the panel's life).
// Every question goes through the platform's dialogs; Escape closes.
class SyncPanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SyncPanel)

public:
    SyncPanel(QWidget* frame, ZARN_IFace* console);
    ~SyncPanel() override;

    void B_Find_Click();
    void B_Save_Click();
    void B_SyncNow_Click();
    void B_CancelSync_Click();
    void B_Close_Click();

    // Find or Save is at work beside the window.
    bool isBusy() const { return m_worker != nullptr; }
    // The status line's text.
    QString statusText() const;

    // "ab:cd:..." for a hex SHA-256 fingerprint.
    static QString groupedFingerprint(const QByteArray& hex);

private:
    // The account as the form shows it; false, with `problem`, when the
    // server address cannot be used.
    bool formAccount(SyncAccount& out, QString& problem) const;
    void showAccount();
    void showPlace();
    void setStatusLine(const QString& text);
    void fail(const QString& text);
    void setWorking(bool working);
    void runBeside(std::function<void()> work, std::function<void()> done);
    // Asks whether to trust the certificate `fingerprint` of `server`
    // (unless it is among those `tried`); yes keeps it with the account.
    bool trustCertificate(const QUrl& server, const QByteArray& fingerprint,
                          const QStringList& tried);
    // Asks whether Find may send the login on from `server` to `other`;
    // yes lets it for as long as the panel is open.
    bool followToOtherServer(const QUrl& server, const QUrl& other);
    void syncFinished(const SyncOutcome& outcome);

    ZARN_IFace* m_console;
    QString m_folder;
    SyncAccount m_saved;
    QStringList m_trusted;
    QStringList m_otherServers; // originOf() of servers Find may send the login to
    QLineEdit* m_server;
    QLineEdit* m_user;
    QLineEdit* m_password;
    QComboBox* m_addressBooks;
    QComboBox* m_taskLists;
    QCheckBox* m_onSignIn;
    QComboBox* m_every;
    QLabel* m_place;
    QLabel* m_status;
    QThread* m_worker = nullptr;
    QThread* m_placeWorker = nullptr;
    std::shared_ptr<std::atomic_bool> m_cancel;
};

} // namespace zarn
