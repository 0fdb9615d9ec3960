// The original's variant: the mixed value that command parameters and a few
// stored fields carry, with the conversion rules callers rely on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "platform/core/Date.h"

namespace tov {

// Base of anything a variant may hold by reference (the original's objects).
class Object {
 public:
  virtual ~Object() = default;
};

class Variant {
 public:
  enum class Type { Empty, Null, Bool, Int16, Int32, Double, Date, String, Object };

  Variant() = default;
  Variant(bool b) : v_(b) {}
  Variant(int16_t i) : v_(i) {}
  Variant(int32_t i) : v_(i) {}
  Variant(double d) : v_(d) {}
  Variant(tov::Date d) : v_(d) {}
  Variant(std::string s) : v_(std::move(s)) {}
  Variant(const char* s) : v_(std::string(s)) {}
  Variant(std::string_view s) : v_(std::string(s)) {}
  Variant(std::shared_ptr<tov::Object> o) : v_(std::move(o)) {}
  static Variant Null() {
    Variant v;
    v.v_ = NullTag{};
    return v;
  }

  Type type() const { return static_cast<Type>(v_.index()); }
  bool IsEmpty() const { return type() == Type::Empty; }
  bool IsNull() const { return type() == Type::Null; }
  bool IsString() const { return type() == Type::String; }
  bool IsNumeric() const;
  bool IsObject() const { return type() == Type::Object; }

  // CStr: Empty gives "", Null raises 94, a date its fixed text, a boolean
  // "True" or "False".
  std::string ToString() const;
  // CBool, CInt, CLng, CDbl, CDate: a value that does not convert raises 13,
  // one out of range raises 6.
  bool ToBool() const;
  int16_t ToInt16() const;
  int32_t ToInt32() const;
  double ToDouble() const;
  tov::Date ToDate() const;
  std::shared_ptr<tov::Object> ToObject() const;
  // A string's text without a copy; null for any other type.
  const std::string* StringIf() const { return std::get_if<std::string>(&v_); }

  // Same type and same value; Empty differs from "".
  friend bool operator==(const Variant& a, const Variant& b) { return a.v_ == b.v_; }

 private:
  struct NullTag {
    friend bool operator==(NullTag, NullTag) { return true; }
  };
  std::variant<std::monostate, NullTag, bool, int16_t, int32_t, double, tov::Date, std::string,
               std::shared_ptr<tov::Object>>
      v_;
};

}  // namespace tov
