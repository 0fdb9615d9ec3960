// The wrapper's item and folder events, its structure checks and its
// deletion check, against a folder monitor whose item bookkeeping is faked
// and the real message writer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/computers/clsComputer.h"
#include "engine/control/Control_testing.h"
#include "engine/control/OutlookConnection.h"
#include "engine/folders/Folders_testing.h"
#include "engine/folders/clsFolder.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/mail/clsMailProcessor.h"
#include "engine/protocol/clsProtocolProc.h"
#include "platform/forms/Forms_testing.h"
#include "platform/ol/MapiErrors.h"
#include "platform/ol/OutlookWorld_testing.h"
#include "platform/ol/Props.h"

namespace tov {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

using CallLog = std::shared_ptr<std::vector<std::string>>;

// The spelling has to match the expected call strings of the tests, where a noted call reads
// SetFldToBeMonitored(Inbox,False,True).
std::string Flag(bool b) { return b ? "True" : "False"; }

// The monitor's operations the wrapper leans on: the item change detection
// and the folder workflow note their calls; sync state, item types and the
// program's named properties are read straight from the wrappers and the
// store. The delete message goes through the real writer.
class EventMonitor : public testing::TestFolderMonitor {
 public:
  EventMonitor(SrvGlobals& g, CallLog calls)
      : TestFolderMonitor(g), g_(g), calls_(std::move(calls)) {}

  void SetFldToBeMonitored(const ol::mapi::Folder& f, bool changed, bool hold) override {
    Note("SetFldToBeMonitored(" + f.Name() + "," + Flag(changed) + "," + Flag(hold) + ")");
    // A handler whose own saves report it again without end: the loop stops
    // and the test sees the calls.
    if (calls_->size() > 1000) g_.machine().loop().Halt();
    // Queued as the real queue does; a test takes it out as an inspection would.
    std::string& queue = g_.gsFldsToInspect;
    // The leading ";" encloses the first ID too, so the search for ";ID;" matches whole entries.
    // An empty queue becomes ";ID;", and a second report of the same folder leaves the string as
    // it is, though the call is still noted above.
    if (queue.empty()) queue = ";";
    if (queue.find(";" + f.EntryID() + ";") == std::string::npos) queue += f.EntryID() + ";";
  }
  bool IsItemMonitored(const ol::mapi::Message&) override { return items_monitored; }
  // Goes by the folder's default item type, so one entry in unmonitored switches off every folder
  // of that type.
  bool IsFldItemTypeMonitored(const ol::mapi::Folder& f) override {
    return std::find(unmonitored.begin(), unmonitored.end(), f.DefaultItemType()) ==
           unmonitored.end();
  }
  // A folder without a wrapper counts as not read-only. IsSynced and IsSyncedWithComp take a
  // missing wrapper the same way, as a plain no.
  bool IsFldReadOnly(const ol::mapi::Folder& f) override {
    const auto w = GetFldWrapper(f, false);
    return w && w->IsReadOnlyOnThis();
  }
  bool IsSynced(const ol::mapi::Folder& f) override {
    const auto w = GetFldWrapper(f, false);
    return w && w->IsSynced();
  }
  bool IsWrappable(const ol::mapi::Folder& f) override { return f.FolderKind() == 1; }
  std::shared_ptr<clsFolder> CreateFldWrap(const ol::mapi::Folder& f, bool, bool refresh) override {
    return FolderMonitorTesting::Wrap(*this, f, refresh);
  }
  bool IsSyncedWithComp(const ol::mapi::Folder& f, const clsComputer& c) override {
    const auto w = GetFldWrapper(f, false);
    return w && w->IsSyncedWithComp(c);
  }
  // Decides by the folder's default item type alone: 0, 4 and 5 give true, while the calendar,
  // contacts and tasks types give false.
  bool UseRDOitems(const ol::mapi::Folder& f) override {
    const int32_t type = f.DefaultItemType();
    return type == 0 || type == 4 || type == 5;
  }

  // Asks for the property's ID with false where SetNamedProp passes true, and takes an ID of 0 for
  // a property that is not there. A missing value then reads as False for type 2 and as empty text
  // for other types, so a test cannot tell "missing" from "False" or "".
  Variant GetNamedProp(const ol::mapi::Message& item, const std::string& name,
                       int32_t type) override {
    const ol::mapi::Utils utils(g_.machine());
    const int32_t id = utils.GetIDsFromNames(item, ol::kProgramSet, name, false);
    const Variant v =
        id ? utils.GetOneProp(item, static_cast<uint32_t>(id) | TypeOf(type)) : Variant();
    if (type == 2) return Variant(!v.IsEmpty() && v.ToBool());
    return Variant(v.IsEmpty() ? std::string() : v.ToString());
  }
  // The type picks the property tag as well as the conversion: a value written with type 2 goes
  // under a boolean tag, any other under a text tag. It must be read back with the same type, or
  // GetNamedProp looks under another tag.
  void SetNamedProp(const ol::mapi::Message& item, const std::string& name, const Variant& value,
                    int32_t type) override {
    const ol::mapi::Utils utils(g_.machine());
    const int32_t id = utils.GetIDsFromNames(item, ol::kProgramSet, name, true);
    utils.HrSetOneProp(item, static_cast<uint32_t>(id) | TypeOf(type),
                       type == 2 ? Variant(value.ToBool()) : Variant(value.ToString()), true);
  }
  std::string GetToviLMT(const ol::mapi::Message& item) override {
    return GetNamedProp(item, "kxToviLMT", 0).ToString();
  }
  // The ID and the type are joined as unsigned numbers and cast back at the end. Named MAPI
  // properties start at 0x8000 in the high word, so the resulting tag is negative as int32_t;
  // callers cast it to uint32_t before use.
  int32_t GetNamedPropTag(const ol::mapi::Folder& f, const std::string& name,
                          int32_t type) override {
    const ol::mapi::Utils utils(g_.machine());
    return static_cast<int32_t>(
        static_cast<uint32_t>(utils.GetIDsFromNames(f, ol::kProgramSet, name, true)) |
        TypeOf(type));
  }
  ol::mapi::Message FindItemInFolder(const std::string& id, const ol::mapi::Folder& f,
                                     bool&) override {
    // Noted before the search, so a test can tell that the deletion check got as far as looking
    // for the item, whatever the search finds.
    Note("FindItemInFolder(" + id + ")");
    // Hands back the folder's first item just to have something that is not Nothing. The folder
    // must hold at least one item for this to work.
    if (id == found_elsewhere) return f.Items().Item(1);
    for (const ol::mapi::Message& item : f.Items())
      if (GetItemID(item) == id) return item;
    return {};
  }
  void DeleteItem(const ol::mapi::Message& item, bool permanent) override {
    // Noted before the delete, while the subject can still be read from the item in its folder.
    // The permanent flag is recorded only; the delete below is the same for both values.
    Note("DeleteItem(" + item.Subject() + "," + Flag(permanent) + ")");
    item.Delete();
  }
  void DraftsItmRemoved(clsFolder& wrapper) override {
    Note("DraftsItmRemoved(" + wrapper.Folder().Name() + ")");
    // Runs the check at once, so a test sees the waiting entry start within the same delivery of
    // events.
    wrapper.CheckFldDeletions();
  }
  // Joins ID, folder path with type, and the current time with "#%" and lets the real writer send
  // it to the partners the folder is synced with. A failed ASSERT leaves the function early, so a
  // call with a partner list or during a merge fails the test and writes no message.
  void CreateItemDelMsg(const std::string& id, const ol::mapi::Folder& f, const PartnerList* comps,
                        bool during_merge) override {
    Note("CreateItemDelMsg(" + id + ")");
    ASSERT_EQ(comps, nullptr);
    ASSERT_FALSE(during_merge);
    g_.goProtProc->CreateMsgForAllSynced("ITMDEL",
                                         id + "#%" + CreateFolderPathAndType(f, false) + "#%" +
                                             os::date::FormatFixed(g_.machine().clock().Now()),
                                         &f);
  }
  void ProcessFldAdd(const ol::mapi::Folder& added, const ol::mapi::Folder& in) override {
    Note("ProcessFldAdd(" + added.Name() + "," + in.Name() + ")");
  }
  void MarkFldDelByTovi(const ol::mapi::Folder& f) override {
    Note("MarkFldDelByTovi(" + f.Name() + ")");
  }

  bool items_monitored = true;
  // An ID the search finds though the folder's table does not hold it.
  std::string found_elsewhere;
  // Default item types, not folder types: 2 here stops contact folders, which are added with
  // folder type 10.
  std::vector<int32_t> unmonitored;

 private:
  // Two kinds are told apart: type 2 is boolean, every other number is handled as text.
  static uint32_t TypeOf(int32_t type) { return type == 2 ? ol::pt::kBoolean : ol::pt::kString8; }
  void Note(const std::string& call) { calls_->push_back(call); }

