#include "store/Protection.h"

#include "store/FileAccess.h"
#include "store/FolderLock.h"
#include "store/Password.h"
#include "store/RecordFile.h"
#include "store/Sealing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <sodium.h>

#include <future>
#include <unistd.h>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

// The key file, "key.dat", one line each:
//
//     zarn data key 1
//     state on|off <tag>
//     wrap argon2id13 <opslimit> <memlimit> <salt> <nonce> <wrapped key>
//     (a second wrap while a password change is under way)
//     next <nonce> <next key sealed with the data key>
//     (while a password change moves the data to a new key)
//
// in hexadecimal where bytes are meant. A wrap is the data key sealed
// (XChaCha20-Poly1305) with a key derived from a password by Argon2id with
// the wrap's own salt and limits. The state says which way a switch goes:
// "off" is written before the first file is unsealed, so a switch off that
// a crash cut short is finished by the next unlock instead of turned back;
// its tag (keyed by the data key) keeps anyone without the key from
// turning it.

namespace {

using sealing::DataKey;
using sealing::KeyRef;

constexpr char kFirstLine[] = "zarn data key 1";
constexpr char kWrapLabel[] = "zarn data key wrap 1";
constexpr char kStateLabel[] = "zarn data key state 1 ";
constexpr qsizetype kSaltBytes = crypto_pwhash_SALTBYTES;
constexpr qsizetype kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr qsizetype kWrappedBytes = sealing::kKeyBytes + crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr qsizetype kTagBytes = 32;

struct Wrap
{
    quint64 ops = 0;
    quint64 mem = 0;
    QByteArray salt;
    QByteArray nonce;
    QByteArray wrapped;
};

struct KeyFile
{
    bool turningOff = false;
    QByteArray stateTag;
    QList<Wrap> wraps;
    // A password change's new data key, sealed with the current one.
    QByteArray nextNonce;
    QByteArray nextWrapped;
};

QString keyFilePath(const QString& folder)
{
    return folder + u'/' + QLatin1StringView(sealing::kKeyFileName);
}

QByteArray hex(const QByteArray& bytes)
{
    return bytes.toHex();
}

constexpr qsizetype kMaxWraps = 2;
// A key file of its few short lines; anything far larger is not one.
constexpr qint64 kMaxKeyFile = 4096;

bool wrapLimitsAreOurs(quint64 ops, quint64 mem)
{
    return (ops == crypto_pwhash_OPSLIMIT_MIN || ops == crypto_pwhash_OPSLIMIT_INTERACTIVE)
           && (mem == crypto_pwhash_MEMLIMIT_MIN || mem == crypto_pwhash_MEMLIMIT_INTERACTIVE);
}

std::optional<KeyFile> parseKeyFile(const QByteArray& bytes)
{
    KeyFile file;
    QList<QByteArray> lines = bytes.split('\n');
    for (QByteArray& line : lines)
        line = line.trimmed();
    lines.removeAll(QByteArray());
    if (lines.size() < 3 || lines.first() != kFirstLine)
        return std::nullopt;
    const QList<QByteArray> state = lines.at(1).split(' ');
    if (state.size() != 3 || state.at(0) != "state" || (state.at(1) != "on" && state.at(1) != "off"))
        return std::nullopt;
    file.turningOff = state.at(1) == "off";
    const std::optional<QByteArray> tag = sealing::unhexExact(state.at(2), kTagBytes);
    if (!tag)
        return std::nullopt;
    file.stateTag = *tag;
    // One wrap, two while a password change is under way: each costs a
    // memory-hard derivation at sign-in, so no more are taken.
    if (lines.size() > 2 + kMaxWraps + 1)
        return std::nullopt;
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines.at(i).split(' ');
        if (f.size() == 3 && f.at(0) == "next" && file.nextNonce.isEmpty()) {
            const auto nonce = sealing::unhexExact(f.at(1), kNonceBytes);
            const auto wrapped = sealing::unhexExact(f.at(2), kWrappedBytes);
            if (!nonce || !wrapped)
                return std::nullopt;
            file.nextNonce = *nonce;
            file.nextWrapped = *wrapped;
            continue;
        }
        if (f.size() != 7 || f.at(0) != "wrap" || f.at(1) != "argon2id13")
            return std::nullopt;
        Wrap w;
        bool okOps = false;
        bool okMem = false;
        w.ops = f.at(2).toULongLong(&okOps);
        w.mem = f.at(3).toULongLong(&okMem);
        // Only the limits Zarn writes (the interactive ones; the minimum in
        // tests): a changed file must not make a sign-in take long.
        if (!okOps || !okMem || !wrapLimitsAreOurs(w.ops, w.mem))
            return std::nullopt;
        const auto salt = sealing::unhexExact(f.at(4), kSaltBytes);
        const auto nonce = sealing::unhexExact(f.at(5), kNonceBytes);
        const auto wrapped = sealing::unhexExact(f.at(6), kWrappedBytes);
        if (!salt || !nonce || !wrapped)
            return std::nullopt;
        w.salt = *salt;
        w.nonce = *nonce;
        w.wrapped = *wrapped;
        file.wraps.append(std::move(w));
    }
    if (file.wraps.size() > kMaxWraps)
        return std::nullopt;
    return file;
}

