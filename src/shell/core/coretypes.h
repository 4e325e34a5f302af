#pragma once
// Values the program core hands to the pages and the main window with its
// events; plain copies, so a queued listener holds nothing of the engines.
#include <QMetaType>
#include <QString>
#include <QStringList>

// A finished download as the now-playing list takes it.
struct TKvoFinishedDownload {
    QString FileName, Title, Artist, Album, Keyword;
    QStringList Urls;
};
Q_DECLARE_METATYPE(TKvoFinishedDownload)