  SrvGlobals& g_;
  CallLog calls_;
};

// Engine globals whose windows really show, so a scripted user answers them.
class EventsGlobals : public testing::TestSrvGlobals {
 public:
  using TestSrvGlobals::TestSrvGlobals;
  // The qualified call goes straight to SrvGlobals and past TestSrvGlobals, so the window opens
  // and a ScriptedUi can click it.
  void ShowToviWindow(forms::Form& form, WindowWait wait, WindowOnTop on_top) override {
    SrvGlobals::ShowToviWindow(form, wait, on_top);
  }
};

// This computer PC1 in LAN mode with the standard profile, monitoring on,
// the object model connected, and two partners whose message folders lie
// under C:\Out: PC2, with whom the folders of a test are synced, and PC3.
class WrapperWorld : public ::testing::Test {
 protected:
  // InitSharedGlobals runs first and the settings of the test follow, so that the values set here
  // are the ones that stand. The entry IDs tell the engine which folders are the special ones,
  // such as Drafts, whose removals are handled differently from those of other folders.
  WrapperWorld() {
    g_.InitSharedGlobals(false, "");
    g_.geConnectMode = 0;
    g_.gbCSmode = true;
    g_.gbMonitoring = true;
    g_.gbHasSyncFlds = true;
    g_.gofldmon = monitor_;
    g_.goOutl = std::make_shared<OutlookApplicationObject>(ol::Application::Open(pc_));
    g_.goRDOSession = w_.Session();
    g_.goProtProc = std::make_shared<clsProtocolProc>(g_);
    g_.goAppProc = services_->NewAppProcessor(g_);
    g_.goMailProc = services_->NewMailProcessor(g_);
    g_.gsInboxEntryID = s_.inbox.EntryID();
    g_.gsDraftsEntryID = s_.drafts.EntryID();
    g_.gsOutboxEntryID = s_.outbox.EntryID();
    g_.gsCalendarEntryID = s_.calendar.EntryID();
    pc2_ = Partner("L001", "PC2");
    pc3_ = Partner("L002", "PC3");
    g_.gaComputers = {pc2_, pc3_};
    // Building the services and partners may leave entries in the shared event list; a test
    // compares that list exactly and must start from an empty one.
    services_->events->clear();
  }
  // The globals share ownership of the monitor, and the monitor keeps a reference to the globals.
  // Letting go here leaves monitor_ as the fixture's own hold, which is destroyed before g_
  // because it is declared after it.
  ~WrapperWorld() override { g_.gofldmon.reset(); }

  // Gives the partner connect mode 0, as the globals have, and a save path under C:\Out. The
  // directory is made even if nothing is ever sent, because Messages lists it and a missing
  // directory would throw instead of giving an empty list.
  std::shared_ptr<clsComputer> Partner(const std::string& id, const std::string& name) {
    auto c = std::make_shared<clsComputer>(g_);
    c->ID(id);
    c->Name(name);
    c->ConnectMode(0);
    c->SavePathLAN("C:\\Out\\" + name);
    fs::create_directories(Out(name));
    return c;
  }
  // The host's view of the same place: drive C: of the simulated PC1 lies under PC1/C in the
  // temporary directory, so C:\Out\PC2 becomes PC1/C/Out/PC2.
  fs::path Out(const std::string& name) const { return tmp_.path() / "PC1/C/Out" / name; }
  // The first line of each message file written for the partner, in order.
  std::vector<std::string> Messages(const std::string& partner) const {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(Out(partner))) files.push_back(e.path());
    // A directory_iterator has no set order. Sorting by path makes the result repeatable, and it
    // is the file names that give the order of the messages.
    std::sort(files.begin(), files.end());
    std::vector<std::string> lines;
    for (const auto& f : files) {
      std::ifstream in(f);
      std::string line;
      std::getline(in, line);
      // The message files end their lines with CR LF; getline takes off the LF only, and a CR left
      // behind would make each exact comparison fail.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }

  // A wrapper in the registry; with an ID the folder is synced with PC2
  // (read-only here when asked).
  std::shared_ptr<clsFolder> Wrap(const ol::mapi::Folder& f, const std::string& id = "",
                                  bool read_only = false) {
    // Without an ID the folder gets a wrapper but no sync record. With one, the hidden item and
    // the partner's list are both written before the wrapper is made at the end, so it never meets
    // a half-synced folder.
    if (!id.empty()) {
      w_.NewHidden(f, "TovimerFolderID").Set("Body", id + (read_only ? "#" : "")).Save();
      const std::string list = ";" + id + ";";
      // The partner keeps its folders in three lists by item type. The mail list and the default
      // list grow, for example from ";PC10004;" to ";PC10004;PC10009;", while the contacts list is
      // replaced by the new entry. Tasks, calendar and notes all go to the default list.
      switch (f.DefaultItemType()) {
        case 0:
          pc2_->SyncMailFolders(
              pc2_->SyncMailFolders().empty() ? list : pc2_->SyncMailFolders() + id + ";");
          break;
        case 2:
          pc2_->SyncCntFolders(list);
          break;
        default:
          pc2_->SyncAppFolders(pc2_->SyncAppFolders().empty() ? list
                                                              : pc2_->SyncAppFolders() + id + ";");
      }
    }
    return FolderMonitorTesting::Wrap(*monitor_, f);
  }
  // Delivers the events posted so far and forgets the calls they made.
  void Settle() {
    // Delivery comes first: events still waiting would otherwise reach the wrappers after the
    // lists were cleared and be taken for results of the test's action. The log file is not
    // emptied; its length is remembered and NewLog reads on from there.
    Deliver();
    calls_->clear();
    services_->events->clear();
    log_mark_ = Log().size();
  }
  // Events are posted to the machine's loop, not handled inside the call that causes them. A test
  // that skips this sees no reaction of the wrapper.
  void Deliver() { pc_.loop().RunPending(); }
  void Advance(int64_t ms) { lan_.Advance(ms); }

  // Without an ID the item has no kxSCid property, which is how an item looks that the program has
  // not yet taken up. With one it passes for an item already known.
  ol::mapi::Message NewItem(const ol::mapi::Folder& f, const std::string& subject,
                            const std::string& id = "") {
    auto b = w_.NewItem(f);
    b.Set("Subject", subject);
    if (!id.empty()) b.Named(ol::kProgramSet, "kxSCid", id);
    return b.Save();
  }
  std::string Named(const ol::mapi::Message& item, const std::string& name, int32_t type = 0) {
    return monitor_->GetNamedProp(item, name, type).ToString();
  }
  std::string Hidden(const ol::mapi::Folder& f, const std::string& subject) {
    const auto item = f.HiddenItems().Item(subject);
    return item.IsNothing() ? "<none>" : item.Body();
  }
  void PutHidden(const ol::mapi::Folder& f, const std::string& subject, const std::string& body) {
    w_.NewHidden(f, subject).Set("Body", body).Save();
  }
  std::vector<std::string> Log() {
    return testing::ReadLines(pc_, g_.logFolder + "\\PC1_Tovimer.log", true);
  }
  // The log lines since the last Settle that hold the text.
  std::vector<std::string> NewLog(const std::string& text) {
    std::vector<std::string> out;
    const auto all = Log();
    // The smaller of mark and size is the start, so a log shorter than at the last Settle gives no
    // lines instead of an index past the end.
    for (size_t i = std::min(log_mark_, all.size()); i < all.size(); ++i)
      if (all[i].find(text) != std::string::npos) out.push_back(all[i]);
    return out;
  }
  std::string Now() const { return os::date::FormatFixed(pc_.clock().Now()); }
  // The monitor's calls that begin with the text.
  std::vector<std::string> Calls(const std::string& text) const {
    std::vector<std::string> out;
    for (const auto& call : *calls_)
      if (call.rfind(text, 0) == 0) out.push_back(call);
    return out;
  }

  // The members build on each other in this order: the LAN needs the directory, the machine the
  // LAN, the Outlook world and the globals the machine, the monitor the globals and the call log.
  // C++ initialises them as declared, so moving one up would use something not yet made.
  os::testing::TempDir tmp_;
  os::testing::Lan lan_{tmp_.path()};
  os::Machine& pc_ = lan_.AddMachine({.name = "PC1"});
  ol::testing::OutlookWorld w_{pc_};
  ol::testing::Standard s_ = w_.StandardProfile();
  std::shared_ptr<testing::FakeServices> services_ = std::make_shared<testing::FakeServices>();
  EventsGlobals g_{pc_, services_};
  CallLog calls_ = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<EventMonitor> monitor_ = std::make_shared<EventMonitor>(g_, calls_);
  std::shared_ptr<clsComputer> pc2_, pc3_;
  size_t log_mark_ = 0;
};

// ---------------------------------------------------------------------------
// Item events

class ItemEventTest;

// One row of the table below. What arrange causes is delivered and forgotten; calls, logged and
// check describe only what follows from act. A row gives the calls in exact order, and a null
// check means there is nothing more to look at.
struct ItemCase {
  const char* name;
  // Wraps the folders and makes the items; their events are delivered
  // before the action.
  std::function<void(ItemEventTest&)> arrange;
  std::function<void(ItemEventTest&)> act;
  std::vector<std::string> calls;
  const char* logged;  // a line the action's events log, or empty
  std::function<void(ItemEventTest&)> check;
};
// Without this GoogleTest would print a failing case as raw bytes. It is found through the
// namespace of ItemCase and so has to stay in the same one.
void PrintTo(const ItemCase& c, std::ostream* os) { *os << c.name; }

// The functions in the table are not members of the fixture, so the protected members they use are
// made public here. A new case that needs another member has to add it to this list.
class ItemEventTest : public WrapperWorld, public ::testing::WithParamInterface<ItemCase> {
 public:
  using WrapperWorld::Advance;
  using WrapperWorld::g_;
  using WrapperWorld::monitor_;
  using WrapperWorld::Named;
  using WrapperWorld::NewItem;
  using WrapperWorld::PutHidden;
  using WrapperWorld::s_;
  using WrapperWorld::w_;
  using WrapperWorld::Wrap;

