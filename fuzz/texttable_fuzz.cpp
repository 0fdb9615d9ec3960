// Text-table files: a malformed file gives a FormatError, never a crash, and
// what parses can be written out.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lang/tools/TextTableParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  try {
    auto rows = tov::texttable::ParseTextTable(content);
    tov::texttable::EmitTables({{"English", std::move(rows)}});
  } catch (const tov::texttable::FormatError&) {
  }
  return 0;
}
