/*
 * Small helpers that share no state: numbers that do not parse come back as nothing, and an
 * unreadable folder name as empty text.
 */
#include "engine/folders/FolderText.h"

#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/Mapi.h"

namespace tov {

std::string StripLineBreaks(std::string_view text) { return Replace(text, kCrLf, ""); }

std::optional<int32_t> ParseWholeNumber(std::string_view text) {
  const std::string digits = Trim(text);
  if (digits.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Tested after each digit, so the 64-bit value cannot overflow however long the text is:
    // 2147483647 passes, 2147483648 gives nothing.
    if (value > INT32_MAX) return std::nullopt;
  }
  return static_cast<int32_t>(value);
}

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::string PadRight(const std::string& text, size_t width) {
  if (text.size() >= width) return text;
  return text + std::string(width - text.size(), ' ');
}

// Catches only Error. A caller cannot tell a folder it could not read from one whose name is
// empty.
std::string NameOf(const ol::mapi::Folder& f) {
  try {
    return f.Name();
  } catch (const Error&) {
    return {};
  }
}

}  // namespace tov