  // These two carry objects from one function of a case to the next: arrange makes the item, act
  // changes it, check reads it. A move gives a new message, which is why such cases assign item
  // again.
  ol::mapi::Message item;
  ol::mapi::Folder other;
};

TEST_P(ItemEventTest, HandlesTheEvent) {
  const ItemCase& c = GetParam();
  c.arrange(*this);
  Settle();
  c.act(*this);
  // The action has only posted its events so far. A call noted here would mean that the wrapper
  // ran inside the store operation itself.
  EXPECT_THAT(*calls_, IsEmpty()) << "handled inside the call";
  Deliver();
  EXPECT_THAT(*calls_, ElementsAreArray(c.calls));
  // Tests for an empty string, so a case without a log line must give "" and not a null pointer.
  // The line must appear exactly once, which also catches an event handled twice.
  if (*c.logged) {
    EXPECT_THAT(NewLog(c.logged), SizeIs(1)) << c.logged;
  }
  if (c.check) c.check(*this);
}

const ItemCase kItemCases[] = {
    {"MonitoringOffQueuesWithoutTheTimer",
     [](ItemEventTest& t) {
       t.Wrap(t.s_.inbox);
       // Switched off only after the folder is wrapped, so the wrapper is listening and the add
       // arrives. It is still queued, but with the third argument True, the one case in this table
       // where that happens.
       t.g_.gbMonitoring = false;
     },
     [](ItemEventTest& t) { t.NewItem(t.s_.inbox, "Offers"); },
     {"SetFldToBeMonitored(Inbox,False,True)"},
     "clsFolder.mordoItems_ItemAdd: item: Offers in folder: Inbox: ",
     nullptr},
    {"ReadOnlyWithMonitoringOffIsLeftAlone",
     [](ItemEventTest& t) {
       t.Wrap(t.s_.tasks, "PC20001", true);
       // With monitoring off, the add to the read-only folder causes neither a delete nor a queue
       // entry; the item count of 1 in the check shows that the item stayed.
       t.g_.gbMonitoring = false;
     },
     [](ItemEventTest& t) { t.item = t.NewItem(t.s_.tasks, "Call"); },
     {},
     "",
     [](ItemEventTest& t) { EXPECT_EQ(t.s_.tasks.Items().Count(), 1); }},
    {"AnItemRestoredIntoAReadOnlyFolderStays",
     [](ItemEventTest& t) {
       t.Wrap(t.s_.tasks, "PC20001", true);
       // The flag covers one add: the handler that sees it lets the item stay and clears it, as
       // the check shows. The next item added would again be treated as unwanted.
       t.g_.gbRestoringROItem = true;
     },
     [](ItemEventTest& t) { t.NewItem(t.s_.tasks, "Call"); },
     {},
     "",
     [](ItemEventTest& t) {
       EXPECT_FALSE(t.g_.gbRestoringROItem);
       EXPECT_EQ(t.s_.tasks.Items().Count(), 1);
     }},
    {"TheDuplicatesFolderIsNeverQueued",
     [](ItemEventTest& t) {
       // Written by hand instead of through Wrap's ID argument, which would also enter "dupitems"
       // in PC2's list of synced mail folders.
       t.PutHidden(t.s_.projects, "TovimerFolderID", "dupitems");
       t.Wrap(t.s_.projects);
     },
     [](ItemEventTest& t) {
       t.item = t.w_.NewItem(t.s_.projects)
                    .Set("Subject", "Twin")
                    .Named(ol::kProgramSet, "DelByTovi", "true")
                    .Save();
     },
     {},
     "",
     [](ItemEventTest& t) { EXPECT_EQ(t.Named(t.item, "DelByTovi"), "true"); }},
    {"AnOldAppointmentMovedInGetsAMarkFiveYearsBack",
     [](ItemEventTest& t) {
       t.other = t.w_.User().AddFolder(t.s_.personalRoot, "Team", Variant(9));
       t.item = t.NewItem(t.other, "Review");
       // Three days pass between making the appointment and moving it, so on arrival it is clearly
       // an old item and not a new one. The 1000LL makes the last multiplication 64-bit.
       t.Advance(3 * 24 * 3600 * 1000LL);
       t.Wrap(t.s_.calendar, "PC10001");
     },
     [](ItemEventTest& t) { t.item = t.w_.User().Move(t.item, t.s_.calendar); },
     // The new mark is a save, whose change event queues the folder again.
     {"SetFldToBeMonitored(Calendar,False,False)", "SetFldToBeMonitored(Calendar,True,False)"},
     "clsFolder.mordoItems_ItemAdd: item: Review in folder: Calendar: PC10001",
     [](ItemEventTest& t) { EXPECT_EQ(t.Named(t.item, "kxToviLMT"), "3/4/2019 9:00:00 AM"); }},
    {"AnOldNoteMovedInKeepsItsMark",
     [](ItemEventTest& t) {
       t.other = t.w_.User().AddFolder(t.s_.personalRoot, "Old notes", Variant(12));
       t.item = t.w_.NewItem(t.other)
                    .Set("Subject", "Idea")
                    .Named(ol::kProgramSet, "kxToviLMT", "2/1/2024 8:00:00 AM")
                    .Save();
       t.Advance(3 * 24 * 3600 * 1000LL);
       t.Wrap(t.s_.notes, "PC10002");
     },
     [](ItemEventTest& t) { t.item = t.w_.User().Move(t.item, t.s_.notes); },
     {"SetFldToBeMonitored(Notes,False,False)"},
     "",
     [](ItemEventTest& t) { EXPECT_EQ(t.Named(t.item, "kxToviLMT"), "2/1/2024 8:00:00 AM"); }},
    {"ANewItemClearsTheProgramsDeleteMark",
     [](ItemEventTest& t) { t.Wrap(t.s_.projects, "PC10003"); },
     [](ItemEventTest& t) {
       t.item = t.w_.NewItem(t.s_.projects)
                    .Set("Subject", "Back")
                    .Named(ol::kProgramSet, "DelByTovi", "true")
                    .Save();
     },
     // The cleared mark is a save of an item without ID: queued again.
     {"SetFldToBeMonitored(Projects,False,False)", "SetFldToBeMonitored(Projects,True,False)"},
     "",
     [](ItemEventTest& t) { EXPECT_EQ(t.Named(t.item, "DelByTovi"), ""); }},
    {"AnItemTypeNotMonitoredIsNotQueued",
     [](ItemEventTest& t) {
       t.Wrap(t.s_.projects, "PC10003");
       t.monitor_->items_monitored = false;
     },
     [](ItemEventTest& t) { t.NewItem(t.s_.projects, "Off"); },
     {},
     "Item type = RDOMail not supported or item type is not activated; no item_add processed in "
     "folder Projects: PC10003",
     nullptr},
    {"AReadStateChangeWithoutNewSaveTimeMarksTheItem",
     [](ItemEventTest& t) {
       t.g_.settings.SyncMailUnreadFlag = true;
       t.Wrap(t.s_.inbox, "PC10004");
       t.item = t.NewItem(t.s_.inbox, "Invoice", "PC1_000001");
       // The mail is first read, and that change is delivered before the action. Marking it unread
       // 11 seconds later is then a change of its own, well apart from the last save.
       t.w_.User().MarkRead(t.item);
       t.Advance(11000);
     },
     [](ItemEventTest& t) { t.w_.Other().MarkRead(t.item, false); },
     {"SetFldToBeMonitored(Inbox,True,False)"},
     "items UNREAD flag has changed. Item: Invoice in folder: Inbox",
     [](ItemEventTest& t) { EXPECT_EQ(t.Named(t.item, "kxInspect", 2), "True"); }},
    // Two mails read right after their change: each mark is a save, which
    // the store reports again; it is written once, not at each report.
    {"ReadStateChangesRightAfterAChangeMarkEachItemOnce",
     [](ItemEventTest& t) {
       t.g_.settings.SyncMailUnreadFlag = true;
       t.Wrap(t.s_.inbox, "PC10004");
       // UnRead and kxUnread both start as true, so the stored state agrees with the mail and the
       // only difference the handler can find is the reading done in the action.
       for (const char* subject : {"Invoice", "Receipt"}) {
         t.item = t.w_.NewItem(t.s_.inbox)
                      .Set("Subject", subject)
                      .Set("UnRead", true)
                      .Named(ol::kProgramSet, "kxSCid", std::string("PC1_") + subject)
                      .Named(ol::kProgramSet, "kxUnread", Variant(true))
                      .Save();
       }
     },
     [](ItemEventTest& t) {
       for (const ol::mapi::Message& m : t.s_.inbox.Items()) t.w_.User().MarkRead(m);
     },
     // Each read mark, then each mark's own save.
     {"SetFldToBeMonitored(Inbox,True,False)", "SetFldToBeMonitored(Inbox,True,False)",
      "SetFldToBeMonitored(Inbox,True,False)", "SetFldToBeMonitored(Inbox,True,False)"},
     "",
     [](ItemEventTest& t) {
       for (const ol::mapi::Message& m : t.s_.inbox.Items())
         EXPECT_EQ(t.Named(m, "kxInspect", 2), "True") << m.Subject();
     }},
    {"AReadStateChangeIsNotQueuedWhenReadStatesDoNotTravel",
     [](ItemEventTest& t) {
       // The same steps as the case that marks the item, but without SyncMailUnreadFlag. The
       // change is then neither marked nor queued, so this setting alone makes the difference.
       t.Wrap(t.s_.inbox, "PC10004");
       t.item = t.NewItem(t.s_.inbox, "Invoice", "PC1_000001");
       t.w_.User().MarkRead(t.item);
       t.Advance(11000);
     },
     [](ItemEventTest& t) { t.w_.Other().MarkRead(t.item, false); },
     {},
     "",
     [](ItemEventTest& t) { EXPECT_EQ(t.Named(t.item, "kxInspect", 2), "False"); }},
    {"AReminderChangeMarksTheItem",
     [](ItemEventTest& t) {
       t.g_.settings.SyncAppReminders = t.g_.settings.SyncAppRemChanges = true;
       t.Wrap(t.s_.tasks, "PC10005");
       t.item = t.NewItem(t.s_.tasks, "Report", "PC1_000002");
       // This edit belongs to the arrangement: its event is delivered and its calls forgotten
       // before the action. What stays is a reminder that differs from the state last sent.
       t.w_.Other().Edit(t.item, {{"ReminderSet", true}});
       t.Advance(11000);
     },
     // A later event without a new modification time finds the reminder
     // apart from what was last sent.
     [](ItemEventTest& t) { t.w_.Other().MarkRead(t.item); },
     {"SetFldToBeMonitored(Tasks,True,False)"},
     "item REMINDER has changed. Item: Report in folder: Tasks",
     [](ItemEventTest& t) { EXPECT_EQ(t.Named(t.item, "kxInspect", 2), "True"); }},
    {"AChangedItemWithoutIDIsQueuedAtOnce",
     [](ItemEventTest& t) {
       t.Wrap(t.s_.tasks, "PC10005");
       // No ID is given here. Such an item has not gone to any partner yet, so there is no sent
       // state to compare with, and the folder is queued at the first change.
       t.item = t.NewItem(t.s_.tasks, "Report");
       t.Advance(11000);
     },
     [](ItemEventTest& t) {
       t.w_.Other().Edit(t.item, {{"ReminderSet", true}});
     },
     {"SetFldToBeMonitored(Tasks,True,False)"},
     "",
     nullptr},
    {"AChangeInAReadOnlyFolderIsIgnored",
     [](ItemEventTest& t) {
       // Made before the folder is wrapped. With the read-only wrapper in place the add would be
       // taken for an item dropped in by the user and deleted, and there would be nothing left to
       // edit.
       t.item = t.NewItem(t.s_.tasks, "Report", "PC2_000009");
       t.Wrap(t.s_.tasks, "PC20001", true);
     },
     [](ItemEventTest& t) {
       t.w_.User().Edit(t.item, {{"Subject", "Report 2"}});
     },
     {},
     "clsFolder.mordoItems_ItemChange:  PC2_000009: folder Tasks is READ ONLY, ItemChange event "
     "ignored",
     nullptr},
    {"ARemovalFromTheSyncedDraftsRunsTheDeletionCheck",
     [](ItemEventTest& t) {
       t.Wrap(t.s_.drafts, "PC10006");
       t.item = t.NewItem(t.s_.drafts, "Draft", "PC1_000003");
       // The list must name the ID before the item goes, since the check reports only what the
       // list holds and the folder does not. The clock stands at 9:00, so the waiting entry is
       // written as PC1_000003*9:0, hour and minute without padding.
       t.PutHidden(t.s_.drafts, "AllitemIDs", ";PC1_000003;");
     },
     [](ItemEventTest& t) { t.w_.Other().Remove(t.item); },
     {"DraftsItmRemoved(Drafts)"},
     "clsFolder.CheckFldDeletions: latency time starts for item PC1_000003*9:0;",
     nullptr},
    {"ARemovalElsewhereDoesNothing",
     [](ItemEventTest& t) {
       t.Wrap(t.s_.projects, "PC10003");
       t.item = t.NewItem(t.s_.projects, "Gone", "PC1_000004");
     },
     [](ItemEventTest& t) { t.w_.Other().Remove(t.item); },
     {},
     "clsFolder.mordoItems_ItemRemove: item removed from Projects: PC10003",
     nullptr},
};

// The case names become test names, so each must be unique and made of letters and digits only.
INSTANTIATE_TEST_SUITE_P(Cases, ItemEventTest, ::testing::ValuesIn(kItemCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WrapperWorld, TheFoldersEventsReachTheWrapperWhileItLives) {
  // Made directly and not through the monitor's registry, which would keep a second reference. The
  // reset below then really destroys the wrapper, and the second item finds no listener: the list
  // still holds just the first call.
  auto notes = std::make_shared<clsFolder>(g_);
  notes->SetFolder(s_.notes, false);
  NewItem(s_.notes, "first");
  EXPECT_THAT(*calls_, IsEmpty());
  Deliver();
  EXPECT_THAT(*calls_, ElementsAre("SetFldToBeMonitored(Notes,False,False)"));
  notes.reset();
  NewItem(s_.notes, "second");
  Deliver();
  EXPECT_THAT(*calls_, SizeIs(1));
}

TEST_F(WrapperWorld, AnItemDroppedIntoAReadOnlyFolderIsDeletedAfterOneMessagePerRun) {
  Wrap(s_.tasks, "PC20001", true);
  Settle();
  // The script must be in place before events are delivered, because the window opens inside the
  // handler and waits for its answer there. Ticking the box is what keeps the window away for the
  // second item.
  forms::testing::ScriptedUi user(pc_);
  user.On("frmMessage").Check("chkBox").Click("cmdOk");
  NewItem(s_.tasks, "First");
  Deliver();
  NewItem(s_.tasks, "Second");
  Deliver();
  EXPECT_THAT(*calls_, ElementsAre("DeleteItem(First,False)", "DeleteItem(Second,False)"));
  EXPECT_EQ(s_.tasks.Items().Count(), 0);
  const auto shown = user.ShownNamed("frmMessage");
  ASSERT_THAT(shown, SizeIs(1));
  EXPECT_EQ(shown[0].Text("lblMessage"),
            "Folder Tasks has been synchronized as Read-Only so adding items is not possible. "
            "Tovimer will delete the new item!");
  EXPECT_THAT(NewLog("clsFolder.mordoItems_ItemAdd: folder Tasks is READ ONLY, Item will be "
                     "deleted"),
              SizeIs(2));
}

// The program made an item and deleted it for good before its add was told:
// the add leaves the item and its delete mark as they are.
TEST_F(WrapperWorld, AnAddToldAfterTheItemWasDeletedLeavesItsDeleteMark) {
  Wrap(s_.calendar, "PC10001");
  Settle();
  const ol::mapi::Message copy = NewItem(s_.calendar, "Received copy");
  monitor_->SetNamedProp(copy, "DelByTovi", Variant("1"), 0);
  // The add event is already posted but not delivered. This delete takes the item out of the
  // calendar and into Deleted Items, so the handler later gets an add for an item that is
  // elsewhere.
  copy.Delete();
  Deliver();
  ASSERT_EQ(s_.deleted.Items().Count(), 1);
  EXPECT_EQ(monitor_->GetNamedProp(s_.deleted.Items().Item(1), "DelByTovi", 0).ToString(), "1");
  EXPECT_THAT(NewLog("clsFolder.mordoItems_ItemAdd: item Received copy is no longer in folder "
                     "Calendar"),
              SizeIs(1));
}

TEST_F(WrapperWorld, AFailedLookupOfTheAddedItemIsLoggedOrReported) {
  struct Case {
    int32_t code;
    std::string logged;
  } cases[] = {
      {ol::hr::kNotFound, "clsFolder.mordoItems_ItemAdd: automation error 271 ignored"},
      {ol::hr::kCannotSave,
       "clsFolder.mordoItems_ItemAdd: error 287 ignored, save is not possible"},
      {ol::hr::kCallFailed, "in proc: clsFolder.mordoItems_ItemAdd."},
  };
  Wrap(s_.calendar, "PC10001");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    Settle();
    const auto item = NewItem(s_.calendar, "Meeting");
    // Armed after the item is saved and bound to its entry ID, with a count of one, so the failure
    // hits the handler's lookup and not the making of the item. The first two codes are logged as
    // ignored; the third goes through the general error report.
    w_.Faults().Fail(ol::Op::Open, c.code, 1, item.EntryID());
    Deliver();
    EXPECT_THAT(NewLog(c.logged), SizeIs(1));
    EXPECT_THAT(*calls_, IsEmpty());
  }
}

// The store reports one save twice: the repeat is dropped while the folder
// waits in the queue. Once the folder's inspection has run, the same report
// may be the person's edit right after it: logged once, queued again.
TEST_F(WrapperWorld, ARepeatedChangeEventWithinTwoSecondsIsLoggedOnceAndQueuedOnceInspected) {
  Wrap(s_.projects);
  const auto item = NewItem(s_.projects, "Plan", "PC1_000007");
  Settle();
  const std::string line =
      "clsFolder.mordoItems_ItemChange: PC1_000007: Plan in folder: Projects:  ; kxToviLMT = ";
  // The clock does not move between the two edits, so the second event falls within the two
  // seconds of the first and, with the folder still queued, leaves neither a log line nor a call.
  for (const char* body : {"one", "two"}) {
    w_.User().Edit(item, {{"Body", body}});
    Deliver();
  }
  EXPECT_THAT(NewLog(line), SizeIs(1));
  EXPECT_THAT(*calls_, SizeIs(1)) << "the repeat while queued";
  // Takes the folder out of the queue as an inspection does. The next edit is still within the two
  // seconds, so it is queued again but not logged a second time.
  g_.gsFldsToInspect = ";";
  w_.User().Edit(item, {{"Body", "three"}});
  Deliver();
  EXPECT_THAT(NewLog(line), SizeIs(1));
  EXPECT_THAT(*calls_, SizeIs(2)) << "the repeat after the inspection";
  // Three seconds are past the limit of two. The edit after it counts as new and is logged and
  // queued, even though the folder has been waiting since the edit before.
  Advance(3000);
  w_.User().Edit(item, {{"Body", "four"}});
  Deliver();
  EXPECT_THAT(NewLog(line), SizeIs(2));
  EXPECT_THAT(*calls_, SizeIs(3));
}

// ---------------------------------------------------------------------------
// Folder events and structure changes

TEST_F(WrapperWorld, ARenamedSyncedFolderTellsItsPartnersAndRefreshesTheTree) {
  auto inbox = Wrap(s_.inbox);
  const auto sub = w_.User().AddFolder(s_.projects, "2013");
  const auto deeper = w_.User().AddFolder(sub, "Q1");
  auto projects = Wrap(s_.projects, "PC10008");
  Wrap(sub);
  Wrap(deeper);
  Settle();

  w_.User().RenameFolder(s_.projects, "Projects 2013");
  // Called directly, without delivering the rename event: the wrapper finds the new name by
  // comparing with the one it knew. One call sends the message, stores the new name, updates the
  // parent's list and rewrites the stored paths of the folders below.
  EXPECT_TRUE(projects->IsFldRenamed());
  EXPECT_THAT(Messages("PC2"), ElementsAre("FLDREN#$PC10008#%Projects#%Projects 2013"));
  EXPECT_THAT(Messages("PC3"), IsEmpty());
  EXPECT_EQ(Hidden(s_.projects, "kxFldName"), "Projects 2013");
  EXPECT_EQ(Hidden(s_.inbox, "kxSubFldNames"), ";Projects 2013;");
  EXPECT_EQ(Hidden(s_.projects, "kxPrevFldPath"),
            "Personal Folders0#$Inbox0#$Projects 20130#*PC10008");
  // Each level is the folder's name followed by its item type, so the mail folder "2013" appears
  // as "20130" and "Q1" as "Q10". After "#*" comes the sync ID, or "--" for a folder that is not
  // synced.
  EXPECT_EQ(Hidden(deeper, "kxPrevFldPath"),
            "Personal Folders0#$Inbox0#$Projects 20130#$20130#$Q10#*--");
  EXPECT_THAT(NewLog("clsFolder.IsFldRenamed: SYNCED folder Projects has been renamed to Projects "
                     "2013"),
              SizeIs(1));

  // Known now: the next inspection finds nothing.
  EXPECT_FALSE(projects->IsFldRenamed());
  EXPECT_THAT(Messages("PC2"), SizeIs(1));
  (void)inbox;
}

TEST_F(WrapperWorld, AnUnsyncedOrTopLevelFolderSendsNoRename) {
  Wrap(s_.inbox);
  auto projects = Wrap(s_.projects);
  auto root = Wrap(s_.personalRoot);
  w_.User().RenameFolder(s_.projects, "Old projects");
  // The rename is found and the new name stored, but without a sync ID there is no partner to
  // tell. For the top-level folder the answer is false from the start.
  EXPECT_TRUE(projects->IsFldRenamed());
  EXPECT_EQ(Hidden(s_.projects, "kxFldName"), "Old projects");
  EXPECT_FALSE(root->IsFldRenamed());
  EXPECT_THAT(Messages("PC2"), IsEmpty());
}

class MarkAllReadTest : public WrapperWorld {
 protected:
  void SetUp() override {
    g_.settings.SyncMailUnreadFlag = true;
    // The mails exist before the wrappers do, so the Inbox wrapper starts with a count of 40 and
    // gets no add events for them.
    for (int i = 0; i < 40; ++i)
      mails_.push_back(w_.NewItem(s_.inbox)
                           .Set("Subject", "Mail " + std::to_string(i))
                           .Set("UnRead", true)
                           .Save());
    Wrap(s_.personalRoot);  // the Inbox's changes arrive at its parent
    inbox_ = Wrap(s_.inbox, "PC10009");
    pc3_->SyncMailFolders(";PC10099;");  // PC3 shares other mail only
    Settle();
  }
  void MarkRead(int from, int to, bool read = true) {
    for (int i = from; i < to; ++i) w_.User().MarkRead(mails_[i], read);
    Deliver();
  }
  std::vector<ol::mapi::Message> mails_;
  std::shared_ptr<clsFolder> inbox_;
};

TEST_F(MarkAllReadTest, AllMailsMarkedReadAtOnceGoToTheSyncedPartnerOnly) {
  EXPECT_EQ(inbox_->UnreadItemsCnt(), 40);
  // The user's reading, one mail after another, changes the count by one.
  MarkRead(0, 10);
  EXPECT_THAT(Messages("PC2"), IsEmpty());
  // The count stays at 40 although ten mails are read: single changes do not move it. That keeps
  // the drop to 0 below measurable from 40.
  EXPECT_EQ(inbox_->UnreadItemsCnt(), 40);

  // All at once: the events find the count down from 40 to 0.
  for (auto& m : mails_) m.UnRead(false);
  // All flags are set first, then all mails saved, and only then are events delivered. The first
  // event to arrive already finds no unread mail left, which is what tells marking all from
  // reading one by one.
  for (auto& m : mails_) m.Save();
  Deliver();
  EXPECT_THAT(Messages("PC2"), ElementsAre("MAIRAL#$Personal Folders0#$Inbox0#*PC10009"));
  EXPECT_THAT(Messages("PC3"), IsEmpty());
  EXPECT_EQ(inbox_->UnreadItemsCnt(), 0);
  EXPECT_THAT(*services_->events, Contains("ResetAllUnreadItemProps(Inbox)"));
  EXPECT_THAT(*calls_, Contains("SetFldToBeMonitored(Inbox,False,False)"));
}

TEST_F(MarkAllReadTest, TwentyMailsMarkedUnreadAreSavedAgain) {
  for (auto& m : mails_) m.UnRead(false);
  for (auto& m : mails_) m.Save();
  Deliver();
  // A minute passes after the first round of saves, so that the modification times compared below
  // show which mails were saved again.
  Advance(60000);
  Settle();
  for (int i = 0; i < 20; ++i) w_.Other().MarkRead(mails_[i], false);
  Deliver();
  EXPECT_EQ(inbox_->UnreadItemsCnt(), 20);
  EXPECT_THAT(NewLog("clsFolder.mordoSubFlds_FolderChange: 20 items in folder Inbox are marked "
                     "as Unread"),
              SizeIs(1));
  const Date now = pc_.clock().Now();
  for (int i = 0; i < 40; ++i) {
    const Date saved = mails_[i].LastModificationTime();
    // Marking unread by Other leaves the modification time alone, so a fresh time comes from the
    // program's own save. The first 20 mails must have one, within a second of now, and the other
    // 20 must not.
    EXPECT_EQ(saved >= now.AddSeconds(-1), i < 20) << i;
  }
  EXPECT_THAT(Messages("PC2"), SizeIs(1));  // the earlier mark-all only
}

TEST_F(WrapperWorld, SubFoldersAddedAreHandedOnInOnePass) {
  auto inbox = Wrap(s_.inbox, "PC10011");
  Settle();
  w_.User().AddFolder(s_.inbox, "Clients");
  w_.User().AddFolder(s_.inbox, "Suppliers");
  Deliver();
  EXPECT_THAT(*calls_, Contains("SetFldToBeMonitored(Inbox,False,False)"));
  calls_->clear();
  // Both folders were added before this call, and one pass hands on each of them in the order they
  // were added.
  EXPECT_TRUE(inbox->IsSubFldAdded());
  EXPECT_THAT(*calls_,
              ElementsAre("ProcessFldAdd(Clients,Inbox)", "ProcessFldAdd(Suppliers,Inbox)"));
  EXPECT_THAT(NewLog("clsFolder.IsSubFldAdded: folder added = "), SizeIs(2));
}

TEST_F(WrapperWorld, AMismatchWithoutNewSubFoldersOnlyRefreshesTheList) {
  const auto clients = w_.User().AddFolder(s_.inbox, "Clients");
  auto inbox = Wrap(s_.inbox);
  EXPECT_EQ(Hidden(s_.inbox, "kxSubFldNames"), ";Projects;Clients;");
  // Deleted after the list was stored, so the list names a folder that is gone. The difference
  // contains nothing new, so the answer is false and only the list is rewritten.
  w_.User().Delete(clients);
  Settle();
  EXPECT_FALSE(inbox->IsSubFldAdded());
  EXPECT_THAT(*calls_, IsEmpty());
  EXPECT_EQ(Hidden(s_.inbox, "kxSubFldNames"), ";Projects;");
  EXPECT_THAT(NewLog("refreshing subfolder names because of mismatch"), SizeIs(1));
}

TEST_F(WrapperWorld, ASubFolderOfAnUnmonitoredTypeRefreshesTheList) {
  auto root = Wrap(s_.personalRoot);
  Settle();
  // Set after the root is wrapped; the folder added next has folder type 10, whose items are of
  // type 2. It is not handed on, but its name enters the list, so it no longer counts as a
  // difference.
  monitor_->unmonitored = {2};
  w_.User().AddFolder(s_.personalRoot, "Leads", Variant(10));
  EXPECT_FALSE(root->IsSubFldAdded());
  EXPECT_THAT(*calls_, IsEmpty());
  EXPECT_THAT(Hidden(s_.personalRoot, "kxSubFldNames"), HasSubstr(";Leads;"));
  EXPECT_THAT(
      NewLog("clsFolder.IsSubFldAdded: the added folder: Leads foldertype is not monitored"),
      SizeIs(1));
}

TEST_F(WrapperWorld, ASubFolderAddedToAReadOnlyFolderIsDeleted) {
  Wrap(s_.tasks, "PC20001", true);
  Settle();
  forms::testing::ScriptedUi user(pc_);
  user.On("frmMessage").Click("cmdOk");
  w_.User().AddFolder(s_.tasks, "Mine");
  Deliver();
  EXPECT_THAT(*calls_, Contains("MarkFldDelByTovi(Mine)"));
  // The parent is not queued either: an inspection would find a subfolder that is already being
  // taken away.
  EXPECT_THAT(*calls_, Not(Contains(HasSubstr("(Tasks,"))));
  EXPECT_EQ(s_.tasks.Folders().Count(), 0);
  EXPECT_THAT(user.ShownNamed("frmMessage"), SizeIs(1));
}

TEST_F(WrapperWorld, FolderChangesOfDeletedItemsAndOutbox) {
  Wrap(s_.personalRoot);
  Settle();
  const auto mail = NewItem(s_.outbox, "Sending");
  Deliver();
  // Arriving in the Outbox must not start the timer. It is set only after the delete below, so the
  // second expectation cannot be met by something left over from the first step.
  EXPECT_FALSE(g_.timers().IsTimerSet("ItemDeleted"));
  mail.Delete();
  Deliver();
  EXPECT_TRUE(g_.timers().IsTimerSet("ItemDeleted"));
  // Neither is queued for inspection.
  EXPECT_THAT(*calls_, IsEmpty());
}

// ---------------------------------------------------------------------------
// Deletion check

class DeletionCheckTest : public WrapperWorld {
 protected:
  void SetUp() override {
    tasks_ = Wrap(s_.tasks, "PC10012");
    for (const char* id : {"PC1_000001", "PC1_000002", "PC1_000003"})
      items_.push_back(NewItem(s_.tasks, id, id));
    Settle();
  }
  // To that time of day, on this or the next day.
  void AdvanceTo(int hour, int minute) {
    // Works in minutes of the day and adds a day if the target is not later than now: from 9:00 to
    // 0:01 it is 1441 - 540 = 901 minutes. The seconds already gone are taken off, so it ends on
    // the full minute. A target equal to now means a whole day.
    const Date now = pc_.clock().Now();
    int64_t target = hour * 60 + minute, current = now.Hour() * 60 + now.Minute();
    if (target <= current) target += 24 * 60;
    Advance((target - current) * 60000 - now.Second() * 1000);
  }
  std::string Ids() { return Hidden(s_.tasks, "AllitemIDs"); }

