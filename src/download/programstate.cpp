#include "download/programstate.h"

#include <atomic>

#include "foundation/apppaths.h"

namespace {
std::atomic<bool> gClosing{false};
}

bool ProgramState::Closing() { return gClosing.load(); }
void ProgramState::SetClosing(bool Value) { gClosing = Value; }
QString ProgramState::CachesPath() { return AppPath() + QStringLiteral("Caches/"); }
