// Change detection on the standard profile of OFFICEPC with two partners
// and the manual clock: the inspection queue and its timers, the
// inspection of one folder, and the added-item run. The message writers
// are recorded; like the real ones they renew the item's marks.
#include <functional>
#include <map>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/computers/clsComputer.h"
#include "engine/control/Control_testing.h"
#include "engine/control/OutlookConnection.h"
#include "engine/folders/Folders_testing.h"
#include "engine/folders/clsAddedItem.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/distlists/clsDLprocessor.h"
#include "engine/items/general/ItemGeneral.h"
#include "platform/core/Error.h"
#include "platform/forms/Forms_testing.h"
#include "platform/ol/OutlookWorld_testing.h"
#include "platform/ol/Props.h"

namespace tov {

namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// A null list stands for all partners and gives "all"; otherwise the names are joined in list
// order, so PC2 and PC3 give "PC2+PC3". An empty list gives "", which the expected call texts
// would show as nothing after the comma.
std::string Names(const PartnerList* comps) {
  if (comps == nullptr) return "all";
  std::string out;
  for (const auto& c : *comps) out += (out.empty() ? "" : "+") + c->Name();
  return out;
}

// Declared ahead because the two classes need each other: the item keeps a reference to the
// monitor, and the monitor makes the items. The two overrides that look into the monitor are
// therefore defined below its full class.
class InspMonitor;

// The duplicate checks answer from the monitor's lists, by subject.
class ScriptedAddedItem : public clsAddedItem {
 public:
  ScriptedAddedItem(SrvGlobals& g, InspMonitor& m) : clsAddedItem(g), m_(m) {}
  bool IsAlreadyInFldOnID(bool pbAlwaysAsk) override;
  bool IsInFldOnLogicalID() override;
  void SetOldID(const std::string& id) { old_id_ = id; }

 private:
  // Read from the item at each call. The subject is the key into the monitor's lists, so a test
  // needs a different subject for each item it wants to treat differently.
  std::string Subject() const { return ol::mapi::Message::From(item()).Subject(); }
  InspMonitor& m_;
};

// Stands in for the monitor's surroundings and leaves its logic alone: questions about folders are
// answered from sets the test fills, and outgoing messages and deletes are turned into text in
// calls. Queueing, inspection and the added-item run are the base class's own code.
class InspMonitor : public clsFolderMonitor {
 public:
  using clsFolderMonitor::clsFolderMonitor;
  using clsFolderMonitor::IsFldExcluded;

  bool IsSynced(const ol::mapi::Folder& f) override { return synced.count(f.EntryID()) > 0; }
  bool IsFldReadOnly(const ol::mapi::Folder& f) override {
    return read_only.count(f.EntryID()) > 0;
  }
  // Looks the folder up with find, so that asking does not add an entry. A folder without an entry
  // is synced with no partner, even when it is listed in synced.
  bool IsSyncedWithComp(const ol::mapi::Folder& f, const clsComputer& c) override {
    const auto it = partners.find(f.EntryID());
    return it != partners.end() && it->second.count(c.Name()) > 0;
  }
  bool IsItemMonitored(const ol::mapi::Message&) override { return true; }
  // The reverse of the sets above: a folder is monitored unless it is listed.
  bool IsFldItemTypeMonitored(const ol::mapi::Folder& f) override {
    return unmonitored.count(f.EntryID()) == 0;
  }
  bool IsFldExcluded(const ol::mapi::Folder& f) override { return excluded.count(f.EntryID()) > 0; }
  // Decides by the folder's default item type: 1 takes appointments, 2 takes contacts and
  // distribution lists, 3 takes tasks, and other folders take whatever they hold. A mail in the
  // calendar is thus unsupported, which the inspection tests rely on.
  bool IsItemSupportedInFld(const ol::mapi::Message& item, const ol::mapi::Folder& f) override {
    switch (f.DefaultItemType()) {
      case 1:
        return ItemGeneral::IsAppointmentItem(item);
      case 2:
        return ItemGeneral::IsContactItem(item) || ItemGeneral::IsDistListItem(item);
      case 3:
        return ItemGeneral::IsTaskItem(item);
      default:
        return true;
    }
  }
  // Searches by the folder ID that items carry in kxFldID, not by the EntryID that the sets use.
  // An empty ID matches nothing, and an unknown one such as OFFICEPC0099 gives an empty folder,
  // the case of an item whose origin is lost.
  ol::mapi::Folder GetFldByID(const std::string& id) override {
    for (const auto& f : folders)
      if (!id.empty() && GetFldID(f) == id) return f;
    return {};
  }
  // Notes the folder before anything else, so the queue tests see the order and number of
  // inspections even when inspect is false and the base class is not called.
  void ProcessModifiedFld(const ol::mapi::Folder& f) override {
    inspected.push_back(f.Name());
    if (inspect) clsFolderMonitor::ProcessModifiedFld(f);
  }
  // Hands the added-item run an item whose duplicate checks are scripted.
  std::shared_ptr<clsAddedItem> NewAddedItem() override {
    return std::make_shared<ScriptedAddedItem>(globals(), *this);
  }

  // Marks the item as sent, so that a later inspection does not take it for new again. Without
  // retain, or when the item has no ID yet, it gets a fresh one from the counter, the first being
  // OFFICEPC_91; with retain an existing ID stays.
  void CreateItemNewMsg(const ol::Object& o, const ol::mapi::Folder& f, bool dup,
                        const PartnerList* comps, bool retain) override {
    const auto item = ol::mapi::Message::From(o);
    Note(item.Subject(), "New(" + f.Name() + ",dup=" + std::to_string(dup) +
                             ",retain=" + std::to_string(retain) + "," + Names(comps) + ")");
    if (!retain || GetItemID(item).empty()) SetItemID(item, "OFFICEPC_9" + std::to_string(++ids));
    SetToviLMTandFldID(item, GetFldID(f));
  }
  // The mark is renewed before the callback runs, so a test that hooks in here sees the state
  // after this item has been handled.
  void CreateItemChangedMsg(const ol::Object& o, const ol::mapi::Folder&) override {
    const auto item = ol::mapi::Message::From(o);
    Note(item.Subject(), "Changed");
    SetToviLMT(item);
    if (on_changed) on_changed();
  }
  // Only records. Whatever happens to the item's marks on a move is done by the monitor itself, so
  // the marks checked after a move are the monitor's work.
  void CreateItemMovMsg(const ol::Object& o, const ol::mapi::Folder& from,
                        const ol::mapi::Folder& to, bool dup, const std::string& logical,
                        const PartnerList* comps) override {
    Note(ol::mapi::Message::From(o).Subject(), "Move(" + from.Name() + ">" + to.Name() +
                                                   ",dup=" + std::to_string(dup) + "," + logical +
                                                   "," + Names(comps) + ")");
  }
  // The item may be gone already, so there is just an ID and no subject. The entry has no subject
  // prefix and CallsFor cannot find it; tests look for "Del(" or compare the whole list.
  void CreateItemDelMsg(const std::string& id, const ol::mapi::Folder& f, const PartnerList* comps,
                        bool) override {
    Note("", "Del(" + id + "," + f.Name() + "," + Names(comps) + ")");
  }
  // Records the request and leaves the item in its folder, so a test can still look it up and read
  // its marks afterwards.
  void DeleteItem(const ol::mapi::Message& item, bool perm) override {
    Note(item.Subject(), "Delete(perm=" + std::to_string(perm) + ")");
  }

  void Note(const std::string& subject, const std::string& what) {
    calls.push_back(subject.empty() ? what : subject + ": " + what);
  }
  // What happened to the item of that subject.
  std::vector<std::string> CallsFor(const std::string& subject) const {
    std::vector<std::string> out;
    // A match must start the entry and include the colon, so "Contact 1" does not pick up the
    // calls of "Contact 10".
    for (const auto& c : calls)
      if (c.rfind(subject + ": ", 0) == 0) out.push_back(c.substr(subject.size() + 2));
    return out;
  }

