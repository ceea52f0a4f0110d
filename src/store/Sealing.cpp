/*
 * Seals a folder's files with libsodium's XChaCha20-Poly1305 and keeps, for each unlocked folder,
 * the current key, the previous key and a manifest of its sealed files. A sealed file is a header
 * (marker, key id, file id) followed by frames. Each frame holds a length, an index, a nonce, the
 * enciphered part, its tag and a trailing copy of the length. sealWhole and appendFrame write such
 * files, and unseal reads them back in place. recordSealed and checkAgainstManifest keep the
 * manifest in step, so a shortened or older copy is refused. Key and manifest lookups find nothing
 * until holdKey has run for the folder.
 */
#include "store/Sealing.h"

#include "store/FileAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace zarn::sealing {

namespace {

// The first eight bytes of every sealed file. looksSealed compares against it, and the key id
// follows at offset 8.
constexpr char kMagic[8] = {'\0', 'Z', 'S', 'E', 'A', 'L', '1', '\n'};
constexpr char kAadLabel[] = "zarn sealed record file 1";
constexpr char kIdLabel[] = "zarn data key id 1";

// Frames hard-code a 24-byte nonce at offset 12 and a 16-byte tag after the part. These checks
// stop a build against libsodium sizes that differ.
static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == kKeyBytes);
static_assert(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES == 24);
static_assert(crypto_aead_xchacha20poly1305_ietf_ABYTES == 16);

// Little-endian: 0x01020304 is stored as the bytes 04 03 02 01. getU32 and getU64 rebuild the
// value from the last byte down.
void putU32(char* at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = char((v >> (8 * i)) & 0xff);
}

void putU64(char* at, quint64 v)
{
    for (int i = 0; i < 8; ++i)
        at[i] = char((v >> (8 * i)) & 0xff);
}

quint32 getU32(const char* at)
{
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | quint8(at[i]);
    return v;
}

quint64 getU64(const char* at)
{
    quint64 v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | quint8(at[i]);
    return v;
}

QString systemError()
{
    // This reads errno as it stands, so it has to run before any later system call can change
    // errno.
    return QString::fromLocal8Bit(std::strerror(errno));
}

// What the tag of a frame covers besides the part itself.
QByteArray frameAad(const QString& dataPath, QByteArrayView header, quint64 index, quint32 length)
{
    // sizeof counts the label's closing NUL, which keeps the label apart from the file name that
    // follows it.
    QByteArray aad(kAadLabel, sizeof kAadLabel);
    aad.append(QFileInfo(dataPath).fileName().toUtf8());
    aad.append('\0');
    // The tag covers the key id and file id, so a frame copied into another file, or into this
    // file after a whole rewrite, does not open.
    aad.append(header.sliced(8, kKeyIdBytes + kFileIdBytes));
    char numbers[12];
    // The tag also covers the frame's index and length, so frames that are reordered, swapped or
    // resized fail to open.
    putU64(numbers, index);
    putU32(numbers + 8, length);
    aad.append(numbers, sizeof numbers);
    return aad;
}

// A file id begins with the file's generation: one more at every whole
// rewrite, so that of two copies of a file the manifest tells which is the
// older. The rest is random.
quint64 generationOf(QByteArrayView fileId)
{
    // A short id, such as the empty one in a default shape, counts as generation 0, older than any
    // written file.
    return fileId.size() >= 8 ? getU64(fileId.data()) : 0;
}

quint64 nextGeneration(const QString& dataPath);

QByteArray newHeader(const DataKey& key, const QString& dataPath)
{
    QByteArray header(kHeaderSize, Qt::Uninitialized);
    std::memcpy(header.data(), kMagic, sizeof kMagic);
    std::memcpy(header.data() + 8, key.id().constData(), size_t(kKeyIdBytes));
    // The generation comes right after the key id. Its remaining file-id bytes are random, so two
    // rewrites of one generation still differ.
    putU64(header.data() + 8 + kKeyIdBytes, nextGeneration(dataPath));
    randombytes_buf(header.data() + 8 + kKeyIdBytes + 8, size_t(kFileIdBytes - 8));
    return header;
}

