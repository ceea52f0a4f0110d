// The help window, from a signed-in console and from the sign-in form: F1
// opens it with the README's sections for users, Ctrl+F finds words in it,
// Escape closes the find box and then the window, ABOUT tells the version,
// the data folder and the libraries, and a missing help file is said, not
// shown as an empty page.

#include "FormFixture.h"

#include "app/Services.h"
#include "app/SignedIn.h"
#include "app/TextButton.h"
#include "console/Console.h"
#include "console/HelpPanel.h"
#include "console/ZarnMain.h"
#include "interop/LazyLibraries.h"
#include "users/Login.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;

class TestHelpPanel final : public QObject, testing::EnvFixture
{
    Q_OBJECT

    ZarnMain* m_frame = nullptr;

    // F1 goes to the focused widget when there is one, as a real key press would; the result is
    // whatever openHelp() gives, so a second press can be compared with the first window.
    ALERT_Help* pressF1()
    {
        QWidget* target = m_frame->focusWidget() ? m_frame->focusWidget() : m_frame;
        QTest::keyClick(target, Qt::Key_F1);
        return openHelp();
    }
    static QTextEdit* textOf(ALERT_Help* help) { return help->findChild<QTextEdit*>(u"HelpText"_s); }
    static QLineEdit* findBoxOf(ALERT_Help* help) { return help->findChild<QLineEdit*>(u"FindText"_s); }
    // This assumes the note label exists; a help window without it would crash the test rather
    // than fail it.
    static QString noteOf(ALERT_Help* help) { return help->findChild<QLabel*>(u"FindNote"_s)->text(); }

    // Collects the text of every block with a heading level above zero, that is, the headings the
    // help document was parsed into.
    static QStringList headings(const QTextDocument* document)
    {
        QStringList found;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            if (block.blockFormat().headingLevel() > 0)
                found.append(block.text());
        return found;
    }

private Q_SLOTS:
    void init()
    {
        setUp();
        installConsole();
        // The help as the build puts it into the program folder.
        QVERIFY(QFile::copy(QStringLiteral(ZARN_PROGRAM_DIR "/help.md"), installation().helpFile));
        m_env->addUser(u"alice"_s);
        m_env->signIn(u"alice"_s);
        sessionHooks().prepareConsole();
        sessionHooks().showConsole();
        // Every case needs the console frame, because pressF1 and cleanup use it.
        m_frame = consoleFrame();
        QVERIFY(m_frame);
    }
    void cleanup()
    {
        // The help is deleted before the frame; deleting a null pointer does nothing, so cases
        // that never opened help are covered too.
        delete openHelp();
        delete m_frame;
        tearDown();
    }

    void f1ShowsTheUserSections_data()
    {
        QTest::addColumn<bool>("signInForm");
        QTest::newRow("console") << false;
        QTest::newRow("sign-in form") << true;
    }
    void f1ShowsTheUserSections()
    {
        QFETCH(bool, signInForm);
        // The sign-in form is owned here, so it is destroyed when this row ends.
        std::unique_ptr<Login> login;
        QWidget* window = m_frame;
        if (signInForm) {
            login = std::make_unique<Login>();
            login->show();
            window = login.get();
        }
        QTest::keyClick(window->focusWidget() ? window->focusWidget() : window, Qt::Key_F1);
        ALERT_Help* help = openHelp();
        QVERIFY(help);
        QVERIFY(help->isVisible());
        const QStringList shown = headings(textOf(help)->document());
        for (const QString& section : {u"Using Zarn"_s, u"Keyboard and screen readers"_s,
                                       u"Moving data in and out"_s, u"Sync with a CardDAV/CalDAV server"_s})
            QVERIFY2(shown.contains(section), qPrintable(section));
        // The sections for developers in the same README must be left out of the help.
        for (const QString& section : {u"For developers"_s, u"Benchmarks"_s, u"Reliability checks"_s})
            QVERIFY2(!shown.contains(section), qPrintable(section));
        // F1 again keeps the one window.
        QCOMPARE(pressF1(), help);
        // Counts the top-level widgets that are help windows, so that a second window left hidden
        // would also fail the test.
        const QWidgetList windows = QApplication::topLevelWidgets();
        QCOMPARE(std::count_if(windows.begin(), windows.end(),
                               [](const QWidget* w) { return qobject_cast<const ALERT_Help*>(w) != nullptr; }),
                 1);
    }

    void tabReachesTextFindBoxAndButtons()
    {
        ALERT_Help* help = pressF1();
        QVERIFY(help);
        QTest::keyClick(textOf(help), Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(help->focusWidget(), findBoxOf(help));
        QStringList reached;
        // Five Tab presses from the find box walk the whole cycle: the three buttons, the help
        // text, and back to the find box.
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(help->focusWidget(), Qt::Key_Tab);
            reached.append(QAccessible::queryAccessibleInterface(help->focusWidget())->text(QAccessible::Name));
        }
        QCOMPARE(reached, (QStringList{u"FIND"_s, u"ABOUT"_s, u"CLOSE"_s, u"Help text"_s, u"Find in help"_s}));
        // The window's own accessible name is checked too, as a screen reader would announce it.
        QCOMPARE(QAccessible::queryAccessibleInterface(help)->text(QAccessible::Name), u"Zarn Help"_s);
    }