  // Keyed by EntryID. The fixture fills synced; the other three start empty, which means writable,
  // monitored and not excluded.
  std::set<std::string> synced, read_only, unmonitored, excluded;
  // Partner names by the EntryID of the folder they sync.
  std::map<std::string, std::set<std::string>> partners;
  // The folders that GetFldByID can find. A folder missing here counts as unknown even if it
  // exists in the store.
  FolderList folders;
  // When false, an inspection is only noted and no item is touched, which lets the queue tests
  // look at timing alone.
  bool inspect = true;
  // Runs after each changed-item message.
  std::function<void()> on_changed;
  std::vector<std::string> inspected, calls;
  // Subjects for the duplicate checks: another item has the ID (and this
  // one is to go), another has the logical ID (and a duplicate is made),
  // or the item is gone when the check runs.
  std::set<std::string> dup_on_id, dup_deleted, dup_logical, dup_created, gone;
  // By subject, the old ID that the check on ID hands to the run.
  std::map<std::string, std::string> old_ids;
  // Counts on through the whole test, so each fresh ID differs from those given before.
  int ids = 0;
};

// The order matters: a vanished item raises 266 before any answer is given, and the old ID is set
// even when no duplicate is reported. The deletion flag is set only for an item that is listed as
// a duplicate.
bool ScriptedAddedItem::IsAlreadyInFldOnID(bool) {
  const std::string s = Subject();
  if (m_.gone.count(s) > 0) Raise(266, "test", "gone");
  if (m_.old_ids.count(s) > 0) SetOldID(m_.old_ids[s]);
  if (m_.dup_on_id.count(s) == 0) return false;
  delete_item_ = m_.dup_deleted.count(s) > 0;
  return true;
}

// The logical ID is set whatever the answer, because a move message carries it: subject "T" gives
// "L#$T", the text the move test expects.
bool ScriptedAddedItem::IsInFldOnLogicalID() {
  const std::string s = Subject();
  logical_id_ = "L#$" + s;
  if (m_.dup_logical.count(s) == 0) return false;
  create_duplicate_ = m_.dup_created.count(s) > 0;
  return true;
}

// Fixture of all the tests here. It builds the machine, the profile, the globals and a scripted
// monitor, and lets the timers run on the manual clock: a test changes items or queues folders,
// moves the clock with lan_.Advance, and reads what was inspected, called and logged.
class InspectionWorld : public ::testing::Test {
 protected:
  InspectionWorld() : pc_(lan_.AddMachine({.name = "OFFICEPC", .zone = "UTC"})) {
    // Timers reach the monitor by name through this hook. Other names are ignored, so ItemDeleted
    // and delDuplicates can be seen to be set without anything happening when they run out.
    services_->on_timer = [](SrvGlobals& g, const std::string& name) {
      if (name == "ProcessAllModifiedFlds") g.gofldmon->ProcessAllModifiedFlds();
      if (name == "CheckAllFldChanges") g.gofldmon->SetAllFldsToBeChecked();
    };
    g_ = std::make_unique<testing::TestSrvGlobals>(pc_, services_);
    g_->outlook = std::make_shared<OutlookConnection>(ol::Application::Open(pc_));
    EXPECT_TRUE(g_->Init("16.0.0.0", false));
    g_->goOutl = g_->outlook->Application();
    g_->goRDOSession = w_.Session();
    g_->goInboxFld = s_.inbox;
    g_->goDraftsFld = s_.drafts;
    g_->gsInboxEntryID = s_.inbox.EntryID();
    g_->gsSentMailEntryID = s_.sent.EntryID();
    g_->gsDraftsEntryID = s_.drafts.EntryID();
    g_->gsOutboxEntryID = s_.outbox.EntryID();
    // The state in which the queue is worked off: monitoring on, synced folders present and
    // partners known. The queue tests turn these one by one to see it held or emptied.
    g_->gbMonitoring = true;
    g_->gbHasSyncFlds = true;
    g_->gbNoComps = false;
    monitor_ = std::make_shared<InspMonitor>(*g_);
    g_->gofldmon = monitor_;
    // The order decides the folder IDs given out below: the Inbox becomes OFFICEPC0001 and the
    // archive's calendar, the tenth, OFFICEPC00010.
    m().folders = {s_.inbox, s_.sent,     s_.drafts, s_.calendar, s_.contacts,
                   s_.tasks, s_.projects, s_.family, s_.notes,    s_.archiveCalendar};
    int n = 1;
    for (const auto& f : m().folders) {
      // The folder's ID is kept in a hidden message and is saved before the folder is wrapped. It
      // is the value that FldID returns and that items carry as their origin.
      w_.NewHidden(f, "TovimerFolderID").Set("Body", "OFFICEPC000" + std::to_string(n++)).Save();
      FolderMonitorTesting::Wrap(m(), f);
    }
    // Projects (mail), Family (contacts) and the archive's calendar are
    // synced with nobody.
    for (const auto& f : {s_.inbox, s_.sent, s_.drafts, s_.calendar, s_.contacts, s_.tasks}) {
      // Both are needed, because the monitor asks separately whether a folder is synced at all and
      // whether it is synced with a given partner.
      m().synced.insert(f.EntryID());
      m().partners[f.EntryID()] = {"PC2", "PC3"};
    }
    // The IDs matter as well as the names: an item's kxSharedWith lists partners by ID, as in
    // ";L001" for PC2.
    pc2_ = Partner("L001", "PC2");
    pc3_ = Partner("L002", "PC3");
    g_->gaComputers = {pc2_, pc3_};
    // Drops what the setup itself sent, so that Manager shows the events of the test alone.
    services_->events->clear();
  }
  // Both pointers hold the same monitor, and the monitor refers to the globals. Clearing both ends
  // it while the globals are still whole; left in gofldmon, it would be destroyed in the middle of
  // their destruction.
  ~InspectionWorld() override {
    g_->gofldmon.reset();
    monitor_.reset();
  }

  std::shared_ptr<clsComputer> Partner(const std::string& id, const std::string& name) {
    auto c = std::make_shared<clsComputer>(*g_);
    c->ID(id);
    c->Name(name);
    c->ConnectMode(0);
    return c;
  }
  InspMonitor& m() { return *monitor_; }
  std::string FldID(const ol::mapi::Folder& f) { return m().GetFldID(f); }
  // Written in the format of the kxToviLMT mark and of the inspection time, so that it can be used
  // for setting a mark as well as for comparing one.
  std::string Now(int64_t plus_secs = 0) {
    return os::date::FormatFixed(pc_.clock().Now().AddSeconds(plus_secs));
  }
  // An item with the program's marks; "" leaves a mark out.
  ol::mapi::Message Item(const ol::mapi::Folder& f, const std::string& subject,
                         const std::string& id = "", const std::string& fldid = "",
                         const std::string& mark = "", const Variant& type = {}) {
    // Saving stamps the item with the present moment. A mark of Now(-30) therefore lies before the
    // modification and makes the item look edited since, while Now(5) lies after it and makes it
    // look unchanged.
    auto b = w_.NewItem(f, type);
    b.Set("Subject", subject);
    if (!id.empty()) b.Named(ol::kProgramSet, "kxSCid", id);
    if (!fldid.empty()) b.Named(ol::kProgramSet, "kxFldID", fldid);
    if (!mark.empty()) b.Named(ol::kProgramSet, "kxToviLMT", mark);
    return b.Save();
  }
  // A mark that is not on the item is compared as "" in the tests.
  std::string Prop(const ol::Object& item, const std::string& name) {
    return m().GetNamedProp(ol::mapi::Message::From(item), name, 0).ToString();
  }
  std::string InspTime(const ol::mapi::Folder& f) {
    return m().GetFldWrapper(f, false)->GetHiddenMsgValue("TovimerInspTime");
  }
  // Gives the folders their first inspection time, then lets a minute pass.
  void FirstInspections(std::initializer_list<ol::mapi::Folder> flds) {
    // A folder without an inspection time only gets one and none of its items is handled. Tests
    // that expect messages must therefore go through here first and make their items afterwards.
    for (const auto& f : flds) m().ProcessModifiedFld(f);
    lan_.Advance(60 * 1000);
  }
  std::vector<std::string> Log() {
    return testing::ReadLines(pc_, g_->logFolder + "\\OFFICEPC_Tovimer.log", true);
  }
  std::vector<std::string> LogWith(const std::string& part) {
    std::vector<std::string> out;
    for (auto& line : Log())
      if (line.find(part) != std::string::npos) out.push_back(line);
    return out;
  }
  // The action the added-item run logged for the subject; "" when none.
  std::string QueuedAs(const std::string& subject) {
    // Takes the first line for the subject, so an item queued twice in one test shows its first
    // action.
    for (const auto& line : LogWith("; subject: " + subject + " in FLD")) {
      const auto at = line.find("ProcessAllItemsAdded: ");
      // Skips the 22 characters of "ProcessAllItemsAdded: ", then the number and its colon. From
      // "ProcessAllItemsAdded: 3: NEWBYOTHER ..." this leaves the word up to the next space,
      // NEWBYOTHER.
      const auto action = line.find(": ", at + 22) + 2;
      return line.substr(action, line.find(' ', action) - action);
    }
    return "";
  }
  std::vector<std::string> Manager() {
    std::vector<std::string> out;
    // Keeps only the switching of monitoring and the stop of the program, so other events do not
    // disturb the comparison.
    for (const auto& e : *services_->events)
      if (e.find("Monitoring") != std::string::npos || e == "StopRunning") out.push_back(e);
    return out;
  }

