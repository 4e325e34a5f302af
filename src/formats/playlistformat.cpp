#include "formats/playlistformat.h"

#include "platform/inifile.h"
#include "platform/platformpath.h"
#include "platform/textcodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace {

// Text lines of a playlist: UTF-8 with a byte-order mark or when the bytes
// are valid UTF-8, else GB18030.
QStringList DecodeLines(const QByteArray& data, bool* utf8Out = nullptr) {
    QString text;
    bool utf8 = false;
    if (data.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(data.mid(3));
        utf8 = true;
    } else {
        const QString u = QString::fromUtf8(data);
        if (!u.contains(QChar::ReplacementCharacter)) {
            text = u;
            utf8 = true;
        } else {
            text = TextCodec::FromAnsi(data);
        }
    }
    if (utf8Out) *utf8Out = utf8;
    return text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
}

bool IsBlank(const QString& line) { return line.isEmpty() || line.at(0) == QChar(0); }

}  // namespace

TKvoPlaylistFormat::TKvoPlaylistFormat(TUltraComponent* Owner) : TKvoFormatObject(Owner) {
    IsPlaylist = true;
    FillAudioItems();
}

TKvoPlaylistFormat::~TKvoPlaylistFormat() = default;

QString TKvoPlaylistFormat::GetFamilyTitle() const { return QString::fromUtf8("播放列表文件类型"); }

void TKvoPlaylistFormat::FillAudioItems() { AddSongTypes({mafM3U, mafPLS, mafWPL, mafRMP}); }

TKvoPlaylistFormatItem* TKvoPlaylistFormat::GetEntry(int Index) const {
    if (Index < 0 || Index >= GetEntryCount()) return nullptr;
    return Entries[size_t(Index)].get();
}

bool TKvoPlaylistFormat::LoadEntries() {
    if (!HasFile()) return false;
    ClearEntries();
    switch (SongType) {
        case mafM3U: return ReadM3U();
        case mafPLS: return ReadPLS();
        case mafWPL: return ReadWPL();
        default: return false;
    }
}

QString TKvoPlaylistFormat::ResolveEntry(const QString& Line, const QString& Folder) {
    QString path = Line.trimmed();
    if (path.isEmpty() || path.contains(QChar(0))) return {};
    if (path.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) {
        path = QUrl(path).toLocalFile();
        if (path.isEmpty()) return {};
    } else if (path.contains(QStringLiteral("://"))) {
        return {};  // a stream address, not a local file
    }
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!QDir::isAbsolutePath(path)) path = PlatformPath::Join(Folder, path);
    const QString found = PlatformPath::FindExisting(QDir::cleanPath(path));
    if (found.isEmpty() || !QFileInfo(found).isFile()) return {};
    TKvoFormat f;
    f.SetExtension(QFileInfo(found).suffix());
    if (!f.Found || f.IsPlaylist()) return {};
    return found;
}

bool TKvoPlaylistFormat::AddEntry(const QString& Path, const QString& Title, int32_t Length) {
    auto e = std::make_unique<TKvoPlaylistFormatItem>(this);
    e->FileName = Path;
    e->Title = Title;
    e->Length = Length;
    Entries.push_back(std::move(e));
    return true;
}

bool TKvoPlaylistFormat::ParseM3U(const QByteArray& Data, const QString& Folder) {
    bool utf8 = false;
    const QStringList lines = DecodeLines(Data, &utf8);
    bool any = false;
    // A name that is not a file in the decoding chosen may be one in the
    // other (a GB18030 list that happens to be valid UTF-8).
    auto resolve = [&](const QString& line) {
        QString r = ResolveEntry(line, Folder);
        if (r.isEmpty() && utf8) {
            const QByteArray raw = line.toUtf8();
            if (TextCodec::IsValidGb18030(raw)) r = ResolveEntry(TextCodec::FromAnsi(raw), Folder);
        }
        return r;
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i];
        if (IsBlank(line.trimmed())) continue;
        if (line.startsWith(QStringLiteral("#EXTINF:"))) {
            if (i + 1 >= lines.size()) break;
            const QString info = line.mid(8);
            const qsizetype comma = info.indexOf(QLatin1Char(','));
            const QString lenText = comma < 0 ? info : info.left(comma);
            const QString title = comma < 0 ? QString() : info.mid(comma + 1);
            bool ok = false;
            const int len = lenText.trimmed().toInt(&ok);
            const QString path = lines[++i];
            const QString file = resolve(path);
            if (!file.isEmpty()) any = AddEntry(file, title, ok ? len : 0) || any;
            continue;
        }
        if (line.startsWith(QLatin1Char('#'))) continue;  // #EXTM3U and comments
        const QString file = resolve(line);
        if (!file.isEmpty()) any = AddEntry(file, QString(), 0) || any;
    }
    return any;
}

bool TKvoPlaylistFormat::ReadM3U() {
    QFile f(PlatformPath::ToNative(FFileName));
    if (!f.open(QIODevice::ReadOnly)) return false;
    // Playlists are text of modest size; a few megabytes is plenty.
    const QByteArray data = f.read(16 << 20);
    return ParseM3U(data, QFileInfo(f.fileName()).absolutePath());
}

bool TKvoPlaylistFormat::ReadPLS() {
    const QString native = PlatformPath::ToNative(FFileName);
    const QString folder = QFileInfo(native).absolutePath();
    // The entry count comes from the file; it cannot exceed the number of
    // lines, whatever the count says.
    QFile f(native);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const qint64 lineBound = f.read(16 << 20).count('\n') + 1;
    f.close();
    IniFile ini(native);
    const int count = ini.ReadInteger(QStringLiteral("playlist"), QStringLiteral("NumberOfEntries"), 0);
    const qint64 n = std::min<qint64>(count, lineBound);
    bool any = false;
    for (qint64 i = 1; i <= n; ++i) {
        const QString num = QString::number(i);
        const QString value = ini.ReadString(QStringLiteral("playlist"), QStringLiteral("File") + num, QString());
        const QString file = ResolveEntry(value, folder);
        if (file.isEmpty()) continue;
        const QString title = ini.ReadString(QStringLiteral("playlist"), QStringLiteral("Title") + num, QString());
        const int len = ini.ReadInteger(QStringLiteral("playlist"), QStringLiteral("Length") + num, 0);
        any = AddEntry(file, title, len) || any;
    }
    return any;
}

bool TKvoPlaylistFormat::WritePLS() {
    if (FFileName.isEmpty()) return false;
    const QString native = PlatformPath::ToNative(FFileName);
    const QString folder = QFileInfo(native).absolutePath();
    IniFile ini(native);
    const QString sec = QStringLiteral("playlist");
    ini.WriteInteger(sec, QStringLiteral("NumberOfEntries"), GetEntryCount());
    for (int i = 0; i < GetEntryCount(); ++i) {
        const TKvoPlaylistFormatItem* e = Entries[size_t(i)].get();
        const QString num = QString::number(i + 1);
        const QFileInfo info(PlatformPath::ToNative(e->FileName));
        const bool same = info.absolutePath().compare(folder, Qt::CaseInsensitive) == 0;
        ini.WriteString(sec, QStringLiteral("File") + num, same ? info.fileName() : e->FileName);
        ini.WriteString(sec, QStringLiteral("Title") + num, e->Title);
        ini.WriteInteger(sec, QStringLiteral("Length") + num, e->Length);
    }
    return ini.UpdateFile();
}
