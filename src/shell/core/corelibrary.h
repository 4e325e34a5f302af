#pragma once
// The core's library: the media center, the songs manager and the pictures
// the library views draw with. Made by the core; the library page views and
// commands them. Main thread only.

class TKvoProgramCore;

class TKvoCoreLibrary {
public:
    explicit TKvoCoreLibrary(TKvoProgramCore& Core);
    ~TKvoCoreLibrary();
    TKvoCoreLibrary(const TKvoCoreLibrary&) = delete;
    TKvoCoreLibrary& operator=(const TKvoCoreLibrary&) = delete;

private:
    TKvoProgramCore& FCore;
};