  // The order of these members matters, since they are built from top to bottom: the network needs
  // the directory, the machine comes from the network, and what follows is built on the machine.
  // They are destroyed in the reverse order.
  os::testing::TempDir tmp_;
  os::testing::Lan lan_{tmp_.path()};
  os::Machine& pc_;
  forms::testing::ScriptedUi ui_{pc_};
  ol::testing::OutlookWorld w_{pc_};
  ol::testing::Standard s_ = w_.StandardProfile();
  std::shared_ptr<testing::FakeServices> services_ = std::make_shared<testing::FakeServices>();
  std::unique_ptr<testing::TestSrvGlobals> g_;
  std::shared_ptr<InspMonitor> monitor_;
  std::shared_ptr<clsComputer> pc2_, pc3_;
};

// ---------------------------------------------------------------------------
// The inspection queue and its timers

using InspectionQueueTest = InspectionWorld;

// The calls fall at 0, 40, up to 360 ms and the loop ends at 400. If each call restarted the
// timer, the inspection would come at 860 ms rather than at 500.
TEST_F(InspectionQueueTest, TenEventsGiveOneInspectionHalfASecondAfterTheFirst) {
  m().inspect = false;
  for (int i = 0; i < 10; ++i) {
    m().SetFldToBeMonitored(s_.contacts, true, false);
    lan_.Advance(40);
  }
  // The queue is a text of EntryIDs with a semicolon before, between and after them; a folder that
  // is already in it is not added again.
  EXPECT_EQ(g_->gsFldsToInspect, ";" + s_.contacts.EntryID() + ";");
  lan_.Advance(500 - 400 - 1);
  EXPECT_THAT(m().inspected, IsEmpty());
  lan_.Advance(1);
  EXPECT_THAT(m().inspected, ElementsAre(s_.contacts.Name()));
  // A minute more shows that the other nine calls left no second inspection behind.
  lan_.Advance(60 * 1000);
  EXPECT_THAT(m().inspected, ElementsAre(s_.contacts.Name()));
}

TEST_F(InspectionQueueTest, ANewInboxItemWaitsThirtySecondsAndALaterCallDoesNotShortenIt) {
  m().inspect = false;
  // With false as the second argument the Inbox waits 30 seconds instead of half a second.
  m().SetFldToBeMonitored(s_.inbox, false, false);
  m().SetFldToBeMonitored(s_.contacts, true, false);  // armed already: no 500 ms
  lan_.Advance(29999);
  EXPECT_THAT(m().inspected, IsEmpty());
  lan_.Advance(1);
  EXPECT_THAT(m().inspected, ElementsAre(s_.inbox.Name()));
  // One turn of the timer takes one folder; the next folder follows on a short timer of its own,
  // here within 200 ms.
  lan_.Advance(200);
  EXPECT_THAT(m().inspected, ElementsAre(s_.inbox.Name(), s_.contacts.Name()));
  // A changed Inbox item waits the usual half second.
  m().SetFldToBeMonitored(s_.inbox, true, false);
  // The Inbox was inspected only 200 ms ago, so three seconds leave room for the two-second guard
  // as well as for the half second.
  lan_.Advance(3000);
  EXPECT_EQ(m().inspected.size(), 3u);
}

TEST_F(InspectionQueueTest, FoldersThatAreNeverQueued) {
  // A different refusal for each folder, so that each leaves its own line in the log. Deleted
  // Items and the Outbox, passed in the same loop, are turned away without such a line.
  m().read_only.insert(s_.calendar.EntryID());
  m().excluded.insert(s_.tasks.EntryID());
  m().unmonitored.insert(s_.notes.EntryID());
  for (const auto& f : {s_.deleted, s_.outbox, s_.calendar, s_.tasks, s_.notes})
    m().SetFldToBeMonitored(f, true, false);
  // An empty folder is refused with a line of its own and does not raise an error.
  m().SetFldToBeMonitored(ol::mapi::Folder(), true, false);
  EXPECT_THAT(g_->gsFldsToInspect, Not(HasSubstr(s_.deleted.EntryID())));
  // An empty queue may be "" or a lone ";", and either will do here.
  EXPECT_TRUE(g_->gsFldsToInspect.size() <= 1);
  EXPECT_FALSE(g_->timers().IsTimerSet("ProcessAllModifiedFlds"));
  EXPECT_THAT(
      LogWith("clsFldMon.SetFldToBeMonitored"),
      ElementsAre(HasSubstr("folder " + s_.calendar.Name() + " is READ ONLY"),
                  HasSubstr("folder " + s_.tasks.Name() + " is EXCLUDED"),
                  HasSubstr("foldertype of folder " + s_.notes.Name() + " is NOT MONITORED"),
                  HasSubstr("poFld is nothing!")));
}

TEST_F(InspectionQueueTest, TheFullCheckInspectsEachFolderOnceAndSwitchesMonitoringOnOnce) {
  m().inspect = false;
  const std::string a = s_.contacts.EntryID(), b = s_.calendar.EntryID(), c = s_.tasks.EntryID();
  // Contacts ends up in the queue as well as in the list of the full check, calendar only in the
  // queue and tasks only in the list. This covers the merging of the two.
  m().SetFldToBeMonitored(s_.contacts, true, true);
  m().SetFldToBeMonitored(s_.calendar, true, true);
  EXPECT_EQ(g_->gsFldsToInspect, ";" + a + ";" + b + ";");
  FolderMonitorTesting::FldsToCheck(m(), ";" + a + ";" + c + ";");
  m().SetAllFldsToBeChecked();
  EXPECT_TRUE(g_->gbCheckAllFlds);
  EXPECT_TRUE(g_->timers().IsTimerSet("CheckAllFldChanges"));
  EXPECT_TRUE(g_->timers().IsTimerSet("ItemDeleted"));
  lan_.Advance(5000);
  // The queued folders come first, then those left in the check list. Contacts is in both and is
  // inspected just once.
  EXPECT_THAT(m().inspected, ElementsAre(s_.contacts.Name(), s_.calendar.Name(), s_.tasks.Name()));
  EXPECT_FALSE(g_->gbCheckAllFlds);
  // Monitoring is switched off and on once around the whole check, not once for each of the three
  // folders.
  EXPECT_THAT(Manager(), ElementsAre("StopMonitoring", "StartMonitoring"));
  EXPECT_EQ(LogWith("ready checking all folders for changes").size(), 1u);
}

// A change made since the folder's last inspection waits for the guard, not
// for the hourly check.
TEST_F(InspectionQueueTest, AFolderTakenAgainWithinTheGuardIsInspectedOnceItHasPassed) {
  m().inspect = false;
  const std::string queued = ";" + s_.contacts.EntryID() + ";";
  // The queue is written directly and run by hand, so the half second of SetFldToBeMonitored plays
  // no part in the timing.
  g_->gsFldsToInspect = queued;
  m().ProcessAllModifiedFlds();
  lan_.Advance(1000);
  g_->gsFldsToInspect = queued;
  m().ProcessAllModifiedFlds();
  EXPECT_EQ(m().inspected.size(), 1u);
  EXPECT_EQ(g_->gsFldsToInspect, queued) << "held at the end of the queue";
  EXPECT_TRUE(g_->timers().IsTimerSet("ProcessAllModifiedFlds"));
  // The first inspection is one second old here, so three more seconds carry the clock past the
  // two-second guard and the timer armed above takes the folder.
  lan_.Advance(3000);
  EXPECT_EQ(m().inspected.size(), 2u);
  EXPECT_EQ(g_->gsFldsToInspect, ";");
  EXPECT_EQ(LogWith("folder was already inspected for changes within the last 2 seconds").size(),
            1u)
      << "told once, not at every turn of the queue";
}

// Three ways of not inspecting, each with its own treatment of the queue: with monitoring off it
// is kept and tried again after 30 seconds, during a conversion it is kept without a new timer,
// and with no partners it is emptied.
TEST_F(InspectionQueueTest, HeldConvertingAndNothingToSync) {
  m().inspect = false;
  const std::string queued = ";" + s_.contacts.EntryID() + ";";
  g_->gsFldsToInspect = queued;
  g_->gbMonitoring = false;
  m().ProcessAllModifiedFlds();
  // One millisecond short of the retry, so there is still just the one line about monitoring from
  // the direct call.
  lan_.Advance(29999);
  EXPECT_THAT(m().inspected, IsEmpty());
  EXPECT_EQ(g_->gsFldsToInspect, queued);
  EXPECT_EQ(LogWith("skipped, monitoring changes = false").size(), 1u);
  EXPECT_TRUE(g_->timers().IsTimerSet("ProcessAllModifiedFlds"));

  g_->gbMonitoring = true;
  g_->gbConverting = true;
  // Lets the waiting timer run out. Monitoring is on again, so this turn gets as far as the check
  // for a conversion and stops there, leaving no timer behind.
  lan_.Advance(30000);
  EXPECT_EQ(LogWith("skipped, still converting").size(), 1u);
  EXPECT_FALSE(g_->timers().IsTimerSet("ProcessAllModifiedFlds"));
  EXPECT_EQ(g_->gsFldsToInspect, queued);

  g_->gbConverting = false;
  g_->gbNoComps = true;
  // Called directly, because the turn that met the conversion set no timer.
  m().ProcessAllModifiedFlds();
  EXPECT_EQ(g_->gsFldsToInspect, "");
  EXPECT_THAT(m().inspected, IsEmpty());
}

TEST_F(InspectionQueueTest, ADeletedFolderIsDroppedWithItsLine) {
  // An EntryID that belongs to no folder, as when a folder is deleted after it was queued. The
  // entry must cost one line in the log and no inspection.
  g_->gsFldsToInspect = ";00000000DEADBEEF;";
  m().ProcessAllModifiedFlds();
  EXPECT_THAT(m().inspected, IsEmpty());
  EXPECT_THAT(Log(), Contains(AllOf(HasSubstr("clsFolderMon.ProcessAllModifiedFlds: error# (NS) "),
                                    HasSubstr("; folder not processed"))));
  EXPECT_FALSE(m().HasFldEventOccured(5, 3));
  EXPECT_FALSE(m().HasFldEventOccured(6, 3));
}

// ---------------------------------------------------------------------------
// The inspection of one folder

using InspectionTest = InspectionWorld;

TEST_F(InspectionTest, AFirstInspectionOnlyWritesTheTime) {
  // Present before the folder has an inspection time, so there is nothing to measure it against
  // and it is not queued.
  Item(s_.contacts, "New one");
  m().ProcessModifiedFld(s_.contacts);
  EXPECT_EQ(InspTime(s_.contacts), Now());
  EXPECT_THAT(m().calls, IsEmpty());
  EXPECT_EQ(QueuedAs("New one"), "");
  lan_.Advance(60 * 1000);
  Item(s_.contacts, "Newer one");
  m().ProcessModifiedFld(s_.contacts);
  EXPECT_EQ(QueuedAs("Newer one"), "NEWBYOTHER");
  EXPECT_EQ(InspTime(s_.contacts), Now());
}

// Tables A and B: each row one item; the folders are inspected once.
TEST_F(InspectionTest, EachKindOfChangeTakesItsAction) {
  // Also the order in which the folders are inspected and in which the rows are looked up at the
  // end. Family and the archive's calendar are synced with nobody and serve the B rows.
  const auto inspected = {s_.contacts, s_.family,   s_.tasks,
                          s_.sent,     s_.calendar, s_.archiveCalendar};
  FirstInspections(inspected);
  const std::string C = FldID(s_.contacts), F = FldID(s_.family), S = FldID(s_.sent),
                    A = FldID(s_.archiveCalendar);
  // Taken after the minute that FirstInspections lets pass. The mark before is 30 seconds old and
  // the one after lies 5 seconds ahead of the items, which are all saved at the present moment.
  const std::string before = Now(-30), after = Now(5);
  // One item and what must have become of it. queued is "" when the inspection handled the item
  // itself without the added-item run, or did nothing with it.
  struct Row {
    const char* name;
    std::string subject;
    std::string queued;              // the action the run logged
    std::vector<std::string> calls;  // the messages and deletes
    std::string fldid, mark;         // kxFldID and kxToviLMT afterwards ("*": any)
  };
  std::vector<Row> rows;
  // Status 2 is a completed task, and asking for the recurrence pattern turns the task into a
  // series. A completed series is deleted, and not permanently.
  const auto task = Item(s_.tasks, "A1 done series");
  task.Set("Status", Variant(int32_t{2}));
  task.GetRecurrencePattern();
  task.Save();
  rows.push_back({"A1", "A1 done series", "", {"Delete(perm=0)"}, "", ""});
  Item(s_.contacts, "A2 new");
  rows.push_back({"A2", "A2 new", "NEWBYOTHER", {"New(Contacts,dup=0,retain=0,all)"}, C, "*"});
  // The ID "--" keeps the item from being sent as new. It still gets the ID of its folder, but no
  // time mark.
  Item(s_.contacts, "A3 unsynced", "--");
  rows.push_back({"A3", "A3 unsynced", "", {}, C, ""});
  // Has an ID but no folder of origin. Nothing shows that it was moved, so it is treated as new
  // and gets a fresh ID.
  Item(s_.contacts, "A4 no origin", "OFFICEPC_000004", "", before);
  rows.push_back(
      {"A4", "A4 no origin", "NEWBYOTHER", {"New(Contacts,dup=0,retain=0,all)"}, C, "*"});
  // No folder has the ID OFFICEPC0099, so the origin cannot be found and the item is again treated
  // as new.
  Item(s_.contacts, "A5 lost origin", "OFFICEPC_000005", "OFFICEPC0099", before);
  rows.push_back(
      {"A5", "A5 lost origin", "NEWBYOTHER", {"New(Contacts,dup=0,retain=0,all)"}, C, "*"});
  // Comes from Family, which no partner syncs, so both partners get it as new under the ID it
  // already has. kxSubject still holds the subject from before the renaming, and the change is
  // sent first.
  auto moved = w_.NewItem(s_.contacts);
  moved.Set("Subject", "A6 moved renamed")
      .Named(ol::kProgramSet, "kxSCid", "OFFICEPC_000006")
      .Named(ol::kProgramSet, "kxFldID", F)
      .Named(ol::kProgramSet, "kxToviLMT", before)
      .Named(ol::kProgramSet, "kxSubject", "A6 moved");
  moved.Save();
  rows.push_back({"A6",
                  "A6 moved renamed",
                  "ITMMOV",
                  {"Changed", "New(Contacts,dup=0,retain=1,PC2+PC3)"},
                  C,
                  "*"});
  // The same marks as a moved item, but the item with this ID is still in Family. It is therefore
  // a copy and must get an ID of its own, or two items would share one.
  Item(s_.contacts, "A8 copied", "OFFICEPC_000008", F, before);
  Item(s_.family, "A8 original", "OFFICEPC_000008", F, after);
  rows.push_back({"A8", "A8 copied", "NEWBYOTHER", {"New(Contacts,dup=0,retain=0,all)"}, C, "*"});
  // A mail in Sent Items whose ID is still in use in another folder is taken as resent and gets a
  // new ID. The item that keeps the ID has a mark ahead of its modification, so it causes no
  // message itself.
  Item(s_.sent, "A7 resent", "OFFICEPC_000007", C, before, Variant(int32_t{0}));
  Item(s_.contacts, "A7 kept", "OFFICEPC_000007", C, after);
  rows.push_back({"A7", "A7 resent", "ITMRESEND", {"New(Sent Items,dup=0,retain=0,all)"}, S, "*"});
  // The same with both mails in Sent Items: the one with the old mark is the resent one.
  Item(s_.sent, "A9 resent here", "OFFICEPC_000009", S, before, Variant(int32_t{0}));
  Item(s_.sent, "A9 first", "OFFICEPC_000009", S, after, Variant(int32_t{0}));
  rows.push_back(
      {"A9", "A9 resent here", "ITMRESEND", {"New(Sent Items,dup=0,retain=0,all)"}, S, "*"});
  // Its ID occurs once, so this is a plain edit in Sent Items and not a resend.
  Item(s_.sent, "A10 edited", "OFFICEPC_000010", S, before, Variant(int32_t{0}));
  rows.push_back({"A10", "A10 edited", "", {"Changed"}, S, "*"});
  Item(s_.contacts, "A11 copy kept", "OFFICEPC_000011", C, before);
  Item(s_.contacts, "A11 copy gone", "OFFICEPC_000111", C, before);
  // Both are reported as duplicates on their ID. The one that is kept goes out as new with dup=1
  // and a fresh ID; the other is deleted permanently and its marks stay as they were.
  m().dup_on_id = {"A11 copy kept", "A11 copy gone"};
  m().dup_deleted = {"A11 copy gone"};
  rows.push_back({"A11", "A11 copy kept", "", {"New(Contacts,dup=1,retain=0,all)"}, C, "*"});
  rows.push_back({"A11", "A11 copy gone", "", {"Delete(perm=1)"}, C, before});
  Item(s_.contacts, "A12 edited", "OFFICEPC_000012", C, before);
  rows.push_back({"A12", "A12 edited", "", {"Changed"}, C, "*"});
  // Without a time mark there is nothing to show that the item was sent, so it counts as changed.
  Item(s_.contacts, "A13 never marked", "OFFICEPC_000013", C);
  rows.push_back({"A13", "A13 never marked", "", {"Changed"}, C, "*"});
  // The modification lies before the mark, so neither a message nor a new mark follows.
  Item(s_.contacts, "A14 unchanged", "OFFICEPC_000014", C, after);
  rows.push_back({"A14", "A14 unchanged", "", {}, C, after});
  // Marked by the program's own write: edited by the person within the
  // mark's window, or left as the program wrote it.
  const auto window = Item(s_.contacts, "A15 edited after the program", "OFFICEPC_000015", C);
  // The program's mark lies two seconds ahead of its write. The person's edit falls inside that
  // span, so the times alone would not show it, yet it must be sent.
  m().SetToviLMT(window);
  w_.User().Edit(window, {{"Body", Variant("called back")}});
  rows.push_back({"A15", "A15 edited after the program", "", {"Changed"}, C, "*"});
  m().SetToviLMT(Item(s_.contacts, "A16 as the program wrote it", "OFFICEPC_000016", C));
  // The clock has not moved since the mark was set, so the exact value of two seconds ahead can be
  // compared, and it shows that the inspection left the mark alone.
  rows.push_back({"A16", "A16 as the program wrote it", "", {}, C, Now(2)});
  // A mail is not supported in a calendar and is deleted.
  Item(s_.calendar, "A mail in the calendar", "", "", "", Variant(int32_t{0}));
  rows.push_back({"mail", "A mail in the calendar", "", {"Delete(perm=0)"}, "", ""});
  // Not supported in a calendar either, but unlike the mail it is left in place, without message
  // or marks.
  Item(s_.calendar, "A contact in the calendar", "", "", "", Variant(int32_t{2}));
  rows.push_back({"contact", "A contact in the calendar", "", {}, "", ""});

  Item(s_.family, "B1 no ID");
  rows.push_back({"B1", "B1 no ID", "", {}, "", ""});
  // Moved from Contacts, which both partners sync, to a folder that neither does, so both are told
  // of a move. The folder mark then names Family and the time mark is emptied.
  Item(s_.family, "B2 left synced", "OFFICEPC_000021", C, before);
  rows.push_back(
      {"B2", "B2 left synced", "ITMMOV", {"Move(Contacts>Family,dup=0,,PC2+PC3)"}, F, ""});
  auto shared = w_.NewItem(s_.archiveCalendar);
  shared.Set("Subject", "B3 shared")
      .Named(ol::kProgramSet, "kxSCid", "OFFICEPC_000022")
      .Named(ol::kProgramSet, "kxFldID", A)
      .Named(ol::kProgramSet, "kxToviLMT", before)
      .Named(ol::kProgramSet, "kxSharedWith", ";L001");
  shared.Save();
  rows.push_back({"B3", "B3 shared", "", {"Changed"}, A, "*"});
  // Stayed in its own unsynced folder and is shared with nobody, so the edit is ignored although
  // the mark is older than the modification.
  Item(s_.family, "B4 plain", "OFFICEPC_000023", F, before);
  rows.push_back({"B4", "B4 plain", "", {}, F, before});

  // Runs only when every item is in place, because the rows about copies and resends depend on a
  // second item with the same ID.
  for (const auto& f : inspected) m().ProcessModifiedFld(f);

  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.name) + " " + r.subject);
    EXPECT_EQ(QueuedAs(r.subject), r.queued);
    EXPECT_EQ(m().CallsFor(r.subject), r.calls);
    // The item is looked up by its subject, folder by folder, and the first one found is used.
    // This works for deleted rows too, since DeleteItem only records.
    ol::mapi::Message item;
    for (const auto& f : inspected)
      if (item.IsNothing()) item = f.Items().Item(r.subject);
    ASSERT_FALSE(item.IsNothing());
    if (r.fldid != "*") {
      EXPECT_EQ(Prop(item, "kxFldID"), r.fldid);
    }
    // The star asks only that the old mark is no longer there; the exact time is not compared.
    if (r.mark == "*") {
      EXPECT_NE(Prop(item, "kxToviLMT"), before);
    } else {
      EXPECT_EQ(Prop(item, "kxToviLMT"), r.mark);
    }
  }
  EXPECT_THAT(Log(), Contains(HasSubstr("email item detected in Calendar or Task folder. Email "
                                        "will be deleted!")));
  EXPECT_THAT(Log(), Contains(HasSubstr("completed task A1 done series is deleted by Tovimer")));
}

