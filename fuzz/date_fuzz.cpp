// Date texts from outside: the fixed form of message files and settings, the
// user's forms, and numbers read as dates.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/core/Date.h"
#include "platform/core/Error.h"
#include "platform/core/Variant.h"

namespace {

using namespace tov;
using os::date::FormatFixed;
using os::date::FormatUser;
using os::date::ParseFixed;
using os::date::ParseUser;
using os::date::UserForm;

void Require(bool holds) {
  if (!holds) std::abort();
}

// What the fixed form writes it must read back as the same text.
void FixedRoundTrip(Date d) {
  const std::string text = FormatFixed(d);
  const auto back = ParseFixed(text);
  Require(back.has_value());
  Require(FormatFixed(*back) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  if (const auto d = ParseFixed(text)) FixedRoundTrip(*d);

  for (const char* locale : {"en_US", "de_DE"}) {
    if (const auto d = ParseUser(text, locale)) {
      FixedRoundTrip(*d);
      const std::string shown = FormatUser(*d, UserForm::GeneralDate, locale);
      const auto back = ParseUser(shown, locale);
      Require(back.has_value());
      Require(FormatFixed(*back) == FormatFixed(*d));
    }
  }

  Date converted;
  try {
    converted = Variant(text).ToDate();
  } catch (const Error&) {
    return 0;  // not a date, or outside the years: refused
  }
  // A date a conversion gives is one every form can write.
  FixedRoundTrip(converted);
  FormatUser(converted, UserForm::GeneralDate, "en_US");
  os::date::Format(converted, text.substr(0, 40), os::date::Style::User, "fr_FR");
  return 0;
}
