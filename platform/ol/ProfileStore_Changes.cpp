// The profile store's changes, one transaction each, and the events they
// post.
#include "platform/ol/ProfileStore_internal.h"

namespace tov::ol {

using namespace store_internal;

// ---------------------------------------------------------------------------
// Changes

void ProfileStore::Save(LiveObject& live, const std::string& member) {
  // Items and hidden items keep their unsaved changes when the save is refused, so the caller can
  // put things right and save again.
  if (live.kind_ != RecordKind::Folder) return SaveChanges(live, member);
  // A folder keeps no refused change: its name and properties read as
  // stored, and its next save is not refused again for the same reason.
  try {
    SaveChanges(live, member);
  } catch (const Error&) {
    live.Discard();
    throw;
  }
}

// Works in three stages: checks that may raise, then the file inside one transaction, then memory
// and events. records_ and the working bag change after the commit, so a failure before it leaves
// both as they were. A null `old` means a first save throughout.
void ProfileStore::SaveChanges(LiveObject& live, const std::string& member) {
  const Record* old = live.record(member);
  if (!live.dirty_) return;
  if (!live.write_sinks_.empty()) {
    std::erase_if(live.write_sinks_, [](const auto& w) { return w.expired(); });
    bool cancel = false;
    // A copy: a sink may end its own subscription.
    const auto sinks = live.write_sinks_;
    // A sink that cancels does not stop the loop: the rest still run on the same flag, and a later
    // one can set it back to false.
    for (const auto& w : sinks)
      if (const auto sink = w.lock(); sink && sink->write) sink->write(cancel);
    if (cancel) Raise(err::kInvalidCall, "ol." + member, "the item's Write was cancelled");
    // The sinks ran outside code, which may have deleted the record or saved this object. So the
    // record is looked up again, which raises if it is gone, and a nested save that left the
    // object clean ends this one.
    old = live.record(member);
    if (!live.dirty_) return;
  }
  // Runs before touched_ is read below, so that whatever it assigns to the object goes into the
  // same transaction.
  if (const SaveHook prepare = PrepareSaveHook()) prepare(live, member);
  // An unsaved item goes into its folder, which may have gone meanwhile.
  if (!old) Get(live.folder_, member);
  const std::string entry = old ? EntryID(*old) : std::string();
  faults_.Check(Op::Save, entry, member);
  const int store = live.store_index(member);
  CheckStore(store, true, member);
  // Unsaved changes must rest on the record as it stands. If the object began from change 4 and an
  // Edit has since made it 5, saving would overwrite that edit unseen, so it is refused.
  if (old && old->change_no != live.base_change_) RaiseMapi(hr::kObjectChanged, member);
  const uint16_t flags_id = PropId(tag::kMessageFlags);
  // Marking an item read or unread is not a modification: when the flags are all that was touched,
  // the change number still rises but the modification time stays.
  const bool read_state_only = old && std::all_of(live.touched_.begin(), live.touched_.end(),
                                                  [&](uint16_t id) { return id == flags_id; });
  if (live.kind_ == RecordKind::Folder && live.touched_.count(PropId(tag::kDisplayName)))
    CheckSiblingName(old ? old->parent : live.folder_, live.id_,
                     StringOf(live.bag_, tag::kDisplayName), member);
  const Date now = NowUtc();
  // The store is named as its IPM root: renaming one renames the other.
  const bool renames_store = old && live.kind_ == RecordKind::Folder &&
                             old->id == stores_[store].ipm_root &&
                             live.touched_.count(PropId(tag::kDisplayName));
  // Copied here because the bag's values are moved into the record further down, before the
  // store's name in memory is set.
  const std::string new_name = renames_store ? StringOf(live.bag_, tag::kDisplayName) : "";

  Record made;
  const int64_t change_no = old ? old->change_no + 1 : 1;
  const Date modified = old && read_state_only ? old->modified : now;
  std::vector<uint16_t> deferred;
  try {
    Txn t(*this);
    if (!old) {
      made.store = store;
      made.kind = live.kind_;
      made.parent = live.folder_;
      // The number is used here but next_arrival_ moves on after the commit, so a failed insert
      // uses none up.
      made.arrival = next_arrival_;
      made.change_no = 1;
      made.created = made.modified = now;
      made.props = live.bag_;
      InsertRecord(made, stores_[store].db_id);
    } else {
      // The modification time changes with the header.
      LogChange(old->id);
      // Parent and arrival are passed unchanged, so a saved item keeps its place in the folder's
      // order.
      UpdateHeader(old->id, old->parent, old->arrival, change_no, modified);
      for (const uint16_t id : live.touched_) {
        const auto hit = live.bag_.find(id);
        // A property that was touched but is no longer in the bag was removed, so its stored value
        // goes too.
        if (hit == live.bag_.end()) {
          DeleteProp(old->id, id);
        } else if (t.grouped()) {
          // Written once, with its value at the group's commit: a long text
          // saved again and again in one turn (a folder's ID list) costs
          // its length once, not at every save.
          LogChange(old->id);
          deferred.push_back(id);
        } else {
          WriteProp(old->id, id, hit->second);
        }
      }
      if (renames_store) {
        db_->Prepare("UPDATE stores SET name=? WHERE id=?")
            .Bind(1, std::string_view(new_name))
            .Bind(2, stores_[store].db_id)
            .Run();
        // The store's root folder carries the same name as its IPM root and is written in the same
        // transaction, so the two cannot differ in the file.
        WriteProp(stores_[store].root, PropId(tag::kDisplayName), {pt::kString8, new_name});
      }
    }
    // Placed after the writes and before the commit, so an injected failure exercises the undoing
    // of a complete change.
    faults_.Check(Op::Commit, entry, member);
    t.Commit();
  } catch (const sql::Failure&) {
    RaiseMapi(hr::kCallFailed, member);
  }
  // Entered once the change has committed, so one that was rolled back leaves no property waiting
  // for the group's commit.
  for (const uint16_t id : deferred) deferred_writes_.insert({old->id, id});

  Batch batch;
  if (!old) {
    ++next_arrival_;
    const int64_t id = made.id;
    const int64_t parent = made.parent;
    records_.emplace(id, std::move(made));
    Attach(records_.at(id));
    // From here the object counts as saved, and live_ ties it to the record, so later handles can
    // share it instead of getting a second one.
    live.id_ = id;
    live_[id] = live.weak_from_this();
    // A new hidden item is not announced. Its batch stays empty, and the commit hooks then get an
    // empty list, not null.
    if (live.kind_ == RecordKind::Item) {
      batch.additions.push_back({EventKind::ItemAdd, parent, id, {}});
      batch.Changed(parent);
    }
  } else {
    Record& r = records_.at(old->id);
    // Read before the new values move in, because the folder's unread count is adjusted by
    // comparing the state before and after.
    const bool was_unread = IsUnread(r.props);
    // The file keeps the record's text until the group's commit writes it.
    for (const uint16_t id : deferred) {
      const PropKey key{r.id, id};
      // The first save of a group keeps the text the file holds, and later ones skip it. If the
      // file has "1,2" and one turn saves "1,2,3" and then "1,2,3,4", group_before_ stays "1,2".
      // This must come before the record's value is replaced, since the record may be the only
      // copy of that text.
      if (!paged_.count(key) || group_before_.count(key)) continue;
      if (std::optional<std::string> text = FileText(key))
        group_before_.emplace(key, std::move(*text));
      else
        paged_.erase(key);
    }
    // The working bag is cleared below: its values move (a long text is
    // not copied once more).
    for (const uint16_t id : live.touched_) {
      const auto hit = live.bag_.find(id);
      if (hit != live.bag_.end())
        r.props[id] = std::move(hit->second);
      else
        r.props.erase(id);
    }
    r.change_no = change_no;
    r.modified = modified;
    ReadStateChanged(r, was_unread);
    if (live.kind_ == RecordKind::Item) {
      batch.additions.push_back({EventKind::ItemChange, r.parent, r.id, {}});
      // An item's change alters its folder when the unread count moves; other edits raise
      // ItemChange alone.
      if (was_unread != IsUnread(r.props)) batch.Changed(r.parent);
    } else if (live.kind_ == RecordKind::Folder) {
      batch.Changed(r.id);
    }
    if (renames_store) {
      stores_[store].name = new_name;
      records_.at(stores_[store].root).props[PropId(tag::kDisplayName)] = {pt::kString8, new_name};
    }
  }
  // Taking over the new number keeps the object's next save from mistaking this one for an outside
  // change.
  live.base_change_ = records_.at(live.id_).change_no;
  live.touched_.clear();
  live.bag_.clear();
  live.dirty_ = false;
  // Comes last because the commit hooks run inside it and may read the store or this object, which
  // must already show the saved state.
  Emit(batch);
}

// Creates the folder last in its parent's order and returns its ID. A parent that is not a folder,
// a store that cannot be written and a sibling's name are refused before the transaction starts.
int64_t ProfileStore::CreateFolder(int64_t parent, const std::string& name, int item_type,
                                   int folder_kind, const std::string& member) {
  const Record& p = Get(parent, member);
  if (p.kind != RecordKind::Folder) RaiseMapi(hr::kNotFound, member);
  CheckStore(p.store, true, member);
  // The folder has no ID yet, so 0 stands for itself and no sibling is left out of the comparison.
  CheckSiblingName(parent, 0, name, member);
  Record f;
  f.kind = RecordKind::Folder;
  f.parent = parent;
  f.arrival = next_arrival_;
  f.change_no = 1;
  f.created = f.modified = NowUtc();
  f.folder_kind = folder_kind;
  f.item_type = item_type;
  f.props[PropId(tag::kDisplayName)] = {pt::kString8, name};
  const int store = p.store;
  try {
    Txn t(*this);
    f.store = store;
    InsertRecord(f, stores_[store].db_id);
    faults_.Check(Op::Commit, {}, member);
    t.Commit();
  } catch (const sql::Failure&) {
    RaiseMapi(hr::kCallFailed, member);
  }
  ++next_arrival_;
  const int64_t id = f.id;
  records_.emplace(id, std::move(f));
  Attach(records_.at(id));
  Batch batch;
  batch.additions.push_back({EventKind::FolderAdd, parent, id, {}});
  batch.Changed(parent);
  Emit(batch);
  return id;
}

// Keeps the ID, change number and modification time; parent and arrival alone change. The fresh
// arrival number puts the record last in its new parent, after a reload as well. It posts nothing:
// each caller builds its own events.
Record& ProfileStore::MoveWithinStore(int64_t id, int64_t parent, const std::string& member) {
  const Record& r = records_.at(id);
  try {
    Txn t(*this);
    UpdateHeader(id, parent, next_arrival_, r.change_no, r.modified);
    faults_.Check(Op::Commit, EntryID(r), member);
    t.Commit();
  } catch (const sql::Failure&) {
    RaiseMapi(hr::kCallFailed, member);
  }
  Record& moved = records_.at(id);
  // Detach has to run while the record still names its old parent, and Attach once it names the
  // new one, or the wrong folder's lists and unread count would be changed.
  Detach(moved);
  moved.parent = parent;
  moved.arrival = next_arrival_++;
  Attach(moved);
  return moved;
}

void ProfileStore::Delete(int64_t id, const std::string& member) {
  const Record& r = Get(id, member);
  faults_.Check(Op::Delete, EntryID(r), member);
  CheckStore(r.store, true, member);
  if (r.kind == RecordKind::Folder && IsProtectedFolder(r)) RaiseMapi(hr::kAccessDenied, member);
  const int64_t deleted = DeletedItemsOf(r.store);
  // Hidden items, and anything in a store without Deleted Items, skip the move and are removed for
  // good.
  bool inside = deleted == 0 || r.kind == RecordKind::Hidden;
  // Climbs the parents until Deleted Items or the top is reached. With Deleted Items as 9 and an
  // item in folder 20 beneath it, the walk visits 20, then 9, and sets `inside`, so the item is
  // removed for good.
  for (int64_t up = r.parent; !inside && up; up = Get(up, member).parent) inside = up == deleted;
  if (inside) {
    RemoveForGood(id, member);
    return;
  }
  // Kept now because r refers to the stored record itself, whose parent will be Deleted Items
  // after the move.
  const int64_t from = r.parent;
  Record& live = MoveWithinStore(id, deleted, member);
  Batch batch;
  const bool folder = live.kind == RecordKind::Folder;
  batch.removals.push_back(
      {folder ? EventKind::FolderRemove : EventKind::ItemRemove, from, id, InstanceKey(live)});
  batch.additions.push_back({folder ? EventKind::FolderAdd : EventKind::ItemAdd, deleted, id, {}});
  batch.Changed(from);
  batch.Changed(deleted);
  Emit(batch);
}

// Takes items only; folders go through MoveFolder. The caller must go on with the returned ID,
// since a move to another store gives the item a new one.
int64_t ProfileStore::Move(int64_t id, int64_t folder, const std::string& member) {
  const Record& r = Get(id, member);
  if (r.kind != RecordKind::Item) Raise(err::kInvalidCall, "ol." + member);
  const Record& target = Get(folder, member);
  if (target.kind != RecordKind::Folder) RaiseMapi(hr::kNotFound, member);
  faults_.Check(Op::Move, EntryID(r), member);
  CheckStore(r.store, true, member);
  CheckStore(target.store, true, member);
  // A move into the folder it is already in does nothing: the item keeps its place and no event is
  // posted.
  if (target.id == r.parent) return id;
  const int64_t from = r.parent;
  Batch batch;
  if (target.store == r.store) {
    std::string key = InstanceKey(r);
    MoveWithinStore(id, folder, member);
    batch.removals.push_back({EventKind::ItemRemove, from, id, std::move(key)});
    batch.additions.push_back({EventKind::ItemAdd, folder, id, {}});
  } else {
    Record made;
    made.kind = RecordKind::Item;
    made.parent = folder;
    made.arrival = next_arrival_;
    made.change_no = 1;
    made.created = r.created;
    made.modified = r.modified;
    // Named property IDs are given out per store, so the bag is translated to the target's
    // numbers. This is done before the transaction because a new name is a commit of its own.
    made.props = Remap(r.props, r.store, target.store);
    const int store = target.store;
    try {
      Txn t(*this);
      made.store = store;
      InsertRecord(made, stores_[store].db_id);
      // Insert and delete share one transaction, so the file never holds the item twice or loses
      // it between the two stores.
      DeleteRecordRows(id);
      faults_.Check(Op::Commit, EntryID(r), member);
      t.Commit();
    } catch (const sql::Failure&) {
      RaiseMapi(hr::kCallFailed, member);
    }
    ++next_arrival_;
    // r refers into records_ and ends with the erase below, so its key is taken first.
    batch.removals.push_back({EventKind::ItemRemove, from, id, InstanceKey(r)});
    Detach(r);
    records_.erase(id);
    const int64_t made_id = made.id;
    records_.emplace(made_id, std::move(made));
    Attach(records_.at(made_id));
    batch.additions.push_back({EventKind::ItemAdd, folder, made_id, {}});
    id = made_id;
  }
  batch.Changed(from);
  batch.Changed(folder);
  Emit(batch);
  return id;
}

// Puts the copy last in the same folder, with change number 1 and new times. The store is the
// same, so the properties need no translation of named IDs.
int64_t ProfileStore::Copy(int64_t id, const std::string& member) {
  const Record& r = Get(id, member);
  if (r.kind != RecordKind::Item) Raise(err::kInvalidCall, "ol." + member);
  faults_.Check(Op::Copy, EntryID(r), member);
  CheckStore(r.store, true, member);
  Record made;
  made.kind = r.kind;
  made.parent = r.parent;
  made.arrival = next_arrival_;
  made.change_no = 1;
  made.created = made.modified = NowUtc();
  made.props = r.props;
  const int store = r.store;
  try {
    Txn t(*this);
    made.store = store;
    InsertRecord(made, stores_[store].db_id);
    faults_.Check(Op::Commit, EntryID(r), member);
    t.Commit();
  } catch (const sql::Failure&) {
    RaiseMapi(hr::kCallFailed, member);
  }
  ++next_arrival_;
  const int64_t made_id = made.id;
  const int64_t parent = made.parent;
  records_.emplace(made_id, std::move(made));
  Attach(records_.at(made_id));
  Batch batch;
  batch.additions.push_back({EventKind::ItemAdd, parent, made_id, {}});
  batch.Changed(parent);
  Emit(batch);
  return made_id;
}

void ProfileStore::CheckFolderTarget(const Record& folder, const Record& target,
                                     const std::string& member) const {
  if (folder.kind != RecordKind::Folder || target.kind != RecordKind::Folder)
    Raise(err::kTypeMismatch, "ol." + member);
  // Reading is enough for the source, which lets a folder be copied out of a read-only store.
  // MoveFolder checks for writing itself.
  CheckStore(folder.store, false, member);
  CheckStore(target.store, true, member);
  const StoreInfo& t = stores_.at(static_cast<size_t>(target.store));
  if (target.id == t.root) RaiseMapi(hr::kAccessDenied, member);
  // Starts at the target itself, so a folder moved into itself is caught too. Moving 5 under 8,
  // whose parent is 5, visits 8, then 5, and raises.
  for (const Record* up = &target; up; up = Find(up->parent))
    if (up->id == folder.id) RaiseMapi(hr::kFolderCycle, member);
  CheckSiblingName(target.id, folder.id, StringOf(folder.props, tag::kDisplayName), member);
}

// Gives the target store the named IDs of the sub-tree before the copy's
// transaction (each new name is a commit of its own, as for an item).
void ProfileStore::MapNamedIds(int64_t id, int store) {
  std::vector<int64_t> all;
  CollectSubtree(id, all);
  for (const int64_t d : all) {
    const Record& r = records_.at(d);
    // The translated bag is thrown away; the call is made for the names it creates, so that
    // CopyTree finds them in place when it translates again inside the transaction.
    if (r.store != store) Remap(r.props, r.store, store);
  }
}

// Inserts copies of the sub-tree in arrival order (a folder, its
// sub-folders, its items, its hidden items), so that a reload attaches them
// as they were.
void ProfileStore::CopyTree(const Record& from, int64_t parent, int store, int64_t store_db,
                            Date now, int64_t& arrival, std::vector<Record>& made) {
  Record r;
  r.store = store;
  r.kind = from.kind;
  r.parent = parent;
  // The counter is shared by the whole recursion. Starting from 40, a folder with two items gets
  // 40 and the items 41 and 42.
  r.arrival = arrival++;
  r.change_no = 1;
  r.created = r.modified = now;
  r.folder_kind = from.folder_kind;
  r.item_type = from.item_type;
  r.props = Remap(from.props, from.store, store);
  InsertRecord(r, store_db);
  const int64_t id = r.id;
  // Parents go in before their children, and the callers rely on it: made.front() is the top
  // folder, and Attach finds each parent already in records_. The copies' own child lists are
  // empty until then.
  made.push_back(std::move(r));
  for (const int64_t c : from.folders)
    CopyTree(records_.at(c), id, store, store_db, now, arrival, made);
  for (const auto* list : {&from.items, &from.hidden})
    for (const int64_t c : *list) CopyTree(records_.at(c), id, store, store_db, now, arrival, made);
}

void ProfileStore::MoveFolder(int64_t id, int64_t parent, const std::string& member) {
  const Record& r = Get(id, member);
  const Record& target = Get(parent, member);
  if (r.kind == RecordKind::Folder && IsProtectedFolder(r)) RaiseMapi(hr::kAccessDenied, member);
  faults_.Check(Op::Move, EntryID(r), member);
  CheckStore(r.store, true, member);
  CheckFolderTarget(r, target, member);
  if (r.parent == parent) return;
  const int64_t from = r.parent;
  Batch batch;
  batch.removals.push_back({EventKind::FolderRemove, from, id, InstanceKey(r)});
  if (target.store == r.store) {
    MoveWithinStore(id, parent, member);
    batch.additions.push_back({EventKind::FolderAdd, parent, id, {}});
  } else {
    // Another store: new records with their own entry IDs, the old ones go.
    std::vector<Record> made;
    std::vector<int64_t> doomed;
    CollectSubtree(id, doomed);
    // A local counter, handed back to next_arrival_ after the commit, so a failed move uses up no
    // numbers.
    int64_t arrival = next_arrival_;
    const int store = target.store;
    MapNamedIds(id, store);
    try {
      Txn t(*this);
      CopyTree(r, parent, store, stores_[store].db_id, NowUtc(), arrival, made);
      // Entry IDs change, the times of the records do not.
      for (size_t i = 0; i < made.size(); ++i) {
        // Pairs each copy with its source by position, so CollectSubtree and CopyTree must walk
        // the tree in the same order. A change to one order needs the same change in the other.
        const Record& src = records_.at(doomed[i]);
        made[i].created = src.created;
        made[i].modified = src.modified;
        db_->Prepare("UPDATE objects SET created=?, modified=? WHERE id=?")
            .Bind(1, src.created.Serial())
            .Bind(2, src.modified.Serial())
            .Bind(3, made[i].id)
            .Run();
      }
      for (const int64_t d : doomed) DeleteRecordRows(d);
      faults_.Check(Op::Commit, EntryID(r), member);
      t.Commit();
    } catch (const sql::Failure&) {
      RaiseMapi(hr::kCallFailed, member);
    }
    next_arrival_ = arrival;
    // Only the top folder hangs in a list that survives; everything below it disappears together
    // with its parents.
    Detach(r);
    for (const int64_t d : doomed) records_.erase(d);
    const int64_t top = made.front().id;
    for (auto& m : made) {
      const int64_t made_id = m.id;
      records_.emplace(made_id, std::move(m));
      Attach(records_.at(made_id));
    }
    batch.additions.push_back({EventKind::FolderAdd, parent, top, {}});
  }
  batch.Changed(from);
  batch.Changed(parent);
  Emit(batch);
}

int64_t ProfileStore::CopyFolder(int64_t id, int64_t parent, const std::string& member) {
  const Record& r = Get(id, member);
  const Record& target = Get(parent, member);
  // Narrower than the check for a move: a default folder may be copied, but not the store's root
  // or IPM root.
  if (r.kind == RecordKind::Folder && (r.id == stores_.at(static_cast<size_t>(r.store)).root ||
                                       r.id == stores_.at(static_cast<size_t>(r.store)).ipm_root))
    RaiseMapi(hr::kAccessDenied, member);
  faults_.Check(Op::Copy, EntryID(r), member);
  CheckFolderTarget(r, target, member);
  // Needed besides the sibling check, which leaves out the folder itself and so would not see the
  // original as a clash.
  if (r.parent == parent) RaiseMapi(hr::kFolderExists, member);
  std::vector<Record> made;
  int64_t arrival = next_arrival_;
  const int store = target.store;
  MapNamedIds(id, store);
  try {
    Txn t(*this);
    CopyTree(r, parent, store, stores_[store].db_id, NowUtc(), arrival, made);
    faults_.Check(Op::Commit, EntryID(r), member);
    t.Commit();
  } catch (const sql::Failure&) {
    RaiseMapi(hr::kCallFailed, member);
  }
  next_arrival_ = arrival;
  const int64_t top = made.front().id;
  for (auto& m : made) {
    const int64_t made_id = m.id;
    records_.emplace(made_id, std::move(m));
    Attach(records_.at(made_id));
  }
  Batch batch;
  batch.additions.push_back({EventKind::FolderAdd, parent, top, {}});
  batch.Changed(parent);
  Emit(batch);
  return top;
}

// Removes the record with everything under it, rows first and memory after the commit. A whole
// sub-tree raises one removal event, for its top; a hidden item raises none.
void ProfileStore::RemoveForGood(int64_t id, const std::string& member) {
  const Record& r = Get(id, member);
  if (r.kind == RecordKind::Folder && IsProtectedFolder(r)) RaiseMapi(hr::kAccessDenied, member);
  std::vector<int64_t> doomed;
  CollectSubtree(id, doomed);
  try {
    Txn t(*this);
    for (const int64_t d : doomed) DeleteRecordRows(d);
    faults_.Check(Op::Commit, EntryID(r), member);
    t.Commit();
  } catch (const sql::Failure&) {
    RaiseMapi(hr::kCallFailed, member);
  }
  Batch batch;
  if (r.kind != RecordKind::Hidden) {
    const bool folder = r.kind == RecordKind::Folder;
    batch.removals.push_back(
        {folder ? EventKind::FolderRemove : EventKind::ItemRemove, r.parent, id, InstanceKey(r)});
    batch.Changed(r.parent);
  }
  Detach(r);
  for (const int64_t d : doomed) records_.erase(d);
  Emit(batch);
}

// Writes past any live object. The raised change number is what makes an object with unsaved
// changes fail its next save. Properties can be set here but not removed.
void ProfileStore::Edit(int64_t id, const PropertyBag& set, const std::string& member) {
  const Record& r = Get(id, member);
  const int64_t change_no = r.change_no + 1;
  // all_of is true for an empty set, so that case is excluded: an edit with no properties still
  // counts as a modification and gets a new time.
  const bool read_state_only =
      !set.empty() && std::all_of(set.begin(), set.end(), [](const auto& p) {
        return p.first == PropId(tag::kMessageFlags);
      });
  const Date modified = read_state_only ? r.modified : NowUtc();
  try {
    Txn t(*this);
    LogChange(id);
    UpdateHeader(id, r.parent, r.arrival, change_no, modified);
    for (const auto& [prop, value] : set) WriteProp(id, prop, value);
    faults_.Check(Op::Commit, EntryID(r), member);
    t.Commit();
  } catch (const sql::Failure&) {
    RaiseMapi(hr::kCallFailed, member);
  }
  Record& e = records_.at(id);
  const bool was_unread = IsUnread(e.props);
  for (const auto& [prop, value] : set) e.props[prop] = value;
  e.change_no = change_no;
  e.modified = modified;
  ReadStateChanged(e, was_unread);
  Batch batch;
  if (e.kind == RecordKind::Item) {
    batch.additions.push_back({EventKind::ItemChange, e.parent, id, {}});
    if (was_unread != IsUnread(e.props)) batch.Changed(e.parent);
  } else if (e.kind == RecordKind::Folder) {
    batch.Changed(id);
  }
  Emit(batch);
}

// ---------------------------------------------------------------------------
// Events

std::shared_ptr<Subscription> ProfileStore::Subscribe(
    Channel channel, int64_t source, std::function<void(const StoreEvent&)> deliver) {
  // The store keeps a weak reference, so the subscription lasts as long as the caller holds the
  // returned pointer.
  auto sub = std::make_shared<Subscription>(Subscription{std::move(deliver)});
  auto& list = subscriptions_[{static_cast<int>(channel), source}];
  std::erase_if(list, [](const std::weak_ptr<Subscription>& w) { return w.expired(); });
  list.push_back(sub);
  return sub;
}

// Queues removals first, then additions, then folder changes, so sinks hear of a move as a remove
// followed by an add. The commit hooks run at once, before any of those queued events is delivered
// by the loop.
void ProfileStore::Emit(Batch& batch) {
  for (const auto& e : batch.removals) Post(e);
  for (const auto& e : batch.additions) Post(e);
  for (const int64_t folder : batch.changed) {
    const Record* f = Find(folder);
    // A folder without a parent has no Folders collection above it to raise the change, and one
    // that is gone is passed over.
    if (f && f->parent) Post({EventKind::FolderChange, f->parent, folder, {}});
  }
  std::erase_if(commit_hooks_, [](const auto& w) { return w.expired(); });
  if (commit_hooks_.empty()) return;
  std::vector<int64_t> items;
  bool listed = true;
  for (const auto& e : batch.additions) {
    // A batch with one ItemAdd gives the hooks that item's ID. A FolderAdd makes the list null,
    // because the items inside the folder are not named. A batch of removals alone gives an empty
    // list.
    if (e.kind == EventKind::ItemAdd || e.kind == EventKind::ItemChange)
      items.push_back(e.subject);
    else if (e.kind == EventKind::FolderAdd || e.kind == EventKind::StoreAdd)
      listed = false;
  }
  RunCommitHooks(listed ? &items : nullptr);
}

void ProfileStore::RunCommitHooks(const std::vector<int64_t>* items) {
  std::erase_if(commit_hooks_, [](const auto& w) { return w.expired(); });
  // Walks a copy, since a hook may add another hook or make a change that prunes the list. The
  // lock keeps each hook alive while it runs.
  for (const auto& w : std::vector(commit_hooks_))
    if (const auto hook = w.lock()) (*hook)(items);
}

// Stores the list as one text, a line for each category with the color before the name: Red with 1
// and Blue with 8 become "1", a tab, "Red", a line break, "8", a tab, "Blue". It posts no events
// and runs no commit hooks.
void ProfileStore::SaveCategories() {
  std::string all;
  for (const auto& c : categories_) {
    if (!all.empty()) all += "\n";
    all += std::to_string(c.color) + "\t" + c.name;
  }
  // Checked before the write, because there is no Txn here to undo the statement afterwards.
  faults_.Check(Op::Commit, {}, "Categories");
  try {
    db_->Prepare("INSERT OR REPLACE INTO meta(key, value) VALUES('categories', ?)")
        .Bind(1, std::string_view(all))
        .Run();
  } catch (const sql::Failure&) {
    RaiseMapi(hr::kCallFailed, "Categories");
  }
}

void ProfileStore::Post(const StoreEvent& event) {
  Channel channel = Channel::Folders;
  switch (event.kind) {
    case EventKind::ItemAdd:
    case EventKind::ItemChange:
    case EventKind::ItemRemove:
      channel = Channel::Items;
      break;
    case EventKind::StoreAdd:
    case EventKind::StoreRemove:
      channel = Channel::Stores;
      break;
    default:
      break;
  }
  PostTo(channel, event.source, event);
  // The name space's Folders are the IPM roots: they raise what the store
  // roots' Folders raise.
  if (channel == Channel::Folders && event.source != 0)
    for (const auto& st : stores_)
      if (st.root == event.source) PostTo(channel, 0, event);
}

void ProfileStore::PostTo(Channel channel, int64_t source, const StoreEvent& event) {
  const auto hit = subscriptions_.find({static_cast<int>(channel), source});
  if (hit == subscriptions_.end()) return;
  // One task per sink: a sink that raises or pumps leaves the others of the
  // same event as they were.
  for (const auto& w : hit->second) {
    if (w.expired()) continue;
    // The task holds a weak reference and its own copy of the event, so a sink dropped before the
    // loop gets to it is skipped.
    loop_.Post([w, event] {
      if (const auto sub = w.lock()) sub->deliver(event);
    });
  }
}

}  // namespace tov::ol
