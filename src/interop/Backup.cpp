/*
 * Backs up one user's folder and account record into a gzip-compressed tar archive, reads such
 * archives back under limits on file count and size, and restores them into a data folder.
 * takeSnapshot locks the folder, reads its data files into memory and takes a SHA-256 digest of
 * them. writeBackup lays the files out under USERS/<user>/ behind a manifest and the account
 * record, and writeArchive streams the result through libarchive into an OutputFile. readArchive
 * checks the manifest, the account record, every entry name and the digest before restoreBackup
 * changes anything. restoreBackup then settles the passwords of a sealed backup, keeps a safety
 * backup of the existing data, and swaps the files in through replaceFiles; rotateBackup and
 * dropPlainBackups manage the per-user BACKUPS folder, newest archive first.
 */
#include "interop/Backup.h"

#include "interop/LazyLibraries.h"
#include "interop/OutputFile.h"
#include "store/FieldCipher.h"
#include "store/FileAccess.h"
#include "store/FolderLock.h"
#include "store/Password.h"
#include "store/Protection.h"
#include "store/RecordFile.h"
#include "store/Sealing.h"
#include "users/AccountLock.h"
#include "users/UserFolder.h"
#include "users/UserFiles.h"
#include "users/UserRegistry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

// The manifest entry. writeBackup puts it first, so a manifest-only read in readArchive can stop
// at the first entry.
const QString kManifest = u"zarn-backup.txt"_s;
// Holds the account's registry line as formatRecord wrote it; readArchive and restoreBackup parse
// it with a trailing CR LF dropped.
const QString kAccount = u"account.dat"_s;
// The first manifest line. readArchive refuses an archive whose trimmed first manifest line is
// anything else.
const QByteArray kMagic = "Zarn backup 1";
// What a user's folder can hold: about a dozen files (the record files and
// their side files, the bin, the settings and title, the key, the sync
// files), which a very large user keeps in some tens of MiB. A restore
// takes no more than these, checked as the archive is read, so an archive
// that expands without end or makes thousands of files is refused before
// anything is written; a backup is never made larger.
constexpr qsizetype kMostUserFiles = 64;
// 512 shifted left by 20 bits is 512 MiB; tooLarge() shifts it back to show 512 in its message.
constexpr qint64 kLargestTotal = qint64(512) << 20;

// The reason shared by backup and restore when the file-count limit is hit, so both report the
// same number.
QString tooManyFiles()
{
    return u"it holds more than %1 files, more than a user's folder holds."_s.arg(kMostUserFiles);
}
QString tooLarge()
{
    return u"its files come to more than %1 MiB, more than a user's folder holds."_s.arg(kLargestTotal >> 20);
}

using UserFileList = QList<std::pair<QString, QByteArray>>;

// Files of a user's folder that are no data: the account's lock, and
// temporary files of a change in progress (or of one that crashed).
bool isDataFileName(const QString& name)
{
    // Entry names with a slash or backslash would name something other than a plain file directly
    // in the folder, so restores refuse them through this test. Dot files and the .restore files
    // that replaceFiles writes beside their place are left out as well.
    return !name.isEmpty() && !name.startsWith(u'.') && name != AccountLock::fileName()
           && !name.endsWith(u".tmp"_s) && name != u"todotemp"_s && !name.endsWith(u".restore"_s)
           && !name.contains(u'/') && !name.contains(u'\\');
}

// Hashes each name and decimal size, NUL-separated, before the bytes, so renaming a file or moving
// bytes between files changes the digest. The order of `files` counts: readUserFiles lists in QDir
// name order, and readArchive sorts by name before comparing.
QByteArray digestOf(const UserFileList& files)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const auto& [name, bytes] : files) {
        hash.addData(name.toUtf8());
        hash.addData(QByteArrayView("\0", 1));
        hash.addData(QByteArray::number(bytes.size()));
        hash.addData(QByteArrayView("\0", 1));
        hash.addData(bytes);
    }
    // Hex text, the form stored on the manifest's digest line and compared against it.
    return hash.result().toHex();
}