// Seals the part that stands at `frame + kFrameHead` in place and fills in
// the frame's head and tail around it.
void sealInPlace(char* frame, quint32 length, const QString& dataPath, QByteArrayView header, quint64 index,
                 const DataKey& key)
{
    // The frame head is the length at offset 0, the index at offset 4 and the nonce at offset 12.
    putU32(frame, length);
    putU64(frame + 4, index);
    unsigned char* nonce = reinterpret_cast<unsigned char*>(frame + 12);
    // Each frame gets a fresh random nonce, including every frame appended later under the same
    // key.
    randombytes_buf(nonce, 24);
    const QByteArray aad = frameAad(dataPath, header, index, length);
    unsigned char* part = reinterpret_cast<unsigned char*>(frame + kFrameHead);
    // This enciphers in place and puts the tag right after the part. The trailing length copy lets
    // appendFrame and unseal find a frame from the file's end.
    crypto_aead_xchacha20poly1305_ietf_encrypt_detached(
        part, part + length, nullptr, part, length, reinterpret_cast<const unsigned char*>(aad.constData()),
        quint64(aad.size()), nullptr, nonce, key.bytes());
    putU32(frame + kFrameHead + length + 16, length);
}

// Whether the last bytes of `data` (size `n`) are a whole frame that begins
// after `pos`: then a frame at `pos` that seems to run past the end is
// damaged, not cut short by a crash.
bool endsInWholeFrameAfter(const char* data, qsizetype n, qsizetype pos)
{
    if (n - pos < kFrameOverhead)
        return false;
    const quint64 length = getU32(data + n - 4);
    if (quint64(n) < quint64(kFrameOverhead) + length)
        return false;
    // For example, with n = 500 and a trailing length of 100, the last frame would start at 500 -
    // kFrameOverhead - 100. It counts only if that start lies after pos and the head there also
    // says 100.
    const qsizetype start = n - kFrameOverhead - qsizetype(length);
    return start > pos && getU32(data + start) == length;
}

// What is held for one unlocked folder.
struct HeldFolder
{
    KeyRef key;
    // This is the key from before the current one. heldKeyForSealed picks it for files whose key
    // id matches it.
    KeyRef previous;
    QMutex mutex; // the manifest in memory
    std::optional<Manifest> manifest;
    QMutex writing; // the manifest's file: one write at a time, in order
};
using FolderRef = std::shared_ptr<HeldFolder>;

struct Held
{
    QMutex mutex;
    // One state can sit under two names, the cleaned path and the canonical path, so that both
    // find it.
    std::map<QString, FolderRef> keys;
};

// Never destroyed: an account lock let go by a static destructor at exit
// still finds it.
Held& held()
{
    // The object is allocated once and never freed.
    static Held* h = new Held;
    return *h;
}

QString folderKey(const QString& folder)
{
    // A relative name or one with "." and ".." parts maps to the same key. Links are handled in
    // heldFolder.
    return QDir::cleanPath(QDir(folder).absolutePath());
}

} // namespace

