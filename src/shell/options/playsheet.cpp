/*
 * Shows the playback and playlist switches as check boxes and copies them to and from the library
 * settings. The values live in two objects, PlaySet() and PlaylistSet(), which LoadPage and
 * SavePage both reach through Library(). A click marks the Play page dirty; the settings change on
 * SavePage.
 */
#include "shell/options/playsheet.h"

#include "foundation/kvolocalsettings.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QVBoxLayout>

TPlaySheet::TPlaySheet(TfmOptions* Dialog) : TOptionSheet(Dialog, "tsPlay") {
    auto* l = new QVBoxLayout(this);
    // Name is both the text key and the object name. In decides the place: a box added to the
    // group's layout becomes a child of the group, although it is created with the sheet as
    // parent.
    auto check = [&](const char* Name, QLayout* In) {
        auto* c = new QCheckBox(Text(Name), this);
        c->setObjectName(QLatin1String(Name));
        Track(c, opPlay);
        In->addWidget(c);
        return c;
    };
    cbPlayWhenStartup = check("cbPlayWhenStartup", l);
    cbLastVolumeSaved = check("cbLastVolumeSaved", l);
    cbLastPlayPosSaved = check("cbLastPlayPosSaved", l);
    auto* order = new QGroupBox(Text("gbPlayOrder"), this);
    auto* ol = new QVBoxLayout(order);
    cbPlayRepeat = check("cbPlayRepeat", ol);
    cbPlayShuffle = check("cbPlayShuffle", ol);
    l->addWidget(order);
    cbPlayAllPlaylistCleared = check("cbPlayAllPlaylistCleared", l);
    l->addStretch(1);
}

void TPlaySheet::LoadPage(int Page) {
    if (Page != opPlay) return;
    // Library() is not tested for null here, so the settings must exist before the call.
    TKvoPlayKernelSetting* p = Library()->PlaySet();
    cbPlayWhenStartup->setChecked(p->StartupPlayed);
    cbLastVolumeSaved->setChecked(p->LastVolumeSaved);
    cbPlayRepeat->setChecked(p->Repeated);
    cbPlayShuffle->setChecked(p->Shuffled);
    cbLastPlayPosSaved->setChecked(p->LastPlayPosSaved);
    cbPlayAllPlaylistCleared->setChecked(Library()->PlaylistSet()->PlayAllPlaylistCleared);
}

void TPlaySheet::SavePage(int Page) {
    if (Page != opPlay) return;
    TKvoPlayKernelSetting* p = Library()->PlaySet();
    p->StartupPlayed = cbPlayWhenStartup->isChecked();
    p->LastVolumeSaved = cbLastVolumeSaved->isChecked();
    p->Repeated = cbPlayRepeat->isChecked();
    p->Shuffled = cbPlayShuffle->isChecked();
    p->LastPlayPosSaved = cbLastPlayPosSaved->isChecked();
    // This switch belongs to the playlist settings, unlike the five above.
    Library()->PlaylistSet()->PlayAllPlaylistCleared = cbPlayAllPlaylistCleared->isChecked();
}
