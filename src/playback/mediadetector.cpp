/*
 * Turns a media name into a back end number. A name that resolves to a file on disk is judged by
 * its extension's format row alone; otherwise the address prefix decides, and for HTTP the
 * extension too. An address that matches nothing keeps the 1 set at the start of Detect.
 */
#include "playback/mediadetector.h"

#include "formats/formatexts.h"
#include "platform/platformpath.h"

#include <QFileInfo>

QString KvoExistingMediaFile(const QString& Name) {
    if (Name.isEmpty()) return QString();
    const QString found = PlatformPath::FindExisting(Name);
    // A folder can exist under the name too, but counts as no media file.
    if (found.isEmpty() || !QFileInfo(found).isFile()) return QString();
    return found;
}

void TKvoMediaDetector::SetMediaName(const QString& Name) {
    MediaName = Name;
    if (!MediaName.isEmpty()) Detect();
}

void TKvoMediaDetector::Detect() {
    KernelType = 1;
    const QString file = KvoExistingMediaFile(MediaName);
    if (!file.isEmpty()) {
        // The family byte of the extension's row; a miss reads 0.
        TKvoFormat format;
        format.SetExtension(QFileInfo(file).suffix());
        KernelType = format.Family;
        return;
    }
    // Upper case makes the tests below ignore case, so their literals must be in capitals.
    const QString name = MediaName.toUpper();
    if (name.startsWith(QLatin1String("MMS://"))) {
        KernelType = 1;
    } else if (name.startsWith(QLatin1String("RTSP://"))) {
        KernelType = 2;
    } else if (name.startsWith(QLatin1String("[WEBTV]"))) {
        KernelType = 5;
    } else if (name.startsWith(QLatin1String("HTTP://"))) {
        QString rest = name.mid(7);
        rest.replace(QLatin1Char('/'), QLatin1Char('\\'));
        const qsizetype slash = rest.lastIndexOf(QLatin1Char('\\'));
        const qsizetype dot = rest.lastIndexOf(QLatin1Char('.'));
        // A dot counts only after the last separator: "HOST.COM/SONG" has its dot at 4 and its
        // slash at 8, so there is no extension.
        const QString ext = dot > slash ? rest.mid(dot) : QString();
        static const QStringList real = {".RA", ".RM", ".RAM", ".RAMX", ".SMI"};
        static const QStringList windowsMedia = {".ASX", ".ASXX", ".WVX", ".ASF", ".AVI", ".WMA", ".WMV", ".WM"};
        if (ext == QLatin1String(".SWF")) KernelType = 3;
        else if (real.contains(ext)) KernelType = 2;
        else if (windowsMedia.contains(ext)) KernelType = 1;
        else if (ext == QLatin1String(".MP3")) KernelType = 0;
    }
}
