/*
 * Turns a stored item into a line-based text file and reads such a file back onto an item. Writing
 * goes from the item's property bag through PropLines and its other records through EncodeParts
 * into one text: a version line, a class line, prop lines, part records and a closing end line.
 * Reading splits and checks that text, decodes the values, and only then replaces the object's
 * content. Copying between items takes the same route in memory, so both paths share one set of
 * rules. The itemfile helpers come in pairs, a formatter and a strict parser, and a change to one
 * side has to be matched on the other.
 */
#include "platform/ol/ItemFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/MapiErrors.h"
#include "platform/os/FileErrors.h"
#include "platform/os/FileGroup.h"
#include "platform/os/PartFile.h"

namespace tov::ol {
namespace itemfile {
namespace {

constexpr std::string_view kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Raises the corrupt-data error and does not return, so callers may use a parsed optional right
// after the check that leads here.
[[noreturn]] void Damaged(const std::string& member) { RaiseMapi(hr::kCorruptData, member); }

// Always six characters, such as 0x0037 for 0x37. BagFromLines relies on that width when it tests
// for a size of 6.
std::string Hex4(uint32_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%04X", v & 0xFFFF);
  return buf;
}

// The text after the type on a prop line. ParseValue must accept each form made here: numbers,
// dates and hex stay bare, while strings are quoted, which is how the parser tells them apart.
std::string FormatValue(const PropValue& v) {
  switch (v.type) {
    case pt::kShort:
    case pt::kLong:
      return std::to_string(v.value.ToInt32());
    case pt::kDouble:
    case pt::kCurrency: {
      char buf[40];
      // Seventeen significant digits are enough for a double to read back as exactly the same
      // value.
      std::snprintf(buf, sizeof buf, "%.17g", v.value.ToDouble());
      return buf;
    }
    case pt::kBoolean:
      return v.value.ToBool() ? "1" : "0";
    case pt::kAppTime:
      return FormatDate(v.value.ToDate(), false);
    case pt::kSysTime:
      return FormatDate(v.value.ToDate(), true);
    case pt::kBinary:
      return ToHex(v.value.ToString());
    case pt::kMvString8: {
      const std::string all = v.value.ToString();
      // An empty list is the single token []. A list of a and b becomes [ "a" "b" ], with spaces
      // around the brackets so that Tokenize sees them as words of their own.
      if (all.empty()) return "[]";
      std::string out = "[";
      size_t at = 0;
      while (true) {
        const size_t next = all.find(kListSeparator, at);
        out += std::string(" ") +
               Quote(all.substr(at, next == std::string::npos ? std::string::npos : next - at));
        // The last element has no separator after it, so the loop ends here, after adding it. A
        // trailing separator therefore yields a final empty element and does not get lost.
        if (next == std::string::npos) break;
        at = next + 1;
      }
      return out + " ]";
    }
    default:
      return Quote(v.value.ToString());
  }
}

// The value of a prop line from its tokens after the type.
std::optional<PropValue> ParseValue(uint16_t type, const std::vector<Token>& tokens, size_t at) {
  if (type == pt::kMvString8) {
    if (at >= tokens.size() || tokens[at].quoted) return std::nullopt;
    std::string joined;
    // A flag, not a test for an empty joined string: with "" as the first element, joined is still
    // empty when the second arrives, and the separator between them would be dropped.
    bool first = true;
    const std::string& open = tokens[at].text;
    if (open == "[]" && at + 1 == tokens.size()) return PropValue{type, std::string()};
    if (open != "[") return std::nullopt;
    size_t i = at + 1;
    for (; i < tokens.size() && tokens[i].quoted; ++i) {
      if (!first) joined += kListSeparator;
      joined += tokens[i].text;
      first = false;
    }
    // The loop stops at the first bare token, which must be ] and the last one. The size test
    // comes first because i may already be past the end when the bracket is missing.
    if (i + 1 != tokens.size() || tokens[i].quoted || tokens[i].text != "]") return std::nullopt;
    return PropValue{type, joined};
  }
  // An empty binary is the type alone: nothing after it.
  if (type == pt::kBinary && at == tokens.size()) return PropValue{type, std::string()};
  // Every remaining type takes exactly one token, so a missing value or extra words make the line
  // invalid.
  if (at + 1 != tokens.size()) return std::nullopt;
  const Token& t = tokens[at];
  switch (type) {
    case pt::kShort:
    case pt::kLong: {
      const auto n = ParseInt(t.text);
      if (!n || t.quoted) return std::nullopt;
      if (type == pt::kShort) return PropValue{type, static_cast<int16_t>(*n)};
      return PropValue{type, *n};
    }
    case pt::kDouble:
    case pt::kCurrency: {
      char* end = nullptr;
      const double d = std::strtod(t.text.c_str(), &end);
      // The whole token has to be consumed: 1.5x stops at the x and is refused.
      if (t.quoted || t.text.empty() || end != t.text.c_str() + t.text.size()) return std::nullopt;
      return PropValue{type, d};
    }
    case pt::kBoolean:
      if (t.quoted || (t.text != "0" && t.text != "1")) return std::nullopt;
      return PropValue{type, t.text == "1"};
    case pt::kAppTime:
    case pt::kSysTime: {
      const bool utc = !t.text.empty() && t.text.back() == 'Z';
      // The Z has to agree with the type: required for kSysTime, refused for kAppTime. ParseDate
      // drops the letter without reporting it, so the check can only be made here.
      if (t.quoted || utc != (type == pt::kSysTime)) return std::nullopt;
      const auto d = ParseDate(t.text);
      if (!d) return std::nullopt;
      return PropValue{type, *d};
    }
    case pt::kBinary: {
      const auto bytes = FromHex(t.text);
      if (t.quoted || !bytes) return std::nullopt;
      return PropValue{type, *bytes};
    }
    case pt::kString8:
    case pt::kUnicode:
      if (!t.quoted) return std::nullopt;
      // Both string types come back as kString8, so a kUnicode property changes its type on the
      // way through a file.
      return PropValue{pt::kString8, t.text};
    default:
      return std::nullopt;
  }
}

}  // namespace

// Keeps any text on one line, since line breaks would otherwise split the record. Tokenize undoes
// exactly these escapes and refuses others, so a new one must be added in both places.
std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
          out += buf;
        } else {
          out.push_back(c);
        }
    }
  }
  return out + "\"";
}

