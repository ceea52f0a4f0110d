#pragma once

#include "platform/TestDoubles.h"

#include <QByteArray>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>

namespace zarn::testing {

// A fresh program folder and process state for one test case: the
// platform doubles installed, the folder paths set to a new temporary
// folder that holds the six templates, a stand-in frame, console and status
// label, and sound on.
class TestEnv
{
public:
    TestEnv();
    ~TestEnv();

    // Creates USERS/<name> from the templates and sets the user's paths in
    // the state as a sign-in would.
    QString addUser(const QString& name);

    // Copies a fixture folder's content (below tests/fixtures) into the
    // program folder.
    void copyFixture(const QString& relativeFolder);

    QString path(const QString& relative) const;
    QByteArray read(const QString& relative) const;
    void write(const QString& relative, const QByteArray& bytes) const;

    QTemporaryDir dir;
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

// Bytes of the templates the installation ships.
QByteArray templateBytes(const QString& name);

} // namespace zarn::testing
