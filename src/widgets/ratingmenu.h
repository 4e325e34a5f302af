#pragma once
// Rating menus built from the library resource form: six exclusive,
// checkable actions for 5 down to 0 stars, captioned from the library
// language table, each carrying its star count in data() (the Tag).
#include <QActionGroup>
#include <QMenu>
#include <functional>

class TfmLocalGlobalResource;

// Clears Menu and adds the six rating actions; nothing when Menu is
// missing. The actions of one call form one exclusive group (GroupIndex
// names it: objectName "RatingGroup<GroupIndex>"). With WithImages each
// action shows the picture of its star count. OnClick is called with the
// clicked action.
void BuildRatingMenu(TfmLocalGlobalResource* Resource, QMenu* Menu, int GroupIndex, bool WithImages,
                     const std::function<void(QAction*)>& OnClick);

// Ticks the action of Rate's stars (Rate 0 to 10, halves counting down) and
// no other; a negative Rate (no songs, or songs of different ratings)
// ticks none. Menus show the rating of what they will rate, not the last
// choice made in them.
void ShowRatingInMenu(QMenu* Menu, int Rate);
