#pragma once

#include "app/RecordList.h"
#include "platform/TestDoubles.h"
#include "users/UserFiles.h"

#include <QByteArray>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>

namespace zarn::testing {

// Fails the running test unless both lists show the same rows (texts and
// records).
void compareLists(const RecordList* shown, const RecordList* fresh);

// A fresh program folder and process state for one test case: the
// platform doubles installed, the folder paths set to a new temporary
// folder that holds the six templates, a stand-in frame, console and status
// label, and sound on.
class TestEnv
{
public:
    TestEnv();
    ~TestEnv();

    // Creates USERS/<name> from the templates and signs the user in
    // (signIn); returns the user's folder.
    QString addUser(const QString& name);
    // `name` (made with addUser) is signed in as the sign-in form would
    // leave it, without a hold on the account; the session is not started.
    void signIn(const QString& name, const QString& realName = QString());
    // The signed-in user's files are `files` from now on (a session made
    // anew, as signIn makes it).
    void redirectFiles(const UserFiles& files);

    // Copies a fixture folder's content (below tests/fixtures) into the
    // program folder.
    void copyFixture(const QString& relativeFolder);

    // The rows of a table of damaged data files: a column "fixture" naming
    // a file of tests/fixtures/damaged, or empty for no file at all.
    static void addDamagedFileRows();
    // Puts that fixture (writable) at `path`, or removes `path` for an
    // empty name.
    static void placeDamagedFile(const QString& fixture, const QString& path);

    // Opens a record keeper as the console's navigation does: the status
    // caption, the form made with the frame as parent, placed at (1650,
    // 1800) twips and shown, registered as open, the
    // console disabled, the frame shown.
    template<class Form> Form* openRecordKeeper(const QString& caption)
    {
        setStatusCaption(caption);
        auto* form = new Form(frame.get());
        placeOpened(form, caption);
        return form;
    }

    // Checks that the list `listName` of `shown` holds, row by row, what a
    // form of the same kind opened now (filled from the files) holds.
    template<class Form> void expectFreshList(QWidget* shown, const QString& listName)
    {
        Form fresh(frame.get());
        compareLists(shown->findChild<RecordList*>(listName), fresh.template findChild<RecordList*>(listName));
    }

    QString path(const QString& relative) const;
    QByteArray read(const QString& relative) const;
    void write(const QString& relative, const QByteArray& bytes) const;

    QTemporaryDir dir;
    static void setStatusCaption(const QString& caption);
    void placeOpened(QWidget* form, const QString& caption);

    DoublePlatform doubles;
    std::unique_ptr<QWidget> frame;
    QPointer<QWidget> console;
    QPointer<QLabel> status;
};

// The bytes of a file, empty when it cannot be read.
QByteArray fileBytes(const QString& path);
// Replaces a file's content (a failed write fails the running test).
void writeFile(const QString& path, const QByteArray& bytes);

// A point of `form` where no control lies.
QPoint bareSpot(const QWidget* form);

// Sends a mouse move as the platform delivers it: to the control, or to
// the viewport of a list or text box; with `overBackground`, to a bare
// spot of a form's own background.
void moveOver(QWidget* w, bool overBackground = false);

// Scrolls row `row` of `list` into view and clicks it with the mouse.
void clickRow(RecordList* list, int row);

// Bytes of the templates the installation ships.
QByteArray templateBytes(const QString& name);

} // namespace zarn::testing
