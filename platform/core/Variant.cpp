#include "platform/core/Variant.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {
namespace {

constexpr const char* kSource = "Variant";

// VB's numeric text: optional blanks and sign, digits, a point, an exponent.
bool ParseNumber(const std::string& text, double* out) {
  std::string t = Trim(text);
  if (t.empty()) return false;
  // strtod sets errno on a range error but does not clear it, so an old ERANGE would reject a good
  // number.
  errno = 0;
  char* end = nullptr;
  double d = std::strtod(t.c_str(), &end);
  // The whole trimmed text must be used up: "12x" stops at the x and is refused.
  if (end != t.c_str() + t.size() || errno == ERANGE) return false;
  // strtod also reads words such as "inf" and "nan", which must not count as numbers.
  if (!std::isfinite(d)) return false;
  *out = d;
  return true;
}

// CInt and CLng round half to even.
double RoundHalfEven(double d) {
  // nearbyint follows the current rounding mode, by default to nearest even: 2.5 gives 2 and 3.5
  // gives 4.
  double r = std::nearbyint(d);
  return r;
}

std::string NumberText(double d) {
  // Whole numbers below 1e15 are written out in full; the rest get up to 15 significant digits,
  // which hides binary noise: 0.1 + 0.2 prints as 0.3.
  if (d == std::trunc(d) && std::fabs(d) < 1e15) {
    char b[32];
    std::snprintf(b, sizeof b, "%.0f", d);
    return b;
  }
  char b[40];
  std::snprintf(b, sizeof b, "%.15g", d);
  return b;
}

}  // namespace

bool Variant::IsNumeric() const {
  switch (type()) {
    case Type::Bool:
    case Type::Int16:
    case Type::Int32:
    case Type::Double:
    case Type::Empty:
      return true;
    case Type::String: {
      double d;
      return ParseNumber(std::get<std::string>(v_), &d);
    }
    default:
      return false;
  }
}

std::string Variant::ToString() const {
  switch (type()) {
    case Type::Empty:
      return {};
    case Type::Null:
      Raise(94, kSource);
    case Type::Bool:
      return std::get<bool>(v_) ? "True" : "False";
    case Type::Int16:
      return std::to_string(std::get<int16_t>(v_));
    case Type::Int32:
      return std::to_string(std::get<int32_t>(v_));
    case Type::Double:
      return NumberText(std::get<double>(v_));
    case Type::Date:
      return os::date::FormatFixed(std::get<tov::Date>(v_));
    case Type::String:
      return std::get<std::string>(v_);
    case Type::Object:
      Raise(err::kTypeMismatch, kSource);
  }
  Raise(err::kTypeMismatch, kSource);
}

double Variant::ToDouble() const {
  switch (type()) {
    case Type::Empty:
      return 0;
    case Type::Null:
      Raise(94, kSource);
    case Type::Bool:
      // True counts as -1, so ToInt32 of a true boolean also gives -1.
      return std::get<bool>(v_) ? -1 : 0;
    case Type::Int16:
      return std::get<int16_t>(v_);
    case Type::Int32:
      return std::get<int32_t>(v_);
    case Type::Double:
      return std::get<double>(v_);
    case Type::Date:
      return std::get<tov::Date>(v_).Serial();
    case Type::String: {
      const auto& s = std::get<std::string>(v_);
      double d;
      if (ParseNumber(s, &d)) return d;
      // The words ToString writes for booleans are read back to the same -1 and 0; the comparison
      // is case-sensitive.
      std::string t = Trim(s);
      if (t == "True") return -1;
      if (t == "False") return 0;
      Raise(err::kTypeMismatch, kSource);
    }
    case Type::Object:
      Raise(err::kTypeMismatch, kSource);
  }
  Raise(err::kTypeMismatch, kSource);
}

bool Variant::ToBool() const {
  if (type() == Type::Bool) return std::get<bool>(v_);
  // There is no rounding first, so 0.4 is true although ToInt32 makes it 0.
  return ToDouble() != 0;
}

int32_t Variant::ToInt32() const {
  double d = RoundHalfEven(ToDouble());
  // Written as a negated range test because every comparison with NaN is false. Rounding comes
  // before it, so 2147483647.4 still fits.
  if (!(d >= -2147483648.0 && d <= 2147483647.0)) Raise(err::kOverflow, kSource);  // NaN too
  return static_cast<int32_t>(d);
}

int16_t Variant::ToInt16() const {
  double d = RoundHalfEven(ToDouble());
  if (!(d >= -32768.0 && d <= 32767.0)) Raise(err::kOverflow, kSource);
  return static_cast<int16_t>(d);
}

tov::Date Variant::ToDate() const {
  switch (type()) {
    case Type::Date:
      return std::get<tov::Date>(v_);
    case Type::String: {
      // Date text is tried first; other text may still be a number, which is then taken as a date
      // serial.
      if (auto d = os::date::ParseFixed(std::get<std::string>(v_))) return *d;
      double n;
      if (ParseNumber(std::get<std::string>(v_), &n)) return tov::Date::FromSerial(n);
      Raise(err::kTypeMismatch, kSource);
    }
    case Type::Null:
      Raise(94, kSource);
    case Type::Object:
      Raise(err::kTypeMismatch, kSource);
    default:
      // Empty arrives here as serial 0, and numbers and booleans by their numeric value.
      return tov::Date::FromSerial(ToDouble());
  }
}

std::shared_ptr<tov::Object> Variant::ToObject() const {
  if (type() == Type::Object) return std::get<std::shared_ptr<tov::Object>>(v_);
  // Empty stands for no object, while Null raises a type mismatch here, not 94 as in the other
  // conversions.
  if (type() == Type::Empty) return nullptr;
  Raise(err::kTypeMismatch, kSource);
}

}  // namespace tov