// The store keeps modification times cut to the second: an inspection at
// 0.6 s past a second must not start the next one at the second after, or
// an edit at 0.8 s is never found.
TEST_F(InspectionTest, AnEditLaterInTheSecondOfAnInspectionIsFoundByTheNext) {
  FirstInspections({s_.contacts});
  // Brings the clock to a whole second; at 250 ms it moves 750 ms on. From there the inspection
  // falls at .6 and the edit at .8 of the same second.
  if (const int64_t ms = pc_.clock().NowUtcMs() % 1000) lan_.Advance(1000 - ms);
  lan_.Advance(600);
  m().ProcessModifiedFld(s_.contacts);
  lan_.Advance(200);
  Item(s_.contacts, "C1 edited", "OFFICEPC_000031", FldID(s_.contacts), Now(-30));
  lan_.Advance(3000);
  m().ProcessModifiedFld(s_.contacts);
  EXPECT_THAT(m().CallsFor("C1 edited"), ElementsAre("Changed"));
}

// The digest of the program's write is kept with what it was read from: an
// edit in the same clock tick, by the person, by another program or through
// a handle of the program's own, is found and sent for every
// kind, a list's members too; a write of the same value or of the
// program's own marks is not.
TEST_F(InspectionTest, AnEditInTheTickOfTheProgramsWriteIsSentForEveryKind) {
  // Journal is not among the fixture's folders, so it needs here what the constructor gives the
  // others: an ID, a wrapper and a place in the list. The loop below then syncs it and Notes with
  // both partners.
  w_.NewHidden(s_.journal, "TovimerFolderID").Set("Body", "OFFICEPC0011").Save();
  FolderMonitorTesting::Wrap(m(), s_.journal);
  m().folders.push_back(s_.journal);
  for (const auto& f : {s_.notes, s_.journal}) {
    m().synced.insert(f.EntryID());
    m().partners[f.EntryID()] = {"PC2", "PC3"};
  }
  const auto inspected = {s_.calendar, s_.tasks, s_.contacts, s_.notes, s_.journal, s_.inbox};
  FirstInspections(inspected);
  // A kind of item together with one field to edit, with the value it has when the program marks
  // it and the value an edit gives it.
  struct Kind {
    const char* name;
    ol::mapi::Folder folder;
    int32_t type;
    const char* field;
    Variant before, after;
  };
  const Kind kinds[] = {
      {"series", s_.calendar, 1, "Location", Variant("Canteen"), Variant("Roof")},
      {"task", s_.tasks, 3, "PercentComplete", Variant(int32_t{10}), Variant(int32_t{50})},
      {"contact", s_.contacts, 2, "Email1Address", Variant("ann@example.com"),
       Variant("ann@example.org")},
      {"list", s_.contacts, 7, "Body", Variant("the team"), Variant("the whole team")},
      {"note", s_.notes, 5, "Body", Variant("milk"), Variant("milk and eggs")},
      {"journal", s_.journal, 4, "Body", Variant("a call"), Variant("a long call")},
      {"mail", s_.inbox, 0, "Body", Variant("see you"), Variant("see you at ten")},
  };
  using Edit = std::function<void(const ol::mapi::Message&, const Kind&)>;
  // A way of writing to the item after it was marked, and whether that must lead to a changed-item
  // message. The writes that must not are there so that the comparison is shown to look at content
  // and not merely at the fact of a save.
  const struct Way {
    const char* name;
    Edit edit;
    bool sent;
  } ways[] = {
      {"none", [](const ol::mapi::Message&, const Kind&) {}, false},
      {"by the person",
       [&](const ol::mapi::Message& item, const Kind& k) {
         w_.User().Edit(item, {{k.field, k.after}});
       },
       true},
      {"by another program",
       [&](const ol::mapi::Message& item, const Kind& k) {
         w_.Other().Edit(item, {{k.field, k.after}});
       },
       true},
      {"through the program's handle",
       [](const ol::mapi::Message& item, const Kind& k) {
         item.Set(k.field, k.after);
         item.Save();
       },
       true},
      {"to the same value",
       [&](const ol::mapi::Message& item, const Kind& k) {
         w_.User().Edit(item, {{k.field, k.before}});
       },
       false},
      {"of the program's own marks",
       [&](const ol::mapi::Message& item, const Kind&) {
         m().SetNamedProp(item, "kxImportOpen", Variant(false), 2);
       },
       false},
  };
  // Filled by both loops below and checked after a single inspection of the folders.
  std::vector<std::pair<std::string, bool>> expected;
  // Counts on through the lists with members as well, so no two items here share an ID and none is
  // taken for a copy.
  int n = 0;
  // Seven kinds in six ways give 42 items.
  for (const Kind& k : kinds) {
    for (const Way& way : ways) {
      const std::string subject = std::string(k.name) + " " + way.name;
      auto b = w_.NewItem(k.folder, Variant(k.type));
      b.Set("Subject", subject).Set(k.field, k.before);
      if (k.type == 1)
        b.Set("Start", Variant(Date::FromParts(2024, 3, 4, 12, 0)))
            .Set("End", Variant(Date::FromParts(2024, 3, 4, 13, 0)));
      b.Named(ol::kProgramSet, "kxSCid", "OFFICEPC_0005" + std::to_string(++n))
          .Named(ol::kProgramSet, "kxFldID", FldID(k.folder));
      const ol::mapi::Message item = b.Save();
      // The appointment is made a series before it is marked, so that this step belongs to the
      // program's state and is not found as an edit.
      if (k.type == 1) {
        item.GetRecurrencePattern().Occurrences(3);
        item.Save();
      }
      // The clock stands still from here to the edit, so mark and edit fall in the same tick and
      // the times cannot tell them apart.
      m().SetToviLMT(item);
      way.edit(item, k);
      expected.emplace_back(subject, way.sent);
    }
  }
  // A list's members, as the person edits them in the same tick.
  g_->goDLProc = std::make_shared<clsDLprocessor>(*g_);
  using MemberEdit = std::function<void(const ol::mapi::Message&)>;
  const struct {
    const char* name;
    MemberEdit edit;
    bool sent;
  } member_edits[] = {
      {"untouched", [](const ol::mapi::Message&) {}, false},
      {"a member added",
       [&](const ol::mapi::Message& l) { w_.User().AddOneOffMember(l, "Cy", "cy@example.com"); },
       true},
      {"a member removed", [&](const ol::mapi::Message& l) { w_.User().RemoveMember(l, 1); }, true},
      {"a member readdressed",
       [&](const ol::mapi::Message& l) {
         // The second member, Bo, comes back with the same name and another address. The number of
         // members and their names are the same as before, so only the address gives the change
         // away.
         w_.User().RemoveMember(l, 2);
         w_.User().AddOneOffMember(l, "Bo", "bo@example.org");
       },
       true},
  };
  for (const auto& e : member_edits) {
    const std::string subject = std::string("list members ") + e.name;
    const ol::mapi::Message list =
        w_.NewItem(s_.contacts, Variant(int32_t{7}))
            .Set("Subject", subject)
            .Named(ol::kProgramSet, "kxSCid", "OFFICEPC_0006" + std::to_string(++n))
            .Named(ol::kProgramSet, "kxFldID", FldID(s_.contacts))
            .Save();
    // Both members are added before the mark is set, so they are part of what the program knows
    // and only the edit after it counts.
    w_.User().AddOneOffMember(list, "Ann", "ann@example.com");
    w_.User().AddOneOffMember(list, "Bo", "bo@example.com");
    m().SetToviLMT(list);
    e.edit(list);
    expected.emplace_back(subject, e.sent);
  }
  for (const auto& f : inspected) m().ProcessModifiedFld(f);
  for (const auto& [subject, sent] : expected)
    EXPECT_EQ(m().CallsFor(subject), sent ? std::vector<std::string>{"Changed"}
                                          : std::vector<std::string>{})
        << subject;
}

