#pragma once
// The file a finished download was saved to, read from the download page's
// catalog of finished downloads (entry Index, the newest first); empty
// when there is no such entry.
#include "download/kvolocaldownloadmanager.h"
#include "download/multilinkdownloaditem.h"
#include "shell/pages/downloads/fmdownloadcenter.h"

#include <QString>

inline QString FinishedDownloadFile(const TfmDownloadCenter* Page, int Index) {
    const TKvoLocalDownItemObject* done = Page ? Page->CatalogMan()->CompleteCatalog() : nullptr;
    const TKvoLocalDownItemObject* entry = done ? done->GetItem(Index) : nullptr;
    return entry && entry->Job() ? entry->Job()->GetFinalPath() : QString();
}
