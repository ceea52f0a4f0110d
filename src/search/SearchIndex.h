#pragma once

#include "search/SearchText.h"
#include "store/FileStamp.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <vector>

namespace zarn {

// The four record keepers a search looks through, in the order results
// are shown.
enum class Keeper { Memos, Contacts, Tasks, LogBook };
inline constexpr int kKeeperCount = 4;

// The files of the signed-in user that a search reads.
struct SearchFiles
{
    QString memo;
    QString address;
    QString todo;
    QString logbook;
};

// One record found.
struct SearchHit
{
    qsizetype record = -1; // index among its file's readable records
    QString label;         // how the record keeper's list shows it
    QString excerpt;       // a piece around the match (empty when the label holds it)
};

struct SearchResults
{
    Keeper keeper = Keeper::Memos;
    qsizetype total = 0;   // records that match
    QList<SearchHit> hits; // the first of them, in file order
    QString error;         // the file could not be read
};

// Every record of the four files folded once and kept in memory, so that a
// search is a pass over texts already folded. Before each search the files'
// stamps are looked at; a file that changed (a save, a delete, an import,
// another program) is read again, so results always follow the files. What
// is kept: the folded texts (from which a hit's own texts are read back)
// and two numbers per record.
class SearchIndex
{
public:
    explicit SearchIndex(SearchFiles files);

    const SearchFiles& files() const { return m_files; }

    // Reads the files that changed since they were last read (several at
    // once on separate threads).
    void refresh();

    // The records that hold every word of `typed`, at most `shownPerKeeper`
    // of them with their label and excerpt per record keeper. An empty query
    // finds nothing.
    std::array<SearchResults, kKeeperCount> find(QStringView typed, qsizetype shownPerKeeper = 50);

    // The bytes held for the index.
    qsizetype memoryBytes() const;


private:
    struct Shelf
    {
        QString path;
        Keeper keeper = Keeper::Memos;
        FileStamp stamp;
        bool built = false;
        QString error;
        FoldedTexts folded;              // every record's fields folded, each ended by kFieldEnd
        std::vector<quint32> foldedFrom; // where each record's folded text starts (and one past the last)
        std::vector<qint32> record;      // its index among the file's readable records
        std::array<quint32, 256> byteCounts{}; // how often each byte occurs in `folded`
        // The last search: its query and the entries it found, so a query
        // typed on from it looks at those alone.
        SearchQuery lastQuery;
        std::vector<qint32> lastFound;
    };

    static void build(Shelf& shelf);
    static std::vector<qint32> match(const Shelf& shelf, const SearchQuery& query);
    static SearchHit hitOf(const Shelf& shelf, qint32 entry, const SearchQuery& query);

    SearchFiles m_files;
    std::array<Shelf, kKeeperCount> m_shelves;
};

} // namespace zarn
