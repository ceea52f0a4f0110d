#pragma once

#include "app/RecordList.h"
#include "address/AddressBook.h"

#include <QWidget>
#include <array>

class QLabel;
class QLineEdit;


namespace zarn {

class BinPanel;
class HoverScheme;
class ImageButton;

// The address book: the contact list under one of five keys, the nine
// detail fields of the picked contact, and the buttons that add, change,
// delete and launch. Its constructor is the form's Load.
class Address final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Address)

public:
    enum class KeepName { No, Yes };

    explicit Address(QWidget* parent);

    // Refills `AddressList` from the file under the current key.
    void UpdateAddrList();

    void ClearFields(KeepName keep = KeepName::No);
    void LockTexts();
    void UnLockTexts(KeepName keep);
    void EnableButtons();
    void DisableButtons();

    // The hover engine's reset and clear routines, and the key flags' clear.
    void ClearButtons();
    void ClearLights();
    void ClearActivates();

    // The form's Unload.
    void Form_Unload();

    SortKey sortKey() const { return m_sortKey; }
    bool keyActive(SortKey key) const { return m_active[index(key)]; }
    HoverScheme* hover() const { return m_hover; }

    // The event handlers, in the names the buttons carry.
    void AddressList_Click();
    void B_New_Click();
    void B_Edit_Click();
    void B_OK_Click();
    void B_Cancel_Click();
    void B_Delete_Click();
    void B_Close_Click();
    void B_MailLaunch_Click();
    void B_WebLaunch_Click();
    void sortClick(SortKey key);
    // Puts back what the last delete or replace took out.
    void B_Undo_Click();
    // Shows the bin of the address book.
    void B_Bin_Click();
    BinPanel* binPanel() const { return m_binPanel; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Saves a contact kept in the bin back, asking first when `ask` and a
    // contact of its name exists; true when it was saved.
    bool restore(const BinItem& item, bool ask);

    ImageButton* m_undo = nullptr;
    ImageButton* m_bin = nullptr;
    BinPanel* m_binPanel = nullptr;
    bool m_adding = false;  // editing a new contact, not the one shown
    ContactName m_editedName; // the name of the contact an edit began with
    QString m_undoId;       // the bin entry of the last delete or replace

    struct SortButton
    {
        SortKey key;
        const char* name;
        int top;
        const char* normal;
        const char* lit;
        const char* selected;
    };
    static const std::array<SortButton, 5> kSortButtons;
    static constexpr std::size_t index(SortKey key) { return static_cast<std::size_t>(key); }

    void buildControls();
    void setUpHover();
    void sortMove(SortKey key);
    AddressBook book() const;
    // Brings the list in line with a save or delete just written.
    void followChange(const RecordChange& change);
    Contact typedContact() const;
    void showContact(const Contact& c);
    QList<QLineEdit*> detailFields() const;

    SortKey m_sortKey = SortKey::LastName;
    std::array<bool, 5> m_active{};
    std::array<ImageButton*, 5> m_sort{};
    HoverScheme* m_hover = nullptr;

    RecordList* m_list = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_street = nullptr;
    QLineEdit* m_city = nullptr;
    QLineEdit* m_state = nullptr;
    QLineEdit* m_zip = nullptr;
    QLineEdit* m_areaCode = nullptr;
    QLineEdit* m_phone = nullptr;
    QLineEdit* m_email = nullptr;
    QLineEdit* m_web = nullptr;
    ImageButton* m_new = nullptr;
    ImageButton* m_edit = nullptr;
    ImageButton* m_delete = nullptr;
    ImageButton* m_close = nullptr;
    ImageButton* m_ok = nullptr;
    ImageButton* m_cancel = nullptr;
    ImageButton* m_mailLaunch = nullptr;
    ImageButton* m_webLaunch = nullptr;
    QLabel* m_image1 = nullptr;
    QLabel* m_image2 = nullptr;
    QLabel* m_image8 = nullptr;
};

} // namespace zarn
