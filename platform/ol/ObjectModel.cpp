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

MAPIFolder Item::Parent() const {
  LiveObject& live = Checked("Parent");
  return MAPIFolder::FromLive(live.store().Live(live.folder("Parent")));
}

Item Item::Move(const Object& folder) const {
  const int64_t id = MoveRecord(folder, "Move");
  return FromLive(live_->store().Live(id));
}

Item Item::Copy() const {
  const int64_t id = CopyRecord("Copy");
  return FromLive(live_->store().Live(id));
}

// ---------------------------------------------------------------------------
// Items

int32_t Items::Count() const { return static_cast<int32_t>(state_.Ids("Items.Count").size()); }

Item Items::Item(int32_t position) const {
  return ol::Item::FromLive(state_.ps->Live(state_.At(position, "Items.Item")));
}

Item Items::Add(const Variant& type) const {
  const int32_t t =
      type.IsEmpty() ? state_.ps->Get(state_.folder, "Items.Add").item_type : type.ToInt32();
  return ol::Item::FromLive(state_.Add(MessageClassOfType(t), "Items.Add"));
}

Items Items::Restrict(std::string_view filter) const {
  return Items(state_.Restrict(filter, "Items.Restrict"));
}

HandleIterator<Item> Items::begin() const {
  auto ids = std::make_shared<const std::vector<int64_t>>(state_.Ids("Items"));
  return {state_.ps, std::move(ids), 0};
}

HandleIterator<Item> Items::end() const { return {state_.ps, nullptr, state_.Ids("Items").size()}; }

std::shared_ptr<Subscription> Items::Subscribe(Sink& sink) const {
  auto ps = state_.ps;
  return ps->Subscribe(Channel::Items, state_.folder, [&sink, ps](const StoreEvent& e) {
    switch (e.kind) {
      case EventKind::ItemAdd:
        sink.ItemAdd(ol::Item::FromLive(ps->Live(e.subject)));
        break;
      case EventKind::ItemChange:
        sink.ItemChange(ol::Item::FromLive(ps->Live(e.subject)));
        break;
      case EventKind::ItemRemove:
        sink.ItemRemove(e.instance_key);
        break;
      default:
        break;
    }
  });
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
  if (r.folder_kind == kFolderRoot || r.id == ps.store(r.store).ipm_root) return MAPIFolder();
  return FromLive(ps.Live(r.parent));
}

void MAPIFolder::MoveTo(const Object& parent) const {
  const Record& r = Folder("MoveTo");
  if (!parent.IsFolder()) Raise(err::kTypeMismatch, "ol.MoveTo");
  live_->store().MoveFolder(r.id, parent.live()->id(), "MoveTo");
}

MAPIFolder MAPIFolder::CopyTo(const Object& parent) const {
  const Record& r = Folder("CopyTo");
  if (!parent.IsFolder()) Raise(err::kTypeMismatch, "ol.CopyTo");
  ProfileStore& ps = live_->store();
  return FromLive(ps.Live(ps.CopyFolder(r.id, parent.live()->id(), "CopyTo")));
}

Items MAPIFolder::Items() const {
  const Record& r = Folder("Items");
  return ol::Items(detail::ItemsState{live_->store_ptr(), r.id, RecordKind::Item, nullptr});
}

Folders MAPIFolder::Folders() const {
  const Record& r = Folder("Folders");
  return ol::Folders(live_->store_ptr(), r.id);
}

std::vector<int64_t> Folders::Ids() const {
  if (parent_ != 0) {
    const Record& r = ps_->Get(parent_, "Folders");
    ps_->CheckStore(r.store, false, "Folders");
    return r.folders;
  }
  std::vector<int64_t> roots;
  for (const int i : ps_->OpenStores()) roots.push_back(ps_->store(i).ipm_root);
  return roots;
}

int32_t Folders::Count() const { return static_cast<int32_t>(Ids().size()); }

MAPIFolder Folders::Item(int32_t position) const {
  const auto ids = Ids();
  if (position < 1 || static_cast<size_t>(position) > ids.size())
    Raise(err::kSubscript, "ol.Folders.Item");
  const int64_t id = ids[static_cast<size_t>(position - 1)];
  const Record& r = ps_->Get(id, "Folders.Item");
  if (parent_ == 0 && ps_->store(r.store).no_access) RaiseMapi(hr::kAccessDenied, "Folders.Item");
  return MAPIFolder::FromLive(ps_->Live(id));
}

HandleIterator<MAPIFolder> Folders::begin() const {
  return {ps_, std::make_shared<const std::vector<int64_t>>(Ids()), 0};
}

HandleIterator<MAPIFolder> Folders::end() const { return {ps_, nullptr, Ids().size()}; }

std::shared_ptr<Subscription> Folders::Subscribe(Sink& sink) const {
  auto ps = ps_;
  return ps->Subscribe(Channel::Folders, parent_, [&sink, ps](const StoreEvent& e) {
    switch (e.kind) {
      case EventKind::FolderAdd:
        sink.FolderAdd(MAPIFolder::FromLive(ps->Live(e.subject)));
        break;
      case EventKind::FolderChange:
        sink.FolderChange(MAPIFolder::FromLive(ps->Live(e.subject)));
        break;
      case EventKind::FolderRemove:
        sink.FolderRemove(e.instance_key);
        break;
      default:
        break;
    }
  });
}

// ---------------------------------------------------------------------------
// NameSpace and Application

Item NameSpace::GetItemFromID(std::string_view entry_id, std::string_view store_id) const {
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
  ps_->faults().Check(Op::Open, ps_->EntryID(ps_->Get(id, "GetDefaultFolder")),
                      "GetDefaultFolder");
  return MAPIFolder::FromLive(ps_->Live(id));
}

Application::State::~State() {
  if (Outlook* o = Outlook::Find(*machine)) o->AddRunning(-1);
}

Application Application::Open(os::Machine& machine) {
  Outlook& outlook = Outlook::Of(machine);
  const bool fresh = outlook.ProfileNames().empty();
  if (fresh) outlook.CreateProfile("Outlook");
  auto ps = outlook.Profile(outlook.DefaultProfile());
  if (fresh) ps->AddStore("Personal Folders", 2, true);
  auto state = std::make_shared<State>();
  state->machine = &machine;
  state->ps = std::move(ps);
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
