#pragma once

// What the interop tests share: a cipher with one fixed key (so a test can
// compare the bytes two writers write), a fresh installation with users in
// a temporary folder, and file helpers.

#include "../support/FullDisk.h"

#include "interop/FieldEncipher.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "store/FieldCipher.h"
#include "store/Password.h"
#include "store/RecordFile.h"
#include "users/UserFolder.h"
#include "users/UserRegistry.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

namespace zarn::testing {

class FixedKeyRandom final : public Random
{
public:
    void reseed(quint32) override {}
    double next() override { return 0.1; } // key 70
};

class NoonClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime(QDate(2024, 5, 6), QTime(12, 0, 0)); }
};

// Every field enciphered with the same key: the same text gives the same
// bytes whoever writes it.
inline Encipher fixedKeyEncipher()
{
    return [](const QString& text) {
        static FixedKeyRandom random;
        static NoonClock clock;
        return encipherText(text, random, clock);
    };
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Debian's python3, where the test-only packages (python3-vobject,
// python3-icalendar) are installed, even when another python3 comes first
// on the PATH.
inline QString pythonProgram()
{
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
}

inline QString fixture(const QString& name)
{
    return QStringLiteral(ZARN_FIXTURES "/interop/") + name;
}

// A data folder as a first run leaves it: the six templates in USERS, a
// superuser password; users added with addUser().
class TestInstallation
{
public:
    TestInstallation()
    {
        setHashStrength(HashStrength::Minimum);
        QDir().mkpath(usersPath());
        const QDir templates(QStringLiteral(ZARN_FIXTURES "/legacy-install/USERS"));
        for (const QString& name : templates.entryList({QStringLiteral("*.def")}, QDir::Files))
            QFile::copy(templates.filePath(name), usersPath() + u'/' + name);
    }

    QString path() const { return m_dir.path(); }
    QString usersPath() const { return path() + QStringLiteral("/USERS"); }
    QString userFolder(const QString& name) const { return usersPath() + u'/' + name; }
    QString file(const QString& user, const QString& name) const { return userFolder(user) + u'/' + name; }
    UserRegistry registry() const
    {
        return UserRegistry(path(), path() + QStringLiteral("/user.dat"), usersPath());
    }

    // An account as account creation makes it.
    bool addUser(const QString& name, const QString& password)
    {
        const Encipher enc = fixedKeyEncipher();
        const Record record = UserRegistry::newRecord(name, enc(hashPassword(password)), QStringLiteral("Real ") + name,
                                                      QStringLiteral("05-06-2024"), QStringLiteral("12:00:00"), enc);
        return registry().addAccount(name, record).ok();
    }

private:
    QTemporaryDir m_dir;
};

} // namespace zarn::testing
