#pragma once
// A URL that took over a slower link, with the speed it had then. The same
// class is the container: its children are kept fastest first, and a URL
// whose speed equals a listed one (to the byte per second) is not added.
// Never stored.
#include "foundation/ultraitemobject.h"

class TUltraMultiLinkDownloadHighSpeedUrl : public TUltraItemObject {
public:
    explicit TUltraMultiLinkDownloadHighSpeedUrl(TUltraComponent* Owner = nullptr);

    QString Url;
    double Speed = 0;

    TUltraMultiLinkDownloadHighSpeedUrl* GetUrlItem(int Index) const;
    // Adds Url with Speed in speed order; answers its index (or the index of
    // the listed item of equal speed, which keeps its place).
    int AddUrl(const QString& Url, double Speed);
    // Index of Url compared without case; -1 when absent.
    int IndexOfUrl(const QString& Url) const;

    int Compare(const TUltraLinkObject* Other) const override;
    void ExchangeData(TUltraLinkObject* Other) override;
    QString ClassName() const override { return QStringLiteral("TUltraMultiLinkDownloadHighSpeedUrl"); }
};
