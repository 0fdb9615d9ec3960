/*
 * Puts an object face on the lists inside an item: user properties, links, list members,
 * attachments, recipients and the recurrence with its exceptions. A handle holds the live object
 * and, for a row, an index from 1; it reads the parts afresh at each call, and a setter changes
 * its own copy and stores the whole of it. A handle therefore means a place in the list, not a
 * row: after a removal the same index names the next row. Values of user properties and the joined
 * link names live in the item's property bag beside the parts. Changes stay on the live object
 * until the item is saved.
 */
#include "platform/ol/ItemMembers.h"

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/Catalogue.h"
#include "platform/ol/ItemFile.h"
#include "platform/ol/MapiErrors.h"
#include "platform/ol/ObjectModel.h"
#include "platform/ol/Recurrence.h"
#include "platform/os/FileErrors.h"
#include "platform/os/PartFile.h"

namespace tov::ol {
namespace {

// The computer's zone, not the series'. Dates in the bag are UTC and pass through this zone on
// their way in and out.
const std::string& Zone(const LiveObject& live) { return live.store().machine().clock().Zone(); }

// kUnspecified means the type is not supported; UserProperties::Add relies on that to refuse it
// before a row is made.
uint16_t TypeOfUserProp(int32_t type) {
  switch (type) {
    case olText:
      return pt::kString8;
    case olNumber:
      return pt::kDouble;
    case olDateTime:
      return pt::kSysTime;
    case olYesNo:
      return pt::kBoolean;
    case olInteger:
      return pt::kLong;
    case olCurrency:
      return pt::kCurrency;
    default:
      return pt::kUnspecified;
  }
}

// The ID hangs on the name alone, within the public strings set, so items of one store share it.
// Without create the result is 0 when the store has no ID for the name; readers test for that, so
// that looking never adds a name.
uint16_t UserPropId(LiveObject& live, const std::string& name, bool create,
                    const std::string& member) {
  return live.store().NamedId(live.store_index(member), NamedKey::ByName(kPsPublicStrings, name),
                              create);
}

// Common 0x8586: the names of the links joined by "; ".
void WriteLinkNames(LiveObject& live, const ItemParts& parts, const std::string& member) {
  // Two links give "Ann; Bob", none gives an empty string. The property is written even then, so
  // the names of removed links do not linger.
  std::string names;
  for (const LinkRow& l : parts.links) {
    if (!names.empty()) names += "; ";
    names += l.name;
  }
  const uint16_t id =
      live.store().NamedId(live.store_index(member), NamedKey::ById(kPsCommon, 0x8586), true);
  live.Write(id, {pt::kString8, names}, member);
}

// In a list of two, 1 and 2 pass while 0 and 3 raise. Zero needs the first test, as it would get
// by the comparison with the size.
void CheckIndex(int32_t index, size_t size, const std::string& member) {
  if (index < 1 || static_cast<size_t>(index) > size) Raise(err::kSubscript, "ol." + member);
}

// Row `index` (from 1) of one of the item's lists; 9 outside it.
template <class Row>
Row& RowAt(std::vector<Row>& rows, int32_t index, const std::string& member) {
  // The reference points into the caller's list. Where that list is a temporary, as in the plain
  // getters, the field must be copied out within the same expression.
  CheckIndex(index, rows.size(), member);
  return rows[static_cast<size_t>(index - 1)];
}
template <class Row>
const Row& RowAt(const std::vector<Row>& rows, int32_t index, const std::string& member) {
  CheckIndex(index, rows.size(), member);
  return rows[static_cast<size_t>(index - 1)];
}
template <class Row>
void EraseAt(std::vector<Row>& rows, int32_t index, const std::string& member) {
  CheckIndex(index, rows.size(), member);
  // Later rows move down by one, which shifts what existing handles with a higher index refer to.
  rows.erase(rows.begin() + (index - 1));
}

std::string ReadBytes(const os::FileSystem& files, std::string_view path,
                      const std::string& member) {
  const os::FileSystem::Place place = files.Locate(path, false, ("ol." + member).c_str());
  std::error_code ec;
  std::string bytes;
  // Any failed read ends here and is told apart by whether the file exists: 75, an access error,
  // if it does, and 53, not found, if it does not. The error_code form keeps the existence test
  // from throwing an error of its own.
  if (os::ReadWholeFileAt(place.dir(), place.name(), place.guarded(), &bytes) != 0)
    Raise(std::filesystem::exists(place.native, ec) ? 75 : 53, "ol." + member);
  return bytes;
}

void WriteBytes(const os::FileSystem& files, std::string_view path, const std::string& bytes,
                const std::string& member) {
  const os::FileSystem::Place target = files.Locate(path, true, ("ol." + member).c_str());
  std::error_code ec;
  // A directory of that name is refused before anything is written.
  if (std::filesystem::is_directory(target.native, ec)) Raise(75, "ol." + member);
  files.Barrier();
  // The system's error number is turned into a Visual Basic one, so callers meet the same kind of
  // error as from other file calls. Mode 0644 lets the owner write and others read.
  if (const int e = os::WriteWholeFileAt(target.dir(), target.name(), bytes, 0644); e != 0)
    Raise(os::VbFileError(e, true), "ol." + member);
}

// The item's start as a pattern starts from it: Start for appointments,
// StartDate for tasks, else now.
RecurrenceRow DefaultPattern(LiveObject& live, const std::string& member) {
  // An item without a class is looked up under an empty class name; the kind then decides which
  // members give start and end.
  const auto mc = Lookup(live.Bag(member), tag::kMessageClass);
  const uint32_t kind = ClassOf(mc ? mc->value.ToString() : std::string()).kind;
  ProfileStore& ps = live.store();
  const int store = live.store_index(member);
  // Gives nothing in three cases: the kind has no such member, the store has no ID for it, or the
  // item holds no value. The ID is looked up without creating it, so working out a default leaves
  // the store's names alone.
  auto read = [&](const char* name) -> std::optional<Date> {
    const Member* m = FindMember(name, kind);
    if (!m) return std::nullopt;
    const uint16_t id =
        ps.NamedId(store, NamedKey::ById(m->set, static_cast<int32_t>(m->tag >> 16)), false);
    if (!id) return std::nullopt;
    const auto v = Lookup(live.Bag(member), MakeTag(id, pt::kSysTime));
    if (!v) return std::nullopt;
    return os::date::UtcToLocal(v->value.ToDate(), Zone(live));
  };
  const bool task = kind & kind::kTask;
  const Date now = os::date::UtcToLocal(ps.NowUtc(), Zone(live));
  const Date start = read(task ? "StartDate" : "Start").value_or(now);
  // A task's end equals its start, so its duration is 0. An appointment without an end is taken to
  // last 30 minutes.
  const Date end = task ? start : read("End").value_or(start.AddSeconds(30 * 60));
  RecurrenceRow r;
  r.zone = Zone(live);
  // 1 is the weekly pattern, so by default the item repeats each week on the weekday of its start.
  r.recurrence_type = 1;
  r.interval = 1;
  // One bit for each weekday: weekday number 3 gives 1 << 2 = 4.
  r.day_of_week_mask = 1 << (start.Weekday() - 1);
  r.no_end_date = true;
  r.pattern_start_date = start.DatePart();
  // Only the time of day is kept here, the day being in pattern_start_date. For 23:00 to 01:00 the
  // end time is thus below the start time, and the duration alone carries the real length.
  r.start_time = Date(start.TimeOfDay());
  r.end_time = Date(end.TimeOfDay());
  // Days into minutes: 09:00 to 10:30 is 0.0625 days, or 90. The added half rounds, since a date
  // fraction can come out just under the whole minute and the cast would cut it to 89.
  r.duration = static_cast<int32_t>((end.Serial() - start.Serial()) * 24 * 60 + 0.5);
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------
// PartHandle

LiveObject& PartHandle::Live(const std::string& member) const {
  // A handle without an object, such as a Find that met nothing, raises here at its first use
  // rather than where it was made.
  if (!live_) Raise(vb::kObjectNotSet, "ol." + member);
  return *live_;
}

// A copy by value: changing it has no effect on the item until it goes through Store.
ItemParts PartHandle::Parts(const std::string& member) const {
  return ReadParts(Live(member), member);
}

void PartHandle::Store(const ItemParts& parts, const std::string& member) const {
  // An unsaved item has no record, so the check for planned failures gets an empty entry ID. Both
  // checks come before WriteParts; when either raises, the item's parts are as they were.
  LiveObject& live = Live(member);
  const Record* r = live.record(member);
  live.store().CheckStore(live.store_index(member), false, member);
  live.store().faults().Check(Op::Write, r ? live.store().EntryID(*r) : std::string(), member);
  WriteParts(live, parts, member);
}

// ---------------------------------------------------------------------------
// User properties

std::string UserProperty::Name() const {
  return RowAt(Parts("UserProperty.Name").user_props, index_, "UserProperty.Name").name;
}

int32_t UserProperty::Type() const {
  return RowAt(Parts("UserProperty.Type").user_props, index_, "UserProperty.Type").type;
}

// The row holds only name and type; the value is looked up in the bag under the ID for that name
// and the tag made from the type.
Variant UserProperty::Value() const {
  const std::string member = "UserProperty.Value";
  // Copied, not bound by reference: the list it comes from is a temporary that is gone after this
  // statement.
  const UserPropRow u = RowAt(Parts(member).user_props, index_, member);
  const uint16_t type = TypeOfUserProp(u.type);
  LiveObject& live = Live(member);
  const uint16_t id = UserPropId(live, u.name, false, member);
  const auto v = id ? Lookup(live.Bag(member), MakeTag(id, type)) : std::nullopt;
  // A property that was added but not yet given a value reads as the blank of its type: empty
  // text, no date, False or 0. Numbers and currency share the last branch.
  switch (type) {
    case pt::kString8:
      return v ? v->value : Variant(std::string());
    case pt::kSysTime:
      return v ? Variant(os::date::UtcToLocal(v->value.ToDate(), Zone(live)))
               : Variant(Date::NoDate());
    case pt::kBoolean:
      return v ? v->value : Variant(false);
    case pt::kLong:
      return v ? v->value : Variant(int32_t{0});
    default:
      return v ? v->value : Variant(0.0);
  }
}

// The value goes to the bag alone, so the parts are not stored again. Unlike the getter this
// creates the ID, since the first value for a name may be the first use of it in the store.
void UserProperty::Value(const Variant& value) const {
  const std::string member = "UserProperty.Value";
  const UserPropRow u = RowAt(Parts(member).user_props, index_, member);
  const uint16_t type = TypeOfUserProp(u.type);
  LiveObject& live = Live(member);
  // Coerce comes first because the shift to UTC needs a real date: a text is turned into one here,
  // and only then moved, as from 09:00 in Berlin in winter to 08:00.
  PropValue v = Coerce(type, value);
  if (type == pt::kSysTime) v.value = os::date::LocalToUtc(v.value.ToDate(), Zone(live));
  live.Write(UserPropId(live, u.name, true, member), std::move(v), member);
}

int32_t UserProperties::Count() const {
  return static_cast<int32_t>(Parts("UserProperties.Count").user_props.size());
}

// Text is taken as a name, even when it looks like a number. A name not found gives an empty
// handle, while an index outside the list raises.
UserProperty UserProperties::Item(const Variant& index_or_name) const {
  if (index_or_name.IsString()) return Find(index_or_name.ToString());
  const int32_t i = index_or_name.ToInt32();
  CheckIndex(i, Parts("UserProperties.Item").user_props.size(), "UserProperties.Item");
  return UserProperty(live_, i);
}

// Compares without regard to case, so "budget" finds "Budget".
UserProperty UserProperties::Find(std::string_view name) const {
  const auto p = Parts("UserProperties.Find");
  for (size_t i = 0; i < p.user_props.size(); ++i)
    if (os::text::EqualsFolded(p.user_props[i].name, name))
      return UserProperty(live_, static_cast<int32_t>(i + 1));
  return UserProperty();
}

// Asking again for a name that exists gives back the existing property, untouched, if the type
// agrees, and raises if it does not. Names differing only in case count as the same. The last
// argument has no effect.
UserProperty UserProperties::Add(const std::string& name, int32_t type, bool) const {
  const std::string member = "UserProperties.Add";
  if (name.empty() || TypeOfUserProp(type) == pt::kUnspecified)
    Raise(err::kInvalidCall, "ol." + member);
  auto p = Parts(member);
  for (size_t i = 0; i < p.user_props.size(); ++i) {
    if (!os::text::EqualsFolded(p.user_props[i].name, name)) continue;
    if (p.user_props[i].type != type) Raise(err::kInvalidCall, "ol." + member);
    return UserProperty(live_, static_cast<int32_t>(i + 1));
  }
  p.user_props.push_back({name, type});
  Store(p, member);
  return UserProperty(live_, static_cast<int32_t>(p.user_props.size()));
}

void UserProperties::Remove(int32_t index) const {
  const std::string member = "UserProperties.Remove";
  auto p = Parts(member);
  // The name is copied before the row goes, because it is the way to the value in the bag.
  const std::string name = RowAt(p.user_props, index, member).name;
  EraseAt(p.user_props, index, member);
  Store(p, member);
  LiveObject& live = Live(member);
  // The value goes too, or a property added later under the same name and type would start with
  // the old one. It goes after Store, so a refused store leaves row and value together.
  if (const uint16_t id = UserPropId(live, name, false, member)) live.Remove(id, member);
}

// ---------------------------------------------------------------------------
// Links

std::string Link::Name() const { return RowAt(Parts("Link.Name").links, index_, "Link.Name").name; }

// Every way of not reaching the contact ends in the same error: a link that has only its name, and
// an entry ID that no longer resolves to an item. The caller need not tell them apart.
ol::Item Link::Item() const {
  const std::string member = "Link.Item";
  const std::string id = RowAt(Parts(member).links, index_, member).entry_id;
  if (id.empty()) RaiseMapi(hr::kObjectDeleted, member);
  ProfileStore& ps = Live(member).store();
  int64_t record = 0;
  try {
    record = ps.Resolve(id, {}, {RecordKind::Item}, member);
  } catch (const Error&) {
    RaiseMapi(hr::kObjectDeleted, member);
  }
  return ol::Item::FromLive(ps.Live(record));
}

int32_t Links::Count() const { return static_cast<int32_t>(Parts("Links.Count").links.size()); }

// The index is checked now, so a wrong one raises here and not at the first use of the link.
Link Links::Item(int32_t index) const {
  CheckIndex(index, Parts("Links.Item").links.size(), "Links.Item");
  return Link(live_, index);
}

// All checks on the contact come before the parts are read, so a refused one leaves the item
// alone. The contact must be saved, for an unsaved one has no entry ID to keep. Adding the same
// contact twice gives two rows.
Link Links::Add(const Object& contact) const {
  const std::string member = "Links.Add";
  if (contact.IsNothing()) Raise(vb::kObjectNotSet, "ol." + member);
  const ol::Item c = ol::Item::From(contact);
  // 40 is the object model's class number for a contact.
  if (c.Class() != 40) Raise(err::kTypeMismatch, "ol." + member);
  std::string name = c.Get("FileAs").ToString();
  if (name.empty()) name = c.Subject();
  const std::string entry_id = c.EntryID();
  if (entry_id.empty()) RaiseMapi(hr::kNotFound, member);
  auto p = Parts(member);
  p.links.push_back({name, entry_id});
  Store(p, member);
  // The joined names are rebuilt from the list just stored; list and property must change
  // together, here and in Remove.
  WriteLinkNames(Live(member), p, member);
  return Link(live_, static_cast<int32_t>(p.links.size()));
}

void Links::Remove(int32_t index) const {
  const std::string member = "Links.Remove";
  auto p = Parts(member);
  EraseAt(p.links, index, member);
  Store(p, member);
  WriteLinkNames(Live(member), p, member);
}

// ---------------------------------------------------------------------------
// List members

std::string ListMember::Name() const {
  const std::string member = "AddressEntry.Name";
  const MemberRow row = RowAt(Parts(member).members, index_, member);
  // A contact's member reads its contact's entry; a one-off the list's.
  LiveObject& live = Live(member);
  std::string entry_id = row.contact_entry_id;
  // The name itself comes from the row either way. The entry ID serves only the check, so that a
  // failure planned for the contact shows when its member is read.
  if (entry_id.empty()) {
    const Record* r = live.record(member);
    entry_id = r ? live.store().EntryID(*r) : std::string();
  }
  live.store().faults().Check(Op::Read, entry_id, member);
  return row.name;
}

std::string ListMember::Address() const {
  return RowAt(Parts("AddressEntry.Address").members, index_, "AddressEntry.Address").address;
}

std::string ListMember::AddressType() const {
  return RowAt(Parts("AddressEntry.Type").members, index_, "AddressEntry.Type").address_type;
}

// A one-off member has no contact and gives an empty item without an error; a contact that was
// once there but cannot be resolved raises.
ol::Item ListMember::GetContact() const {
  const std::string member = "AddressEntry.GetContact";
  const MemberRow row = RowAt(Parts(member).members, index_, member);
  if (row.contact_entry_id.empty()) return {};
  ProfileStore& ps = Live(member).store();
  int64_t record = 0;
  try {
    record = ps.Resolve(row.contact_entry_id, {}, {RecordKind::Item}, member);
  } catch (const Error&) {
    RaiseMapi(hr::kObjectDeleted, member);
  }
  return ol::Item::FromLive(ps.Live(record));
}

int32_t ListMembers::Count() const {
  return static_cast<int32_t>(Parts("AddressEntries.Count").members.size());
}

ListMember ListMembers::Item(int32_t index) const {
  CheckIndex(index, Parts("AddressEntries.Item").members.size(), "AddressEntries.Item");
  return ListMember(live_, index);
}

// Indexes 0 to 2 choose one of the contact's three e-mail addresses, 3 to 5 one of its fax
// numbers. Name and address are copied into the row, beside the entry ID that leads back to the
// contact.
ListMember ListMembers::AddContact(const Object& contact, int32_t address_index) const {
  const std::string member = "AddMember";
  if (contact.IsNothing()) Raise(vb::kObjectNotSet, "ol." + member);
  if (address_index < 0 || address_index > 5) Raise(err::kInvalidCall, "ol." + member);
  const ol::Item c = ol::Item::From(contact);
  if (c.Class() != 40) Raise(err::kTypeMismatch, "ol." + member);
  const std::string entry_id = c.EntryID();
  if (entry_id.empty()) RaiseMapi(hr::kNotFound, member);
  MemberRow m;
  m.contact_entry_id = entry_id;
  m.address_index = address_index;
  // Members count from 1 where the index counts from 0, so index 1 reads Email2Address. Without a
  // display name the full name stands in, and without a type SMTP.
  if (address_index < 3) {
    const std::string n = std::to_string(address_index + 1);
    m.address = c.Get("Email" + n + "Address").ToString();
    m.name = c.Get("Email" + n + "DisplayName").ToString();
    if (m.name.empty()) m.name = c.Get("FullName").ToString();
    m.address_type = c.Get("Email" + n + "AddressType").ToString();
    if (m.address_type.empty()) m.address_type = "SMTP";
  } else {
    static constexpr const char* kFax[] = {"BusinessFaxNumber", "HomeFaxNumber", "OtherFaxNumber"};
    static constexpr const char* kWord[] = {"Business Fax", "Home Fax", "Other Fax"};
    // Index 4 becomes 1: the home fax number, and a name such as "Ann Smith (Home Fax)", which
    // tells the entry from the same person's e-mail entry.
    const size_t i = static_cast<size_t>(address_index - 3);
    m.address = c.Get(kFax[i]).ToString();
    m.name = c.Get("FullName").ToString() + " (" + kWord[i] + ")";
    m.address_type = "FAX";
  }
  auto p = Parts(member);
  p.members.push_back(std::move(m));
  Store(p, member);
  return ListMember(live_, static_cast<int32_t>(p.members.size()));
}

ListMember ListMembers::AddOneOff(const std::string& name, const std::string& address,
                                  const std::string& address_type) const {
  const std::string member = "AddMember";
  // The comparison is exact, so "smtp" in small letters is refused.
  if (address_type != "SMTP" && address_type != "FAX") Raise(err::kInvalidCall, "ol." + member);
  auto p = Parts(member);
  // The empty contact entry ID is what marks a one-off; Name and GetContact go by it.
  p.members.push_back({name, address, address_type, {}, 0});
  Store(p, member);
  return ListMember(live_, static_cast<int32_t>(p.members.size()));
}

void ListMembers::Remove(int32_t index) const {
  const std::string member = "AddressEntries.Delete";
  auto p = Parts(member);
  EraseAt(p.members, index, member);
  Store(p, member);
}

// ---------------------------------------------------------------------------
// Attachments

int32_t Attachment::Type() const {
  return RowAt(Parts("Attachment.Type").attachments, index_, "Attachment.Type").method;
}
int32_t Attachment::Position() const {
  return RowAt(Parts("Attachment.Position").attachments, index_, "Attachment.Position").position;
}
void Attachment::Position(int32_t value) const {
  const std::string member = "Attachment.Position";
  auto p = Parts(member);
  // RowAt hands back a reference into p, so the assignment changes the very copy that Store then
  // writes. The same form serves the recipient setters.
  RowAt(p.attachments, index_, member).position = value;
  Store(p, member);
}
std::string Attachment::FileName() const {
  return RowAt(Parts("Attachment.FileName").attachments, index_, "Attachment.FileName").file_name;
}
std::string Attachment::DisplayName() const {
  return RowAt(Parts("Attachment.DisplayName").attachments, index_, "Attachment.DisplayName")
      .display_name;
}
// The length of the content alone, without names or other fields.
int32_t Attachment::Size() const {
  return static_cast<int32_t>(
      RowAt(Parts("Attachment.Size").attachments, index_, "Attachment.Size").bytes.size());
}

void Attachment::SaveAsFile(std::string_view path) const {
  const std::string member = "Attachment.SaveAsFile";
  const auto p = Parts(member);
  WriteBytes(Live(member).store().machine().files(), path,
             RowAt(p.attachments, index_, member).bytes, member);
}

int32_t Attachments::Count() const {
  return static_cast<int32_t>(Parts("Attachments.Count").attachments.size());
}

Attachment Attachments::Item(int32_t index) const {
  CheckIndex(index, Parts("Attachments.Item").attachments.size(), "Attachments.Item");
  return Attachment(live_, index);
}

// Takes files by value only, type 1. The bytes are read into the item, so the file may go away
// afterwards.
Attachment Attachments::Add(std::string_view path, int32_t type, int32_t position,
                            const std::string& display_name) const {
  const std::string member = "Attachments.Add";
  if (type != 1) Raise(err::kInvalidCall, "ol." + member);
  LiveObject& live = Live(member);
  AttachmentRow a;
  // Read before the parts are touched: a missing file raises with the list as it was.
  a.bytes = ReadBytes(live.store().machine().files(), path, member);
  // Either kind of slash ends the folder part: "C:\agenda.txt" gives "agenda.txt". A path without
  // a slash is taken whole, and the file name also stands in for a missing display name.
  const size_t cut = path.find_last_of("\\/");
  a.file_name = std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
  a.display_name = display_name.empty() ? a.file_name : display_name;
  a.method = 1;
  a.position = position;
  auto p = Parts(member);
  // The new number is one above the largest in use: beside 1 and 3 it is 4, not the free 2.
  for (const auto& other : p.attachments) a.number = std::max(a.number, other.number);
  ++a.number;
  p.attachments.push_back(std::move(a));
  Store(p, member);
  return Attachment(live_, static_cast<int32_t>(p.attachments.size()));
}

// ---------------------------------------------------------------------------
// Recipients

namespace {
bool ResolveRow(RecipientRow& r) {
  if (r.resolved) return true;
  const std::string name = tov::Trim(r.name);
  const size_t at = name.find('@');
  if (at == std::string::npos || at == 0 || at + 1 == name.size() ||
      name.find(' ') != std::string::npos)
    return false;
  r.address = name;
  r.address_type = "SMTP";
  r.resolved = true;
  return true;
}
}  // namespace

std::string Recipient::Name() const {
  return RowAt(Parts("Recipient.Name").recipients, index_, "Recipient.Name").name;
}
std::string Recipient::Address() const {
  return RowAt(Parts("Recipient.Address").recipients, index_, "Recipient.Address").address;
}
std::string Recipient::AddressType() const {
  return RowAt(Parts("Recipient.AddressType").recipients, index_, "Recipient.AddressType")
      .address_type;
}
int32_t Recipient::Type() const {
  return RowAt(Parts("Recipient.Type").recipients, index_, "Recipient.Type").type;
}
bool Recipient::Resolved() const {
  return RowAt(Parts("Recipient.Resolved").recipients, index_, "Recipient.Resolved").resolved;
}

// The type is checked before the row, so a bad type on a bad index raises for the type.
void Recipient::Type(int32_t type) const {
  const std::string member = "Recipient.Type";
  if (type < 1 || type > 3) Raise(err::kInvalidCall, "ol." + member);
  auto p = Parts(member);
  RowAt(p.recipients, index_, member).type = type;
  Store(p, member);
}

// Stores only when the row has really changed; a recipient already resolved, or one that cannot
// be, leaves the item untouched.
bool Recipient::Resolve() const {
  const std::string member = "Recipient.Resolve";
  auto p = Parts(member);
  RecipientRow& r = RowAt(p.recipients, index_, member);
  if (r.resolved) return true;
  if (!ResolveRow(r)) return false;
  Store(p, member);
  return true;
}

int32_t Recipients::Count() const {
  return static_cast<int32_t>(Parts("Recipients.Count").recipients.size());
}

Recipient Recipients::Item(int32_t index) const {
  CheckIndex(index, Parts("Recipients.Item").recipients.size(), "Recipients.Item");
  return Recipient(live_, index);
}

Recipient Recipients::Add(const std::string& name) const {
  const std::string member = "Recipients.Add";
  auto p = Parts(member);
  // Starts as type 1, without address and unresolved; Resolve or ResolveAll fills in the rest.
  p.recipients.push_back({1, name, {}, {}, false});
  Store(p, member);
  return Recipient(live_, static_cast<int32_t>(p.recipients.size()));
}

void Recipients::Remove(int32_t index) const {
  const std::string member = "Recipients.Remove";
  auto p = Parts(member);
  EraseAt(p.recipients, index, member);
  Store(p, member);
}

// Rows that resolve are stored even when others do not, so False can still come with a changed
// item.
bool Recipients::ResolveAll() const {
  const std::string member = "Recipients.ResolveAll";
  auto p = Parts(member);
  bool all = true;
  bool changed = false;
  for (auto& r : p.recipients) {
    const bool was = r.resolved;
    // The call must stand to the left of &&: the other way round, the first failure would keep the
    // later rows from being tried.
    all = ResolveRow(r) && all;
    changed = changed || was != r.resolved;
  }
  if (changed) Store(p, member);
  return all;
}

// ---------------------------------------------------------------------------
// Recurrence

RecurrenceRow RecurrencePattern::Row() const {
  // Without a recurrence a blank row is shown and nothing is written.
  const auto p = Parts("RecurrencePattern");
  // The series on this computer's wall clock.
  return recurrence::InZone(p.recurrence.value_or(RecurrenceRow{}),
                            Zone(Live("RecurrencePattern")));
}

// Hands over the series as stored, on its own clock, and not through Row, so that summer time is
// reckoned by the zone the series was made in.
std::vector<Date> RecurrencePattern::OccurrenceStartsUtc(int32_t limit) const {
  const auto p = Parts("RecurrencePattern.OccurrenceStartsUtc");
  if (!p.recurrence) return {};
  return recurrence::StartsUtc(*p.recurrence, Zone(Live("RecurrencePattern.OccurrenceStartsUtc")),
                               limit);
}

// The one way through which the setters change a pattern: read, bring to this computer's clock,
// apply f, settle the dependent fields, take back to the series' zone, store. If f or a later step
// raises, the stored pattern stays as it was.
template <class F>
void RecurrencePattern::Change(const std::string& member, F&& f) const {
  auto p = Parts(member);
  LiveObject& live = Live(member);
  const std::string& zone = Zone(live);
  // A setter on an item without a series starts one from the item's own times.
  if (!p.recurrence) p.recurrence = DefaultPattern(live, member);
  // A series made here, or one of a record without a zone, keeps this
  // computer's zone; a partner's keeps its own, and is changed on this
  // computer's wall clock.
  if (p.recurrence->zone.empty()) p.recurrence->zone = zone;
  // Needs the zone filled in just above; f and Settle then both work in local time.
  RecurrenceRow r = recurrence::InZone(*p.recurrence, zone);
  f(r);
  // A series ended by a date counts through the date the person gave.
  std::optional<Date>& requested = live.requested_series_end();
  // The requested date is put back before Settle, so that each change settles from what was asked
  // and not from the outcome of the last settling. A series with no end or with a count has no
  // such date, and an old one is forgotten.
  if (r.no_end_date || r.counted)
    requested.reset();
  else if (requested)
    r.pattern_end_date = *requested;
  recurrence::Settle(r);
  *p.recurrence = recurrence::FromZone(r, zone);
  Store(p, member);
}

// Serves the setters of a single plain field, which is named by its member pointer; those with
// side effects call Change themselves.
void RecurrencePattern::Set(const char* name, int32_t R::*field, int32_t v) const {
  Change(std::string("RecurrencePattern.") + name, [&](RecurrenceRow& r) { r.*field = v; });
}
void RecurrencePattern::Set(const char* name, bool R::*field, bool v) const {
  Change(std::string("RecurrencePattern.") + name, [&](RecurrenceRow& r) { r.*field = v; });
}
void RecurrencePattern::Set(const char* name, Date R::*field, Date v) const {
  Change(std::string("RecurrencePattern.") + name, [&](RecurrenceRow& r) { r.*field = v; });
}

void RecurrencePattern::RecurrenceType(int32_t v) const {
  // The valid types are 0 to 3, 5 and 6; the object model has no type 4.
  if (v < 0 || v > 6 || v == 4) Raise(err::kInvalidCall, "ol.RecurrencePattern.RecurrenceType");
  Change("RecurrencePattern.RecurrenceType", [&](RecurrenceRow& r) {
    r.recurrence_type = v;
    // A daily pattern runs every day (or every n days): no days of the week
    // until they are set again.
    if (v == 0) r.day_of_week_mask = 0;
  });
}
// A count takes the place of an end date: with counted set, Change also forgets the date asked for
// earlier.
void RecurrencePattern::Occurrences(int32_t v) const {
  Change("RecurrencePattern.Occurrences", [&](RecurrenceRow& r) {
    r.occurrences = v;
    r.counted = v > 0;
    r.no_end_date = false;
  });
}
void RecurrencePattern::PatternEndDate(Date v) const {
  // Must come before Change, which copies the requested date over the pattern's: with 31 March
  // still remembered, a new 30 April would be overwritten by it.
  Live("RecurrencePattern.PatternEndDate").requested_series_end() = v;
  Change("RecurrencePattern.PatternEndDate", [&](RecurrenceRow& r) {
    r.pattern_end_date = v;
    r.counted = false;
    r.no_end_date = false;
  });
}

int32_t Exceptions::Count() const {
  return static_cast<int32_t>(Parts("Exceptions.Count").exceptions.size());
}

Exception Exceptions::Item(int32_t index) const {
  CheckIndex(index, Parts("Exceptions.Item").exceptions.size(), "Exceptions.Item");
  return Exception(live_, index);
}

bool Exception::Deleted() const {
  return RowAt(Parts("Exception.Deleted").exceptions, index_, "Exception.Deleted").deleted;
}

Date Exception::OriginalDate() const {
  const auto p = Parts("Exception.OriginalDate");
  const Date planned = RowAt(p.exceptions, index_, "Exception.OriginalDate").original_date;
  // Kept on the series' wall clock, read on this computer's.
  const std::string& zone = Zone(Live("Exception.OriginalDate"));
  // A series without a zone is read as being on this computer's clock, so its date does not move.
  // One planned for 09:00 in Berlin reads as 08:00 on a computer in London.
  const std::string& series =
      p.recurrence && !p.recurrence->zone.empty() ? p.recurrence->zone : zone;
  return recurrence::MoveWallClock(planned, series, zone);
}

// Builds a new live object from the exception's property lines at each call, so what is changed on
// one result does not show on the next.
ol::Item Exception::AppointmentItem() const {
  const std::string member = "Exception.AppointmentItem";
  LiveObject& master = Live(member);
  const auto p = Parts(member);
  const ExceptionRow& e = RowAt(p.exceptions, index_, member);
  // A deleted occurrence has no appointment to show; Deleted tells so beforehand without raising.
  if (e.deleted) RaiseMapi(hr::kNotFound, member);
  ProfileStore& ps = master.store();
  const int store = master.store_index(member);
  // A folderless item: it reads like any appointment, and a save of it fails.
  auto occurrence =
      std::make_shared<LiveObject>(master.store_ptr(), RecordKind::Item, int64_t{0}, store);
  for (auto& [id, value] : itemfile::BagFromLines(ps, store, e.lines, member))
    occurrence->Write(id, std::move(value), member);
  // The lines need not name a class. Without one the item could not be told for an appointment, so
  // the usual class is filled in.
  const auto mc = Lookup(occurrence->Bag(member), tag::kMessageClass);
  if (!mc) occurrence->Write(PropId(tag::kMessageClass), {pt::kString8, "IPM.Appointment"}, member);
  occurrence->set_series(master.shared_from_this());
  return ol::Item::FromLive(std::move(occurrence));
}

namespace detail {

// Asking for the pattern is enough to make the item a series: the default is written at once, and
// a second call finds it there.
RecurrencePattern PatternOf(const std::shared_ptr<LiveObject>& live) {
  const std::string member = "GetRecurrencePattern";
  auto p = ReadParts(*live, member);
  if (!p.recurrence) {
    p.recurrence = DefaultPattern(*live, member);
    WriteParts(*live, p, member);
  }
  return RecurrencePattern(live);
}

// Exceptions go along with the pattern, as they mean nothing without it. With neither present
// nothing is written, so a plain item is not marked as changed.
void ClearPattern(LiveObject& live, const std::string& member) {
  auto p = ReadParts(live, member);
  if (!p.recurrence && p.exceptions.empty()) return;
  p.recurrence.reset();
  p.exceptions.clear();
  WriteParts(live, p, member);
}

// The opposite of what AppointmentItem does: an occurrence's properties as the text lines an
// exception keeps.
std::vector<std::string> OccurrenceLines(LiveObject& occurrence, const std::string& member) {
  return itemfile::PropLines(occurrence.store(), occurrence.store_index(member),
                             occurrence.Bag(member));
}

}  // namespace detail
}  // namespace tov::ol

// ---------------------------------------------------------------------------
// The item members that hand out the parts

namespace tov::ol {

ol::UserProperties ItemBase::UserProperties() const {
  // Called for its check alone, before a handle is given out; the handle then shares the live
  // object with the item.
  Checked("UserProperties");
  return ol::UserProperties(live_);
}

ol::Links ItemBase::Links() const {
  Checked("Links");
  return ol::Links(live_);
}

ol::Attachments ItemBase::Attachments() const {
  Checked("Attachments");
  return ol::Attachments(live_);
}

ol::Recipients ItemBase::Recipients() const {
  Checked("Recipients");
  return ol::Recipients(live_);
}

RecurrencePattern ItemBase::GetRecurrencePattern() const {
  LiveObject& live = Checked("GetRecurrencePattern");
  const auto mc = live.Read(tag::kMessageClass, "GetRecurrencePattern");
  const uint32_t kind = ClassOf(mc ? mc->value.ToString() : std::string()).kind;
  // Tested before PatternOf, which writes: a mail raises here as if it had no such member and does
  // not gain a series.
  if (!(kind & (kind::kAppointment | kind::kTask)))
    Raise(vb::kNoSuchMember, "ol.GetRecurrencePattern");
  return detail::PatternOf(live_);
}

// A request text already set is kept, and "Follow up" fills an empty one. Both task dates are set
// to no date, so dates from an earlier marking do not remain.
void ItemBase::MarkAsTask(int32_t interval) const {
  Checked("MarkAsTask");
  // Only "no date" is asked for; the dated intervals would need a calendar.
  if (interval != 4) Raise(err::kInvalidCall, "ol.MarkAsTask");
  Set("FlagStatus", int32_t{2});
  if (Get("FlagRequest").ToString().empty()) Set("FlagRequest", "Follow up");
  Set("TaskStartDate", Date::NoDate());
  Set("TaskDueDate", Date::NoDate());
}

// Writes the live object as it stands, unsaved changes included.
void ItemBase::SaveAs(std::string_view path, int32_t format) const {
  LiveObject& live = Checked("SaveAs");
  SaveItemFile(live, path, format, "SaveAs");
}

}  // namespace tov::ol
