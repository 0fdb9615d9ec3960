/*
 * Gives programs a MAPI-style view of a profile: a session is logged on, stores and folders are
 * opened from it, and messages, lists and tables are reached from those. Session::Logon must come
 * first, because it obtains the ProfileStore that the later lookups work on. Folder and message
 * handles share a live object per record, to which changes are written and from which a save puts
 * them into the store. Tables and HeldValues read through the store's per-folder indexes where
 * these can answer, and tables fall back to reading items one by one. Methods that reach the store
 * consult its fault checks in many places, so that tests can make an operation fail.
 */
#include "platform/ol/Mapi.h"

#include <algorithm>
#include <limits>

#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/ItemParts.h"
#include "platform/ol/MapiErrors.h"
#include "platform/ol/Outlook.h"

namespace tov::ol::mapi {
namespace {

// Turns the folder number a caller passes into the store's item type. The two do not run in step
// (11 gives 4, 12 gives 5, but 13 gives 3), hence the written-out table. Any other number raises
// an invalid call.
int FolderItemType(const Variant& type) {
  switch (type.ToInt32()) {
    case 6:
      return 0;
    case 9:
      return 1;
    case 10:
      return 2;
    case 11:
      return 4;
    case 12:
      return 5;
    case 13:
      return 3;
    default:
      Raise(err::kInvalidCall, "ol.Folders.Add");
  }
}

// A property that is absent becomes an empty Variant, not an error, and callers of Fields,
// GetOneProp and the tables see it so.
Variant ToVariant(const std::optional<PropValue>& v) { return v ? v->value : Variant(); }

}  // namespace

// ---------------------------------------------------------------------------
// Message

Message Message::From(const Object& other) {
  // Nothing converts to an empty message without an error, and a folder is refused. Any other
  // object is wrapped around its own live object, so no state is copied.
  if (other.IsNothing()) return Message();
  if (other.IsFolder()) Raise(err::kTypeMismatch, "ol.Message");
  return Message(other.live());
}

// ---------------------------------------------------------------------------
// Items

Message Items::Item(std::string_view subject) const {
  // An id of 0 means that no item has the subject, and the caller then gets an empty message to
  // test with IsNothing.
  const int64_t id = state_.BySubject(subject, "Items.Item");
  return id ? Message::FromLive(state_.ps->Live(id)) : Message();
}

Table Items::MAPITable() const { return Table(state_); }

// The mark tells a later ValuesSince where to resume. A list with a snapshot, or one without a
// store, has none, since the index follows the folder and not a fixed list.
std::optional<uint64_t> Items::ValuesMark(uint32_t tag) const {
  if (!state_.ps || state_.snapshot) return std::nullopt;
  return state_.ps->IndexMark(state_.folder, state_.kind == RecordKind::Hidden, tag);
}

// Without a mark this returns the values of the whole folder, and with one just the rows changed
// since. An entry without a value tells the caller that the row no longer has one here. No result
// means the index cannot answer, and the caller must start again without a mark.
std::optional<Items::ValueEntries> Items::ValuesSince(uint32_t tag,
                                                      std::optional<uint64_t> mark) const {
  if (!state_.ps || state_.snapshot) return std::nullopt;
  ProfileStore& ps = *state_.ps;
  const bool hidden = state_.kind == RecordKind::Hidden;
  // A whole read, as a restricted table's, can be refused.
  if (!mark)
    ps.faults().Check(Op::Restrict, ps.EntryID(ps.Get(state_.folder, "Restrict")), "Restrict");
  std::optional<std::vector<int64_t>> ids = ps.IndexChangesSince(state_.folder, hidden, tag, mark);
  const std::optional<uint64_t> now = ps.IndexMark(state_.folder, hidden, tag);
  if (!ids || !now) return std::nullopt;
  // A whole read is put in folder order, which lets HeldValues::Add append instead of inserting.
  // Changes can come in any order, since Add finds their place.
  if (!mark) *ids = ps.InFolderOrder(state_.folder, hidden, *ids);
  ValueEntries out{*now, {}};
  out.entries.reserve(ids->size());
  for (const int64_t id : *ids) {
    ValueEntry entry{id, 0, std::nullopt};
    const Record* r = ps.Find(id);
    // A changed row may have been deleted or moved to another folder. It still gets an entry, left
    // without a value, so that the caller drops what it held for it.
    if (r && r->parent == state_.folder && r->kind == state_.kind) {
      if (std::optional<PropValue> v = ps.ReadTag(*r, tag)) {
        entry.place = r->arrival;
        entry.value = std::move(v->value);
      }
    }
    out.entries.push_back(std::move(entry));
  }
  return out;
}

// Starts from nothing, so when the index cannot answer the object is left empty and without a
// mark. Any settled state is gone as well, and Settle must be called again before losses can be
// reported.
bool HeldValues::Read(const Items& items, uint32_t tag) {
  Forget();
  std::optional<Items::ValueEntries> all = items.ValuesSince(tag, std::nullopt);
  if (!all) return false;
  by_place_.reserve(all->entries.size());
  for (Items::ValueEntry& entry : all->entries)
    if (entry.value) Add(entry.row, entry.place, entry.value->ToString());
  mark_ = all->mark;
  return true;
}

// Applies the changes since the last mark. False means that nothing is held any more, or never
// was, and that the caller has to use Read.
bool HeldValues::BringUp(const Items& items, uint32_t tag) {
  if (!mark_) return false;
  const std::optional<Items::ValueEntries> changes = items.ValuesSince(tag, mark_);
  if (!changes) {
    Forget();
    return false;
  }
  for (const Items::ValueEntry& entry : changes->entries) {
    // Dropping first and adding afterwards serves a new row, a changed value and a lost value
    // alike: Drop ignores a row it does not know, and a row without a value is not added back.
    Drop(entry.row);
    if (entry.value) Add(entry.row, entry.place, entry.value->ToString());
  }
  mark_ = changes->mark;
  return true;
}

void HeldValues::Add(int64_t row, int64_t place, std::string value) {
  // holders_ counts the rows that have a value. With the first holder the value is present again,
  // so it leaves the lost set.
  if (++holders_[value] == 1) lost_.erase(value);
  // The row remembers the settling round it was added in, which is how Drop later tells a settled
  // value from one that came after.
  place_of_[row] = {place, settling_};
  // Mostly last: an item that comes takes the folder's next place.
  if (by_place_.empty() || by_place_.back().first < place) {
    by_place_.emplace_back(place, std::move(value));
    return;
  }
  // Keeps by_place_ sorted by place, which the binary search here and in Drop depends on, as does
  // the order of List.
  const auto at = std::lower_bound(by_place_.begin(), by_place_.end(), place,
                                   [](const auto& held, int64_t p) { return held.first < p; });
  by_place_.emplace(at, place, std::move(value));
}

// Removes a row's value and records what that loses. Settled values go to dropped_. A row settled
// with A that changes to B and then to C records A alone, because B was added in the current
// round.
void HeldValues::Drop(int64_t row) {
  const auto was = place_of_.find(row);
  if (was == place_of_.end()) return;
  // The place and the round are copied out because the erase below invalidates the iterator.
  const int64_t was_place = was->second.place;
  const bool was_settled = was->second.settling < settling_;
  const auto at = std::lower_bound(by_place_.begin(), by_place_.end(), was_place,
                                   [](const auto& held, int64_t p) { return held.first < p; });
  place_of_.erase(was);
  if (at == by_place_.end() || at->first != was_place) return;
  if (was_settled) {
    const auto [first, fresh] = dropped_.try_emplace(at->second, was_place);
    // When several settled rows lose the same value the lowest place is kept, so places 7 and 3
    // leave 3. LostSinceSettled sorts by it.
    if (!fresh) first->second = std::min(first->second, was_place);
  }
  if (const auto count = holders_.find(at->second);
      count != holders_.end() && --count->second == 0) {
    holders_.erase(count);
    // This must run before the erase below, since the text is still owned by the entry in
    // by_place_.
    lost_.insert(at->second);
  }
  by_place_.erase(at);
}

// The round counter is left running. That does no harm, because the rows that carried older rounds
// are cleared with everything else.
void HeldValues::Forget() {
  mark_.reset();
  by_place_.clear();
  place_of_.clear();
  holders_.clear();
  lost_.clear();
  dropped_.clear();
  settled_ = false;
}

// Makes the present values the baseline for LostSinceSettled. Raising the round turns every held
// row into a settled one without touching the rows. Without a mark nothing has been read, so there
// is no baseline either.
void HeldValues::Settle() {
  lost_.clear();
  dropped_.clear();
  ++settling_;
  settled_ = mark_.has_value();
}

// Lists the settled values that no row holds now, in the order of the places they had. No result
// means there is no baseline, which differs from an empty list, where nothing was lost.
std::optional<std::vector<std::string>> HeldValues::LostSinceSettled() const {
  if (!settled_) return std::nullopt;
  std::vector<std::pair<int64_t, const std::string*>> gone;
  // A value dropped by one row and taken up by another is still held and does not count as lost.
  // The pointers refer to keys of dropped_, which stays unchanged during this method.
  for (const auto& [value, place] : dropped_)
    if (!holders_.count(value)) gone.emplace_back(place, &value);
  std::sort(gone.begin(), gone.end());
  std::vector<std::string> values;
  values.reserve(gone.size());
  for (const auto& [place, value] : gone) values.push_back(*value);
  return values;
}

// Puts the separator before, between and after the values, so a search for a value with a
// separator on both sides cannot match part of a longer one. The values ab and c give a text of 1
// + 3 + 2 = 6 characters, and no values give a lone separator.
std::string HeldValues::List(char separator) const {
  size_t length = 1;
  for (const auto& [place, value] : by_place_) length += value.size() + 1;
  std::string list;
  list.reserve(length);
  list += separator;
  for (const auto& [place, value] : by_place_) {
    list += value;
    list += separator;
  }
  return list;
}

// ---------------------------------------------------------------------------
// Folders

Folder Folders::Add(const std::string& name, const Variant& type) const {
  // Without a type the new folder holds what its parent holds.
  const int item_type =
      type.IsEmpty() ? ps_->Get(parent_, "Folders.Add").item_type : FolderItemType(type);
  // The item type is settled before this point, so an unknown type number raises with no folder
  // created.
  return Folder::FromLive(
      ps_->Live(ps_->CreateFolder(parent_, name, item_type, kFolderGeneric, "Folders.Add")));
}

// ---------------------------------------------------------------------------
// Folder

Folder Folder::From(const Object& other) {
  // The counterpart of Message::From: here anything that is not a folder raises a type mismatch.
  if (other.IsNothing()) return Folder();
  if (!other.IsFolder()) Raise(err::kTypeMismatch, "ol.Folder");
  return Folder(other.live());
}

void Folder::Name(const std::string& name) const {
  FolderBase::Folder("Name");
  live_->Write(PropId(tag::kDisplayName), {pt::kString8, name}, "Name");
  // A refused rename leaves the folder as it was (the store discards it).
  live_->store().Save(*live_, "Name");
}

namespace {
// Where the store keeps a folder's address-book choice.
constexpr uint32_t kShowAsAddressBookTag = 0x6E10000B;
}  // namespace

bool Folder::ShowAsOutlookAB() const {
  FolderBase::Folder("ShowAsOutlookAB");
  const std::optional<PropValue> v = live_->Read(kShowAsAddressBookTag, "ShowAsOutlookAB");
  // A folder on which the choice was never stored reads as not shown.
  return v && ToVariant(v).ToBool();
}

void Folder::ShowAsOutlookAB(bool show) const {
  FolderBase::Folder("ShowAsOutlookAB");
  live_->Write(PropId(kShowAsAddressBookTag), {pt::kBoolean, show}, "ShowAsOutlookAB");
  // The choice is saved at once, as a rename is, whereas a value set through Fields waits for a
  // call of Save.
  live_->store().Save(*live_, "ShowAsOutlookAB");
}

Folder Folder::Parent() const {
  const Record& r = FolderBase::Folder("Parent");
  // A parent of 0 marks a folder with nothing above it, and the caller gets an empty folder.
  return r.parent ? FromLive(live_->store().Live(r.parent)) : mapi::Folder();
}

Store Folder::Store() const {
  const Record& r = FolderBase::Folder("Store");
  return mapi::Store(live_->store_ptr(), r.store);
}

int32_t Folder::FolderKind() const { return FolderBase::Folder("FolderKind").folder_kind; }

int32_t Folder::UnReadItemCount() const {
  return live_->store().UnreadCount(FolderBase::Folder("UnReadItemCount"));
}

Items Folder::HiddenItems() const {
  const Record& r = FolderBase::Folder("HiddenItems");
  live_->store().faults().Check(Op::Open, live_->store().EntryID(r), "HiddenItems");
  // The null snapshot ties the list to the folder itself, so it follows the folder's hidden items
  // and its tables may use the index.
  return mapi::Items(detail::ItemsState{live_->store_ptr(), r.id, RecordKind::Hidden, nullptr});
}

void Folder::Delete() const {
  const Record& r = FolderBase::Folder("Delete");
  live_->store().Delete(r.id, "Delete");
}

Variant Folder::Fields(uint32_t tag) const {
  FolderBase::Folder("Fields");
  return ToVariant(live_->Read(tag, "Fields"));
}

void Folder::Fields(uint32_t tag, const Variant& value) const {
  FolderBase::Folder("Fields");
  // The tag carries both halves: the id says where the value goes and the type what it is
  // converted to. The change stays on the live object until Save.
  live_->Write(PropId(tag), Coerce(PropType(tag), value), "Fields");
}

void Folder::Save() const {
  Checked("Save");
  live_->store().Save(*live_, "Save");
}

int32_t Folder::GetIDsFromNames(std::string_view guid, std::string_view name) const {
  const Record& r = FolderBase::Folder("GetIDsFromNames");
  ProfileStore& ps = live_->store();
  ps.faults().Check(Op::Names, ps.EntryID(r), "GetIDsFromNames");
  // A name the store does not know yet is created, so this call can change the store although it
  // looks like a query.
  const uint16_t id = ps.NamedId(r.store, NamedKey::ByName(guid, name), true);
  return static_cast<int32_t>(static_cast<uint32_t>(id) << 16);
}

// ---------------------------------------------------------------------------
// Stores

const StoreInfo& Store::Info(const std::string& member) const {
  // The store handle's members pass through here, so a handle without a profile raises and the
  // store's state is checked anew at each use, not just when the handle was made.
  if (!ps_) Raise(vb::kObjectNotSet, "ol." + member);
  ps_->CheckStore(index_, false, member);
  return ps_->store(index_);
}

std::string Store::Name() const { return Info("Name").name; }
std::string Store::StoreID() const {
  Info("StoreID");
  return ps_->StoreID(index_);
}
int32_t Store::StoreKind() const { return Info("StoreKind").kind; }
std::string Store::PstPath() const { return Info("PstPath").pst_path; }
std::string Store::OstPath() const { return Info("OstPath").ost_path; }
bool Store::IsCached() const { return Info("IsCached").cached; }

Folder Store::IPMRootFolder() const {
  const StoreInfo& s = Info("IPMRootFolder");
  // A store without access still gives its name and kind. The refusal comes here, before its root
  // folder is opened.
  if (s.no_access) RaiseMapi(hr::kAccessDenied, "IPMRootFolder");
  return Folder::FromLive(ps_->Live(s.ipm_root));
}

Folder Store::GetDefaultFolder(int32_t number) const {
  Info("GetDefaultFolder");
  const int64_t id = ps_->DefaultFolder(index_, number, "GetDefaultFolder");
  // The folder is looked up first because the open check is made under the folder's own entry ID.
  ps_->faults().Check(Op::Open, ps_->EntryID(ps_->Get(id, "GetDefaultFolder")), "GetDefaultFolder");
  return Folder::FromLive(ps_->Live(id));
}

Store Stores::Item(int32_t position) const {
  const auto open = ps_->OpenStores();
  // Positions count from 1 and over the open stores, which are not the store indexes. With stores
  // 0 and 2 open, position 2 gives store 2.
  if (position < 1 || static_cast<size_t>(position) > open.size())
    Raise(err::kSubscript, "ol.Stores.Item");
  return Store(ps_, open[static_cast<size_t>(position - 1)]);
}

StoreIterator Stores::begin() const {
  // The iterator owns its list of open stores, so a store opened or closed during the loop does
  // not disturb the walk.
  return {ps_, std::make_shared<const std::vector<int>>(ps_->OpenStores()), 0};
}
StoreIterator Stores::end() const { return {ps_, nullptr, ps_->OpenStores().size()}; }

std::shared_ptr<Subscription> Stores::Subscribe(Sink& sink) const {
  auto ps = ps_;
  // The handler keeps the profile alive through its own pointer but holds the sink by reference,
  // so the sink must outlive the subscription. A removed store is reported by its key, an added
  // one as a Store.
  return ps->Subscribe(Channel::Stores, 0, [&sink, ps](const StoreEvent& e) {
    if (e.kind == EventKind::StoreAdd) sink.StoreAdd(Store(ps, static_cast<int>(e.subject)));
    if (e.kind == EventKind::StoreRemove) sink.StoreRemove(e.instance_key);
  });
}

std::string ProfileList::Item(int32_t position) const {
  if (position < 1 || position > Count()) Raise(err::kSubscript, "ol.Profiles.Item");
  return names_[static_cast<size_t>(position - 1)];
}

// ---------------------------------------------------------------------------
// Session

Session Session::Create(os::Machine& machine) {
  // A new session has no profile, and calls that need one fail until Logon has succeeded.
  return Session(std::make_shared<State>(State{&machine, nullptr}));
}

// A profile that cannot be opened does not raise here. The error number is kept, the session is
// left without a profile, and the next call that needs one raises through Profile. An omitted or
// empty name means the default profile, and the other arguments are ignored.
void Session::Logon(const Variant& profile, const Variant&, const Variant&, const Variant&,
                    const Variant&, const Variant&) const {
  Outlook& outlook = Outlook::Of(*state_->machine);
  const std::string name = profile.IsEmpty() || profile.ToString().empty()
                               ? outlook.DefaultProfile()
                               : profile.ToString();
  state_->logon_error = 0;
  try {
    state_->ps = outlook.Profile(name);
  } catch (const Error& e) {
    // A session that was logged on before loses its old profile too, so it cannot go on working
    // with the wrong one.
    state_->ps = nullptr;
    state_->logon_error = e.Number();
  }
}

// The common gate for members that need a logged-on session. The error names the member that was
// called.
ProfileStore& Session::Profile(const std::string& member) const {
  if (!state_->ps) RaiseMapi(hr::kLogonFailed, member);
  return *state_->ps;
}

ProfileList Session::Profiles() const {
  return ProfileList(Outlook::Of(*state_->machine).ProfileNames());
}

Stores Session::Stores() const {
  Profile("Stores");
  return mapi::Stores(state_->ps);
}

Store Session::GetStoreFromID(std::string_view store_id) const {
  const int index = Profile("GetStoreFromID").StoreFromID(store_id, "GetStoreFromID");
  return Store(state_->ps, index);
}

Folder Session::GetDefaultFolder(int32_t number) const {
  ProfileStore& ps = Profile("GetDefaultFolder");
  const int store = ps.DefaultStore();
  // A profile can lack a default store, which is reported as not found before the index is used.
  if (store < 0) RaiseMapi(hr::kNotFound, "GetDefaultFolder");
  ps.CheckStore(store, false, "GetDefaultFolder");
  const int64_t id = ps.DefaultFolder(store, number, "GetDefaultFolder");
  ps.faults().Check(Op::Open, ps.EntryID(ps.Get(id, "GetDefaultFolder")), "GetDefaultFolder");
  return Folder::FromLive(ps.Live(id));
}

Folder Session::GetFolderFromID(std::string_view entry_id, std::string_view store_id) const {
  ProfileStore& ps = Profile("GetFolderFromID");
  // The check runs under the ID as the caller gave it, before it is resolved, so an injected
  // failure wins over an unknown ID.
  ps.faults().Check(Op::Open, entry_id, "GetFolderFromID");
  return Folder::FromLive(
      ps.Live(ps.Resolve(entry_id, store_id, {RecordKind::Folder}, "GetFolderFromID")));
}

Message Session::GetMessageFromID(std::string_view entry_id, std::string_view store_id) const {
  ProfileStore& ps = Profile("GetMessageFromID");
  ps.faults().Check(Op::Open, entry_id, "GetMessageFromID");
  // Normal and hidden items are both accepted, while the ID of a folder is not resolved as a
  // message.
  return Message::FromLive(ps.Live(
      ps.Resolve(entry_id, store_id, {RecordKind::Item, RecordKind::Hidden}, "GetMessageFromID")));
}

// ---------------------------------------------------------------------------
// Table

namespace {
// The cursor of a table whose rows are not read yet: they are read at its
// first use, so that a table restricted or rewound before it is read once.
constexpr size_t kUnread = static_cast<size_t>(-1);
}  // namespace

Table::Table(detail::ItemsState state) : table_(std::make_shared<State>()) {
  table_->items = std::move(state);
  // A new table has the entry ID as its one column. Having at least one column matters, because
  // GetRows takes an empty row for the end.
  table_->columns = {tag::kEntryId};
  table_->cursor = kUnread;
}

// Asks the folder's indexes which items can pass the filter. The ids come back in folder order and
// leave out no match. With exact set they all match, otherwise the caller must test each with
// Holds. No result means the indexes cannot help and the whole folder has to be read.
std::optional<Table::Candidates> Table::FromIndex() const {
  const State& t = *table_;
  const auto& filter = t.filter.restriction();
  if (!filter || t.items.snapshot) return std::nullopt;
  const bool hidden = t.items.kind == RecordKind::Hidden;
  const ProfileStore& ps = *t.items.ps;
  // A property equal to a text, a time or a long has a key in the folder's
  // index.
  const auto key_of = [](const Restriction& r) -> std::optional<std::string> {
    if (r.Kind() != RES_PROPERTY || r.Relop() != RELOP_EQ) return std::nullopt;
    // A time or a long as the comparison takes it: the value converted.
    if (PropType(r.Tag()) == pt::kSysTime)
      return ProfileStore::IndexKey(Coerce(pt::kSysTime, r.Value()));
    if (PropType(r.Tag()) == pt::kLong) return ProfileStore::IndexKey(Coerce(pt::kLong, r.Value()));
    if (PropType(r.Tag()) == pt::kBoolean)
      return ProfileStore::IndexKey(Coerce(pt::kBoolean, r.Value()));
    if (r.Value().IsString()) return ProfileStore::IndexKey(Coerce(pt::kString8, r.Value()));
    return std::nullopt;
  };
  // Under a tag of a type every value read has that type, so the key tells
  // the comparison; under a tag of none a value of another kind may still
  // compare equal.
  const auto typed = [](const Restriction& r) { return PropType(r.Tag()) != pt::kUnspecified; };
  const auto hits = [&](const Restriction& r) -> std::optional<std::vector<int64_t>> {
    const std::optional<std::string> key = key_of(r);
    if (!key) return std::nullopt;
    return ps.IndexHits(t.items.folder, hidden, r.Tag(), *key);
  };
  // Whether a term holds for an item, told by the indexes alone: an
  // equality as above, a property's presence, and Not, And and Or of such;
  // nullopt where the term cannot be told so.
  using Check = std::function<bool(int64_t)>;
  // Held in a std::function so that it can call itself for nested terms. One nested term the
  // indexes cannot tell makes the whole term untellable.
  std::function<std::optional<Check>(const Restriction&)> check =
      [&](const Restriction& r) -> std::optional<Check> {
    switch (r.Kind()) {
      case RES_PROPERTY: {
        if (!typed(r)) return std::nullopt;
        std::optional<std::string> key = key_of(r);
        if (!key) return std::nullopt;
        const auto keys = ps.KeysOf(t.items.folder, hidden, r.Tag());
        if (!keys) return std::nullopt;
        // The keys and the wanted key are owned by the check, since it is called after this
        // function has returned. An item without the property has no key and fails the equality.
        return Check([keys = *keys, key = std::move(*key)](int64_t id) {
          const std::string* have = keys.Of(id);
          return have && *have == key;
        });
      }
      case RES_EXIST: {
        const auto keys = ps.KeysOf(t.items.folder, hidden, r.Tag());
        if (!keys) return std::nullopt;
        return Check([keys = *keys](int64_t id) { return keys.Of(id) != nullptr; });
      }
      case RES_NOT: {
        std::optional<Check> inner = check(r.Terms().front());
        if (!inner) return std::nullopt;
        return Check([inner = std::move(*inner)](int64_t id) { return !inner(id); });
      }
      case RES_AND:
      case RES_OR: {
        std::vector<Check> terms;
        for (const Restriction& term : r.Terms()) {
          std::optional<Check> c = check(term);
          if (!c) return std::nullopt;
          terms.push_back(std::move(*c));
        }
        const bool all = r.Kind() == RES_AND;
        return Check([terms = std::move(terms), all](int64_t id) {
          // One loop serves both kinds: And stops at the first term that fails, Or at the first
          // that holds. Without terms And is true and Or is false.
          for (const Check& c : terms)
            if (c(id) != all) return !all;
          return all;
        });
      }
      default:
        return std::nullopt;
    }
  };
  try {
    // Such an equality, alone or as a term of an And (as a search on one ID,
    // on an appointment's location and times or on a note's colour is),
    // reads only the items that can hold it: those of the term with the
    // fewest. The And's other terms the indexes can tell pass over the items
    // that fail them, so that those are not read either.
    if (filter->Kind() == RES_AND || key_of(*filter)) {
      // Wrapping a lone equality in a list lets it take the same path as the terms of an And.
      const std::vector<Restriction> alone{*filter};
      const std::vector<Restriction>& terms = filter->Kind() == RES_AND ? filter->Terms() : alone;
      // The terms are counted first: the hits of a common surname are
      // the whole folder, not to be copied for each search.
      std::optional<size_t> least;
      size_t from = 0;
      for (size_t i = 0; i < terms.size(); ++i) {
        const std::optional<std::string> key = key_of(terms[i]);
        if (!key) continue;
        const std::optional<size_t> count =
            ps.IndexHitCount(t.items.folder, hidden, terms[i].Tag(), *key);
        // Terms without a key or a count are passed over. With counts of 400, 3 and 12 the second
        // term is chosen, and just its 3 hits are copied.
        if (count && (!least || *count < *least)) {
          least = count;
          from = i;
        }
      }
      std::optional<std::vector<int64_t>> fewest;
      if (least) fewest = hits(terms[from]);
      if (fewest) {
        bool exact = typed(terms[from]);
        std::vector<int64_t> ids = std::move(*fewest);
        for (size_t i = 0; i < terms.size(); ++i) {
          if (i == from) continue;
          const std::optional<Check> c = check(terms[i]);
          // A term the indexes cannot tell removes nothing, so the list may keep items that fail
          // it. Clearing exact makes the caller test them.
          if (!c) {
            exact = false;
            continue;
          }
          std::erase_if(ids, [&](int64_t id) { return !(*c)(id); });
        }
        return Candidates{ps.InFolderOrder(t.items.folder, hidden, ids), exact};
      }
    }
    // An Or of such equalities (a contact by any of its e-mail addresses)
    // reads the items any of them can hold, each once.
    std::vector<int64_t> all;
    bool exact = true;
    if (filter->Kind() == RES_OR && !filter->Terms().empty()) {
      bool equalities = true;
      for (const Restriction& r : filter->Terms()) {
        const std::optional<std::vector<int64_t>> some = hits(r);
        if (!some) {
          equalities = false;
          break;
        }
        exact = exact && typed(r);
        all.insert(all.end(), some->begin(), some->end());
      }
      // A partial list would miss the items of the term that failed, so it is thrown away and the
      // general narrowing below is tried.
      if (!equalities) all.clear();
      if (!equalities) exact = false;
      if (equalities) {
        std::sort(all.begin(), all.end());
        // An item that satisfies two terms is in the list twice until here. The sort before it is
        // needed because unique removes neighbours only.
        all.erase(std::unique(all.begin(), all.end()), all.end());
        return Candidates{ps.InFolderOrder(t.items.folder, hidden, all), exact};
      }
    }
    // Any other restriction the indexes can narrow (the inspection's search
    // for items edited since a time, or from another folder, or without an
    // ID): the items that may hold it, each then read.
    std::optional<std::vector<int64_t>> some = Narrowed(*filter);
    if (!some) return std::nullopt;
    // Narrowed can return an item twice for an Or, and a table must not show a row twice.
    std::sort(some->begin(), some->end());
    some->erase(std::unique(some->begin(), some->end()), some->end());
    // A property's presence or absence alone is what the index holds: its
    // items need no second reading (the deletion check's list of IDs).
    const bool presence =
        filter->Kind() == RES_EXIST ||
        (filter->Kind() == RES_NOT && filter->Terms().front().Kind() == RES_EXIST);
    return Candidates{ps.InFolderOrder(t.items.folder, hidden, *some), presence};
  } catch (const Error&) {
    // An error on the way, such as a value that does not convert, just gives up the index. The
    // caller then tests the items one by one.
    return std::nullopt;
  }
}

// Returns a list that holds at least every item that can match, unsorted and perhaps with repeats.
// No result means no such list can be given.
std::optional<std::vector<int64_t>> Table::Narrowed(const Restriction& r) const {
  const State& t = *table_;
  const bool hidden = t.items.kind == RecordKind::Hidden;
  const ProfileStore& ps = *t.items.ps;
  const int64_t folder = t.items.folder;
  // Under a tag of a type every value read has that type: the value the
  // comparison converts to it has the key of the values it can equal.
  const auto typed_key = [](const Restriction& p) -> std::optional<std::string> {
    const uint16_t type = PropType(p.Tag());
    if (type != pt::kString8 && type != pt::kUnicode && type != pt::kSysTime && type != pt::kLong &&
        type != pt::kBoolean)
      return std::nullopt;
    return ProfileStore::IndexKey(Coerce(type, p.Value()));
  };
  switch (r.Kind()) {
    case RES_PROPERTY: {
      if (r.Relop() == RELOP_EQ || r.Relop() == RELOP_NE) {
        std::optional<std::string> key = typed_key(r);
        if (!key) return std::nullopt;
        if (r.Relop() == RELOP_EQ) return ps.IndexHits(folder, hidden, r.Tag(), *key);
        // Asks for the items that have the property with another key. RES_EXIST below passes no
        // key, so there nothing is left out.
        return ps.IndexOthers(folder, hidden, r.Tag(), key);
      }
      if (PropType(r.Tag()) != pt::kSysTime) return std::nullopt;
      const double at = Coerce(pt::kSysTime, r.Value()).value.ToDouble();
      // A second either side: the items read decide.
      constexpr double kSlack = 1.0 / 86400.0;
      constexpr double kEnd = std::numeric_limits<double>::infinity();
      if (r.Relop() == RELOP_GE || r.Relop() == RELOP_GT)
        return ps.IndexTimes(folder, hidden, r.Tag(), at - kSlack, kEnd);
      return ps.IndexTimes(folder, hidden, r.Tag(), -kEnd, at + kSlack);
    }
    case RES_EXIST:
      return ps.IndexOthers(folder, hidden, r.Tag(), std::nullopt);
    case RES_NOT:
      // Other negations cannot be narrowed: the inner list may hold too many items, so taking its
      // complement could leave out items that match.
      if (r.Terms().front().Kind() != RES_EXIST) return std::nullopt;
      return ps.IndexAbsent(folder, hidden, r.Terms().front().Tag());
    case RES_OR: {
      std::vector<int64_t> all;
      for (const Restriction& term : r.Terms()) {
        std::optional<std::vector<int64_t>> some = Narrowed(term);
        // Items of a term that cannot be narrowed may be anywhere in the folder, so the whole Or
        // fails with it. An And can simply skip such a term.
        if (!some) return std::nullopt;
        all.insert(all.end(), some->begin(), some->end());
      }
      return all;
    }
    case RES_AND: {
      // The fewest of any term; the terms that hold for most items (a
      // property's presence, a value other than one) last.
      const auto broad = [](const Restriction& term) {
        return term.Kind() == RES_EXIST ||
               (term.Kind() == RES_PROPERTY && term.Relop() == RELOP_NE);
      };
      std::optional<std::vector<int64_t>> fewest;
      // The broad terms get their turn only when none of the others gave a list, which saves
      // building long lists that would lose anyway.
      for (const bool late : {false, true}) {
        for (const Restriction& term : r.Terms()) {
          if (broad(term) != late) continue;
          std::optional<std::vector<int64_t>> some = Narrowed(term);
          if (some && (!fewest || some->size() < fewest->size())) fewest = std::move(some);
        }
        if (fewest) break;
      }
      return fewest;
    }
    default:
      return std::nullopt;
  }
}

// Builds the rows afresh and returns to the first one, forgetting the last find. Candidates that
// are not exact are tested one by one, and without candidates the whole folder is. A table that
// was not restricted takes every id, even if its filter is set.
void Table::Read() const {
  State& t = *table_;
  t.rows.clear();
  const std::vector<int64_t>& ids = t.items.Ids("MAPITable");
  std::optional<Candidates> candidates;
  if (t.restricted) candidates = FromIndex();
  for (const int64_t id : candidates ? candidates->ids : ids)
    if (!t.restricted || (candidates && candidates->exact) || Holds(id)) t.rows.push_back(id);
  t.cursor = 0;
  t.found.reset();
}

// Reads the item itself, so it has the last word where the index gives too many. A deleted item
// never matches, and without a filter any existing item does.
bool Table::Holds(int64_t id) const {
  const ProfileStore& ps = *table_->items.ps;
  const Record* r = ps.Find(id);
  if (!r) return false;
  const auto& filter = table_->filter.restriction();
  return !filter || filter->Matches([&](uint32_t t) { return ps.ReadTag(*r, t); });
}

// Setting the filter has no effect on the rows until this is called. A refused restriction raises
// before the flag is set, so the table keeps its former rows.
void Table::Restrict() const {
  ProfileStore& ps = *table_->items.ps;
  ps.faults().Check(Op::Restrict, ps.EntryID(ps.Get(table_->items.folder, "Restrict")), "Restrict");
  table_->restricted = true;
  Read();
}

// Rewinding reads the rows again, so changes made to the folder in the meantime show up.
void Table::GoToFirst() const { Read(); }

Table::Row Table::GetRow() const {
  State& t = *table_;
  if (t.cursor == kUnread) Read();
  const ProfileStore& ps = *t.items.ps;
  while (t.cursor < t.rows.size()) {
    const Record* r = ps.Find(t.rows[t.cursor++]);
    // Rows are ids, and an item can be deleted after they were read. Such a row is skipped, and an
    // empty row is returned once none are left.
    if (!r) continue;
    Row row;
    for (const uint32_t column : t.columns) row.push_back(ToVariant(ps.ReadTag(*r, column)));
    return row;
  }
  return {};
}

int32_t Table::GetRowCount() const {
  if (table_->cursor == kUnread) Read();
  // Counts the rows as last read, including any whose item has been deleted since, so GetRow may
  // deliver fewer.
  return static_cast<int32_t>(table_->rows.size());
}

// Reads on from the cursor and stops early at the end of the table. A count of 0 or less gives no
// rows.
std::vector<Table::Row> Table::GetRows(int32_t count) const {
  std::vector<Row> rows;
  for (int32_t i = 0; i < count; ++i) {
    Row row = GetRow();
    if (row.empty()) break;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<size_t> Table::RowOf(int64_t id) const {
  const State& t = *table_;
  const ProfileStore& ps = *t.items.ps;
  const auto arrival_of = [&](int64_t row) {
    const Record* r = ps.Find(row);
    return r ? r->arrival : 0;
  };
  // The rows are read in the folder's order, which is its members' order of
  // arrival; a row moved since is found by a pass.
  if (const Record* r = ps.Find(id)) {
    const auto at = std::lower_bound(t.rows.begin(), t.rows.end(), r->arrival,
                                     [&](int64_t row, int64_t a) { return arrival_of(row) < a; });
    // The binary search can land elsewhere when items have moved or gone, so its answer counts
    // only if it is this very id. Otherwise the plain search below decides.
    if (at != t.rows.end() && *at == id) return static_cast<size_t>(at - t.rows.begin());
  }
  const auto at = std::find(t.rows.begin(), t.rows.end(), id);
  if (at == t.rows.end()) return std::nullopt;
  return static_cast<size_t>(at - t.rows.begin());
}

// Looks for a match from a row on, that row included, in either direction. A miss leaves the
// cursor and the last find where they were.
bool Table::Find(size_t from, bool forward) const {
  State& t = *table_;
  const auto take = [&](size_t i) {
    // The cursor stands on the found row, so the next GetRow returns it. GetRow then moves the
    // cursor but not found, from which FindNext goes on.
    t.cursor = i;
    t.found = i;
    return true;
  };
  if (auto from_index = FromIndex()) {
    // Only the rows the index names are tried, not every row of the folder.
    std::vector<size_t> at;
    for (const int64_t id : from_index->ids)
      if (const std::optional<size_t> row = RowOf(id)) at.push_back(*row);
    std::sort(at.begin(), at.end());
    if (!forward) std::reverse(at.begin(), at.end());
    for (const size_t i : at) {
      // Skips rows behind the start. With index rows 2, 5 and 9, a backward search from 5 passes
      // over 9 and tries 5, then 2.
      if (forward ? i < from : i > from) continue;
      if (Holds(t.rows[i])) return take(i);
    }
    // The index leaves out no match, so there is no need to go through the remaining rows.
    return false;
  }
  for (size_t i = from; i < t.rows.size(); forward ? ++i : --i) {
    if (Holds(t.rows[i])) return take(i);
    // The index is unsigned, and stepping below 0 would wrap round to a huge number.
    if (!forward && i == 0) break;
  }
  return false;
}

bool Table::FindFirst(bool forward) const {
  const State& t = *table_;
  if (t.cursor == kUnread) Read();
  // Without this an empty table would make size() - 1 wrap in the backward case.
  if (t.rows.empty()) return false;
  return Find(forward ? 0 : t.rows.size() - 1, forward);
}

bool Table::FindNext(bool forward) const {
  const State& t = *table_;
  if (t.cursor == kUnread) Read();
  // After a find at row 4 the search resumes at 5 or, backward, at 3. Without an earlier find it
  // starts at the cursor, and that row is tested too.
  const size_t at = t.found ? *t.found : t.cursor;
  if (t.found) {
    if (forward) return Find(at + 1, true);
    return at > 0 && Find(at - 1, false);
  }
  return at < t.rows.size() && Find(at, forward);
}

// ---------------------------------------------------------------------------
// Utils

int32_t Utils::IdOf(const Object& object, const NamedKey& key, bool create) const {
  if (object.IsNothing()) Raise(vb::kObjectNotSet, "ol.GetIDsFromNames");
  LiveObject& live = *object.live();
  ProfileStore& ps = live.store();
  const Record* r = live.record("GetIDsFromNames");
  ps.faults().Check(Op::Names, r ? ps.EntryID(*r) : std::string(), "GetIDsFromNames");
  const uint16_t id = ps.NamedId(live.store_index("GetIDsFromNames"), key, create);
  return static_cast<int32_t>(static_cast<uint32_t>(id) << 16);
}

int32_t Utils::GetIDsFromNames(const Object& object, std::string_view guid, std::string_view name,
                               bool create) const {
  return IdOf(object, NamedKey::ByName(guid, name), create);
}

int32_t Utils::GetIDsFromNames(const Object& object, std::string_view guid, int32_t long_id,
                               bool create) const {
  return IdOf(object, NamedKey::ById(guid, long_id), create);
}

Variant Utils::GetOneProp(const Object& object, uint32_t tag) const {
  if (object.IsNothing()) Raise(vb::kObjectNotSet, "ol.GetOneProp");
  LiveObject& live = *object.live();
  ProfileStore& ps = live.store();
  const Record* r = live.record("GetOneProp");
  ps.faults().Check(Op::Read, r ? ps.EntryID(*r) : std::string(), "GetOneProp");
  ps.CheckStore(live.store_index("GetOneProp"), false, "GetOneProp");
  // Internal properties look absent to a reader, while HrSetOneProp answers an attempt to write
  // one with access denied.
  if (IsInternalProp(PropId(tag))) return {};
  return ToVariant(live.Read(tag, "GetOneProp"));
}

void Utils::HrSetOneProp(const Object& object, uint32_t tag, const Variant& value,
                         bool save) const {
  if (object.IsNothing()) Raise(vb::kObjectNotSet, "ol.HrSetOneProp");
  LiveObject& live = *object.live();
  ProfileStore& ps = live.store();
  const Record* r = live.record("HrSetOneProp");
  ps.faults().Check(Op::Write, r ? ps.EntryID(*r) : std::string(), "HrSetOneProp");
  ps.CheckStore(live.store_index("HrSetOneProp"), false, "HrSetOneProp");
  if (IsInternalProp(PropId(tag))) RaiseMapi(hr::kAccessDenied, "HrSetOneProp");
  // Without the save flag the value stays on the live object, where other handles on it can
  // already read it.
  live.Write(PropId(tag), Coerce(PropType(tag), value), "HrSetOneProp");
  if (save) ps.Save(live, "HrSetOneProp");
}

std::string Utils::HexFromBinary(const Variant& bytes) const { return ToHex(bytes.ToString()); }

Date Utils::LocalToGMT(Date local) const {
  return os::date::LocalToUtc(local, machine_->clock().Zone());
}

Date Utils::GMTToLocal(Date utc) const {
  return os::date::UtcToLocal(utc, machine_->clock().Zone());
}

std::string Utils::ProfileName() const {
  // The application always runs with the default profile.
  const Outlook* outlook = Outlook::Find(*machine_);
  // The name is empty while the application is not running, whatever this object's own session is
  // logged on to.
  return outlook && outlook->running() ? outlook->DefaultProfile() : std::string();
}

// ---------------------------------------------------------------------------
// Safe items

void SafeItem::Item(const Object& item) { item_ = Message::From(item); }

}  // namespace tov::ol::mapi

namespace tov::ol::mapi {

ol::ListMembers Message::Members() const {
  Checked("Members");
  // The list works on this message's live object, so it sees member changes that are not saved
  // yet.
  return ol::ListMembers(live());
}

SafeDistList::SafeMember SafeDistList::GetMember(int32_t index) const {
  const ol::ListMember m = item_.Members().Item(index);
  // Name and address are copied out, so the result does not follow later changes to the list.
  return {m.Name(), m.Address()};
}

}  // namespace tov::ol::mapi
