#pragma once
// The hidden library resource form: the library's language table (every
// text the library's windows, views and data operations show), the six
// rating pictures (80 px wide, 0 to 5 stars, drawn here) and the rating
// captions. One instance lives from its first use to the end of the
// process. Windowed code builds rating menus from it (ratingmenu.h in the
// widgets library).
#include "foundation/ultraformstate.h"
#include "foundation/ultraitemobject.h"
#include "foundation/ultralangtable.h"

#include <QImage>
#include <QObject>
#include <array>
#include <memory>

// Two flags the scan copies in a first-run branch that never runs.
class TKvoFirstRunParams : public TUltraComponent {
public:
    explicit TKvoFirstRunParams(TUltraComponent* Owner = nullptr) : TUltraComponent(Owner) {}
};

// A form state nothing reads.
class TKvoOrgGlobalStates : public TUltraItemObject {
public:
    explicit TKvoOrgGlobalStates(TUltraComponent* Owner = nullptr);
    std::unique_ptr<TUltraFormState> FormState;
};

class TfmLocalGlobalResource : public QObject {
    Q_OBJECT
public:
    static constexpr int RatingPictureWidth = 80;
    static constexpr int RatingPictureHeight = 16;

    explicit TfmLocalGlobalResource(QObject* Parent = nullptr);
    ~TfmLocalGlobalResource() override;

    // The library's language table ("LocalGlobal.lng").
    const TUltraLangTable& langGlobal() const { return FLang; }
    QString GetText(const QString& Key) const { return FLang.GetText(Key); }

    // The rating picture of 0 to 5 stars (a null image out of range).
    QImage RatingImage(int Stars) const;
    int RatingImageCount() const { return static_cast<int>(FRating.size()); }

    // The caption of a rating on the 0 to 10 scale: "Rate" followed by
    // Rating div 2 (toward zero) when that is 0 to 5; empty otherwise.
    QString GetRatingCaption(int Rating) const;

    bool Flag = false;
    QString HelperHeader;
    TKvoFirstRunParams* FirstRunParams() const { return FFirstRun.get(); }
    TKvoOrgGlobalStates* GlobalStates() const { return FStates.get(); }

    // The same six pictures, drawn anew (the form keeps its own).
    static QImage DrawRatingPicture(int Stars);

private:
    TUltraLangTable FLang;
    std::array<QImage, 6> FRating;
    std::unique_ptr<TKvoFirstRunParams> FFirstRun;
    std::unique_ptr<TKvoOrgGlobalStates> FStates;
};

// Creates fmLocalGlobalResource when it does not exist yet.
void CreateLocalGlobalResource();
// The one instance (created on first use).
TfmLocalGlobalResource* fmLocalGlobalResource();
// A text of the library's language table in the active language.
QString LocalGlobalText(const QString& Key);
