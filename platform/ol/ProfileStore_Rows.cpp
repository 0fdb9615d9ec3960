// The profile store's rows in the file: records, properties and the pages
// of long texts, and the folders' member lists that follow them.
#include "platform/ol/ProfileStore_internal.h"

namespace tov::ol {

using namespace store_internal;

// ---------------------------------------------------------------------------
// Rows

int64_t ProfileStore::InsertRecord(Record& r, int64_t store_db) {
  // The database assigns the id, so the object row goes in first and r.id is set from it before
  // the property rows, which carry that id. The store column takes store_db, not the index in
  // r.store.
  db_->Prepare(
         "INSERT INTO objects(store, kind, parent, arrival, change_no, created, modified, "
         "folder_kind, item_type) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)")
      .Bind(1, store_db)
      .Bind(2, int64_t{static_cast<int>(r.kind)})
      .Bind(3, r.parent)
      .Bind(4, r.arrival)
      .Bind(5, r.change_no)
      .Bind(6, r.created.Serial())
      .Bind(7, r.modified.Serial())
      .Bind(8, int64_t{r.folder_kind})
      .Bind(9, int64_t{r.item_type})
      .Run();
  r.id = db_->LastInsertId();
  for (const auto& [id, value] : r.props) WriteProp(r.id, id, value);
  return r.id;
}

void ProfileStore::UpdateHeader(int64_t id, int64_t parent, int64_t arrival, int64_t change_no,
                                Date modified) {
  // Changes the file's row only: the record in memory is not touched, and unlike WriteProp this
  // does not call LogChange.
  db_->Prepare("UPDATE objects SET parent=?, arrival=?, change_no=?, modified=? WHERE id=?")
      .Bind(1, parent)
      .Bind(2, arrival)
      .Bind(3, change_no)
      .Bind(4, modified.Serial())
      .Bind(5, id)
      .Run();
}

void ProfileStore::WriteProp(int64_t id, uint16_t prop, const PropValue& v) {
  LogChange(id);
  if (v.type == pt::kString8 || v.type == pt::kUnicode || v.type == pt::kBinary) {
    std::string text = v.value.ToString();
    // A text of 8191 bytes stays in the props row; from 8192 on it goes to pages.
    if (text.size() >= kPagedText) return WritePages(id, prop, v.type, std::move(text));
  }
  // A short value replacing a paged one must take the old pages away, or they would remain beside
  // the new row.
  if (paged_in_file_.count({id, prop})) DropPages(id, prop);
  auto& s = db_->Prepare(
      "INSERT OR REPLACE INTO props(object, prop_id, type, value) "
      "VALUES(?, ?, ?, ?)");
  s.Bind(1, id).Bind(2, int64_t{prop}).Bind(3, int64_t{v.type});
  switch (v.type) {
    case pt::kShort:
    case pt::kLong:
      s.Bind(4, int64_t{v.value.ToInt32()});
      break;
    case pt::kBoolean:
      s.Bind(4, int64_t{v.value.ToBool() ? 1 : 0});
      break;
    case pt::kDouble:
    case pt::kCurrency:
      s.Bind(4, v.value.ToDouble());
      break;
    case pt::kAppTime:
    case pt::kSysTime:
      s.Bind(4, v.value.ToDate().Serial());
      break;
    case pt::kBinary:
      s.BindBlob(4, v.value.ToString());
      break;
    // Strings below the page limit are bound as text here. A kMvString8 list also comes this way,
    // whatever its length, since the test above does not include it.
    default:
      s.Bind(4, std::string_view(v.value.ToString()));
      break;
  }
  s.Run();
}

// Writes only the pages that differ from what the file is known to hold. When a 10000-byte text
// grows to 10100 by appending, pages 0 and 1 compare equal and only page 2 is written.
void ProfileStore::WritePages(int64_t id, uint16_t prop, uint16_t type, std::string text) {
  const PropKey key{id, prop};
  const std::optional<std::string> known = FileText(key);
  if (!known) {
    // With no known text to compare, the tail cleanup at the end does not run, so old pages must
    // go first or a shorter text would keep leftovers.
    if (paged_in_file_.count(key)) DropPages(id, prop);
    // The row keeps the type, with NULL for the value because the text itself is in pages.
    db_->Prepare("INSERT OR REPLACE INTO props(object, prop_id, type, value) VALUES(?, ?, ?, NULL)")
        .Bind(1, id)
        .Bind(2, int64_t{prop})
        .Bind(3, int64_t{type})
        .Run();
  }
  const std::string* before = known ? &*known : nullptr;
  auto& put =
      db_->Prepare("INSERT OR REPLACE INTO pages(object, prop_id, page, text) VALUES(?, ?, ?, ?)");
  // Rounds up, so 8193 bytes make three pages, the last holding one byte.
  const size_t pages = (text.size() + kPage - 1) / kPage;
  for (size_t page = 0; page < pages; ++page) {
    const std::string_view now = std::string_view(text).substr(page * kPage, kPage);
    // The size test comes first because substr throws when its start lies beyond the end of the
    // old text.
    if (before && before->size() > page * kPage &&
        std::string_view(*before).substr(page * kPage, kPage) == now)
      continue;
    put.Bind(1, id)
        .Bind(2, int64_t{prop})
        .Bind(3, static_cast<int64_t>(page))
        .BindBlob(4, now)
        .Run();
  }
  // Shrinking from 20000 to 9000 bytes goes from five pages to three, so pages 3 and 4 are
  // deleted. A shorter text with the same number of pages has nothing to delete.
  if (before && before->size() > pages * kPage)
    db_->Prepare("DELETE FROM pages WHERE object=? AND prop_id=? AND page>=?")
        .Bind(1, id)
        .Bind(2, int64_t{prop})
        .Bind(3, static_cast<int64_t>(pages))
        .Run();
  // From here on the file's text counts as known. The entry in paged_touched_ lets Txn withdraw
  // that knowledge if the change is rolled back, and a text kept in group_before_ is out of date
  // now.
  paged_in_file_.insert(key);
  paged_touched_.push_back(key);
  paged_.insert(key);
  group_before_.erase(key);
}

// Gives the text the file holds now, or nothing when that is uncertain, which makes WritePages
// write everything.
std::optional<std::string> ProfileStore::FileText(const PropKey& key) const {
  if (!paged_.count(key)) return std::nullopt;
  if (const auto kept = group_before_.find(key); kept != group_before_.end()) return kept->second;
  const auto r = records_.find(key.first);
  if (r == records_.end()) return std::nullopt;
  // Without a kept text the record's bag stands for the file, so a property must be written before
  // its new value enters the bag. In the other order each page would compare equal and none would
  // be written.
  const auto v = r->second.props.find(key.second);
  if (v == r->second.props.end()) return std::nullopt;
  return v->second.value.ToString();
}

void ProfileStore::DropPages(int64_t id, uint16_t prop) {
  db_->Prepare("DELETE FROM pages WHERE object=? AND prop_id=?")
      .Bind(1, id)
      .Bind(2, int64_t{prop})
      .Run();
  // The key stays in paged_in_file_: a rollback can bring the pages back, and a later delete that
  // finds none does no harm. It also lets DeleteRecordRows walk that set while calling this.
  paged_.erase({id, prop});
  group_before_.erase({id, prop});
  paged_touched_.push_back({id, prop});
}

void ProfileStore::DeleteProp(int64_t id, uint16_t prop) {
  LogChange(id);
  if (paged_in_file_.count({id, prop})) DropPages(id, prop);
  db_->Prepare("DELETE FROM props WHERE object=? AND prop_id=?")
      .Bind(1, id)
      .Bind(2, int64_t{prop})
      .Run();
}

void ProfileStore::DeleteRecordRows(int64_t id) {
  // The keys are ordered by id and then property, so the record's paged properties stand together,
  // starting at the first key not below {id, 0}. Only this record's rows are deleted, not those of
  // its children.
  for (auto it = paged_in_file_.lower_bound({id, 0});
       it != paged_in_file_.end() && it->first == id;)
    DropPages(id, (it++)->second);
  db_->Prepare("DELETE FROM props WHERE object=?").Bind(1, id).Run();
  db_->Prepare("DELETE FROM objects WHERE id=?").Bind(1, id).Run();
}

// Puts the record into its parent's list in memory and writes no row. r.id must already be set,
// and nothing guards against a second call, which would list and count the record twice.
void ProfileStore::Attach(Record& r) {
  LogChange(r.id);
  auto parent = records_.find(r.parent);
  if (parent == records_.end()) return;
  auto& list = r.kind == RecordKind::Folder ? parent->second.folders
               : r.kind == RecordKind::Item ? parent->second.items
                                            : parent->second.hidden;
  list.push_back(r.id);
  // Together with Detach and ReadStateChanged this keeps the folder's unread count in step with
  // its items, so UnreadCount need not go through them. Hidden records are not counted.
  if (r.kind == RecordKind::Item && IsUnread(r.props)) ++parent->second.unread;
}

// Call it after the item's properties have changed, with the state from before: the new state is
// read from the item, and equal states leave the count alone.
void ProfileStore::ReadStateChanged(const Record& item, bool was_unread) {
  if (item.kind != RecordKind::Item || was_unread == IsUnread(item.props)) return;
  const auto parent = records_.find(item.parent);
  if (parent != records_.end()) parent->second.unread += was_unread ? -1 : 1;
}

// Reads the parent, kind and read flag from the record, so it must run before a move or change
// alters them.
void ProfileStore::Detach(const Record& r) {
  LogChange(r.id);
  auto parent = records_.find(r.parent);
  if (parent == records_.end()) return;
  auto& list = r.kind == RecordKind::Folder ? parent->second.folders
               : r.kind == RecordKind::Item ? parent->second.items
                                            : parent->second.hidden;
  const auto gone = std::remove(list.begin(), list.end(), r.id);
  // The count falls only if the id really was in the list, so detaching twice does not subtract
  // twice.
  if (gone != list.end() && r.kind == RecordKind::Item && IsUnread(r.props))
    --parent->second.unread;
  list.erase(gone, list.end());
}

// A folder comes before everything under it: folder 1 with item 3 and subfolder 2, which holds
// item 5, gives 1, 2, 5, 3. Read from the back, the list has contents before their folders.
void ProfileStore::CollectSubtree(int64_t id, std::vector<int64_t>& out) const {
  out.push_back(id);
  const Record& r = records_.at(id);
  for (const int64_t c : r.folders) CollectSubtree(c, out);
  out.insert(out.end(), r.items.begin(), r.items.end());
  out.insert(out.end(), r.hidden.begin(), r.hidden.end());
}

void ProfileStore::CheckSiblingName(int64_t parent, int64_t self, const std::string& name,
                                    const std::string& member) const {
  const Record* p = Find(parent);
  if (!p) return;
  // Skipping self lets a folder take a name that differs from its present one only by folding.
  for (const int64_t c : p->folders)
    if (c != self &&
        os::text::EqualsFolded(StringOf(records_.at(c).props, tag::kDisplayName), name))
      RaiseMapi(hr::kFolderExists, member);
}

bool ProfileStore::IsProtectedFolder(const Record& r) const {
  const StoreInfo& s = stores_.at(static_cast<size_t>(r.store));
  if (r.id == s.root || r.id == s.ipm_root) return true;
  for (const auto& [number, folder] : s.defaults)
    if (folder == r.id) return true;
  return false;
}

int64_t ProfileStore::DeletedItemsOf(int store) const {
  const auto& defaults = stores_.at(static_cast<size_t>(store)).defaults;
  const auto hit = defaults.find(kDeletedItems);
  // Returns 0 for a store without this default and, unlike DefaultFolder, does not check that the
  // record still exists.
  return hit == defaults.end() ? 0 : hit->second;
}

// Eight bytes, the low 32 bits of the id and of the arrival number, highest byte first: id 5 with
// arrival 258 gives 00 00 00 05 00 00 01 02. A new arrival number therefore makes a new key for
// the same record.
std::string ProfileStore::InstanceKey(const Record& r) const {
  std::string key;
  for (int shift = 24; shift >= 0; shift -= 8) key.push_back(static_cast<char>(r.id >> shift));
  for (int shift = 24; shift >= 0; shift -= 8) key.push_back(static_cast<char>(r.arrival >> shift));
  return key;
}

Date ProfileStore::NowUtc() const {
  const int64_t ms = machine_.clock().NowUtcMs();
  // Cuts down to the whole second, also before the epoch: 1234 becomes 1000 and -1 becomes -1000.
  // The added 1000 is what keeps the remainder from being negative.
  return os::date::UtcMsToDate(ms - ((ms % 1000) + 1000) % 1000);
}

}  // namespace tov::ol
