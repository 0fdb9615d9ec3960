/*
 * Implements the reads and writes behind item and folder handles. Handles share a live object, and
 * the catalogue decides which property a member name means for the item's current message class.
 * Access by name runs in a fixed order: reject a nothing handle, find the member, run the fault
 * check, check the store, then touch data. Times are shown in the zone of the machine's clock but
 * system times are stored in UTC. Folder contents are lists of record IDs, read from the folder
 * record or from a snapshot that Restrict made.
 */
#include "platform/ol/Object.h"

#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/MapiErrors.h"

namespace tov::ol {
namespace {

std::string MessageClassOf(LiveObject& live, const std::string& member) {
  const auto v = live.Read(tag::kMessageClass, member);
  return v ? v->value.ToString() : std::string();
}

uint32_t ResolveTag(ProfileStore& ps, int store, const Member& m, bool create) {
  return detail::MemberTag(ps, store, m, create);
}

// The kind comes from the message class at the time of the call, so one name can lead to another
// member once MessageClass has changed.
const Member& MemberFor(LiveObject& live, std::string_view name, const std::string& member) {
  const Member* m = FindMember(name, ClassOf(MessageClassOf(live, member)).kind);
  if (!m) Raise(vb::kNoSuchMember, "ol." + member);
  return *m;
}

const std::string& StoreZone(const ProfileStore& ps) { return ps.machine().clock().Zone(); }

}  // namespace

// ---------------------------------------------------------------------------
// Object

LiveObject& Object::Checked(const std::string& member) const {
  if (!live_) Raise(vb::kObjectNotSet, "ol." + member);
  return *live_;
}

// Folders are answered first because their name depends on the view alone, while an item's also
// depends on its message class. A nothing handle gets a name here instead of raising 91.
std::string Object::TypeName() const {
  if (!live_) return "Nothing";
  if (live_->kind() == RecordKind::Folder)
    return view_ == View::Outlook ? "MAPIFolder" : "RDOFolder2";
  const ClassInfo& c = ClassOf(MessageClassOf(*live_, "TypeName"));
  return std::string(view_ == View::Outlook ? c.type_name : c.mapi_type_name);
}

// ---------------------------------------------------------------------------
// Items

std::string ItemBase::EntryID() const { return Get("EntryID").ToString(); }

namespace {

// The live object read as a by-name read would: faults, the store's state.
LiveObject& ReadableForTake(const std::shared_ptr<LiveObject>& live, const std::string& member) {
  if (!live) Raise(vb::kObjectNotSet, "ol." + member);
  ProfileStore& ps = live->store();
  const Record* r = live->record(member);
  // An item without a record is checked under an empty entry ID.
  ps.faults().Check(Op::Read, r ? ps.EntryID(*r) : std::string(), member);
  ps.CheckStore(live->store_index(member), false, member);
  return *live;
}

// MAPI keeps ids from 0x8000 up for named properties, and each store maps them for itself, so the
// set has to be looked up by store. The sets are compared as they stand; own_set must already have
// gone through NormalizeGuid.
bool OwnProp(const StoreInfo& s, uint16_t id, std::string_view own_set) {
  if (id < 0x8000) return false;
  const auto hit = s.named_by_id.find(id);
  return hit != s.named_by_id.end() && hit->second.guid == own_set;
}

// An estimate: 32 for each property plus the length of a string, so a text of 100 bytes counts as
// 132 and a number as 32.
size_t BytesOf(const PropValue& v) {
  const std::string* text = v.value.StringIf();
  return 32 + (text ? text->size() : 0);
}

}  // namespace

ItemTake ItemBase::Take(std::string_view own_set) const {
  const std::string member = "Take";
  LiveObject& live = ReadableForTake(live_, member);
  ItemTake take;
  // Kept as a weak pointer, so a take does not keep the profile store alive.
  take.store_ = live.store_ptr();
  take.store_index_ = live.store_index(member);
  take.zone_ = StoreZone(live.store());
  take.own_set_ = NormalizeGuid(own_set);
  const StoreInfo& s = live.store().store(take.store_index_);
  for (const auto& [id, value] : live.Bag(member)) {
    if (OwnProp(s, id, take.own_set_)) continue;
    // The end is the right hint while entries arrive in key order; a wrong hint would cost time,
    // not correctness.
    take.props_.emplace_hint(take.props_.end(), id, value);
    take.bytes_ += BytesOf(value);
  }
  return take;
}

// Walks the bag and the take side by side, skipping the own set as Take did, and stops at the
// first difference. Both must run in the same order.
bool ItemBase::Matches(const ItemTake& take) const {
  const std::string member = "Matches";
  LiveObject& live = ReadableForTake(live_, member);
  const std::shared_ptr<ProfileStore> store = take.store_.lock();
  // An expired store locks to null, which cannot equal the address of the live one, so a take that
  // outlived its store does not match. The zone counts because the same UTC time reads differently
  // in another one.
  if (store.get() != &live.store() || take.store_index_ != live.store_index(member) ||
      take.zone_ != StoreZone(live.store()))
    return false;
  const StoreInfo& s = live.store().store(take.store_index_);
  auto kept = take.props_.begin();
  for (const auto& [id, value] : live.Bag(member)) {
    if (OwnProp(s, id, take.own_set_)) continue;
    if (kept == take.props_.end() || kept->first != id || kept->second != value) return false;
    ++kept;
  }
  // Entries left over are properties the item has lost since the take.
  return kept == take.props_.end();
}

// Tries the values held by the record first, then the special members, and last the stored
// property. Without a record the entry ID is empty and both times are NoDate.
Variant ItemBase::Get(std::string_view name) const {
  const std::string member = std::string(name);
  LiveObject& live = Checked(member);
  const Member& m = MemberFor(live, name, member);
  ProfileStore& ps = live.store();
  const Record* r = live.record(member);
  ps.faults().Check(Op::Read, r ? ps.EntryID(*r) : std::string(), member);
  const int store = live.store_index(member);
  ps.CheckStore(store, false, member);
  switch (m.computed) {
    case Computed::EntryID:
      return r ? ps.EntryID(*r) : std::string();
    case Computed::Class:
      return ClassOf(MessageClassOf(live, member)).number;
    case Computed::CreationTime:
      return r ? os::date::UtcToLocal(r->created, StoreZone(ps)) : Date::NoDate();
    case Computed::LastModificationTime:
      return r ? os::date::UtcToLocal(r->modified, StoreZone(ps)) : Date::NoDate();
    default:
      break;
  }
  if (auto special = detail::GetSpecial(live, m, member)) return *special;
  const auto v = detail::ReadMember(ps, store, m, [&](uint32_t t) { return live.Read(t, member); });
  // An absent property reads as the member's default and raises nothing.
  if (!v) return DefaultOf(m);
  // A kAppTime value passes through unconverted, as SetMember stored it.
  if (v->type == pt::kSysTime) return os::date::UtcToLocal(v->value.ToDate(), StoreZone(ps));
  return v->value;
}

void ItemBase::Set(std::string_view name, const Variant& value) const {
  const std::string member = std::string(name);
  LiveObject& live = Checked(member);
  // Has to run before the write, while the old names can still be read. If SetMember raises,
  // FollowNames is not reached.
  const detail::ContactNames before = detail::NamesBefore(live, name, member);
  SetMember(live, name, value, member);
  detail::FollowNames(live, name, before, member);
}

void ItemBase::SetMember(LiveObject& live, std::string_view name, const Variant& value,
                         const std::string& member) const {
  const Member& m = MemberFor(live, name, member);
  // The number is the same as for an unknown name, so callers cannot tell the two cases apart by
  // it.
  if (m.read_only) Raise(vb::kNoSuchMember, "ol." + member);
  ProfileStore& ps = live.store();
  const Record* r = live.record(member);
  ps.faults().Check(Op::Write, r ? ps.EntryID(*r) : std::string(), member);
  const int store = live.store_index(member);
  ps.CheckStore(store, false, member);
  if (m.computed == Computed::UnRead) {
    const auto flags = live.Read(tag::kMessageFlags, member);
    int32_t bits = flags ? flags->value.ToInt32() : 0;
    // UnRead is the inverse of one bit, and the other flags must survive. With flags 9 and a read
    // bit of 1, True stores 8 and False keeps 9.
    bits = value.ToBool() ? (bits & ~kMsgFlagRead) : (bits | kMsgFlagRead);
    live.Write(PropId(tag::kMessageFlags), {pt::kLong, bits}, member);
    return;
  }
  if (detail::SetSpecial(live, m, value, view_, member)) return;
  const uint16_t type = TypeOf(m);
  if (type == pt::kSysTime || type == pt::kAppTime) {
    const Date d = value.ToDate();
    // In this view NoDate means no date, so the property is removed; the other view stores it like
    // any other date. The tag is resolved without create, so clearing a date does not register a
    // named property.
    if (view_ == View::Outlook && d == Date::NoDate()) {
      if (const uint32_t t = ResolveTag(ps, store, m, false)) live.Remove(PropId(t), member);
      return;
    }
    const Date stored = type == pt::kSysTime ? os::date::LocalToUtc(d, StoreZone(ps)) : d;
    live.Write(PropId(ResolveTag(ps, store, m, true)), {type, stored}, member);
    return;
  }
  // Create is true here because the first write of a named property may need an id in this store.
  live.Write(PropId(ResolveTag(ps, store, m, true)), Coerce(type, value), member);
}

void ItemBase::Save() const {
  LiveObject& live = Checked("Save");
  live.store().Save(live, "Save");
}

void ItemBase::Delete() const {
  LiveObject& live = Checked("Delete");
  // An unsaved item has no record to delete, so this returns quietly, where MoveRecord and
  // CopyRecord raise not found.
  if (!live.saved()) return;
  live.store().Delete(live.id(), "Delete");
}

int64_t ItemBase::MoveRecord(const Object& folder, const std::string& member) const {
  LiveObject& live = Checked(member);
  // A nothing handle fails IsFolder too, so it raises a type mismatch and not 91, and
  // folder.live() is not null below.
  if (!folder.IsFolder()) Raise(err::kTypeMismatch, "ol." + member);
  if (!live.saved()) RaiseMapi(hr::kNotFound, member);
  return live.store().Move(live.id(), folder.live()->id(), member);
}

int64_t ItemBase::CopyRecord(const std::string& member) const {
  LiveObject& live = Checked(member);
  if (!live.saved()) RaiseMapi(hr::kNotFound, member);
  return live.store().Copy(live.id(), member);
}

// ---------------------------------------------------------------------------
// Folders

const Record& FolderBase::Folder(const std::string& member) const {
  // The folder members start here, so a nothing handle or a failed store check raises under the
  // name of the member called.
  LiveObject& live = Checked(member);
  const Record* r = live.record(member);
  live.store().CheckStore(r->store, false, member);
  return *r;
}

std::string FolderBase::EntryID() const {
  const Record& r = Folder("EntryID");
  std::string id = live_->store().EntryID(r);
  live_->store().faults().Check(Op::Read, id, "EntryID");
  return id;
}

std::string FolderBase::StoreID() const {
  const Record& r = Folder("StoreID");
  return live_->store().StoreID(r.store);
}

std::string FolderBase::Name() const {
  const Record& r = Folder("Name");
  live_->store().faults().Check(Op::Read, live_->store().EntryID(r), "Name");
  const auto v = live_->Read(tag::kDisplayName, "Name");
  return v ? v->value.ToString() : std::string();
}

int32_t FolderBase::DefaultItemType() const { return Folder("DefaultItemType").item_type; }

// Climbs through the parents, collecting names from the leaf up, and joins them in reverse. Both
// roots end the climb and add no name, so a folder Mail below Inbox gives \\Store\Inbox\Mail and
// the IPM root just \\Store.
std::string FolderBase::FolderPath() const {
  const Record& r = Folder("FolderPath");
  ProfileStore& ps = live_->store();
  const StoreInfo& s = ps.store(r.store);
  std::vector<std::string> names;
  for (const Record* f = &r; f && f->id != s.ipm_root && f->id != s.root; f = ps.Find(f->parent)) {
    const auto name = Lookup(f->props, tag::kDisplayName);
    names.push_back(name ? name->value.ToString() : std::string());
  }
  std::string path = "\\\\" + s.name;
  for (auto it = names.rbegin(); it != names.rend(); ++it) path += "\\" + *it;
  return path;
}

// ---------------------------------------------------------------------------
// Shared helpers

namespace detail {

uint32_t MemberTag(ProfileStore& ps, int store, const Member& m, bool create) {
  if (m.set.empty()) return m.tag;
  // For a member without a name, the upper half of the catalogue tag is its number within the set,
  // not a property id. A tag of 0x82050003 gives number 0x8205 and type 3; the store's own id then
  // replaces the upper half.
  const NamedKey key = m.prop_name.empty()
                           ? NamedKey::ById(m.set, static_cast<int32_t>(m.tag >> 16))
                           : NamedKey::ByName(m.set, m.prop_name);
  const uint16_t id = ps.NamedId(store, key, create);
  return id ? MakeTag(id, PropType(m.tag)) : 0;
}

// The reader is passed in so that one routine serves both an item with unsaved changes, through
// Get, and a stored record, through FilterMatches.
std::optional<PropValue> ReadMember(ProfileStore& ps, int store, const Member& m,
                                    const TagReader& read) {
  switch (m.computed) {
    case Computed::UnRead: {
      const auto flags = read(tag::kMessageFlags);
      // Missing flags count as unread.
      const bool unread = !flags || (flags->value.ToInt32() & kMsgFlagRead) == 0;
      return PropValue{pt::kBoolean, unread};
    }
    case Computed::Class: {
      const auto mc = read(tag::kMessageClass);
      return PropValue{pt::kLong, ClassOf(mc ? mc->value.ToString() : "").number};
    }
    default:
      break;
  }
  const uint32_t t = ResolveTag(ps, store, m, false);
  if (!t) return std::nullopt;
  return read(t);
}

bool FilterMatches(ProfileStore& ps, const Record& r, const ItemFilter& filter) {
  // The member of the record's own kind: Start is another property on a
  // journal item than on an appointment.
  const auto mc = Lookup(r.props, tag::kMessageClass);
  const Member* m = FindMember(filter.member->name, ClassOf(mc ? mc->value.ToString() : "").kind);
  // A member of the same name but another type cannot be compared with the literal, so the record
  // is left out.
  if (!m || TypeOf(*m) != TypeOf(*filter.member)) return false;
  const auto have = ReadMember(ps, r.store, *m, [&](uint32_t t) { return ps.ReadTag(r, t); });
  if (!have) return false;
  PropValue want;
  try {
    // Filter dates are local while stored system times are UTC: in a zone two hours ahead, 10:00
    // is compared as 08:00.
    want =
        filter.literal.type == pt::kSysTime
            ? PropValue{pt::kSysTime, os::date::LocalToUtc(filter.literal.value.ToDate(), StoreZone(ps))}
            : Coerce(have->type, filter.literal.value);
  } catch (const Error&) {
    // A literal that does not convert rules out this record; without the catch it would end the
    // whole Restrict.
    return false;
  }
  const auto cmp = CompareValues(*have, want);
  // When the values give no comparison, the record fails whatever the operator.
  return cmp && RelopHolds(filter.relop, *cmp);
}

const std::vector<int64_t>& ItemsState::Ids(const std::string& member) const {
  // A snapshot is returned without the store check and does not show later changes to the folder.
  // Either way the result is a reference, not a copy.
  if (snapshot) return *snapshot;
  const Record& f = ps->Get(folder, member);
  ps->CheckStore(f.store, false, member);
  return kind == RecordKind::Hidden ? f.hidden : f.items;
}

int64_t ItemsState::At(int32_t position, const std::string& member) const {
  const auto& ids = Ids(member);
  // Positions count from 1, so three ids accept 1 to 3. Zero needs the first test: it would pass
  // the size test and then wrap as an index.
  if (position < 1 || static_cast<size_t>(position) > ids.size())
    Raise(err::kSubscript, "ol." + member);
  return ids[static_cast<size_t>(position - 1)];
}

int64_t ItemsState::BySubject(std::string_view subject, const std::string& member) const {
  const std::string folded = os::text::Fold(subject);
  for (const int64_t id : Ids(member)) {
    const Record* r = ps->Find(id);
    // A snapshot can still list a record that is gone.
    if (!r) continue;
    const auto s = Lookup(r->props, tag::kSubject);
    if (s && os::text::Fold(s->value.ToString()) == folded) return id;
  }
  return 0;
}

std::shared_ptr<LiveObject> ItemsState::Add(const std::string& message_class,
                                            const std::string& member) const {
  const Record& f = ps->Get(folder, member);
  ps->CheckStore(f.store, false, member);
  auto live = ps->NewLive(folder, kind);
  // The class comes first because by-name access picks the item's kind from it.
  live->Write(PropId(tag::kMessageClass), {pt::kString8, message_class}, member);
  live->Write(PropId(tag::kMessageFlags), {pt::kLong, kMsgFlagRead}, member);
  return live;
}

// Starts from Ids, so restricting a snapshot narrows it further. The filter is parsed before the
// store is touched, so a bad one raises first.
ItemsState ItemsState::Restrict(std::string_view filter_text, const std::string& member) const {
  const ItemFilter filter = ParseFilter(filter_text);
  const Record& f = ps->Get(folder, member);
  ps->faults().Check(Op::Restrict, ps->EntryID(f), member);
  auto rows = std::make_shared<std::vector<int64_t>>();
  for (const int64_t id : Ids(member))
    if (const Record* r = ps->Find(id); r && FilterMatches(*ps, *r, filter)) rows->push_back(id);
  // The copy keeps folder and kind, so Add on the result still makes an item for the same folder.
  ItemsState out = *this;
  out.snapshot = std::move(rows);
  return out;
}

}  // namespace detail
}  // namespace tov::ol
