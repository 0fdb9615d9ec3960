// What the person at the keyboard has open on a machine: the explorer and
// its folder, the inspector and its item, and the reminder window. The
// fixture's User() drives it; the application reads it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/ol/CommandBars.h"
#include "platform/ol/ObjectModel.h"
#include "platform/ol/ProfileStore.h"
#include "platform/os/Machine.h"

namespace tov::ol {

// One explorer window.
struct ExplorerWindow {
  os::Machine* machine = nullptr;
  bool open = true;
  int64_t folder = 0;  // 0 none
  std::weak_ptr<ProfileStore> store;
  std::vector<std::pair<std::weak_ptr<Subscription>, ExplorerEvents*>> sinks;
  // Its command bars: "Menu bar" with the host's popups, unless a test took
  // it away.
  detail::WindowBars bars;
};

// A Click sink on one button.
struct ClickSink {
  std::weak_ptr<Subscription> subscription;
  std::weak_ptr<detail::BarControl> control;
  std::weak_ptr<ExplorerWindow> window;
  CommandBarButtonEvents* sink = nullptr;
};

class OutlookUi {
 public:
  explicit OutlookUi(os::Machine& machine);
  ~OutlookUi();
  OutlookUi(const OutlookUi&) = delete;
  OutlookUi& operator=(const OutlookUi&) = delete;

  static OutlookUi& Of(os::Machine& machine) { return machine.Service<OutlookUi>(); }

  // The open explorers in opening order, and the one activated last.
  std::vector<std::shared_ptr<ExplorerWindow>> explorers;
  std::shared_ptr<ExplorerWindow> active_explorer;
  // The person's actions on them; each event is posted.
  std::shared_ptr<ExplorerWindow> OpenExplorer(const std::shared_ptr<ProfileStore>& ps,
                                               int64_t folder);
  void ActivateExplorer(const std::shared_ptr<ExplorerWindow>& window);
  void SwitchFolder(const std::shared_ptr<ExplorerWindow>& window,
                    const std::shared_ptr<ProfileStore>& ps, int64_t folder);
  // The window leaves the list before its Close is delivered.
  void CloseExplorer(const std::shared_ptr<ExplorerWindow>& window);
  void DeliverMail();
  std::shared_ptr<Subscription> SubscribeExplorers(ExplorersEvents& sink);
  std::shared_ptr<Subscription> SubscribeApplication(ApplicationEvents& sink);
  // The Click sinks of every window's buttons.
  std::vector<ClickSink> click_sinks;
  // A test switch: the explorers opened from now on have no "Menu bar".
  bool explorers_without_menu_bar = false;
  // A test switch: reading Inspectors.Count fails.
  bool inspectors_count_fails = false;
  // The host's user-interface language (a Windows language ID; 0 when the
  // host reports none).
  int32_t ui_language = 0;
  // The inspector's item, or null.
  std::shared_ptr<LiveObject> inspector_item;

  // Reminders of the profile: due items, the window, and the sinks.
  void WatchReminders(const std::shared_ptr<ProfileStore>& ps);
  std::vector<int64_t> DueItems() const;
  std::shared_ptr<Subscription> Subscribe(RemindersEvents& sink);
  bool reminder_window_open() const { return window_open_; }
  // The person dismisses every reminder in the window.
  void DismissAll();

 private:
  // Posts the window when a reminder is due.
  void Check();
  void Show();
  bool IsDue(ProfileStore& ps, int64_t id, Date now) const;
  // The tags of a store's items of one kind that a reminder is read from,
  // kept for the length of one scan (a store names its properties as it
  // goes).
  struct ReminderTags {
    uint32_t set = 0, start = 0, minutes = 0, time = 0;
  };
  using TagsByKind = std::map<std::pair<int, uint32_t>, ReminderTags>;
  // When the item's reminder rings; nothing when none is set.
  std::optional<Date> ReminderOf(ProfileStore& ps, const Record& r) const;
  std::optional<Date> ReminderOf(ProfileStore& ps, const Record& r, TagsByKind& tags) const;
  // The items whose reminders ring now, from the last full scan kept up to
  // date by the commits' item lists: a scan of every item per save or
  // subscription would make bulk work quadratic. A full scan again when
  // the next known reminder comes due, a commit adds folders, or a store
  // goes on- or offline.
  bool CacheValid(const ProfileStore& ps, Date now) const;
  void Scan(ProfileStore& ps, Date now) const;
  void Refresh(ProfileStore& ps, const std::vector<int64_t>* items);

  // Posts one event to the sinks registered now.
  template <typename SinkT, typename Call>
  void PostTo(std::vector<std::pair<std::weak_ptr<Subscription>, SinkT*>>& sinks, Call call);

  os::Machine& machine_;
  os::LoopClient loop_;
  std::vector<std::pair<std::weak_ptr<Subscription>, ExplorersEvents*>> explorers_sinks_;
  std::vector<std::pair<std::weak_ptr<Subscription>, ApplicationEvents*>> application_sinks_;
  std::weak_ptr<ProfileStore> ps_;
  std::shared_ptr<ProfileStore::CommitHook> hook_;
  int32_t timer_ = 0;
  bool window_open_ = false;
  bool pending_ = false;
  std::set<int64_t> dismissed_;
  mutable bool scanned_ = false;
  mutable std::set<int64_t> due_;
  mutable std::optional<Date> next_due_;  // the earliest reminder not yet due
  mutable std::vector<bool> offline_;     // the stores' state at the scan
  // Where the store's change log stood when the items were last caught up.
  mutable std::optional<ProfileStore::LogPlace> log_place_;
  std::vector<std::pair<std::weak_ptr<Subscription>, RemindersEvents*>> sinks_;
};

}  // namespace tov::ol
