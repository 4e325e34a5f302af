#pragma once
// The two program-wide facts the play cache needs from the start-up code:
// whether the program is closing (readers then give up at once) and where
// its cache folder is. Kept in one small place so the shared resource form
// can take them over.
#include <QString>

namespace ProgramState {
// True once the program has begun to close. Any thread.
bool Closing();
void SetClosing(bool Value);
// The "Caches/" folder of the program folder, with a trailing "/".
QString CachesPath();
}  // namespace ProgramState