QByteArray formatKeyFile(const KeyFile& file)
{
    QByteArray out = QByteArray(kFirstLine) + "\r\n";
    out += "state " + QByteArray(file.turningOff ? "off " : "on ") + hex(file.stateTag) + "\r\n";
    for (const Wrap& w : file.wraps)
        out += "wrap argon2id13 " + QByteArray::number(w.ops) + ' ' + QByteArray::number(w.mem) + ' ' + hex(w.salt)
               + ' ' + hex(w.nonce) + ' ' + hex(w.wrapped) + "\r\n";
    if (!file.nextWrapped.isEmpty())
        out += "next " + hex(file.nextNonce) + ' ' + hex(file.nextWrapped) + "\r\n";
    return out;
}

constexpr char kNextLabel[] = "zarn next data key 1";

// A new data key, sealed with the current one into the key file.
void sealNextKey(KeyFile& file, const DataKey& current, const DataKey& next)
{
    file.nextNonce.resize(kNonceBytes);
    file.nextWrapped.resize(kWrappedBytes);
    randombytes_buf(file.nextNonce.data(), size_t(kNonceBytes));
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        reinterpret_cast<unsigned char*>(file.nextWrapped.data()), nullptr, next.bytes(), size_t(sealing::kKeyBytes),
        reinterpret_cast<const unsigned char*>(kNextLabel), sizeof kNextLabel - 1, nullptr,
        reinterpret_cast<const unsigned char*>(file.nextNonce.constData()), current.bytes());
}

// The key file's next data key, opened with the current one.
std::shared_ptr<DataKey> openNextKey(const KeyFile& file, const DataKey& current)
{
    if (file.nextWrapped.isEmpty())
        return {};
    auto next = std::make_shared<DataKey>();
    if (!next->valid()
        || crypto_aead_xchacha20poly1305_ietf_decrypt(
               next->bytes(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(file.nextWrapped.constData()),
               quint64(file.nextWrapped.size()), reinterpret_cast<const unsigned char*>(kNextLabel),
               sizeof kNextLabel - 1, reinterpret_cast<const unsigned char*>(file.nextNonce.constData()),
               current.bytes())
               != 0)
        return {};
    next->computeId();
    return next;
}

QByteArray wrapAad(const Wrap& w)
{
    return QByteArray(kWrapLabel) + ' ' + QByteArray::number(w.ops) + ' ' + QByteArray::number(w.mem) + ' '
           + hex(w.salt);
}

// The key a password gives for a wrap; false when out of memory.
bool deriveKek(const Wrap& w, const QString& password, unsigned char* kek)
{
    const QByteArray utf8 = password.toUtf8();
    return crypto_pwhash(kek, size_t(sealing::kKeyBytes), utf8.constData(), quint64(utf8.size()),
                         reinterpret_cast<const unsigned char*>(w.salt.constData()), w.ops, size_t(w.mem),
                         crypto_pwhash_ALG_ARGON2ID13)
           == 0;
}

// A kek for the life of one wrap or unwrap, wiped after.
struct Kek
{
    unsigned char* bytes = static_cast<unsigned char*>(sodium_malloc(size_t(sealing::kKeyBytes)));
    ~Kek() { sodium_free(bytes); }
};

std::optional<Wrap> makeWrap(const DataKey& key, const QString& password)
{
    const bool minimum = hashStrength() == HashStrength::Minimum;
    Wrap w;
    w.ops = minimum ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    w.mem = minimum ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    w.salt.resize(kSaltBytes);
    w.nonce.resize(kNonceBytes);
    w.wrapped.resize(kWrappedBytes);
    randombytes_buf(w.salt.data(), size_t(kSaltBytes));
    randombytes_buf(w.nonce.data(), size_t(kNonceBytes));
    Kek kek;
    if (!kek.bytes || !deriveKek(w, password, kek.bytes))
        return std::nullopt;
    const QByteArray aad = wrapAad(w);
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        reinterpret_cast<unsigned char*>(w.wrapped.data()), nullptr, key.bytes(), size_t(sealing::kKeyBytes),
        reinterpret_cast<const unsigned char*>(aad.constData()), quint64(aad.size()), nullptr,
        reinterpret_cast<const unsigned char*>(w.nonce.constData()), kek.bytes);
    return w;
}

