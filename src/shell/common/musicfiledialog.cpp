#include "shell/common/musicfiledialog.h"

#include "formats/formatobject.h"
#include "formats/formats.h"
#include "formats/playlistformat.h"
#include "widgets/fmglobalresource.h"

#include <QFileDialog>

namespace {

QString FilterTitle(const char* Key) {
    return fmGlobalResource ? fmGlobalResource->slMain.GetText(QLatin1String(Key)) : QString::fromLatin1(Key);
}

// "*.MP3;*.WMA;" as Qt's "*.mp3 *.wma".
QString Patterns(const QString& Exts) {
    QStringList patterns = Exts.toLower().split(QLatin1Char(';'), Qt::SkipEmptyParts);
    patterns.removeDuplicates();
    return patterns.join(QLatin1Char(' '));
}

QString FilterEntry(const char* Key, const QString& Exts) {
    return QStringLiteral("%1 (%2)").arg(FilterTitle(Key), Patterns(Exts));
}

}  // namespace

QString MusicFileDialog::NameFilters() {
    return QStringList{FilterEntry("MusicFilesFilter_All", TKvoFormats::AllExts()),
                       FilterEntry("MusicFilesFilter_MP3", TKvoWinampFormat().Ext()),
                       FilterEntry("MusicFilesFilter_MediaPlayer", TKvoMediaPlayerFormat().Ext()),
                       FilterEntry("MusicFilesFilter_RealPlayer", TKvoRealPlayerFormat().Ext()),
                       FilterEntry("MusicFilesFilter_Flash", TKvoFlashFormat().Ext()),
                       FilterEntry("MusicFilesFilter_Playlist", TKvoPlaylistFormat().Ext())}
        .join(QStringLiteral(";;"));
}

QStringList MusicFileDialog::Choose(QWidget* Parent, const QString& Title, bool Multi) {
    // Qt's own dialog everywhere: its filters match names of either case,
    // where a desktop's dialog may not.
    QFileDialog dialog(Parent, Title, QString(), NameFilters());
    dialog.setObjectName(QStringLiteral("dlgOpenMusicFiles"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(Multi ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}
