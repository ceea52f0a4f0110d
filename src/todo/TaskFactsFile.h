#pragma once

#include "store/RecordFile.h"
#include "store/Status.h"
#include "todo/TodoTasks.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zarn {

// "tododue.dat", beside "todo.dat": the due dates and done states of the
// tasks that have them. "todo.dat" itself keeps its three fields, so every
// reader of it, old or new, reads every task.
//
// An entry names its task by the task's stored record: the subject field
// exactly as "todo.dat" stores it (enciphered) and a fingerprint of the
// stored text field. Each save enciphers afresh, so the pair names one
// saved version of one task:
//  - moving, reordering or rewriting other records leaves it in place;
//  - records of one subject that a save wrote together (identical bytes)
//    share their facts;
//  - an entry whose record is gone (deleted, replaced, or rewritten by a
//    program that does not know this file) matches nothing: it is ignored
//    and left out at this file's next write, and never comes to rest on
//    another task.
// One line per entry, written through the record files' rules, with a
// placeholder like the other files; damaged lines are skipped.
class TaskFactsFile
{
public:
    static constexpr int kFieldCount = 7;

    struct Entry
    {
        QByteArray storedSubject; // the subject field as "todo.dat" stores it
        quint64 textPrint = 0;    // textPrint() of the stored text field
        TaskFacts facts;
    };

    struct [[nodiscard]] Read
    {
        std::vector<Entry> entries; // in file order
        bool missing = false;
        QString error;
        bool ok() const { return error.isEmpty(); }
    };

    explicit TaskFactsFile(const QString& todoPath);

    const QString& path() const { return m_path; }
    QString tempPath() const;

    // Every entry that carries a fact.
    Read read() const;
    // Writes `entries` whole (the caller holds the folder's lock).
    Status write(const std::vector<Entry>& entries) const;

    static Record record(const Entry& entry);
    static Record placeholder();

private:
    QString m_path;
};

// A fingerprint of a stored text field (64-bit FNV-1a; written as 16
// hexadecimal digits). It tells saved versions of one subject apart, where
// the subject field already matched: no protection against tampering is
// asked of it, only speed on lists of thousands of due tasks.
quint64 textPrint(QByteArrayView storedText);

// The entries of a facts file, found by their stored record.
class TaskFactsIndex
{
public:
    TaskFactsIndex() = default;
    explicit TaskFactsIndex(std::vector<TaskFactsFile::Entry> entries);
    TaskFactsIndex(TaskFactsIndex&&) = default;
    TaskFactsIndex& operator=(TaskFactsIndex&&) = default;

    bool isEmpty() const { return m_bySubject.empty(); }
    // The position of the entry of the record with these stored fields, or
    // -1. The later of two entries for one record counts.
    qsizetype find(QByteArrayView storedSubject, QByteArrayView storedText) const;
    // Whether any entry is keyed by this stored subject (no fingerprint made).
    bool hasSubject(QByteArrayView storedSubject) const;
    const TaskFactsFile::Entry& at(qsizetype i) const { return m_entries[size_t(i)]; }
    const std::vector<TaskFactsFile::Entry>& entries() const { return m_entries; }

private:
    std::vector<TaskFactsFile::Entry> m_entries;
    std::unordered_map<std::string_view, std::vector<qsizetype>> m_bySubject;
};

} // namespace zarn
