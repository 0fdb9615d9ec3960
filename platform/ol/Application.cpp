// The application's windows, reminders, categories and new items.
#include <algorithm>
#include <utility>

#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/ItemFile.h"
#include "platform/ol/MapiErrors.h"
#include "platform/ol/ObjectModel.h"
#include "platform/ol/OutlookUi.h"

namespace tov::ol {
namespace {

constexpr int32_t kMinuteMs = 60 * 1000;

// The default folder an item type is filed in.
int DefaultFolderOfType(int32_t type) {
  switch (type) {
    case 1:
      return 9;
    case 2:
      return 10;
    case 3:
      return 13;
    case 5:
      return 12;
    default:
      // Zero means the type has no folder here. CreateItem turns it into kInvalidCall, so type 0
      // or 4 is refused before the store is looked at.
      return 0;
  }
}

// Unlike DefaultFolderOfType this gives a folder for any class. CreateItemFromTemplate takes the
// 16 of the default branch as the sign that the item may stay in the Drafts, where it was read.
int DefaultFolderOfClass(const std::string& message_class) {
  switch (ClassOf(message_class).number) {
    case 26:
      return 9;
    case 40:
    case 69:
      return 10;
    case 48:
      return 13;
    case 44:
      return 12;
    case 42:
      return 11;
    default:
      return 16;  // Drafts
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Categories

std::string Category::Name() const {
  // The handle holds a position counted from 1, not the entry itself, so the range is checked
  // again at each call: the list may have shrunk since. After the first of three categories is
  // removed, a handle with index 2 names what used to be the third.
  auto& all = ps_->categories();
  if (index_ < 1 || static_cast<size_t>(index_) > all.size()) Raise(err::kSubscript, "ol.Category");
  return all[static_cast<size_t>(index_ - 1)].name;
}

void Category::Name(const std::string& name) const {
  auto& all = ps_->categories();
  if (index_ < 1 || static_cast<size_t>(index_) > all.size()) Raise(err::kSubscript, "ol.Category");
  if (name.empty() || name.find_first_of("\t\n") != std::string::npos)
    Raise(err::kInvalidCall, "ol.Category.Name");
  // The new name goes in and the old one comes out in one step. The change has to come before the
  // save, which works on the list in memory; if saving throws, the old name goes back and the
  // caller gets the error.
  const std::string before = std::exchange(all[static_cast<size_t>(index_ - 1)].name, name);
  try {
    ps_->SaveCategories();
  } catch (...) {
    all[static_cast<size_t>(index_ - 1)].name = before;
    throw;
  }
}

int32_t Category::Color() const {
  auto& all = ps_->categories();
  if (index_ < 1 || static_cast<size_t>(index_) > all.size()) Raise(err::kSubscript, "ol.Category");
  return all[static_cast<size_t>(index_ - 1)].color;
}

void Category::Color(int32_t color) const {
  auto& all = ps_->categories();
  if (index_ < 1 || static_cast<size_t>(index_) > all.size()) Raise(err::kSubscript, "ol.Category");
  const int32_t before = std::exchange(all[static_cast<size_t>(index_ - 1)].color, color);
  try {
    ps_->SaveCategories();
  } catch (...) {
    all[static_cast<size_t>(index_ - 1)].color = before;
    throw;
  }
}

int32_t Categories::Count() const { return static_cast<int32_t>(ps_->categories().size()); }

// A string is looked up as a name, ignoring case, and never as a number: "2" finds a category
// called 2, not the second one. Anything else is converted to a position from 1 to the count.
// Remove relies on the result being in range; member just names the caller in the error.
int32_t Categories::IndexOf(const Variant& index_or_name, const std::string& member) const {
  const auto& all = ps_->categories();
  if (index_or_name.IsString()) {
    for (size_t i = 0; i < all.size(); ++i)
      if (os::text::EqualsFolded(all[i].name, index_or_name.ToString()))
        return static_cast<int32_t>(i + 1);
    Raise(err::kSubscript, "ol." + member);
  }
  const int32_t i = index_or_name.ToInt32();
  if (i < 1 || static_cast<size_t>(i) > all.size()) Raise(err::kSubscript, "ol." + member);
  return i;
}

Category Categories::Item(const Variant& index_or_name) const {
  return Category(ps_, IndexOf(index_or_name, "Categories.Item"));
}

Category Categories::Add(const std::string& name, int32_t color) const {
  auto& all = ps_->categories();
  if (name.empty() || name.find_first_of("\t\n") != std::string::npos)
    Raise(err::kInvalidCall, "ol.Categories.Add");
  for (const auto& c : all)
    if (os::text::EqualsFolded(c.name, name)) Raise(err::kInvalidCall, "ol.Categories.Add");
  // Appended at the end, so positions held by other Category handles keep their meaning and a
  // failed save is undone by dropping the last entry.
  all.push_back({name, color});
  try {
    ps_->SaveCategories();
  } catch (...) {
    all.pop_back();
    throw;
  }
  return Category(ps_, static_cast<int32_t>(all.size()));
}

void Categories::Remove(const Variant& index_or_name) const {
  const int32_t i = IndexOf(index_or_name, "Categories.Remove");
  auto& all = ps_->categories();
  const auto before = all;
  all.erase(all.begin() + (i - 1));
  try {
    ps_->SaveCategories();
  } catch (...) {
    all = before;
    throw;
  }
}

// ---------------------------------------------------------------------------
// Windows

MAPIFolder Explorer::CurrentFolder() const {
  if (!machine_) Raise(vb::kObjectNotSet, "ol.CurrentFolder");
  const auto ps = window_->store.lock();
  // The window holds its store weakly. A store that is gone, a folder id of 0 or a folder deleted
  // since gives an empty MAPIFolder rather than an error.
  if (!ps || window_->folder == 0 || !ps->Find(window_->folder)) return MAPIFolder();
  return MAPIFolder::FromLive(ps->Live(window_->folder));
}

std::string Explorer::Caption() const {
  if (!machine_) Raise(vb::kObjectNotSet, "ol.Caption");
  const MAPIFolder folder = CurrentFolder();
  return folder.IsNothing() ? "Outlook" : folder.Name() + " - Outlook";
}

std::shared_ptr<Subscription> Explorer::Subscribe(Sink& sink) const {
  if (!machine_) Raise(vb::kObjectNotSet, "ol.Explorer");
  auto sub = std::make_shared<Subscription>();
  // The list keeps a weak pointer to the token and a bare pointer to the sink. The caller's token
  // is what keeps the subscription alive, so the sink must live at least as long as the token.
  // Entries whose token is gone are cleared here, before the new one is added.
  std::erase_if(window_->sinks, [](const auto& s) { return s.first.expired(); });
  window_->sinks.emplace_back(sub, &sink);
  return sub;
}

int32_t Explorers::Count() const {
  return static_cast<int32_t>(OutlookUi::Of(*machine_).explorers.size());
}

Explorer Explorers::Item(int32_t index) const {
  const auto& list = OutlookUi::Of(*machine_).explorers;
  if (index < 1 || index > static_cast<int32_t>(list.size()))
    Raise(err::kSubscript, "ol.Explorers");
  return Explorer(machine_, list[static_cast<size_t>(index - 1)]);
}

std::shared_ptr<Subscription> Explorers::Subscribe(Sink& sink) const {
  return OutlookUi::Of(*machine_).SubscribeExplorers(sink);
}

int32_t Inspectors::Count() const {
  const OutlookUi& ui = OutlookUi::Of(*machine_);
  if (ui.inspectors_count_fails) RaiseMapi(hr::kCallFailed, "Inspectors.Count");
  return ui.inspector_item ? 1 : 0;
}

std::shared_ptr<Subscription> Application::Subscribe(Sink& sink) const {
  return OutlookUi::Of(*state_->machine).SubscribeApplication(sink);
}

Item Inspector::CurrentItem() const {
  if (!machine_) Raise(vb::kObjectNotSet, "ol.CurrentItem");
  return Item::FromLive(OutlookUi::Of(*machine_).inspector_item);
}

int32_t Application::UiLanguageID() const { return OutlookUi::Of(*state_->machine).ui_language; }

Explorer Application::ActiveExplorer() const {
  const OutlookUi& ui = OutlookUi::Of(*state_->machine);
  return ui.active_explorer ? Explorer(state_->machine, ui.active_explorer) : Explorer();
}

Inspector Application::ActiveInspector() const {
  return OutlookUi::Of(*state_->machine).inspector_item ? Inspector(state_->machine) : Inspector();
}

// ---------------------------------------------------------------------------
// New items

Item Application::CreateItem(int32_t type) const {
  const int number = DefaultFolderOfType(type);
  if (!number) Raise(err::kInvalidCall, "ol.CreateItem");
  ProfileStore& ps = *state_->ps;
  const int store = ps.DefaultStore();
  if (store < 0) RaiseMapi(hr::kNotFound, "CreateItem");
  ps.CheckStore(store, false, "CreateItem");
  const int64_t folder = ps.DefaultFolder(store, number, "CreateItem");
  detail::ItemsState items{state_->ps, folder, RecordKind::Item, nullptr};
  return Item::FromLive(items.Add(MessageClassOfType(type), "CreateItem"));
}

Item Application::CreateItemFromTemplate(std::string_view path) const {
  const std::string member = "CreateItemFromTemplate";
  ProfileStore& ps = *state_->ps;
  const int store = ps.DefaultStore();
  if (store < 0) RaiseMapi(hr::kNotFound, member);
  ps.CheckStore(store, false, member);
  // Filed by the file's class: read it into an item of the Drafts first,
  // then move the unsaved object to its kind's folder.
  const int64_t drafts = ps.DefaultFolder(store, 16, member);
  detail::ItemsState items{state_->ps, drafts, RecordKind::Item, nullptr};
  auto live = items.Add("IPM.Note", member);
  ImportItemFile(*live, path, kItemFileFormat, member);
  const auto mc = live->Read(tag::kMessageClass, member);
  const int number = DefaultFolderOfClass(mc ? mc->value.ToString() : std::string());
  if (number == 16) return Item::FromLive(std::move(live));
  detail::ItemsState filed{state_->ps, ps.DefaultFolder(store, number, member), RecordKind::Item,
                           nullptr};
  auto made = filed.Add(mc->value.ToString(), member);
  // The properties read from the file are written one by one into a new object in the right
  // folder. The Drafts object is not saved here.
  for (const auto& [id, value] : live->Bag(member)) made->Write(id, value, member);
  return Item::FromLive(std::move(made));
}

// ---------------------------------------------------------------------------
// Reminders

int32_t Reminders::Count() const {
  OutlookUi& ui = OutlookUi::Of(*machine_);
  ui.WatchReminders(ps_);
  return static_cast<int32_t>(ui.DueItems().size());
}

std::shared_ptr<Subscription> Reminders::Subscribe(Sink& sink) const {
  OutlookUi& ui = OutlookUi::Of(*machine_);
  ui.WatchReminders(ps_);
  return ui.Subscribe(sink);
}

OutlookUi::OutlookUi(os::Machine& machine) : machine_(machine), loop_(machine.loop(), "ol.ui") {}

OutlookUi::~OutlookUi() = default;

// May be called repeatedly: for the store already watched it does nothing. Another store gets a
// new hook and drops the cached scan, while the one timer stays, as it reads ps_ afresh at each
// tick.
void OutlookUi::WatchReminders(const std::shared_ptr<ProfileStore>& ps) {
  if (ps_.lock() == ps && hook_) return;
  ps_ = ps;
  // The cache is brought up to date before Check looks at it. Check does no more than post, so no
  // sink runs inside the commit that called the hook. A null list means the changed items are not
  // known.
  hook_ = std::make_shared<ProfileStore::CommitHook>([this](const std::vector<int64_t>* items) {
    if (const auto store = ps_.lock()) Refresh(*store, items);
    Check();
  });
  scanned_ = false;
  ps->AddCommitHook(hook_);
  if (!timer_)
    timer_ = loop_.SetTimer(0, 0, kMinuteMs, [this](int32_t, uint32_t, int32_t, uint32_t) {
      // Each minute the items the store's change log names since, whatever
      // the commits said; every item again where the log cannot tell (cut
      // short, or the store read again from its file after a failed commit).
      const auto store = ps_.lock();
      std::optional<std::vector<int64_t>> changed;
      if (store && scanned_ && log_place_) changed = store->ChangedSince(*log_place_);
      if (changed) {
        std::sort(changed->begin(), changed->end());
        changed->erase(std::unique(changed->begin(), changed->end()), changed->end());
        log_place_ = store->ChangeLogPlace();
        Refresh(*store, &*changed);
      } else {
        scanned_ = false;
      }
      Check();
    });
}

std::optional<Date> OutlookUi::ReminderOf(ProfileStore& ps, const Record& r) const {
  TagsByKind tags;
  return ReminderOf(ps, r, tags);
}

std::optional<Date> OutlookUi::ReminderOf(ProfileStore& ps, const Record& r,
                                          TagsByKind& tags) const {
  // Straight from the record: a scan must not read through the items'
  // handles, which would spend injected faults and reload live objects.
  const auto mc = Lookup(r.props, tag::kMessageClass);
  const uint32_t kind = ClassOf(mc ? mc->value.ToString() : std::string()).kind;
  // Named properties have tags of their own in each store, so the tags are resolved once per store
  // and kind and reused for the other records of the same scan. A tag of 0 marks a member that was
  // not found and reads as no value.
  auto [at, fresh] = tags.try_emplace({r.store, kind});
  if (fresh) {
    const auto tag_of = [&](std::string_view name) {
      const Member* m = FindMember(name, kind);
      return m ? detail::MemberTag(ps, r.store, *m, false) : 0;
    };
    ReminderTags& t = at->second;
    t.set = tag_of("ReminderSet");
    if (kind & kind::kAppointment) {
      t.start = tag_of("Start");
      t.minutes = tag_of("ReminderMinutesBeforeStart");
    } else {
      t.time = tag_of("ReminderTime");
    }
  }
  const ReminderTags& t = at->second;
  const auto value = [&](uint32_t tag) { return tag ? Lookup(r.props, tag) : std::nullopt; };
  const auto set = value(t.set);
  if (!set || !set->value.ToBool()) return std::nullopt;
  std::optional<Date> when;
  if (kind & kind::kAppointment) {
    const auto start = value(t.start);
    const auto minutes = value(t.minutes);
    // An appointment rings at its start less the minutes: 09:10 UTC with 15 gives 08:55. Missing
    // minutes count as 0, and 60LL keeps the product in 64 bits for large values.
    if (start)
      when = start->value.ToDate().AddSeconds(-60LL * (minutes ? minutes->value.ToInt32() : 0));
  } else if (const auto time = value(t.time)) {
    when = time->value.ToDate();
  }
  // NoDate stands for an unset date. Without this test it would be taken as a real time and be due
  // or become next_due_.
  if (when && *when == Date::NoDate()) return std::nullopt;
  return when;
}

// The cached ids are checked one by one against the record as it is now, since dismissing an item
// or taking a store offline does not touch due_. A reminder whose time equals now is due.
bool OutlookUi::IsDue(ProfileStore& ps, int64_t id, Date now) const {
  const Record* r = ps.Find(id);
  if (!r || r->kind != RecordKind::Item || dismissed_.count(id)) return false;
  if (r->store < 0 || r->store >= ps.StoreCount() || ps.store(r->store).offline) return false;
  const auto when = ReminderOf(ps, *r);
  return when && *when <= now;
}

bool OutlookUi::CacheValid(const ProfileStore& ps, Date now) const {
  // The cached set holds until the earliest coming reminder is reached: with next_due_ at 10:15 it
  // serves at 10:14 and is rebuilt at 10:15.
  if (!scanned_ || (next_due_ && *next_due_ <= now)) return false;
  if (offline_.size() != static_cast<size_t>(ps.StoreCount())) return false;
  for (int s = 0; s < ps.StoreCount(); ++s)
    if (offline_[static_cast<size_t>(s)] != ps.store(s).offline) return false;
  return true;
}

// Walks the folder trees of the online stores with a stack instead of recursion, and records which
// stores were offline so that CacheValid notices a change.
void OutlookUi::Scan(ProfileStore& ps, Date now) const {
  due_.clear();
  next_due_.reset();
  offline_.clear();
  std::vector<int64_t> folders;
  log_place_ = ps.ChangeLogPlace();
  for (int s = 0; s < ps.StoreCount(); ++s) {
    offline_.push_back(ps.store(s).offline);
    if (!ps.store(s).offline) folders.push_back(ps.store(s).root);
  }
  TagsByKind tags;
  while (!folders.empty()) {
    const Record* f = ps.Find(folders.back());
    folders.pop_back();
    if (!f) continue;
    folders.insert(folders.end(), f->folders.begin(), f->folders.end());
    for (const int64_t id : f->items) {
      const Record* r = ps.Find(id);
      if (!r) continue;
      const auto when = ReminderOf(ps, *r, tags);
      if (!when) continue;
      // Dismissed items go in as well; IsDue leaves them out. next_due_ keeps the earliest of the
      // times still ahead: of 10:40 and 10:15 it ends as 10:15.
      if (*when <= now)
        due_.insert(id);
      else if (!next_due_ || *when < *next_due_)
        next_due_ = when;
    }
  }
  scanned_ = true;
}

void OutlookUi::Refresh(ProfileStore& ps, const std::vector<int64_t>* items) {
  if (!items) {
    scanned_ = false;
    return;
  }
  if (!scanned_) return;
  const Date now = ps.NowUtc();
  TagsByKind tags;
  for (const int64_t id : *items) {
    // Out first, then back in if still due: that covers items deleted, switched off or moved to a
    // later time.
    due_.erase(id);
    const Record* r = ps.Find(id);
    if (!r || r->kind != RecordKind::Item) continue;
    const auto when = ReminderOf(ps, *r, tags);
    if (!when) continue;
    // next_due_ is only ever lowered here. If the item it came from is put off, it stays too
    // early, which costs one more scan but misses no reminder.
    if (*when <= now)
      due_.insert(id);
    else if (!next_due_ || *when < *next_due_)
      next_due_ = when;
  }
}

std::vector<int64_t> OutlookUi::DueItems() const {
  std::vector<int64_t> due;
  const auto ps = ps_.lock();
  if (!ps) return due;
  const Date now = ps->NowUtc();
  if (!CacheValid(*ps, now)) Scan(*ps, now);
  // An item deleted, dismissed or put offline since rings no more.
  for (const int64_t id : due_)
    if (IsDue(*ps, id, now)) due.push_back(id);
  return due;
}

std::shared_ptr<Subscription> OutlookUi::Subscribe(RemindersEvents& sink) {
  auto sub = std::make_shared<Subscription>();
  std::erase_if(sinks_, [](const auto& s) { return s.first.expired(); });
  sinks_.emplace_back(sub, &sink);
  Check();
  return sub;
}

// The event goes through the loop instead of straight into the sinks. The list is copied now, so
// one who subscribes after the post does not get this event, while one whose token is gone by the
// time it runs is skipped. Locking the token holds the subscription for the length of the call.
template <typename SinkT, typename Call>
void OutlookUi::PostTo(std::vector<std::pair<std::weak_ptr<Subscription>, SinkT*>>& sinks,
                       Call call) {
  std::erase_if(sinks, [](const auto& s) { return s.first.expired(); });
  auto live = sinks;
  loop_.Post([live, call] {
    for (const auto& [weak, sink] : live)
      if (const auto hold = weak.lock()) call(*sink);
  });
}

std::shared_ptr<ExplorerWindow> OutlookUi::OpenExplorer(const std::shared_ptr<ProfileStore>& ps,
                                                        int64_t folder) {
  auto window = std::make_shared<ExplorerWindow>();
  window->machine = &machine_;
  window->store = ps;
  window->folder = folder;
  if (!explorers_without_menu_bar) {
    auto bar = std::make_shared<detail::Bar>();
    bar->name = "Menu bar";
    for (const char* caption : {"&File", "&Edit", "&View", "&Go", "&Tools", "&Actions", "&Help"}) {
      auto popup = std::make_shared<detail::BarControl>();
      popup->type = msoControlPopup;
      popup->caption = caption;
      popup->bar = std::make_shared<detail::Bar>();
      bar->controls.push_back(popup);
    }
    window->bars.bars.push_back(bar);
  }
  explorers.push_back(window);
  PostTo(explorers_sinks_, [machine = &machine_, window](ExplorersEvents& sink) {
    sink.NewExplorer(Explorer(machine, window));
  });
  // Listeners subscribe to the new window when they hear of it: its
  // activation is posted after NewExplorer has run, so that they hear it.
  if (active_explorer) PostTo(active_explorer->sinks, [](ExplorerEvents& s) { s.Deactivate(); });
  active_explorer = window;
  loop_.Post([this, window] {
    // PostTo copies the sinks when it is called, so it is called from inside a posted step. By
    // then the window may be closed or another one active, and the event is left out.
    if (window->open && active_explorer == window)
      PostTo(window->sinks, [](ExplorerEvents& s) { s.Activate(); });
  });
  return window;
}

void OutlookUi::ActivateExplorer(const std::shared_ptr<ExplorerWindow>& activated) {
  const std::shared_ptr<ExplorerWindow> window = activated;
  if (!window || !window->open || active_explorer == window) return;
  if (active_explorer) PostTo(active_explorer->sinks, [](ExplorerEvents& s) { s.Deactivate(); });
  active_explorer = window;
  PostTo(window->sinks, [](ExplorerEvents& s) { s.Activate(); });
}

void OutlookUi::SwitchFolder(const std::shared_ptr<ExplorerWindow>& window,
                             const std::shared_ptr<ProfileStore>& ps, int64_t folder) {
  if (!window || !window->open) return;
  // Set before the event is posted, so a handler reading CurrentFolder finds the new folder. After
  // two switches before the loop runs, both events find the second folder.
  window->store = ps;
  window->folder = folder;
  PostTo(window->sinks, [](ExplorerEvents& s) { s.FolderSwitch(); });
}

void OutlookUi::CloseExplorer(const std::shared_ptr<ExplorerWindow>& closing) {
  // Held: the caller's handle may be the active one, which changes here.
  const std::shared_ptr<ExplorerWindow> window = closing;
  if (!window || !window->open) return;
  window->open = false;
  std::erase(explorers, window);
  if (active_explorer == window) {
    PostTo(window->sinks, [](ExplorerEvents& s) { s.Deactivate(); });
    // The window opened last takes over, not the one active before: with A, B and C open and A
    // active, closing A brings C forward.
    active_explorer = explorers.empty() ? nullptr : explorers.back();
    if (active_explorer) PostTo(active_explorer->sinks, [](ExplorerEvents& s) { s.Activate(); });
  }
  PostTo(window->sinks, [](ExplorerEvents& s) { s.Close(); });
}

void OutlookUi::DeliverMail() {
  PostTo(application_sinks_, [](ApplicationEvents& s) { s.NewMail(); });
}

std::shared_ptr<Subscription> OutlookUi::SubscribeExplorers(ExplorersEvents& sink) {
  auto sub = std::make_shared<Subscription>();
  std::erase_if(explorers_sinks_, [](const auto& s) { return s.first.expired(); });
  explorers_sinks_.emplace_back(sub, &sink);
  return sub;
}

std::shared_ptr<Subscription> OutlookUi::SubscribeApplication(ApplicationEvents& sink) {
  auto sub = std::make_shared<Subscription>();
  std::erase_if(application_sinks_, [](const auto& s) { return s.first.expired(); });
  application_sinks_.emplace_back(sub, &sink);
  return sub;
}

void OutlookUi::Check() {
  // The flags are tested first, as they are cheap and DueItems may scan. pending_ keeps several
  // commits in a row from queueing more than one Show.
  if (window_open_ || pending_ || DueItems().empty()) return;
  pending_ = true;
  loop_.Post([this] { Show(); });
}

void OutlookUi::Show() {
  // Cleared before anything else, so that a change made by a handler can queue the next Show. The
  // due items are read again because they may have been dismissed or deleted since the post.
  pending_ = false;
  if (window_open_ || DueItems().empty()) return;
  bool cancel = false;
  // The sinks registered now, in subscription order, all seeing one Cancel.
  std::vector<std::pair<std::shared_ptr<Subscription>, RemindersEvents*>> live;
  // Strong pointers in a separate list keep the subscriptions alive and the iteration valid while
  // a handler adds or drops sinks. A later sink sees cancel as the earlier ones left it and may
  // set it back.
  for (const auto& [weak, sink] : sinks_)
    if (auto s = weak.lock()) live.emplace_back(std::move(s), sink);
  for (const auto& [sub, sink] : live) sink->BeforeReminderShow(cancel);
  // When cancelled the window stays shut and the items stay due, so the next commit or minute asks
  // again.
  if (!cancel) window_open_ = true;
}

void OutlookUi::DismissAll() {
  // IsDue leaves out an id in this set whatever its reminder time becomes later. With the window
  // shut, Check can announce other items again.
  for (const int64_t id : DueItems()) dismissed_.insert(id);
  window_open_ = false;
}

}  // namespace tov::ol
