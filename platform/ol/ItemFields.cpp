// The by-name members whose value is more than one stored property.
#include <array>
#include <cmath>
#include <string_view>

#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/ItemParts.h"
#include "platform/ol/MapiErrors.h"
#include "platform/ol/Object.h"

namespace tov::ol::detail {
namespace {

// Dates are stored in UTC, and this is the zone by which they are turned into local time and back.
const std::string& Zone(const LiveObject& live) { return live.store().machine().clock().Zone(); }

// The kind comes from the message class on each call, and an item without a class is looked up
// under the empty one. Callers use it to choose member rows and test it as a bit mask.
uint32_t KindOf(LiveObject& live, const std::string& member) {
  const auto mc = live.Read(tag::kMessageClass, member);
  return ClassOf(mc ? mc->value.ToString() : std::string()).kind;
}

// The result is dereferenced unchecked, so the name must have a row for this kind. StoredText is
// the variant for names that may have none.
const Member& Row(std::string_view name, uint32_t kind) { return *FindMember(name, kind); }

// Reading never creates a named ID. A name the store has not met and a value the item lacks both
// come back as nullopt.
std::optional<PropValue> Stored(LiveObject& live, const Member& m, const std::string& member) {
  const uint32_t t = MemberTag(live.store(), live.store_index(member), m, false);
  if (!t) return std::nullopt;
  return live.Read(t, member);
}

// Writing creates the named ID when needed. Only the ID part of the tag is used; the type comes
// with the value.
void Store(LiveObject& live, const Member& m, PropValue v, const std::string& member) {
  const uint32_t t = MemberTag(live.store(), live.store_index(member), m, true);
  live.Write(PropId(t), std::move(v), member);
}

std::optional<Date> StoredUtc(LiveObject& live, std::string_view name, uint32_t kind,
                              const std::string& member) {
  const auto v = Stored(live, Row(name, kind), member);
  if (!v) return std::nullopt;
  return v->value.ToDate();
}

// Writes the one property and nothing else. The rule that End moves with Start lives in
// SetSpecial, which uses this for both.
void StoreUtc(LiveObject& live, std::string_view name, uint32_t kind, Date utc,
              const std::string& member) {
  Store(live, Row(name, kind), {pt::kSysTime, utc}, member);
}

// "a, b;c" as the list of its trimmed, non-empty parts.
std::vector<std::string> SplitList(const std::string& text, std::string_view separators) {
  std::vector<std::string> out;
  std::string part;
  // Blank parts are dropped after trimming, so "a,, b;" gives just a and b.
  auto flush = [&] {
    std::string t = tov::Trim(part);
    if (!t.empty()) out.push_back(std::move(t));
    part.clear();
  };
  for (const char c : text) {
    if (separators.find(c) != std::string_view::npos)
      flush();
    else
      part.push_back(c);
  }
  // The last part has no separator after it and would be lost without this.
  flush();
  return out;
}

std::string Join(const std::vector<std::string>& parts, std::string_view with) {
  std::string out;
  for (const auto& p : parts) {
    // Tests the text so far and not the position, so an empty first part would get no separator
    // after it.
    if (!out.empty()) out += with;
    out += p;
  }
  return out;
}

// A minimal RTF document of plain text.
std::string RtfOf(const std::string& text) {
  // The space ends the control word. Without it, a text that starts with a digit would run into
  // the number of \deff0.
  std::string out = "{\\rtf1\\ansi\\deff0 ";
  // Plain runs are copied whole: a long text (a folder's ID list) is saved
  // again and again.
  out.reserve(out.size() + text.size() + 2);
  // The next character RTF spells otherwise, by a plain loop: find_first_of
  // looks each character up in the set through a call of its own.
  const auto next_special = [&](size_t from) -> size_t {
    for (size_t i = from; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '\r' || c == '\n' || c == '\\' || c == '{' || c == '}') return i;
    }
    return std::string::npos;
  };
  size_t run = 0;
  // Copies the run before each special character, then its replacement: "a{b" becomes "a\{b". A
  // line break becomes \par with a raw newline, which ends the control word so that a following
  // letter does not join it.
  for (size_t i = next_special(0); i != std::string::npos; i = next_special(run)) {
    out.append(text, run, i - run);
    const char c = text[i];
    // CR LF is one break, so the LF is stepped over here; otherwise it would give a second \par.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += "\\par\n";
      ++i;
    } else if (c == '\n') {
      out += "\\par\n";
    } else if (c == '\r') {
      out.push_back(c);
    } else {
      out.push_back('\\');
      out.push_back(c);
    }
    run = i + 1;
  }
  out.append(text, run);
  out.push_back('}');
  return out;
}

