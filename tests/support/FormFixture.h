#pragma once

#include "TestEnv.h"

#include "app/Keepers.h"
#include "app/RecordList.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <memory>

namespace zarn::testing {

// The state each case of a window's tests starts from: a fresh TestEnv,
// made by setUp() (from the test's init()) and dropped by tearDown() (from
// its cleanup()). A test class derives from it beside QObject.
class EnvFixture
{
protected:
    void setUp() { m_env = std::make_unique<TestEnv>(); }
    void tearDown() { m_env.reset(); }

    // The sound files played so far, by name, and forgetting them.
    QStringList cues() const { return m_env->doubles.sound->names(); }
    void forgetCues() { m_env->doubles.sound->played.clear(); }

    // The older installation's data folder, with the paths of its user
    // "alice" set as a sign-in would.
    void useLegacyAlice();

    std::unique_ptr<TestEnv> m_env;
};

// Where a read of the data file fails: as the list is filled, or as a row
// of a list filled from a good file is picked.
enum class Unreadable { WhenFilling, WhenPicking };

// The fixture of a record keeper's tests: besides the TestEnv, the user
// "alice" made and the frame shown; open() opens the form as the console's
// navigation does, and tearDown() checks that the form went with its frame,
// so no form outlives its case.
template <class Form> class FormFixture : public EnvFixture
{
protected:
    // The form's status caption and the object name of its record list.
    FormFixture(QString caption, QString listName)
        : m_caption(std::move(caption)), m_listName(std::move(listName))
    {
    }

    void setUp()
    {
        EnvFixture::setUp();
        m_env->addUser(QStringLiteral("alice"));
        m_env->frame->show();
    }
    void tearDown()
    {
        setOpenKeeper(m_caption, nullptr);
        EnvFixture::tearDown();
        QVERIFY(m_form.isNull());
    }

    Form* open()
    {
        m_form = m_env->template openRecordKeeper<Form>(m_caption);
        return m_form;
    }

    // The control of the open form named `name` (the form itself under its
    // own name); a missing one ends the run, as no case can go on without.
    template <class T = QWidget> T* control(const QString& name) const
    {
        T* w = name == m_form->objectName() ? qobject_cast<T*>(m_form.data())
                                            : m_form->template findChild<T*>(name);
        if (!w)
            qFatal("no control %s", qPrintable(name));
        return w;
    }
    void click(const QString& name) { QTest::mouseClick(control(name), Qt::LeftButton); }

    RecordList* list() const { return control<RecordList>(m_listName); }
    QStringList listTexts() const
    {
        QStringList out;
        for (int row = 0; row < list()->count(); ++row)
            out.append(list()->text(row));
        return out;
    }
    QList<int> rowsReading(const QString& text) const { return list()->findRows(text); }

    // Picks with the mouse: a row, or the first row that reads `text`.
    void pickRow(int row) { clickRow(list(), row); }
    void pickText(const QString& text)
    {
        const QList<int> rows = rowsReading(text);
        QVERIFY2(!rows.isEmpty(), qPrintable(text));
        pickRow(rows.first());
    }

    // Opens the form and has one read of its data file at `path` fail: a
    // folder takes the file's place (the tests run as root, where
    // permissions stop no read). WhenFilling: before the form fills its
    // list. WhenPicking: after the list was filled from `content`, then the
    // first row is picked, with the cues played until then forgotten.
    void openWithUnreadableFile(const QString& path, const QByteArray& content, Unreadable when)
    {
        writeFile(path, content);
        if (when == Unreadable::WhenPicking) {
            open();
            QVERIFY(list()->count() > 0);
            forgetCues();
        }
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkdir(path));
        if (when == Unreadable::WhenPicking)
            pickRow(0);
        else
            open();
    }

    // The list holds, row by row, what a form opened now would hold.
    void expectFreshList() { m_env->template expectFreshList<Form>(m_form, m_listName); }

    QPointer<Form> m_form;

private:
    QString m_caption;
    QString m_listName;
};

// Checks that the error panel is up with a read failure of `fileName`:
// `prefix`, then the store's "Cannot read <file>: <reason>".
void expectReadError(const QString& prefix, const QString& fileName);

} // namespace zarn::testing
