// The address book with a large file: opening the form, changing the sort
// key and saving a contact, each beside a plain read of the same file.
#include "BenchUtil.h"
#include "BenchSession.h"

#include "address/Address.h"
#include "app/AppState.h"
#include "app/SignedIn.h"
#include "app/Cipher.h"
#include "platform/Ansi.h"
#include "platform/TestDoubles.h"
#include "store/Bin.h"
#include "store/FieldCipher.h"
#include "store/TextCode.h"
#include "store/RecordFile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTextStream>

#include <ctime>
#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kContacts = 100000;
constexpr double kGoalMs = 500.0;

// A file of `count` contacts with varied names, streets, phones and
// e-mail addresses, some fields left empty, each line under its own key;
// every tenth contact is written in other scripts (accented Latin,
// Cyrillic, Chinese).
QByteArray contactFile(int count)
{
    zarn::FoldTable fold{};
    zarn::InitFoldTable(fold);
    const QStringList firsts = {u"John"_s, u"Ann"_s, u"Bob"_s, u"Carla"_s, u"Dee"_s, u"Eve"_s};
    QByteArray out = "\"dummy\",\"dummy\",\"dummy\",\"dummy\",\"dummy\",\"dummy\",\"dummy\","
                     "\"dummy\",\"dummy\",\"dummy\"\r\n";
    out.reserve(qsizetype(count) * 140);
    for (int i = 0; i < count; ++i) {
        const int key = 65 + i % 57;
        const QString n = QString::number(i * 7919 % count);
        const bool intl = i % 10 == 0;
        const QStringList plain = {intl ? u"J\u00FCrgen"_s : firsts.at(i % firsts.size()),
                                   (intl ? u"\u0421\u043C\u0438\u0440\u043D\u043E\u0432"_s : u"Last"_s) + n,
                                   i % 5 ? n + (intl ? u" \u5317\u4EAC\u8DEF"_s : u" Main St"_s) : QString(),
                                   u"Springfield"_s,
                                   u"IL"_s, u"62701"_s, u"217"_s,
                                   i % 7 ? u"555-"_s + n : QString(),
                                   i % 3 ? u"p"_s + n + u"@example.org"_s : QString(),
                                   u"www.example.org"_s};
        zarn::Record r;
        for (qsizetype f = 0; f < plain.size(); ++f) {
            const bool typed = f == 6 || f == 7;
            const QByteArray bytes =
                zarn::encodeText(plain.at(f), typed ? zarn::StoredCodes::WindowsAnsi : zarn::StoredCodes::SevenBit);
            r.append(zarn::Field::quotedText(typed ? bytes : zarn::encipher(bytes, key, fold)));
        }
        out.append(zarn::formatRecord(r));
    }
    return out;
}

// Wall-clock and processor time of one run of `work`, in milliseconds.
struct Timing
{
    double wallMs;
    double cpuMs;
};

Timing timeOnce(const std::function<void()>& work)
{
    const auto cpuNow = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    const double cpu0 = cpuNow();
    const double wall = zarn::bench::bestMs(1, work);
    return {wall, cpuNow() - cpu0};
}

// The best of `runs`: the run least disturbed by the rest of the machine.
Timing best(int runs, const std::function<void()>& work)
{
    Timing b{1e300, 1e300};
    for (int i = 0; i < runs; ++i) {
        const Timing t = timeOnce(work);
        b.wallMs = std::min(b.wallMs, t.wallMs);
        b.cpuMs = std::min(b.cpuMs, t.cpuMs);
    }
    return b;
}

// The processor time is what the work costs on an idle machine; the wall
// clock adds whatever else the machine is doing.
void line(const QString& what, Timing t, Timing floor)
{
    QTextStream out(stdout);
    out << qSetFieldWidth(36) << Qt::left << what << qSetFieldWidth(0)
        << QString::asprintf("wall %7.1f ms  cpu %7.1f ms   floor cpu %6.1f ms   goal < %.0f ms  %s\n",
                             t.wallMs, t.cpuMs, floor.cpuMs, kGoalMs,
                             t.cpuMs < kGoalMs ? "ok" : "MISSED");
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    zarn::AppState& s = zarn::appState();
    const zarn::testing::DoublePlatform doubles = zarn::testing::installDoubles(zarn::platform());
    zarn::setInstallation(zarn::Installation::at(dir.path()));
    QDir(dir.path()).mkpath(u"USERS/bench"_s);
    zarn::benchSignIn(u"bench"_s);
    s.SoundOn = false;
    s.AnimationOn = true;
    QWidget frame;
    s.frame = &frame;

    const QByteArray bytes = contactFile(kContacts);
    const auto writeFile = [&] {
        QFile f(zarn::userFiles().address);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            qFatal("cannot write the contact file");
    };
    writeFile();

    // The floor: one plain pass over the file, every record split into its
    // fields and nothing more.
    const Timing floor = best(5, [&] {
        (void)zarn::scanRecords(zarn::userFiles().address, zarn::AddressBook::kFieldCount,
                                [](qsizetype, const zarn::FieldView*) {});
    });
    QTextStream(stdout) << QString::number(kContacts) << " contacts, "
                        << QString::number(bytes.size() / 1024) << " KiB\n";

    line(u"open the address book"_s, best(3, [&] { zarn::Address form(&frame); }), floor);

    zarn::Address form(&frame);
    const zarn::SortKey keys[] = {zarn::SortKey::FirstName, zarn::SortKey::Street,
                                  zarn::SortKey::Phone, zarn::SortKey::Email,
                                  zarn::SortKey::LastName};
    for (zarn::SortKey key : keys)
        line(u"sort by "_s + zarn::sortKeyLetter(key), best(1, [&] { form.sortClick(key); }), floor);

    auto* name = form.findChild<QLineEdit*>(u"D_Name"_s);
    auto* street = form.findChild<QLineEdit*>(u"D_Street"_s);
    int added = 0;
    line(u"save a new contact (append)"_s, best(3, [&] {
        form.B_New_Click();
        name->setText(u"New Contact"_s + QString::number(++added));
        street->setText(u"1 New St"_s);
        form.B_OK_Click();
    }), floor);
    line(u"save a changed contact (bin + rewrite)"_s, best(3, [&] {
        form.B_New_Click();
        name->setText(u"J\u00FCrgen \u0421\u043C\u0438\u0440\u043D\u043E\u0432"_s + u"0"_s); // the first contact
        street->setText(u"2 Changed St"_s);
        doubles.dialogs->answers.enqueue(zarn::MsgAnswer::Yes); // "Replace it?"
        form.B_OK_Click();
    }), floor);
    s.DelConfOn = false;
    int deleted = 0;
    line(u"delete a contact (bin + rewrite)"_s, best(3, [&] {
        name->setText(u"New Contact"_s + QString::number(++deleted));
        form.B_Delete_Click();
    }), floor);
    if (zarn::Bin::besideFile(zarn::userFiles().address).list().items.size() != 6)
        qFatal("the saves and deletes did not keep what they took out in the bin");
    return 0;
}