// The plain text of RTF: control words dropped, \par to CR LF, \'hh decoded
// (Windows-1252 bytes as UTF-8), groups of destinations skipped.
std::string PlainOf(const std::string& rtf) {
  std::string out;
  // Counts open groups. skip_depth keeps the depth at which skipping began, so braces nested in a
  // skipped group do not end it: in {\rtf1{\fonttbl{\f0 Arial;}}x} skipping starts at depth 2,
  // goes on past the brace that closes depth 3, and x is kept.
  int depth = 0;
  int skip_depth = -1;  // inside a {\* ...} or font/colour table group
  // Bytes from 0x80 up become two UTF-8 bytes: 0xE9 gives C3 A9.
  auto put_byte = [&](unsigned char b) {
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  };
  for (size_t i = 0; i < rtf.size(); ++i) {
    const char c = rtf[i];
    if (c == '{') {
      ++depth;
      continue;
    }
    if (c == '}') {
      if (depth == skip_depth) skip_depth = -1;
      --depth;
      continue;
    }
    // Raw line breaks only lay out the RTF source; breaks in the text come from \par and \line.
    if (c == '\r' || c == '\n') continue;
    if (c != '\\') {
      if (skip_depth < 0) out.push_back(c);
      continue;
    }
    if (i + 1 >= rtf.size()) break;
    const char n = rtf[i + 1];
    if (n == '\\' || n == '{' || n == '}') {
      if (skip_depth < 0) out.push_back(n);
      ++i;
      continue;
    }
    // Needs both hex digits to be present. Together with the loop's own step, 3 passes all four
    // characters, also when the digits do not decode.
    if (n == '\'' && i + 3 < rtf.size()) {
      const auto b = FromHex(rtf.substr(i + 2, 2));
      if (b && skip_depth < 0) put_byte(static_cast<unsigned char>((*b)[0]));
      i += 3;
      continue;
    }
    if (n == '*') {
      // Set only when nothing is being skipped yet, so that an inner mark cannot move the end of
      // the outer group.
      if (skip_depth < 0) skip_depth = depth;
      ++i;
      continue;
    }
    // Reads a control word as letters, an optional signed number and one space that belongs to it.
    // In "\f0 Hi" the text goes on at H.
    size_t j = i + 1;
    std::string word;
    while (j < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[j]))) word += rtf[j++];
    if (j < rtf.size() && (rtf[j] == '-' || std::isdigit(static_cast<unsigned char>(rtf[j])))) {
      ++j;
      while (j < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[j]))) ++j;
    }
    if (j < rtf.size() && rtf[j] == ' ') ++j;
    // One back, since the loop steps forward again.
    i = j - 1;
    if (word.empty()) continue;
    if ((word == "fonttbl" || word == "colortbl" || word == "stylesheet" || word == "info") &&
        skip_depth < 0)
      skip_depth = depth;
    if (skip_depth >= 0) continue;
    // Both give CR LF, so a lone LF that RtfOf wrote as \par comes back as CR LF.
    if (word == "par" || word == "line") out += "\r\n";
    if (word == "tab") out += "\t";
  }
  return out;
}

