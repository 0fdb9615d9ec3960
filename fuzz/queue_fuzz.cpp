// Lines of the metadata statement queue: a line that reads back is one of
// the three statement kinds on the calendar, with a value for each "?", and
// writes back to a line that reads back to the same statement.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/os/Database.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto st = tov::os::db::DecodeLine(line);
  if (!st) return 0;
  size_t marks = 0;
  for (char c : st->sql) {
    Require(c != '\'' && c != ';' && c != '-' && c != '"' && c != '\r' && c != '\n');
    if (c == '?') ++marks;
  }
  Require(marks == st->params.size());
  const auto again = tov::os::db::DecodeLine(tov::os::db::EncodeLine(*st));
  Require(again && *again == *st);
  return 0;
}
