/*
 * Keeps an item's recipients, user properties, attachments, links, members, recurrence and
 * exceptions as lines of text joined in one property of the live object's bag. EncodeParts and
 * DecodeParts convert between rows and lines and must agree on field order, since fields carry no
 * names. WriteParts and ReadParts add the property access, and ReadParts keeps recent decodings
 * per thread. PrepareSave, registered as the store's save hook, reads the parts back to bring the
 * stored recurring flag in line with the pattern. Malformed text raises kCorruptData; a partial
 * result is not returned.
 */
#include "platform/ol/ItemParts.h"

#include <algorithm>
#include <deque>
#include <string>

#include "platform/ol/Catalogue.h"
#include "platform/ol/ItemFile.h"
#include "platform/ol/MapiErrors.h"
#include "platform/ol/Recurrence.h"
#include "platform/ol/SaveHook.h"

namespace tov::ol {
namespace {

using itemfile::FormatDate;
using itemfile::Quote;
using itemfile::Token;

std::string Bool(bool b) { return b ? "1" : "0"; }
std::string Int(int32_t n) { return std::to_string(n); }

// Callers dereference an optional straight after their check, which holds only because this does
// not return.
[[noreturn]] void Damaged(const std::string& member) { RaiseMapi(hr::kCorruptData, member); }

// Reads the fields of one record, in order, raising on any mismatch.
class Fields {
 public:
  // The count leaves out the record word, so a userprop of 2 fields needs 3 tokens. This one check
  // is what lets Next go without a bounds test. Both arguments are kept by reference and must
  // outlive the reader.
  Fields(const std::vector<Token>& tokens, size_t count, const std::string& member)
      : tokens_(tokens), member_(member) {
    if (tokens.size() != count + 1) Damaged(member);
  }
  int32_t Int() {
    const Token& t = Next();
    const auto n = itemfile::ParseInt(t.text);
    if (t.quoted || !n) Damaged(member_);
    return *n;
  }
  bool Bool() {
    const Token& t = Next();
    if (t.quoted || (t.text != "0" && t.text != "1")) Damaged(member_);
    return t.text == "1";
  }
  std::string Text() {
    const Token& t = Next();
    if (!t.quoted) Damaged(member_);
    return t.text;
  }
  // A date ending in Z is refused, as these records hold dates without a zone mark. The last
  // character is looked at only once the text has parsed.
  Date When() {
    const Token& t = Next();
    const auto d = itemfile::ParseDate(t.text);
    if (t.quoted || !d || t.text.back() == 'Z') Damaged(member_);
    return *d;
  }
  // A bare word; "-" reads as empty.
  std::string Word() {
    const Token& t = Next();
    if (t.quoted) Damaged(member_);
    return t.text == "-" ? std::string() : t.text;
  }

