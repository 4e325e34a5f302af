#pragma once
// A page loaded by the hidden browser, for song pages whose links only a
// browser sees. Reports the HTML of the finished page through OnPageGot
// (possibly more than once, once per completed load); reports nothing for
// a page that never completes. Cancel stops it; no report follows.
#include <QString>
#include <functional>
#include <memory>

class TUltraWebPageFetch {
public:
    TUltraWebPageFetch();
    ~TUltraWebPageFetch();
    std::function<void(const QString& Html)> OnPageGot;
    void GetPage(const QString& Url);
    void Cancel();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