bool ready()
{
    // sodium_init runs only on the first call, which C++ initialises once even when first calls
    // run at the same time. Later calls reuse the result.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

DataKey::DataKey()
{
    // The key lives in libsodium's guarded memory, allocated only when the library started.
    if (ready())
        m_bytes = static_cast<unsigned char*>(sodium_malloc(size_t(kKeyBytes)));
}

DataKey::~DataKey()
{
    sodium_free(m_bytes); // wipes it first
}

void DataKey::computeId()
{
    unsigned char id[crypto_generichash_BYTES_MIN];
    // The key is the hash key and the fixed label is the message, so the id is derived from the
    // key without holding it. Only the first kKeyIdBytes bytes are kept.
    crypto_generichash(id, sizeof id, reinterpret_cast<const unsigned char*>(kIdLabel), sizeof kIdLabel - 1,
                       m_bytes, size_t(kKeyBytes));
    m_id = QByteArray(reinterpret_cast<const char*>(id), kKeyIdBytes);
}

namespace {

// From the first key held on, the process leaves no core file and other
// programs of the same user cannot attach to it or read its memory: the
// key is in memory until it is forgotten, and for the rest of the run the
// process stays so.
void keepKeysOutOfDumps()
{
    // The lambda runs once per process, and failures of either call are ignored.
    static const bool done = [] {
        const struct rlimit none = {0, 0};
        (void)::setrlimit(RLIMIT_CORE, &none);
        (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
        return true;
    }();
    (void)done;
}

FolderRef heldFolder(const QString& folder)
{
    Held& h = held();
    QMutexLocker locker(&h.mutex);
    // With no folder held, this returns at once without building paths.
    if (h.keys.empty())
        return {};
    if (auto found = h.keys.find(folderKey(folder)); found != h.keys.end())
        return found->second;
    // The same folder named another way (through a link).
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // canonicalFilePath is empty for a folder that does not exist, and the emptiness check covers
    // that case.
    if (auto found = h.keys.find(canonical); !canonical.isEmpty() && found != h.keys.end())
        return found->second;
    return {};
}

FolderRef heldFolderOfFile(const QString& path)
{
    {
        Held& h = held();
        // This lock is let go at the end of the block, before heldFolder takes the same
        // non-recursive mutex.
        QMutexLocker locker(&h.mutex);
        if (h.keys.empty())
            return {};
    }
    return heldFolder(QFileInfo(path).absolutePath());
}

quint64 nextGeneration(const QString& dataPath)
{
    const FolderRef folder = heldFolderOfFile(dataPath);
    // With no held folder, no manifest, or no manifest entry, a file starts at generation 1.
    if (!folder)
        return 1;
    QMutexLocker locker(&folder->mutex);
    if (!folder->manifest)
        return 1;
    const auto found = folder->manifest->sealed.find(QFileInfo(dataPath).fileName());
    // For example, a manifest entry of generation 4 gives the new header generation 5, which
    // checkAgainstManifest then accepts as newer.
    return found == folder->manifest->sealed.end() ? 1 : generationOf(found->second.fileId) + 1;
}

} // namespace

void holdKey(const QString& folder, KeyRef key, KeyRef previous)
{
    keepKeysOutOfDumps();
    // A new state is built rather than editing the old one, so holders of the old shared pointer
    // keep a matching key and previous key.
    auto state = std::make_shared<HeldFolder>();
    state->key = std::move(key);
    state->previous = std::move(previous);
    Held& h = held();
    QMutexLocker locker(&h.mutex);
    // The manifest known for the folder stays with a new key of it.
    if (auto found = h.keys.find(folderKey(folder)); found != h.keys.end()) {
        // The lock order is the global mutex, then the folder's memory mutex.
        QMutexLocker old(&found->second->mutex);
        state->manifest = found->second->manifest;
    }
    h.keys[folderKey(folder)] = state;
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // The canonical name shares the same state object, so a manifest update made through either
    // name is seen by both.
    if (!canonical.isEmpty() && canonical != folderKey(folder))
        h.keys[canonical] = state;
}

void forgetKey(const QString& folder)
{
    Held& h = held();
    QMutexLocker locker(&h.mutex);
    // Holders of the state's shared pointer keep using it until they drop it; only new lookups
    // find nothing.
    h.keys.erase(folderKey(folder));
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (!canonical.isEmpty())
        h.keys.erase(canonical);
}

KeyRef heldKey(const QString& folder)
{
    const FolderRef state = heldFolder(folder);
    return state ? state->key : KeyRef();
}

KeyRef heldKeyForFile(const QString& path)
{
    const FolderRef state = heldFolderOfFile(path);
    return state ? state->key : KeyRef();
}

KeyRef heldKeyForSealed(const QString& path, QByteArrayView sealedBytes)
{
    const FolderRef state = heldFolderOfFile(path);
    if (!state)
        return {};
    // A file whose key id matches the previous key opens with that key; any other file gets the
    // current key.
    if (state->previous && keyIdOf(sealedBytes) == QByteArrayView(state->previous->id()))
        return state->previous;
    return state->key;
}

bool hasKeyFile(const QString& folder)
{
    return QFileInfo::exists(folder + u'/' + QLatin1StringView(kKeyFileName));
}

bool staysPlain(const QString& fileName)
{
    return fileName == QLatin1StringView(kKeyFileName);
}

WriteKey writeKeyFor(const QString& dataPath)
{
    const QFileInfo info(dataPath);
    if (staysPlain(info.fileName()))
        return {};
    if (KeyRef key = heldKeyForFile(dataPath))
        return {std::move(key), {}};
    // No key is held but the folder has a key file, so its owner is not signed in. The write is
    // refused with a reason.
    if (hasKeyFile(info.absolutePath()))
        return {{}, u"%1 is protected with its owner's password: it can be changed only while its owner is signed in."_s
                        .arg(info.fileName())};
    // A folder with no key file gets plain writes, as does the key file itself.
    return {};
}

bool looksSealed(QByteArrayView bytes)
{
    if (bytes.isEmpty() || bytes.front() != '\0')
        return false;
    // A file shorter than the marker counts as sealed when its bytes match the marker's start. For
    // example, a 3-byte cut-off header then reaches unseal and is read as empty.
    const qsizetype n = std::min<qsizetype>(bytes.size(), sizeof kMagic);
    return std::memcmp(bytes.data(), kMagic, size_t(n)) == 0;
}

void unseal(QByteArray& bytes, const QString& path, const DataKey* key, ReadResult& result, SealedShape* shape)
{
    const QString name = QFileInfo(path).fileName();
    if (bytes.size() < kHeaderSize) {
        // A sealed file whose making was cut short: nothing in it.
        ++result.damagedLines;
        bytes.clear();
        return;
    }
    if (!key) {
        result.error = u"%1 is protected with its owner's password: it can be read only while its owner is signed in."_s.arg(name);
        bytes.clear();
        return;
    }
    // The key id is checked before any frame is tried, so a wrong key gives one clear error
    // instead of every frame failing.
    if (QByteArrayView(bytes).sliced(8, kKeyIdBytes) != QByteArrayView(key->id())) {
        result.error = u"%1 was sealed with another key than this account's: it cannot be read. A backup can bring it back."_s.arg(name);
        bytes.clear();
        return;
    }
    char* data = bytes.data(); // our own copy from here on
    const qsizetype n = bytes.size();
    const QByteArrayView header(data, kHeaderSize);
    // Plain parts are packed from here. The first part already sits at this offset and does not
    // move, and later parts slide back over the heads and tails before them.
    const qsizetype start = kHeaderSize + kFrameHead;
    qsizetype out = start;
    qsizetype pos = kHeaderSize;
    int unopened = 0;
    bool brokenFraming = false;
    quint64 opened = 0;
    if (shape)
        *shape = {QByteArray(data + 8 + kKeyIdBytes, kFileIdBytes), 0};
    for (quint64 index = 0; pos < n; ++index) {
        const qsizetype left = n - pos;
        // If fewer than four bytes are left, the length is taken as 0 and the overhead check below
        // catches the short rest.
        const quint64 length = left >= 4 ? getU32(data + pos) : 0;
        if (left < kFrameOverhead || quint64(left) < quint64(kFrameOverhead) + length) {
            // The last frame runs past the end: an append cut short by a
            // crash, unless whole frames follow (then its length is damaged).
            if (endsInWholeFrameAfter(data, n, pos))
                brokenFraming = true;
            else
                ++result.damagedLines;
            break;
        }
        const qsizetype end = pos + kFrameOverhead + qsizetype(length);
        // A tail that does not repeat the head's length leaves the later frame bounds unknown, so
        // reading stops.
        if (getU32(data + end - 4) != length) {
            brokenFraming = true;
            break;
        }
        const QByteArray aad = frameAad(path, header, index, quint32(length));
        unsigned char* part = reinterpret_cast<unsigned char*>(data + pos + kFrameHead);
        // The stored frame number is covered by the tag through `index`:
        // a frame out of its place does not open.
        const bool frameOpened = getU64(data + pos + 4) == index
            && crypto_aead_xchacha20poly1305_ietf_decrypt_detached(
                   part, nullptr, part, length, part + length, reinterpret_cast<const unsigned char*>(aad.constData()),
                   quint64(aad.size()), reinterpret_cast<const unsigned char*>(data + pos + 12), key->bytes())
                   == 0;
        // A frame that does not open is counted and skipped. Frames after it are still read,
        // because the tail check confirmed its bounds.
        if (frameOpened) {
            ++opened;
            if (data + out != reinterpret_cast<char*>(part))
                std::memmove(data + out, part, size_t(length));
            out += qsizetype(length);
        } else {
            ++unopened;
        }
        pos = end;
    }
    // The error is set, but the parts that opened are still returned. Callers decide by
    // result.ok().
    if (unopened > 0 || brokenFraming) {
        result.error = u"%1 is damaged: %2 of it was changed or does not belong to it, and was not read. "
                       "Nothing is written to it until it is repaired; a backup can bring it back."_s
                           .arg(name, brokenFraming ? u"the sealed framing"_s
                                      : unopened == 1 ? u"one sealed part"_s
                                                      : u"%1 sealed parts"_s.arg(unopened));
    }
    if (shape)
        shape->frames = opened;
    // Dropping the front only moves where the array begins.
    if (out > start) {
        // For example, if two parts of 10 and 20 bytes open, out ends at start + 30 and bytes
        // becomes those 30 bytes.
        bytes.truncate(out);
        bytes.remove(0, start);
    } else {
        bytes.clear();
    }
}

void sealImage(QByteArray& image, const QString& dataPath, const DataKey& key)
{
    // The caller has already placed the plain text after room for the header and frame head; only
    // the tail is added here.
    const qsizetype length = image.size() - kHeaderSize - kFrameHead;
    const QByteArray header = newHeader(key, dataPath);
    // The array is resized before data() is taken, because growing may move it.
    image.resize(image.size() + kFrameTail);
    char* data = image.data();
    std::memcpy(data, header.constData(), size_t(kHeaderSize));
    sealInPlace(data + kHeaderSize, quint32(length), dataPath, header, 0, key);
}

QByteArray sealWhole(QByteArrayView plain, const QString& dataPath, const DataKey& key)
{
    QByteArray image(kHeaderSize + kFrameHead + plain.size(), Qt::Uninitialized);
    if (!plain.isEmpty())
        std::memcpy(image.data() + kHeaderSize + kFrameHead, plain.data(), size_t(plain.size()));
    sealImage(image, dataPath, key);
    return image;
}

QByteArray sealFrame(QByteArrayView plain, const QString& dataPath, QByteArrayView header, quint64 index,
                     const DataKey& key)
{
    QByteArray frame(kFrameOverhead + plain.size(), Qt::Uninitialized);
    if (!plain.isEmpty())
        std::memcpy(frame.data() + kFrameHead, plain.data(), size_t(plain.size()));
    sealInPlace(frame.data(), quint32(plain.size()), dataPath, header, index, key);
    return frame;
}

namespace {

bool readAt(int fd, char* to, qsizetype size, qint64 at)
{
    while (size > 0) {
        // Returns false at end of file as well as on error, so a file too short for the request
        // reads as a failure.
        const ssize_t n = ::pread(fd, to, size_t(size), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        to += n;
        size -= n;
        at += n;
    }
    return true;
}

bool writeAt(int fd, const char* from, qsizetype size, qint64 at)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, from, size_t(size), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so ENOSPC gives systemError a reason to report.
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        from += n;
        size -= n;
        at += n;
    }
    return true;
}

} // namespace

Status appendFrame(int fd, qint64 size, const QString& path, QByteArrayView plain, const DataKey& key,
                   SealedShape* written)
{
    const QString name = QFileInfo(path).fileName();
    // The system reason is taken before ftruncate can change errno. A takeBackTo of -1 leaves the
    // file alone; otherwise the file is cut back to that size and the cut is synced.
    const auto fail = [&](const QString& what, qint64 takeBackTo) {
        const QString why = systemError();
        if (takeBackTo >= 0 && ::ftruncate(fd, takeBackTo) == 0)
            (void)::fdatasync(fd);
        return Status::failure(u"Cannot %1 %2: %3"_s.arg(what, name, why));
    };
    // An empty file gets a new header and frame 0 in one write. If that fails, the file is cut
    // back to empty.
    if (size == 0) {
        const QByteArray header = newHeader(key, path);
        const QByteArray bytes = header + sealFrame(plain, path, header, 0, key);
        if (!writeAt(fd, bytes.constData(), bytes.size(), 0) || ::fdatasync(fd) != 0)
            return fail(u"write"_s, 0);
        if (written)
            *written = {fileIdOf(header), 1};
        return Status::success();
    }
    QByteArray header(kHeaderSize, Qt::Uninitialized);
    if (size < kHeaderSize || !readAt(fd, header.data(), kHeaderSize, 0))
        return fail(u"read"_s, -1);
    // Frames appended under another key could never open with this file's header.
    if (header.sliced(8, kKeyIdBytes) != key.id())
        return Status::failure(u"%1 was sealed with another key than this account's: nothing was added to it."_s.arg(name));
    // The last frame, found from its tail; a file that does not end in a
    // whole frame is walked from the front to the end of its last one.
    qint64 end = size;
    quint64 next = 0;
    if (size > kHeaderSize) {
        char tail[4];
        char head[12];
        bool whole = size >= kHeaderSize + kFrameOverhead && readAt(fd, tail, 4, size - 4);
        // For example, with size 1000 and a tail length of 200, the last frame starts at 1000 -
        // kFrameOverhead - 200. It counts only if its head also says 200, and then its stored
        // index plus one gives the next index.
        qint64 last = whole ? size - kFrameOverhead - qint64(getU32(tail)) : -1;
        whole = whole && last >= kHeaderSize && readAt(fd, head, 12, last) && getU32(head) == getU32(tail);
        if (whole) {
            next = getU64(head + 4) + 1;
        } else {
            // This walk counts whole frames from the front, so next is a frame count here rather
            // than a stored index.
            qint64 pos = kHeaderSize;
            while (pos + kFrameOverhead <= size && readAt(fd, head, 12, pos)
                   && pos + kFrameOverhead + qint64(getU32(head)) <= size) {
                pos += kFrameOverhead + qint64(getU32(head));
                ++next;
            }
            end = pos;
            // What follows is an append that a crash cut short: it could
            // never be read.
            if (::ftruncate(fd, end) != 0)
                return fail(u"write"_s, -1);
        }
    }
    // Nothing is added to a file shorter or older than its manifest knows:
    // the append would make it look whole again.
    if (QString stale = checkAgainstManifest(path, {fileIdOf(header), next}); !stale.isEmpty())
        return Status::failure(stale);
    // The frame is sealed against this file's own header, so its tag matches what unseal checks.
    const QByteArray frame = sealFrame(plain, path, header, next, key);
    // end may be less than size after the cut above. A failed write or sync is cut back to end.
    if (!writeAt(fd, frame.constData(), frame.size(), end) || ::fdatasync(fd) != 0)
        return fail(u"write"_s, end);
    if (written)
        *written = {fileIdOf(header), next + 1};
    return Status::success();
}

QByteArray fileIdOf(QByteArrayView sealedBytes)
{
    // An input too short to hold a header gives an empty id, generation 0 in checkAgainstManifest.
    if (sealedBytes.size() < kHeaderSize)
        return {};
    return sealedBytes.sliced(8 + kKeyIdBytes, kFileIdBytes).toByteArray();
}

ReadResult readRawBytes(const QString& path, QByteArray& bytes, qint64 maxBytes)
{
    ReadResult result;
    const FileRead read = readRegularFile(path, bytes, maxBytes);
    result.missing = read.missing;
    result.error = read.error;
    return result;
}

// ---------------------------------------------------------------- manifest

namespace {

constexpr char kManifestHead[] = "zarn manifest 1";
constexpr char kDigestLabel[] = "zarn plain file 1";
constexpr qsizetype kDigestBytes = 32;
// A manifest lists a user folder's few files; anything far larger is not one.
constexpr qint64 kMaxManifest = 1 << 20;

} // namespace

QString manifestPath(const QString& folder)
{
    return folder + u'/' + QLatin1StringView(kManifestFileName);
}

// Only lowercase hex of exactly the wanted byte count is taken, as toHex writes it. For example, a
// 2-byte value needs exactly 4 characters.
std::optional<QByteArray> unhexExact(QByteArrayView text, qsizetype size)
{
    if (text.size() != size * 2)
        return std::nullopt;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::nullopt;
    return QByteArray::fromHex(text.toByteArray());
}

QByteArrayView keyIdOf(QByteArrayView sealedBytes)
{
    // A short input gives an empty view, which matches no key id.
    return sealedBytes.size() >= 8 + kKeyIdBytes ? sealedBytes.sliced(8, kKeyIdBytes) : QByteArrayView();
}

QByteArray plainDigest(QByteArrayView bytes)
{
    QByteArray digest(kDigestBytes, Qt::Uninitialized);
    // The label is the hash key, so these digests differ from plain hashes of the same bytes.
    crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), size_t(kDigestBytes),
                       reinterpret_cast<const unsigned char*>(bytes.data()), size_t(bytes.size()),
                       reinterpret_cast<const unsigned char*>(kDigestLabel), sizeof kDigestLabel - 1);
    return digest;
}