  std::shared_ptr<clsFolder> tasks_;
  std::vector<ol::mapi::Message> items_;
};

TEST_F(DeletionCheckTest, AMissingItemIsReportedOnceItsFiveMinutesArePast) {
  // The first check has nothing to compare with; it stores the IDs it finds and reports no
  // deletion.
  tasks_->CheckFldDeletions();
  EXPECT_EQ(Ids(), ";PC1_000001;PC1_000002;PC1_000003;");
  EXPECT_THAT(NewLog("no previous ids saved yet in folder Tasks"), SizeIs(1));

  w_.Other().Remove(items_[1]);
  AdvanceTo(10, 1);
  tasks_->CheckFldDeletions();
  EXPECT_EQ(Ids(), ";PC1_000001;PC1_000003;PC1_000002*10:1;");
  // At 10:06 the entry of 10:01 is exactly five minutes old, which is not yet enough. At 10:07 it
  // is six, and then the message goes out and the entry leaves the list.
  AdvanceTo(10, 6);
  tasks_->CheckFldDeletions();
  EXPECT_EQ(Ids(), ";PC1_000001;PC1_000003;PC1_000002*10:1;");
  EXPECT_THAT(Messages("PC2"), IsEmpty());

  AdvanceTo(10, 7);
  tasks_->CheckFldDeletions();
  EXPECT_EQ(Ids(), ";PC1_000001;PC1_000003;");
  EXPECT_THAT(Messages("PC2"),
              ElementsAre("ITMDEL#$PC1_000002#%Personal Folders0#$Tasks3#*PC10012#%" + Now()));
  EXPECT_THAT(Messages("PC3"), IsEmpty());
  EXPECT_THAT(NewLog("clsFolder.CheckFldDeletions: 1 items were deleted in folder Tasks"),
              SizeIs(1));

  tasks_->CheckFldDeletions();
  EXPECT_THAT(NewLog("clsFolder.CheckFldDeletions: no extra deletions in folder Tasks"), SizeIs(1));
}

// The IDs are brought up from the store's changes and read again only at
// the hourly check: a read armed to fail shows when.
TEST_F(DeletionCheckTest, AFolderWhoseIdsStayIsNotReadAgain) {
  tasks_->CheckFldDeletions();
  const auto read_fails = [&] {
    w_.Faults().Fail(ol::Op::Restrict, ol::hr::kCallFailed, 1, s_.tasks.EntryID());
  };
  // Tells whether the check read the table: with the failure armed, a read leaves one more error
  // line in the log than before, and no new line means no read.
  const auto read = [&] {
    const size_t errors = NewLog("clsFolder.GetAllIdsInFld: error# (ns)").size();
    tasks_->CheckFldDeletions();
    const bool failed = NewLog("clsFolder.GetAllIdsInFld: error# (ns)").size() > errors;
    // If no read took place the failure is still armed and would strike a later step, so it is
    // always taken back here.
    w_.Faults().Clear();
    // A failed read starts the waits: the next finds the items again.
    if (failed) tasks_->CheckFldDeletions();
    return failed;
  };
  read_fails();
  w_.Other().Edit(items_[0], {{"Body", Variant("changed")}});
  EXPECT_FALSE(read()) << "another property changed";
  EXPECT_THAT(NewLog("no extra deletions in folder Tasks"), SizeIs(1));
  read_fails();
  g_.gbCheckAllFlds = true;
  EXPECT_TRUE(read()) << "the hourly check";
  g_.gbCheckAllFlds = false;
  EXPECT_EQ(Ids(), ";PC1_000001;PC1_000002;PC1_000003;");
  read_fails();
  w_.Other().Remove(items_[1]);
  EXPECT_FALSE(read()) << "an item removed";
  // The removal is known from the store's changes alone. The ID moves behind the present ones and
  // gets the current time, 9:00, as the start of its wait.
  EXPECT_EQ(Ids(), ";PC1_000001;PC1_000003;PC1_000002*9:0;");
  // As the receiver replaces a changed item: a new record, last.
  read_fails();
  w_.Other().Remove(items_[0]);
  NewItem(s_.tasks, "PC1_000001", "PC1_000001");
  EXPECT_FALSE(read()) << "an item replaced";
  EXPECT_EQ(Ids(), ";PC1_000003;PC1_000001;PC1_000002*9:0;");
  EXPECT_THAT(*calls_, IsEmpty());
}

// The store's changes tell what went only against the list the last check
// left: one written beside it is compared whole.
TEST_F(DeletionCheckTest, AListWrittenBesideTheCheckIsComparedWhole) {
  tasks_->CheckFldDeletions();
  tasks_->CheckFldDeletions();
  // No item ever had this ID, so the store has no change to tell about it. That it still gets a
  // waiting time shows that the whole list was compared with the folder.
  tasks_->SetHiddenMsgValue("AllitemIDs", Ids() + "PC1_000009;");
  tasks_->CheckFldDeletions();
  EXPECT_EQ(Ids(), ";PC1_000001;PC1_000002;PC1_000003;PC1_000009*9:0;");
}

// The check that looks only at what the store's changes say went finds
// what the pass over every ID finds: two folders with one history, one of
// them checked as the hourly check does, every time.
TEST_F(DeletionCheckTest, TheChangesSinceTheLastCheckFindWhatTheWholePassFinds) {
  const ol::mapi::Folder twin_folder = s_.tasks.Folders().Add("Twin");
  std::shared_ptr<clsFolder> twin = Wrap(twin_folder, "PC10013");
  // The wrapper is held through a pointer to its shared_ptr, because the restart step puts a new
  // wrapper in its place and the steps after it must use that one.
  struct Side {
    ol::mapi::Folder folder;
    std::shared_ptr<clsFolder>* wrapper;
    bool whole;
  };
  std::vector<Side> sides = {{s_.tasks, &tasks_, false}, {twin_folder, &twin, true}};
  for (const char* id : {"PC1_000001", "PC1_000002", "PC1_000003"})
    NewItem(twin_folder, id, id);
  for (const char* id : {"PC1_000004", "PC1_000005", "PC1_000006", "PC1_000007"})
    for (const Side& side : sides) NewItem(side.folder, id, id);
  // Returns the first item with the ID in table order. That matters after the copy step, when two
  // items have the same ID, and an ID not found gives an empty message.
  const auto item = [&](const Side& side, const std::string& id) {
    for (int32_t i = 1; i <= side.folder.Items().Count(); ++i) {
      const ol::mapi::Message m = side.folder.Items().Item(i);
      if (Named(m, "kxSCid") == id) return m;
    }
    return ol::mapi::Message();
  };
  struct Step {
    const char* what;
    std::function<void(const Side&)> act;
  };
  // Each step builds on the folder left by the one before, for example the ID changed later
  // belongs to an item added earlier, so steps cannot be moved or dropped singly.
  const Step steps[] = {
      {"nothing", [](const Side&) {}},
      {"an edit", [&](const Side& x) { w_.Other().Edit(item(x, "PC1_000001"), {{"Body", Variant("b")}}); }},
      {"removed", [&](const Side& x) { w_.Other().Remove(item(x, "PC1_000002")); }},
      {"the time passes", [&](const Side&) {}},
      {"replaced by the receiver",
       [&](const Side& x) {
         (*x.wrapper)->RemoveIDfromItemIDs("PC1_000003");
         w_.Other().Remove(item(x, "PC1_000003"));
         NewItem(x.folder, "PC1_000003", "PC1_000003");
       }},
      {"removed from the list and deleted, another added",
       [&](const Side& x) {
         (*x.wrapper)->RemoveIDfromItemIDs("PC1_000004");
         w_.Other().Remove(item(x, "PC1_000004"));
         NewItem(x.folder, "PC1_000012", "PC1_000012");
       }},
      {"sent new, then deleted",
       [&](const Side& x) {
         (*x.wrapper)->AddIDtoItemIDs("PC1_000008");
         NewItem(x.folder, "PC1_000009", "PC1_000009");
         (*x.wrapper)->AddIDtoItemIDs("PC1_000009");
       }},
      {"a delete owed", [&](const Side& x) { (*x.wrapper)->OweDelete("PC1_000005"); }},
      {"moved out", [&](const Side& x) { w_.User().Move(item(x, "PC1_000006"), s_.projects); }},
      {"moved in",
       [&](const Side& x) {
         w_.User().Move(NewItem(s_.projects, "in", "PC2_000001"), x.folder);
       }},
      {"copied, then the first deleted",
       [&](const Side& x) {
         w_.User().Copy(item(x, "PC1_000007"));
         // The copy keeps the ID in the folder, so the removal of the first item must not be taken
         // for a deletion, although the store reports one item gone.
         w_.Other().Remove(item(x, "PC1_000007"));
       }},
      {"an ID changed",
       [&](const Side& x) {
         const auto tag = static_cast<uint32_t>(monitor_->GetNamedPropTag(x.folder, "kxSCid", 0));
         w_.Other().SetTag(item(x, "PC1_000009"), tag, Variant("PC1_000010"));
       }},
      {"a restart",
       [&](const Side& x) { *x.wrapper = Wrap(x.folder); }},
      {"deleted after the restart", [&](const Side& x) { w_.Other().Remove(item(x, "PC1_000001")); }},
      {"every item gone",
       [&](const Side& x) {
         while (x.folder.Items().Count() > 0) w_.Other().Remove(x.folder.Items().Item(1));
       }},
      {"one added to the empty folder", [&](const Side& x) { NewItem(x.folder, "PC1_000011", "PC1_000011"); }},
  };
  // Each folder's deletes as told to PC2, by ID.
  const auto deletes = [&](const std::string& folder_id) {
    std::vector<std::string> ids;
    for (const std::string& line : Messages("PC2"))
      if (line.rfind("ITMDEL#$", 0) == 0 && line.find("#*" + folder_id + "#%") != std::string::npos)
        ids.push_back(line.substr(8, line.find('#', 8) - 8));
    return ids;
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    for (const Side& side : sides) step.act(side);
    // Three minutes a step keep an entry waiting at the next check and let it fall due at the one
    // after, six minutes old. Both folders are changed before the clock moves and checked after
    // it, so their entries carry the same times.
    Advance(3 * 60000);
    for (const Side& side : sides) {
      g_.gbCheckAllFlds = side.whole;
      (*side.wrapper)->CheckFldDeletions();
      g_.gbCheckAllFlds = false;
    }
    EXPECT_EQ(Hidden(s_.tasks, "AllitemIDs"), Hidden(twin_folder, "AllitemIDs"));
    EXPECT_EQ(Hidden(s_.tasks, "DeletesOwed"), Hidden(twin_folder, "DeletesOwed"));
    EXPECT_EQ(deletes("PC10012"), deletes("PC10013"));
  }
  // Guards the comparison above: two empty lists would also be equal, and the test would prove
  // nothing.
  EXPECT_THAT(deletes("PC10012"), Not(IsEmpty()));
}

TEST_F(DeletionCheckTest, AnEntryWaitsItsFiveMinutesRoundMidnight) {
  // Entries hold a time of day without a date. From 23:58 to 0:01 it is 3 minutes and the entry
  // stays; at 0:04 it is 6 and the delete is sent. Plain subtraction would give a negative number
  // here.
  tasks_->SetHiddenMsgValue("AllitemIDs", ";PC1_000001;PC1_000002;PC1_000003;PC1_000009*23:58;");
  AdvanceTo(0, 1);
  tasks_->CheckFldDeletions();
  EXPECT_THAT(Calls("CreateItemDelMsg"), IsEmpty());
  EXPECT_THAT(Ids(), HasSubstr(";PC1_000009*23:58;"));
  AdvanceTo(0, 4);
  tasks_->CheckFldDeletions();
  EXPECT_THAT(Calls("CreateItemDelMsg"), ElementsAre("CreateItemDelMsg(PC1_000009)"));

  // A day later in the same minute is no time at all.
  tasks_->SetHiddenMsgValue("AllitemIDs", ";PC1_000001;PC1_000002;PC1_000003;PC1_000008*0:4;");
  // The clock already shows 0:04, so this moves it by a full day.
  AdvanceTo(0, 4);
  tasks_->CheckFldDeletions();
  EXPECT_THAT(Calls("CreateItemDelMsg"), SizeIs(1));
  EXPECT_THAT(Ids(), HasSubstr(";PC1_000008*0:4;"));
}

TEST_F(DeletionCheckTest, AFailedTableReadStartsTheWaitForAShortList) {
  tasks_->CheckFldDeletions();
  w_.Faults().Fail(ol::Op::Restrict, ol::hr::kCallFailed, 1, s_.tasks.EntryID());
  // The hourly check reads the IDs of an unchanged folder too.
  g_.gbCheckAllFlds = true;
  tasks_->CheckFldDeletions();
  g_.gbCheckAllFlds = false;
  EXPECT_THAT(NewLog("clsFolder.GetAllIdsInFld: error# (ns) -2147467259 continuing..."), SizeIs(1));
  // The failed read gives no IDs, so all three start to wait instead of being reported. With no
  // present ID in front, the list has no leading \";\" here. A later read that finds the items
  // turns the entries back into plain ones.
  EXPECT_EQ(Ids(), "PC1_000001*9:0;PC1_000002*9:0;PC1_000003*9:0;");
  // The next read finds them all again.
  tasks_->CheckFldDeletions();
  EXPECT_EQ(Ids(), ";PC1_000001;PC1_000002;PC1_000003;");
  EXPECT_THAT(*calls_, IsEmpty());
}

TEST_F(DeletionCheckTest, AnItemBackBeforeItsTimeLeavesNoEntry) {
  // The middle entry has waited two minutes at 9:00. As its item is in the folder, the entry
  // becomes a plain ID again and nothing is searched for or sent.
  tasks_->SetHiddenMsgValue("AllitemIDs", ";PC1_000001;PC1_000002*8:58;PC1_000003;");
  tasks_->CheckFldDeletions();
  EXPECT_EQ(Ids(), ";PC1_000001;PC1_000002;PC1_000003;");
  EXPECT_THAT(*calls_, IsEmpty());
}

TEST_F(DeletionCheckTest, AnItemTheSearchFindsOrABadTimeIsDroppedWithoutReport) {
  monitor_->found_elsewhere = "PC1_000004";
  tasks_->SetHiddenMsgValue("AllitemIDs",
                            ";PC1_000001;PC1_000002;PC1_000003;PC1_000004*8:50;PC1_000005*25:70;");
  tasks_->CheckFldDeletions();
  EXPECT_EQ(Ids(), ";PC1_000001;PC1_000002;PC1_000003;");
  EXPECT_THAT(NewLog("clsFolder.CheckFldDeletions: sTime is no valid date: 25:70"), SizeIs(1));
  // PC1_000004 has waited ten minutes and is searched for once more before a delete would go out;
  // the find ends the matter. PC1_000005 has no usable time and is dropped before any search, so
  // it does not appear among the calls.
  EXPECT_THAT(*calls_, ElementsAre("FindItemInFolder(PC1_000004)"));
  EXPECT_THAT(NewLog("NO items were deleted in folder Tasks"), SizeIs(1));
}

TEST_F(DeletionCheckTest, MoreThanTenItemsGoneAtOnceReportNothing) {
  // Twelve IDs of 15 characters: the list shrinks by 192.
  std::string ids = ";PC1_000001;PC1_000002;PC1_000003;";
  // The extra "0" below 10 keeps every ID at 15 characters; with its ";" each takes 16, and 12
  // times 16 is the 192 named above.
  for (int i = 1; i <= 12; ++i)
    ids += "OFFICEPC_0000" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ";";
  tasks_->SetHiddenMsgValue("AllitemIDs", ids);
  tasks_->CheckFldDeletions();
  EXPECT_EQ(Ids(), ";PC1_000001;PC1_000002;PC1_000003;");
  EXPECT_THAT(*calls_, IsEmpty());
  EXPECT_THAT(NewLog("clsFolder.CheckFldDeletions: more then 10 items are gone in folder Tasks. "
                     "Most likely folder has been archived or restored. No DEL messages are "
                     "created"),
              SizeIs(1));
}

TEST_F(WrapperWorld, ACalendarOfTheServerModeSendsTheDeleteAndLosesTheMetadataRow) {
  auto cal = Wrap(s_.calendar, "PC10013");
  NewItem(s_.calendar, "Kept", "PC1_000010");
  // The second entry is ten minutes old at 9:00 and so due at the first check, while the first
  // belongs to the item just made.
  PutHidden(s_.calendar, "AllitemIDs", ";PC1_000010;PC1_000011*8:50;");
  cal->CheckFldDeletions();
  // Gone without the Deleted Items watcher's message (a stop cut it off):
  // the partners still hear of it, once.
  EXPECT_THAT(*services_->events, ElementsAre("DelAppFromMetaData(PC1_000011)"));
  // In this mode the calendar's delete goes out as APPDEL, not through the monitor's
  // CreateItemDelMsg, which would have written ITMDEL.
  EXPECT_THAT(Messages("PC2"), ElementsAre(::testing::StartsWith("APPDEL#$PC1_000011#%")));
  EXPECT_THAT(Messages("PC3"), IsEmpty());
  EXPECT_EQ(Hidden(s_.calendar, "AllitemIDs"), ";PC1_000010;");
  cal->CheckFldDeletions();
  EXPECT_THAT(Messages("PC2"), SizeIs(1));

  // In the FTP mode the partners get the delete message.
  g_.geConnectMode = 1;
  // The earlier check has dropped the entry, so it is put back to be due once more, now with
  // connect mode 1.
  cal->SetHiddenMsgValue("AllitemIDs", ";PC1_000010;PC1_000011*8:50;");
  cal->CheckFldDeletions();
  EXPECT_THAT(*calls_, Contains("CreateItemDelMsg(PC1_000011)"));
}

// ---------------------------------------------------------------------------
// The item-ID list

TEST_F(WrapperWorld, EntriesAreAddedOnceAndRemovedWhole) {
  // Each case writes its list anew and applies one operation. A list begun from empty has no
  // leading ";", so both operations must also recognise an entry at the very start of the text, as
  // in "A_000001;B_000002;", without matching the end of a longer ID.
  struct Case {
    std::string list;
    enum { kAdd, kRemove } op;
    std::string id;
    std::string expected;
  } cases[] = {
      {"", Case::kAdd, "A_000001", "A_000001;"},
      {";A_000001;", Case::kAdd, "A_000001", ";A_000001;"},
      {";A_000001;", Case::kAdd, "A_000002", ";A_000001;A_000002;"},
      // An ID that ends another one is an entry of its own.
      {";OFFICEPC_000007;", Case::kAdd, "PC_000007", ";OFFICEPC_000007;PC_000007;"},
      {"OFFICEPC_000007;", Case::kAdd, "PC_000007", "OFFICEPC_000007;PC_000007;"},
      {";PC_000007;OFFICEPC_000007;", Case::kAdd, "PC_000007", ";PC_000007;OFFICEPC_000007;"},
      {";A_000001;A_000002*9:5;", Case::kRemove, "A_000002", ";A_000001;"},
      {";A_000001;A_000002*9:5;", Case::kRemove, "A_000001", ";A_000002*9:5;"},
      {";A_000001;", Case::kRemove, "A_000003", ";A_000001;"},
      // Re-sent while pending: both entries go, or the check would report it.
      {";A_000002*9:5;A_000001;A_000002;", Case::kRemove, "A_000002", ";A_000001;"},
      // Another ID that holds this one as a part stays.
      {";XA_000001;A_000001;", Case::kRemove, "A_000001", ";XA_000001;"},
      {";A_0000011;A_000001;", Case::kRemove, "A_000001", ";A_0000011;"},
      {"A_000001;B_000002;", Case::kRemove, "A_000001", "B_000002;"},
      // The text after the last ";" is no closed entry.
      {";A_000001;A_000001", Case::kRemove, "A_000001", ";A_000001"},
      {";B_000002;A_000001*9:5", Case::kRemove, "A_000001", ";B_000002;A_000001*9:5"},
      // An ID with a star is no entry's ID.
      {";A*1;B_000002;", Case::kRemove, "A*1", ";A*1;B_000002;"},
  };
  auto projects = Wrap(s_.projects);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list + " " + c.id);
    projects->SetHiddenMsgValue("AllitemIDs", c.list);
    if (c.op == Case::kAdd) {
      projects->AddIDtoItemIDs(c.id);
    } else {
      projects->RemoveIDfromItemIDs(c.id);
    }
    EXPECT_EQ(Hidden(s_.projects, "AllitemIDs"), c.expected);
  }
}