// The data key of the first wrap that `password` opens; `which` gets its
// index.
std::shared_ptr<DataKey> unwrap(const KeyFile& file, const QString& password, qsizetype* which = nullptr)
{
    for (qsizetype i = 0; i < file.wraps.size(); ++i) {
        const Wrap& w = file.wraps.at(i);
        Kek kek;
        auto key = std::make_shared<DataKey>();
        if (!kek.bytes || !key->valid() || !deriveKek(w, password, kek.bytes))
            continue;
        const QByteArray aad = wrapAad(w);
        if (crypto_aead_xchacha20poly1305_ietf_decrypt(
                key->bytes(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(w.wrapped.constData()),
                quint64(w.wrapped.size()), reinterpret_cast<const unsigned char*>(aad.constData()),
                quint64(aad.size()), reinterpret_cast<const unsigned char*>(w.nonce.constData()), kek.bytes)
            != 0)
            continue;
        key->computeId();
        if (which)
            *which = i;
        return key;
    }
    return {};
}

QByteArray stateTag(const DataKey& key, bool turningOff)
{
    const QByteArray message = QByteArray(kStateLabel) + (turningOff ? "off" : "on");
    QByteArray tag(kTagBytes, Qt::Uninitialized);
    crypto_generichash(reinterpret_cast<unsigned char*>(tag.data()), size_t(kTagBytes),
                       reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()),
                       key.bytes(), size_t(sealing::kKeyBytes));
    return tag;
}

bool stateHolds(const KeyFile& file, const DataKey& key)
{
    const QByteArray expected = stateTag(key, file.turningOff);
    return sodium_memcmp(expected.constData(), file.stateTag.constData(), size_t(kTagBytes)) == 0;
}

const QString kNotReady = u"The encryption library could not start."_s;
const QString kWrongPassword = u"The password does not unlock the protected data of this account."_s;

Status readKeyFile(const QString& folder, KeyFile& out)
{
    QByteArray bytes;
    const ReadResult read = sealing::readRawBytes(keyFilePath(folder), bytes, kMaxKeyFile);
    if (read.missing)
        return Status::failure(u"The key file of this account is missing."_s);
    if (!read.ok())
        return Status::failure(read.error);
    std::optional<KeyFile> parsed = parseKeyFile(bytes);
    if (!parsed || parsed->wraps.isEmpty())
        return Status::failure(
            u"The key file of this account (%1) is damaged: its protected data cannot be opened. A backup can bring it back."_s
                .arg(QLatin1StringView(sealing::kKeyFileName)));
    out = std::move(*parsed);
    return Status::success();
}

Status writeKeyFile(const QString& folder, const KeyFile& file)
{
    return sealing::replaceFileAsIs(keyFilePath(folder), formatKeyFile(file));
}

// Reads the key file and unwraps its key with `password`; the state's tag
// must hold.
Status openKeyFile(const QString& folder, const QString& password, KeyFile& file, std::shared_ptr<DataKey>& key,
                   qsizetype* which = nullptr)
{
    if (!sealing::ready())
        return Status::failure(kNotReady);
    if (Status read = readKeyFile(folder, file); !read.ok())
        return read;
    key = unwrap(file, password, which);
    if (!key)
        return Status::failure(kWrongPassword);
    if (!stateHolds(file, *key))
        return Status::failure(u"The key file of this account (%1) was changed: its protected data is not opened. A backup can bring it back."_s
                                   .arg(QLatin1StringView(sealing::kKeyFileName)));
    return Status::success();
}

// The files a switch turns: every file of the folder but the key file, the
// settings, locks, hidden files and what a change in progress writes.
QStringList switchedFiles(const QString& folder)
{
    QStringList out;
    const QDir dir(folder);
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name)) {
        const QString name = info.fileName();
        if (sealing::staysPlain(name) || name == QLatin1StringView(sealing::kManifestFileName) || name.startsWith(u'.')
            || name.contains(u".lock"_s) || name.endsWith(u".tmp"_s) || name.endsWith(u".restore"_s)
            || name == u"todotemp"_s)
            continue;
        out.append(info.filePath());
    }
    return out;
}