QByteArray Manifest::format() const
{
    // Names are written as hex, so spaces or line breaks in a name cannot split a line.
    QByteArray out = QByteArray(kManifestHead) + "\r\n";
    for (const auto& [name, shape] : sealed)
        out += "S " + name.toUtf8().toHex() + ' ' + shape.fileId.toHex() + ' ' + QByteArray::number(shape.frames)
               + "\r\n";
    for (const auto& [name, digest] : converting)
        out += "C " + name.toUtf8().toHex() + ' ' + digest.toHex() + "\r\n";
    return out;
}

std::optional<Manifest> Manifest::parse(QByteArrayView plain)
{
    const QList<QByteArray> lines = plain.toByteArray().split('\n');
    if (lines.isEmpty() || lines.first().trimmed() != kManifestHead)
        return std::nullopt;
    Manifest manifest;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // trimmed() also strips the '\r' that format writes before each '\n'.
        const QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        const QList<QByteArray> f = line.split(' ');
        // The name field must be non-empty, even-length hex of at most 512 characters, so at most
        // 256 name bytes.
        const std::optional<QByteArray> nameBytes =
            f.size() < 3 || f.at(1).isEmpty() || f.at(1).size() > 512 || f.at(1).size() % 2 != 0
                ? std::nullopt
                : unhexExact(f.at(1), f.at(1).size() / 2);
        // A single bad line rejects the whole manifest rather than being skipped.
        if (!nameBytes)
            return std::nullopt;
        const QString name = QString::fromUtf8(*nameBytes);
        if (f.at(0) == "S" && f.size() == 4) {
            bool number = false;
            const quint64 frames = f.at(3).toULongLong(&number);
            const std::optional<QByteArray> fileId = unhexExact(f.at(2), kFileIdBytes);
            if (!number || !fileId)
                return std::nullopt;
            // If a name appears twice, the later line wins.
            manifest.sealed[name] = {*fileId, frames};
        } else if (f.at(0) == "C" && f.size() == 3) {
            const std::optional<QByteArray> digest = unhexExact(f.at(2), kDigestBytes);
            if (!digest)
                return std::nullopt;
            manifest.converting[name] = *digest;
        } else {
            return std::nullopt;
        }
    }
    return manifest;
}

