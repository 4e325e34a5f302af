#include "shell/core/coresearches.h"

#include "shell/core/programcore.h"

TKvoCoreSearches::TKvoCoreSearches(TKvoProgramCore& Core) : FCore(Core) { (void)FCore; }

TKvoCoreSearches::~TKvoCoreSearches() = default;
