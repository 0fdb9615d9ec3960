/*
 * Gives tests a ready Outlook world: a standard profile with two stores, and helpers that change
 * it in different roles. User works through the object model and the window state as a person
 * would, Other writes to the profile store directly, and FaultSwitches makes operations or whole
 * stores fail. EventLog subscribes sinks that turn events into text lines in one shared buffer.
 * OutlookWorld owns the setup and must let go of its own handles before it uninstalls the Outlook.
 * The last part builds changed and deleted occurrences of a series and birthday appointments.
 */
#include "platform/ol/OutlookWorld_testing.h"

#include "platform/core/Error.h"
#include "platform/ol/ItemMembers.h"
#include "platform/ol/ItemParts.h"
#include "platform/ol/MapiErrors.h"
#include "platform/ol/OutlookUi.h"
#include "platform/ol/Recurrence.h"
#include "platform/os/Loop_testing.h"

namespace tov::ol::testing {
namespace {

// Maps an object handle to its stored record. Helpers that need an ID go through here, so Nothing
// or an item not yet saved raises kObjectNotSet before the store is touched.
const Record& RecordOf(const std::shared_ptr<ProfileStore>& ps, const Object& o) {
  if (o.IsNothing() || !o.live()->saved()) Raise(vb::kObjectNotSet, "testing");
  return ps->Get(o.live()->id(), "testing");
}

mapi::Folder FolderOf(const std::shared_ptr<ProfileStore>& ps, int64_t id) {
  return mapi::Folder::FromLive(ps->Live(id));
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

// ---------------------------------------------------------------------------
// Builders

ItemBuilder& ItemBuilder::Set(std::string_view name, const Variant& value) {
  item_.Set(name, value);
  return *this;
}

// Writes a property by its set and name instead of by a member name. The ID is looked up for the
// store the item lives in, so it must not be reused for an item of another store. The value is
// coerced to the given type first.
ItemBuilder& ItemBuilder::Named(std::string_view set, std::string_view name, const Variant& value,
                                uint16_t type) {
  LiveObject& live = *item_.live();
  const uint16_t id =
      live.store().NamedId(live.store_index("Named"), NamedKey::ByName(set, name), true);
  live.Write(id, Coerce(type, value), "Named");
  return *this;
}

// A MAPI tag carries the property ID in its high 16 bits and the type in its low 16. 0x0037001F
// writes property 0x0037 with the value coerced to type 0x001F.
ItemBuilder& ItemBuilder::Tag(uint32_t tag, const Variant& value) {
  item_.live()->Write(PropId(tag), Coerce(PropType(tag), value), "Tag");
  return *this;
}

mapi::Message ItemBuilder::Save() {
  item_.Save();
  return item_;
}

// ---------------------------------------------------------------------------
// User

void User::Edit(const Object& item, Values values) const {
  // One Save follows all the values, so if setting one of them raises, nothing from this call has
  // been saved.
  const auto message = mapi::Message::From(item);
  for (const auto& [name, value] : values) message.Set(name, value);
  message.Save();
}

void User::MarkRead(const Object& item, bool read) const {
  const auto message = mapi::Message::From(item);
  message.UnRead(!read);
  message.Save();
}

// Replaces the contact's picture with one of the given size. The old picture is taken out first,
// so a size of 0 or less just removes it. The content is a run of the letter p, enough for tests
// of size and presence but not a readable image.
void User::SetPicture(const Object& contact, int32_t bytes) const {
  const auto message = mapi::Message::From(contact);
  LiveObject& live = *message.live();
  ItemParts p = ReadParts(live, "SetPicture");
  std::erase_if(p.attachments, [](const AttachmentRow& a) { return a.picture; });
  if (bytes > 0) {
    AttachmentRow a;
    a.bytes = std::string(static_cast<size_t>(bytes), 'p');
    a.file_name = a.display_name = "ContactPicture.jpg";
    a.method = 1;
    a.picture = true;
    // The new attachment gets one more than the highest number still in use: with 2 and 5 left, it
    // becomes 6. The removed picture no longer counts, so its number may come back.
    for (const auto& other : p.attachments) a.number = std::max(a.number, other.number);
    ++a.number;
    p.attachments.push_back(std::move(a));
  }
  WriteParts(live, p, "SetPicture");
  message.Save();
}

void User::AddMember(const Object& list, const Object& contact, int32_t address_index) const {
  const auto message = mapi::Message::From(list);
  message.Members().AddContact(contact, address_index);
  message.Save();
}

void User::AddOneOffMember(const Object& list, const std::string& name, const std::string& address,
                           const std::string& address_type) const {
  const auto message = mapi::Message::From(list);
  message.Members().AddOneOff(name, address, address_type);
  message.Save();
}

void User::RemoveMember(const Object& list, int32_t index) const {
  const auto message = mapi::Message::From(list);
  message.Members().Remove(index);
  message.Save();
}

// Takes an item or a folder alike, because only the record's ID is used.
void User::Delete(const Object& item_or_folder) const {
  ps_->Delete(RecordOf(ps_, item_or_folder).id, "Delete");
}

mapi::Message User::Move(const Object& item, const Object& folder) const {
  return mapi::Message::From(item).Move(folder);
}

mapi::Message User::Copy(const Object& item) const { return mapi::Message::From(item).Copy(); }

mapi::Folder User::AddFolder(const Object& parent, const std::string& name,
                             const Variant& type) const {
  return mapi::Folder::From(parent).Folders().Add(name, type);
}

void User::RenameFolder(const Object& folder, const std::string& name) const {
  mapi::Folder::From(folder).Name(name);
}

void User::MoveFolder(const Object& folder, const Object& parent) const {
  mapi::Folder::From(folder).MoveTo(parent);
}

mapi::Folder User::CopyFolder(const Object& folder, const Object& parent) const {
  return mapi::Folder::From(folder).CopyTo(parent);
}

// The store's AddStore returns an index, and the handle is built from that index and the shared
// profile store.
mapi::Store User::AddStore(const std::string& name, int kind) const {
  return mapi::Store(ps_, ps_->AddStore(name, kind, false));
}

void User::CloseStore(const mapi::Store& store) const {
  ps_->CloseStore(store.index(), "CloseStore");
}

// The name is set on the store's IPM root folder; no separate store name is written here.
void User::RenameStore(const mapi::Store& store, const std::string& name) const {
  store.IPMRootFolder().Name(name);
}

// Only Nothing is refused, so an unsaved item can be shown too. There is one inspector slot: a
// second call replaces the first item, and the slot shares ownership of its item until it is
// replaced or closed.
void User::OpenInspector(const Object& item) const {
  if (item.IsNothing()) Raise(vb::kObjectNotSet, "testing.OpenInspector");
  OutlookUi::Of(ps_->machine()).inspector_item = item.live();
}

void User::CloseInspector() const { OutlookUi::Of(ps_->machine()).inspector_item.reset(); }

// Acts on the explorer activated last; with none active it opens one on the folder, so a test need
// not open a window first.
void User::SwitchFolder(const Object& folder) const {
  OutlookUi& ui = OutlookUi::Of(ps_->machine());
  if (!ui.active_explorer)
    ui.OpenExplorer(ps_, RecordOf(ps_, folder).id);
  else
    ui.SwitchFolder(ui.active_explorer, ps_, RecordOf(ps_, folder).id);
}

Explorer User::OpenExplorer(const Object& folder) const {
  OutlookUi& ui = OutlookUi::Of(ps_->machine());
  // Nothing opens the window with folder 0, which stands for no folder. Another object must be
  // saved, since its record ID is needed.
  return Explorer(&ps_->machine(),
                  ui.OpenExplorer(ps_, folder.IsNothing() ? 0 : RecordOf(ps_, folder).id));
}

void User::ActivateExplorer(const Explorer& explorer) const {
  OutlookUi::Of(ps_->machine()).ActivateExplorer(explorer.window());
}

void User::SwitchFolder(const Explorer& explorer, const Object& folder) const {
  OutlookUi::Of(ps_->machine()).SwitchFolder(explorer.window(), ps_, RecordOf(ps_, folder).id);
}

void User::CloseExplorer(const Explorer& explorer) const {
  OutlookUi::Of(ps_->machine()).CloseExplorer(explorer.window());
}

void User::DeliverMail() const { OutlookUi::Of(ps_->machine()).DeliverMail(); }

void User::SetUiLanguage(int32_t language_id) const {
  OutlookUi::Of(ps_->machine()).ui_language = language_id;
}

void User::AddCategory(const std::string& name, int32_t color) const {
  NameSpace(ps_).Categories().Add(name, color);
}

void User::RemoveCategory(const std::string& name) const {
  NameSpace(ps_).Categories().Remove(Variant(name));
}

void User::RecolourCategory(const std::string& name, int32_t color) const {
  NameSpace(ps_).Categories().Item(Variant(name)).Color(color);
}

void User::CloseExplorer() const {
  OutlookUi& ui = OutlookUi::Of(ps_->machine());
  ui.CloseExplorer(ui.active_explorer);
}

void User::DismissReminders() const { OutlookUi::Of(ps_->machine()).DismissAll(); }

bool User::ReminderWindowOpen() const {
  return OutlookUi::Of(ps_->machine()).reminder_window_open();
}

// ---------------------------------------------------------------------------
// Other

void Other::Edit(const Object& item, Values values) const {
  const Record& r = RecordOf(ps_, item);
  const std::string& zone = ps_->machine().clock().Zone();
  PropertyBag set;
  const auto mc = Lookup(r.props, tag::kMessageClass);
  // The item's message class decides which members exist for it; an item without one is looked up
  // under the empty class.
  const uint32_t kind = ClassOf(mc ? mc->value.ToString() : "").kind;
  for (const auto& [name, value] : values) {
    const Member* m = FindMember(name, kind);
    // UnRead has no property of its own here. It is the inverse of the read bit in the message
    // flags, so that bit is set or cleared and the other flags keep their stored values.
    if (m && m->computed == Computed::UnRead) {
      const auto flags = Lookup(r.props, tag::kMessageFlags);
      const int32_t bits = flags ? flags->value.ToInt32() : 0;
      set[PropId(tag::kMessageFlags)] = {
          pt::kLong, value.ToBool() ? (bits & ~kMsgFlagRead) : (bits | kMsgFlagRead)};
      continue;
    }
    if (!m || m->computed != Computed::None) Raise(vb::kNoSuchMember, "testing.Other");
    const uint16_t id = PropId(detail::MemberTag(*ps_, r.store, *m, true));
    const uint16_t type = TypeOf(*m);
    // Times are given on this computer's wall clock but stored in UTC. In a zone one hour ahead of
    // UTC, 10:00 is stored as 09:00.
    set[id] = type == pt::kSysTime ? PropValue{type, os::date::LocalToUtc(value.ToDate(), zone)}
                                   : Coerce(type, value);
  }
  ps_->Edit(r.id, set, "Other.Edit");
}

// Reaches properties that have no member name. The type comes from the tag, and Edit's conversion
// from local time to UTC is not applied here.
void Other::SetTag(const Object& item, uint32_t tag, const Variant& value) const {
  const Record& r = RecordOf(ps_, item);
  ps_->Edit(r.id, {{PropId(tag), Coerce(PropType(tag), value)}}, "Other.SetTag");
}

// Goes through Edit as the UnRead member, hence the negation: read true becomes UnRead false,
// which sets the read bit.
void Other::MarkRead(const Object& item, bool read) const { Edit(item, {{"UnRead", !read}}); }

// Uses RemoveForGood, where User's Delete uses the store's ordinary Delete.
void Other::Remove(const Object& item) const {
  ps_->RemoveForGood(RecordOf(ps_, item).id, "Other.Remove");
}

// ---------------------------------------------------------------------------
// Faults

void FaultSwitches::Fail(Op op, int32_t code, int times, const std::string& entry_id,
                         int after) const {
  ps_->faults().Fail(op, code, times, entry_id, after);
}

void FaultSwitches::Clear() const { ps_->faults().Clear(); }

void FaultSwitches::SetStoreOffline(const mapi::Store& store, bool on) const {
  // The flag is set on the store itself and stays until it is set back; Clear only reaches the
  // fault list. OutlookUi keeps the offline state of its last reminder scan, and a change here
  // calls for a full scan.
  ps_->mutable_store(store.index()).offline = on;
}

void FaultSwitches::SetNoAccess(const mapi::Store& store, bool on) const {
  ps_->mutable_store(store.index()).no_access = on;
}

void FaultSwitches::SetDiskFull(bool on) const { ps_->faults().DiskFull(on); }

void FaultSwitches::SetReadOnly(const mapi::Store& store, bool on) const {
  ps_->mutable_store(store.index()).read_only = on;
}

// ---------------------------------------------------------------------------
// EventLog

class EventLog::FolderSink : public mapi::ItemsEvents, public mapi::FoldersEvents {
 public:
  // The folder's name is copied now, so after a rename the lines still carry the name it had when
  // the sink was made. An added item gives a line such as ItemAdd Inbox 'Hello'.
  FolderSink(const mapi::Folder& folder, std::shared_ptr<std::vector<std::string>> lines)
      : name_(folder.Name()), lines_(std::move(lines)) {
    items_.Set(folder.Items(), *this);
    folders_.Set(folder.Folders(), *this);
  }

  void ItemAdd(const mapi::Message& item) override { Item("ItemAdd", item); }
  void ItemChange(const mapi::Message& item) override { Item("ItemChange", item); }
  // A removal event passes only a string, not an object, so the line names the folder and not what
  // was removed.
  void ItemRemove(const std::string&) override { lines_->push_back("ItemRemove " + name_); }
  void FolderAdd(const mapi::Folder& f) override { Folder("FolderAdd", f); }
  void FolderChange(const mapi::Folder& f) override { Folder("FolderChange", f); }
  void FolderRemove(const std::string&) override { lines_->push_back("FolderRemove " + name_); }

 private:
  void Item(const char* event, const mapi::Message& item) {
    std::string subject;
    try {
      subject = Quoted(item.Subject());
    } catch (const Error& e) {
      // Reading the subject can raise, for example under a fault set by the test. The error number
      // takes the subject's place, so error 5 gives <5> and the event still leaves a line.
      subject = "<" + std::to_string(e.Number()) + ">";
    }
    lines_->push_back(std::string(event) + " " + name_ + " " + subject);
  }
  void Folder(const char* event, const mapi::Folder& f) {
    lines_->push_back(std::string(event) + " " + name_ + " " + Quoted(f.Name()));
  }

  std::string name_;
  std::shared_ptr<std::vector<std::string>> lines_;
  // Members are destroyed in reverse order, so the event connections go before the name and the
  // line buffer that their handlers use.
  WithEvents<mapi::Items> items_;
  WithEvents<mapi::Folders> folders_;
};

// Logs stores being added and removed in one session. The added store's name is quoted; a removal
// leaves just the word StoreRemove.
class EventLog::StoreSink : public mapi::StoresEvents {
 public:
  StoreSink(const mapi::Session& session, std::shared_ptr<std::vector<std::string>> lines)
      : lines_(std::move(lines)) {
    stores_.Set(session.Stores(), *this);
  }
  void StoreAdd(const mapi::Store& store) override {
    lines_->push_back("StoreAdd " + Quoted(store.Name()));
  }
  void StoreRemove(const std::string&) override { lines_->push_back("StoreRemove"); }

 private:
  std::shared_ptr<std::vector<std::string>> lines_;
  WithEvents<mapi::Stores> stores_;
};

// Listens through the ol object model, where FolderSink uses the mapi one. Its lines carry the
// fixed word NameSpace in the place of a folder name, so both kinds can be told apart in one log.
class EventLog::NameSpaceSink : public ol::FoldersEvents {
 public:
  NameSpaceSink(const ol::NameSpace& ns, std::shared_ptr<std::vector<std::string>> lines)
      : lines_(std::move(lines)) {
    folders_.Set(ns.Folders(), *this);
  }
  void FolderAdd(const MAPIFolder& f) override { Line("FolderAdd", f); }
  void FolderChange(const MAPIFolder& f) override { Line("FolderChange", f); }
  void FolderRemove(const std::string&) override { lines_->push_back("FolderRemove NameSpace"); }

 private:
  void Line(const char* event, const MAPIFolder& f) {
    lines_->push_back(std::string(event) + " NameSpace " + Quoted(f.Name()));
  }
  std::shared_ptr<std::vector<std::string>> lines_;
  WithEvents<ol::Folders> folders_;
};

// The buffer is shared with the sinks by pointer, so events from all of them land in one list in
// the order they are delivered.
EventLog::EventLog() : lines_(std::make_shared<std::vector<std::string>>()) {}
// Defined here because destroying the owned sinks needs their complete types, which this file
// defines.
EventLog::~EventLog() = default;

void EventLog::Sink(const Object& folder) {
  folders_.push_back(std::make_unique<FolderSink>(mapi::Folder::From(folder), lines_));
}

void EventLog::SinkStores(const mapi::Session& session) {
  stores_.push_back(std::make_unique<StoreSink>(session, lines_));
}

void EventLog::SinkNameSpace(const ol::NameSpace& ns) {
  name_spaces_.push_back(std::make_unique<NameSpaceSink>(ns, lines_));
}

// Drops the sinks but keeps the lines already recorded, so Take still returns them afterwards.
void EventLog::Reset() {
  folders_.clear();
  stores_.clear();
  name_spaces_.clear();
}

std::vector<std::string> EventLog::Take() {
  std::vector<std::string> out;
  // Swapping the contents leaves the same buffer, now empty, in the sinks' hands. They go on
  // writing to it, and the next Take returns only later events.
  out.swap(*lines_);
  return out;
}

// ---------------------------------------------------------------------------
// OutlookWorld

OutlookWorld::OutlookWorld(os::Machine& machine, Options options)
    : machine_(machine), in_memory_(options.in_memory) {
  os::testing::FailOnUncaught(machine.loop());
  // Replaces an Outlook the machine may already have, so each world starts with its own.
  Outlook::Install(machine, {.in_memory = options.in_memory});
}

OutlookWorld::~OutlookWorld() {
  // The sinks and cached handles go before the profile store, and that before the Outlook, so
  // nothing owned by this world still holds the store when Uninstall drops it.
  events_.Reset();
  standard_.reset();
  ps_.reset();
  Outlook::Uninstall(machine_);
}

Outlook& OutlookWorld::outlook() const { return Outlook::Of(machine_); }

Standard OutlookWorld::Reopen() {
  // An in-memory profile has no file, so there would be nothing to read back once its Outlook is
  // gone.
  if (in_memory_)
    Raise(err::kInvalidCall, "testing.Reopen", "An in-memory profile cannot be reopened.");
  // Sinks end here and must be set up again on the new handles. A Standard returned earlier is the
  // test's own copy, so it counts among the handles that have to be let go before this call.
  events_.Reset();
  standard_.reset();
  ps_.reset();
  // A new Outlook reads the profile list and opens the file anew; handles
  // the test still holds keep the old one open, so the open then fails.
  Outlook::Uninstall(machine_);
  Outlook::Install(machine_, {.in_memory = false});
  return StandardProfile();
}

// Builds the standard profile on the first call and returns a copy of the cached handles after
// that. Each stage checks what is already there, so the same code serves a new profile and one
// read back from disk.
Standard OutlookWorld::StandardProfile() {
  if (standard_) return *standard_;
  Outlook& o = outlook();
  if (!o.HasProfile("Outlook")) {
    // The order matters: the first name in the list is the default profile, so Outlook has to come
    // before Second.
    o.CreateProfile("Outlook");
    o.CreateProfile("Second");
  }
  ps_ = o.Profile("Outlook");
  // Stores and folders are made only in an empty profile; a reopened one already has them and
  // would otherwise get a second set.
  if (ps_->StoreCount() == 0) {
    const int personal = ps_->AddStore("Personal Folders", 2, true);
    const int archive = ps_->AddStore("Archive", 1, false);
    const auto& p = ps_->store(personal);
    // The keys are Outlook's default folder numbers, the same ones used for the handles below: 6
    // is the inbox and 10 the contacts. So Projects lies under the inbox and Family under the
    // contacts.
    ps_->CreateFolder(p.defaults.at(6), "Projects", 0, kFolderGeneric, "testing");
    ps_->CreateFolder(p.defaults.at(10), "Family", 2, kFolderGeneric, "testing");
    ps_->CreateFolder(p.ipm_root, "Unread Mail", 0, kFolderSearch, "testing");
    const auto& a = ps_->store(archive);
    ps_->CreateFolder(a.ipm_root, "Calendar", 1, kFolderGeneric, "testing");
    ps_->CreateFolder(a.ipm_root, "Contacts", 2, kFolderGeneric, "testing");
    ps_->AdvanceNamedIds(archive, 0x9000);
    const auto files = machine_.Home() / "Outlook Files";
    ps_->SetStoreFiles(personal, (files / "Personal Folders.pst").string(), "", false);
    ps_->SetStoreFiles(archive, (files / "Archive.pst").string(), "", false);
  }
  auto s = std::make_unique<Standard>();
  s->profile = "Outlook";
  // Fixed indexes are used because the ones returned by AddStore are known only when the stores
  // were just made. They rely on the personal store having been added first and the archive
  // second.
  s->personal = mapi::Store(ps_, 0);
  s->archive = mapi::Store(ps_, 1);
  const StoreInfo& p = ps_->store(0);
  s->personalRoot = FolderOf(ps_, p.ipm_root);
  auto def = [&](int n) { return FolderOf(ps_, p.defaults.at(n)); };
  s->deleted = def(3);
  s->outbox = def(4);
  s->sent = def(5);
  s->inbox = def(6);
  s->calendar = def(9);
  s->contacts = def(10);
  s->journal = def(11);
  s->notes = def(12);
  s->tasks = def(13);
  s->drafts = def(16);
  // Collections count from 1, so this is the inbox's first subfolder, which in a new profile is
  // Projects.
  s->projects = s->inbox.Folders().Item(1);
  s->family = s->contacts.Folders().Item(1);
  // The search folder is recognised by its kind, not by its name.
  for (const auto& f : s->personalRoot.Folders())
    if (f.FolderKind() == kFolderSearch) s->search = f;
  const StoreInfo& a = ps_->store(1);
  s->archiveRoot = FolderOf(ps_, a.ipm_root);
  s->archiveDeleted = FolderOf(ps_, a.defaults.at(3));
  // The archive's calendar and contacts were made as ordinary folders under its root, so they are
  // found by name and not through the store's default folders.
  for (const auto& f : s->archiveRoot.Folders()) {
    if (f.Name() == "Calendar") s->archiveCalendar = f;
    if (f.Name() == "Contacts") s->archiveContacts = f;
  }
  // Cached only once every handle has been found, so a call that raised on the way is simply run
  // again by the next one.
  standard_ = std::move(s);
  return *standard_;
}

mapi::Session OutlookWorld::Session() const {
  auto session = mapi::Session::Create(machine_);
  // Logs on to the standard profile once StandardProfile has opened it; before that, ps_ is null
  // and no profile name is passed.
  session.Logon(ps_ ? Variant(ps_->profile()) : Variant());
  return session;
}

// The item is added to the folder's collection but not saved; the builder's Save does that after
// the values are set.
ItemBuilder OutlookWorld::NewItem(const Object& folder, const Variant& type) const {
  return ItemBuilder(mapi::Folder::From(folder).Items().Add(type));
}

// Goes to the folder's HiddenItems collection instead of Items, with the subject set before the
// builder is returned.
ItemBuilder OutlookWorld::NewHidden(const Object& folder, const std::string& subject) const {
  auto item = mapi::Folder::From(folder).HiddenItems().Add(Variant("IPM.Note.Tovimer"));
  item.Subject(subject);
  return ItemBuilder(item);
}

}  // namespace tov::ol::testing

namespace tov::ol::testing {
namespace {

// Puts one exception row into a series, replacing a row for the same planned date. The object must
// already have a recurrence, or it raises. Unlike SetPicture, nothing here calls Save: the change
// stays on the live master until the test saves it.
void AddException(const Object& master, ExceptionRow row) {
  if (master.IsNothing()) Raise(vb::kObjectNotSet, "testing.Exception");
  LiveObject& live = *master.live();
  ItemParts parts = ReadParts(live, "testing.Exception");
  if (!parts.recurrence) Raise(err::kInvalidCall, "testing.Exception");
  // Given on this computer's wall clock, kept on the series'.
  const std::string& zone = live.store().machine().clock().Zone();
  // This has to come before the comparison below, since the rows already stored use the series'
  // zone. A series without a zone keeps the date as given.
  if (!parts.recurrence->zone.empty())
    row.original_date = recurrence::MoveWallClock(row.original_date, zone, parts.recurrence->zone);
  std::erase_if(parts.exceptions,
                [&](const ExceptionRow& e) { return e.original_date == row.original_date; });
  // Keeps the rows sorted by planned date. With rows for 3 and 17 March, one for 10 March goes
  // between them; a date later than all the others goes to the end.
  auto at = parts.exceptions.begin();
  while (at != parts.exceptions.end() && at->original_date < row.original_date) ++at;
  parts.exceptions.insert(at, std::move(row));
  WriteParts(live, parts, "testing.Exception");
}

}  // namespace

// Records a changed occurrence by building it as a scratch appointment that is never saved. It
// takes over the series' properties, moves to the planned day, receives the new values, and is
// then reduced to the lines kept in the exception row.
void OutlookWorld::ChangeOccurrence(const Object& master, Date original_date, Values values) const {
  if (master.IsNothing()) Raise(vb::kObjectNotSet, "testing.ChangeOccurrence");
  LiveObject& m = *master.live();
  const std::string member = "testing.ChangeOccurrence";
  // The occurrence starts as the series at its planned date, then changes.
  auto occurrence = std::make_shared<LiveObject>(m.store_ptr(), RecordKind::Item, int64_t{0},
                                                 m.store_index(member));
  for (const auto& [id, value] : m.Bag(member))
    if (!IsInternalProp(id)) occurrence->Write(id, value, member);
  const Item item = Item::FromLive(occurrence);
  const Date start = item.Get("Start").ToDate();
  // Joins the planned day with the series' time of day: day 45000 and a start at 09:00, which is
  // 0.375 of a day, give 45000.375. It is done before the values are applied, so a Start among
  // them wins.
  item.Set("Start", Date(original_date.DatePart().Serial() + start.TimeOfDay()));
  for (const auto& [name, value] : values) item.Set(name, value);
  // The row is keyed by the planned date, not by the new Start, so an occurrence moved to another
  // day is still matched to its place in the series.
  AddException(master, {original_date, false, detail::OccurrenceLines(*occurrence, member)});
}

// A deleted occurrence is a row with the flag set and no lines. It shares the key with
// ChangeOccurrence, so whichever is called last for a date decides.
void OutlookWorld::DeleteOccurrence(const Object& master, Date original_date) const {
  AddException(master, {original_date, true, {}});
}

// Makes the yearly all-day appointment for a contact's birthday or anniversary and links it to the
// contact. It goes into the default store's calendar, whichever store holds the contact.
mapi::Message OutlookWorld::OutlookBirthday(const Object& contact, bool birthday) const {
  const Item c = Item::From(contact);
  const Date date = c.Get(birthday ? "Birthday" : "Anniversary").ToDate();
  // An unset date reads as NoDate, so it is refused before an appointment is created.
  if (date == Date::NoDate()) Raise(err::kInvalidCall, "testing.OutlookBirthday");
  const int store = ps_->DefaultStore();
  const auto calendar =
      mapi::Folder::FromLive(ps_->Live(ps_->DefaultFolder(store, 9, "testing.OutlookBirthday")));
  const mapi::Message app = calendar.Items().Add(int32_t{1});
  app.Set("Subject", c.Subject() + (birthday ? "'s Birthday" : "'s Anniversary"));
  app.Set("Start", date.DatePart());
  app.Set("AllDayEvent", true);
  app.Set("BusyStatus", int32_t{0});
  const RecurrencePattern p = app.GetRecurrencePattern();
  // Type 5 is Outlook's yearly recurrence. It is set first because the day and month only have
  // meaning for a chosen type. A birthday on 12 May 1980 gives day 12, month 5 and a series that
  // starts on that date and has no end.
  p.RecurrenceType(5);
  p.DayOfMonth(date.Day());
  p.MonthOfYear(date.Month());
  p.PatternStartDate(date.DatePart());
  p.NoEndDate(true);
  app.Links().Add(contact);
  app.Save();
  return app;
}

}  // namespace tov::ol::testing
