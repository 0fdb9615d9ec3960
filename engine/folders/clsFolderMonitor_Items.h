// What the folder monitor's item families share among their source files:
// the utility object and session of the run, and safe texts for log lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/Variant.h"
#include "platform/ol/Mapi.h"

namespace tov {

class SrvGlobals;

namespace items_internal {

// The run's MAPI utility object and session; 91 when there is none.
const ol::mapi::Utils& Utils(SrvGlobals& g);
const ol::mapi::Session& Session(SrvGlobals& g);
// Lets the utility object drop what it caches; never raises.
void ReleaseUtils(SrvGlobals& g);
// "000042".
std::string SixDigits(int32_t n);
// "" where the value cannot be read.
std::string SubjectOf(const ol::ItemBase& item);
std::string TextOf(const Variant& v);
// 64-bit FNV-1a, as 16 hex digits: a change is told from no change, nothing
// is kept secret by it.
std::string Fnv1a(std::string_view text);

}  // namespace items_internal
}  // namespace tov
