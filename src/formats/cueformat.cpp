/*
 * Reads a CUE sheet into header texts, the name of the audio file and a list of tracks with times
 * in milliseconds. A new name given to SetFileName runs ParseFile, which loads the text and passes
 * it to ParseText. There the first word of a line picks the action, and the first TRACK line
 * switches from header to tracks. A track's end comes from the index lines of the track after it;
 * ParseFile then probes the audio file for the end of the last one.
 */
#include "formats/cueformat.h"

#include "formats/mediaduration.h"
#include "platform/platformpath.h"
#include "platform/textcodec.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Splits a line into words at spaces; a word opened by a double quote runs
// to the next one (or to the end of the line) and loses its quotes.
QStringList SplitWords(const QString& line) {
    QStringList words;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        while (i < n && (line[i] == QLatin1Char(' ') || line[i] == QLatin1Char('\t'))) ++i;
        if (i >= n) break;
        QString w;
        // A quote counts only at the start of a word; inside an unquoted word it stays as text.
        // FILE "My CD.wav" WAVE gives three words.
        if (line[i] == QLatin1Char('"')) {
            const qsizetype close = line.indexOf(QLatin1Char('"'), i + 1);
            const qsizetype end = close < 0 ? n : close;
            w = line.mid(i + 1, end - i - 1);
            i = close < 0 ? n : close + 1;
        } else {
            const qsizetype start = i;
            while (i < n && line[i] != QLatin1Char(' ') && line[i] != QLatin1Char('\t')) ++i;
            w = line.mid(start, i - start);
        }
        if (!w.isEmpty()) words << w;
    }
    return words;
}

// Returns the position in names plus one, or 0 for other words. ParseText compares with these
// numbers, so the order must stay.
int Keyword(const QString& word) {
    static const char* const names[] = {"PERFORMER", "TITLE", "FILE", "TRACK", "INDEX"};
    for (int i = 0; i < 5; ++i)
        if (word.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0) return i + 1;
    return 0;
}

// Keeps a FILE target inside the sheet's folder.
QString SafeTarget(const QString& target) {
    QString t = target;
    t.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const bool absolute = t.startsWith(QLatin1Char('/')) || (t.size() >= 2 && t[1] == QLatin1Char(':'));
    const QStringList parts = t.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty()) return {};
    // Backslashes are slashes by now, so ..\Music\a.mp3 is cut to a.mp3, while CD1\a.mp3 stays as
    // CD1/a.mp3. A path that ends in a dot part names no file and gives an empty string.
    if (absolute || parts.contains(QStringLiteral("..")) || parts.contains(QStringLiteral(".")))
        return parts.last() == QStringLiteral("..") || parts.last() == QStringLiteral(".") ? QString() : parts.last();
    return parts.join(QLatin1Char('/'));
}

}  // namespace

TKvoCueTrackItem* TKvoCueTrackItem::AddTrack() {
    auto* t = new TKvoCueTrackItem(this);
    Add(t);
    return t;
}

TKvoCueTrackItem* TKvoCueTrackItem::GetTrack(int Index) const { return static_cast<TKvoCueTrackItem*>(GetItem(Index)); }

TKvoCueFormat::TKvoCueFormat(TUltraComponent* Owner)
    : TUltraItemObject(Owner), Tracks(std::make_unique<TKvoCueTrackItem>(this)) {}

void TKvoCueFormat::SetFileName(const QString& Value) {
    if (Value == FFileName) return;
    // Stored first because ParseFile reads the field. The same name again does nothing, so a sheet
    // changed on disk needs a direct ParseFile call.
    FFileName = Value;
    ParseFile();
}

uint32_t TKvoCueFormat::ParseTime(const QString& Text) {
    QList<int64_t> fields;
    for (const QString& f : Text.split(QLatin1Char(':'))) {
        if (f.isEmpty()) break;
        bool ok = false;
        const int64_t v = f.trimmed().toLongLong(&ok);
        // Unreadable or negative fields count as 0. The cap keeps the sum below well inside 64
        // bits.
        fields << (ok && v > 0 ? std::min<int64_t>(v, 1000000) : 0);
    }
    int64_t frames = 0, seconds = 0, minutes = 0, hours = 0;
    const qsizetype n = fields.size();
    if (n >= 1) frames = fields[n - 1];
    if (n >= 2) seconds = fields[n - 2];
    if (n >= 3) minutes = fields[n - 3];
    if (n >= 4) hours = fields[n - 4];
    // Adding 37, about half of 75, rounds the frames to the nearest millisecond: 03:25:37 gives
    // 180000 + 25000 + 37037 / 75 = 205493.
    const int64_t ms = hours * 3600000 + minutes * 60000 + seconds * 1000 + (frames * 1000 + 37) / 75;
    return uint32_t(std::min<int64_t>(ms, 0xFFFFFFFFLL));
}