// Splits a line at spaces outside quotes and resolves escapes. Returns nullopt for an unclosed
// quote, an unknown or cut-off escape, or text right after a closing quote. An empty line gives an
// empty list, so callers must check the count before indexing.
std::optional<std::vector<Token>> Tokenize(std::string_view line) {
  std::vector<Token> out;
  size_t at = 0;
  while (at < line.size()) {
    if (line[at] == ' ') {
      ++at;
      continue;
    }
    Token t;
    // A bare word may end in a quoted part: {GUID}"name" is one token.
    const size_t word_end = std::min(line.find_first_of(" \"", at), line.size());
    t.text.append(line.substr(at, word_end - at));
    at = word_end;
    if (at < line.size() && line[at] == '"') {
      // Text directly before the quote makes this one token that counts as bare: {GUID}"a b" gives
      // the text {GUID}"a b with quoted false. A token that starts with the quote holds only its
      // content and is marked quoted, even when that content is empty.
      const bool glued = !t.text.empty();
      std::string quoted;
      ++at;
      bool closed = false;
      while (at < line.size()) {
        const char c = line[at++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c != '\\') {
          quoted.push_back(c);
          continue;
        }
        if (at >= line.size()) return std::nullopt;
        const char e = line[at++];
        switch (e) {
          case '"':
          case '\\':
            quoted.push_back(e);
            break;
          case 'r':
            quoted.push_back('\r');
            break;
          case 'n':
            quoted.push_back('\n');
            break;
          case 't':
            quoted.push_back('\t');
            break;
          case 'u': {
            if (at + 4 > line.size()) return std::nullopt;
            const auto bytes = FromHex(line.substr(at, 4));
            if (!bytes) return std::nullopt;
            const unsigned code = (static_cast<unsigned char>((*bytes)[0]) << 8) |
                                  static_cast<unsigned char>((*bytes)[1]);
            at += 4;
            // UTF-8 of the code point (the basic plane).
            if (code < 0x80) {
              quoted.push_back(static_cast<char>(code));
            } else if (code < 0x800) {
              quoted.push_back(static_cast<char>(0xC0 | (code >> 6)));
              quoted.push_back(static_cast<char>(0x80 | (code & 0x3F)));
            } else {
              quoted.push_back(static_cast<char>(0xE0 | (code >> 12)));
              quoted.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
              quoted.push_back(static_cast<char>(0x80 | (code & 0x3F)));
            }
            break;
          }
          default:
            return std::nullopt;
        }
      }
      if (!closed) return std::nullopt;
      if (glued) {
        t.text.push_back('"');  // the name keeps its opening quote as a mark
        t.text += quoted;
      } else {
        t.text = std::move(quoted);
        t.quoted = true;
      }
      // A closing quote must be followed by a space or the end of the line, so "a"b is refused and
      // not read as two tokens.
      if (at < line.size() && line[at] != ' ') return std::nullopt;
    }
    out.push_back(std::move(t));
  }
  return out;
}