// Every data file of the folder, by name. The caller holds the folder's
// lock.
Status readUserFiles(const QString& folder, UserFileList& files)
{
    const QDir dir(folder);
    // Plain files only, hidden ones included and symbolic links left out; the name order gives the
    // digest a fixed order.
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    qint64 total = 0;
    for (const QFileInfo& info : entries) {
        if (!isDataFileName(info.fileName()))
            continue;
        // A backup that could not be restored is not made.
        total += info.size();
        // Mirrors readArchive's limits. The size is added before the file is read: with 64 files
        // already taken, the next data file fails, and so does a running total over 512 MiB. The
        // count limit is reported first when both apply.
        if (files.size() == kMostUserFiles || total > kLargestTotal)
            return Status::failure(u"\"%1\" cannot be backed up: %2"_s.arg(
                folder, files.size() == kMostUserFiles ? tooManyFiles() : tooLarge()));
        QByteArray bytes;
        // A read failure ends the snapshot with the path and the system's reason.
        if (const FileRead read = readRegularFile(info.filePath(), bytes); !read.ok())
            return Status::failure(u"\"%1\" cannot be read: %2"_s.arg(info.filePath(), read.error));
        files.append({info.fileName(), std::move(bytes)});
    }
    return Status::success();
}

// libarchive hands its output to the backup's file; a refused write ends
// the archive (libarchive stops at -1) with the system's reason kept.
struct ArchiveWriter
{
    // The backup's output. libarchive hands it blocks in order through write().
    OutputFile* file;
    // libarchive's write callback. It reports either the whole block written or -1, never a
    // partial count.
    static la_ssize_t write(struct archive*, void* self, const void* data, size_t size)
    {
        OutputFile* f = static_cast<ArchiveWriter*>(self)->file;
        return f->write(QByteArrayView(static_cast<const char*>(data), qsizetype(size))) ? la_ssize_t(size) : -1;
    }
};

// Deleters, so every early return in writeArchive and readArchive frees its libarchive handle.
struct ArchiveFree
{
    void operator()(struct archive* a) const { archive_write_free(a); }
};
struct ReadFree
{
    void operator()(struct archive* a) const { archive_read_free(a); }
};

// The archive is built inside writeOutputFile's callback. On any libarchive failure the callback
// records libarchive's message on the file and returns false; on success it returns file.ok().
Status writeArchive(const QString& path, const QList<std::pair<QString, QByteArray>>& entries,
                    const QDateTime& made, int compression)
{
    // When the archive library cannot be loaded, its problem is returned before any output is
    // opened.
    if (QString problem = lazyLibraryProblem(LazyLibrary::Archive); !problem.isEmpty())
        return Status::failure(problem);
    return writeOutputFile(path, [&](OutputFile& file) {
        ArchiveWriter writer{&file};
        std::unique_ptr<struct archive, ArchiveFree> a(archive_write_new());
        const auto failed = [&file, &a] {
            // The system's reason, when a write failed, says more than
            // libarchive's.
            file.fail(QString::fromUtf8(archive_error_string(a.get())));
            return false;
        };
        // gzip over restricted pax tar. The level goes in as text: 6 for backupUser and 1 for
        // rotateBackup.
        archive_write_add_filter_gzip(a.get());
        archive_write_set_filter_option(a.get(), "gzip", "compression-level",
                                        QByteArray::number(compression).constData());
        archive_write_set_format_pax_restricted(a.get());
        // A last block of 1 byte lets the output end at its last byte instead of being padded to a
        // full block.
        archive_write_set_bytes_in_last_block(a.get(), 1);
        // The writer is the client data. There are no open or close callbacks, because the
        // OutputFile's lifetime belongs to writeOutputFile.
        if (archive_write_open(a.get(), &writer, nullptr, &ArchiveWriter::write, nullptr) != ARCHIVE_OK)
            return failed();
        for (const auto& [name, bytes] : entries) {
            archive_entry* e = archive_entry_new();
            // Every entry is a regular file with owner-only permissions, stamped with the backup's
            // time.
            archive_entry_set_pathname_utf8(e, name.toUtf8().constData());
            archive_entry_set_size(e, bytes.size());
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_perm(e, 0600);
            archive_entry_set_mtime(e, made.toSecsSinceEpoch(), 0);
            // An empty file writes only its header. Otherwise the data call must report every
            // byte, and a short count counts as failure.
            const bool ok = archive_write_header(a.get(), e) == ARCHIVE_OK
                            && (bytes.isEmpty()
                                || archive_write_data(a.get(), bytes.constData(), size_t(bytes.size())) == bytes.size());
            archive_entry_free(e);
            if (!ok)
                return failed();
        }
        // Closing flushes the gzip trailer and the last block, so a failed close is a failed
        // backup.
        if (archive_write_close(a.get()) != ARCHIVE_OK)
            return failed();
        return file.ok();
    });
}

