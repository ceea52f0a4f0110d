#include "store/Sealing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace zarn::sealing {

namespace {

constexpr char kMagic[8] = {'\0', 'Z', 'S', 'E', 'A', 'L', '1', '\n'};
constexpr char kAadLabel[] = "zarn sealed record file 1";
constexpr char kIdLabel[] = "zarn data key id 1";

static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == kKeyBytes);
static_assert(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES == 24);
static_assert(crypto_aead_xchacha20poly1305_ietf_ABYTES == 16);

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
    return QString::fromLocal8Bit(std::strerror(errno));
}

// What the tag of a frame covers besides the part itself.
QByteArray frameAad(const QString& dataPath, QByteArrayView header, quint64 index, quint32 length)
{
    QByteArray aad(kAadLabel, sizeof kAadLabel);
    aad.append(QFileInfo(dataPath).fileName().toUtf8());
    aad.append('\0');
    aad.append(header.sliced(8, kKeyIdBytes + kFileIdBytes));
    char numbers[12];
    putU64(numbers, index);
    putU32(numbers + 8, length);
    aad.append(numbers, sizeof numbers);
    return aad;
}

QByteArray newHeader(const DataKey& key)
{
    QByteArray header(kHeaderSize, Qt::Uninitialized);
    std::memcpy(header.data(), kMagic, sizeof kMagic);
    std::memcpy(header.data() + 8, key.id().constData(), size_t(kKeyIdBytes));
    randombytes_buf(header.data() + 8 + kKeyIdBytes, size_t(kFileIdBytes));
    return header;
}

// Seals the part that stands at `frame + kFrameHead` in place and fills in
// the frame's head and tail around it.
void sealInPlace(char* frame, quint32 length, const QString& dataPath, QByteArrayView header, quint64 index,
                 const DataKey& key)
{
    putU32(frame, length);
    putU64(frame + 4, index);
    unsigned char* nonce = reinterpret_cast<unsigned char*>(frame + 12);
    randombytes_buf(nonce, 24);
    const QByteArray aad = frameAad(dataPath, header, index, length);
    unsigned char* part = reinterpret_cast<unsigned char*>(frame + kFrameHead);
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
    const qsizetype start = n - kFrameOverhead - qsizetype(length);
    return start > pos && getU32(data + start) == length;
}

struct Held
{
    QMutex mutex;
    std::map<QString, KeyRef> keys;
};

// Never destroyed: an account lock let go by a static destructor at exit
// still finds it.
Held& held()
{
    static Held* h = new Held;
    return *h;
}

QString folderKey(const QString& folder)
{
    return QDir::cleanPath(QDir(folder).absolutePath());
}

} // namespace

bool ready()
{
    static const bool ok = sodium_init() >= 0;
    return ok;
}

DataKey::DataKey()
{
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
    crypto_generichash(id, sizeof id, reinterpret_cast<const unsigned char*>(kIdLabel), sizeof kIdLabel - 1,
                       m_bytes, size_t(kKeyBytes));
    m_id = QByteArray(reinterpret_cast<const char*>(id), kKeyIdBytes);
}

void holdKey(const QString& folder, KeyRef key)
{
    Held& h = held();
    QMutexLocker locker(&h.mutex);
    h.keys[folderKey(folder)] = std::move(key);
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (!canonical.isEmpty() && canonical != folderKey(folder))
        h.keys[canonical] = h.keys[folderKey(folder)];
}

void forgetKey(const QString& folder)
{
    Held& h = held();
    QMutexLocker locker(&h.mutex);
    h.keys.erase(folderKey(folder));
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (!canonical.isEmpty())
        h.keys.erase(canonical);
}

KeyRef heldKey(const QString& folder)
{
    Held& h = held();
    QMutexLocker locker(&h.mutex);
    if (h.keys.empty())
        return {};
    if (auto found = h.keys.find(folderKey(folder)); found != h.keys.end())
        return found->second;
    // The same folder named another way (through a link).
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (auto found = h.keys.find(canonical); !canonical.isEmpty() && found != h.keys.end())
        return found->second;
    return {};
}

KeyRef heldKeyForFile(const QString& path)
{
    {
        Held& h = held();
        QMutexLocker locker(&h.mutex);
        if (h.keys.empty())
            return {};
    }
    return heldKey(QFileInfo(path).absolutePath());
}

bool hasKeyFile(const QString& folder)
{
    return QFileInfo::exists(folder + u'/' + QLatin1StringView(kKeyFileName));
}

bool staysPlain(const QString& fileName)
{
    return fileName == QLatin1StringView(kKeyFileName) || fileName == u"config.dat"_s;
}

WriteKey writeKeyFor(const QString& dataPath)
{
    const QFileInfo info(dataPath);
    if (staysPlain(info.fileName()))
        return {};
    if (KeyRef key = heldKeyForFile(dataPath))
        return {std::move(key), {}};
    if (hasKeyFile(info.absolutePath()))
        return {{}, u"%1 is protected with its owner's password: it can be changed only while its owner is signed in."_s
                        .arg(info.fileName())};
    return {};
}