TEST_F(InspectionTest, AnItemOpenInAnInspectorIsHandledOnceItsMarkIsSet) {
  FirstInspections({s_.contacts});
  // The mark lies ahead of the modification, so by its times the item is unchanged. What gets it
  // handled later is only that it was open.
  const auto item = Item(s_.contacts, "Open", "OFFICEPC_000031", FldID(s_.contacts), Now(5));
  w_.User().OpenInspector(item);
  m().ProcessModifiedFld(s_.contacts);
  EXPECT_THAT(Log(), Contains(HasSubstr("item Open skipped because still open in inspector.")));
  // The mark kxInspect remembers that the item was passed over, so that a later inspection takes
  // it.
  EXPECT_TRUE(m().GetNamedProp(item, "kxInspect", 2).ToBool());
  w_.User().CloseInspector();
  lan_.Advance(60 * 1000);
  m().ProcessModifiedFld(s_.contacts);
  // Sent although nothing was edited, because kxInspect was set. The mark is cleared with it, or
  // the item would be sent again at each inspection.
  EXPECT_THAT(m().CallsFor("Open"), ElementsAre("Changed"));
  EXPECT_FALSE(m().GetNamedProp(item, "kxInspect", 2).ToBool());
}

TEST_F(InspectionTest, ManyChangesGoInBatchesAndEachIsSentOnce) {
  std::vector<ol::mapi::Message> items;
  const std::string C = FldID(s_.contacts);
  // One more than the 1500 that a single inspection takes, so the second batch holds exactly one
  // item.
  for (int i = 0; i < 1501; ++i)
    items.push_back(Item(s_.contacts, "Contact " + std::to_string(i),
                         "OFFICEPC_1" + std::to_string(10000 + i), C, Now(-120)));
  m().SetFldToBeMonitored(s_.contacts, true, false);
  lan_.Advance(500);  // the first inspection writes the time
  lan_.Advance(60 * 1000);
  for (auto& item : items) {
    item.Set("Body", "edited");
    item.Save();
  }
  m().SetFldToBeMonitored(s_.contacts, true, false);
  lan_.Advance(500);
  // The first batch stops at the limit and leaves one item for the folder's next turn in the
  // queue.
  EXPECT_EQ(m().calls.size(), 1500u);
  EXPECT_THAT(Log(), Contains(AllOf(HasSubstr("clsFldMon.ProcessModifiedFld: > 1500 changes found "
                                              "in folder Contacts since "),
                                    HasSubstr(" processed in batches"))));
  lan_.Advance(3000);
  // The first only wrote the time, the second took 1500 items and the third the one that was left.
  // No new call was needed for the third.
  EXPECT_EQ(m().inspected.size(), 3u);
  EXPECT_EQ(m().calls.size(), 1501u);
  for (int i = 0; i < 1501; ++i)
    EXPECT_EQ(m().CallsFor("Contact " + std::to_string(i)).size(), 1u) << i;
  lan_.Advance(60 * 1000);
  m().SetFldToBeMonitored(s_.contacts, true, false);
  lan_.Advance(500);
  // A later inspection finds nothing more, so the batches left no item unmarked.
  EXPECT_EQ(m().calls.size(), 1501u);
}