void holdManifest(const QString& folder, const Manifest& manifest)
{
    // A manifest for a folder with no held key is not kept.
    if (const FolderRef state = heldFolder(folder)) {
        QMutexLocker locker(&state->mutex);
        state->manifest = manifest;
    }
}

std::optional<Manifest> heldManifest(const QString& folder)
{
    const FolderRef state = heldFolder(folder);
    if (!state)
        return std::nullopt;
    QMutexLocker locker(&state->mutex);
    return state->manifest;
}

Status saveManifest(const QString& folder)
{
    const FolderRef state = heldFolder(folder);
    if (!state)
        return Status::failure(u"The protected data of this account is not open."_s);
    // The writing lock covers the whole save, so saves reach the file in the order of their
    // snapshots. The memory lock is held only while formatting.
    QMutexLocker writing(&state->writing);
    QByteArray plain;
    {
        QMutexLocker locker(&state->mutex);
        // With no manifest in memory, nothing is written and the save still succeeds.
        if (!state->manifest)
            return Status::success();
        plain = state->manifest->format();
    }
    const QString path = manifestPath(folder);
    return replaceFileAsIs(path, sealWhole(plain, path, *state->key));
}

ManifestRead readManifest(const QString& folder, const DataKey& key, const DataKey* previous)
{
    ManifestRead read;
    const QString path = manifestPath(folder);
    QByteArray bytes;
    ReadResult raw = readRawBytes(path, bytes, kMaxManifest);
    // A missing manifest gives neither a manifest nor an error.
    if (raw.missing)
        return read;
    if (!raw.ok()) {
        read.error = raw.error;
        return read;
    }
    // A plain file where a sealed manifest belongs is refused, unless plainRefusal finds nothing
    // to object to.
    if (!looksSealed(bytes)) {
        read.error = plainRefusal(path, bytes.size());
        return read;
    }
    // A manifest written before a key change opens with the previous key.
    const bool byPrevious = previous && keyIdOf(bytes) == QByteArrayView(previous->id());
    unseal(bytes, path, byPrevious ? previous : &key, raw);
    // A manifest is parsed only when every frame opened and none was cut short.
    if (raw.ok() && raw.damagedLines == 0)
        read.manifest = Manifest::parse(bytes);
    if (!read.manifest)
        read.error = raw.ok() ? u"%1 is damaged: this account's protected files cannot be checked. A backup can bring it back."_s.arg(
                                    QLatin1StringView(kManifestFileName))
                              : raw.error;
    return read;
}