// Lines joined with CR LF: the magic line, then "user: <name>", then "made: <ISO time>", then
// "digest: <64 hex digits>". readArchive splits on LF and trims each line, which drops the CRs.
QByteArray manifest(const QString& user, const QDateTime& made, const QByteArray& digest)
{
    return kMagic + "\r\nuser: " + user.toUtf8() + "\r\nmade: " + made.toString(Qt::ISODate).toUtf8()
           + "\r\ndigest: " + digest + "\r\n";
}

// One backup in memory: the account's registry line (empty unless asked for), the data files in
// name order, and their digest.
struct Snapshot
{
    QByteArray accountRecord;
    UserFileList files;
    QByteArray digest;
};

// Everything is read under the folder's lock, so the files form one set. The account is looked up
// only with `withAccount`, which both callers here pass.
Status takeSnapshot(const QString& dataFolder, const QString& user, Snapshot& out, bool withAccount)
{
    // The name is checked before it is joined into a path.
    if (user.isEmpty() || !userNameProblem(user).isEmpty())
        return Status::failure(u"\"%1\" is not a user name."_s.arg(user));
    const UserRegistry registry(Installation::at(dataFolder));
    if (withAccount) {
        const ReadResult users = registry.read();
        if (!users.ok())
            return Status::failure(users.error);
        const qsizetype index = findUser(users.records, user);
        if (index < 0)
            return Status::failure(u"There is no user \"%1\" in %2."_s.arg(user, dataFolder));
        out.accountRecord = formatRecord(users.records.at(index));
    }
    const QString folder = registry.usersPath() + u'/' + user;
    if (!QFileInfo(folder).isDir())
        return Status::failure(u"The folder of \"%1\" is missing."_s.arg(user));
    // The lock is held until return, through the read and the digest.
    FolderLock lock;
    if (Status locked = lock.acquire(folder); !locked.ok())
        return locked;
    if (Status read = readUserFiles(folder, out.files); !read.ok())
        return read;
    out.digest = digestOf(out.files);
    return Status::success();
}

// Archive layout: the manifest, then account.dat, then each file under USERS/<user>/, the layout
// readArchive expects.
Status writeBackup(const QString& path, const QString& user, const Snapshot& s, const QDateTime& made, int compression)
{
    QList<std::pair<QString, QByteArray>> entries;
    entries.append({kManifest, manifest(user, made, s.digest)});
    entries.append({kAccount, s.accountRecord});
    for (const auto& [name, bytes] : s.files)
        entries.append({u"USERS/"_s + user + u'/' + name, bytes});
    return writeArchive(path, entries, made, compression);
}