std::string FormatDate(Date d, bool utc) {
  const int64_t ms = os::date::DateToUtcMs(d);
  // Rounds to the nearest second, halves away from zero, because the text has no fraction. 1999 ms
  // gives 2499 / 1000 * 1000 = 2000, and -1500 ms gives -2000; integer division truncates toward
  // zero, hence the different sign of the 500.
  const int64_t whole = (ms >= 0 ? ms + 500 : ms - 500) / 1000 * 1000;
  const Date r = os::date::UtcMsToDate(whole);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%s", r.Year(), r.Month(), r.Day(),
                r.Hour(), r.Minute(), r.Second(), utc ? "Z" : "");
  return buf;
}

// Accepts only the fixed form 2024-02-29T13:05:00, with or without a final Z. Anything else gives
// nullopt, never an exception.
std::optional<Date> ParseDate(std::string_view text) {
  if (!text.empty() && text.back() == 'Z') text.remove_suffix(1);
  // The length test has to stay first: it guarantees that the fixed positions read here and in num
  // exist.
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':')
    return std::nullopt;
  auto num = [&](size_t at, size_t len) -> std::optional<int> {
    int v = 0;
    for (size_t i = at; i < at + len; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  const auto y = num(0, 4), mo = num(5, 2), da = num(8, 2), h = num(11, 2), mi = num(14, 2),
             s = num(17, 2);
  if (!y || !mo || !da || !h || !mi || !s || *mo < 1 || *mo > 12 || *da < 1 || *da > 31 ||
      *h > 23 || *mi > 59 || *s > 59)
    return std::nullopt;
  // A day its month does not have (the 30th of February) is no date.
  try {
    return Date::FromParts(*y, *mo, *da, *h, *mi, *s);
  } catch (const Error&) {
    return std::nullopt;
  }
}

// Plain decimal with an optional minus sign; no plus sign, spaces or hex. Empty text, a lone minus
// and values outside 32 bits give nullopt.
std::optional<int32_t> ParseInt(std::string_view text) {
  if (text.empty()) return std::nullopt;
  size_t at = text[0] == '-' ? 1 : 0;
  if (at == text.size()) return std::nullopt;
  int64_t v = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return std::nullopt;
    v = v * 10 + (text[at] - '0');
    // Checked after each digit, so v cannot overflow 64 bits however long the text is. The limit
    // is one above the largest int32 to let -2147483648 through; the test after the sign is
    // applied refuses the positive 2147483648.
    if (v > 0x80000000LL) return std::nullopt;
  }
  if (text[0] == '-') v = -v;
  if (v > 0x7FFFFFFFLL) return std::nullopt;
  return static_cast<int32_t>(v);
}