 private:
  // Steps before reading, so the first call yields token 1 and skips the record word. A record
  // must not read more fields than the count it gave the constructor.
  const Token& Next() { return tokens_[++at_]; }
  const std::vector<Token>& tokens_;
  const std::string& member_;
  size_t at_ = 0;
};

// An exception is known by its "begin" line alone; its "prop" lines and "end exception" are not
// matched here, so a caller has to follow the block itself.
constexpr std::string_view kRecords[] = {"recipient", "userprop",   "attach", "link",
                                         "member",    "recurrence", "begin"};

}  // namespace

bool IsPartsRecord(std::string_view line) {
  // The word must end the line or be followed by a space, so "linked x" is not taken for a link.
  for (const std::string_view r : kRecords)
    if (line.starts_with(r) && (line.size() == r.size() || line[r.size()] == ' ')) return true;
  return false;
}

std::vector<std::string> EncodeParts(const ItemParts& p, bool end_kind) {
  std::vector<std::string> out;
  for (const auto& r : p.recipients)
    out.push_back("recipient " + Int(r.type) + " " + Quote(r.name) + " " + Quote(r.address) + " " +
                  Quote(r.address_type) + " " + Bool(r.resolved));
  for (const auto& u : p.user_props) out.push_back("userprop " + Quote(u.name) + " " + Int(u.type));
  // Empty content is written as "-", since leaving the field out would change the token count and
  // make the record unreadable.
  for (const auto& a : p.attachments)
    out.push_back("attach " + Int(a.number) + " " + Int(a.method) + " " + Int(a.position) + " " +
                  Quote(a.file_name) + " " + Quote(a.display_name) + " " + Bool(a.picture) + " " +
                  (a.bytes.empty() ? std::string("-") : itemfile::Base64(a.bytes)));
  for (const auto& l : p.links)
    out.push_back("link " + Quote(l.name) + " " + (l.entry_id.empty() ? "-" : l.entry_id));
  for (const auto& m : p.members)
    out.push_back("member " + Quote(m.name) + " " + Quote(m.address) + " " + Quote(m.address_type) +
                  " " + (m.contact_entry_id.empty() ? "-" : m.contact_entry_id) + " " +
                  Int(m.address_index));
  // The zone is written last, and only when there is one. Its quotes tell it apart from the bare 0
  // or 1 before it.
  if (const auto& r = p.recurrence) {
    out.push_back("recurrence " + Int(r->recurrence_type) + " " + Int(r->interval) + " " +
                  Int(r->day_of_week_mask) + " " + Int(r->day_of_month) + " " + Int(r->instance) +
                  " " + Int(r->month_of_year) + " " + Int(r->occurrences) + " " +
                  Bool(r->no_end_date) + " " + FormatDate(r->pattern_start_date, false) + " " +
                  FormatDate(r->pattern_end_date, false) + " " + FormatDate(r->start_time, false) +
                  " " + FormatDate(r->end_time, false) + " " + Int(r->duration) + " " +
                  Bool(r->regenerate) + (end_kind ? " " + Bool(r->counted) : std::string()) +
                  (r->zone.empty() ? std::string() : " " + Quote(r->zone)));
  }
  // The item's lines go out verbatim. DecodeParts accepts them only if each begins with "prop ",
  // and accepts none for a deleted occurrence.
  for (const auto& e : p.exceptions) {
    out.push_back("begin exception " + FormatDate(e.original_date, false) + " " + Bool(e.deleted));
    out.insert(out.end(), e.lines.begin(), e.lines.end());
    out.push_back("end exception");
  }
  return out;
}

ItemParts DecodeParts(const std::vector<std::string>& lines, const std::string& member) {
  ItemParts p;
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto tokens = itemfile::Tokenize(lines[i]);
    if (!tokens || tokens->empty() || (*tokens)[0].quoted) Damaged(member);
    const std::string& record = (*tokens)[0].text;
    if (record == "recipient") {
      Fields f(*tokens, 5, member);
      RecipientRow r;
      r.type = f.Int();
      r.name = f.Text();
      r.address = f.Text();
      r.address_type = f.Text();
      r.resolved = f.Bool();
      p.recipients.push_back(std::move(r));
    } else if (record == "userprop") {
      Fields f(*tokens, 2, member);
      UserPropRow u;
      u.name = f.Text();
      u.type = f.Int();
      p.user_props.push_back(std::move(u));
    } else if (record == "attach") {
      Fields f(*tokens, 7, member);
      AttachmentRow a;
      a.number = f.Int();
      a.method = f.Int();
      a.position = f.Int();
      a.file_name = f.Text();
      a.display_name = f.Text();
      a.picture = f.Bool();
      const std::string data = f.Word();
      const auto bytes = itemfile::FromBase64(data);
      if (!bytes) Damaged(member);
      a.bytes = *bytes;
      p.attachments.push_back(std::move(a));
    } else if (record == "link") {
      Fields f(*tokens, 2, member);
      LinkRow l;
      l.name = f.Text();
      l.entry_id = f.Word();
      p.links.push_back(std::move(l));
    } else if (record == "member") {
      Fields f(*tokens, 5, member);
      MemberRow m;
      m.name = f.Text();
      m.address = f.Text();
      m.address_type = f.Text();
      m.contact_entry_id = f.Word();
      m.address_index = f.Int();
      // The same range AddContact takes: 0 to 2 for e-mail addresses, 3 to 5 for faxes.
      if (m.address_index < 0 || m.address_index > 5) Damaged(member);
      p.members.push_back(std::move(m));
    } else if (record == "recurrence") {
      if (p.recurrence) Damaged(member);
      // The series' zone comes last, quoted; records written before zones
      // were kept have none.
      std::vector<Token> fields = *tokens;
      std::string zone;
      // The zone has to come off before the tokens are counted. The word and 14 fields make 15
      // tokens; an end kind or a zone alone both make 16, and both make 17. Once a quoted last
      // token is removed, 16 can only mean that the end kind is there.
      if (fields.size() > 15 && fields.back().quoted) {
        zone = fields.back().text;
        fields.pop_back();
      }
      // Item files and records written before the end kind was kept have 14
      // fields: a count whose last day is the end date ended the series.
      const bool with_end_kind = fields.size() == 16;
      Fields f(fields, with_end_kind ? 15 : 14, member);
      RecurrenceRow r;
      r.recurrence_type = f.Int();
      r.interval = f.Int();
      r.day_of_week_mask = f.Int();
      r.day_of_month = f.Int();
      r.instance = f.Int();
      r.month_of_year = f.Int();
      r.occurrences = f.Int();
      r.no_end_date = f.Bool();
      r.pattern_start_date = f.When();
      r.pattern_end_date = f.When();
      r.start_time = f.When();
      r.end_time = f.When();
      r.duration = f.Int();
      r.regenerate = f.Bool();
      // Without a stored end kind it is inferred, so the fields above must be filled first. A
      // positive count with an end is counted if the end date is unset or is the day of the last
      // occurrence: if the tenth falls on 12 March, an end date of 12 March means counted and 14
      // March means dated.
      if (with_end_kind)
        r.counted = f.Bool();
      else
        r.counted = r.occurrences > 0 && !r.no_end_date &&
                    (r.pattern_end_date >= Date::NoDate() ||
                     recurrence::NthDay(r, r.occurrences) == r.pattern_end_date.DatePart());
      r.zone = std::move(zone);
      p.recurrence = r;
    } else if (record == "begin") {
      if (tokens->size() != 4 || (*tokens)[1].text != "exception") Damaged(member);
      // Drops the word "exception", leaving the record word and two fields that Fields expects.
      std::vector<Token> rest = {(*tokens)[0], (*tokens)[2], (*tokens)[3]};
      Fields f(rest, 2, member);
      ExceptionRow e;
      e.original_date = f.When();
      e.deleted = f.Bool();
      // Advances the outer index too: it stops on "end exception", which the outer loop then steps
      // over. The property lines are checked by prefix only.
      for (++i; i < lines.size() && lines[i] != "end exception"; ++i) {
        if (!lines[i].starts_with("prop ")) Damaged(member);
        e.lines.push_back(lines[i]);
      }
      // Reaching the end of the lines means the block was never closed.
      if (i == lines.size() || (e.deleted && !e.lines.empty())) Damaged(member);
      p.exceptions.push_back(std::move(e));
    } else {
      Damaged(member);
    }
  }
  // Outlook lists the exceptions by their planned date, whatever order an
  // item file gives them in.
  std::stable_sort(p.exceptions.begin(), p.exceptions.end(),
                   [](const ExceptionRow& a, const ExceptionRow& b) {
                     // Exceptions with equal dates keep the order of the text, because the sort is
                     // stable.
                     return a.original_date < b.original_date;
                   });
  return p;
}