// Reads the whole archive into memory under the same count and size limits as a backup. With
// `manifestOnly` it stops once the manifest is read and returns its fields without checking the
// rest.
BackupContents readArchive(const QString& path, bool manifestOnly)
{
    BackupContents out;
    // Any failure discards what was gathered and returns only the message, so a caller never gets
    // a partly read backup.
    auto fail = [&out, &path](const QString& why) {
        out = BackupContents{};
        out.error = u"\"%1\" is not a Zarn backup that can be restored: %2"_s.arg(QFileInfo(path).fileName(), why);
        return out;
    };
    if (QString problem = lazyLibraryProblem(LazyLibrary::Archive); !problem.isEmpty()) {
        out.error = std::move(problem);
        return out;
    }
    std::unique_ptr<struct archive, ReadFree> a(archive_read_new());
    // Any compression filter, and tar or zip, is accepted; the entry checks below decide what
    // counts as a backup.
    archive_read_support_filter_all(a.get());
    archive_read_support_format_tar(a.get());
    archive_read_support_format_zip(a.get());
    if (archive_read_open_filename(a.get(), QFile::encodeName(path).constData(), 64 * 1024) != ARCHIVE_OK)
        return fail(QString::fromUtf8(archive_error_string(a.get())));
    QByteArray manifestBytes;
    bool sawAccount = false;
    QList<std::pair<QString, QByteArray>> entries;
    qsizetype entryCount = 0;
    qint64 total = 0; // bytes of every entry so far
    archive_entry* e = nullptr;
    int r;
    // Each header is checked before its data is read; the 67th entry fails at once.
    while ((r = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK) {
        // Besides the user's files: the manifest and the account.
        if (++entryCount > kMostUserFiles + 2)
            return fail(tooManyFiles());
        // The UTF-8 name is preferred and the raw name is the fallback. A missing name becomes
        // empty, which fails the prefix test in a full read.
        const char* rawName = archive_entry_pathname_utf8(e);
        if (!rawName)
            rawName = archive_entry_pathname(e);
        const QString name = QString::fromUtf8(rawName ? rawName : "");
        // Directories, links and devices are refused outright.
        if (archive_entry_filetype(e) != AE_IFREG)
            return fail(u"\"%1\" is not a plain file."_s.arg(name));
        // The size an entry claims is checked before it is read; one that
        // claims none (or less) is checked as it is read.
        const la_int64_t claimed = archive_entry_size_is_set(e) ? std::max<la_int64_t>(0, archive_entry_size(e)) : 0;
        // The test is written as a subtraction so it cannot overflow. For example, with 500 MiB
        // already read, an entry claiming 20 MiB fails, because only 12 MiB are left.
        if (claimed > kLargestTotal - total)
            return fail(tooLarge());
        QByteArray bytes;
        // The reservation is bounded by the check above.
        bytes.reserve(qsizetype(claimed));
        char buffer[64 * 1024];
        la_ssize_t got;
        // The running total is checked on every chunk, so an entry that claims less than it holds
        // is stopped within 64 KiB of the limit.
        while ((got = archive_read_data(a.get(), buffer, sizeof buffer)) > 0) {
            total += got;
            if (total > kLargestTotal)
                return fail(tooLarge());
            bytes.append(buffer, qsizetype(got));
        }
        // A negative count is a read error in this entry's data.
        if (got < 0)
            return fail(QString::fromUtf8(archive_error_string(a.get())));
        // A repeated manifest or account.dat replaces the earlier bytes. Every other name, repeats
        // included, goes to `entries`.
        if (name == kManifest) {
            manifestBytes = bytes;
            if (manifestOnly)
                break;
        } else if (name == kAccount) {
            out.accountRecord = bytes;
            sawAccount = true;
        } else {
            entries.append({name, bytes});
        }
    }
    // A manifest-only read that breaks early leaves r at ARCHIVE_OK. A read error that ends the
    // loop is still excused in that mode once the manifest is in hand.
    if (r != ARCHIVE_OK && r != ARCHIVE_EOF && !(manifestOnly && !manifestBytes.isEmpty()))
        return fail(QString::fromUtf8(archive_error_string(a.get())));
    // The manifest: what it is, whose, when.
    const QList<QByteArray> lines = manifestBytes.split('\n');
    // split always yields at least one part. An archive without a manifest has empty bytes and
    // fails here.
    if (lines.isEmpty() || lines.first().trimmed() != kMagic)
        return fail(u"it holds no zarn-backup.txt of this program."_s);
    // A later line with the same key wins; unknown lines are ignored.
    for (const QByteArray& raw : lines) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith("user: "))
            out.user = QString::fromUtf8(line.mid(6));
        else if (line.startsWith("made: "))
            out.made = QDateTime::fromString(QString::fromUtf8(line.mid(6)), Qt::ISODate);
        else if (line.startsWith("digest: "))
            out.digest = line.mid(8);
    }
    // The manifest's name is checked before it builds the prefix below.
    if (out.user.isEmpty() || !userNameProblem(out.user).isEmpty() || out.user.size() > kMaxUserNameLength)
        return fail(u"the user name it holds cannot be used."_s);
    // rotateBackup compares only the digest of this partial read.
    if (manifestOnly)
        return out;
    if (!sawAccount)
        return fail(u"it holds no account.dat."_s);
    Record account;
    // The account line parses with its CR LF dropped, and its name must be the manifest's user, so
    // the files and the account belong to the same name.
    if (!parseRecord(QByteArrayView(out.accountRecord).chopped(out.accountRecord.endsWith("\r\n") ? 2 : 0),
                     kUserFields, account)
        || userName(account) != out.user)
        return fail(u"its account.dat does not hold the account of \"%1\"."_s.arg(out.user));
    const QString prefix = u"USERS/"_s + out.user + u'/';
    // Every other entry must sit directly in USERS/<user>/ and pass the data-file name test. That
    // rules out deeper paths and the lock and temporary files.
    for (auto& [name, bytes] : entries) {
        if (!name.startsWith(prefix) || !isDataFileName(name.mid(prefix.size())))
            return fail(u"it holds \"%1\", which is no file of the user's folder."_s.arg(name));
        out.files.append({name.mid(prefix.size()), std::move(bytes)});
    }
    // Sorted by name before the digest is recomputed and compared.
    std::sort(out.files.begin(), out.files.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    // A manifest without a digest line skips this comparison.
    if (!out.digest.isEmpty() && digestOf(out.files) != out.digest)
        return fail(u"its files are not those it was made with (the digest differs)."_s);
    return out;
}