std::string Base64(std::string_view bytes) {
  std::string out;
  size_t i = 0;
  // Written as i + 2 < size, not i < size - 2, since the unsigned subtraction would wrap for
  // inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t n = static_cast<uint8_t>(bytes[i]) << 16 |
                       static_cast<uint8_t>(bytes[i + 1]) << 8 | static_cast<uint8_t>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(kBase64[(n >> s) & 63]);
  }
  if (i + 1 == bytes.size()) {
    const uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
    // One byte left over: M is 0x4D, whose top six bits are 19 and remaining two bits, shifted up,
    // are 16, giving TQ==.
    out += {kBase64[(n >> 18) & 63], kBase64[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const uint32_t n = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1])
                                                                  << 8;
    out += {kBase64[(n >> 18) & 63], kBase64[(n >> 12) & 63], kBase64[(n >> 6) & 63], '='};
  }
  return out;
}

// Strict inverse of Base64: the length must be a multiple of four, and line breaks or other
// characters outside the alphabet give nullopt. Empty text gives an empty string, not a failure.
std::optional<std::string> FromBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // Each character's value, 64 for one outside the alphabet.
  static const std::array<uint8_t, 256> kValue = [] {
    std::array<uint8_t, 256> value{};
    value.fill(64);
    for (size_t i = 0; i < kBase64.size(); ++i)
      value[static_cast<unsigned char>(kBase64[i])] = static_cast<uint8_t>(i);
    return value;
  }();
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t n = 0;
    int pad = 0;
    for (size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      uint32_t v = 0;
      // Padding counts only in the last two places of the last group. Once one = is seen, a normal
      // character after it is refused, so TQ=A fails.
      if (c == '=' && i + 4 == text.size() && j >= 2) {
        ++pad;
      } else {
        if (pad) return std::nullopt;
        v = kValue[static_cast<unsigned char>(c)];
        if (v == 64) return std::nullopt;
      }
      n = n << 6 | v;
    }
    // Each cast keeps the low eight bits, so the higher bytes need no masking. Two pads leave one
    // byte of the group, one pad leaves two.
    out.push_back(static_cast<char>(n >> 16));
    if (pad < 2) out.push_back(static_cast<char>(n >> 8));
    if (pad < 1) out.push_back(static_cast<char>(n));
  }
  return out;
}

// One prop line per property, with the numbered ones first in the bag's order and then the named
// ones sorted by their key. Sorting by key keeps the order independent of the IDs a store happens
// to give its named properties.
std::vector<std::string> PropLines(ProfileStore& ps, int store, const PropertyBag& bag) {
  std::vector<std::string> plain;
  std::vector<std::pair<std::string, std::string>> named;  // sort key, line
  const StoreInfo& s = ps.store(store);
  for (const auto& [id, value] : bag) {
    if (IsInternalProp(id) || id == PropId(tag::kMessageClass) || id == PropId(tag::kEntryId) ||
        id == PropId(tag::kCreationTime) || id == PropId(tag::kLastModificationTime))
      continue;
    const std::string text = FormatValue(value);
    // Only an empty binary formats to no text, and then the separating space is left out as well,
    // so the line ends with the type.
    const std::string rest = std::string(" ") + Hex4(value.type) + (text.empty() ? "" : " ") + text;
    if (id < 0x8000) {
      plain.push_back(std::string("prop ") + Hex4(id) + rest);
      continue;
    }
    // IDs from 0x8000 up have meaning only through this store's table, so the line carries the key
    // and not the number. An ID without an entry there is left out.
    const auto key = s.named_by_id.find(id);
    if (key == s.named_by_id.end()) continue;
    const NamedKey& k = key->second;
    const std::string spec =
        k.lid >= 0 ? k.guid + Hex4(static_cast<uint32_t>(k.lid)) : k.guid + Quote(k.name);
    // Long IDs before names within a set, each in order.
    char order[16];
    // Zero padding makes text order match number order: long IDs 5 and 12 give 000005 and 000012,
    // while every name gives 100000 and is then ordered by the name that follows.
    std::snprintf(order, sizeof order, "%c%05d", k.lid >= 0 ? '0' : '1', std::max(k.lid, 0));
    named.emplace_back(k.guid + order + k.name, std::string("prop ") + spec + rest);
  }
  std::sort(named.begin(), named.end());
  for (auto& [key, line] : named) plain.push_back(std::move(line));
  return plain;
}