// A crash in the middle of a long walk must leave the time the walk began
// from, so that the next inspection finds the items not walked yet: the
// time is stored once every item has been walked.
TEST_F(InspectionTest, ALongInspectionStoresItsTimeOnlyOnceEveryItemIsWalked) {
  FirstInspections({s_.contacts});
  const std::string before = InspTime(s_.contacts);
  const std::string C = FldID(s_.contacts);
  for (int i = 0; i < 250; ++i)
    Item(s_.contacts, "Contact " + std::to_string(i), "OFFICEPC_1" + std::to_string(10000 + i), C,
         Now(-120));
  std::vector<std::string> mid_walk;
  m().on_changed = [&] {
    // Takes a sample at 50, 100, 150, 200 and 250 messages. The last one is taken while the final
    // item is being handled, and the old time must still be there.
    if (m().calls.size() % 50 == 0) mid_walk.push_back(InspTime(s_.contacts));
  };
  lan_.Advance(2000);
  m().ProcessModifiedFld(s_.contacts);
  // Stops the test if the walk did not happen, since Each would also accept an empty list of
  // samples.
  ASSERT_EQ(m().calls.size(), 250u);
  EXPECT_THAT(mid_walk, Each(before));
  EXPECT_NE(InspTime(s_.contacts), before);
}

