#pragma once
// Reads the addresses listed in a media metafile (.asx and its kin, .ram,
// .smi) ourselves, instead of letting a decoder follow them. Only addresses
// with a network streaming scheme are returned; local paths, file: and
// other schemes, and relative names are left out.
#include <QByteArray>
#include <QString>
#include <QStringList>

class MediaMetafile {
public:
    enum class Kind { None, Asx, Ram, Smil };

    // The kind by the name's extension (an address's path counts).
    static Kind KindOfName(const QString& name);
    // The playable addresses, in order, of a metafile of the given kind.
    static QStringList ReadEntries(Kind kind, const QByteArray& content);
    // True for the schemes a metafile entry may use.
    static bool IsAllowedEntry(const QString& url);
};