void forgetSealed(const QString& path)
{
    const FolderRef state = heldFolderOfFile(path);
    if (!state)
        return;
    {
        QMutexLocker locker(&state->mutex);
        // The manifest is saved only when an entry was actually removed.
        if (!state->manifest || !state->manifest->sealed.erase(QFileInfo(path).fileName()))
            return;
    }
    (void)saveManifest(QFileInfo(path).absolutePath());
}

void adoptFile(const QString& path)
{
    // Files are adopted only in folders whose key is held.
    if (!heldKeyForFile(path))
        return;
    QByteArray bytes;
    ReadResult read = readRawBytes(path, bytes);
    if (read.missing) {
        // A file that is gone also loses its manifest entry.
        forgetSealed(path);
        return;
    }
    if (!read.ok() || !looksSealed(bytes))
        return;
    const KeyRef key = heldKeyForSealed(path, bytes);
    SealedShape shape;
    unseal(bytes, path, key.get(), read, &shape);
    // The plain text is needed only for its shape, and is wiped before the array is freed.
    bytes.fill('\0');
    // The shape is recorded only when the whole file opened, so a damaged file does not set the
    // manifest.
    if (read.ok())
        recordSealed(path, shape);
}

void recordSealed(const QString& path, const SealedShape& shape)
{
    const QString name = QFileInfo(path).fileName();
    // The manifest never lists itself, and a shape without a file id is not recorded.
    if (name == QLatin1StringView(kManifestFileName) || shape.fileId.isEmpty())
        return;
    const FolderRef state = heldFolderOfFile(path);
    if (!state)
        return;
    {
        QMutexLocker locker(&state->mutex);
        if (!state->manifest)
            return;
        state->manifest->sealed[name] = shape;
        // Once a file is recorded as sealed, its entry is removed from converting.
        state->manifest->converting.erase(name);
    }
    // The file's own write already stands; a failed manifest save is only logged.
    if (const Status saved = saveManifest(QFileInfo(path).absolutePath()); !saved.ok())
        qWarning("The manifest of %s lags behind: %s", qPrintable(QFileInfo(path).absolutePath()),
                 qPrintable(saved.message()));
}