TEST_F(WrapperWorld, TheMonitorFindsTheFirstFolderWhoseListHoldsTheID) {
  const auto other = w_.User().AddFolder(s_.contacts, "Clients", Variant(10));
  // All three lists hold the same ID. The argument 2 keeps Tasks out of the search although it was
  // wrapped first, so Family is the first match.
  Wrap(s_.tasks)->SetHiddenMsgValue("AllitemIDs", ";PC2_000001;");
  Wrap(s_.family)->SetHiddenMsgValue("AllitemIDs", ";PC2_000001;");
  Wrap(other)->SetHiddenMsgValue("AllitemIDs", ";PC2_000001;");
  EXPECT_EQ(monitor_->FindFldItemIsIn("PC2_000001", 2), s_.family);
  EXPECT_THAT(NewLog("clsFolderMonitor.FindFldItemIsIn: item with ID PC2_000001 is found in "
                     "itemID string in folder Family"),
              SizeIs(1));
  EXPECT_TRUE(monitor_->FindFldItemIsIn("PC2_000002", 2).IsNothing());
  EXPECT_TRUE(monitor_->FindFldItemIsIn("", 2).IsNothing());

  // With the ID gone from Family the search goes on to Clients. The journal has no wrapper, so the
  // add for it changes nothing and does not even create the hidden item.
  monitor_->RemoveIDfromItemIDs(s_.family, "PC2_000001");
  monitor_->AddIDtoItemIDs(s_.journal, "PC2_000001");  // no wrapper: nothing
  EXPECT_EQ(monitor_->FindFldItemIsIn("PC2_000001", 2), other);
  EXPECT_EQ(Hidden(s_.journal, "AllitemIDs"), "<none>");
}

}  // namespace
}  // namespace tov
