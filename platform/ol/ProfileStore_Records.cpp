// The profile store's records: identity, store-level properties, default
// folders, named properties and live objects.
#include "platform/ol/ProfileStore_internal.h"

namespace tov::ol {

using namespace store_internal;

// ---------------------------------------------------------------------------
// Records and identity

const Record* ProfileStore::Find(int64_t id) const {
  const auto hit = records_.find(id);
  return hit == records_.end() ? nullptr : &hit->second;
}

// For callers that need the record to exist: a missing one raises kObjectDeleted under the
// caller's member name. The reference points into records_ itself, so it holds only while that
// entry stays there.
const Record& ProfileStore::Get(int64_t id, const std::string& member) const {
  const Record* r = Find(id);
  if (!r) RaiseMapi(hr::kObjectDeleted, member);
  return *r;
}

// Lays out 28 bytes: four zeros, the store's 16-byte uid, then eight bytes, highest first, with
// the kind in the top byte and the id below it. Kind 1 with id 258 ends in 01 00 00 00 00 00 01
// 02. The id must stay under 2^56, or its upper bits would run into the kind. Resolve takes apart
// exactly this layout, so the two change together.
std::string ProfileStore::EntryIDBytes(const Record& r) const {
  std::string bytes(4, '\0');
  const auto& uid = stores_.at(static_cast<size_t>(r.store)).uid;
  bytes.append(reinterpret_cast<const char*>(uid.data()), uid.size());
  const uint64_t tail = (static_cast<uint64_t>(r.kind) << 56) | static_cast<uint64_t>(r.id);
  for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(tail >> shift));
  return bytes;
}

std::string ProfileStore::EntryID(const Record& r) const { return ToHex(EntryIDBytes(r)); }

// Two kinds of failure are kept apart: text that is not a 28-byte ID with four leading zeros
// raises kInvalidEntryId, while a well-formed ID that leads to no acceptable record raises
// kNotFound.
int64_t ProfileStore::Resolve(std::string_view entry_id, std::string_view store_id,
                              std::initializer_list<RecordKind> kinds,
                              const std::string& member) const {
  const auto bytes = FromHex(entry_id);
  if (!bytes || bytes->size() != 28 || bytes->compare(0, 4, std::string(4, '\0')) != 0)
    RaiseMapi(hr::kInvalidEntryId, member);
  // Without a store ID, -1 lets the entry ID's own uid choose the store; otherwise both must name
  // the same one.
  const int named_store = store_id.empty() ? -1 : StoreFromID(store_id, member);
  int store = -1;
  // Closed stores are passed over, so an ID from one of them ends as kNotFound.
  for (int i = 0; i < StoreCount(); ++i)
    if (!stores_[i].closed && SameUid(stores_[i].uid, *bytes, 4)) store = i;
  if (store < 0 || (named_store >= 0 && named_store != store)) RaiseMapi(hr::kNotFound, member);
  uint64_t tail = 0;
  // The cast to uint8_t keeps bytes from 0x80 up from being sign-extended over the bits already
  // gathered.
  for (int i = 20; i < 28; ++i) tail = (tail << 8) | static_cast<uint8_t>((*bytes)[i]);
  const auto kind = static_cast<RecordKind>(tail >> 56);
  const auto id = static_cast<int64_t>(tail & 0x00FFFFFFFFFFFFFFULL);
  const Record* r = Find(id);
  // The kind is tested twice: against the record, so an altered kind byte does not match, and
  // against the kinds the caller takes, so a folder's ID is not found where only items are wanted.
  if (!r || r->store != store || r->kind != kind ||
      std::find(kinds.begin(), kinds.end(), kind) == kinds.end())
    RaiseMapi(hr::kNotFound, member);
  CheckStore(store, false, member);
  return id;
}

// The entry ID and the two times come from the record's own fields, not its bag, and are answered
// before the internal-property test. Other internal properties read as absent.
std::optional<PropValue> ProfileStore::ReadTag(const Record& r, uint32_t t) const {
  const uint16_t id = PropId(t);
  const uint16_t type = PropType(t);
  auto typed = [&](uint16_t have, Variant v) -> std::optional<PropValue> {
    // An unspecified type takes the value as it is, so 0x0FFF0000 yields the entry ID as kBinary,
    // while 0x0FFF001E asks for a string and gets nothing.
    if (type != pt::kUnspecified && type != have) return std::nullopt;
    return PropValue{have, std::move(v)};
  };
  if (id == PropId(tag::kEntryId)) return typed(pt::kBinary, EntryIDBytes(r));
  if (id == PropId(tag::kCreationTime)) return typed(pt::kSysTime, r.created);
  if (id == PropId(tag::kLastModificationTime)) return typed(pt::kSysTime, r.modified);
  if (IsInternalProp(id)) return std::nullopt;
  return Lookup(r.props, t);
}

int64_t ProfileStore::DefaultFolder(int store, int number, const std::string& member) const {
  const auto& defaults = stores_.at(static_cast<size_t>(store)).defaults;
  const auto hit = defaults.find(number);
  // A default whose folder record no longer exists counts as not set.
  if (hit == defaults.end() || !Find(hit->second)) RaiseMapi(hr::kNotFound, member);
  return hit->second;
}

