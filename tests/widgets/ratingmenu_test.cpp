// Rating menus: six exclusive checkable actions from 5 stars down to none,
// their star count in data(), captions from the library table.
#include "foundation/localglobalresource.h"
#include "foundation/ultralangtable.h"
#include "widgets/ratingmenu.h"

#include <QActionGroup>
#include <gtest/gtest.h>

// The menu starts with an unrelated "old" action, so the count of six shows that BuildRatingMenu
// replaces what was there and does not append to it.
TEST(RatingMenu, FiveStarsFirstNoneLastExclusive) {
    TUltraLangDispatcher::SetTablesFolder(QStringLiteral(ZYN_SOURCE_DIR "/resources/Languages/Tables/"));
    TUltraLangDispatcher::SetActiveLanguage(ulEnglish);
    QMenu menu;
    menu.addAction(QStringLiteral("old"));
    QAction* clicked = nullptr;
    BuildRatingMenu(fmLocalGlobalResource(), &menu, 3, true, [&](QAction* a) { clicked = a; });
    const QList<QAction*> actions = menu.actions();
    ASSERT_EQ(actions.size(), 6);
    EXPECT_EQ(actions.first()->text(), QStringLiteral("Star 5"));
    EXPECT_EQ(actions.last()->text(), QStringLiteral("None"));
    for (int i = 0; i < 6; ++i) {
        // The value falls as the index rises: index 0 holds 5, index 1 holds 4, and index 5 holds
        // 0, the "None" entry.
        EXPECT_EQ(actions[i]->data().toInt(), 5 - i);
        EXPECT_TRUE(actions[i]->isCheckable());
        EXPECT_FALSE(actions[i]->icon().isNull());
    }
    // Index 1 (4 stars) is checked first, so that triggering index 4 (1 star) has a checked action
    // to clear.
    actions[1]->trigger();
    EXPECT_EQ(clicked, actions[1]);
    actions[4]->trigger();
    EXPECT_TRUE(actions[4]->isChecked());
    EXPECT_FALSE(actions[1]->isChecked());
    ASSERT_TRUE(actions[0]->actionGroup());
    // The group's name ends in the 3 given as the third argument.
    EXPECT_EQ(actions[0]->actionGroup()->objectName(), QStringLiteral("RatingGroup3"));
    BuildRatingMenu(fmLocalGlobalResource(), nullptr, 0, false, nullptr);  // nothing happens
}