// Complete, Status and PercentComplete of a task move together.
void WriteTaskState(LiveObject& live, uint32_t kind, bool complete, int32_t status, int32_t percent,
                    const std::string& member) {
  // Writes the three properties directly, so no setter runs again. The callers pass values that
  // agree: complete goes with status 2 and 100 percent, and with no others.
  Store(live, Row("Complete", kind), {pt::kBoolean, complete}, member);
  Store(live, Row("Status", kind), {pt::kLong, status}, member);
  Store(live, Row("PercentComplete", kind), {pt::kLong, percent}, member);
}

int32_t StoredInt(LiveObject& live, std::string_view name, uint32_t kind,
                  const std::string& member) {
  // A missing value counts as 0.
  const auto v = Stored(live, Row(name, kind), member);
  return v ? v->value.ToInt32() : 0;
}

}  // namespace

// Computes a member's value from what is stored and writes nothing. nullopt means that no rule
// here covers the member.
std::optional<Variant> GetSpecial(LiveObject& live, const Member& m, const std::string& member) {
  switch (m.computed) {
    case Computed::ReminderTime: {
      const uint32_t kind = KindOf(live, member);
      const auto start = StoredUtc(live, "Start", kind, member);
      // Without a start there is nothing to count back from. With a start at 09:00 UTC and 15
      // minutes the reminder is 08:45 UTC, then shown in local time.
      if (!start) return Variant(Date::NoDate());
      const int32_t minutes = StoredInt(live, "ReminderMinutesBeforeStart", kind, member);
      return Variant(os::date::UtcToLocal(start->AddSeconds(-60LL * minutes), Zone(live)));
    }
    case Computed::RtfBody: {
      // Stored RTF wins over the body. RTF made from the body is returned but not kept.
      if (const auto rtf = live.Read(tag::kRtfBody, member)) return rtf->value;
      const auto body = live.Read(tag::kBody, member);
      return Variant(body ? RtfOf(body->value.ToString()) : std::string());
    }
    case Computed::Recipients: {
      // For these members the high word of the tag holds a recipient type, not a property ID.
      const int32_t type = static_cast<int32_t>(m.tag >> 16);
      std::vector<std::string> names;
      for (const auto& r : ReadParts(live, member).recipients)
        if (r.type == type) names.push_back(r.name);
      return Variant(Join(names, "; "));
    }
    case Computed::FullName: {
      // A stored full name wins even when it is empty; only a missing one is put together from the
      // parts.
      if (const auto v = Stored(live, m, member)) return v->value;
      const uint32_t kind = KindOf(live, member);
      std::vector<std::string> names;
      for (const char* part : {"FirstName", "MiddleName", "LastName"}) {
        const auto v = Stored(live, Row(part, kind), member);
        const std::string text = v ? v->value.ToString() : std::string();
        // Leaving out empty parts avoids a double space where there is no middle name.
        if (!text.empty()) names.push_back(text);
      }
      return Variant(Join(names, " "));
    }
    case Computed::HasPicture: {
      for (const auto& a : ReadParts(live, member).attachments)
        if (a.picture) return Variant(true);
      return Variant(false);
    }
    case Computed::MemberCount:
      return Variant(static_cast<int32_t>(ReadParts(live, member).members.size()));
    case Computed::RecurrenceState: {
      // Tested first, so an item with a recurrence gives 1 even while it is unsaved and in no
      // folder.
      if (ReadParts(live, member).recurrence) return Variant(int32_t{1});
      // The occurrence of an exception is the one item in no folder.
      if (!live.saved() && live.folder(member) == 0) return Variant(int32_t{3});
      return Variant(int32_t{0});
    }
    default:
      break;
  }
  if (TypeOf(m) == pt::kMvString8) {
    const auto v = Stored(live, m, member);
    if (!v) return Variant(std::string());
    std::string text = v->value.ToString();
    // The list is stored as one string with a single separator character, which is viewed here as
    // a one-character set; readers get ", " instead.
    std::vector<std::string> parts = SplitList(text, std::string_view(&kListSeparator, 1));
    return Variant(Join(parts, ", "));
  }
  return std::nullopt;
}

