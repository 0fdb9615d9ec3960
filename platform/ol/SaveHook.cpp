#include "platform/ol/SaveHook.h"

namespace tov::ol {
namespace {

// Constant-initialised, so a hook set while the library loads is never
// overwritten by a later initialiser.
constinit SaveHook g_prepare_save = nullptr;

}  // namespace

SaveHook PrepareSaveHook() { return g_prepare_save; }
void SetPrepareSaveHook(SaveHook hook) { g_prepare_save = hook; }

}  // namespace tov::ol