// Returns a copy, so changes take effect only through WriteParts. A missing property, or one that
// is not a string, reads as no parts.
ItemParts ReadParts(LiveObject& live, const std::string& member) {
  const PropertyBag& bag = live.Bag(member);
  const auto v = bag.find(kPartsId);
  if (v == bag.end() || (v->second.type != pt::kString8 && v->second.type != pt::kUnicode))
    return {};
  std::string text = v->second.value.ToString();
  // A handle reads the parts member by member (the attachments' count,
  // then each one's name and size): the last records decoded are kept by
  // their text, so that a large attachment is not decoded at every read.
  struct Decoded {
    std::string text;
    ItemParts parts;
  };
  constexpr size_t kKept = 4;
  // One cache per thread, so no lock is needed. The whole text is the key, so a write needs no
  // invalidation: changed text just misses.
  thread_local std::deque<Decoded> decoded;
  for (const Decoded& d : decoded)
    if (d.text == text) return d.parts;
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    // The last line needs no newline after it: "a\nb" gives two lines, and so does "a\nb\n".
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  ItemParts parts = DecodeParts(lines, member);
  // Drops the entry decoded longest ago; a hit does not move an entry forward. Damaged text raises
  // before this point and is never kept.
  if (decoded.size() == kKept) decoded.pop_back();
  decoded.push_front({std::move(text), parts});
  return parts;
}

void WriteParts(LiveObject& live, const ItemParts& parts, const std::string& member) {
  // No parts means no property, which ReadParts turns back into empty parts.
  if (parts.empty()) {
    live.Remove(kPartsId, member);
    return;
  }
  std::string text;
  for (const std::string& line : EncodeParts(parts)) {
    if (!text.empty()) text += "\n";
    text += line;
  }
  live.Write(kPartsId, {pt::kString8, text}, member);
}

void PrepareSave(LiveObject& live, const std::string& member) {
  if (live.kind() != RecordKind::Item) return;
  // Comes before the class check, so it is cleared for items of every class.
  live.requested_series_end().reset();
  const auto mc = Lookup(live.Bag(member), tag::kMessageClass);
  const uint32_t kind = ClassOf(mc ? mc->value.ToString() : std::string()).kind;
  if (!(kind & (kind::kAppointment | kind::kTask))) return;
  const Member* m = FindMember("IsRecurring", kind);
  // The numeric name is the upper half of the catalogue tag: 0x8123000B would give 0x8123. The
  // store maps it to its own property id, so the tag cannot be used directly.
  const uint16_t id = live.store().NamedId(
      live.store_index(member), NamedKey::ById(m->set, static_cast<int32_t>(m->tag >> 16)), true);
  const PropValue want{pt::kBoolean, ReadParts(live, member).recurrence.has_value()};
  // Only a change is written, so a read-state save stays unstamped.
  const auto have = Lookup(live.Bag(member), MakeTag(id, pt::kBoolean));
  // A missing flag counts as a change, so an appointment without a pattern gets False stored on
  // its first save.
  if (!have || *have != want) live.Write(id, want, member);
}

namespace {
// Every save of the store runs PrepareSave from the moment the library loads.
const struct SaveHookSet {
  // Nothing reads this object; constructing it is the registration, so it must stay.
  SaveHookSet() { SetPrepareSaveHook(&PrepareSave); }
} save_hook_set;
}  // namespace

}  // namespace tov::ol
