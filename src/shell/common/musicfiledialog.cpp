#include "shell/common/musicfiledialog.h"

#include "formats/formatobject.h"
#include "formats/formats.h"
#include "formats/playlistformat.h"
#include "foundation/ultratext.h"
#include "widgets/fmglobalresource.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLineEdit>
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

// The files the dialog's name box names: Qt's form of several names is
// each in quotes ("a.mp3" "b.mp3"), and a name without a folder lies in the
// dialog's folder. Empty unless the box names several files that all exist.
QStringList NamesInTheBox(const QFileDialog& Dialog) {
    const auto* box = Dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QString text = box ? box->text() : QString();
    if (!text.contains(QLatin1Char('"'))) return {};
    const QStringList parts = text.split(QLatin1Char('"'));
    QStringList files;
    // Every other part lies between quotes; the rest separate them.
    for (int i = 1; i < parts.size(); i += 2) {
        if (parts[i].isEmpty()) continue;
        const QFileInfo file(Dialog.directory(), parts[i]);
        if (!file.isFile()) return {};
        files << file.absoluteFilePath();
    }
    files.removeDuplicates();
    return files.size() > 1 ? files : QStringList();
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
    // Qt answers with the files selected in its list as soon as any is,
    // though names typed or edited in the box since (a name put in quotes
    // after it was typed, one typed before another) leave the list's
    // selection behind. The box shows what the user chose either way: a
    // click in the list writes the names there too.
    if (Multi) {
        const QStringList typed = NamesInTheBox(dialog);
        if (!typed.isEmpty()) return typed;
    }
    return dialog.selectedFiles();
}