// Whether the backup holds the user's files protected only: the key file,
// and every other file sealed unless a protected folder keeps it plain. One
// that cannot be read counts as not.
bool isProtectedBackup(const QString& archivePath)
{
    const BackupContents backup = readArchive(archivePath, false);
    if (!backup.ok())
        return false;
    // A backup counts as protected only when it holds the key file and every file that should be
    // sealed looks sealed. An empty backup has no key file, so it counts as plain.
    bool keyFile = false;
    for (const auto& [name, bytes] : backup.files) {
        if (name == protectionKeyFileName())
            keyFile = true;
        else if (!sealing::staysPlain(name) && !sealing::looksSealed(bytes))
            return false;
    }
    return keyFile;
}

// Writes every file beside its place first and renames them into place
// only when all were written, so a failure leaves the folder as it was.
// With `dropOthers`, the data files that `files` does not name go after.
Status replaceFiles(const QString& folder, const UserFileList& files, bool dropOthers = false)
{
    // The lock is held through writing, renaming and dropping files.
    FolderLock lock;
    if (Status locked = lock.acquire(folder); !locked.ok())
        return locked;
    QStringList written;
    auto undo = [&written] {
        for (const QString& t : std::as_const(written))
            QFile::remove(t);
    };
    for (const auto& [name, bytes] : files) {
        const QString temp = folder + u'/' + name + u".restore"_s;
        // A .restore file left from an earlier attempt is cleared first, because the exclusive
        // create below refuses an existing one.
        removeLeftover(temp);
        // O_EXCL and O_NOFOLLOW make the open fail on an existing name or a link instead of
        // writing through it; mode 0600 leaves the data to its owner.
        const int fd = ::open(QFile::encodeName(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            undo();
            return Status::failure(u"\"%1\" cannot be written: %2"_s.arg(temp, QString::fromLocal8Bit(strerror(errno))));
        }
        written.append(temp);
        qsizetype done = 0;
        bool ok = true;
        // Loops over short writes. A zero or negative count stops the loop, and the written files
        // are removed.
        while (ok && done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            ok = n > 0;
            done += ok ? n : 0;
        }
        // Every file is synced to disk before any rename, so no rename puts an unwritten file in
        // place.
        ok = ok && ::fsync(fd) == 0;
        ::close(fd);
        if (!ok) {
            undo();
            return Status::failure(u"\"%1\" cannot be written: %2"_s.arg(temp, QString::fromLocal8Bit(strerror(errno))));
        }
    }
    for (const auto& [name, bytes] : files) {
        const QString temp = folder + u'/' + name + u".restore"_s;
        // Each rename replaces the old file in a single step.
        if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(folder + u'/' + name).constData()) != 0) {
            undo();
            return Status::failure(u"\"%1\" cannot be replaced: %2"_s.arg(name, QString::fromLocal8Bit(strerror(errno))));
        }
    }
    // Data files the list does not name are removed; the lock and temporary files are not data and
    // stay.
    if (dropOthers) {
        QStringList kept;
        for (const auto& [name, bytes] : files)
            kept.append(name);
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks))
            if (isDataFileName(name) && !kept.contains(name))
                QFile::remove(folder + u'/' + name);
    }
    // The folder itself is synced last, so the renames and removals reach the disk.
    return syncFolder(folder);
}

