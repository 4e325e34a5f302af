#include "shell/core/corelibrary.h"

#include "shell/core/programcore.h"

TKvoCoreLibrary::TKvoCoreLibrary(TKvoProgramCore& Core) : FCore(Core) { (void)FCore; }

TKvoCoreLibrary::~TKvoCoreLibrary() = default;