    void ctrlFFindsWords()
    {
        ALERT_Help* help = pressF1();
        QVERIFY(help);
        QTextEdit* text = textOf(help);
        QTest::keyClick(text, Qt::Key_F, Qt::ControlModifier);
        QLineEdit* box = findBoxOf(help);
        QVERIFY(box->isVisible());

        // Typed in another case: the match is the text's own word.
        QTest::keyClicks(box, u"carddav"_s);
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(text->textCursor().selectedText(), u"CardDAV"_s);
        // The start of the first match is kept so the next match and the wrap back to the top can
        // be compared with it.
        const int first = text->textCursor().selectionStart();
        QTest::keyClick(box, Qt::Key_F3);
        QCOMPARE(text->textCursor().selectedText(), u"CardDAV"_s);
        QVERIFY(text->textCursor().selectionStart() > first);

        // After the last match, the first again.
        const qsizetype matches = text->toPlainText().count(u"carddav"_s, Qt::CaseInsensitive);
        QVERIFY(matches >= 2);
        for (qsizetype i = 1; i < matches; ++i)
            QTest::keyClick(box, Qt::Key_F3);
        QCOMPARE(text->textCursor().selectionStart(), first);
        QVERIFY2(noteOf(help).contains(u"from the top again"_s), qPrintable(noteOf(help)));

        // A word the help does not hold: said, and the match shown stays.
        box->clear();
        QTest::keyClicks(box, u"xylophone"_s);
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(noteOf(help), u"\"xylophone\" is not in the help."_s);
        // After the miss, the earlier selection is still where it was.
        QCOMPARE(text->textCursor().selectionStart(), first);
    }

    void escapeClosesTheFindBoxThenTheWindow()
    {
        // The QPointer turns null once the window is deleted, which is what QTRY_VERIFY(!help)
        // waits for after the second Escape.
        QPointer<ALERT_Help> help = pressF1();
        QVERIFY(help);
        QTest::keyClick(textOf(help), Qt::Key_F, Qt::ControlModifier);
        QTest::keyClick(findBoxOf(help), Qt::Key_Escape);
        QVERIFY(!findBoxOf(help)->isVisible());
        QVERIFY(help->isVisible());
        QCOMPARE(help->focusWidget(), textOf(help));
        QTest::keyClick(textOf(help), Qt::Key_Escape);
        QTRY_VERIFY(!help);
    }

    void aboutTellsVersionDataFolderAndLibraries()
    {
        QPointer<ALERT_Help> help = pressF1();
        QVERIFY(help);
        help->findChild<TextButton*>(u"B_About"_s)->click();
        auto* about = help->findChild<ALERT_About*>();
        QVERIFY(about);
        QVERIFY(about->isVisible());
        const QString said = about->findChild<QLabel*>(u"AboutText"_s)->text();
        // ZARN_VERSION is joined to the literal at compile time, so the label must hold the
        // build's own version string.
        QVERIFY2(said.contains(u"Version " ZARN_VERSION ""_s), qPrintable(said));
        QVERIFY2(said.contains(u"Data folder: "_s + installation().dataPath), qPrintable(said));
        QVERIFY2(said.contains(u"Qt "_s + QString::fromLatin1(qVersion())), qPrintable(said));
        // The box does not load libarchive for its own sake; once a backup
        // has, its version is told.
        QVERIFY2(said.contains(u"libarchive (loaded when first needed)"_s), qPrintable(said));
        // An empty problem string is required here before the static ALERT_About::text() is built
        // again and must now name libarchive 3.
        QCOMPARE(lazyLibraryProblem(LazyLibrary::Archive), QString());
        QVERIFY2(ALERT_About::text().contains(u"libarchive 3."_s), qPrintable(ALERT_About::text()));

        // Escape closes the box, not the help.
        QPointer<ALERT_About> box = about;
        // Escape is sent to the about box itself; the help window must outlive it.
        QTest::keyClick(about, Qt::Key_Escape);
        QTRY_VERIFY(!box);
        QVERIFY(help && help->isVisible());
    }

    void aMissingHelpFileIsSaid()
    {
        // A name Markdown would change ("__help__" in bold): the message
        // names the file as it is.
        Installation where = installation();
        where.helpFile = m_env->dir.path() + u"/__help__.md"_s;
        // The changed installation points the help at a file that was never copied into the
        // temporary folder.
        setInstallation(where);
        ALERT_Help* help = pressF1();
        QVERIFY(help);
        const QString shown = textOf(help)->toPlainText();
        // The path is put in with arg() as plain text, so the underscores must show unchanged at
        // the start of the page.
        QVERIFY2(shown.startsWith(u"The help file %1 is missing."_s.arg(installation().helpFile)), qPrintable(shown));
    }
};

QTEST_MAIN(TestHelpPanel)
#include "tst_helppanel.moc"
