#pragma once
// The style's standard icons, decoded when first drawn and once per process.
//
// The style reads every size of a standard icon's pictures as soon as it is
// asked for the icon; a window that sets a dozen of them on its buttons (a
// few on buttons that stay hidden for a long time, several twice) spends its
// start decoding pictures. These icons ask the application's style only
// when a pixmap is first needed and share the result. Main thread only, as
// any QIcon.
#include <QIcon>
#include <QStyle>

QIcon LazyStandardIcon(QStyle::StandardPixmap Which);

// While one of these lives, the standard icons asked for (LazyStandardIcon)
// are decoded on another core at once, by a style of the application's own
// kind, so the first paint finds them ready instead of decoding them
// itself. Only where that gives the very same pictures: the style draws its
// icons from its own files (no desktop icon theme; a style sheet gives
// standard icons only to widgets, and these are asked for without one) and
// pictures may be made off the main thread. Otherwise, and for an icon not
// ready when it is first drawn, the main thread decodes it as before
// (waiting for one being decoded). Made on the main thread, after the
// application object and before the style sheet; at most one at a time.
class TStandardIconDecoder {
public:
    TStandardIconDecoder();
    ~TStandardIconDecoder();
    TStandardIconDecoder(const TStandardIconDecoder&) = delete;
    TStandardIconDecoder& operator=(const TStandardIconDecoder&) = delete;
    // Ends the decoding: icons not yet decoded are left to the main thread.
    void Stop();
    // How many icons were drawn from what the other core decoded.
    int Delivered() const;

private:
    bool FStarted = false;
    int FDelivered = 0;
};
