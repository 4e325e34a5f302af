/*
 * Fills a menu with rating actions and later ticks the one that fits a rating; both sides meet in
 * the star count kept as the action's data.
 */
#include "widgets/ratingmenu.h"

#include <algorithm>

#include "foundation/localglobalresource.h"

#include <QPixmap>

void BuildRatingMenu(TfmLocalGlobalResource* Resource, QMenu* Menu, int GroupIndex, bool WithImages,
                     const std::function<void(QAction*)>& OnClick) {
    if (!Menu || !Resource) return;
    Menu->clear();
    // Clearing the menu leaves its action groups behind as children, so they would pile up with
    // every rebuild.
    for (QActionGroup* old : Menu->findChildren<QActionGroup*>(QString(), Qt::FindDirectChildrenOnly)) delete old;
    auto* group = new QActionGroup(Menu);
    group->setObjectName(QStringLiteral("RatingGroup%1").arg(GroupIndex));
    group->setExclusive(true);
    for (int stars = 5; stars >= 0; --stars) {
        QAction* a = Menu->addAction(Resource->GetRatingCaption(stars * 2));
        a->setCheckable(true);
        a->setData(stars);
        group->addAction(a);
        if (WithImages) a->setIcon(QIcon(QPixmap::fromImage(Resource->RatingImage(stars))));
        if (OnClick) QObject::connect(a, &QAction::triggered, Menu, [a, OnClick] { OnClick(a); });
    }
}

void ShowRatingInMenu(QMenu* Menu, int Rate) {
    if (!Menu) return;
    // Rate 7 gives 3 stars and 12 counts as 10, so 5; -1 matches no action's data.
    const int stars = Rate < 0 ? -1 : std::clamp(Rate, 0, 10) / 2;
    for (QAction* a : Menu->actions())
        if (a->isCheckable()) a->setChecked(a->data().toInt() == stars);
}