int ProfileStore::UnreadCount(const Record& folder) const { return folder.unread; }

// ---------------------------------------------------------------------------
// Named properties

uint16_t ProfileStore::NamedId(int store, const NamedKey& key, bool create) {
  StoreInfo& s = stores_.at(static_cast<size_t>(store));
  const std::string k = key.Key();
  if (const auto hit = s.named.find(k); hit != s.named.end()) return hit->second;
  // Zero can stand for "no such name" because the IDs given out here start at 0x8000.
  if (!create) return 0;
  const uint16_t id = s.next_named;
  // Once 0xFFFF has been given out, the counter kept in memory wraps to 0; this test then raises
  // instead of handing out IDs from the range below 0x8000.
  if (id < 0x8000) RaiseMapi(hr::kCallFailed, "GetIDsFromNames");
  faults_.Check(Op::Commit, {}, "GetIDsFromNames");
  try {
    // A name first met in an event the host delivers inside the engine's
    // turn costs no commit of its own.
    Txn t(*this, Txn::JoinOpenGroup{});
    db_->Prepare("INSERT INTO named_ids(store, guid, name, lid, prop_id) VALUES(?, ?, ?, ?, ?)")
        .Bind(1, s.db_id)
        .Bind(2, std::string_view(key.guid))
        .Bind(3, std::string_view(key.name))
        .Bind(4, int64_t{key.lid})
        .Bind(5, int64_t{id})
        .Run();
    // The name and the advanced counter go into one transaction, so the file cannot keep the name
    // while its counter still offers the same ID.
    db_->Prepare("UPDATE stores SET next_named=? WHERE id=?")
        .Bind(1, int64_t{id} + 1)
        .Bind(2, s.db_id)
        .Run();
    t.Commit();
  } catch (const sql::Failure&) {
    RaiseMapi(hr::kCallFailed, "GetIDsFromNames");
  }
  // Memory follows only after Commit has returned: a failed write leaves the name unknown and its
  // ID still free.
  s.named[k] = id;
  s.named_by_id[id] = key;
  s.next_named = static_cast<uint16_t>(id + 1);
  return id;
}

void ProfileStore::AdvanceNamedIds(int store, uint16_t next) {
  StoreInfo& s = stores_.at(static_cast<size_t>(store));
  // The counter only moves up; lowering it would give out IDs that already belong to names.
  if (next <= s.next_named) return;
  faults_.Check(Op::Commit, {}, "GetIDsFromNames");
  try {
    db_->Prepare("UPDATE stores SET next_named=? WHERE id=?")
        .Bind(1, int64_t{next})
        .Bind(2, s.db_id)
        .Run();
  } catch (const sql::Failure&) {
    RaiseMapi(hr::kCallFailed, "GetIDsFromNames");
  }
  s.next_named = next;
}

// IDs from 0x8000 up have a meaning only within their store, so each is carried over by its name:
// what is 0x8003 in one store may be 0x8010 in another. Lower IDs are copied as they are.
PropertyBag ProfileStore::Remap(const PropertyBag& bag, int from, int to) {
  if (from == to) return bag;
  PropertyBag out;
  const StoreInfo& source = stores_.at(static_cast<size_t>(from));
  for (const auto& [id, value] : bag) {
    if (id < 0x8000) {
      out[id] = value;
      continue;
    }
    const auto key = source.named_by_id.find(id);
    // An ID without a name in the source store cannot be translated, and its value is left out.
    if (key == source.named_by_id.end()) continue;
    // This may create the name in the target store, so copying a bag can write to the file and can
    // raise.
    out[NamedId(to, key->second, true)] = value;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Live objects

std::shared_ptr<LiveObject> ProfileStore::Live(int64_t id) {
  // live_ holds weak references: while somebody holds the object, every caller gets that same one,
  // and an expired entry is replaced below.
  if (const auto hit = live_.find(id); hit != live_.end())
    if (auto live = hit->second.lock()) return live;
  const Record* r = Find(id);
  // An id without a record still gets an object, with Item, parent 0 and store 0 standing in.
  auto live = std::make_shared<LiveObject>(shared_from_this(), r ? r->kind : RecordKind::Item,
                                           r ? r->parent : 0, r ? r->store : 0);
  live->id_ = id;
  live_[id] = live;
  return live;
}

std::shared_ptr<LiveObject> ProfileStore::NewLive(int64_t folder, RecordKind kind) {
  // The new object has no record yet, so it is not entered in live_. Get raises when the folder is
  // gone.
  return std::make_shared<LiveObject>(shared_from_this(), kind, folder, Get(folder, "Add").store);
}

void ProfileStore::Forget(int64_t id, const LiveObject* live) {
  const auto hit = live_.find(id);
  if (hit == live_.end()) return;
  const auto held = hit->second.lock();
  // An entry that now refers to another living object under the same id is left alone.
  if (!held || held.get() == live) live_.erase(hit);
}

}  // namespace tov::ol