// Whether the file begins as a sealed one: its first byte tells.
bool beginsSealed(const QString& path)
{
    const OpenedFile file = openRegularFile(path);
    if (!file.ok())
        return false;
    char first = 1;
    const bool got = ::read(file.fd, &first, 1) == 1;
    ::close(file.fd);
    return got && sealing::looksSealed(QByteArrayView(&first, 1));
}

// Seals a plain file the switch is turning: only when its bytes are the
// ones the switch recorded (or, for a folder protected before manifests
// were kept, when it is the settings file, which stayed plain then). Any
// other plain file was put there by someone else: it is left as it is,
// never read, and reported when something reads it.
Status sealFile(const QString& path, const DataKey& key, bool legacy)
{
    QByteArray bytes;
    const ReadResult read = sealing::readRawBytes(path, bytes);
    if (!read.ok())
        return Status::failure(read.error);
    if (read.missing)
        return Status::success();
    const QString name = QFileInfo(path).fileName();
    const std::optional<sealing::Manifest> manifest = sealing::heldManifest(QFileInfo(path).absolutePath());
    if (sealing::looksSealed(bytes)) {
        // Sealed before a crash cut the switch short, or by a save whose
        // manifest update a crash cut short.
        if (manifest && !manifest->sealed.contains(name))
            sealing::adoptFile(path);
        return Status::success();
    }
    const auto converting = manifest ? manifest->converting.find(name) : decltype(manifest->converting.end())();
    const bool recorded = manifest && converting != manifest->converting.end()
                          && sodium_memcmp(converting->second.constData(), sealing::plainDigest(bytes).constData(),
                                           size_t(converting->second.size()))
                                 == 0;
    if (!recorded && !(legacy && name == u"config.dat"_s))
        return Status::success();
    const QByteArray sealed = sealing::sealWhole(bytes, path, key);
    bytes.fill('\0');
    if (Status written = sealing::replaceFileAsIs(path, sealed); !written.ok())
        return written;
    sealing::recordSealed(path, {sealing::fileIdOf(sealed), 1});
    return Status::success();
}

// The plain bytes of a sealed file, or why it cannot be opened (damage, or
// an older or shorter copy than the manifest knows).
Status openedBytes(const QString& path, const DataKey& key, QByteArray& bytes, bool& sealed)
{
    const ReadResult read = sealing::readRawBytes(path, bytes);
    sealed = false;
    if (!read.ok())
        return Status::failure(read.error);
    if (read.missing || !sealing::looksSealed(bytes))
        return Status::success();
    sealed = true;
    ReadResult opened;
    sealing::SealedShape shape;
    sealing::unseal(bytes, path, &key, opened, &shape);
    if (!opened.ok())
        return Status::failure(opened.error);
    if (QString stale = sealing::checkAgainstManifest(path, shape); !stale.isEmpty())
        return Status::failure(stale);
    return Status::success();
}

// Reads the folder's manifest (sealed with `key`, or with `previous` during
// a change of key) and holds it with the keys, an empty one when the file
// is missing; `missing` says which.
Status holdKeysAndManifest(const QString& folder, const std::shared_ptr<DataKey>& key,
                           const std::shared_ptr<DataKey>& previous = {}, bool* missing = nullptr)
{
    const sealing::ManifestRead manifest = sealing::readManifest(folder, *key, previous.get());
    if (!manifest.error.isEmpty())
        return Status::failure(manifest.error);
    if (missing)
        *missing = !manifest.manifest;
    sealing::holdKey(folder, key, previous);
    sealing::holdManifest(folder, manifest.manifest.value_or(sealing::Manifest()));
    return Status::success();
}

// The plain files of the folder join `manifest` as files a switch turns,
// by the digest of their bytes now.
Status recordPlainFiles(const QString& folder, sealing::Manifest& manifest)
{
    for (const QString& path : switchedFiles(folder)) {
        QByteArray bytes;
        if (const ReadResult read = sealing::readRawBytes(path, bytes); !read.ok())
            return Status::failure(read.error);
        if (!sealing::looksSealed(bytes))
            manifest.converting[QFileInfo(path).fileName()] = sealing::plainDigest(bytes);
        bytes.fill('\0');
    }
    return Status::success();
}

// What a switch killed on its way left at the temporary names goes (the
// caller holds the folder's lock).
void removeSwitchLeftovers(const QString& folder)
{
    for (const QString& path : switchedFiles(folder))
        removeLeftover(path + u".tmp"_s);
    removeLeftover(keyFilePath(folder) + u".tmp"_s);
    removeLeftover(sealing::manifestPath(folder) + u".tmp"_s);
}

