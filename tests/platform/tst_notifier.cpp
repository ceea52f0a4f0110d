// Desktop notifications as the freedesktop service receives them: a
// stand-in service on a private session bus (the test runs under
// dbus-run-session) records each Notify call and sends the signals a real
// one sends when a notification is clicked.

#include "platform/QtServices.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTest>
#include <QVariantMap>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;

namespace {

class FakeNotifications final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QStringList capabilities;
    QStringList actions;
    QVariantMap hints;
    int calls = 0;
    uint nextId = 40;

public Q_SLOTS:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString&, uint, const QString&, const QString&, const QString&, const QStringList& a,
                const QVariantMap& h, int)
    {
        actions = a;
        hints = h;
        ++calls;
        return ++nextId;
    }

Q_SIGNALS:
    void ActionInvoked(uint id, const QString& action);
    void NotificationClosed(uint id, uint reason);
};

} // namespace

class TestNotifier final : public QObject
{
    Q_OBJECT

    FakeNotifications m_service;

private Q_SLOTS:
    void initTestCase()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            QSKIP("no session bus (the test runs under dbus-run-session)");
        QVERIFY(bus.registerObject(u"/org/freedesktop/Notifications"_s, &m_service,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        QVERIFY(bus.registerService(u"org.freedesktop.Notifications"_s));
    }

    // Every notification names Zarn's desktop entry; where the service
    // shows actions it has the default one, "Open", and only opening one
    // of Zarn's own notifications raises the console.
    void notificationsNameTheEntryAndOpenTheConsole_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QStringList>("actions");
        QTest::newRow("a service with actions") << QStringList{u"body"_s, u"actions"_s}
                                                << QStringList{u"default"_s, u"Open"_s};
        QTest::newRow("a service without") << QStringList{u"body"_s} << QStringList{};
    }
    void notificationsNameTheEntryAndOpenTheConsole()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(QStringList, actions);
        m_service.capabilities = capabilities;
        m_service.calls = 0;
        Platform platform;
        installQtServices(platform);
        int opened = 0;
        platform.notifier->opened = [&opened] { ++opened; };

        QVERIFY(platform.notifier->notify(u"Due now"_s, u"Dentist"_s));
        QTRY_COMPARE(m_service.calls, 1);
        QCOMPARE(m_service.actions, actions);
        QCOMPARE(m_service.hints.value(u"desktop-entry"_s).toString(), u"org.zarn.Zarn"_s);
        const uint ours = m_service.nextId;
        // Let the service's answer (the notification's id) arrive.
        QTest::qWait(50);

        Q_EMIT m_service.ActionInvoked(ours + 1, u"default"_s); // another program's
        Q_EMIT m_service.ActionInvoked(ours, u"other"_s);
        QTest::qWait(50);
        QCOMPARE(opened, 0);
        Q_EMIT m_service.ActionInvoked(ours, u"default"_s);
        if (actions.isEmpty()) {
            QTest::qWait(50);
            QCOMPARE(opened, 0);
        } else {
            QTRY_COMPARE(opened, 1);
        }
    }
};

QTEST_MAIN(TestNotifier)
#include "tst_notifier.moc"