namespace {

constexpr std::string_view kNameParts[] = {"FirstName", "MiddleName", "LastName"};

std::string StoredText(LiveObject& live, std::string_view name, uint32_t kind,
                       const std::string& member) {
  // Unlike Row, this accepts a name that has no row for the kind and gives empty text.
  const Member* m = FindMember(name, kind);
  if (!m) return {};
  const auto v = Stored(live, *m, member);
  return v ? v->value.ToString() : std::string();
}

// What the names give: "First Middle Last", and "Last, First Middle".
ContactNames FromNames(LiveObject& live, uint32_t kind, const std::string& member) {
  std::string part[3];
  for (size_t i = 0; i < 3; ++i) part[i] = StoredText(live, kNameParts[i], kind, member);
  std::vector<std::string> all, given;
  for (size_t i = 0; i < 3; ++i)
    if (!part[i].empty()) all.push_back(part[i]);
  // Stops before index 2, the last name, which goes in front in the file-as form.
  for (size_t i = 0; i < 2; ++i)
    if (!part[i].empty()) given.push_back(part[i]);
  ContactNames out;
  out.full_name = Join(all, " ");
  // Ann, M. and Lee give "Lee, Ann M."; without a last name it is "Ann M.", and with only a last
  // name "Lee", so no comma is left hanging.
  out.file_as = part[2].empty() ? Join(given, " ")
                : given.empty() ? part[2]
                                : part[2] + ", " + Join(given, " ");
  return out;
}

bool IsNamePart(std::string_view name) {
  for (const std::string_view part : kNameParts)
    if (os::text::EqualsFolded(part, name)) return true;
  return false;
}

}  // namespace

// Has to run before the name is written: FollowNames compares against this snapshot to tell values
// that came from the old names from values set by hand. For other kinds and members the result is
// empty and nothing follows.
ContactNames NamesBefore(LiveObject& live, std::string_view name, const std::string& member) {
  const uint32_t kind = KindOf(live, member);
  if (kind != kind::kContact || (!IsNamePart(name) && !os::text::EqualsFolded(name, "FullName")))
    return {};
  ContactNames before = FromNames(live, kind, member);
  const auto stored_full = Stored(live, Row("FullName", kind), member);
  // What a reader of FullName saw before the change, by the same rule as in GetSpecial.
  before.shown = stored_full ? stored_full->value.ToString() : before.full_name;
  before.follows = true;
  return before;
}

void FollowNames(LiveObject& live, std::string_view name, const ContactNames& before,
                 const std::string& member) {
  // Runs after the write, so FromNames below sees the new parts while `before` holds the old ones.
  if (!before.follows) return;
  const uint32_t kind = KindOf(live, member);
  const Member& full = Row("FullName", kind);
  if (IsNamePart(name)) {
    const ContactNames now = FromNames(live, kind, member);
    // A full name or file-as a person or a partner set stays.
    const auto stored_full = Stored(live, full, member);
    // A missing full name is left missing, since GetSpecial joins it on each read. If Ann Lee
    // becomes Anna Lee, a stored "Ann Lee" follows, while "Boss" stays.
    if (stored_full && (stored_full->value.ToString().empty() ||
                        stored_full->value.ToString() == before.full_name))
      Store(live, full, {pt::kString8, now.full_name}, member);
    const Member& file_as = Row("FileAs", kind);
    const auto stored_file_as = Stored(live, file_as, member);
    // File-as is also created when missing, because it is not computed on reading. "Lee, Ann"
    // becomes "Lee, Anna".
    if (!stored_file_as || stored_file_as->value.ToString().empty() ||
        stored_file_as->value.ToString() == before.file_as)
      Store(live, file_as, {pt::kString8, now.file_as}, member);
  }
  // The subject is the full name, stored or given by the names, unless
  // somebody named the contact otherwise.
  const auto subject = live.Read(tag::kSubject, member);
  const std::string old_subject = subject ? subject->value.ToString() : std::string();
  if (!old_subject.empty() && old_subject != before.shown) return;
  // Read again, because the block above may have just rewritten it or the caller may have set it.
  const auto stored_full = Stored(live, full, member);
  const std::string now =
      stored_full ? stored_full->value.ToString() : FromNames(live, kind, member).full_name;
  if (now != old_subject) live.Write(PropId(tag::kSubject), {pt::kString8, now}, member);
}