TEST_F(InspectionTest, TheSixthExchangeInspectionWithinNinetySecondsIsTurnedAway) {
  w_.SetExchangeConnectionMode(700);
  g_->outlookYear = 2016;
  // Inspections at 0, 10, 20, 30 and 40 seconds; the sixth attempt below comes at 50 seconds and
  // finds five within the last 90.
  for (int i = 0; i < 5; ++i) {
    m().ProcessModifiedFld(s_.contacts);
    lan_.Advance(10 * 1000);
  }
  const auto wrap = m().GetFldWrapper(s_.contacts, false);
  const std::string times = wrap->InspectionTimes(), written = InspTime(s_.contacts);
  m().ProcessModifiedFld(s_.contacts);
  EXPECT_THAT(Log(), Contains(HasSubstr("folder Contacts has already been inspected 5 times within "
                                        "the last 90 seconds, quitting!")));
  // The refused attempt is not counted, and the inspection time stays as it was, so the changes
  // since then are still to be found by the next one.
  EXPECT_EQ(wrap->InspectionTimes(), times);
  EXPECT_EQ(InspTime(s_.contacts), written);
  // Now 90 seconds after the first inspection, which therefore no longer counts; four remain and
  // the folder is inspected again.
  lan_.Advance(40 * 1000);
  m().ProcessModifiedFld(s_.contacts);
  EXPECT_EQ(InspTime(s_.contacts), Now());

  // Without Exchange the times are left alone.
  w_.SetExchangeConnectionMode(0);
  const std::string kept = wrap->InspectionTimes();
  lan_.Advance(1000);
  m().ProcessModifiedFld(s_.contacts);
  EXPECT_EQ(wrap->InspectionTimes(), kept);
}

TEST_F(InspectionTest, PastAppointments) {
  const auto at = [&](int64_t secs) { return Variant(pc_.clock().Now().AddSeconds(secs)); };
  // A single appointment is past once its end is, here by a minute.
  const auto single = w_.NewItem(s_.calendar)
                          .Set("Subject", "s")
                          .Set("Start", at(-3600))
                          .Set("End", at(-60))
                          .Save();
  EXPECT_TRUE(m().IsPastAppointment(single));
  const auto coming =
      w_.NewItem(s_.calendar).Set("Subject", "c").Set("Start", at(60)).Set("End", at(3600)).Save();
  EXPECT_FALSE(m().IsPastAppointment(coming));
  // The first meeting ended days ago, but a series without an end date is not past. Only when the
  // pattern is given yesterday as its end does it become so.
  auto series = w_.NewItem(s_.calendar)
                    .Set("Subject", "r")
                    .Set("Start", at(-3 * 86400))
                    .Set("End", at(-3 * 86400 + 3600))
                    .Save();
  auto pattern = series.GetRecurrencePattern();
  pattern.NoEndDate(true);
  series.Save();
  EXPECT_FALSE(m().IsPastAppointment(series));
  pattern.PatternEndDate(pc_.clock().Now().AddDays(-1).DatePart());
  series.Save();
  EXPECT_TRUE(m().IsPastAppointment(series));

  // Ten weekly meetings from March 2006 ended that May.
  auto counted = w_.NewItem(s_.calendar)
                     .Set("Subject", "2006")
                     .Set("Start", Variant(Date::FromParts(2006, 3, 6, 9)))
                     .Set("End", Variant(Date::FromParts(2006, 3, 6, 10)))
                     .Save();
  // The tenth weekly meeting is nine weeks after the first: 6 March 2006 plus 63 days is 8 May
  // 2006. The end must follow from the number of occurrences, as no end date was given.
  counted.GetRecurrencePattern().Occurrences(10);
  counted.Save();
  EXPECT_EQ(counted.GetRecurrencePattern().PatternEndDate(), Date::FromParts(2006, 5, 8));
  EXPECT_TRUE(m().IsPastAppointment(counted));
}

// ---------------------------------------------------------------------------
// The added-item run

using AddedItemsTest = InspectionWorld;

TEST_F(AddedItemsTest, EntriesRunInTheirOrderAndABulkRunHoldsMonitoring) {
  for (const char* s : {"A", "B", "C"})
    m().AddItemToCollection(Item(s_.contacts, s), s_.contacts, {}, "NEWBYOTHER");
  m().ProcessAllItemsAdded();
  EXPECT_THAT(m().calls,
              ElementsAre(HasSubstr("A: New"), HasSubstr("B: New"), HasSubstr("C: New")));
  // The number in the line counts the entries still to be done, this one included: 3 for A down to
  // 1 for C.
  EXPECT_THAT(LogWith("clsFldMon.ProcessAllItemsAdded: "),
              Contains(HasSubstr("ProcessAllItemsAdded: 3: NEWBYOTHER ")));
  EXPECT_THAT(LogWith("; subject: C in FLD"), ElementsAre(HasSubstr("ProcessAllItemsAdded: 1: ")));
  // Three entries are not yet a bulk run, so monitoring is left on.
  EXPECT_THAT(Manager(), IsEmpty());
  // The collection is dropped once it is empty; a pointer that is still set means that entries are
  // waiting.
  EXPECT_EQ(g_->gcolAddedItems, nullptr);

  // Four: monitoring off for the run; mail skips the duplicate checks.
  m().calls.clear();
  // The mails are listed as duplicates too. That they are sent all the same shows that their check
  // was skipped, while K1, a contact, is checked and not sent.
  m().dup_on_id = {"M1", "M2", "K1"};
  m().dup_deleted = {"M1", "M2", "K1"};
  m().AddItemToCollection(Item(s_.inbox, "M1", "", "", "", Variant(int32_t{0})), s_.inbox, {},
                          "NEWBYOTHER");
  m().AddItemToCollection(Item(s_.inbox, "M2", "", "", "", Variant(int32_t{0})), s_.inbox, {},
                          "NEWBYOTHER");
  m().AddItemToCollection(Item(s_.contacts, "K1"), s_.contacts, {}, "NEWBYOTHER");
  m().AddItemToCollection(Item(s_.contacts, "K2"), s_.contacts, {}, "NEWBYOTHER");
  m().ProcessAllItemsAdded();
  EXPECT_THAT(Manager(), ElementsAre("StopMonitoring", "StartMonitoring"));
  EXPECT_FALSE(g_->gbProcessingAddedItems);
  EXPECT_THAT(m().CallsFor("M1"), ElementsAre("New(Inbox,dup=0,retain=1,all)"));
  EXPECT_THAT(m().CallsFor("M2"), ElementsAre("New(Inbox,dup=0,retain=1,all)"));
  EXPECT_THAT(m().CallsFor("K1"), IsEmpty());  // checked and marked for deletion
  EXPECT_THAT(m().CallsFor("K2"), ElementsAre("New(Contacts,dup=0,retain=0,all)"));
  // K1 was only marked for deletion; removing it is left to this timer.
  EXPECT_TRUE(g_->timers().IsTimerSet("delDuplicates"));
}