Status finishOn(const QString& folder, const DataKey& key, bool legacy = false)
{
    removeSwitchLeftovers(folder);
    for (const QString& path : switchedFiles(folder))
        if (Status sealed = sealFile(path, key, legacy); !sealed.ok())
            return sealed;
    // What the switch recorded and did not find any more is forgotten.
    if (std::optional<sealing::Manifest> manifest = sealing::heldManifest(folder);
        manifest && !manifest->converting.empty()) {
        manifest->converting.clear();
        sealing::holdManifest(folder, *manifest);
        return sealing::saveManifest(folder);
    }
    return Status::success();
}

// Every file back to its plain bytes, then the key file goes.
Status finishOff(const QString& folder, const DataKey& key)
{
    removeSwitchLeftovers(folder);
    for (const QString& path : switchedFiles(folder)) {
        QByteArray bytes;
        bool sealed = false;
        if (Status opened = openedBytes(path, key, bytes, sealed); !opened.ok())
            return opened;
        if (sealed) {
            if (Status written = sealing::replaceFileAsIs(path, bytes); !written.ok())
                return written;
        }
    }
    if (!QFile::remove(keyFilePath(folder)))
        return Status::failure(u"The key file of this account cannot be removed."_s);
    sealing::forgetKey(folder);
    (void)QFile::remove(sealing::manifestPath(folder));
    return syncFolder(folder);
}

const QString kKeyFileDamaged =
    u"The key file of this account (%1) is damaged: its protected data cannot be opened. A backup can bring it back."_s
        .arg(QLatin1StringView(sealing::kKeyFileName));

// The last steps of a password change: every sealed file, and the
// manifest, move from `current` to `next`, then the key file keeps only
// `next`, wrapped for `password`. Until then both keys open the folder's
// files; a file moved already is left as it is, so a change cut short by a
// crash is finished by calling this again. The old password and a copy of
// the old key file then open nothing written after the change.
Status moveToNextKey(const QString& folder, const QString& password, KeyFile file,
                     const std::shared_ptr<DataKey>& current, const std::shared_ptr<DataKey>& next)
{
    sealing::holdKey(folder, next, current);
    removeSwitchLeftovers(folder);
    for (const QString& path : switchedFiles(folder)) {
        QByteArray bytes;
        const ReadResult read = sealing::readRawBytes(path, bytes);
        if (!read.ok())
            return Status::failure(read.error);
        if (read.missing || !sealing::looksSealed(bytes) || bytes.size() < sealing::kHeaderSize
            || sealing::keyIdOf(bytes) == QByteArrayView(next->id()))
            continue;
        bool sealed = false;
        if (Status opened = openedBytes(path, *current, bytes, sealed); !opened.ok())
            return opened;
        const QByteArray moved = sealing::sealWhole(bytes, path, *next);
        bytes.fill('\0');
        if (Status written = sealing::replaceFileAsIs(path, moved); !written.ok())
            return written;
        sealing::recordSealed(path, {sealing::fileIdOf(moved), 1});
    }
    if (Status saved = sealing::saveManifest(folder); !saved.ok())
        return saved;
    const std::optional<Wrap> wrap = makeWrap(*next, password);
    if (!wrap)
        return Status::failure(u"There is not enough memory to change the password."_s);
    file.wraps = {*wrap};
    file.nextNonce.clear();
    file.nextWrapped.clear();
    file.turningOff = false;
    file.stateTag = stateTag(*next, false);
    if (Status written = writeKeyFile(folder, file); !written.ok())
        return written;
    sealing::holdKey(folder, next);
    return Status::success();
}

// Sealed files in a folder without a key file: its key was taken away.
bool holdsSealedFiles(const QString& folder)
{
    for (const QString& path : switchedFiles(folder))
        if (beginsSealed(path))
            return true;
    return false;
}

const QString kKeyMissing = u"The key file of this account (%1) is missing: its protected data cannot be opened, and "
                            "nothing is written until it is back. A backup can bring it back."_s
                                .arg(QLatin1StringView(sealing::kKeyFileName));

} // namespace

bool isProtected(const QString& userFolder)
{
    return sealing::hasKeyFile(userFolder);
}

QStringList unsealedFiles(const QString& userFolder)
{
    QStringList out;
    if (!isProtected(userFolder))
        return out;
    for (const QString& path : switchedFiles(userFolder))
        if (QFileInfo(path).size() > 0 && !beginsSealed(path))
            out.append(QFileInfo(path).fileName());
    return out;
}