// Reverses PropLines for the given store and raises the corrupt-data error on the first line it
// cannot read. When a property occurs twice, the later line wins.
PropertyBag BagFromLines(ProfileStore& ps, int store, const std::vector<std::string>& lines,
                         const std::string& member) {
  PropertyBag bag;
  for (const std::string& line : lines) {
    const auto tokens = Tokenize(line);
    if (!tokens || tokens->size() < 3 || (*tokens)[0].text != "prop" || (*tokens)[0].quoted)
      Damaged(member);
    const std::string& spec = (*tokens)[1].text;
    // The test for six characters starting with 0x leaves four digits for FromHex, hence the two
    // bytes combined below: 0x0003 gives 00 and 03, so type 3.
    const auto type_bytes = (*tokens)[2].text.size() == 6 && (*tokens)[2].text.starts_with("0x")
                                ? FromHex((*tokens)[2].text.substr(2))
                                : std::nullopt;
    if (!type_bytes || (*tokens)[1].quoted) Damaged(member);
    const uint16_t type = static_cast<uint16_t>(static_cast<uint8_t>((*type_bytes)[0]) << 8 |
                                                static_cast<uint8_t>((*type_bytes)[1]));
    const auto value = ParseValue(type, *tokens, 3);
    if (!value) Damaged(member);
    uint16_t id = 0;
    if (spec.starts_with("0x") && spec.size() == 6) {
      const auto b = FromHex(spec.substr(2));
      if (!b) Damaged(member);
      id =
          static_cast<uint16_t>(static_cast<uint8_t>((*b)[0]) << 8 | static_cast<uint8_t>((*b)[1]));
      // A bare number is refused from 0x8000 up, because such an ID belongs to one store; the file
      // has to give the key instead.
      if (id >= 0x8000 || IsInternalProp(id)) Damaged(member);
    } else if (spec.size() > 38 && spec[0] == '{') {
      // The first 38 characters are the set's GUID with its braces. What follows is either the
      // opening quote that Tokenize kept, then the name, or a long ID such as 0x0005.
      const std::string guid = spec.substr(0, 38);
      const std::string rest = spec.substr(38);
      NamedKey key;
      try {
        if (rest.starts_with("\"")) {
          key = NamedKey::ByName(guid, rest.substr(1));
        } else if (rest.starts_with("0x") && rest.size() == 6) {
          const auto b = FromHex(rest.substr(2));
          if (!b) Damaged(member);
          key = NamedKey::ById(guid,
                               static_cast<uint8_t>((*b)[0]) << 8 | static_cast<uint8_t>((*b)[1]));
        } else {
          Damaged(member);
        }
      } catch (const Error&) {
        // An Error thrown while the key is built ends as the same corrupt-data error as every
        // other bad line.
        Damaged(member);
      }
      // The number comes from the target store's own table, so the same key may get a different ID
      // here than in the store the text came from.
      id = ps.NamedId(store, key, true);
    } else {
      Damaged(member);
    }
    bag[id] = *value;
  }
  return bag;
}

}  // namespace itemfile

