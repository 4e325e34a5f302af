#pragma once
// The hidden page getter: an off-screen browser page that loads a URL, lets
// its scripts run and reports the HTML of the finished document once, for
// search sites that build their result pages with scripts.
//
//   TfmWebContentGetter* getter = CreateWebContentGetter();  // caller owns it
//   getter->OnPageGot = [](TfmWebContentGetter* g) { use(g->PageHtml); };
//   getter->GetPage(url);
//
// The page uses a private (off-the-record) profile, refuses new windows,
// permission requests, downloads and script dialogs. A page that fails to
// load (no connection, an HTTP error status) is reported through OnPageGot
// with an empty PageHtml, never the browser's error page as content; so is
// every page when the browser engine cannot be opened.
// Between pages the browser rests on about:blank. Free it with
// deleteLater() when inside one of its own callbacks.
#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>

namespace webengine {
class Profile;
class View;
struct LoadingInfo;
}  // namespace webengine

class TfmWebContentGetter : public QWidget {
    Q_OBJECT
public:
    explicit TfmWebContentGetter(QWidget* parent = nullptr);
    ~TfmWebContentGetter() override;

    QString Url;
    bool Cancelled = false;
    QString PageHtml;
    bool Failed = false;  // the last page could not be loaded
    std::function<void(TfmWebContentGetter* Sender)> OnPageGot;

    void GetPage(const QString& Url);
    // No callback fires after it, even for a page already on its way.
    void Cancel();
    void StopAndBlank();

private:
    void FormCreate();
    void LoadingChanged(const webengine::LoadingInfo& info);
    void ReadDocumentHtml(quint64 serial);
    void DoPageGot();
    void StartPending();

    webengine::Profile* FProfile = nullptr;
    webengine::View* wbMain = nullptr;  // null without the engine
    quint64 FSerial = 0;                // which navigation a late answer belongs to
    bool FBlankPending = false;
    bool FAwaiting = false;  // a page was asked for and not yet reported
    QUrl FPendingUrl;
    // The page went while the blank page was still on its way and nothing
    // of it was heard since: a blank that ends after it may have dropped it.
    bool FStartedBeforeBlank = false;
    QList<QUrl> FPageAddresses;  // the page asked for and where it led the main frame
};

// Creates the getter without owner, placed off the screen, and shows it.
TfmWebContentGetter* CreateWebContentGetter();
