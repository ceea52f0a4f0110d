#pragma once

// The sealed form of a record file and the data keys held for unlocked
// folders: the layer under RecordFile that Protection switches on. Nothing
// outside the store needs this header.
//
// A sealed file:
//
//     header   8  magic "\0ZSEAL1\n" (a plain record file begins with a
//                 double quote, a digit or nothing, never with a zero byte)
//              8  key id: tells which data key sealed it
//             16  file id: random, new with every whole rewrite
//     frames, each one seal of part of the file's plain bytes:
//              4  length L of the plain part (little-endian)
//              8  frame number, 0 for the first (little-endian)
//             24  nonce (random)
//              L  the part, XChaCha20-Poly1305
//             16  its tag
//              4  L again, so an append finds the last frame from the end
//
// The tag covers, besides the part, the file's name, the key id, the file
// id, the frame number and L: a frame changed, moved to another place in
// the file, taken from another file or another version of this one, or a
// whole file put under another name does not open. A rewrite writes one
// frame; an append adds one. The plain bytes are exactly the plain file's,
// so sealing and unsealing give back the same bytes.

#include "store/RecordFile.h"
#include "store/Status.h"

#include <QByteArray>
#include <QString>
#include <map>
#include <memory>
#include <optional>

namespace zarn::sealing {

inline constexpr qsizetype kKeyBytes = 32;
inline constexpr qsizetype kKeyIdBytes = 8;
inline constexpr qsizetype kFileIdBytes = 16;
inline constexpr qsizetype kHeaderSize = 8 + kKeyIdBytes + kFileIdBytes;
inline constexpr qsizetype kFrameHead = 4 + 8 + 24;
inline constexpr qsizetype kFrameTail = 16 + 4;
inline constexpr qsizetype kFrameOverhead = kFrameHead + kFrameTail;

// The key file of a protected folder.
inline constexpr char kKeyFileName[] = "key.dat";
// The manifest of a protected folder: sealed, it tells for every sealed
// file the file id and the number of frames it was last written with, so
// that a shorter or older copy of a file is seen as damage; and, while a
// switch on is under way, which plain files it is turning (by a digest of
// their bytes), so that nothing planted later is ever taken for the
// user's and sealed.
inline constexpr char kManifestFileName[] = "manifest.dat";

// What the header and frames of a sealed file say of it.
struct SealedShape
{
    QByteArray fileId; // empty: not known
    quint64 frames = 0;
    bool operator==(const SealedShape&) const = default;
};

struct Manifest
{
    std::map<QString, SealedShape> sealed;     // by file name
    std::map<QString, QByteArray> converting;  // by file name: digest of the plain bytes

    QByteArray format() const;
    static std::optional<Manifest> parse(QByteArrayView plain);
    bool operator==(const Manifest&) const = default;
};

// The digest a switch records of a plain file's bytes.
QByteArray plainDigest(QByteArrayView bytes);

// The manifest file of `folder`.
QString manifestPath(const QString& folder);

// `size` bytes written as `text` in lower-case hexadecimal, nothing else;
// none otherwise. For the key file and the manifest.
std::optional<QByteArray> unhexExact(QByteArrayView text, qsizetype size);

// The id of the key that sealed `sealedBytes`, from their header (empty
// when it is cut short).
QByteArrayView keyIdOf(QByteArrayView sealedBytes);

// A folder's data key in memory that is locked against swapping and wiped
// when the last user of it lets go.
class DataKey
{
public:
    DataKey();
    ~DataKey();
    DataKey(const DataKey&) = delete;
    DataKey& operator=(const DataKey&) = delete;

