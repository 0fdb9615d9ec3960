/*
 * Leads callers from a machine to the folders and items of the Outlook view. Application::Open
 * finds or makes the default profile, GetNamespace passes its store on, and the NameSpace lookups
 * turn an ID into a record and wrap its live object in a handle. The From conversions share the
 * live object of the handle they are given. Copies of an Application share one State, whose end
 * lowers the running count.
 */
#include "platform/ol/ObjectModel.h"

#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/MapiErrors.h"
#include "platform/ol/Outlook.h"

namespace tov::ol {

// ---------------------------------------------------------------------------
// Item

Item Item::From(const Object& other) {
  if (other.IsNothing()) return Item();
  if (other.IsFolder()) Raise(err::kTypeMismatch, "ol.Item");
  return Item(other.live());
}

Item Item::Series() const {
  const std::shared_ptr<LiveObject>& series = Checked("Parent").series();
  return series ? Item(series) : Item();
}

// ---------------------------------------------------------------------------
// MAPIFolder and Folders

MAPIFolder MAPIFolder::From(const Object& other) {
  if (other.IsNothing()) return MAPIFolder();
  if (!other.IsFolder()) Raise(err::kTypeMismatch, "ol.MAPIFolder");
  return MAPIFolder(other.live());
}

MAPIFolder MAPIFolder::Parent() const {
  const Record& r = Folder("Parent");
  ProfileStore& ps = live_->store();
  // Tested before the parent is fetched, so the climb ends at either root.
  if (r.folder_kind == kFolderRoot || r.id == ps.store(r.store).ipm_root) return MAPIFolder();
  return FromLive(ps.Live(r.parent));
}

// ---------------------------------------------------------------------------
// NameSpace and Application

Item NameSpace::GetItemFromID(std::string_view entry_id, std::string_view store_id) const {
  // Checked under the ID as the caller gave it, before Resolve can reject it.
  ps_->faults().Check(Op::Open, entry_id, "GetItemFromID");
  const int64_t id =
      ps_->Resolve(entry_id, store_id, {RecordKind::Item, RecordKind::Hidden}, "GetItemFromID");
  return Item::FromLive(ps_->Live(id));
}

MAPIFolder NameSpace::GetFolderFromID(std::string_view entry_id, std::string_view store_id) const {
  ps_->faults().Check(Op::Open, entry_id, "GetFolderFromID");
  const int64_t id = ps_->Resolve(entry_id, store_id, {RecordKind::Folder}, "GetFolderFromID");
  return MAPIFolder::FromLive(ps_->Live(id));
}

MAPIFolder NameSpace::GetDefaultFolder(int32_t number) const {
  const int store = ps_->DefaultStore();
  if (store < 0) RaiseMapi(hr::kNotFound, "GetDefaultFolder");
  ps_->CheckStore(store, false, "GetDefaultFolder");
  const int64_t id = ps_->DefaultFolder(store, number, "GetDefaultFolder");
  // The fault check comes last because the entry ID is known only after the folder is found.
  ps_->faults().Check(Op::Open, ps_->EntryID(ps_->Get(id, "GetDefaultFolder")),
                      "GetDefaultFolder");
  return MAPIFolder::FromLive(ps_->Live(id));
}

Application::State::~State() {
  // Balances the AddRunning(1) in Open; with no Outlook found on the machine there is no count to
  // lower.
  if (Outlook* o = Outlook::Find(*machine)) o->AddRunning(-1);
}

Application Application::Open(os::Machine& machine) {
  Outlook& outlook = Outlook::Of(machine);
  // Noted before CreateProfile, since it also decides below whether the new profile gets its first
  // store.
  const bool fresh = outlook.ProfileNames().empty();
  if (fresh) outlook.CreateProfile("Outlook");
  auto ps = outlook.Profile(outlook.DefaultProfile());
  if (fresh) ps->AddStore("Personal Folders", 2, true);
  auto state = std::make_shared<State>();
  state->machine = &machine;
  state->ps = std::move(ps);
  // Counted after the steps that open the profile, so an Open that raises there leaves the count
  // unchanged.
  outlook.AddRunning(1);
  return Application(std::move(state));
}

bool Application::Running(os::Machine& machine) {
  const Outlook* o = Outlook::Find(machine);
  return o && o->running();
}

NameSpace Application::GetNamespace(std::string_view type) const {
  if (!os::text::EqualsFolded(type, "MAPI")) Raise(err::kInvalidCall, "ol.GetNamespace");
  return NameSpace(state_->ps);
}

}  // namespace tov::ol
