#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

// A real CardDAV/CalDAV server for tests: radicale, started on 127.0.0.1 on
// a free port with its own storage in a temporary folder, plain-text
// htpasswd users and owner-only rights; stopped (and its storage removed)
// when the object goes.
class RadicaleServer
{
public:
    RadicaleServer();
    ~RadicaleServer();

    // Before start(): a user of the server.
    void addUser(const QString& name, const QString& password);
    // Starts the server and waits until it answers; false (with `error`)
    // when it cannot be started. With `tls` it serves HTTPS with a fresh
    // self-signed certificate for 127.0.0.1.
    bool start(QString* error = nullptr, bool tls = false);
    void stop();
    bool running() const;

    // "http://127.0.0.1:PORT/" (or https://).
    QUrl baseUrl() const;
    quint16 port() const;
    // The collections of `user` (made by MKCOL with the user's password):
    // an address book, and a calendar for tasks (VTODO only) or for events
    // (VEVENT only). The URL ends with "/".
    QUrl makeAddressBook(const QString& user, const QString& name, const QString& displayName = {});
    QUrl makeTaskList(const QString& user, const QString& name, const QString& displayName = {});
    QUrl makeEventCalendar(const QString& user, const QString& name);
    // The SHA-256 fingerprint (hex, lower case) of the HTTPS certificate.
    QByteArray certificateFingerprint() const;
    // Where radicale keeps its collections.
    QString storageFolder() const;
    // What radicale printed (warnings and errors); also shown when the test
    // that ran it fails.
    QByteArray log() const;
    // A port on 127.0.0.1 where nothing listens.
    static quint16 closedPort();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