bool isUnlocked(const QString& userFolder)
{
    return sealing::heldKey(userFolder) != nullptr;
}

QString protectionKeyFileName()
{
    return QLatin1StringView(sealing::kKeyFileName);
}

Status protectFolder(const QString& userFolder, const QString& password)
{
    if (!sealing::ready())
        return Status::failure(kNotReady);
    FolderLock lock;
    if (Status locked = lock.acquire(userFolder); !locked.ok())
        return locked;
    KeyFile file;
    std::shared_ptr<DataKey> key;
    bool legacy = false;
    if (isProtected(userFolder)) {
        // A switch begun before: on with the same key.
        if (Status opened = openKeyFile(userFolder, password, file, key); !opened.ok())
            return opened;
        if (Status held = holdKeysAndManifest(userFolder, key, {}, &legacy); !held.ok())
            return held;
        if (file.turningOff) {
            file.turningOff = false;
            file.stateTag = stateTag(*key, false);
            if (Status written = writeKeyFile(userFolder, file); !written.ok())
                return written;
        }
    } else {
        // Sealed data whose key file is gone is never given a new key: it
        // could not be opened again.
        if (holdsSealedFiles(userFolder))
            return Status::failure(kKeyMissing);
        key = std::make_shared<DataKey>();
        if (!key->valid())
            return Status::failure(u"There is not enough memory to protect the data."_s);
        randombytes_buf(key->bytes(), size_t(sealing::kKeyBytes));
        key->computeId();
        const std::optional<Wrap> wrap = makeWrap(*key, password);
        if (!wrap)
            return Status::failure(u"There is not enough memory to protect the data."_s);
        file.wraps = {*wrap};
        file.stateTag = stateTag(*key, false);
        // The files the switch turns, by their bytes now, go into the
        // sealed manifest before the key file: a file planted after this
        // moment is never sealed as the user's.
        sealing::Manifest manifest;
        if (Status recorded = recordPlainFiles(userFolder, manifest); !recorded.ok())
            return recorded;
        sealing::holdKey(userFolder, key);
        sealing::holdManifest(userFolder, manifest);
        Status written = sealing::saveManifest(userFolder);
        // The key file next: from here on every file, sealed or not yet,
        // opens with the password.
        if (written.ok())
            written = writeKeyFile(userFolder, file);
        if (!written.ok()) {
            sealing::forgetKey(userFolder);
            (void)QFile::remove(sealing::manifestPath(userFolder));
            return written;
        }
    }
    return finishOn(userFolder, *key, legacy);
}

Status unprotectFolder(const QString& userFolder, const QString& password)
{
    if (!isProtected(userFolder))
        return Status::success();
    FolderLock lock;
    if (Status locked = lock.acquire(userFolder); !locked.ok())
        return locked;
    KeyFile file;
    std::shared_ptr<DataKey> key;
    if (Status opened = openKeyFile(userFolder, password, file, key); !opened.ok())
        return opened;
    if (Status held = holdKeysAndManifest(userFolder, key); !held.ok())
        return Status::failure(u"Protection stays on. "_s + held.message());
    // Every sealed file must open before the first is unsealed: a damaged
    // one keeps the folder protected, with nothing changed. A plain file
    // before the switch off begins was not written by this account: it
    // would be taken for the user's once the folder is plain.
    for (const QString& path : switchedFiles(userFolder)) {
        QByteArray bytes;
        bool sealed = false;
        if (Status checked = openedBytes(path, *key, bytes, sealed); !checked.ok())
            return Status::failure(u"Protection stays on. "_s + checked.message());
        if (!sealed && !file.turningOff && QFileInfo::exists(path))
            if (const QString refused = sealing::plainRefusal(path, bytes.size()); !refused.isEmpty())
                return Status::failure(u"Protection stays on. "_s + refused);
    }
    if (!file.turningOff) {
        file.turningOff = true;
        file.stateTag = stateTag(*key, true);
        if (Status written = writeKeyFile(userFolder, file); !written.ok())
            return written;
    }
    return finishOff(userFolder, *key);
}

// What an unlock found: the folder's state and, when protected, its key.
struct UnlockWork
{
    Status status = Status::success();
    bool protectedFolder = false;
    KeyFile file;
    std::shared_ptr<DataKey> key;
    QString password; // a password change cut short is finished with it
};