// For a protected backup: the password that opens its key, asked unless
// the one already known does. Fails when none does.
Status backupPassword(const QByteArray& keyFile, const QString& user, const RestoreOptions& options, QString& password)
{
    // The known password is tried against the key first, so nothing is asked when it opens the
    // key.
    if (!options.knownPassword.isEmpty() && checkKeyFile(keyFile, options.knownPassword).ok()) {
        password = options.knownPassword;
        return Status::success();
    }
    // Without a way to ask, nothing else can open the key.
    if (!options.askPassword)
        return Status::failure(u"Nothing was restored: the backup of \"%1\" is protected with a password, which was not given."_s.arg(user));
    // std::nullopt means the question was turned down.
    const std::optional<QString> typed = options.askPassword(
        u"The backup of \"%1\" is protected. Type the password \"%1\" had when it was made:"_s.arg(user));
    if (!typed)
        return Status::failure(u"Nothing was restored."_s);
    if (Status opened = checkKeyFile(keyFile, *typed); !opened.ok())
        return Status::failure(u"Nothing was restored: "_s + opened.message());
    password = *typed;
    return Status::success();
}

// The password of the existing account `user` (stored as `storedField`):
// the backup's own when it matches, else the known one or one asked for.
Status accountPassword(const QByteArray& storedField, const QString& user, const QString& fromBackup,
                       const RestoreOptions& options, QString& password)
{
    // The stored field is deciphered once. The backup's password is tried first, then the known
    // one; empty candidates are skipped.
    const QString stored = decipherText(storedField);
    for (const QString& candidate : {fromBackup, options.knownPassword}) {
        if (!candidate.isEmpty() && checkPassword(stored, candidate).matches) {
            password = candidate;
            return Status::success();
        }
    }
    // With no askPassword callback, the result is the same as a refused question.
    const std::optional<QString> typed = options.askPassword
        ? options.askPassword(u"\"%1\" has another password now. Type the password of \"%1\" now, which it keeps:"_s.arg(user))
        : std::nullopt;
    if (!typed)
        return Status::failure(u"Nothing was restored."_s);
    if (!checkPassword(stored, *typed).matches)
        return Status::failure(u"Wrong password for \"%1\": nothing was restored."_s.arg(user));
    password = *typed;
    return Status::success();
}

} // namespace

Status backupUser(const QString& dataFolder, const QString& user, const QString& archivePath, const QDateTime& made)
{
    Snapshot s;
    if (Status taken = takeSnapshot(dataFolder, user, s, true); !taken.ok())
        return taken;
    // Compression level 6, against level 1 in rotateBackup.
    return writeBackup(archivePath, user, s, made, 6);
}

BackupContents readBackup(const QString& archivePath)
{
    return readArchive(archivePath, false);
}

