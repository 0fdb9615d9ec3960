/*
 * Converts UTF-8 text to and from Windows-1252 and UTF-16 bytes, and measures, cuts, folds, trims,
 * replaces and splits it. Lengths, cuts and upper or lower case go through an ICU UnicodeString,
 * whose indexes count UTF-16 units, while trimming, replacing and splitting work on the bytes
 * directly. No state is shared between calls: each code-page conversion opens a converter of its
 * own and closes it on return.
 */
#include "platform/core/Text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <memory>

#include "platform/core/Error.h"

namespace tov::os::text {
namespace {

// Lets unique_ptr close the converter on every way out, including when Raise throws halfway
// through a conversion.
struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter Open1252() {
  UErrorCode status = U_ZERO_ERROR;
  Converter conv(ucnv_open("windows-1252", &status));
  // On failure ICU returns a null converter, for which unique_ptr does not run the closer, so
  // throwing here is enough.
  if (U_FAILURE(status)) Raise(err::kInvalidCall, "text", "Windows-1252 converter unavailable");
  return conv;
}

}  // namespace

std::string ToWindows1252(std::string_view utf8) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), utf8.size()));
  Converter conv = Open1252();
  UErrorCode status = U_ZERO_ERROR;
  // This has to come before the conversion; otherwise ICU writes its own substitution byte for
  // characters outside the code page.
  ucnv_setSubstChars(conv.get(), "?", 1, &status);
  // A UTF-16 unit gives at most one byte in this code page, so two per unit plus one leaves ample
  // room. Empty text still gets a buffer of one byte.
  std::string out(static_cast<size_t>(u.length()) * 2 + 1, '\0');
  status = U_ZERO_ERROR;
  int32_t n = ucnv_fromUChars(conv.get(), out.data(), static_cast<int32_t>(out.size()),
                              u.getBuffer(), u.length(), &status);
  if (U_FAILURE(status)) Raise(err::kInvalidCall, "text", "Windows-1252 conversion failed");
  // The count n leaves out the terminator, so this cuts off the unused rest of the buffer.
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string FromWindows1252(std::string_view bytes) {
  Converter conv = Open1252();
  // Each byte becomes one UTF-16 unit; the extra unit has room for the terminator ICU adds.
  std::u16string buf(bytes.size() + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = ucnv_toUChars(conv.get(), buf.data(), static_cast<int32_t>(buf.size()), bytes.data(),
                            static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) Raise(err::kInvalidCall, "text", "Windows-1252 conversion failed");
  std::string out;
  icu::UnicodeString(buf.data(), n).toUTF8String(out);
  return out;
}

std::string ToUtf16Le(std::string_view utf8) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), utf8.size()));
  std::string out;
  out.reserve(static_cast<size_t>(u.length()) * 2);
  // Splitting by mask and shift gives the low byte first on any host: "a" becomes 61 00. A
  // surrogate pair is simply written as two units.
  for (int32_t i = 0; i < u.length(); ++i) {
    char16_t c = u.charAt(i);
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

std::string FromUtf16Le(std::string_view bytes) {
  icu::UnicodeString u;
  // An odd last byte has no partner and is dropped: five bytes give two units.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    auto lo = static_cast<unsigned char>(bytes[i]);
    auto hi = static_cast<unsigned char>(bytes[i + 1]);
    u.append(static_cast<char16_t>(lo | (hi << 8)));
  }
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool IsValidUtf8(std::string_view bytes) {
  int32_t i = 0;
  const auto n = static_cast<int32_t>(bytes.size());
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  while (i < n) {
    UChar32 c;
    // U8_NEXT moves i past what it read even when the sequence is malformed, and then sets c
    // negative. Empty input never enters the loop and counts as valid.
    U8_NEXT(s, i, n, c);
    if (c < 0) return false;
  }
  return true;
}

int32_t Len16(std::string_view utf8) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), utf8.size())).length();
}

