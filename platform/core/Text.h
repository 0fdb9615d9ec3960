// Text helpers: the code-page conversions the cipher, the registry and the
// checksums need, UTF-16 lengths and cuts, ICU case folding, and the few
// VB string functions the system relies on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tov::os::text {

// Windows-1252 bytes of UTF-8 text; characters outside the code page become "?".
std::string ToWindows1252(std::string_view utf8);
// UTF-8 text of Windows-1252 bytes.
std::string FromWindows1252(std::string_view bytes);
// UTF-16 little-endian bytes of UTF-8 text, and back.
std::string ToUtf16Le(std::string_view utf8);
std::string FromUtf16Le(std::string_view bytes);

bool IsValidUtf8(std::string_view bytes);

// Length in UTF-16 code units, as the original counted characters.
int32_t Len16(std::string_view utf8);
// The first n UTF-16 units, never splitting a surrogate pair.
std::string Left16(std::string_view utf8, int32_t n);

// Case folding for comparisons, and upper and lower case (UCase, LCase).
std::string Fold(std::string_view utf8);
std::string Upper(std::string_view utf8);
std::string Lower(std::string_view utf8);
bool EqualsFolded(std::string_view a, std::string_view b);

}  // namespace tov::os::text

namespace tov {

// VB Trim, LTrim and RTrim: blanks (spaces) only.
std::string Trim(std::string_view s);
std::string LTrim(std::string_view s);
std::string RTrim(std::string_view s);
// Every occurrence of what replaced by with, left to right.
std::string Replace(std::string_view s, std::string_view what, std::string_view with);
// Splits on a separator of any length; the empty text gives one empty part.
std::vector<std::string> SplitAll(std::string_view s, std::string_view sep);

inline constexpr std::string_view kCrLf = "\r\n";

}  // namespace tov
