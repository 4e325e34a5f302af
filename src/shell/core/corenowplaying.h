#pragma once
// The core's now playing: the now-playing list with its play core and its
// caches of online songs. Made by the core; the now-playing page views and
// commands it. Main thread only.

class TKvoProgramCore;

class TKvoCoreNowPlaying {
public:
    explicit TKvoCoreNowPlaying(TKvoProgramCore& Core);
    ~TKvoCoreNowPlaying();
    TKvoCoreNowPlaying(const TKvoCoreNowPlaying&) = delete;
    TKvoCoreNowPlaying& operator=(const TKvoCoreNowPlaying&) = delete;

private:
    TKvoProgramCore& FCore;
};
