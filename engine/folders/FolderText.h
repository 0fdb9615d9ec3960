// Small text rules the folder wrapper and the monitor share: hidden values
// read as one line, whole numbers as the hidden values and IDs hold them,
// the columns of the binding's log line, and a folder's name for the logs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tov {

namespace ol::mapi {
class Folder;
}

// The text without its carriage-return and line-feed pairs.
std::string StripLineBreaks(std::string_view text);
// Decimal digits, blanks around them allowed; nothing for any other text or
// a number beyond 32 bits.
std::optional<int32_t> ParseWholeNumber(std::string_view text);
bool EndsWith(std::string_view text, std::string_view tail);
// Left-aligned in a column of width characters; a longer text stays whole.
std::string PadRight(const std::string& text, size_t width);
// The folder's name, or empty where the store cannot give it (a folder
// deleted or moved away under the caller).
std::string NameOf(const ol::mapi::Folder& f);

}  // namespace tov