// Failures come before changes: name, registry, the backup key's password, confirmation and a
// safety backup are all settled before replaceFiles runs.
RestoreResult restoreBackup(const QString& dataFolder, const BackupContents& backup, const RestoreOptions& options)
{
    RestoreResult result;
    if (!backup.ok()) {
        result.status = Status::failure(backup.error);
        return result;
    }
    // With `asUser` the files go to another name; the backup's own user still names the password
    // question.
    const QString user = options.asUser.isEmpty() ? backup.user : options.asUser;
    result.user = user;
    if (const QString problem = userNameProblem(user); user.isEmpty() || !problem.isEmpty() || user.size() > kMaxUserNameLength) {
        result.status = Status::failure(u"\"%1\" cannot be a user name. %2"_s.arg(user, problem));
        return result;
    }
    const UserRegistry registry(Installation::at(dataFolder));
    const ReadResult users = registry.read();
    if (!users.ok()) {
        result.status = Status::failure(users.error);
        return result;
    }
    const QString folder = registry.usersPath() + u'/' + user;
    // Negative when the user has no account yet, which leads to the new-account path below.
    const qsizetype existing = findUser(users.records, user);

    // A protected backup opens with its password before anything is
    // replaced; an existing account's own password then wraps its key.
    UserFileList files = backup.files;
    // The password the restored key will open with: the backup's own, or the existing account's
    // after rewrapping.
    QString opensWith;
    const auto keyFile = std::find_if(files.begin(), files.end(),
                                      [](const auto& f) { return f.first == protectionKeyFileName(); });
    const bool sealedBackup = keyFile != files.end();
    if (sealedBackup) {
        QString fromBackup;
        if (Status opened = backupPassword(keyFile->second, backup.user, options, fromBackup); !opened.ok()) {
            result.status = opened;
            return result;
        }
        opensWith = fromBackup;
        if (existing >= 0) {
            if (Status known = accountPassword(users.records.at(existing).at(UserField::Password).text, user,
                                               fromBackup, options, opensWith);
                !known.ok()) {
                result.status = known;
                return result;
            }
            // The key is rewrapped from the backup's password to the account's only when they
            // differ, and before any file is written.
            if (opensWith != fromBackup) {
                if (Status rewrapped = rewrapKeyFile(keyFile->second, fromBackup, opensWith); !rewrapped.ok()) {
                    result.status = rewrapped;
                    return result;
                }
            }
        }
    }
    // After the files are in place: a protected folder held open by this
    // program is opened anew (its key may be another now), and plain files
    // restored into it are sealed.
    const bool wasUnlocked = isUnlocked(folder);
    // Runs after replaceFiles, and a failure passes through unchanged. A sealed backup is locked,
    // then unlocked with `opensWith` when the folder was open or unlockAfter asks for it.
    // Otherwise the folder's plain files are sealed.
    const auto reopen = [&](Status status) {
        if (!status.ok())
            return status;
        if (sealedBackup && (wasUnlocked || options.unlockAfter)) {
            lockFolder(folder);
            return unlockFolder(folder, opensWith);
        }
        return sealPlainFiles(folder);
    };

    if (existing >= 0) {
        const QString question = u"The data of \"%1\" (its memos, contacts, tasks, log book and settings) will be replaced by the backup of \"%2\" made %3."_s
                                     .arg(user, backup.user, backup.made.toString(u"yyyy-MM-dd HH:mm"_s));
        // With no confirm callback the restore counts as refused, so existing data is never
        // replaced without a yes.
        if (!options.confirm || !options.confirm(question)) {
            result.status = Status::failure(u"Nothing was restored: the data of \"%1\" stays as it was."_s.arg(user));
            return result;
        }
        // An account without a folder gets a new one and no safety backup, since nothing is there
        // to keep.
        if (!QFileInfo(folder).isDir()) {
            if (Status made = makeUserFolder(registry.usersPath(), user); !made.ok()) {
                result.status = made;
                return result;
            }
        } else {
            // What is replaced is kept first.
            const RotationResult safety = rotateBackup(dataFolder, user);
            // A failed safety backup stops the restore before any file changes.
            if (!safety.status.ok()) {
                result.status = Status::failure(u"Nothing was restored: the current data could not be backed up first. "_s
                                                + safety.status.message());
                return result;
            }
            const QStringList kept = rotatingBackups(dataFolder, user);
            // When the rotation wrote nothing because the newest archive already matched, that
            // newest one is reported as the safety backup.
            result.safetyBackup = safety.written.isEmpty() && !kept.isEmpty() ? kept.first() : safety.written;
        }
        // dropOthers follows sealedBackup: a sealed restore removes data files the backup lacks,
        // while a plain one leaves them.
        result.status = reopen(replaceFiles(folder, files, sealedBackup));
        return result;
    }

    // A new account, from the backup's record.
    Record account;
    // The CR LF ending is dropped before parsing, as in readArchive.
    const QByteArray line = backup.accountRecord.endsWith("\r\n") ? backup.accountRecord.chopped(2) : backup.accountRecord;
    if (!parseRecord(line, kUserFields, account)) {
        result.status = Status::failure(u"The backup's account.dat cannot be read."_s);
        return result;
    }
    // A new name is stored enciphered in the record's name field, so a rename needs the encipher
    // callback.
    if (user != backup.user) {
        if (!options.encipher) {
            result.status = Status::failure(u"The account cannot be renamed without the cipher."_s);
            return result;
        }
        account[UserField::Name] = Field::quotedText(options.encipher(user));
    }
    // The account exists from here on; a failed file step below removes it again.
    if (Status added = registry.addAccount(user, account); !added.ok()) {
        result.status = added;
        return result;
    }
    result.accountMade = true;
    result.status = reopen(replaceFiles(folder, files, sealedBackup));
    if (!result.status.ok()) {
        // All or nothing: the account made just now goes again; should
        // that fail too, the message says what is left.
        const UserRegistry::Removal removed = registry.removeAccount(user);
        // accountMade stays true only when the removal failed, so the caller learns that the
        // account is left behind.
        result.accountMade = !removed.removed;
        if (!removed.removed || !removed.problem.isEmpty())
            result.status = Status::failure(
                result.status.message()
                + (removed.removed ? u" The account \"%1\" made for it was taken away again, but: %2"_s.arg(user, removed.problem)
                                   : u" The account \"%1\" made for it could not be taken away again: %2"_s.arg(
                                         user, removed.problem)));
    }
    return result;
}

