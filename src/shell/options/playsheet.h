#pragma once
// The Play sheet (the Play page): the library settings of playback and the
// playlists.
#include "shell/options/optionsheet.h"

class TPlaySheet : public TOptionSheet {
public:
    explicit TPlaySheet(TfmOptions* Dialog);

    void LoadPage(int Page) override;
    void SavePage(int Page) override;

    QCheckBox *cbPlayWhenStartup, *cbLastVolumeSaved, *cbPlayRepeat, *cbPlayShuffle, *cbLastPlayPosSaved,
        *cbPlayAllPlaylistCleared;
};