TEST_F(AddedItemsTest, AMoveIsSentToEachPartnerByTheSyncStateOfBothFolders) {
  // Calendar: PC2 and PC3; a new folder pair where PC3 syncs only the source.
  m().partners[s_.tasks.EntryID()] = {"PC2"};
  // PC2 syncs only the target and PC3 only the source. PC2 has never had the item and gets it as
  // new under its existing ID, while PC3 has it and must be told that it left.
  m().partners[s_.contacts.EntryID()] = {"PC3"};
  struct Case {
    bool delvsmove;
    std::vector<std::string> calls;
  };
  for (const Case& c :
       {Case{false, {"New(Tasks,dup=0,retain=1,PC2)", "Move(Contacts>Tasks,dup=0,L#$T,PC3)"}},
        Case{true, {"New(Tasks,dup=0,retain=1,PC2)"}}}) {
    SCOPED_TRACE(c.delvsmove);
    m().calls.clear();
    // With this setting PC3 gets a delete instead of a move; what PC2 gets is the same in both
    // cases.
    g_->settings.DelvsMove = c.delvsmove;
    m().AddItemToCollection(Item(s_.tasks, "T", "OFFICEPC_000041"), s_.tasks, s_.contacts,
                            "ITMMOV");
    m().ProcessAllItemsAdded();
    auto expected = c.calls;
    if (c.delvsmove) expected.push_back("Del(OFFICEPC_000041,Contacts,PC3)");
    std::vector<std::string> got = m().CallsFor("T");
    // Delete messages are recorded without a subject, so they are collected separately and put at
    // the end of both lists.
    for (const auto& call : m().calls)
      if (call.rfind("Del(", 0) == 0) got.push_back(call);
    EXPECT_EQ(got, expected);
  }
  // Without an ID the partners that had it get nothing.
  m().calls.clear();
  // A move or delete needs an ID to name the item to the partner. Without one PC3 is skipped, with
  // a line in the log, and PC2 still gets its new item.
  m().AddItemToCollection(Item(s_.tasks, "No ID"), s_.tasks, s_.contacts, "ITMMOV");
  m().ProcessAllItemsAdded();
  EXPECT_THAT(m().calls, ElementsAre("No ID: New(Tasks,dup=0,retain=1,PC2)"));
  EXPECT_THAT(Log(), Contains(HasSubstr("ITMMOV but NO MOV or DEL msg created; item has no ID; "
                                        "item= No ID")));
}

TEST_F(AddedItemsTest, SentItemsOutboxAndDrafts) {
  const auto mail = Variant(int32_t{0});
  // Sent Items synced with nobody: nothing.
  m().synced.erase(s_.sent.EntryID());
  m().AddItemToCollection(Item(s_.sent, "Sent quietly", "", "", "", mail), s_.sent, {},
                          "NEWBYOTHER");
  m().ProcessAllItemsAdded();
  EXPECT_EQ(QueuedAs("Sent quietly"), "NONE");
  EXPECT_THAT(m().calls, IsEmpty());
  m().synced.insert(s_.sent.EntryID());

  // Sent from the Outbox while Drafts is synced and Sent Items is not known as synced.
  g_->gbDraftsSynced = true;
  // Coming from the Outbox, the move is turned into ITMSEND. Partners are told to drop the draft
  // before the sent mail arrives under the same ID.
  m().AddItemToCollection(Item(s_.sent, "Sent", "OFFICEPC_000051", "", "", mail), s_.sent,
                          s_.outbox, "ITMMOV");
  m().AddItemToCollection(Item(s_.sent, "Resent", "OFFICEPC_000052", "", "", mail), s_.sent, {},
                          "ITMRESEND");
  // Moved out of Drafts into the Inbox: it goes out as new under a fresh ID, and the delete in
  // Drafts still names the old one, OFFICEPC_000053.
  m().AddItemToCollection(Item(s_.inbox, "Drafted", "OFFICEPC_000053", "", "", mail), s_.inbox,
                          s_.drafts, "ITMMOV");
  m().ProcessAllItemsAdded();
  EXPECT_EQ(QueuedAs("Sent"), "ITMSEND");
  EXPECT_THAT(
      m().calls,
      ElementsAre("Del(OFFICEPC_000051,Drafts,all)", "Sent: New(Sent Items,dup=0,retain=1,all)",
                  "Resent: New(Sent Items,dup=0,retain=0,all)",
                  "Drafted: New(Inbox,dup=0,retain=0,all)", "Del(OFFICEPC_000053,Drafts,all)"));
}

TEST_F(AddedItemsTest, AnItemGoneInDraftsEndsTheRunAndTheRestWaits) {
  // The check on ID raises 266 for this subject, as if the item had disappeared between queueing
  // and handling.
  m().gone = {"Vanished"};
  m().AddItemToCollection(
      Item(s_.drafts, "Vanished", "OFFICEPC_000061", "", "", Variant(int32_t{0})), s_.drafts, {},
      "NEWBYOTHER");
  m().AddItemToCollection(Item(s_.contacts, "Waiting"), s_.contacts, {}, "NEWBYOTHER");
  m().ProcessAllItemsAdded();
  EXPECT_THAT(m().calls, ElementsAre("Del(OFFICEPC_000061,Drafts,all)"));
  ASSERT_NE(g_->gcolAddedItems, nullptr);
  // The failed entry has been taken out and only the one behind it remains, so the next run does
  // not meet the same error again.
  EXPECT_EQ(g_->gcolAddedItems->size(), 1u);
  EXPECT_THAT(Log(), Contains(HasSubstr("clsFldMon.ProcessAllItemsAdded: error# (NS) 266 LineNr: 8 "
                                        "action=NEWBYOTHER ID=OFFICEPC_000061")));
  m().ProcessAllItemsAdded();
  EXPECT_THAT(m().CallsFor("Waiting"), ElementsAre("New(Contacts,dup=0,retain=0,all)"));
  EXPECT_EQ(g_->gcolAddedItems, nullptr);
}

TEST_F(AddedItemsTest, AMoveOutOfAReadOnlyFolderIsIgnoredWithText1150) {
  // The answer to the message box is set before the run, which shows the box while it is at work.
  ui_.On("frmMessage").Close();
  m().read_only.insert(s_.calendar.EntryID());
  m().AddItemToCollection(Item(s_.tasks, "From RO", "OFFICEPC_000071"), s_.tasks, s_.calendar,
                          "ITMMOV");
  m().ProcessAllItemsAdded();
  EXPECT_THAT(m().calls, IsEmpty());
  EXPECT_THAT(Log(), Contains(HasSubstr("item is moved From the ReadOnly folder Calendar. This is "
                                        "NOT allowed. No message is created")));
  const auto shown = ui_.ShownNamed("frmMessage");
  ASSERT_FALSE(shown.empty());
  EXPECT_THAT(shown.back().Text("lblMessage"),
              HasSubstr("moved FROM the Read-Only folder Calendar."));
}

TEST_F(AddedItemsTest, AMovedDuplicateThatIsKeptGoesAsNewAndItsOldIDAsDelete) {
  m().dup_on_id = {"Kept", "Dropped"};
  m().dup_deleted = {"Dropped"};
  // Only the dropped item hands over an old ID. For the kept one the delete uses the ID it had
  // before it was sent as new.
  m().old_ids = {{"Dropped", "OFFICEPC_000082"}};
  m().AddItemToCollection(Item(s_.tasks, "Kept", "OFFICEPC_000081"), s_.tasks, s_.calendar,
                          "ITMMOV");
  m().AddItemToCollection(Item(s_.tasks, "Dropped", "OFFICEPC_000082"), s_.tasks, s_.calendar,
                          "ITMMOV");
  m().ProcessAllItemsAdded();
  // The kept item becomes a new one, so the partners must remove the old ID from Calendar. The
  // dropped one gives only the delete, since the item itself is not sent.
  EXPECT_THAT(m().calls, ElementsAre("Kept: New(Tasks,dup=0,retain=0,all)",
                                     "Del(OFFICEPC_000081,Calendar,all)",
                                     "Del(OFFICEPC_000082,Calendar,all)"));
  // Confirms that the item in Tasks has a new ID; had it kept the old one, the delete sent after
  // it would name this very item.
  EXPECT_NE(Prop(s_.tasks.Items().Item("Kept"), "kxSCid"), "OFFICEPC_000081");
}

}  // namespace
}  // namespace tov