QString rotatingBackupFolder(const QString& dataFolder, const QString& user)
{
    // One folder per user under BACKUPS, made by rotateBackup with mode 0700.
    return dataFolder + u"/BACKUPS/"_s + user;
}

QStringList rotatingBackups(const QString& dataFolder, const QString& user)
{
    const QDir dir(rotatingBackupFolder(dataFolder, user));
    // Names carry a yyyyMMdd-HHmmss stamp, so name order is time order; reversed, the newest comes
    // first. "_2" sorts after the plain name, so it comes first too. Full paths are returned.
    QStringList names = dir.entryList({user + u"-*.tar.gz"_s}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    std::reverse(names.begin(), names.end());
    QStringList out;
    for (const QString& n : std::as_const(names))
        out.append(dir.filePath(n));
    return out;
}

// Writes an archive unless the newest one's digest equals the snapshot's, then keeps only the
// newest `keep`.
RotationResult rotateBackup(const QString& dataFolder, const QString& user, const QDateTime& now, int keep)
{
    RotationResult result;
    Snapshot s;
    if (Status taken = takeSnapshot(dataFolder, user, s, true); !taken.ok()) {
        result.status = taken;
        return result;
    }
    const QString folder = rotatingBackupFolder(dataFolder, user);
    for (const QString& f : {dataFolder + u"/BACKUPS"_s, folder}) {
        // Folders are made owner-only; one that appears meanwhile (EEXIST) counts as made.
        if (!QFileInfo(f).isDir() && ::mkdir(QFile::encodeName(f).constData(), 0700) != 0 && errno != EEXIST) {
            result.status = Status::failure(u"The folder \"%1\" cannot be made: %2"_s.arg(f, QString::fromLocal8Bit(strerror(errno))));
            return result;
        }
    }
    const QStringList existing = rotatingBackups(dataFolder, user);
    // Only the newest archive's manifest is read. An unreadable one yields an empty digest and so
    // counts as different.
    const bool same = !existing.isEmpty() && readArchive(existing.first(), true).digest == s.digest;
    if (!same) {
        // For example, user ann at 14:05:09 gives ann-yyyyMMdd-140509.tar.gz; a second archive in
        // the same second becomes ann-yyyyMMdd-140509_2.tar.gz.
        const QString stem = folder + u'/' + user + u'-' + now.toString(u"yyyyMMdd-HHmmss"_s);
        QString path = stem + u".tar.gz"_s;
        for (int n = 2; QFileInfo::exists(path); ++n)
            path = stem + u"_%1.tar.gz"_s.arg(n);
        // Quick compression: this runs while the user logs off.
        if (Status written = writeBackup(path, user, s, now, 1); !written.ok()) {
            result.status = written;
            return result;
        }
        result.written = path;
    }
    const QStringList all = rotatingBackups(dataFolder, user);
    // With keep at 3 and five archives, the two oldest go, whoever wrote them.
    for (qsizetype i = keep; i < all.size(); ++i)
        QFile::remove(all.at(i));
    return result;
}

PlainBackupsDropped dropPlainBackups(const QString& dataFolder, const QString& user, const QDateTime& now)
{
    PlainBackupsDropped result;
    QStringList plain;
    // Each archive is read in full through isProtectedBackup. The list is taken before the
    // rotation, so the archive it writes is never among those dropped.
    for (const QString& path : rotatingBackups(dataFolder, user))
        if (!isProtectedBackup(path))
            plain.append(path);
    // The protected backup first, so that the data of the ones that go is
    // in a backup again; they go even when it cannot be made (the question
    // said so), as their data is in the folder. What the rotation drops is
    // gone as well.
    result.made = rotateBackup(dataFolder, user, now).status;
    for (const QString& path : std::as_const(plain)) {
        // An archive the rotation already removed counts as deleted.
        if (!QFileInfo::exists(path) || QFile::remove(path))
            ++result.deleted;
        else
            result.left.append(path);
    }
    // The folder is synced only when something went, and that sync's status is not part of the
    // result.
    if (result.deleted > 0)
        (void)syncFolder(rotatingBackupFolder(dataFolder, user));
    return result;
}

} // namespace zarn