void TKvoCueFormat::ParseText(const QByteArray& Data) {
    Tracks->Clear();
    Title.clear();
    Performer.clear();
    const QStringList lines = TextCodec::DecodeTextFile(Data).split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    bool inHeader = true;
    TKvoCueTrackItem* current = nullptr;
    TKvoCueTrackItem* previous = nullptr;
    for (const QString& raw : lines) {
        const QStringList w = SplitWords(raw.trimmed());
        if (w.isEmpty()) continue;  // blank lines are not the end of the sheet
        const int key = Keyword(w[0]);
        const QString second = w.size() > 1 ? w[1] : QString();
        if (key == 4) {  // TRACK
            inHeader = false;
            // Kept because the end of that track is known only from the INDEX lines of the new
            // one.
            previous = current;
            current = Tracks->AddTrack();
            bool ok = false;
            const int number = second.toInt(&ok);
            current->TrackNumber = ok ? number : 0;
            current->TrackType = w.size() > 2 ? w[2] : QStringLiteral("AUDIO");
            continue;
        }
        if (inHeader) {
            if (key == 1) Performer = second;
            else if (key == 2) Title = second;
            else if (key == 3) {
                TargetFileName = SafeTarget(second);
                TargetType = w.size() > 2 ? w[2] : QString();
            }
            continue;
        }
        // The TRACK line that ended the header also set current, so it is not null here. A FILE
        // line after that point is ignored.
        if (key == 1) current->Performer = second;
        else if (key == 2) current->Title = second;
        else if (key == 5) {
            if (w.size() < 3) continue;
            bool ok = false;
            int index = second.toInt(&ok);
            if (!ok) index = 1;
            const uint32_t time = ParseTime(w[2]);
            // INDEX 01 starts this track and ends the previous one only if INDEX 00 has not done
            // so. With INDEX 00 at 03:10:00 and INDEX 01 at 03:12:00 the previous track ends at
            // 190000 and this one starts at 192000; without INDEX 00 both values are 192000.
            if (index == 1) {
                current->TrackStart = time;
                if (previous && previous->TrackEnd == 0) previous->TrackEnd = time;
            } else if (index == 0) {
                if (previous) previous->TrackEnd = time;
            }
        }
    }
    if (Tracks->GetCount() > 0) {
        TKvoCueTrackItem* last = Tracks->GetTrack(Tracks->GetCount() - 1);
        last->TrackEnd = 0;
    }
}

QString TKvoCueFormat::TargetPath() const {
    if (TargetFileName.isEmpty() || FFileName.isEmpty()) return {};
    const QString folder = QFileInfo(PlatformPath::ToNative(FFileName)).absolutePath();
    return PlatformPath::Resolve(PlatformPath::Join(folder, TargetFileName));
}

void TKvoCueFormat::ParseFile() {
    Tracks->Clear();
    Title.clear();
    Performer.clear();
    QFile f(PlatformPath::ToNative(FFileName));
    if (FFileName.isEmpty() || !QFileInfo(f.fileName()).isFile() || !f.open(QIODevice::ReadOnly)) return;
    // A sheet is a small text; anything past a few megabytes is not one.
    ParseText(f.read(4 << 20));
    // The last track runs to the end of the file: give it that end when the
    // file's length is known, so its length is not taken as zero.
    if (Tracks->GetCount() > 0) {
        TKvoCueTrackItem* last = Tracks->GetTrack(Tracks->GetCount() - 1);
        const QString target = TargetPath();
        const uint32_t length = target.isEmpty() ? 0 : TKvoMediaDuration::ProbeMs(target);
        // With a start of 192000, a length of 250000 becomes the end; a length of 0 or 150000
        // leaves TrackEnd at 0.
        if (length > last->TrackStart) last->TrackEnd = length;
    }
}