namespace {

// The part of an unlock that only reads: any thread.
std::shared_ptr<UnlockWork> unwrapFolderKey(const QString& userFolder, const QString& password)
{
    auto work = std::make_shared<UnlockWork>();
    work->protectedFolder = isProtected(userFolder);
    if (work->protectedFolder) {
        work->status = openKeyFile(userFolder, password, work->file, work->key);
        if (work->status.ok() && !work->file.nextWrapped.isEmpty())
            work->password = password;
    }
    return work;
}

// The rest, on the thread that uses the folder.
Status finishUnlock(const QString& userFolder, const UnlockWork& work, KnownProtection known)
{
    if (!work.protectedFolder) {
        // The account is protected, or its data is sealed, and the key file
        // is gone: nothing is read or written as if it were plain.
        if (known == KnownProtection::Protected || holdsSealedFiles(userFolder))
            return Status::failure(kKeyMissing);
        // A switch on killed before its key file was in place left at most
        // that file's temporary copy and the manifest.
        const QString leftover = keyFilePath(userFolder) + u".tmp"_s;
        const QString manifest = sealing::manifestPath(userFolder);
        if (QFileInfo::exists(leftover) || QFileInfo::exists(manifest)
            || QFileInfo::exists(manifest + u".tmp"_s)) {
            FolderLock lock;
            if (lock.acquire(userFolder).ok()) {
                removeLeftover(leftover);
                removeLeftover(manifest);
                removeLeftover(manifest + u".tmp"_s);
            }
        }
        return Status::success();
    }
    if (!work.status.ok())
        return work.status;
    const KeyFile& file = work.file;
    const std::shared_ptr<DataKey>& key = work.key;
    // A password change that a crash cut short has a next key.
    const std::shared_ptr<DataKey> next = openNextKey(file, *key);
    if (!file.nextWrapped.isEmpty() && !next)
        return Status::failure(kKeyFileDamaged);
    // The manifest says which sealed copies are the latest; a folder
    // protected before it was kept gets one now. An account known to keep
    // one that has none lost it.
    bool legacy = false;
    if (Status held = next ? holdKeysAndManifest(userFolder, next, key, &legacy)
                           : holdKeysAndManifest(userFolder, key, {}, &legacy);
        !held.ok())
        return held;
    if (legacy && known == KnownProtection::Protected) {
        sealing::forgetKey(userFolder);
        return Status::failure(u"%1 is missing: this account's protected files cannot be checked. A backup can bring it back."_s
                                   .arg(QLatin1StringView(sealing::kManifestFileName)));
    }
    // A switch that a crash cut short is finished the way it was going.
    // Should that fail (a damaged file), the key stays held: every file
    // still opens, and the next unlock tries again.
    FolderLock lock;
    Status finished = lock.acquire(userFolder);
    if (finished.ok())
        finished = file.turningOff ? finishOff(userFolder, *key)
                   : next          ? moveToNextKey(userFolder, work.password, file, key, next)
                                   : finishOn(userFolder, *key, legacy);
    if (finished.ok() && legacy && !file.turningOff)
        finished = sealing::saveManifest(userFolder);
    if (!finished.ok())
        qWarning("The protection switch of %s is not finished: %s", qPrintable(userFolder),
                 qPrintable(finished.message()));
    return Status::success();
}

} // namespace

Status unlockFolder(const QString& userFolder, const QString& password, KnownProtection known)
{
    return finishUnlock(userFolder, *unwrapFolderKey(userFolder, password), known);
}

PendingUnlock::PendingUnlock(const QString& userFolder, const QString& password)
    : m_folder(userFolder)
{
    if (!m_folder.isEmpty())
        m_work = std::async(std::launch::async, unwrapFolderKey, userFolder, password);
}

PendingUnlock::~PendingUnlock() = default; // waits for the thread; its key goes with it

Status PendingUnlock::finish(KnownProtection known)
{
    if (!m_work.valid())
        return Status::success();
    const std::shared_ptr<UnlockWork> work = m_work.get();
    return finishUnlock(m_folder, *work, known);
}

void lockFolder(const QString& userFolder)
{
    sealing::forgetKey(userFolder);
}

namespace {

// A password-wrap step's start: the folder's lock, then its key file opened
// with `password` (`which` names the wrap it opened).
Status openForWraps(const QString& userFolder, const QString& password, FolderLock& lock, KeyFile& file,
                    std::shared_ptr<DataKey>& key, qsizetype& which)
{
    if (Status locked = lock.acquire(userFolder); !locked.ok())
        return locked;
    return openKeyFile(userFolder, password, file, key, &which);
}

} // namespace