    bool valid() const { return m_bytes != nullptr; }
    unsigned char* bytes() { return m_bytes; }
    const unsigned char* bytes() const { return m_bytes; }
    // Derived from the key; set once the key is filled in.
    const QByteArray& id() const { return m_id; }
    void computeId();

private:
    unsigned char* m_bytes = nullptr;
    QByteArray m_id;
};
using KeyRef = std::shared_ptr<const DataKey>;

// libsodium is ready (false when it cannot start).
bool ready();

// The held keys, by folder.
// `previous`, while a change of key is under way: files it sealed still
// open, nothing new is sealed with it.
void holdKey(const QString& folder, KeyRef key, KeyRef previous = {});
void forgetKey(const QString& folder);
KeyRef heldKey(const QString& folder);
// The key of the folder that holds `path`; none when it is not unlocked.
KeyRef heldKeyForFile(const QString& path);
// The held key that opens the sealed bytes of `path`: the one whose id
// their header names (the current key, or the previous one during a change
// of key); the current key when neither is named.
KeyRef heldKeyForSealed(const QString& path, QByteArrayView sealedBytes);

// Whether `folder` holds a key file.
bool hasKeyFile(const QString& folder);

// The manifest of an unlocked folder, kept with its key from the unlock on
// (none: not tracked, as for a folder not unlocked).
void holdManifest(const QString& folder, const Manifest& manifest);
std::optional<Manifest> heldManifest(const QString& folder);
// Writes the held manifest of `folder` to its file, sealed.
Status saveManifest(const QString& folder);
// Reads and opens the manifest file of `folder` with `key`.
struct ManifestRead
{
    std::optional<Manifest> manifest; // none: missing
    QString error;                    // damaged or unreadable
};
// During a change of key, `previous` opens a manifest it sealed.
ManifestRead readManifest(const QString& folder, const DataKey& key, const DataKey* previous = nullptr);

// After a sealed write of `path` has landed: the manifest of its folder
// learns its new shape and is written. A manifest that cannot be written
// only lags (a newer file than it knows is taken), so this never fails the
// write.
void recordSealed(const QString& path, const SealedShape& shape);
// A sealed file that its owner's program takes away on purpose leaves the
// manifest, so that its absence is not taken for damage.
void forgetSealed(const QString& path);
// The file as it is now, cut back or taken away by its owner's program, is
// what the manifest knows of it.
void adoptFile(const QString& path);
// A sealed file just opened against its folder's manifest: empty when it is
// the latest the manifest knows or newer, else why it is damage.
QString checkAgainstManifest(const QString& path, const SealedShape& shape);
// An unsealed file of a protected folder is never read: why, or empty when
// the file may be plain (an unprotected folder, or a file that stays plain).
// An empty file (`size` 0) holds nothing to refuse: what a crash left of a
// file being made, unless the manifest knows it held more.
QString plainRefusal(const QString& path, qint64 size);

// Files of a protected folder that are never sealed: the key file itself.
bool staysPlain(const QString& fileName);

// How a write of `dataPath` must go: sealed with `key`, plain, or not at
// all (`refusal` says why: a protected folder that is not unlocked).
struct WriteKey
{
    KeyRef key;
    QString refusal;
};
WriteKey writeKeyFor(const QString& dataPath);

// The bytes begin as a sealed file does (or as the start of one that was
// cut short).
bool looksSealed(QByteArrayView bytes);

// Opens the sealed bytes of the file `path` in place: `bytes` becomes the
// plain bytes of every frame that opened. A cut-off last frame counts as a
// damaged line (as a cut last line of a plain file does); a frame that does
// not open, or a file the held key did not seal, sets `result.error` and is
// left out, never read. `key` null: the folder is not unlocked.
// `shape`, when given, gets the file's id and the number of its frames.
void unseal(QByteArray& bytes, const QString& path, const DataKey* key, ReadResult& result,
            SealedShape* shape = nullptr);

// The sealed file for `dataPath` whose plain bytes are `image` from
// `kHeaderSize + kFrameHead` on (the space before is filled in here): one
// frame, sealed in place.
void sealImage(QByteArray& image, const QString& dataPath, const DataKey& key);
// The same from plain bytes.
QByteArray sealWhole(QByteArrayView plain, const QString& dataPath, const DataKey& key);

// One frame of `plain` for the sealed file `dataPath` with the header
// `header`, numbered `index`.
QByteArray sealFrame(QByteArrayView plain, const QString& dataPath, QByteArrayView header, quint64 index,
                     const DataKey& key);

// Appends `plain` as one frame to the sealed file open as `fd` (size
// `size`), under the caller's lock. A cut-off last frame that a crash left
// goes first. On failure the file is as it was. `written` gets the shape
// of the file after the append.
Status appendFrame(int fd, qint64 size, const QString& path, QByteArrayView plain, const DataKey& key,
                   SealedShape* written = nullptr);

// The id of the file in a sealed file's header.
QByteArray fileIdOf(QByteArrayView sealedBytes);

// Writes `bytes` as the file `path`, atomically (through "<path>.tmp"),
// whatever the folder's protection: for the key file and the switch.
Status replaceFileAsIs(const QString& path, const QByteArray& bytes);

// The whole file as stored, without unsealing; a file larger than
// `maxBytes` (when not negative) is damage and not read.
ReadResult readRawBytes(const QString& path, QByteArray& bytes, qint64 maxBytes = -1);

} // namespace zarn::sealing
