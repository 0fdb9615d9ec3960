// Contents-table restrictions and the one-comparison filters of
// Items.Restrict. A comparison with an absent property never holds, under
// any relation, "not equal" included; text compares without regard to case.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/Variant.h"
#include "platform/ol/Catalogue.h"
#include "platform/ol/Props.h"

namespace tov::ol {

inline constexpr int RELOP_LT = 0;
inline constexpr int RELOP_LE = 1;
inline constexpr int RELOP_GT = 2;
inline constexpr int RELOP_GE = 3;
inline constexpr int RELOP_EQ = 4;
inline constexpr int RELOP_NE = 5;

inline constexpr int RES_AND = 0;
inline constexpr int RES_OR = 1;
inline constexpr int RES_NOT = 2;
inline constexpr int RES_PROPERTY = 4;
inline constexpr int RES_EXIST = 8;

// -1, 0 or 1 for values of one type; nullopt when they do not compare.
std::optional<int> CompareValues(const PropValue& a, const PropValue& b);
bool RelopHolds(int relop, int cmp);

// Reads a row's value for a tag (absent: nullopt).
using TagReader = std::function<std::optional<PropValue>(uint32_t)>;

class Restriction {
 public:
  static Restriction And(std::vector<Restriction> terms);
  static Restriction Or(std::vector<Restriction> terms);
  static Restriction Not(Restriction term);
  static Restriction Property(uint32_t tag, int relop, Variant value);
  static Restriction Exist(uint32_t tag);

  int Kind() const { return kind_; }
  // A property restriction's operands.
  uint32_t Tag() const { return tag_; }
  int Relop() const { return relop_; }
  const Variant& Value() const { return value_; }
  // The terms of an And, an Or or a Not.
  const std::vector<Restriction>& Terms() const { return terms_; }
  bool Matches(const TagReader& read) const;

 private:
  explicit Restriction(int kind) : kind_(kind) {}

  int kind_;
  uint32_t tag_ = 0;
  int relop_ = RELOP_EQ;
  Variant value_;
  std::vector<Restriction> terms_;
};

// "[Name] op value" or "Name op value": op one of = <> < > <= >=, value a
// number, True or False, 'text' or 'yyyy-mm-dd[ hh:nn[:ss]]' in local
// time. Anything else raises 5.
struct ItemFilter {
  const Member* member = nullptr;
  int relop = RELOP_EQ;
  PropValue literal;  // of the member's type; dates in local time
};
ItemFilter ParseFilter(std::string_view text);

}  // namespace tov::ol