std::string Left16(std::string_view utf8, int32_t n) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), utf8.size()));
  if (n < 0) n = 0;
  // The bounds tests come first because they guard the two charAt calls. For "a", an emoji and "b"
  // with n = 2, unit 1 is a lead and unit 2 its trail, so n drops to 1 and "a" is left. An n past
  // the end is cut to the length by tempSubString.
  if (n < u.length() && n > 0 && U16_IS_LEAD(u.charAt(n - 1)) && U16_IS_TRAIL(u.charAt(n))) --n;
  std::string out;
  u.tempSubString(0, n).toUTF8String(out);
  return out;
}

// Simple folding, one character to one, as the host compares names: "ß"
// stays apart from "ss" and a ligature from its letters. Bytes that are not
// UTF-8 are kept, so two different names never fold alike.
std::string Fold(std::string_view utf8) {
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto n = static_cast<int32_t>(utf8.size());
  std::string out;
  out.reserve(utf8.size());
  for (int32_t i = 0; i < n;) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c < 0) {
      out.append(utf8.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
      continue;
    }
    // The folded character may need fewer or more bytes than the original: the Kelvin sign goes
    // from three bytes to one. Byte positions in the result therefore do not match those in the
    // input.
    const UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
    char buffer[U8_MAX_LENGTH];
    int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, f);
    out.append(buffer, static_cast<size_t>(length));
  }
  return out;
}

std::string Upper(std::string_view utf8) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), utf8.size()));
  std::string out;
  // This is the full mapping, unlike Fold, so "ß" becomes "SS" and the text can grow. The root
  // locale keeps the result independent of the machine's language, such as the Turkish dotted i.
  u.toUpper(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::string Lower(std::string_view utf8) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), utf8.size()));
  std::string out;
  u.toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

bool EqualsFolded(std::string_view a, std::string_view b) {
  // Plain ASCII on both sides folds letter by letter, without building the
  // folded copies: member and property names are looked up this way all the
  // time. A non-ASCII letter may still fold to an ASCII one (the Kelvin sign).
  const auto ascii = [](std::string_view s) {
    for (const char c : s)
      if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
  };
  if (!ascii(a) || !ascii(b)) return Fold(a) == Fold(b);
  // Holds only once both sides are known to be ASCII, where folding keeps the length; the Kelvin
  // sign and "k" differ in size yet are equal.
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace tov::os::text

namespace tov {

std::string LTrim(std::string_view s) {
  size_t i = s.find_first_not_of(' ');
  return i == std::string_view::npos ? std::string() : std::string(s.substr(i));
}

std::string RTrim(std::string_view s) {
  size_t i = s.find_last_not_of(' ');
  return i == std::string_view::npos ? std::string() : std::string(s.substr(0, i + 1));
}

std::string Trim(std::string_view s) { return LTrim(RTrim(s)); }

std::string Replace(std::string_view s, std::string_view what, std::string_view with) {
  // An empty search text is found at every position without moving pos on, so the loop below would
  // never end.
  if (what.empty()) return std::string(s);
  std::string out;
  size_t pos = 0;
  // The search resumes after the match in the source, so inserted text is not searched again:
  // replacing "a" with "aa" ends, and "aaa" with "aa" replaced by "b" gives "ba".
  for (size_t hit; (hit = s.find(what, pos)) != std::string_view::npos; pos = hit + what.size()) {
    out.append(s.substr(pos, hit - pos));
    out.append(with);
  }
  out.append(s.substr(pos));
  return out;
}

std::vector<std::string> SplitAll(std::string_view s, std::string_view sep) {
  std::vector<std::string> parts;
  if (sep.empty()) return {std::string(s)};
  size_t pos = 0;
  for (size_t hit; (hit = s.find(sep, pos)) != std::string_view::npos; pos = hit + sep.size())
    parts.emplace_back(s.substr(pos, hit - pos));
  // The rest is added even when empty, so there is one part more than there are separators: "a,b,"
  // split at "," gives "a", "b" and "".
  parts.emplace_back(s.substr(pos));
  return parts;
}

}  // namespace tov
