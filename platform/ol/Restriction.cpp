/*
 * Tests items against search conditions in two ways: a tree of restrictions evaluated against
 * property tags, and a one-comparison text filter parsed into a member, an operator and a typed
 * literal. A tree is built by the static factories and then walked recursively by Matches, which
 * gets each property through the caller's reader. Comparison has two steps: CompareValues yields
 * an order or nothing when the values are not comparable, and RelopHolds turns that order into a
 * yes or no. Malformed filters and operators out of range raise kInvalidCall, while a value that
 * is absent or cannot be converted simply does not match.
 */
#include "platform/ol/Restriction.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov::ol {
namespace {

bool IsText(uint16_t type) { return type == pt::kString8 || type == pt::kUnicode; }

template <typename T>
int Order(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

[[noreturn]] void BadFilter() { Raise(err::kInvalidCall, "ol.Items.Restrict"); }

std::optional<Date> ParseFilterDate(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
  // %n is not counted in sscanf's result, so 3 means all date fields were read. For "2024-03-05
  // 9:30" used is 10, the time part adds 5, and the total of 15 equals the length; leftover text
  // is rejected below.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) != 3) return std::nullopt;
  size_t at = static_cast<size_t>(used);
  if (at < text.size()) {
    int more = 0;
    if (std::sscanf(text.c_str() + at, " %2d:%2d%n", &h, &mi, &more) != 2) return std::nullopt;
    at += static_cast<size_t>(more);
    if (at < text.size()) {
      if (std::sscanf(text.c_str() + at, ":%2d%n", &s, &more) != 1) return std::nullopt;
      at += static_cast<size_t>(more);
    }
  }
  if (at != text.size()) return std::nullopt;
  try {
    return Date::FromParts(y, mo, d, h, mi, s);
  } catch (const Error&) {
    // FromParts raises on parts it refuses; that becomes "no date" so the caller reports a bad
    // filter instead.
    return std::nullopt;
  }
}

}  // namespace

std::optional<int> CompareValues(const PropValue& a, const PropValue& b) {
  // The two string types compare with each other, ignoring case; other types must be identical to
  // have an order.
  if (IsText(a.type) && IsText(b.type))
    return Order(os::text::Fold(a.value.ToString()), os::text::Fold(b.value.ToString()));
  if (a.type != b.type) return std::nullopt;
  switch (a.type) {
    case pt::kBinary:
      return Order(a.value.ToString(), b.value.ToString());
    case pt::kBoolean:
      return Order(a.value.ToBool() ? 1 : 0, b.value.ToBool() ? 1 : 0);
    case pt::kShort:
    case pt::kLong:
    case pt::kDouble:
    case pt::kCurrency:
    case pt::kAppTime:
    case pt::kSysTime:
      return Order(a.value.ToDouble(), b.value.ToDouble());
    default:
      return std::nullopt;
  }
}

bool RelopHolds(int relop, int cmp) {
  switch (relop) {
    case RELOP_LT:
      return cmp < 0;
    case RELOP_LE:
      return cmp <= 0;
    case RELOP_GT:
      return cmp > 0;
    case RELOP_GE:
      return cmp >= 0;
    case RELOP_EQ:
      return cmp == 0;
    case RELOP_NE:
      return cmp != 0;
    default:
      return false;
  }
}

Restriction Restriction::And(std::vector<Restriction> terms) {
  Restriction r(RES_AND);
  r.terms_ = std::move(terms);
  return r;
}

Restriction Restriction::Or(std::vector<Restriction> terms) {
  Restriction r(RES_OR);
  r.terms_ = std::move(terms);
  return r;
}

Restriction Restriction::Not(Restriction term) {
  Restriction r(RES_NOT);
  r.terms_.push_back(std::move(term));
  return r;
}

Restriction Restriction::Property(uint32_t tag, int relop, Variant value) {
  // Checked here because RelopHolds answers false for an unknown operator, which would hide the
  // mistake as a condition that never matches.
  if (relop < RELOP_LT || relop > RELOP_NE) Raise(err::kInvalidCall, "ol.Restriction");
  Restriction r(RES_PROPERTY);
  r.tag_ = tag;
  r.relop_ = relop;
  r.value_ = std::move(value);
  return r;
}

Restriction Restriction::Exist(uint32_t tag) {
  Restriction r(RES_EXIST);
  r.tag_ = tag;
  return r;
}

bool Restriction::Matches(const TagReader& read) const {
  switch (kind_) {
    case RES_AND:
      // Stops at the first failing term; with no terms the result is true, whereas an empty RES_OR
      // is false.
      for (const auto& t : terms_)
        if (!t.Matches(read)) return false;
      return true;
    case RES_OR:
      for (const auto& t : terms_)
        if (t.Matches(read)) return true;
      return false;
    case RES_NOT:
      return !terms_.front().Matches(read);
    case RES_EXIST:
      return read(tag_).has_value();
    case RES_PROPERTY: {
      const auto have = read(tag_);
      // An absent property fails even RELOP_NE, so Not around an equality test matches items
      // lacking the property, but a RELOP_NE test does not.
      if (!have) return false;
      PropValue want;
      try {
        // Converted to the stored value's type, since CompareValues gives no order across
        // differing non-text types.
        want = Coerce(have->type, value_);
      } catch (const Error&) {
        return false;
      }
      const auto cmp = CompareValues(*have, want);
      return cmp && RelopHolds(relop_, *cmp);
    }
    default:
      return false;
  }
}

ItemFilter ParseFilter(std::string_view text) {
  const std::string s(text);
  size_t at = 0;
  auto skip = [&] {
    while (at < s.size() && s[at] == ' ') ++at;
  };
  skip();
  std::string name;
  if (at < s.size() && s[at] == '[') {
    const size_t close = s.find(']', at);
    if (close == std::string::npos) BadFilter();
    name = s.substr(at + 1, close - at - 1);
    at = close + 1;
  } else {
    while (at < s.size() && (std::isalnum(static_cast<unsigned char>(s[at])) || s[at] == '_'))
      name.push_back(s[at++]);
  }
  ItemFilter f;
  f.member = FindMember(name);
  if (!f.member) BadFilter();
  skip();
  // Two-character operators come first: otherwise "<=" would match as "<" and leave "=" at the
  // head of the literal.
  static constexpr std::pair<std::string_view, int> kOps[] = {{"<>", RELOP_NE}, {"<=", RELOP_LE},
                                                              {">=", RELOP_GE}, {"=", RELOP_EQ},
                                                              {"<", RELOP_LT},  {">", RELOP_GT}};
  bool found = false;
  for (const auto& [op, relop] : kOps) {
    if (s.compare(at, op.size(), op) == 0) {
      f.relop = relop;
      at += op.size();
      found = true;
      break;
    }
  }
  if (!found) BadFilter();
  skip();
  const uint16_t type = TypeOf(*f.member);
  std::string rest = RTrim(s.substr(at));
  if (rest.size() >= 2 && rest.front() == '\'' && rest.back() == '\'') {
    std::string quoted;
    for (size_t i = 1; i + 1 < rest.size(); ++i) {
      if (rest[i] == '\'') {
        // A quote inside the literal must be doubled, so 'O''Brien' yields O'Brien. The bound
        // keeps the closing quote from serving as the second of a pair: 'a'' is rejected.
        if (i + 2 < rest.size() && rest[i + 1] == '\'')
          ++i;
        else
          BadFilter();
      }
      quoted.push_back(rest[i]);
    }
    if (type == pt::kSysTime || type == pt::kAppTime) {
      const auto d = ParseFilterDate(quoted);
      if (!d) BadFilter();
      f.literal = {type, *d};
    } else if (IsText(type)) {
      f.literal = {type, quoted};
    } else {
      BadFilter();
    }
    return f;
  }
  if (os::text::EqualsFolded(rest, "True") || os::text::EqualsFolded(rest, "False")) {
    if (type != pt::kBoolean) BadFilter();
    f.literal = {type, os::text::EqualsFolded(rest, "True")};
    return f;
  }
  char* end = nullptr;
  const double number = std::strtod(rest.c_str(), &end);
  // The whole remainder must be a number; the empty check is needed because strtod then stops at
  // the end too.
  if (rest.empty() || end != rest.c_str() + rest.size()) BadFilter();
  switch (type) {
    case pt::kBoolean:
      f.literal = {type, number != 0};
      break;
    case pt::kShort:
    case pt::kLong:
    case pt::kDouble:
    case pt::kCurrency:
      // Tagged kDouble whatever the member's numeric type, so 2.5 keeps its fraction against a
      // whole-number member; CompareValues orders it only against another kDouble.
      f.literal = {pt::kDouble, number};
      break;
    default:
      BadFilter();
  }
  return f;
}

}  // namespace tov::ol
