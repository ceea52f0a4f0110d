#pragma once

#include <QDateTime>

#include "app/RecordList.h"
#include "store/FileStamp.h"

#include <QWidget>

#include <optional>
#include <utility>

class QLabel;


namespace zarn {

class HoverScheme;
class ImageButton;
class TextView;

// The signed-in user's console: navigation to the record keepers, the
// three settings toggles, the title, the status line, and two views of the
// user's data (contact names and reminders).
class ZARN_IFace final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ZARN_IFace)

public:
    explicit ZARN_IFace(QWidget* frame);

    // Rebuilds `NameList` and `Reminders` from the user's files.
    void UpdateNameList();
    // The refresh of the console coming back (shown, activated, a record
    // keeper closed): UpdateNameList() when either file changed since the
    // lists were filled; otherwise the lists are left as such a refill
    // would leave them (nothing chosen, the reminders from the top) without
    // reading anything.
    void refreshLists();
    // Hover scheme: restore normal bitmaps / clear the hover flags.
    void ClearButtons();
    void ClearButtonBooleans();

    // The toggles' pictures from the flags: every "off" picture first, then
    // every "on" picture, each in the order animation, sound, deletion.
    void setToggleImages();
    // The title label's caption ("  title  ").
    void setTitleCaption(const QString& caption);
    QString titleCaption() const;

    // The reminders text as built, with CR LF line breaks.
    const QString& remindersText() const { return m_reminders; }

    HoverScheme* hover() const { return m_hover; }

    // Click handlers.
    void openRecordKeeper(const QString& caption);
    void B_Data_Click();
    void B_Account_Click();
    void B_Search_Click();
    void B_Sync_Click();
    // Opens the record keeper under `caption` with the record at index
    // `record` of its file shown (nothing chosen when it is gone).
    void showRecord(const QString& caption, qsizetype record);
    void B_LogOut_Click();
    void B_Exit_Click();
    void B_Minimize_Click();
    void T_Sound_Click();
    void T_Animation_Click();
    void T_DelConf_Click();
    void ZARNCaption_Click();
    void B_Email_Click();
    void B_Website_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    enum class LaunchKind { Mail, Web };
    void launch(LaunchKind kind);
    void toggle(bool& flag, ImageButton* image, const QString& on, const QString& off);
    void restoreFrameSize();
    void showWaiting(bool waiting);

    QLabel* m_status;
    QLabel* m_caption;
    RecordList* m_names;
    TextView* m_remindersBox;
    QString m_reminders;
    // The files the lists were filled from, as they were then; no stamps
    // while a read failed.
    QString m_filledAddressPath;
    QString m_filledTodoPath;
    std::optional<std::pair<FileStamp, FileStamp>> m_filledStamps;
    // When the reminders' due sections next change by the clock alone.
    QDateTime m_remindersChange;
    ImageButton* m_sound;
    ImageButton* m_animation;
    ImageButton* m_delConf;
    HoverScheme* m_hover;
};

} // namespace zarn