bool looksSealed(QByteArrayView bytes)
{
    if (bytes.isEmpty() || bytes.front() != '\0')
        return false;
    const qsizetype n = std::min<qsizetype>(bytes.size(), sizeof kMagic);
    return std::memcmp(bytes.data(), kMagic, size_t(n)) == 0;
}

void unseal(QByteArray& bytes, const QString& path, const DataKey* key, ReadResult& result)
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
    if (QByteArrayView(bytes).sliced(8, kKeyIdBytes) != QByteArrayView(key->id())) {
        result.error = u"%1 was sealed with another key than this account's: it cannot be read. A backup can bring it back."_s.arg(name);
        bytes.clear();
        return;
    }
    char* data = bytes.data(); // our own copy from here on
    const qsizetype n = bytes.size();
    const QByteArrayView header(data, kHeaderSize);
    const qsizetype start = kHeaderSize + kFrameHead;
    qsizetype out = start;
    qsizetype pos = kHeaderSize;
    int unopened = 0;
    bool brokenFraming = false;
    for (quint64 index = 0; pos < n; ++index) {
        const qsizetype left = n - pos;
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
        if (getU32(data + end - 4) != length) {
            brokenFraming = true;
            break;
        }
        const QByteArray aad = frameAad(path, header, index, quint32(length));
        unsigned char* part = reinterpret_cast<unsigned char*>(data + pos + kFrameHead);
        // The stored frame number is covered by the tag through `index`:
        // a frame out of its place does not open.
        const bool opened = getU64(data + pos + 4) == index
            && crypto_aead_xchacha20poly1305_ietf_decrypt_detached(
                   part, nullptr, part, length, part + length, reinterpret_cast<const unsigned char*>(aad.constData()),
                   quint64(aad.size()), reinterpret_cast<const unsigned char*>(data + pos + 12), key->bytes())
                   == 0;
        if (opened) {
            if (data + out != reinterpret_cast<char*>(part))
                std::memmove(data + out, part, size_t(length));
            out += qsizetype(length);
        } else {
            ++unopened;
        }
        pos = end;
    }
    if (unopened > 0 || brokenFraming) {
        result.error = u"%1 is damaged: %2 of it was changed or does not belong to it, and was not read. "
                       "Nothing is written to it until it is repaired; a backup can bring it back."_s
                           .arg(name, brokenFraming ? u"the sealed framing"_s
                                      : unopened == 1 ? u"one sealed part"_s
                                                      : u"%1 sealed parts"_s.arg(unopened));
    }
    // Dropping the front only moves where the array begins.
    if (out > start) {
        bytes.truncate(out);
        bytes.remove(0, start);
    } else {
        bytes.clear();
    }
}

void sealImage(QByteArray& image, const QString& dataPath, const DataKey& key)
{
    const qsizetype length = image.size() - kHeaderSize - kFrameHead;
    const QByteArray header = newHeader(key);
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

Status appendFrame(int fd, qint64 size, const QString& path, QByteArrayView plain, const DataKey& key)
{
    const QString name = QFileInfo(path).fileName();
    const auto fail = [&](const QString& what, qint64 takeBackTo) {
        const QString why = systemError();
        if (takeBackTo >= 0 && ::ftruncate(fd, takeBackTo) == 0)
            (void)::fdatasync(fd);
        return Status::failure(u"Cannot %1 %2: %3"_s.arg(what, name, why));
    };
    if (size == 0) {
        const QByteArray header = newHeader(key);
        const QByteArray bytes = header + sealFrame(plain, path, header, 0, key);
        if (!writeAt(fd, bytes.constData(), bytes.size(), 0) || ::fdatasync(fd) != 0)
            return fail(u"write"_s, 0);
        return Status::success();
    }
    QByteArray header(kHeaderSize, Qt::Uninitialized);
    if (size < kHeaderSize || !readAt(fd, header.data(), kHeaderSize, 0))
        return fail(u"read"_s, -1);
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
        qint64 last = whole ? size - kFrameOverhead - qint64(getU32(tail)) : -1;
        whole = whole && last >= kHeaderSize && readAt(fd, head, 12, last) && getU32(head) == getU32(tail);
        if (whole) {
            next = getU64(head + 4) + 1;
        } else {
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
    const QByteArray frame = sealFrame(plain, path, header, next, key);
    if (!writeAt(fd, frame.constData(), frame.size(), end) || ::fdatasync(fd) != 0)
        return fail(u"write"_s, end);
    return Status::success();
}

ReadResult readRawBytes(const QString& path, QByteArray& bytes)
{
    ReadResult result;
    bytes.clear();
    QFile file(path);
    if (!file.exists()) {
        result.missing = true;
        return result;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = u"Cannot read %1: %2"_s.arg(QFileInfo(path).fileName(), file.errorString());
        return result;
    }
    bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        result.error = u"Cannot read %1: %2"_s.arg(QFileInfo(path).fileName(), file.errorString());
    return result;
}

} // namespace zarn::sealing
