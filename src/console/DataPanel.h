#pragma once

#include "interop/CsvColumns.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace zarn {

class CsvColumnsView;
class ZARN_IFace;

// The data panel: the signed-in user's books out to files and in from
// them, and the one-file backup of the user's data and its restore. Every
// question and file box goes through the platform's dialogs; errors go to
// the error panel. Escape closes it.
//
// A CSV file of contacts whose header row names no column Zarn knows (or
// whose columns the user asks to choose, or chose before for the same
// header row) shows its columns inside the panel first (CsvColumnsView);
// the choice is kept in the user's settings, keyed by the header row.
class DataPanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DataPanel)

public:
    DataPanel(QWidget* frame, ZARN_IFace* console);

    void B_Export_Click();
    void B_Import_Click();
    void B_Backup_Click();
    void B_Restore_Click();
    void B_Close_Click();

private:
    static constexpr int kPanelHeight = 1035; // twips, without the columns

    // Shows the columns of `file` when it is a CSV file that needs them (or
    // `asked`); false when the import goes on at once.
    bool offerColumns(const QString& file, bool asked);
    void importWithColumns(const QString& file, const QString& key, bool hadKept);
    void closeColumns();
    void runImport(int book, const QStringList& files, const CsvMapping* mapping);

    ZARN_IFace* m_console;
    QPointer<CsvColumnsView> m_columns;
};

// The rotating backup of the signed-in user, made at log-off and at exit
// while the account is still held. A failure is reported on standard error
// and stops nothing.
void keepRotatingBackup();

} // namespace zarn
