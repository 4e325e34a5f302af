#include "shell/common/musicfiledialog.h"

#include "formats/formatobject.h"
#include "formats/formats.h"
#include "formats/playlistformat.h"
#include "foundation/ultratext.h"
#include "widgets/fmglobalresource.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QTreeView>

namespace {

QString MusicDialogText(const char* Key) {
    return fmGlobalResource ? fmGlobalResource->slMain.GetText(QLatin1String(Key)) : QString::fromLatin1(Key);
}

// "*.MP3;*.WMA;" as Qt's "*.mp3 *.wma".
QString Patterns(const QString& Exts) {
    QStringList patterns = Exts.toLower().split(QLatin1Char(';'), Qt::SkipEmptyParts);
    patterns.removeDuplicates();
    return patterns.join(QLatin1Char(' '));
}

QString FilterEntry(const char* Key, const QString& Exts) {
    return QStringLiteral("%1 (%2)").arg(MusicDialogText(Key), Patterns(Exts));
}

// The detail view's sizes and dates in the interface language. Qt writes
// both in the system's locale ("3 bytes" under a Chinese interface), and its
// Traditional Chinese date pattern holds a day-period letter that Qt leaves
// as it stands ("2026/12/15 B19:37"), cut short in the column besides: the
// dates take the program's own form, the same in every language, and the
// sizes the interface language's units.
class TMusicDialogTexts final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& Index, int Role) const override {
        if (Role == Qt::DisplayRole && (Index.column() == 1 || Index.column() == 3))
            if (auto* files = qobject_cast<QFileSystemModel*>(sourceModel())) {
                const QModelIndex source = mapToSource(Index);
                if (Index.column() == 1) {
                    // Folders have no size of their own.
                    if (!files->isDir(source)) {
                        const qint64 bytes = files->size(source);
                        // Qt's Traditional Chinese says "byte": the table's word instead.
                        return bytes < 1024 ? MusicDialogText("MusicFilesSizeBytes").arg(bytes)
                                            : QLocale().formattedDataSize(bytes);
                    }
                } else {
                    const QDateTime modified = files->lastModified(source);
                    if (modified.isValid())
                        return modified.toString(TUltraText::ShortDateFormat() + QStringLiteral(" h:mm"));
                }
            }
        return QIdentityProxyModel::data(Index, Role);
    }
};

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
    dialog.setProxyModel(new TMusicDialogTexts(&dialog));
    // The detail view's size, type and date read whole in every language;
    // the name takes the room that is left.
    if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = details->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}