// Writes a member together with the properties that must agree with it. True means the value is
// dealt with; false means nothing was written here.
bool SetSpecial(LiveObject& live, const Member& m, const Variant& value, View view,
                const std::string& member) {
  const uint32_t kind = KindOf(live, member);
  switch (m.computed) {
    case Computed::RtfBody: {
      const std::string rtf = value.ToString();
      live.Write(PropId(tag::kRtfBody), {pt::kBinary, rtf}, member);
      // The plain body is renewed with the RTF so that both tell the same text; the body branch
      // below does the reverse.
      live.Write(PropId(tag::kBody), {pt::kString8, PlainOf(rtf)}, member);
      return true;
    }
    case Computed::Recipients: {
      const int32_t type = static_cast<int32_t>(m.tag >> 16);
      ItemParts p = ReadParts(live, member);
      // Replaces the whole list of this one type and leaves other recipients alone; an empty text
      // just clears it.
      std::erase_if(p.recipients, [&](const RecipientRow& r) { return r.type == type; });
      // Only semicolons separate here, so "Lee, Ann" stays one name.
      for (auto& name : SplitList(value.ToString(), ";"))
        p.recipients.push_back({type, std::move(name), {}, {}, false});
      WriteParts(live, p, member);
      return true;
    }
    case Computed::ReminderTime: {
      // An appointment's reminder time follows its start.
      const auto start = StoredUtc(live, "Start", kind, member);
      const Date utc = os::date::LocalToUtc(value.ToDate(), Zone(live));
      // Only the distance to the start is stored. Without a start the value is not kept, yet the
      // call counts as handled.
      if (start) {
        // Serials count days, hence the factors. Rounding matters because 15 minutes may come out
        // as 14.9999, which a plain cast would cut to 14. A time after the start gives a negative
        // number.
        const double minutes = (start->Serial() - utc.Serial()) * 24 * 60;
        Store(live, Row("ReminderMinutesBeforeStart", kind),
              {pt::kLong, static_cast<int32_t>(std::lround(minutes))}, member);
      }
      return true;
    }
    default:
      break;
  }
  if (TypeOf(m) == pt::kMvString8) {
    // Commas and semicolons both separate on the way in: "Red; Blue,Green" reads back as "Red,
    // Blue, Green".
    Store(live, m,
          {pt::kMvString8,
           Join(SplitList(value.ToString(), ",;"), std::string_view(&kListSeparator, 1))},
          member);
    return true;
  }
  if (m.tag == tag::kBody && m.set.empty()) {
    std::string body = value.ToString();
    // Built before the body is moved away. An old RTF left in place would still be returned by
    // GetSpecial and hide the new text.
    std::string rtf = RtfOf(body);
    live.Write(PropId(tag::kBody), {pt::kString8, std::move(body)}, member);
    live.Write(PropId(tag::kRtfBody), {pt::kBinary, std::move(rtf)}, member);
    return true;
  }
  if (kind & kind::kAppointment) {
    const std::string_view name = m.name;
    if (os::text::EqualsFolded(name, "Start")) {
      const Date local = value.ToDate();
      // Leaves before anything is written, so both old times are intact.
      if (view == View::Outlook && local == Date::NoDate()) return false;
      const Date utc = os::date::LocalToUtc(local, Zone(live));
      // Both old times are read before either is overwritten, as the duration comes from them.
      const auto old_start = StoredUtc(live, "Start", kind, member);
      const auto old_end = StoredUtc(live, "End", kind, member);
      // Start keeps the duration; a first Start lasts half an hour.
      using os::date::DateToUtcMs;
      // 09:00 to 10:00 moved to 14:00 ends at 15:00. With an old end but no old start, the end is
      // kept if it lies after the new start. Milliseconds keep the sum free of rounding in day
      // fractions.
      const Date end = old_start && old_end
                           ? os::date::UtcMsToDate(DateToUtcMs(utc) + DateToUtcMs(*old_end) -
                                                   DateToUtcMs(*old_start))
                       : old_end && *old_end > utc ? *old_end
                                                   : utc.AddSeconds(30 * 60);
      StoreUtc(live, "Start", kind, utc, member);
      StoreUtc(live, "End", kind, end, member);
      return true;
    }
    if (os::text::EqualsFolded(name, "AllDayEvent")) {
      const bool all_day = value.ToBool();
      Store(live, m, {pt::kBoolean, all_day}, member);
      // Clearing the flag leaves the widened times as they are.
      if (!all_day) return true;
      const std::string& zone = Zone(live);
      const auto old_start = StoredUtc(live, "Start", kind, member);
      const auto old_end = StoredUtc(live, "End", kind, member);
      const Date start_local = old_start ? os::date::UtcToLocal(*old_start, zone)
                                         : os::date::UtcToLocal(live.store().NowUtc(), zone);
      const Date midnight = start_local.DatePart();
      const Date end_local = old_end ? os::date::UtcToLocal(*old_end, zone) : midnight;
      // Counts whole local days from midnight, at least one: 14:00 to 15:00 gives 1, and 22:00 to
      // 02:00 gives 2. The tiny amount taken off keeps an end exactly at midnight from adding a
      // day through rounding noise.
      const double days = std::max(1.0, std::ceil(end_local.Serial() - midnight.Serial() - 1e-9));
      StoreUtc(live, "Start", kind, os::date::LocalToUtc(midnight, zone), member);
      // Each midnight is converted by itself, so a day on which the clocks change still ends at
      // local midnight.
      StoreUtc(live, "End", kind, os::date::LocalToUtc(midnight.AddDays(days), zone), member);
      return true;
    }
  }
  if (kind & kind::kTask) {
    const std::string_view name = m.name;
    if (os::text::EqualsFolded(name, "Complete")) {
      const bool done = value.ToBool();
      // Clearing Complete goes back to status 0 and 0 percent; earlier partial progress is not
      // restored.
      WriteTaskState(live, kind, done, done ? 2 : 0, done ? 100 : 0, member);
      return true;
    }
    if (os::text::EqualsFolded(name, "Status")) {
      const int32_t status = value.ToInt32();
      int32_t percent = StoredInt(live, "PercentComplete", kind, member);
      // Status 2 forces 100 percent, and any other status drops a full 100 to 0. Partial progress
      // such as 40 is kept.
      if (status == 2)
        percent = 100;
      else if (percent >= 100)
        percent = 0;
      WriteTaskState(live, kind, status == 2, status, percent, member);
      return true;
    }
    if (os::text::EqualsFolded(name, "PercentComplete")) {
      const int32_t percent = value.ToInt32();
      // Checked before any write, so a refused value leaves the task unchanged.
      if (percent < 0 || percent > 100) Raise(err::kInvalidCall, "ol." + member);
      int32_t status = StoredInt(live, "Status", kind, member);
      // Reaching 100 sets status 2. Falling from it gives 0 at zero percent and 1 otherwise; any
      // other status stays, so status 3 at 50 percent is still 3.
      if (percent == 100)
        status = 2;
      else if (status == 2)
        status = percent == 0 ? 0 : 1;
      WriteTaskState(live, kind, percent == 100, status, percent, member);
      return true;
    }
  }
  return false;
}

}  // namespace tov::ol::detail