namespace {

std::string StoreUid(const ProfileStore& ps, int store) {
  const auto& uid = ps.store(store).uid;
  return std::string(uid.begin(), uid.end());
}

// Links keep their contact's entry ID only within the store that has it.
void LocalizeLinks(ItemParts& parts, const ProfileStore& ps, int store) {
  const std::string uid = StoreUid(ps, store);
  for (LinkRow& link : parts.links) {
    const auto bytes = FromHex(link.entry_id);
    // An ID survives only if it decodes to 28 bytes and bytes 4 to 19 equal this store's uid.
    // Otherwise just the ID is emptied; the link or member row itself stays.
    if (!bytes || bytes->size() != 28 || bytes->substr(4, 16) != uid) link.entry_id.clear();
  }
  for (MemberRow& m : parts.members) {
    const auto bytes = FromHex(m.contact_entry_id);
    if (!bytes || bytes->size() != 28 || bytes->substr(4, 16) != uid) m.contact_entry_id.clear();
  }
}

}  // namespace

// Builds the complete text in the order ParseItemFile expects. Part records must follow the prop
// lines, because once the first one is read, everything up to the end line counts as parts. An
// item without a message class is written as IPM.Note.
std::string ItemFileText(LiveObject& live, const std::string& member) {
  ProfileStore& ps = live.store();
  const int store = live.store_index(member);
  const PropertyBag& bag = live.Bag(member);
  const auto mc = Lookup(bag, tag::kMessageClass);
  std::string out = std::string(kItemFileVersion) + "\n";
  out += std::string("class ") + itemfile::Quote(mc ? mc->value.ToString() : "IPM.Note") + "\n";
  for (const std::string& line : itemfile::PropLines(ps, store, bag)) out += line + "\n";
  // The file keeps the recurrence record its readers know: without the end
  // kind, which the count and the end date tell.
  for (const std::string& line : EncodeParts(ReadParts(live, member), false)) out += line + "\n";
  out += "end\n";
  return out;
}

void SaveItemFile(LiveObject& live, std::string_view path, int32_t format,
                  const std::string& member) {
  if (format != kItemFileFormat) Raise(err::kInvalidCall, "ol." + member);
  // The text is complete before the target is located or written, so an error while reading the
  // item leaves an existing file as it was.
  const std::string text = ItemFileText(live, member);
  const os::FileSystem& files = live.store().machine().files();
  const os::FileSystem::Place target = files.Locate(path, true, ("ol." + member).c_str());
  // A message's companion: on disk and in place with the message's other files.
  if (os::FileGroup* message = os::FileGroup::Open(files)) {
    // With a file group open, the write goes through the group and returns here, skipping the
    // barrier and the separate write below.
    if (const int e = message->Write(target, text, 0644); e != 0)
      Raise(os::VbFileError(e, true), "ol." + member);
    return;
  }
  // The file describes the item as the store holds it: that reaches the disk first.
  files.Barrier();
  // Item files go to shared folders: a fresh part file, never one planted there.
  if (const int e = os::WriteWholeFileAt(target.dir(), target.name(), text, 0644); e != 0)
    Raise(os::VbFileError(e, true), "ol." + member);
}

namespace {

// A file split into its sections but not yet decoded: props and parts still hold raw lines, whose
// values are checked later in ApplyContent.
struct FileContent {
  std::string message_class;
  std::vector<std::string> props;
  std::vector<std::string> parts;
};

// Checks the frame only: version line, class line, order of the sections and the end line. Any
// breach raises the corrupt-data error.
FileContent ParseItemFile(const std::string& text, const std::string& member) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(at, nl - at);
    // Accepts files whose line ends were changed to CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    at = nl + 1;
  }
  if (lines.empty() || lines[0] != kItemFileVersion) RaiseMapi(hr::kCorruptData, member);
  FileContent c;
  size_t i = 1;
  if (i < lines.size()) {
    const auto t = itemfile::Tokenize(lines[i]);
    if (t && t->size() == 2 && (*t)[0].text == "class" && (*t)[1].quoted) {
      c.message_class = (*t)[1].text;
      ++i;
    }
  }
  // Reached for a missing or malformed class line and also for an empty class name.
  if (c.message_class.empty()) RaiseMapi(hr::kCorruptData, member);
  bool ended = false;
  for (; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line == "end") {
      ended = true;
      ++i;
      break;
    }
    // A prop line counts as the item's own only before the first part record. Later ones go to the
    // parts, since those records can contain property lines themselves, as the exceptions do.
    if (line.starts_with("prop ") && c.parts.empty())
      c.props.push_back(line);
    else if (IsPartsRecord(line) || !c.parts.empty())
      c.parts.push_back(line);
    else
      RaiseMapi(hr::kCorruptData, member);
  }
  for (; i < lines.size(); ++i)
    if (!lines[i].empty()) RaiseMapi(hr::kCorruptData, member);
  // Without the end line the text may have been cut short, so it is refused even if every line so
  // far was valid.
  if (!ended) RaiseMapi(hr::kCorruptData, member);
  return c;
}

