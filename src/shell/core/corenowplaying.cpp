#include "shell/core/corenowplaying.h"

#include "shell/core/programcore.h"

TKvoCoreNowPlaying::TKvoCoreNowPlaying(TKvoProgramCore& Core) : FCore(Core) { (void)FCore; }

TKvoCoreNowPlaying::~TKvoCoreNowPlaying() = default;