QString checkAgainstManifest(const QString& path, const SealedShape& shape)
{
    const FolderRef state = heldFolderOfFile(path);
    // With no held folder, no manifest, or no entry for the file, there is nothing to check
    // against.
    if (!state)
        return {};
    const QString name = QFileInfo(path).fileName();
    SealedShape known;
    {
        QMutexLocker locker(&state->mutex);
        if (!state->manifest)
            return {};
        const auto found = state->manifest->sealed.find(name);
        if (found == state->manifest->sealed.end())
            return {};
        known = found->second;
    }
    const quint64 have = generationOf(shape.fileId);
    const quint64 want = generationOf(known.fileId);
    // A newer file than the manifest knows is one whose manifest update a
    // crash cut short; only the key can make one.
    if (shape.fileId == known.fileId ? shape.frames >= known.frames : have > want)
        return {};
    const QString what = shape.fileId.isEmpty()           ? u"it was emptied or taken away"_s
                         : shape.fileId == known.fileId ? u"it is shorter than it was last written"_s
                                                        : u"it is an older copy than the one last written"_s;
    return u"%1 is damaged: %2, so some of it is missing, and it was not read. "
           "Nothing is written to it until it is repaired; a backup can bring it back."_s.arg(name, what);
}

QString plainRefusal(const QString& path, qint64 size)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (staysPlain(name))
        return {};
    // An empty file is checked as an empty shape, so it is refused only when the manifest lists
    // it.
    if (size == 0)
        return checkAgainstManifest(path, {});
    // A plain file is accepted when no key is held and the folder has no key file.
    if (!heldKeyForFile(path) && !hasKeyFile(info.absolutePath()))
        return {};
    return u"%1 is not sealed, although this account's data is protected: it was not written by this account "
           "and was not read. A backup can bring the real one back."_s.arg(name);
}

} // namespace zarn::sealing