Status addPasswordWrap(const QString& userFolder, const QString& oldPassword, const QString& newPassword)
{
    if (!isProtected(userFolder))
        return Status::success();
    FolderLock lock;
    KeyFile file;
    std::shared_ptr<DataKey> key;
    qsizetype which = -1;
    if (Status opened = openForWraps(userFolder, oldPassword, lock, file, key, which); !opened.ok())
        return opened;
    // Added once: a change that is tried again finds its wrap there.
    if (std::shared_ptr<DataKey> already = unwrap(file, newPassword); already && already->id() == key->id()
        && !file.nextWrapped.isEmpty())
        return Status::success();
    const std::optional<Wrap> wrap = makeWrap(*key, newPassword);
    if (!wrap)
        return Status::failure(u"There is not enough memory to change the password."_s);
    // The old wrap and the new one; any third from an older change goes.
    file.wraps = {file.wraps.at(which), *wrap};
    // The data moves to a new key: the next key is chosen now, once (a
    // change tried again keeps the one some files may be sealed with).
    if (file.nextWrapped.isEmpty()) {
        auto next = std::make_shared<DataKey>();
        if (!next->valid())
            return Status::failure(u"There is not enough memory to change the password."_s);
        randombytes_buf(next->bytes(), size_t(sealing::kKeyBytes));
        next->computeId();
        sealNextKey(file, *key, *next);
    } else if (!openNextKey(file, *key)) {
        return Status::failure(kKeyFileDamaged);
    }
    return writeKeyFile(userFolder, file);
}

Status dropOtherWraps(const QString& userFolder, const QString& keptPassword)
{
    if (!isProtected(userFolder))
        return Status::success();
    FolderLock lock;
    KeyFile file;
    std::shared_ptr<DataKey> key;
    qsizetype which = -1;
    if (Status opened = openForWraps(userFolder, keptPassword, lock, file, key, which); !opened.ok())
        return opened;
    if (!file.nextWrapped.isEmpty()) {
        const std::shared_ptr<DataKey> next = openNextKey(file, *key);
        if (!next)
            return Status::failure(kKeyFileDamaged);
        // The manifest is read anew: a change of key rewrites it.
        if (Status held = holdKeysAndManifest(userFolder, next, key); !held.ok())
            return held;
        return moveToNextKey(userFolder, keptPassword, file, key, next);
    }
    if (file.wraps.size() == 1)
        return Status::success();
    file.wraps = {file.wraps.at(which)};
    return writeKeyFile(userFolder, file);
}

Status checkKeyFile(const QByteArray& keyFile, const QString& password)
{
    if (!sealing::ready())
        return Status::failure(kNotReady);
    const std::optional<KeyFile> file = parseKeyFile(keyFile);
    if (!file || file->wraps.isEmpty())
        return Status::failure(u"The key file in the backup is damaged."_s);
    const std::shared_ptr<DataKey> key = unwrap(*file, password);
    if (!key)
        return Status::failure(u"The password does not unlock the protected data in the backup."_s);
    if (!stateHolds(*file, *key))
        return Status::failure(u"The key file in the backup was changed."_s);
    return Status::success();
}

Status rewrapKeyFile(QByteArray& keyFile, const QString& oldPassword, const QString& newPassword)
{
    if (Status checked = checkKeyFile(keyFile, oldPassword); !checked.ok())
        return checked;
    KeyFile file = *parseKeyFile(keyFile);
    const std::shared_ptr<DataKey> key = unwrap(file, oldPassword);
    const std::optional<Wrap> wrap = makeWrap(*key, newPassword);
    if (!wrap)
        return Status::failure(u"There is not enough memory to unlock the backup."_s);
    file.wraps = {*wrap};
    keyFile = formatKeyFile(file);
    return Status::success();
}

Status sealPlainFiles(const QString& userFolder)
{
    const KeyRef key = sealing::heldKey(userFolder);
    if (!key || !isProtected(userFolder))
        return Status::success();
    FolderLock lock;
    if (Status locked = lock.acquire(userFolder); !locked.ok())
        return locked;
    // The plain files are the restore's own, just written: the switch
    // takes them as it takes a folder's files when protection goes on.
    sealing::Manifest manifest = sealing::heldManifest(userFolder).value_or(sealing::Manifest());
    // What the restore took away is not missing.
    std::erase_if(manifest.sealed, [&userFolder](const auto& entry) {
        return !QFileInfo::exists(userFolder + u'/' + entry.first);
    });
    if (Status recorded = recordPlainFiles(userFolder, manifest); !recorded.ok())
        return recorded;
    sealing::holdManifest(userFolder, manifest);
    return finishOn(userFolder, *key);
}

} // namespace zarn
