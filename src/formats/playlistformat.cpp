#include "formats/playlistformat.h"

#include "platform/inifile.h"
#include "platform/platformpath.h"
#include "platform/textcodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>

namespace {

// Text lines of a playlist (decoded like any text file of another program).
QStringList DecodeLines(const QByteArray& data, bool* utf8Out = nullptr) {
    return TextCodec::DecodeTextFile(data, utf8Out).split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
}

bool IsBlank(QStringView line) { return line.isEmpty() || line.at(0) == QChar(0); }

bool IsPlainAscii(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// The lines of a text one at a time (ends: CR LF, LF or CR), so that a long
// list is walked without a copy of each of its lines.
class LineReader {
public:
    explicit LineReader(const QString& Text) : FText(Text) {}
    bool Next(QStringView& Line) {
        const qsizetype n = FText.size();
        if (FPos > n) return false;
        qsizetype i = FPos;
        while (i < n && FText[i] != QLatin1Char('\n') && FText[i] != QLatin1Char('\r')) ++i;
        Line = QStringView(FText).mid(FPos, i - FPos);
        if (i + 1 < n && FText[i] == QLatin1Char('\r') && FText[i + 1] == QLatin1Char('\n')) ++i;
        FPos = i + 1;
        return true;
    }

private:
    const QString& FText;
    qsizetype FPos = 0;
};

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
    return ParseM3UText(TextCodec::DecodeTextFile(Data, &utf8), utf8, Folder);
}

bool TKvoPlaylistFormat::ParseM3UText(const QString& Text, bool Utf8, const QString& Folder) {
    bool any = false;
    // A name that is not a file in the decoding chosen may be one in the
    // other (a GB18030 list that happens to be valid UTF-8); a name of plain
    // ASCII reads the same in both.
    auto resolve = [&](QStringView view) {
        const QString line = view.toString();
        QString r = ResolveEntry(line, Folder);
        if (r.isEmpty() && Utf8 && !IsPlainAscii(view)) {
            const QByteArray raw = line.toUtf8();
            if (TextCodec::IsValidGb18030(raw)) r = ResolveEntry(TextCodec::FromAnsi(raw), Folder);
        }
        return r;
    };
    LineReader lines(Text);
    QStringView line;
    while (lines.Next(line) && !IsCancelled()) {
        if (IsBlank(line.trimmed())) continue;
        if (line.startsWith(QStringLiteral("#EXTINF:"))) {
            QStringView path;
            if (!lines.Next(path)) break;
            const QStringView info = line.mid(8);
            const qsizetype comma = info.indexOf(QLatin1Char(','));
            const QStringView lenText = comma < 0 ? info : info.left(comma);
            const QString title = comma < 0 ? QString() : info.mid(comma + 1).toString();
            bool ok = false;
            const int len = lenText.trimmed().toInt(&ok);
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
    // The list is read whole: a cut list would lose its last entries. Its
    // bytes are let go once decoded.
    bool utf8 = false;
    const QString text = TextCodec::DecodeTextFile(f.readAll(), &utf8);
    // Each folder the entries name is listed once for the whole list.
    PlatformPath::ListingScope listings;
    return ParseM3UText(text, utf8, QFileInfo(f.fileName()).absolutePath());
}

bool TKvoPlaylistFormat::ReadPLS() {
    const QString native = PlatformPath::ToNative(FFileName);
    const QString folder = QFileInfo(native).absolutePath();
    QFile f(native);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray data = f.readAll();
    f.close();
    PlatformPath::ListingScope listings;
    // Read with the profile rules (names without regard to case, the first
    // section and key win, values trimmed and stripped of one pair of
    // quotes), but with the text decoded like an M3U list: most players
    // write UTF-8 without a byte-order mark, older ones GBK.
    bool utf8 = false;
    const QStringList lines = DecodeLines(data, &utf8);
    QHash<QString, QString> keys;
    bool inSection = false, seenSection = false;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            const QString name = close < 0 ? QString() : line.mid(1, close - 1).trimmed();
            inSection = !seenSection && name.compare(QStringLiteral("playlist"), Qt::CaseInsensitive) == 0;
            seenSection = seenSection || inSection;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!inSection || eq <= 0) continue;
        const QString key = line.left(eq).trimmed().toLower();
        if (keys.contains(key)) continue;
        QString value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        keys.insert(key, value);
    }
    // The entry count comes from the file; it cannot exceed the number of
    // lines, whatever the count says.
    const int count = IniFile::ParseInteger(keys.value(QStringLiteral("numberofentries")), 0);
    const qint64 n = std::min<qint64>(count, lines.size());
    bool any = false;
    for (qint64 i = 1; i <= n && !IsCancelled(); ++i) {
        const QString num = QString::number(i);
        const QString value = keys.value(QStringLiteral("file") + num);
        QString file = ResolveEntry(value, folder);
        // A GB18030 list that happens to be valid UTF-8.
        if (file.isEmpty() && utf8 && !IsPlainAscii(value) && TextCodec::IsValidGb18030(value.toUtf8()))
            file = ResolveEntry(TextCodec::FromAnsi(value.toUtf8()), folder);
        if (file.isEmpty()) continue;
        const QString title = keys.value(QStringLiteral("title") + num);
        const int len = IniFile::ParseInteger(keys.value(QStringLiteral("length") + num), 0);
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