FileContent ReadItemFile(ProfileStore& ps, std::string_view path, const std::string& member) {
  const os::FileSystem::Place place =
      ps.machine().files().Locate(path, false, ("ol." + member).c_str());
  std::string bytes;
  if (const int e = os::ReadWholeFileAt(place.dir(), place.name(), place.guarded(), &bytes);
      e != 0) {
    std::error_code ec;
    // Decides which error to raise: 75 if the path exists but could not be read, 53 if not. The
    // error_code overload keeps the check from throwing, and a check that fails counts as not
    // existing.
    const bool exists = std::filesystem::exists(place.native, ec);
    Raise(exists ? 75 : 53, "ol." + member);
  }
  return ParseItemFile(bytes, member);
}

// Everything but identity and times from the content onto the object; a
// list's members from the content unless the object keeps its own.
void ApplyContent(LiveObject& live, const FileContent& c, const std::string& member,
                  bool keep_members = false) {
  ProfileStore& ps = live.store();
  const int store = live.store_index(member);
  // Parse everything before touching the object: a damaged file changes nothing.
  ItemParts parts = DecodeParts(c.parts, member);
  // Read while the object is still unchanged. The kept members replace those from the content and
  // pass through LocalizeLinks like any others.
  if (keep_members) parts.members = ReadParts(live, member).members;
  LocalizeLinks(parts, ps, store);
  PropertyBag bag = itemfile::BagFromLines(ps, store, c.props, member);
  // The result is thrown away: this run only makes a bad line inside an exception raise now,
  // before the object is changed.
  for (const ExceptionRow& e : parts.exceptions) itemfile::BagFromLines(ps, store, e.lines, member);
  // The IDs are collected first because Remove changes the bag, which must not happen while it is
  // being iterated.
  std::vector<uint16_t> old;
  for (const auto& [id, value] : live.Bag(member)) old.push_back(id);
  for (const uint16_t id : old)
    if (id != PropId(tag::kEntryId) && id != PropId(tag::kCreationTime) &&
        id != PropId(tag::kLastModificationTime))
      live.Remove(id, member);
  live.Write(PropId(tag::kMessageClass), {pt::kString8, c.message_class}, member);
  for (auto& [id, value] : bag) live.Write(id, std::move(value), member);
  WriteParts(live, parts, member);
}

}  // namespace

void ImportItemFile(LiveObject& live, std::string_view path, int32_t format,
                    const std::string& member) {
  if (format != kItemFileFormat) Raise(err::kInvalidCall, "ol." + member);
  // The file is read and its frame checked before ApplyContent starts, so an unreadable file
  // leaves the object unchanged.
  ApplyContent(live, ReadItemFile(live.store(), path, member), member);
}

// Without with_members the target keeps its own member list, while the rest of its content is
// replaced. The source is turned into text in full before the target is changed.
void CopyItemContent(LiveObject& from, LiveObject& to, const std::string& member,
                     bool with_members) {
  // By way of the item file's text: named properties map into the target's
  // store, and what belongs to the store stays behind, as for an import.
  ApplyContent(to, ParseItemFile(ItemFileText(from, member), member), member, !with_members);
}

}  // namespace tov::ol
