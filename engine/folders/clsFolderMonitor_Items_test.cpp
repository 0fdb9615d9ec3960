// The folder monitor's item bookkeeping on the standard profile of a
// computer named OFFICEPC, with the manual clock and the recording item
// processors.
#include <filesystem>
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
#include "engine/foundation/clsMsg.h"
#include "engine/foundation/frmMessage.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/contacts/clsContactProcessor.h"
#include "engine/items/mail/clsMailProcessor.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/protocol/clsRemDataProcessor.h"
#include "platform/core/Error.h"
#include "platform/forms/Forms_testing.h"
#include "platform/ol/MapiErrors.h"
#include "platform/ol/ObjectModel.h"
#include "platform/ol/OutlookWorld_testing.h"
#include "platform/ol/ProfileStore.h"
#include "platform/ol/Props.h"

namespace tov {

namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::UnorderedElementsAreArray;

// Mirror and SetMirror use this key for the registry copies of the ID counters, so it has to be
// the key the monitor itself writes to.
constexpr const char* kCounterKey = "Software\\Microsoft\\Tovimer";

// Turns a thrown Error into its number, with 0 for a call that came through. Exceptions of other
// types are not caught here and fail the test.
int32_t Raised(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.Number();
  }
  return 0;
}

// The real monitor; what the folder registry answers about sync state and
// monitoring is set by the test.
class ItemsMonitor : public clsFolderMonitor {
 public:
  using clsFolderMonitor::clsFolderMonitor;

  // Folders are recognised by entry ID, so a test inserts EntryID() into the set, not the name or
  // the Tovimer folder ID.
  bool IsSynced(const ol::mapi::Folder& f) override { return synced.count(f.EntryID()) > 0; }
  bool IsFldReadOnly(const ol::mapi::Folder& f) override {
    return read_only.count(f.EntryID()) > 0;
  }
  // Partners are matched by computer name ("PC2"), not by computer ID ("L001"). A folder without
  // an entry in the map is synced with nobody.
  bool IsSyncedWithComp(const ol::mapi::Folder& f, const clsComputer& c) override {
    const auto it = partners.find(f.EntryID());
    return it != partners.end() && it->second.count(c.Name()) > 0;
  }
  bool IsItemMonitored(const ol::mapi::Message&) override { return item_monitored; }
  // The first folder in list order with the ID wins. The empty check keeps a lookup without an ID
  // from matching a folder whose own ID reads as empty text.
  ol::mapi::Folder GetFldByID(const std::string& id) override {
    for (const auto& f : folders)
      if (!id.empty() && GetFldID(f) == id) return f;
    return {};
  }
  // Both flags are ignored and the list is always set, even when it is empty; the item type alone
  // selects. Folders a test creates are missing here until they are pushed into the list.
  std::optional<FolderList> GetAllMonFolders(bool, int32_t type, bool) override {
    FolderList out;
    for (const auto& f : folders)
      if (f.DefaultItemType() == type) out.push_back(f);
    return out;
  }

  // A path is the folder names, then "#*", then the folder ID. By ID, the text after the mark is
  // compared: "...#*OFFICEPC0003" looks for OFFICEPC0003, and a path without the mark finds
  // nothing. By name, the part before the mark is compared, or the whole path when there is no
  // mark. Paths in top_missing raise 888 before either search.
  ol::mapi::Folder GetFldFromFldPath(const std::string& path, bool, bool by_name, bool) override {
    const auto missing = top_missing.find(path);
    if (missing != top_missing.end()) Raise(888, "GetFldFromFldPath", missing->second);
    const size_t mark = path.find("#*");
    for (const auto& f : folders) {
      if (by_name ? CreateFolderPathAndType(f, true) == path.substr(0, mark)
                  : (mark != std::string::npos && GetFldID(f) == path.substr(mark + 2)))
        return f;
    }
    return {};
  }
  // Replaces the real removal with a record, so the item ID lists of the folder stay as they were.
  void RemoveIDfromItemIDs(const ol::mapi::Folder& f, const std::string& id) override {
    removed_ids.push_back(f.Name() + ":" + id);
  }
  // With recording off the call goes to the real method, which hands the item to its processor.
  // With it on, nothing is sent and the item gets no modification mark.
  void CreateItemChangedMsg(const ol::Object& o, const ol::mapi::Folder& f) override {
    if (!record_changes) return clsFolderMonitor::CreateItemChangedMsg(o, f);
    changes.push_back(ol::mapi::Message::From(o).Subject() + ">" + f.Name());
  }
  using clsFolderMonitor::CreateItemChangedMsg;

  // One entry for each call, in call order, such as "Contacts:LAPTOP_000007".
  std::vector<std::string> removed_ids;
  // Paths whose top-level folder is not here, with the name searched.
  std::map<std::string, std::string> top_missing;
  // Both sets hold folder entry IDs.
  std::set<std::string> synced, read_only;
  // From a folder's entry ID to the names of the computers that sync it.
  std::map<std::string, std::set<std::string>> partners;
  bool item_monitored = true;
  // The world as the folder lookups above see it. The order matters, since searches take the first
  // match and the constructor numbers the folder IDs by position.
  FolderList folders;
  // The changed-item messages asked for, as "subject>folder", instead of
  // writing them.
  bool record_changes = false;
  std::vector<std::string> changes;
};

// Engine globals whose windows really show, so the scripted user sees them.
class ShowingGlobals : public testing::TestSrvGlobals {
 public:
  using TestSrvGlobals::TestSrvGlobals;
  // Calls the SrvGlobals method by name and so passes over the version in TestSrvGlobals.
  void ShowToviWindow(forms::Form& form, WindowWait wait, WindowOnTop on_top) override {
    SrvGlobals::ShowToviWindow(form, wait, on_top);
  }
};

// Brings up one machine with an Outlook profile, the engine globals, the monitor with eight
// folders and two LAN partners, and offers short ways to make items and read back properties,
// counters, logs and processor calls. Tests change the monitor's public sets to say which folders
// are synced, read-only or shared.
class ItemsWorld : public ::testing::Test {
 protected:
  // The host version is set before the application is opened and Init is given the same one, so
  // engine and host agree. The zone belongs to the machine and has to be known when it is added to
  // the LAN.
  explicit ItemsWorld(const std::string& version = "16.0.0.0", const std::string& zone = "UTC")
      : pc_(lan_.AddMachine({.name = "OFFICEPC", .zone = zone})) {
    w_.SetVersion(version);
    g_ = std::make_unique<ShowingGlobals>(pc_, services_);
    g_->outlook = std::make_shared<OutlookConnection>(ol::Application::Open(pc_));
    EXPECT_TRUE(g_->Init(version, false));
    g_->registry->SetLongValue(os::HKEY_CURRENT_USER, g_->settingsKey, "MonitorJournal", 1);
    if (!g_->goJournalProc) g_->goJournalProc = services_->NewJournalProcessor(*g_);
    g_->goOutl = g_->outlook->Application();
    g_->goRDOSession = w_.Session();
    g_->goInboxFld = s_.inbox;
    monitor_ = std::make_shared<ItemsMonitor>(*g_);
    g_->gofldmon = monitor_;
    monitor_->folders = {s_.inbox,   s_.calendar, s_.contacts, s_.tasks,
                         s_.journal, s_.notes,    s_.family,   s_.projects};
    int n = 1;
    // Numbers the folders by their place in the list: inbox OFFICEPC0001, calendar 0002, contacts
    // 0003, tasks 0004, and so on up to projects 0008. Several tests spell these IDs out, so a
    // changed list order breaks them.
    for (const auto& f : monitor_->folders)
      w_.NewHidden(f, "TovimerFolderID").Set("Body", "OFFICEPC000" + std::to_string(n++)).Save();
    g_->gbCSmode = true;
    g_->geConnectMode = 0;
    pc2_ = Partner("L001", "PC2");
    pc3_ = Partner("L002", "PC3");
    g_->gaComputers = {pc2_, pc3_};
    // Drops what start-up recorded, so that Calls() begins with the test's own calls.
    services_->events->clear();
  }
  // The monitor was built on the globals and they hold a reference to it. Letting go of both
  // references here ends it while the globals are still whole.
  ~ItemsWorld() override {
    g_->gofldmon.reset();
    monitor_.reset();
  }

  // Makes a partner with connect mode 0 and its own output folder. The ID is what shows up in
  // registry paths and in kxSharedWith, the name in file paths and log lines. The partner takes
  // part in sending once it stands in gaComputers.
  std::shared_ptr<clsComputer> Partner(const std::string& id, const std::string& name) {
    auto c = std::make_shared<clsComputer>(*g_);
    c->ID(id);
    c->Name(name);
    c->ConnectMode(0);
    c->SavePathLAN("C:\\Temp\\Out\\" + name);
    fs::create_directories(Out(name));
    return c;
  }
  // The real place of the machine's path: C:\Temp\Out\PC2 on OFFICEPC is OFFICEPC/C/Temp/Out/PC2
  // below the temporary directory.
  fs::path Out(const std::string& name) const { return tmp_.path() / "OFFICEPC/C/Temp/Out" / name; }

  ItemsMonitor& monitor() { return *monitor_; }
  ol::mapi::Message Item(const ol::mapi::Folder& f, const std::string& subject,
                         const Variant& type = {}) {
    return w_.NewItem(f, type).Set("Subject", subject).Save();
  }
  // The ID is written straight into the named property, so neither the counters nor the monitor's
  // ID methods take part.
  ol::mapi::Message ItemWithID(const ol::mapi::Folder& f, const std::string& subject,
                               const std::string& id, const Variant& type = {}) {
    return w_.NewItem(f, type).Set("Subject", subject).Named(ol::kProgramSet, "kxSCid", id).Save();
  }
  // Reads through the monitor with type code 0, so a property that is missing and one that is
  // empty both give "".
  std::string Prop(const ol::Object& item, const std::string& name) {
    return monitor().GetNamedProp(ol::mapi::Message::From(item), name, 0).ToString();
  }
  int32_t Mirror(const std::string& counter) {
    return g_->registry->GetLongValue(os::HKEY_CURRENT_USER, kCounterKey, counter, true);
  }
  void SetMirror(const std::string& counter, int32_t value) {
    g_->registry->SetLongValue(os::HKEY_CURRENT_USER, kCounterKey, counter, value);
  }
  std::string CounterBody(const std::string& counter) {
    const auto item = s_.inbox.HiddenItems().Item(counter);
    return item.IsNothing() ? "<none>" : item.Body();
  }
  // Read from the file again on each call, so two calls can be compared to show that nothing was
  // logged between them.
  std::vector<std::string> Log() {
    return testing::ReadLines(pc_, g_->logFolder + "\\OFFICEPC_Tovimer.log", true);
  }
  std::vector<std::string> LogWith(const std::string& part) {
    std::vector<std::string> out;
    for (auto& line : Log())
      if (line.find(part) != std::string::npos) out.push_back(line);
    return out;
  }
  std::vector<std::string> SyncLog() {
    return testing::ReadLines(pc_, g_->logFolder + "\\OFFICEPC_sync.log", true);
  }
  // The processors' calls, in order.
  std::vector<std::string> Calls() {
    // Keeps the events that begin with "Create", which are the processor calls; other recorded
    // events are left out.
    std::vector<std::string> out;
    for (const auto& e : *services_->events)
      if (e.rfind("Create", 0) == 0) out.push_back(e);
    return out;
  }

  // The order of these members counts: the LAN needs the directory, the machine comes from the
  // LAN, the Outlook world from the machine and the standard folders from that world.
  os::testing::TempDir tmp_;
  os::testing::Lan lan_{tmp_.path()};
  os::Machine& pc_;
  ol::testing::OutlookWorld w_{pc_};
  ol::testing::Standard s_ = w_.StandardProfile();
  std::shared_ptr<testing::FakeServices> services_ = std::make_shared<testing::FakeServices>();
  std::unique_ptr<testing::TestSrvGlobals> g_;
  std::shared_ptr<ItemsMonitor> monitor_;
  std::shared_ptr<clsComputer> pc2_, pc3_;
};

// ---------------------------------------------------------------------------
// Named properties

using NamedPropTest = ItemsWorld;

// Writes one value for each type code and reads it back with the same code, then reads a missing
// property and finally looks at the stored property through the MAPI utilities.
TEST_F(NamedPropTest, EachTypeCodeWritesAndReadsItsOwnKind) {
  const auto item = Item(s_.calendar, "Lunch");
  struct Case {
    int32_t code;
    Variant written;
    Variant read;
  };
  // Code 0 drops line breaks, so "a\r\nb" comes back as "ab". Code 3 turns the text "12" into the
  // 16-bit number 12. Code 4 keeps 70000, which is above the 16-bit limit of 32767.
  const Case cases[] = {
      {0, Variant("a\r\nb"), Variant("ab")},
      {2, Variant(true), Variant(true)},
      {3, Variant("12"), Variant(int16_t{12})},
      {4, Variant(int32_t{70000}), Variant(int32_t{70000})},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "kxTest" + std::to_string(n++);
    monitor().SetNamedProp(item, name, c.written, c.code);
    EXPECT_EQ(monitor().GetNamedProp(item, name, c.code), c.read) << name;
  }
  // Missing properties read as empty text, False and 0, and fail nothing.
  EXPECT_EQ(monitor().GetNamedProp(item, "kxNone", 0), Variant(""));
  EXPECT_EQ(monitor().GetNamedProp(item, "kxNone", 2), Variant(false));
  EXPECT_EQ(monitor().GetNamedProp(item, "kxNone", 3), Variant(int16_t{0}));
  // A missing property of code 4 reads as a 16-bit 0, although a written one comes back with 32
  // bits.
  EXPECT_EQ(monitor().GetNamedProp(item, "kxNone", 4), Variant(int16_t{0}));
  // What another reader of the set sees.
  const auto utils = w_.Utils();
  // kxTest1 is the second case, the one of code 2. The identifier sits in the upper word, and
  // adding 0x000B, MAPI's boolean type, makes the full property tag.
  const int32_t id = utils.GetIDsFromNames(item, ol::kProgramSet, "kxTest1", false);
  EXPECT_EQ(utils.GetOneProp(item, static_cast<uint32_t>(id) | 0x000B), Variant(true));
}

// An item without an ID is the normal state of a new item, so it must not fill the log.
TEST_F(NamedPropTest, AnItemWithoutAnIDGivesNoIDAndNoLogLine) {
  const auto item = Item(s_.contacts, "Smith");
  EXPECT_EQ(monitor().GetItemID(item), "");
  EXPECT_THAT(LogWith("clsFldMon."), IsEmpty());
  EXPECT_EQ(monitor().GetItemID(ItemWithID(s_.contacts, "Jones", "OFFICEPC_000007")),
            "OFFICEPC_000007");
}

// ElementsAre allows exactly two lines. GetItemID therefore has to notice the missing item itself:
// going on to GetNamedProp would add a second "poItem is nothing" line.
TEST_F(NamedPropTest, NothingForAnItemReadsEmptyWithOneLogLine) {
  EXPECT_TRUE(monitor().GetNamedProp(ol::mapi::Message(), "kxSCid", 0).IsEmpty());
  EXPECT_EQ(monitor().GetItemID(ol::mapi::Message()), "");
  EXPECT_THAT(LogWith("clsFldMon."),
              ElementsAre("clsFldMon.GetNamedProp: poItem is nothing: named property not found!",
                          "clsFldMon.GetItemID: item is nothing..."));
}

// A failed read is logged with the store's own number and raised as 998, which callers can
// recognise whatever went wrong below.
TEST_F(NamedPropTest, AFailedReadRaises998UnlessTheEngineIsEnding) {
  const auto item = ItemWithID(s_.calendar, "Lunch", "OFFICEPC_000001");
  // The fault sits on the calendar's entry ID, not the item's, because this host resolves property
  // names through the folder.
  w_.Faults().Fail(ol::Op::Names, ol::hr::kCallFailed, 1, s_.calendar.EntryID());
  try {
    monitor().GetNamedProp(item, "kxSCid", 0);
    ADD_FAILURE() << "no failure";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 998);
    EXPECT_EQ(e.Source(), "clsFldMon.GetNamedProp");
  }
  const auto lines = LogWith("clsFldMon.GetNamedProp: error# (NS): -2147467259 ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr(" while reading property: kxSCid for item: Lunch. Tag = 0"));

  // GetItemID swallows it.
  w_.Faults().Fail(ol::Op::Names, ol::hr::kCallFailed, 1, s_.calendar.EntryID());
  // The caller gets "" here as well, the same answer as for an item that has no ID.
  EXPECT_EQ(monitor().GetItemID(item), "");

  // While the engine is ending, the same failures give an empty value or no error at all, and the
  // log keeps its length.
  g_->gbCleaningUp = true;
  const size_t before = Log().size();
  w_.Faults().Fail(ol::Op::Names, ol::hr::kCallFailed, 1, s_.calendar.EntryID());
  EXPECT_TRUE(monitor().GetNamedProp(item, "kxSCid", 0).IsEmpty());
  w_.Faults().Fail(ol::Op::Write, ol::hr::kCallFailed, 1, item.EntryID());
  EXPECT_EQ(Raised([&] { monitor().SetNamedProp(item, "kxSCid", Variant("x"), 0); }), 0);
  EXPECT_EQ(Log().size(), before);
}

// Writes differ from reads: the error keeps its own number instead of becoming 998, and the log
// line names both the property and the value that was not stored.
TEST_F(NamedPropTest, AFailedWriteIsLoggedAndRaisedWithItsOwnNumber) {
  const auto item = Item(s_.calendar, "Lunch");
  w_.Faults().Fail(ol::Op::Write, ol::hr::kCallFailed, 1, item.EntryID());
  EXPECT_EQ(Raised([&] { monitor().SetItemID(item, "OFFICEPC_000003"); }), ol::hr::kCallFailed);
  EXPECT_THAT(Log(), Contains(HasSubstr("clsFldMon.SetNamedProp: error# (NS) raised: -2147467259 "
                                        "The message interface has returned an unknown error. "
                                        "while trying to set property kxSCid with value "
                                        "OFFICEPC_000003")));
  // A missing item is error 91 on writing, where reading it only gave an empty value.
  EXPECT_EQ(Raised([&] { monitor().SetNamedProp(ol::mapi::Message(), "kxSCid", Variant("x"), 0); }),
            91);
  EXPECT_THAT(Log(), Contains("clsFldMon.SetNamedProp: poItem is nothing"));
}

// The entry ID is read again after one failure. One fault is therefore survived, while two in a
// row leave the item without a usable ID, and that is logged.
TEST_F(NamedPropTest, AnEntryIDReadTwiceInVainGivesNoID) {
  const auto item = ItemWithID(s_.calendar, "Lunch", "OFFICEPC_000004");
  w_.Faults().Fail(ol::Op::Read, ol::hr::kCallFailed, 1, item.EntryID());
  EXPECT_EQ(monitor().GetItemID(item), "OFFICEPC_000004");  // the second read works
  w_.Faults().Fail(ol::Op::Read, ol::hr::kCallFailed, 2, item.EntryID());
  EXPECT_EQ(monitor().GetItemID(item), "");
  EXPECT_THAT(Log(), Contains("clsFldMon.GetItemID: entryid could not be read for item Lunch"));
}

// The mark is written two seconds ahead of the clock in the fixed text form, which kxCDate has to
// turn back into the same date.
TEST_F(NamedPropTest, TheModificationMarkIsTwoSecondsAheadInTheFixedForm) {
  const auto item = Item(s_.calendar, "Lunch");
  // The manual clock stands still between the calls, so the two seconds can be compared exactly.
  const Date now = pc_.clock().Now();
  int saves = 0;
  // Counts the commits that carry items. One commit must cover both the mark and the folder ID; a
  // second save would be another change to the item.
  const auto hook =
      std::make_shared<ol::ProfileStore::CommitHook>([&](const std::vector<int64_t>* items) {
        if (items && !items->empty()) ++saves;
      });
  w_.store()->AddCommitHook(hook);
  monitor().SetToviLMTandFldID(item, "OFFICEPC0002");
  EXPECT_EQ(saves, 1) << "the folder ID goes with the mark's save";
  std::string text = monitor().GetToviLMT(item);
  EXPECT_EQ(text, os::date::FormatFixed(now.AddSeconds(2)));
  EXPECT_EQ(kxCDate(*g_, text), now.AddSeconds(2));
  EXPECT_EQ(Prop(item, "kxFldID"), "OFFICEPC0002");

  monitor().SetIDsInNamedProps(item, "OFFICEPC_000009", "OFFICEPC0003");
  EXPECT_EQ(Prop(item, "kxSCid"), "OFFICEPC_000009");
  EXPECT_EQ(Prop(item, "kxFldID"), "OFFICEPC0003");
}

// The oldest host asks the item itself for a property's identifier, every
// later one the item's folder.
class NamedPropHostTest : public ItemsWorld, public ::testing::WithParamInterface<const char*> {
 protected:
  // The parameter is the host version, passed on to the fixture so that the engine starts up for
  // that host.
  NamedPropHostTest() : ItemsWorld(GetParam()) {}
  bool Oldest() const { return std::string(GetParam()) == "9.0.0.0"; }
};

// Puts the same fault first on the item, then on its folder. The read fails for just one of the
// two places, which shows where the identifier was asked for.
TEST_P(NamedPropHostTest, TheIdentifierIsAskedOfTheItemOrOfItsFolder) {
  EXPECT_EQ(g_->outlookYear, Oldest() ? 2000 : 2013);
  const auto item = ItemWithID(s_.calendar, "Lunch", "OFFICEPC_000005");
  w_.Faults().Fail(ol::Op::Names, ol::hr::kCallFailed, 1, item.EntryID());
  EXPECT_EQ(Raised([&] { monitor().GetNamedProp(item, "kxSCid", 0); }), Oldest() ? 998 : 0);
  // With the later host the first fault was never met and would still be armed, so it is removed
  // before the folder's turn.
  w_.Faults().Clear();
  w_.Faults().Fail(ol::Op::Names, ol::hr::kCallFailed, 1, s_.calendar.EntryID());
  EXPECT_EQ(Raised([&] { monitor().GetNamedProp(item, "kxSCid", 0); }), Oldest() ? 0 : 998);
}

// The oldest host needs an item to ask for the identifier. An empty folder then has none to offer:
// the tag is 0 and the log says why.
TEST_P(NamedPropHostTest, AnEmptyFolderHasATagOnlyWithLaterHosts) {
  const int32_t tag = monitor().GetNamedPropTag(s_.journal, "kxSCid", 0);
  bool dups = false;
  if (Oldest()) {
    EXPECT_EQ(tag, 0);
    EXPECT_THAT(Log(), Contains("clsFolderMonitor.GetNamedPropTag: hex tag not set; folder "
                                "Journal has NO items"));
  } else {
    // The low word 0x001E is MAPI's 8-bit text type, which belongs to code 0. The upper word is
    // the identifier and must not be 0.
    EXPECT_EQ(static_cast<uint32_t>(tag) & 0xFFFF, 0x001Eu);
    EXPECT_NE(static_cast<uint32_t>(tag) >> 16, 0u);
  }
  // Holds for both hosts, so the search also has to cope with a tag of 0.
  EXPECT_TRUE(monitor().FindItemInFolder("OFFICEPC_000001", s_.journal, dups).IsNothing());
  // The same identifier as the item properties use, with the type of the code.
  const auto item = ItemWithID(s_.journal, "Call", "OFFICEPC_000001");
  // Code 2 gives the boolean type 0x000B on the identifier that the item's own property has.
  const int32_t inspect = monitor().GetNamedPropTag(s_.journal, "kxInspect", 2);
  const int32_t named = w_.Utils().GetIDsFromNames(item, ol::kProgramSet, "kxInspect", false);
  EXPECT_EQ(inspect, named | 0x000B);
}

INSTANTIATE_TEST_SUITE_P(Hosts, NamedPropHostTest, ::testing::Values("9.0.0.0", "16.0.0.0"));

// ---------------------------------------------------------------------------
// ID counters

using CounterTest = ItemsWorld;

// With neither counter item nor mirror the series starts at 1, and both places are written. An ID
// is the computer's name, an underscore and six digits. The counters are independent: LastEmailID
// starts at 1 after LastContactID has reached 2.
TEST_F(CounterTest, TheFirstIDOfAFreshProfileIsOne) {
  EXPECT_EQ(monitor().GetNextItemID({}, "LastContactID", 1), "OFFICEPC_000001");
  const std::string line =
      "clsFolderMonitor.GetNextItemID: FIRST ID CREATED for item LastContactID";
  EXPECT_THAT(Log(), Contains(line));
  EXPECT_THAT(SyncLog(), Contains(line));
  EXPECT_EQ(CounterBody("LastContactID"), "1");
  EXPECT_EQ(Mirror("LastContactID"), 1);
  EXPECT_EQ(s_.inbox.HiddenItems().Item("LastContactID").MessageClass(), "IPM.Note.Tovimer");
  EXPECT_EQ(monitor().GetNextItemID({}, "LastContactID", 1), "OFFICEPC_000002");
  EXPECT_EQ(monitor().GetNextItemID({}, "LastEmailID", 1), "OFFICEPC_000001");
}

// Each case gets a counter name of its own, so that nothing stored by an earlier case is found by
// a later one.
TEST_F(CounterTest, TheCounterItemWinsAndTheMirrorStandsIn) {
  struct Case {
    const char* body;  // nullptr: no counter item
    int32_t mirror;    // -1: none
    const char* next;
    int32_t stored;
  };
  // The item's "17" beats the mirror's 41 and gives 18. After 999999 the six digits are used up
  // and 1 follows. "abc" cannot be read, so the mirror's 7 leads to 8. Blanks and line breaks
  // around " 12" do no harm and 13 follows.
  const Case cases[] = {
      {nullptr, 41, "000042", 42},  // lost counter items go on from the mirror
      {"17", 41, "000018", 18},    {"999999", 41, "000001", 1},  // the series starts again
      {"abc", 7, "000008", 8},     {" 12\r\n", -1, "000013", 13},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string counter = "LastTest" + std::to_string(n++);
    if (c.body) w_.NewHidden(s_.inbox, counter).Set("Body", c.body).Save();
    // For -1 no registry value is written at all, which is not the same as a mirror of 0.
    if (c.mirror != -1) SetMirror(counter, c.mirror);
    EXPECT_EQ(monitor().GetNextID(counter), c.next) << counter;
    EXPECT_EQ(CounterBody(counter), std::to_string(c.stored)) << counter;
    EXPECT_EQ(Mirror(counter), c.stored) << counter;
  }
  const std::string line =
      "clsFolderMonitor.GetNextID: THERE IS NO HIDDEN INBOX MSG WITH IDS YET BUT IDS ARE ALREADY "
      "SET; CONTINUING WITH ID# 42";
  EXPECT_THAT(Log(), Contains(line));
  EXPECT_THAT(SyncLog(), Contains(line));
  // LastTest3 is the fourth case, the one with the body "abc".
  EXPECT_THAT(Log(), Contains("clsFolderMonitor.GetNextID: hidmsg LastTest3 with ID is not "
                              "numeric. Content: abc"));
}

// With no number in either place GetNextID gives empty text and logs the error. GetNextItemID then
// raises 13 instead of building an ID without a number.
TEST_F(CounterTest, ANonNumericCounterWithoutMirrorGivesNoID) {
  w_.NewHidden(s_.inbox, "LastAppointmentID").Set("Body", "abc").Save();
  EXPECT_EQ(monitor().GetNextID("LastAppointmentID"), "");
  EXPECT_THAT(Log(), Contains(HasSubstr("in proc: clsFolderMonitor.GetNextID.")));
  EXPECT_EQ(Raised([&] { monitor().GetNextItemID(s_.calendar, "LastAppointmentID", 1); }), 13);
}

// Both places take a numeric value. With "3x" the counter item takes the text but the mirror stays
// at 30, so the next ID comes from the mirror: 31.
TEST_F(CounterTest, SetNextIDStoresBothAndANonNumericValueFallsBackToTheMirror) {
  monitor().SetNextID("LastEmailID", "30");
  EXPECT_EQ(CounterBody("LastEmailID"), "30");
  EXPECT_EQ(Mirror("LastEmailID"), 30);
  monitor().SetNextID("LastEmailID", "3x");
  EXPECT_EQ(CounterBody("LastEmailID"), "3x");
  EXPECT_THAT(Log(), Contains("clsFolderMonitor.SetNextID: error while trying to set LastEmailID "
                              "with value 3x Isnumeric psID = False"));
  EXPECT_EQ(monitor().GetNextID("LastEmailID"), "000031");
}

// With source 5 or 6 the counter alone decides: 41 leads to 42. With source 1 the folder's highest
// own number, 50, is looked at as well and gives 51. LAPTOP_000090 carries another computer's name
// and has no say, or the result would be 91.
TEST_F(CounterTest, ANewIDStaysAboveTheFoldersOwnNumbersOutsideSyncRuns) {
  ItemWithID(s_.contacts, "Smith", "OFFICEPC_000050");
  ItemWithID(s_.contacts, "Jones", "LAPTOP_000090");  // another computer's
  // The highest number comes from the folder's wrapper, so the folder needs one before source 1
  // can look above the counter.
  FolderMonitorTesting::Wrap(monitor(), s_.contacts);
  struct Case {
    int32_t source;
    const char* id;
    int32_t counter;
  };
  for (const Case& c : {Case{5, "OFFICEPC_000042", 42}, Case{6, "OFFICEPC_000042", 42},
                        Case{1, "OFFICEPC_000051", 51}}) {
    // Puts counter item and mirror back to 41, because the round before has moved both on.
    SetMirror("LastContactID", 41);
    monitor().SetNextID("LastContactID", "41");
    EXPECT_EQ(monitor().GetNextItemID(s_.contacts, "LastContactID", c.source), c.id) << c.source;
    EXPECT_EQ(CounterBody("LastContactID"), std::to_string(c.counter)) << c.source;
    EXPECT_EQ(Mirror("LastContactID"), c.counter) << c.source;
  }
  // An empty folder, or one without a wrapper, takes the counter as it is.
  monitor().SetNextID("LastContactID", "41");
  EXPECT_EQ(monitor().GetNextItemID(s_.family, "LastContactID", 1), "OFFICEPC_000042");
}

// What a registry restored from an older backup leaves: mirrors below the
// IDs in use, and no counter item in the store (or a spoilt one).
TEST_F(CounterTest, WithoutItsCounterItemACounterGoesOnAboveTheIDsOfItsKinds) {
  // One item of each kind with its own number: 20 in the calendar, 30 in tasks, 40 in the journal,
  // 50 in notes, 25 for a contact, 35 for a list and 15 for a mail. The highest number in a
  // counter's group shows which kinds were looked at.
  ItemWithID(s_.calendar, "Lunch", "OFFICEPC_000020");
  ItemWithID(s_.calendar, "Theirs", "LAPTOP_000090");
  ItemWithID(s_.tasks, "Report", "OFFICEPC_000030");
  ItemWithID(s_.journal, "Call", "OFFICEPC_000040");
  ItemWithID(s_.notes, "Idea", "OFFICEPC_000050");
  ItemWithID(s_.contacts, "Smith", "OFFICEPC_000025");
  ItemWithID(s_.family, "Friends", "OFFICEPC_000035", Variant(int32_t{7}));
  ItemWithID(s_.inbox, "Hello", "OFFICEPC_000015");
  for (const auto& f : monitor().folders) FolderMonitorTesting::Wrap(monitor(), f);
  struct Case {
    const char* counter;
    const char* body;  // nullptr: no counter item
    int32_t mirror;
    int32_t next;
  };
  // Appointments share their counter with tasks, journal and notes, so 50 gives 51. Contacts and
  // lists share one: 35 gives 36. The eight folder IDs end in 8, so the next is 9. With a mirror
  // of 60 and a highest mail ID of 15 the mirror leads: 61.
  const Case cases[] = {
      {"LastAppointmentID", nullptr, 3, 51},  // calendar, tasks, journal, notes
      {"LastContactID", nullptr, 3, 36},      // contacts and lists
      {"LastEmailID", nullptr, 3, 16},
      {"LastFolderID", nullptr, 3, 9},  // the wrapped folders' own numbers
      {"LastAppointmentID", "abc", 3, 51},
      {"LastEmailID", nullptr, 60, 61},  // a mirror above them stands
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.counter) + (c.body ? " spoilt" : ""));
    // The round before may have written this counter item, and a readable one would win over the
    // IDs in use.
    if (const auto old = s_.inbox.HiddenItems().Item(c.counter); !old.IsNothing()) old.Delete();
    if (c.body) w_.NewHidden(s_.inbox, c.counter).Set("Body", c.body).Save();
    SetMirror(c.counter, c.mirror);
    // Converted to a number, so the case table can hold 51 instead of "000051".
    EXPECT_EQ(Variant(monitor().GetNextID(c.counter)).ToInt32(), c.next);
    EXPECT_EQ(CounterBody(c.counter), std::to_string(c.next));
    EXPECT_EQ(Mirror(c.counter), c.next);
  }
  EXPECT_THAT(SyncLog(), Contains("clsFolderMonitor.GetNextID: LastContactID 3 is not above the "
                                  "highest ID in use 35; CONTINUING WITH ID# 36"));
  // The counter item, when readable, leads as before.
  EXPECT_EQ(monitor().GetNextID("LastContactID"), "000037");
}

// The number is kept twice, in the partner's registry key and in a hidden inbox item named after
// the partner's ID. Reading gives the higher of the two, so a registry put back to an older state
// cannot make the numbers run backwards.
TEST_F(CounterTest, TheLastStartSentToAPartnerOutlivesAnOlderRegistry) {
  const std::string pc2 = g_->settingsKey + "\\L001", pc3 = g_->settingsKey + "\\L002";
  // Each partner needs its own registry path before its number is written, or the values changed
  // below would not be the ones it reads.
  pc2_->CompRegPath(pc2);
  pc3_->CompRegPath(pc3);
  pc2_->NrFTPSSY(6);
  pc3_->NrFTPSSY(2);
  // Restored: PC2's number lower, PC3's gone.
  g_->registry->SetLongValue(os::HKEY_CURRENT_USER, pc2, "NrFTPSSY", 4);
  g_->registry->DeleteValueNameDataPair(os::HKEY_CURRENT_USER, pc3, "NrFTPSSY");
  // The registry says 4 and the store 6, so 6 stands. PC3 has no registry value any more and takes
  // 2 from the store.
  EXPECT_EQ(pc2_->NrFTPSSY(), 6);
  EXPECT_EQ(pc3_->NrFTPSSY(), 2);
  // A registry number above the store's copy stands too.
  g_->registry->SetLongValue(os::HKEY_CURRENT_USER, pc2, "NrFTPSSY", 9);
  EXPECT_EQ(pc2_->NrFTPSSY(), 9);
  pc2_->NrFTPSSY(10);
  EXPECT_EQ(s_.inbox.HiddenItems().Item("NrFTPSSY_L001").Body(), "10");
}

// ---------------------------------------------------------------------------
// Finding an item by ID, and how widely a folder is shared

using FindTest = ItemsWorld;

// The search returns the first match in folder order and sets the flag when there is a second one.
// Both matches are reported by the first one's subject.
TEST_F(FindTest, TheFirstItemWithTheIDIsFoundAndASecondIsReported) {
  ItemWithID(s_.calendar, "Other", "OFFICEPC_000001");
  ItemWithID(s_.calendar, "Lunch", "OFFICEPC_000002");
  ItemWithID(s_.calendar, "Lunch copy", "OFFICEPC_000002");
  bool dups = false;
  EXPECT_EQ(monitor().FindItemInFolder("OFFICEPC_000002", s_.calendar, dups).Subject(), "Lunch");
  EXPECT_TRUE(dups);
  EXPECT_THAT(Log(), Contains("clsFolderMonitor.FindItemInFolder: at least TWO items are found "
                              "with the same ID: OFFICEPC_000002 in folder Calendar. Subject of "
                              "first item found: Lunch"));
  // Set back by hand, since the search raises the flag but does not lower it. A caller that reuses
  // the variable has to do the same.
  dups = false;
  EXPECT_EQ(monitor().FindItemInFolder("OFFICEPC_000001", s_.calendar, dups).Subject(), "Other");
  EXPECT_FALSE(dups);
  dups = true;  // never cleared by the search
  EXPECT_TRUE(monitor().FindItemInFolder("OFFICEPC_000003", s_.calendar, dups).IsNothing());
  EXPECT_TRUE(dups);

  // "duplicateID" is the ID that marked duplicates carry, so several items with it are expected:
  // the flag is set, but no warning is logged.
  ItemWithID(s_.tasks, "A", "duplicateID");
  ItemWithID(s_.tasks, "B", "duplicateID");
  dups = false;
  EXPECT_EQ(monitor().FindItemInFolder("duplicateID", s_.tasks, dups).Subject(), "A");
  EXPECT_TRUE(dups);
  EXPECT_THAT(LogWith("with the same ID: duplicateID"), IsEmpty());
}

// The row is found but its item fails to open. The log line still has the subject and the entry
// ID, and the caller gets nothing, as if there were no such item.
TEST_F(FindTest, AnItemThatCannotBeOpenedIsLoggedAndNotReturned) {
  const auto item = ItemWithID(s_.calendar, "Lunch", "OFFICEPC_000002");
  // One failure only, so the second search below can open the same item.
  w_.Faults().Fail(ol::Op::Open, ol::hr::kNotFound, 1, item.EntryID());
  bool dups = false;
  EXPECT_TRUE(monitor().FindItemInFolder("OFFICEPC_000002", s_.calendar, dups).IsNothing());
  EXPECT_THAT(Log(), Contains("clsFolderMonitor.FindItemInFolder: error# -2147221233 The "
                              "operation failed. An object could not be found. item subject: "
                              "Lunch item EntryID: " +
                              item.EntryID()));
  EXPECT_THAT(Log(), Contains(HasSubstr("in proc: clsFolderMonitor.FindItemInFolder.")));
  // The table's filter is cleared: the next search works.
  EXPECT_EQ(monitor().FindItemInFolder("OFFICEPC_000002", s_.calendar, dups).Subject(), "Lunch");
}

// The result tells whether more than one computer syncs the folder, the flag whether more than one
// of those has a connect mode other than 0.
TEST_F(FindTest, MultiplePartnersAndMultipleFtpPartners) {
  auto pc4 = Partner("L003", "PC4");
  g_->gaComputers = {pc2_, pc3_, pc4};
  // The monitor answers by name here, and gaComputers has to hold the same three, since a partner
  // missing from either side would not count.
  monitor().partners[s_.calendar.EntryID()] = {"PC2", "PC3", "PC4"};
  struct Case {
    std::vector<int32_t> modes;  // of PC2, PC3, PC4
    bool multiple, flag;
  };
  // {1, 0, 1} has two partners off the LAN and sets the flag; {1, 0, 0} has one and does not; {0,
  // 2, 3} shows that modes 2 and 3 count like mode 1.
  for (const Case& c :
       {Case{{1, 0, 1}, true, true}, Case{{1, 0, 0}, true, false}, Case{{0, 2, 3}, true, true}}) {
    pc2_->ConnectModeForRun(c.modes[0]);
    pc3_->ConnectModeForRun(c.modes[1]);
    pc4->ConnectModeForRun(c.modes[2]);
    bool flag = false;
    EXPECT_EQ(monitor().IsSyncedWithMultipleComps(s_.calendar, flag), c.multiple);
    EXPECT_EQ(flag, c.flag);
  }
  monitor().partners[s_.calendar.EntryID()] = {"PC3"};
  bool flag = true;
  EXPECT_FALSE(monitor().IsSyncedWithMultipleComps(s_.calendar, flag));
  EXPECT_TRUE(flag);  // never set False here
}

// The copy gets the ID OFFICEPC0003, which the contacts folder has from its third place in the
// list, so the two count as one ID held twice.
TEST_F(FindTest, FoldersOfTheSameTypeWithTheSameFolderID) {
  const auto copy = w_.User().AddFolder(s_.contacts, "Copy", 10);
  w_.NewHidden(copy, "TovimerFolderID").Set("Body", "OFFICEPC0003").Save();  // as Contacts
  // Folders are counted from this list, so the copy is invisible until it stands there.
  monitor().folders.push_back(copy);
  EXPECT_EQ(monitor().CountFldsWithSameID(s_.contacts), 2);
  EXPECT_EQ(monitor().CountFldsWithSameID(s_.calendar), 1);
  // This folder has no hidden item with an ID. An empty ID matches nothing, not even the folder
  // itself.
  const auto none = w_.User().AddFolder(s_.contacts, "New");
  EXPECT_EQ(monitor().CountFldsWithSameID(none), 0);
}

// ---------------------------------------------------------------------------
// The changed-item query

class ChangedItemsTest : public ItemsWorld, public ::testing::WithParamInterface<const char*> {
 protected:
  // The zone is the parameter and the host stays the same, so a difference between the runs comes
  // from the conversion of times.
  ChangedItemsTest() : ItemsWorld("16.0.0.0", GetParam()) {}

  struct Case {
    const char* subject;
    const char* id;  // nullptr: none
    bool ownFolder;  // kxFldID this folder's, else another's
    bool inspect;
    bool edited;
  };
  // The first three and "inspect" each have one trait that a term of the synced restriction looks
  // for. "dash" and "old" have none of them, and their edited twins differ by the edit alone.
  static constexpr Case kCases[] = {
      {"new", nullptr, true, false, false},
      {"cleared", "", true, false, false},
      {"other", "LAPTOP_000003", false, false, false},
      {"dash", "--", true, false, false},
      {"dash edited", "--", true, false, true},
      {"inspect", "OFFICEPC_000004", true, true, false},
      {"old", "OFFICEPC_000005", true, false, false},
      {"edited", "OFFICEPC_000006", true, false, true},
  };

  // The cases' items in the folder; the edit comes one minute after the
  // returned start.
  Date Fill(const ol::mapi::Folder& f) {
    const std::string own = monitor().GetFldID(f);
    std::vector<ol::mapi::Message> items;
    for (const Case& c : kCases) {
      auto b = w_.NewItem(f).Set("Subject", c.subject);
      if (c.id) b.Named(ol::kProgramSet, "kxSCid", c.id);
      // OFFICEPC0099 belongs to no folder of the list; the query compares the ID with the folder's
      // own and does not look the other folder up.
      b.Named(ol::kProgramSet, "kxFldID", c.ownFolder ? own : "OFFICEPC0099");
      if (c.inspect) b.Named(ol::kProgramSet, "kxInspect", true);
      items.push_back(b.Save());
    }
    // Creation lies ten minutes before the start and the edits one minute after it, so an item's
    // creation time never counts as a change.
    lan_.Advance(10 * 60 * 1000);
    const Date start = pc_.clock().Now();
    lan_.Advance(60 * 1000);
    for (size_t i = 0; i < items.size(); ++i)
      if (kCases[i].edited) w_.User().Edit(items[i], {{"Body", "changed"}});
    return start;
  }
  // Gives an empty list when nothing was found, so expected and found subjects can be compared in
  // one way.
  std::vector<std::string> Subjects(const std::optional<std::vector<ol::Object>>& items) {
    std::vector<std::string> out;
    if (items)
      for (const auto& i : *items) out.push_back(ol::mapi::Message::From(i).Subject());
    return out;
  }
};

// Fills one folder of each sort with the same items and compares the subjects without regard to
// order.
TEST_P(ChangedItemsTest, SyncedFoldersReturnEveryChangeAndUnsyncedOnlySyncedIdentities) {
  struct FolderCase {
    ol::mapi::Folder folder;
    bool synced;
    std::vector<std::string> expected;
  };
  // In an unsynced folder "new", "cleared" and both "dash" items drop out for want of a real ID,
  // and the inspect flag is not looked at. "other" stays because of its folder ID; "edited" stays
  // in tasks but not among contacts.
  const FolderCase folders[] = {
      {s_.contacts, true, {"new", "cleared", "other", "dash edited", "inspect", "edited"}},
      {s_.tasks, false, {"other", "edited"}},  // single shared tasks are seen when edited
      {s_.family, false, {"other"}},           // an edited contact is not
  };
  for (const auto& c : folders) {
    if (c.synced) monitor().synced.insert(c.folder.EntryID());
    const Date start = Fill(c.folder);
    const auto found = monitor().GetChangedItems(c.folder, start);
    EXPECT_THAT(Subjects(found), UnorderedElementsAreArray(c.expected)) << c.folder.Name();
  }
  // Object-model items for contacts and tasks, MAPI-library items for journal
  // entries.
  const Date start = Fill(s_.journal);
  monitor().synced.insert(s_.journal.EntryID());
  const auto journal = monitor().GetChangedItems(s_.journal, start);
  ASSERT_TRUE(journal);
  EXPECT_EQ(journal->front().view(), ol::View::Mapi);
  // This start is later than the edits in the family folder. "other" is found all the same,
  // because its folder ID matches without regard to time, so front() has an item.
  EXPECT_EQ(monitor().GetChangedItems(s_.family, start)->front().view(), ol::View::Outlook);
}

// The item has a real ID and this folder's own ID, and no flag, so only its time could bring it
// back.
TEST_P(ChangedItemsTest, NothingChangedGivesNothing) {
  monitor().synced.insert(s_.calendar.EntryID());
  w_.NewItem(s_.calendar)
      .Set("Subject", "old")
      .Named(ol::kProgramSet, "kxSCid", "OFFICEPC_000001")
      .Named(ol::kProgramSet, "kxFldID", monitor().GetFldID(s_.calendar))
      .Save();
  // The restriction also takes items changed exactly at the start, so the clock has to move on
  // before the query.
  lan_.Advance(60 * 1000);
  EXPECT_FALSE(monitor().GetChangedItems(s_.calendar, pc_.clock().Now()));
  EXPECT_FALSE(monitor().GetChangedItems(s_.journal, pc_.clock().Now()));  // empty
}

// Berlin's clock is one or two hours ahead of UTC. A local start compared unconverted with UTC
// times would lie after the edits made a minute later, and the edited items would be missed.
INSTANTIATE_TEST_SUITE_P(Zones, ChangedItemsTest, ::testing::Values("UTC", "Europe/Berlin"));

TEST_F(ItemsWorld, UnresolvableTagsReturnTheWholeFolder) {
  ItemWithID(s_.calendar, "a", "OFFICEPC_000001");
  ItemWithID(s_.calendar, "b", "OFFICEPC_000002");
  // Two failures cover the lookups of kxFldID and kxSCid.
  w_.Faults().Fail(ol::Op::Names, ol::hr::kCallFailed, 2, s_.calendar.EntryID());
  // A start one day ahead would leave out both items if a filter were in place, so getting two
  // shows that none was.
  const auto found = monitor().GetChangedItems(s_.calendar, pc_.clock().Now().AddDays(1));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->size(), 2u);
  EXPECT_THAT(Log(), Contains("clsFldMon.GetChangedItems: folderIDtag or kxSCidtag not found: "
                              "SELECTION IS NOT COMPLETE!"));
}

// The step is set to 13 before the filter is stored and applied, which is where the fault strikes.
// The number in the log therefore names the stage that failed.
TEST_F(ItemsWorld, AFailedRestrictionIsLoggedWithItsStepAndGivesNothing) {
  ItemWithID(s_.calendar, "a", "OFFICEPC_000001");
  w_.Faults().Fail(ol::Op::Restrict, ol::hr::kCallFailed, 1, s_.calendar.EntryID());
  EXPECT_FALSE(monitor().GetChangedItems(s_.calendar, pc_.clock().Now()));
  EXPECT_THAT(Log(), Contains(HasSubstr("clsFldMon.GetchangedItems: error# (NS) -2147467259 in "
                                        "folder Calendar. ")));
  EXPECT_THAT(Log(), Contains(HasSubstr(" Line# 13")));
}

// ---------------------------------------------------------------------------
// New and changed item messages

using NewItemTest = ItemsWorld;

// The folder's type and the item's type together choose the processor. An item that fits no
// processor is marked instead: "--" as its ID, the folder ID and a modification mark.
TEST_F(NewItemTest, EachFolderTypeHandsItsKindToItsProcessor) {
  struct Case {
    ol::mapi::Folder folder;
    int32_t type;  // of the new item
    std::string call;
  };
  // The number in a call tells new from changed: 1 for contacts, lists, appointments and tasks, 0
  // for mail, journal and notes. "all" stands for a null target list. A task in the calendar still
  // goes the way of an appointment, and type 6 in the inbox goes as mail.
  const Case cases[] = {
      {s_.contacts, 2, "CreateCntDataFiles(x|False|1|Contacts|all)"},
      {s_.contacts, 7, "CreateDLDataFiles(x|False|1|Contacts|all)"},
      {s_.calendar, 1, "CreateAppDataFiles(x|Calendar|False|1|all)"},
      {s_.calendar, 3, "CreateAppDataFiles(x|Calendar|False|1|all)"},
      {s_.tasks, 3, "CreateAppDataFiles(x|Tasks|False|1|all)"},
      {s_.inbox, 0, "CreateMailDataFiles(x|Inbox|False|0|all)"},
      {s_.inbox, 6, "CreateMailDataFiles(x|Inbox|False|0|all)"},
      {s_.journal, 4, "CreateJournalDataFiles(x|Journal|0|all)"},
      {s_.notes, 5, "CreateNoteDataFiles(x|Notes|0|all)"},
      {s_.calendar, 0, ""},  // mail does not belong there
      {s_.notes, 2, ""},
  };
  for (const auto& c : cases) {
    // Calls() must hold this case's call alone for ElementsAre to match.
    services_->events->clear();
    const auto item = Item(c.folder, "x", c.type);
    monitor().CreateItemNewMsg(item, c.folder, false, nullptr, false);
    const std::string context = c.folder.Name() + " " + std::to_string(c.type);
    // The writer marks it once its message files are in place; the folder
    // ID goes first, but for a contact, whose writer saves it with its ID.
    const bool writer_marks = !c.call.empty();
    // Contacts are the exception: their folder ID is still empty here, because the recording
    // processor saves nothing.
    const bool contact = c.type == 2 && writer_marks;
    EXPECT_EQ(Prop(item, "kxFldID"), contact ? "" : monitor().GetFldID(c.folder)) << context;
    EXPECT_EQ(Prop(item, "kxToviLMT").empty(), writer_marks) << context;
    if (c.call.empty()) {
      EXPECT_THAT(Calls(), IsEmpty()) << context;
      EXPECT_EQ(Prop(item, "kxSCid"), "--") << context;
    } else {
      EXPECT_THAT(Calls(), ElementsAre(c.call)) << context;
      EXPECT_EQ(Prop(item, "kxSCid"), "") << context;
    }
  }
}

// A target list is passed through to the processor as it is, so PC2 gets nothing although it
// stands in gaComputers.
TEST_F(NewItemTest, TheDuplicateFlagAndTheTargetsArePassedOn) {
  const auto item = Item(s_.contacts, "Smith", 2);
  const PartnerList only{pc3_};
  monitor().CreateItemNewMsg(item, s_.contacts, true, &only, false);
  EXPECT_THAT(Calls(), ElementsAre("CreateCntDataFiles(Smith|True|1|Contacts|PC3)"));
}

// With the setting off a mail takes the same way as an item no processor wants: no call, "--" as
// its ID, and the folder ID set.
TEST_F(NewItemTest, MailIsNotSentWhileMailMonitoringIsOff) {
  g_->gbMonMail = false;
  const auto item = Item(s_.inbox, "Hello", 0);
  monitor().CreateItemNewMsg(item, s_.inbox, false, nullptr, false);
  EXPECT_THAT(Calls(), IsEmpty());
  EXPECT_EQ(Prop(item, "kxSCid"), "--");
  EXPECT_EQ(Prop(item, "kxFldID"), "OFFICEPC0001");
}

TEST_F(NewItemTest, TheIDAndTheOriginalLogicalIDAreClearedUnlessRetained) {
  // The contact processor sees the ID already cleared.
  std::string seen;
  const auto contact = ItemWithID(s_.contacts, "Smith", "OFFICEPC_000007");
  // The handler runs inside the processor call, so what it reads is the item's state at that
  // moment, not after the method has returned.
  services_->handlers->on_handler = [&](SrvGlobals&, const std::string&, bool*) {
    seen = monitor().GetItemID(contact);
  };
  monitor().CreateItemNewMsg(contact, s_.contacts, false, nullptr, false);
  EXPECT_EQ(seen, "");

  const auto app = w_.NewItem(s_.calendar, 1)
                       .Set("Subject", "Lunch")
                       .Named(ol::kProgramSet, "kxSCid", "LAPTOP_000003")
                       .Named(ol::kProgramSet, "kxOrgLogicalID", "a#$b#$c#$d")
                       .Save();
  // An ID brought along from elsewhere belongs to another item. It is cleared with the original
  // logical ID, so the processor can treat the item as new.
  monitor().CreateItemNewMsg(app, s_.calendar, false, nullptr, false);
  EXPECT_EQ(Prop(app, "kxSCid"), "");
  EXPECT_EQ(Prop(app, "kxOrgLogicalID"), "");

  const auto kept = w_.NewItem(s_.calendar, 1)
                        .Set("Subject", "Dinner")
                        .Named(ol::kProgramSet, "kxSCid", "LAPTOP_000004")
                        .Named(ol::kProgramSet, "kxOrgLogicalID", "e#$f#$g#$h")
                        .Save();
  // The last argument keeps both IDs. The log line then shows the kept one, LAPTOP_000004.
  monitor().CreateItemNewMsg(kept, s_.calendar, false, nullptr, true);
  EXPECT_EQ(Prop(kept, "kxSCid"), "LAPTOP_000004");
  EXPECT_EQ(Prop(kept, "kxOrgLogicalID"), "e#$f#$g#$h");
  EXPECT_THAT(Log(), Contains("clsFldMon.CreateItemNewMsg: New appointment message created for: "
                              "LAPTOP_000004 Dinner in FLD Calendar"));
}

// Nothing may be sent from such a folder. The item keeps its ID, as the last argument asks, and
// still gets the folder ID and the modification mark.
TEST_F(NewItemTest, AReadOnlyFolderGetsTheMarksButNoMessageAndNoDashes) {
  monitor().read_only.insert(s_.calendar.EntryID());
  const auto item = ItemWithID(s_.calendar, "Lunch", "LAPTOP_000003");
  monitor().CreateItemNewMsg(item, s_.calendar, false, nullptr, true);
  EXPECT_THAT(Calls(), IsEmpty());
  EXPECT_EQ(Prop(item, "kxSCid"), "LAPTOP_000003");
  EXPECT_EQ(Prop(item, "kxFldID"), "OFFICEPC0002");
  EXPECT_NE(Prop(item, "kxToviLMT"), "");
  EXPECT_THAT(Log(), Contains("clsFldMon.CreateItemNewMsg: New item is created/copied in the "
                              "ReadOnly folder Calendar; no datafiles are created"));
}

TEST_F(NewItemTest, AnItemGoneMeanwhileIsOnlyLoggedOtherFailuresAreReported) {
  const auto gone = Item(s_.contacts, "Smith", 2);
  // Taken away by another session while this one still holds the item, which is how a deletion
  // between event and processing looks.
  w_.Other().Remove(gone);
  monitor().CreateItemNewMsg(gone, s_.contacts, false, nullptr, false);
  EXPECT_THAT(Log(), Contains("clsFldMon.CreateItemNewMsg: error# (ns) 266, item has been moved "
                              "or deleted. Message is not created"));
  EXPECT_THAT(LogWith("in proc: clsFldMon.CreateItemNewMsg"), IsEmpty());

  // Without a contact processor the call fails for a reason that has nothing to do with the item.
  // That goes through the general error report, with the line number 6 of the step it happened in.
  g_->goCntProc.reset();
  monitor().CreateItemNewMsg(Item(s_.contacts, "Jones", 2), s_.contacts, false, nullptr, false);
  EXPECT_THAT(LogWith("in proc: clsFldMon.CreateItemNewMsg"),
              ElementsAre(HasSubstr("LineNumber: 6")));
}

TEST_F(NewItemTest, TheProcessorWritesThroughTheProtocolToThePartners) {
  const auto item = Item(s_.contacts, "Smith", 2);
  // As the contact processor does: an ID for the new item, then one message
  // for each partner.
  services_->handlers->on_handler = [&](SrvGlobals& g, const std::string& call, bool*) {
    if (call.rfind("CreateCntDataFiles", 0) != 0) return;
    const std::string id = monitor().GetNextItemID(s_.contacts, "LastContactID", 1);
    monitor().SetItemID(item, id);
    // The ID is set on the item before the messages are written, so the item and its messages
    // carry the same one.
    for (const auto& c : g.gaComputers) g.goProtProc->CreateMsg("CNTNEW", id + "#%Smith", *c);
  };
  monitor().CreateItemNewMsg(item, s_.contacts, false, nullptr, false);
  EXPECT_THAT(Log(), Contains("clsFldMon.CreateItemNewMsg: New contact message created for: "
                              "OFFICEPC_000001 Smith in FLD Contacts"));
  // The files are numbered for each partner separately, so both start with 000001.txt. In the
  // line, "#$" ends the message type and "#%" parts the fields.
  for (const char* partner : {"PC2", "PC3"}) {
    const auto lines =
        testing::ReadLines(pc_, "C:\\Temp\\Out\\" + std::string(partner) + "\\000001.txt", false);
    EXPECT_THAT(lines, ElementsAre("CNTNEW#$OFFICEPC_000001#%Smith")) << partner;
  }
}

// Here the number in the call is 2 for contacts, lists, appointments and tasks, and 1 for mail,
// journal and notes.
TEST_F(NewItemTest, AChangedItemGoesToItsProcessorAsAnUpdate) {
  struct Case {
    ol::mapi::Folder folder;
    int32_t type;
    std::string call;
  };
  const Case cases[] = {
      {s_.contacts, 2, "CreateCntDataFiles(x|False|2|Contacts|all)"},
      {s_.contacts, 7, "CreateDLDataFiles(x|False|2|Contacts|all)"},
      {s_.calendar, 1, "CreateAppDataFiles(x|Calendar|False|2|all)"},
      {s_.tasks, 3, "CreateAppDataFiles(x|Tasks|False|2|all)"},
      {s_.notes, 5, "CreateNoteDataFiles(x|Notes|1|all)"},
      {s_.journal, 4, "CreateJournalDataFiles(x|Journal|1|all)"},
      {s_.inbox, 0, "CreateMailDataFiles(x|Inbox|False|1|all)"},
  };
  for (const auto& c : cases) {
    services_->events->clear();
    const auto item = ItemWithID(c.folder, "x", "OFFICEPC_000001", c.type);
    monitor().CreateItemChangedMsg(item, c.folder);
    EXPECT_THAT(Calls(), ElementsAre(c.call));
    // For a change the monitor sets the mark itself once the processor has returned, two seconds
    // ahead of the clock.
    EXPECT_EQ(Prop(item, "kxToviLMT"), os::date::FormatFixed(pc_.clock().Now().AddSeconds(2)));
  }
}

// Without the mark the item still counts as not sent. Neither the unmonitored kind nor the failing
// processor may leave one, and the processor's error is logged but not passed on.
TEST_F(NewItemTest, AChangedItemOfAnUnmonitoredKindOrAFailedProcessorKeepsItsMark) {
  const auto item = ItemWithID(s_.notes, "x", "OFFICEPC_000001");
  monitor().item_monitored = false;
  monitor().CreateItemChangedMsg(item, s_.notes);
  EXPECT_THAT(Calls(), IsEmpty());
  EXPECT_EQ(Prop(item, "kxToviLMT"), "");

  monitor().item_monitored = true;
  services_->handlers->on_handler = [](SrvGlobals&, const std::string&, bool*) {
    Raise(5, "processor", "no room");
  };
  monitor().CreateItemChangedMsg(item, s_.notes);
  EXPECT_EQ(Prop(item, "kxToviLMT"), "");
  EXPECT_THAT(Log(), Contains("clsFldMon.CreateItemChangedMsg: error# (NS) 5 no room. No message "
                              "is created."));
}

// Looks through the inbox for mail without an ID. "Known" has one and "Not mail" is an
// appointment, so a single call is made.
TEST_F(NewItemTest, MailWhoseBodyArrivedLaterIsSentAsNew) {
  const auto fresh = Item(s_.inbox, "Body came", 0);
  ItemWithID(s_.inbox, "Known", "OFFICEPC_000003");
  w_.NewItem(s_.inbox, 1).Set("Subject", "Not mail").Save();
  monitor().ProcessRemMailReceived();
  EXPECT_THAT(Calls(), ElementsAre("CreateMailDataFiles(Body came|Inbox|False|0|all)"));
  EXPECT_EQ(Prop(fresh, "kxFldID"), "OFFICEPC0001");

  services_->events->clear();
  // Once the mail has its ID, a second run passes over it; the ID is what keeps it from being sent
  // twice.
  monitor().SetItemID(fresh, "OFFICEPC_000004");
  monitor().ProcessRemMailReceived();
  EXPECT_THAT(Calls(), IsEmpty());
  EXPECT_THAT(LogWith("ProcessRemMailReceived"),
              Contains("clsFolMon.ProcessRemMailReceived: runs to see if mail bodies have been "
                       "received"));
}

// The data is the folder ID, "*" and the item ID. The flag goes from 2 to 1.
TEST_F(NewItemTest, AReceivedMailsFlagIsCompletedWhenItIsStillThere) {
  const auto mail = ItemWithID(s_.inbox, "Hello", "LAPTOP_000008");
  mail.Set("FlagStatus", int32_t{2});
  mail.Save();
  monitor().SetMsgFlagComplete("OFFICEPC0001*LAPTOP_000008");
  EXPECT_EQ(mail.Get("FlagStatus").ToInt32(), 1);

  const auto other = ItemWithID(s_.inbox, "Other", "LAPTOP_000009");
  other.Set("FlagStatus", int32_t{2});
  other.Save();
  // An unknown item and an unknown folder are both passed over without a log line, since the mail
  // may have gone in the meantime.
  monitor().SetMsgFlagComplete("OFFICEPC0001*LAPTOP_000010");
  monitor().SetMsgFlagComplete("NOSUCHFLD*LAPTOP_000009");
  EXPECT_EQ(other.Get("FlagStatus").ToInt32(), 2);
  EXPECT_THAT(LogWith("SetMsgFlagComplete"), IsEmpty());
}

// ---------------------------------------------------------------------------
// Item delete messages

class DeleteTest : public ItemsWorld {
 protected:
  // Contacts are shared with both partners and the inbox with PC2 alone, so PC3 serves as the
  // computer that has no say over the inbox. The received-data processor holds the state of one
  // reading of messages, and a test replaces it to begin a new reading.
  DeleteTest() {
    g_->goRemDataProc = std::make_shared<clsRemDataProcessor>(*g_);
    monitor().partners[s_.contacts.EntryID()] = {"PC2", "PC3"};
    monitor().partners[s_.inbox.EntryID()] = {"PC2"};
  }
  // The data of a received delete for the folder, written now.
  std::string Data(const std::string& id, const ol::mapi::Folder& f) {
    return id + "#%" + monitor().CreateFolderPathAndType(f, false) + "#%" +
           os::date::FormatFixed(pc_.clock().Now());
  }
  // Searches by subject, so the items of a test need subjects of their own.
  bool InDeletedItems(const std::string& subject) {
    for (const auto& item : s_.deleted.Items())
      if (item.Subject() == subject) return true;
    return false;
  }
  // Directory entries come in no fixed order, so exact comparisons are made where one file is
  // expected.
  std::vector<std::string> Files(const std::string& partner) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(Out(partner)))
      out.push_back(e.path().filename().string());
    return out;
  }

  forms::testing::ScriptedUi user_{pc_};
};

// Each partner of the folder gets a line with the ID, the path and the time. The last argument
// adds a fourth field, "SM". The inbox delete is PC2's second file, while PC3 still has one.
TEST_F(DeleteTest, ADeleteMessageCarriesTheIDThePathAndTheTime) {
  const std::string path = monitor().CreateFolderPathAndType(s_.contacts, false);
  const std::string now = os::date::FormatFixed(pc_.clock().Now());
  monitor().CreateItemDelMsg("OFFICEPC_000007", s_.contacts, nullptr, false);
  monitor().CreateItemDelMsg("OFFICEPC_000008", s_.inbox, nullptr, true);
  EXPECT_THAT(testing::ReadLines(pc_, "C:\\Temp\\Out\\PC3\\000001.txt", false),
              ElementsAre("ITMDEL#$OFFICEPC_000007#%" + path + "#%" + now));
  EXPECT_THAT(
      testing::ReadLines(pc_, "C:\\Temp\\Out\\PC2\\000002.txt", false),
      ElementsAre("ITMDEL#$OFFICEPC_000008#%" + monitor().CreateFolderPathAndType(s_.inbox, false) +
                  "#%" + now + "#%SM"));
  EXPECT_THAT(Files("PC3"), ElementsAre("000001.txt"));  // the inbox is PC2's only

  // An empty list is not the same as null: null means the partners of the folder, an empty list
  // means nobody. The log line is still written, with no names after it.
  const PartnerList none;
  monitor().CreateItemDelMsg("OFFICEPC_000009", s_.contacts, &none, false);
  monitor().CreateItemDelMsg("", s_.contacts, nullptr, false);
  EXPECT_THAT(Log(), Contains("clsFolderMonitor.CreateItemDelMsg: DEL msg created for "
                              "OFFICEPC_000009 for computers: "));
  EXPECT_THAT(Log(),
              Contains("clsFolderMonitor.CreateItemDelMsg: no DEL msg created: item has no ID"));
  EXPECT_THAT(Files("PC3"), ElementsAre("000001.txt"));
}

// A partner may delete an item when it syncs the folder or when the item itself is shared with it.
// A refused delete still sets the flag, since reading the message again would change nothing.
TEST_F(DeleteTest, AReceivedDeleteRemovesTheItemOnlyForAPartnerOfTheFolder) {
  const auto item = ItemWithID(s_.contacts, "Smith", "LAPTOP_000007", 2);
  const auto other = ItemWithID(s_.inbox, "Hello", "LAPTOP_000008", 0);
  bool del = false;
  monitor().pmsgDeleteItem(Data("LAPTOP_000008", s_.inbox), *pc3_, del);  // not PC3's folder
  EXPECT_TRUE(del);
  EXPECT_FALSE(InDeletedItems("Hello"));
  EXPECT_THAT(LogWith("NOT DELETED"),
              ElementsAre("clsFolderMonitor.pmsgDeleteItem: item LAPTOP_000008 NOT DELETED; "
                          "folder Inbox is not synced with computer PC3 and the item is not "
                          "shared with it"));
  // A single shared item may be deleted by the partner it is shared with.
  monitor().SetNamedProp(other, "kxSharedWith", Variant("L002;"), 0);
  monitor().pmsgDeleteItem(Data("LAPTOP_000008", s_.inbox), *pc3_, del);
  EXPECT_TRUE(InDeletedItems("Hello"));

  // The two-field form of older versions is taken too.
  const std::string two = "LAPTOP_000007#%" + monitor().CreateFolderPathAndType(s_.contacts, false);
  monitor().pmsgDeleteItem(two, *pc2_, del);
  EXPECT_TRUE(del);
  EXPECT_TRUE(InDeletedItems("Smith"));
  // The item was marked before it went, and "2" tells that a partner's message deleted it.
  EXPECT_EQ(Prop(item, "DelByTovi"), "2");
  EXPECT_THAT(monitor().removed_ids, Contains("Contacts:LAPTOP_000007"));
  EXPECT_THAT(Log(), Contains("clsFolderMonitor.pmsgDeleteItem: item Smith deleted; ID: "
                              "LAPTOP_000007 from folder Contacts by computer PC2"));
}

// A deletion the store refuses keeps its message, or the item would stay
// here for good: the message waits for the next reading, and behind it
// the partner's later ones when the store takes no change at all.
TEST_F(DeleteTest, ADeletionTheStoreRefusesKeepsTheMessage) {
  // With the disk full the delete cannot be stored. The error kKeptUnapplied tells the caller to
  // keep the message, and the item is untouched.
  ItemWithID(s_.contacts, "Smith", "LAPTOP_000007", 2);
  w_.Faults().SetDiskFull();
  bool del = true;
  EXPECT_EQ(os::testing::ErrorOf(
                [&] { monitor().pmsgDeleteItem(Data("LAPTOP_000007", s_.contacts), *pc2_, del); }),
            clsProtocolProc::kKeptUnapplied);
  w_.Faults().SetDiskFull(false);
  EXPECT_FALSE(InDeletedItems("Smith"));
  EXPECT_EQ(s_.contacts.Items().Count(), 1);

  // With room again the same message is applied and may then go, so the failed attempt left
  // nothing behind that stands in its way.
  monitor().pmsgDeleteItem(Data("LAPTOP_000007", s_.contacts), *pc2_, del);
  EXPECT_TRUE(del);
  EXPECT_TRUE(InDeletedItems("Smith"));
}

// A store that refuses the item's writes still lets it go: without its
// mark it goes for good, so that the Deleted Items watcher never takes it
// for the person's deletion. An item never saved is only dropped.
TEST_F(DeleteTest, AnItemWhoseMarkTheStoreRefusesIsDeletedForGood) {
  // Both the write of the mark and the save fail, yet deleting still works. The item is gone from
  // its folder and is not in Deleted Items either.
  ItemWithID(s_.contacts, "Smith", "LAPTOP_000007", 2);
  w_.Faults().Fail(ol::Op::Write, ol::hr::kCallFailed);
  w_.Faults().Fail(ol::Op::Save, ol::hr::kCallFailed);
  bool del = false;
  EXPECT_EQ(os::testing::ErrorOf(
                [&] { monitor().pmsgDeleteItem(Data("LAPTOP_000007", s_.contacts), *pc2_, del); }),
            0);
  EXPECT_TRUE(del);
  EXPECT_EQ(s_.contacts.Items().Count(), 0);
  EXPECT_FALSE(InDeletedItems("Smith"));
  EXPECT_THAT(Log(),
              Contains("clsFldMon.DeleteItem: the mark could not be saved (error# " +
                       std::to_string(ol::hr::kCallFailed) + "); the item is deleted for good"));

  // This item was added but never saved, so there is nothing in the store to mark or move;
  // deleting it must raise no error even though saving fails.
  const ol::mapi::Message unsaved = s_.contacts.Items().Add(Variant(int32_t{2}));
  w_.Faults().Fail(ol::Op::Save, ol::hr::kCallFailed);
  EXPECT_EQ(os::testing::ErrorOf([&] { monitor().DeleteItem(unsaved, true); }), 0);
  EXPECT_EQ(s_.contacts.Items().Count(), 0);
  w_.Faults().Clear();
}

// "--" is carried by many items at once and so names none of them. The message is used up without
// deleting anything.
TEST_F(DeleteTest, PastItemsAndUnknownFoldersDeleteNothing) {
  const auto item = ItemWithID(s_.contacts, "Smith", "--", 2);
  bool del = false;
  monitor().pmsgDeleteItem(Data("--", s_.contacts), *pc2_, del);
  EXPECT_TRUE(del);
  EXPECT_FALSE(InDeletedItems("Smith"));

  // Another folder ID: found again by the folder names.
  ItemWithID(s_.contacts, "Jones", "LAPTOP_000009", 2);
  // The folder ID LAPTOP0042 is unknown here, so the search by ID fails and the folder names
  // before "#*" decide.
  const std::string byName =
      "LAPTOP_000009#%" + monitor().CreateFolderPathAndType(s_.contacts, true) + "#*LAPTOP0042";
  monitor().pmsgDeleteItem(byName, *pc2_, del);
  EXPECT_TRUE(InDeletedItems("Jones"));
  // Neither names nor ID lead to a folder. The message is used up all the same, with a log line
  // that holds the path.
  monitor().pmsgDeleteItem("LAPTOP_000010#%Nowhere0#$Gone2#*LAPTOP0043", *pc2_, del);
  EXPECT_TRUE(del);
  EXPECT_THAT(Log(), Contains("clsFolderMonitor.pmsgDeleteItem: item LAPTOP_000010 NOT DELETED; "
                              "FOLDER not found: Nowhere0#$Gone2#*LAPTOP0043"));
}

// The ticked box makes the answer hold for the rest of the reading. The window is shown once, but
// the refusal is logged for both items.
TEST_F(DeleteTest, AConfirmationTickedWithNoKeepsTheRestOfTheReading) {
  g_->settings.AskMailDelConfirmation = true;
  ItemWithID(s_.inbox, "First", "LAPTOP_000001", 0);
  ItemWithID(s_.inbox, "Second", "LAPTOP_000002", 0);
  user_.On("frmMessage").Check("chkBox").Click("cmdCancel");
  bool del = false;
  monitor().pmsgDeleteItem(Data("LAPTOP_000001", s_.inbox), *pc2_, del);
  monitor().pmsgDeleteItem(Data("LAPTOP_000002", s_.inbox), *pc2_, del);
  EXPECT_EQ(user_.ShownNamed("frmMessage").size(), 1u);
  // The answer is stored in the received-data processor, which is why a new object further down
  // asks again.
  EXPECT_EQ(g_->goRemDataProc->ChoiceDeleteItem, 15);
  EXPECT_FALSE(InDeletedItems("First"));
  EXPECT_FALSE(InDeletedItems("Second"));
  EXPECT_EQ(LogWith("user didn't approve deletion").size(), 2u);

  // A new reading asks again; yes deletes.
  g_->goRemDataProc = std::make_shared<clsRemDataProcessor>(*g_);
  user_.On("frmMessage").Click("cmdOk");
  monitor().pmsgDeleteItem(Data("LAPTOP_000002", s_.inbox), *pc2_, del);
  EXPECT_TRUE(InDeletedItems("Second"));
}

// Calls the rule directly, without an item or a message file, and compares the flag, the wish to
// read again and the reason in the log.
TEST_F(DeleteTest, AMissingItemsMessageIsKeptOrDroppedByRule) {
  const Date now = pc_.clock().Now();
  const std::string recent = os::date::FormatFixed(now.AddDays(-3));
  struct Case {
    std::vector<std::string> partners;
    std::vector<int32_t> modes;  // of PC2, PC3
    std::string time;
    bool again;        // the repeated reading
    std::string prev;  // FTPfilesTransferedPrev
    bool deleted;
    std::string reason;
  };
  // The rules in the order they are asked: one partner, no time, or a message five days old, and
  // it goes. On the first reading a younger one is kept for another. On the second it goes unless
  // several FTP partners sync the folder and the previous transfer was before the message. Written
  // three days ago, it goes with a transfer two days ago and stays with one four days ago.
  const Case cases[] = {
      {{"PC2"},
       {0, 0},
       recent,
       false,
       "",
       true,
       "Fld syncs with one computer only; MSG is deleted"},
      {{"PC2", "PC3"},
       {0, 0},
       "",
       false,
       "",
       true,
       "message has no creation date; older tovimer version; MSG is deleted"},
      {{"PC2", "PC3"},
       {0, 0},
       os::date::FormatFixed(now.AddDays(-5)),
       false,
       "",
       true,
       "message CREATION DATE: " + os::date::FormatFixed(now.AddDays(-5)) +
           " is OLDER then 5 days; MSG is deleted"},
      {{"PC2", "PC3"},
       {0, 0},
       recent,
       false,
       "",
       false,
       "Retaining message; folder syncs with multiple computers so data will be read again"},
      {{"PC2", "PC3"},
       {0, 0},
       recent,
       true,
       "",
       true,
       "Not syncing with multiple FTP computers; MSG is deleted"},
      {{"PC2", "PC3"},
       {1, 1},
       recent,
       true,
       "",
       true,
       "No valid FTPfilesTransferedPrev date in registry; MSG is deleted"},
      {{"PC2", "PC3"},
       {1, 1},
       recent,
       true,
       os::date::FormatFixed(now.AddDays(-2)),
       true,
       "Item: previous ftp transfer time " + os::date::FormatFixed(now.AddDays(-2)) +
           " is later then message creation date " + recent + ";  MSG is deleted"},
      {{"PC2", "PC3"},
       {1, 1},
       recent,
       true,
       os::date::FormatFixed(now.AddDays(-4)),
       false,
       " creationtime DEL msg: " + recent + " is later then previous FTP transfer time: " +
           os::date::FormatFixed(now.AddDays(-4)) + " DEL MSG is not deleted!"},
  };
  for (const auto& c : cases) {
    monitor().partners[s_.calendar.EntryID()] = {c.partners.begin(), c.partners.end()};
    pc2_->ConnectModeForRun(c.modes[0]);
    pc3_->ConnectModeForRun(c.modes[1]);
    // A fresh object for each case, because the wish to read again set by one case would still
    // stand in the next.
    g_->goRemDataProc = std::make_shared<clsRemDataProcessor>(*g_);
    g_->goRemDataProc->DataIsReadAgain(c.again);
    g_->registry->SetStringValue(os::HKEY_CURRENT_USER, g_->settingsKey, "FTPfilesTransferedPrev",
                                 c.prev);
    bool del = false;
    monitor().HandleItemNotFound(s_.calendar, c.time, "LAPTOP_000001", del, "DEL", {});
    EXPECT_EQ(del, c.deleted) << c.reason;
    // Another reading is asked for only when the message is kept on the first one. The last case
    // keeps it on the second reading and does not ask again.
    EXPECT_EQ(g_->goRemDataProc->GetDataAgain(), !c.deleted && !c.again) << c.reason;
    EXPECT_THAT(Log(), Contains("clsFoldermonitor.pmsgDELItem: item LAPTOP_000001 NOT FOUND in "
                                "fld Calendar. " +
                                c.reason + ". DEL not possible "))
        << c.reason;
  }
  // For a move the same rule runs, and the log line names the source and the target.
  bool del = false;
  monitor().HandleItemNotFound(s_.calendar, recent, "LAPTOP_000002", del, "MOVE", s_.tasks);
  EXPECT_THAT(Log(), Contains(HasSubstr("MOVE not possible from: Calendar to: Tasks")));
}

// The same rule through a whole delete message: two partners and an age of three days keep it on
// the first reading. On the second it goes, as neither partner uses FTP.
TEST_F(DeleteTest, AThreeDayOldDeleteIsKeptOnTheFirstReadingAndDroppedOnTheSecond) {
  const std::string data = "LAPTOP_000001#%" +
                           monitor().CreateFolderPathAndType(s_.contacts, false) + "#%" +
                           os::date::FormatFixed(pc_.clock().Now().AddDays(-3));
  bool del = true;
  monitor().pmsgDeleteItem(data, *pc2_, del);
  EXPECT_FALSE(del);
  EXPECT_TRUE(g_->goRemDataProc->GetDataAgain());
  // A new object with the flag set stands for the repeated reading.
  g_->goRemDataProc = std::make_shared<clsRemDataProcessor>(*g_);
  g_->goRemDataProc->DataIsReadAgain(true);
  monitor().pmsgDeleteItem(data, *pc2_, del);
  EXPECT_TRUE(del);  // both partners on the LAN server
}

// The data is the number of deletes to come and the folder path. A refusal does not touch items;
// it stores the number, and that many contact deletes are passed over later.
TEST_F(DeleteTest, ARefusedBulkDeleteSkipsThatManyContactDeletes) {
  const std::string data = "3#%" + monitor().CreateFolderPathAndType(s_.contacts, false);
  user_.On("frmMessage").Click("cmdCancel");
  monitor().pmsgDeleteBulk(data, *pc2_);
  EXPECT_EQ(g_->giCntDelToSkip, 3);
  EXPECT_THAT(Log(), Contains("clsFolderMon.pmsgDeleteBulk: user does NOT approve processing 3 "
                              "DEL messages"));
  // A partner that does not sync the folder is not asked.
  const size_t shown = user_.Shown().size();
  // PC3 does not sync the inbox, so no window comes up and the stored 3 is neither replaced by 5
  // nor cleared.
  monitor().pmsgDeleteBulk("5#%" + monitor().CreateFolderPathAndType(s_.inbox, false), *pc3_);
  EXPECT_EQ(user_.Shown().size(), shown);
  EXPECT_EQ(g_->giCntDelToSkip, 3);
}

// Works through the folders noted for deletion and removes the items whose ID is "duplicateID". An
// item that cannot be deleted ends the work in its own folder, but the journal after it is still
// done.
TEST_F(DeleteTest, MarkedDuplicatesAreDeletedAndAnUndeletableOneEndsItsFolder) {
  ItemWithID(s_.calendar, "Dup 1", "duplicateID");
  ItemWithID(s_.calendar, "Dup 2", "duplicateID");
  ItemWithID(s_.calendar, "Kept", "OFFICEPC_000001");
  const auto stuck = ItemWithID(s_.tasks, "Stuck", "duplicateID");
  ItemWithID(s_.journal, "Dup 3", "duplicateID");
  // Ten failures in a row, so trying again does not get the item deleted.
  w_.Faults().Fail(ol::Op::Delete, ol::hr::kCallFailed, 10, stuck.EntryID());
  monitor().AddItemDelFld(s_.calendar);
  monitor().AddItemDelFld(s_.tasks);
  monitor().AddItemDelFld(s_.journal);
  monitor().DelDuplicateItems();
  EXPECT_EQ(s_.calendar.Items().Count(), 1);
  EXPECT_EQ(s_.journal.Items().Count(), 0);
  EXPECT_EQ(s_.tasks.Items().Count(), 1);
  // The mark is set before the deletion is tried, so it stays on an item that could not go. "1" is
  // the monitor's own deletion, where a partner's is "2".
  EXPECT_EQ(Prop(stuck, "DelByTovi"), "1");
  EXPECT_THAT(Log(), Contains("clsFolderMonitor.DelDuplicateItems: duplicate Stuck could not be "
                              "deleted; duplicates of folder Tasks are left"));
  // The list is emptied even though one folder could not be finished, so a second run finds
  // nothing to do and says so.
  EXPECT_THAT(monitor().ItemDelFlds(), IsEmpty());
  monitor().DelDuplicateItems();
  EXPECT_THAT(Log(), Contains("clsFolderMonitor.DelDuplicateItems: mcolItemDelFlds is already "
                              "nothing"));
}

// Sends message files through the protocol dispatcher. After a refused bulk delete of two, the
// next two contact deletes are passed over and the third is applied again.
TEST_F(DeleteTest, TheDispatcherAppliesDeletesAndSkipsContactDeletesAfterARefusedBulkDelete) {
  ItemWithID(s_.contacts, "Smith", "LAPTOP_000001", 2);
  ItemWithID(s_.contacts, "Jones", "LAPTOP_000002", 2);
  ItemWithID(s_.calendar, "Lunch", "LAPTOP_000003", 1);
  monitor().partners[s_.calendar.EntryID()] = {"PC2"};
  const std::string contacts = monitor().CreateFolderPathAndType(s_.contacts, false);
  const std::string now = os::date::FormatFixed(pc_.clock().Now());
  int n = 0;
  // Writes the next message file, has it processed and tells whether the file is still there;
  // false means the message was used up. The name has six digits as long as there are fewer than
  // ten messages.
  auto receive = [&](const std::string& line) {
    const std::string name = "00000" + std::to_string(++n) + ".txt";
    os::testing::WriteFile(tmp_.path() / "OFFICEPC/C/Temp/In" / name, line + "\r\n");
    g_->goProtProc->ProcessMessage("C:\\Temp\\In\\" + name, *pc2_);
    return fs::exists(tmp_.path() / "OFFICEPC/C/Temp/In" / name);
  };
  fs::create_directories(tmp_.path() / "OFFICEPC/C/Temp/In");
  user_.On("frmMessage").Click("cmdCancel");
  EXPECT_FALSE(receive("DELBLK#$2#%" + contacts));
  EXPECT_FALSE(receive("CNTDEL#$LAPTOP_000001#%" + contacts + "#%" + now));
  EXPECT_FALSE(receive("CNTDEL#$LAPTOP_000002#%" + contacts + "#%" + now));
  EXPECT_EQ(s_.contacts.Items().Count(), 2);  // both skipped
  // The same delete as the line before. The two skips are used up by now, so this one removes
  // Jones.
  EXPECT_FALSE(receive("CNTDEL#$LAPTOP_000002#%" + contacts + "#%" + now));
  EXPECT_FALSE(receive("APPDEL#$LAPTOP_000003#%" +
                       monitor().CreateFolderPathAndType(s_.calendar, false) + "#%" + now));
  EXPECT_FALSE(receive("ITMDEL#$--#%" + contacts + "#%" + now));
  EXPECT_TRUE(InDeletedItems("Jones"));
  EXPECT_TRUE(InDeletedItems("Lunch"));
  EXPECT_FALSE(InDeletedItems("Smith"));
  // The count went 2, 1, 0 with the skipped messages, and the deletes after that did not take it
  // below 0.
  EXPECT_EQ(g_->giCntDelToSkip, 0);
}

// ---------------------------------------------------------------------------
// Duplicate checks

// Logical searches that answer what the test set: the match and whether
// there is a second.
class LogicalCntProc : public clsContactProcessor {
 public:
  using clsContactProcessor::clsContactProcessor;
  // The three empty methods are there to make the class complete; no message reaches them in these
  // tests.
  void pmsgImportContact(const std::string&, const std::string&, clsComputer&) override {}
  void pmsgStopContactSharing(const std::string&, clsComputer&) override {}
  void pmsgCNTASK(clsComputer&, const std::string&) override {}
  // Raises before the flag is written when fail is set, so a caller sees its own earlier value of
  // dups after an error.
  FoundContacts FindCntOnLogicalID(const ol::mapi::Folder&, const std::string&, const std::string&,
                                   const std::string&, const std::string&, bool& dups, bool,
                                   bool) override {
    if (fail) Raise(-2147221233, "FindCntOnLogicalID", "table gone");
    dups = second;
    return {match, std::nullopt};
  }
  std::string GetLogicalIDString(const std::string& a, const std::string& b, const std::string& c,
                                 const std::string& d) override {
    return a + "|" + b + "|" + c + "|" + d;
  }
  // An empty message means no match. With second set, the answer is that at least two items share
  // the logical ID.
  ol::mapi::Message match;
  bool second = false;
  bool fail = false;
};

class LogicalMailProc : public clsMailProcessor {
 public:
  using clsMailProcessor::clsMailProcessor;
  // Answers for mail in the same way, but leaves the logical ID text it is handed unchanged.
  FoundMails FindMailOnLogicalID(const ol::mapi::Folder&, const std::string&, Date, std::string&,
                                 bool& dups, bool, bool) override {
    dups = second;
    return {match, std::nullopt};
  }
  std::string GetMailLogicalIDString(const std::string&, const std::string&,
                                     const std::string& s) override {
    return s;
  }
  ol::mapi::Message match;
  bool second = false;
};

// Puts the two scripted processors into the globals and builds the added items whose duplicate
// checks are tested. A question that nobody answers ends after one minute of the manual clock.
class DuplicateTest : public DeleteTest {
 protected:
  DuplicateTest() {
    g_->goCntProc = cnt_;
    g_->goMailProc = mail_;
    g_->settings.DialogTimeOutMinutes = 1;
    // The question's time-out reaches it as the engine's timer table sends it.
    services_->on_timer = [](SrvGlobals& g, const std::string& name) {
      if (name == "dialogTimeOut" && g.goMsg) g.goMsg->TimeOutFired();
    };
    // Has to come after on_timer is set, because the manager takes the hook over when it is made.
    g_->goManager = services_->NewManager(*g_);  // takes the hook
  }
  // The action says how the item came into the folder and chooses the question that is asked.
  // Empty text leaves the action unset.
  std::unique_ptr<clsAddedItem> Added(const ol::mapi::Message& item, const ol::mapi::Folder& in,
                                      const std::string& action) {
    auto a = std::make_unique<clsAddedItem>(*g_);
    a->FldIn(in);
    a->item(item);
    if (!action.empty()) {
      a->Action(action);
      a->IsActionSet(true);
    }
    return a;
  }
  // LastName is set beside the subject because a duplicate contact is marked in its last name.
  ol::mapi::Message Contact(const std::string& last, const std::string& id = "") {
    auto m = w_.NewItem(s_.contacts, 2).Set("LastName", last).Set("Subject", last);
    if (!id.empty()) m.Named(ol::kProgramSet, "kxSCid", id);
    return m.Save();
  }
  // The text of the window shown last, or "" when none was shown, so an unexpected silence fails
  // the comparison rather than the test code.
  std::string Message() {
    const auto shown = user_.ShownNamed("frmMessage");
    return shown.empty() ? std::string() : shown.back().Text("lblMessage");
  }

  std::shared_ptr<LogicalCntProc> cnt_ = std::make_shared<LogicalCntProc>(*g_);
  std::shared_ptr<LogicalMailProc> mail_ = std::make_shared<LogicalMailProc>(*g_);
};

// Same ID and same subject are taken for a plain copy and nobody is asked. The copy loses its ID
// to "duplicateID", the old one is kept in OldID, and the subject tells the user what happened.
TEST_F(DuplicateTest, ASameIDCopyWithTheSameSubjectIsMarkedUnasked) {
  const auto none = Added(Item(s_.calendar, "No ID", 1), s_.calendar, "NEWBYOTHER");
  EXPECT_FALSE(none->IsAlreadyInFldOnID(false));

  ItemWithID(s_.calendar, "Lunch", "LAPTOP_000007", 1);
  const auto copy = ItemWithID(s_.calendar, "Lunch", "LAPTOP_000007", 1);
  const auto added = Added(copy, s_.calendar, "NEWBYOTHER");
  EXPECT_TRUE(added->IsAlreadyInFldOnID(false));
  EXPECT_TRUE(added->DeleteItem());
  EXPECT_EQ(added->ID(), "duplicateID");
  EXPECT_EQ(added->OldID(), "LAPTOP_000007");
  EXPECT_EQ(copy.Subject(), "Lunch TOVIMER:DUPLICATE TOVIMER ID");
  EXPECT_EQ(Prop(copy, "kxSCid"), "duplicateID");
  EXPECT_EQ(Prop(copy, "kxFldID"), monitor().GetFldID(s_.calendar));
  EXPECT_THAT(user_.Shown(), IsEmpty());
}

// The search gives the first item with the ID, here the added one itself:
// the subjects compared are those of the two items.
TEST_F(DuplicateTest, ASameIDItemWithAnotherSubjectIsAskedAndKeepGivesANewID) {
  const auto added_item = ItemWithID(s_.calendar, "Lunch", "LAPTOP_000007", 1);
  ItemWithID(s_.calendar, "Dinner", "LAPTOP_000007", 1);
  const auto added = Added(added_item, s_.calendar, "NEWBYOTHER");
  // Says that more items follow, so the ticked box is remembered in ChoiceWhenDupIDs: 4 for
  // keeping the item.
  added->MultipleItems(true);
  user_.On("frmMessage").Check("chkBox").Click("cmdOk");  // option 1 is selected
  EXPECT_TRUE(added->IsAlreadyInFldOnID(false));
  EXPECT_FALSE(added->DeleteItem());
  // The item is kept by the user's own choice, so the search by logical ID must not raise the
  // question a second time.
  EXPECT_TRUE(added->SkipSearchOnLogicalID());
  EXPECT_EQ(added->ChoiceWhenDupIDs(), 4);
  EXPECT_EQ(added_item.Subject(), "Lunch");
  EXPECT_THAT(Message(), HasSubstr("Subject of the detected item with the same ID:  Dinner"));
  EXPECT_THAT(Message(), HasSubstr("CALENDAR"));

  // Option 2 deletes.
  const auto again = Added(added_item, s_.calendar, "NEWBYOTHER");
  // The other option deletes; the item is then marked in its subject just as an unasked copy is.
  user_.On("frmMessage").Click("optTwo").Click("cmdOk");
  EXPECT_TRUE(again->IsAlreadyInFldOnID(true));
  EXPECT_TRUE(again->DeleteItem());
  EXPECT_EQ(added_item.Subject(), "Lunch TOVIMER:DUPLICATE TOVIMER ID");
}

// A copy an import made and a crash kept from its last save carries the ID
// beside the item: whichever comes first in the folder, no question.
TEST_F(DuplicateTest, ACopyOfAnUnfinishedImportIsNoDuplicate) {
  // Runs once for each order in the folder. The rounds use different IDs because the items of the
  // first stay in the folder.
  ol::mapi::Message item;
  for (const bool unfinished_first : {true, false}) {
    SCOPED_TRACE(unfinished_first ? "the unfinished copy first" : "the item first");
    const std::string id = unfinished_first ? "LAPTOP_000011" : "LAPTOP_000012";
    // kxImportOpen is what sets this copy apart: ID and subject are those of the real item.
    const auto unfinished = [&] {
      return w_.NewItem(s_.calendar, 1)
          .Set("Subject", "Lunch")
          .Named(ol::kProgramSet, "kxSCid", id)
          .Named(ol::kProgramSet, "kxImportOpen", Variant(true))
          .Save();
    };
    if (unfinished_first) unfinished();
    item = ItemWithID(s_.calendar, "Lunch", id, 1);
    if (!unfinished_first) unfinished();
    const auto added = Added(item, s_.calendar, "NEWBYOTHER");
    EXPECT_FALSE(added->IsAlreadyInFldOnID(true));
    EXPECT_EQ(Prop(item, "kxSCid"), id);
    EXPECT_THAT(user_.Shown(), IsEmpty());
  }
  // Beside a finished copy as well, the question is asked.
  ItemWithID(s_.calendar, "Dinner", "LAPTOP_000012", 1);
  // The item is the one of the second round, with LAPTOP_000012. Now a finished item has the same
  // ID and another subject, so the unfinished copy no longer hides a real clash.
  user_.On("frmMessage").Click("cmdOk");
  const auto again = Added(item, s_.calendar, "NEWBYOTHER");
  EXPECT_TRUE(again->IsAlreadyInFldOnID(true));
  EXPECT_THAT(Message(), HasSubstr("Dinner"));
}

// With nobody at the screen the form counts as closed, unless UnattendedOk was set by the code
// that shows it.
TEST_F(DuplicateTest, TheKeepAnswersAreWhatAnUnattendedRunGives) {
  frmMessage form(*g_);
  EXPECT_EQ(form.UnattendedAnswer().kind, forms::Answer::Kind::kCloseBox);
  form.UnattendedOk = true;
  EXPECT_EQ(form.UnattendedAnswer().control, "cmdOk");
}

// For a moved item the ID is already in use in the target. The remembered 4 keeps it without a
// window; without a remembered answer the user is told of the deletion, and the ticked box stores
// 5 for the items that follow.
TEST_F(DuplicateTest, AMovedItemWithAUsedIDFollowsTheRememberedAnswer) {
  ItemWithID(s_.calendar, "Lunch", "LAPTOP_000007", 1);
  const auto moved = ItemWithID(s_.calendar, "Lunch moved", "LAPTOP_000007", 1);
  // Remembered keep: no message, kept.
  auto kept = Added(moved, s_.calendar, "ITMMOV");
  kept->ChoiceWhenDupIDs(4);
  EXPECT_TRUE(kept->IsAlreadyInFldOnID(false));
  EXPECT_FALSE(kept->DeleteItem());
  EXPECT_THAT(user_.Shown(), IsEmpty());
  // Asked: told of the delete; the box holds for the others.
  auto told = Added(moved, s_.calendar, "ITMMOV");
  told->MultipleItems(true);
  user_.On("frmMessage").Check("chkBox").Click("cmdOk");
  EXPECT_TRUE(told->IsAlreadyInFldOnID(false));
  EXPECT_TRUE(told->DeleteItem());
  EXPECT_EQ(told->ChoiceWhenDupIDs(), 5);
  EXPECT_THAT(Message(), HasSubstr("Tovimer will now DELETE THIS ITEM"));
}

// The two tasks have the same ID and subject, which would mark an ordinary copy. For a recurring
// task the match is reported, but the item keeps its ID, is not deleted and is not searched for
// again.
TEST_F(DuplicateTest, ACompletedRecurringTaskCopyIsLeftAlone) {
  auto task = [&](const std::string& subject) {
    const auto t = w_.NewItem(s_.tasks, 3)
                       .Set("Subject", subject)
                       .Named(ol::kProgramSet, "kxSCid", "LAPTOP_000009")
                       .Save();
    const ol::Item om = ol::Item::From(t);
    // In the Outlook object model, asking a task for its recurrence pattern makes it recurring;
    // the save then stores that.
    om.GetRecurrencePattern();
    om.Save();
    return t;
  };
  task("Water plants");
  const auto copy = task("Water plants");
  ASSERT_TRUE(copy.Get("IsRecurring").ToBool());
  const auto added = Added(copy, s_.tasks, "NEWBYOTHER");
  EXPECT_TRUE(added->IsAlreadyInFldOnID(false));
  EXPECT_FALSE(added->DeleteItem());
  EXPECT_TRUE(added->SkipSearchOnLogicalID());
  EXPECT_EQ(added->ID(), "LAPTOP_000009");
  EXPECT_THAT(user_.Shown(), IsEmpty());
}

// The added contact is already in the folder, so it takes a second match to make a duplicate. The
// answer No marks the last name and asks for deletion.
TEST_F(DuplicateTest, ALogicalDuplicateContactAnsweredNoIsMarked) {
  const auto other = Contact("Smith", "LAPTOP_000001");
  const auto added_item = Contact("Smith");
  cnt_->match = other;
  cnt_->second = true;
  const auto added = Added(added_item, s_.contacts, "NEWBYOTHER");
  user_.On("frmMessage").Click("cmdCancel");  // No
  EXPECT_TRUE(added->IsInFldOnLogicalID());
  EXPECT_TRUE(added->DeleteItem());
  EXPECT_FALSE(added->CreateDuplicate());
  EXPECT_EQ(added_item.Get("LastName").ToString(), "Smith TOVIMER:DUPLICATE ITEM");
  EXPECT_THAT(Message(), HasSubstr("is added into folder CONTACTS"));

  // One match alone is the item itself.
  cnt_->second = false;
  EXPECT_FALSE(Added(other, s_.contacts, "NEWBYOTHER")->IsInFldOnLogicalID());
  // A failing search counts as not found.
  cnt_->fail = true;
  // The error is logged with the number 920 and the answer is "not found", so a broken search
  // never costs an item.
  EXPECT_FALSE(Added(other, s_.contacts, "NEWBYOTHER")->IsInFldOnLogicalID());
  EXPECT_THAT(LogWith("error 920 while looking for duplicate"), Not(IsEmpty()));
}

// The item still lies in its old folder, so one match in the target is enough here. Refusing
// leaves it there: no duplicate is made, nothing is deleted and the name is not marked.
TEST_F(DuplicateTest, APartnersMoveOntoALogicalDuplicateIsNotMade) {
  const auto there = Contact("Smith", "LAPTOP_000001");
  const auto coming = w_.NewItem(s_.family, 2).Set("LastName", "Smith").Save();
  cnt_->match = there;  // one match: the moved item is not there yet
  // The message names the sending computer, so the computer and the source folder are set besides
  // the action.
  auto check = [&] {
    auto a = Added(coming, s_.contacts, "PMSGMOV");
    a->FldFrom(s_.family);
    a->Computer(pc2_);
    return a;
  };
  auto refused = check();
  user_.On("frmMessage").Click("cmdCancel");
  EXPECT_TRUE(refused->IsInFldOnLogicalID());
  EXPECT_FALSE(refused->CreateDuplicate());
  EXPECT_FALSE(refused->DeleteItem());
  EXPECT_EQ(coming.Get("LastName").ToString(), "Smith");
  EXPECT_THAT(Message(), HasSubstr("Tovimer received a message from computer PC2 to move an item"));
}

// Nobody answers: the user's item is kept, except that a partner's move onto
// a duplicate is not made.
TEST_F(DuplicateTest, AnUnansweredQuestionTimesOutAndKeepsTheUsersItem) {
  // The window stays open until the one-minute limit, which shows as at least 60000 ms on the
  // manual clock.
  const auto added_item = ItemWithID(s_.calendar, "Lunch", "LAPTOP_000007", 1);
  ItemWithID(s_.calendar, "Dinner", "LAPTOP_000007", 1);
  const auto by_id = Added(added_item, s_.calendar, "NEWBYOTHER");
  user_.LeaveOpen("frmMessage");
  const int64_t before = pc_.clock().TickMs();
  EXPECT_TRUE(by_id->IsAlreadyInFldOnID(false));
  EXPECT_GE(pc_.clock().TickMs() - before, 60000);
  EXPECT_FALSE(by_id->DeleteItem());
  EXPECT_EQ(added_item.Subject(), "Lunch");

  const auto other = Contact("Smith", "LAPTOP_000001");
  const auto twin = Contact("Smith");
  cnt_->match = other;
  cnt_->second = true;
  const auto logical = Added(twin, s_.contacts, "NEWBYOTHER");
  user_.LeaveOpen("frmMessage");
  EXPECT_TRUE(logical->IsInFldOnLogicalID());
  // Without an answer the user's own contact counts as wanted: it stays, unmarked.
  EXPECT_TRUE(logical->CreateDuplicate());
  EXPECT_FALSE(logical->DeleteItem());
  EXPECT_EQ(twin.Get("LastName").ToString(), "Smith");

  const auto coming = w_.NewItem(s_.family, 2).Set("LastName", "Smith").Save();
  // The moved contact is not in the target yet, so a single match has to be enough for the third
  // question.
  cnt_->second = false;
  auto move = Added(coming, s_.contacts, "PMSGMOV");
  move->FldFrom(s_.family);
  move->Computer(pc2_);
  user_.LeaveOpen("frmMessage");
  EXPECT_TRUE(move->IsInFldOnLogicalID());
  EXPECT_FALSE(move->CreateDuplicate());
  EXPECT_FALSE(move->DeleteItem());
  EXPECT_EQ(coming.Get("LastName").ToString(), "Smith");
  EXPECT_THAT(user_.ShownNamed("frmMessage"), SizeIs(3));
}

// The first answer keeps this mail and stores the setting, in memory and in the registry. From
// then on a duplicate mail is marked without a window, which is why one window is all that is
// shown.
TEST_F(DuplicateTest, DuplicateMailsGoUnaskedOnceTheBoxIsTicked) {
  const auto mail = Item(s_.inbox, "Offer", 0);
  mail_->match = Item(s_.inbox, "Offer", 0);
  mail_->second = true;
  user_.On("frmMessage").Check("chkBox").Click("cmdOk");  // yes, and never ask again
  const auto first = Added(mail, s_.inbox, "NEWBYOTHER");
  EXPECT_TRUE(first->IsInFldOnLogicalID());
  EXPECT_TRUE(first->CreateDuplicate());
  EXPECT_TRUE(g_->settings.DelDupEmails);
  EXPECT_EQ(
      g_->registry->GetLongValue(os::HKEY_CURRENT_USER, g_->settingsKey, "DelDupEmails", true), 1);
  const auto second = Added(mail, s_.inbox, "NEWBYOTHER");
  EXPECT_TRUE(second->IsInFldOnLogicalID());
  EXPECT_TRUE(second->DeleteItem());
  EXPECT_EQ(mail.Subject(), "Offer TOVIMER:DUPLICATE ITEM");
  EXPECT_EQ(user_.ShownNamed("frmMessage").size(), 1u);
}

// Notes have no descriptive word and no logical ID, so two equal notes are not taken for
// duplicates.
TEST_F(DuplicateTest, ItemKindsAndNotesHaveTheirWordsAndNoLogicalMatch) {
  EXPECT_EQ(monitor().GetItemDesc(Item(s_.contacts, "c", 2)), "contact");
  EXPECT_EQ(monitor().GetItemDesc(Item(s_.calendar, "a", 1)), "appointment");
  EXPECT_EQ(monitor().GetItemDesc(Item(s_.tasks, "t", 3)), "task");
  EXPECT_EQ(monitor().GetItemDesc(Item(s_.inbox, "m", 0)), "e-mail");
  const auto note = Item(s_.notes, "n", 5);
  Item(s_.notes, "n", 5);
  EXPECT_EQ(monitor().GetItemDesc(note), "");
  std::string logical;
  // Starts as true to show that this search clears the flag, unlike FindItemInFolder, which leaves
  // it alone.
  bool dups = true;
  EXPECT_FALSE(monitor().FindItemInFldOnLogicalID(note, s_.notes, logical, dups));
  EXPECT_FALSE(dups);
}

// ---------------------------------------------------------------------------
// Move messages

class MoveTest : public DuplicateTest {
 protected:
  // The family folder is shared with both partners as the contacts are, so a move between the two
  // is allowed for either.
  MoveTest() { monitor().partners[s_.family.EntryID()] = {"PC2", "PC3"}; }
  std::string Path(const ol::mapi::Folder& f) {
    return monitor().CreateFolderPathAndType(f, false);
  }
  // Six fields: the ID, the source path, the target path, "True", an empty logical ID and the
  // time.
  std::string Data(const std::string& id, const ol::mapi::Folder& from,
                   const ol::mapi::Folder& to) {
    return id + "#%" + Path(from) + "#%" + Path(to) + "#%True#%#%" +
           os::date::FormatFixed(pc_.clock().Now());
  }
  // Compares subjects, so it can tell where an item ended up after its entry ID may have changed
  // with the move.
  bool In(const ol::mapi::Folder& f, const std::string& subject) {
    for (const auto& item : f.Items())
      if (item.Subject() == subject) return true;
    return false;
  }
};

// The message tells the partners where the item was and where it went. On this side the ID is
// taken off the source folder's list and the item gets the target's folder ID.
TEST_F(MoveTest, AMoveMessageGoesToThePartnersOfTheSourceFolder) {
  const auto item = ItemWithID(s_.contacts, "Smith", "LAPTOP_000007", 2);
  monitor().CreateItemMovMsg(item, s_.contacts, s_.family, true, "a#$b", nullptr);
  const std::string now = os::date::FormatFixed(pc_.clock().Now());
  const std::string line = "ITMMOV#$LAPTOP_000007#%" + Path(s_.contacts) + "#%" + Path(s_.family) +
                           "#%True#%a#$b#%" + now;
  EXPECT_THAT(testing::ReadLines(pc_, "C:\\Temp\\Out\\PC2\\000001.txt", false), ElementsAre(line));
  EXPECT_EQ(Files("PC3").size(), 1u);
  EXPECT_THAT(monitor().removed_ids, ElementsAre("Contacts:LAPTOP_000007"));
  EXPECT_EQ(Prop(item, "kxFldID"), monitor().GetFldID(s_.family));

  // Without an ID: no message, but the target's folder ID all the same.
  const auto bare = Item(s_.contacts, "Jones", 2);
  // Partners cannot look up an item without an ID, so no file is written. The folder ID is still
  // set, or the item would go on looking foreign in its new folder.
  monitor().CreateItemMovMsg(bare, s_.contacts, s_.family, false, "", nullptr);
  EXPECT_THAT(Files("PC2"), ElementsAre("000001.txt"));
  EXPECT_EQ(Prop(bare, "kxFldID"), monitor().GetFldID(s_.family));
  EXPECT_THAT(LogWith("item has no kxSCid"), Not(IsEmpty()));
}

// A contact the person changed and moved before its change went: the
// target knows it as unchanged from the move on, so the change goes after
// the move message, for the target; only into a synced target.
TEST_F(MoveTest, AMovedContactsPendingChangeGoesAfterTheMove) {
  // Records the changed-item call instead of carrying it out, so the one file for PC2 is the move
  // message.
  monitor().record_changes = true;
  monitor().synced.insert(s_.family.EntryID());
  const auto item = ItemWithID(s_.contacts, "Smith", "LAPTOP_000007", 2);
  monitor().CreateItemMovMsg(item, s_.contacts, s_.family, false, "", nullptr);
  EXPECT_THAT(Files("PC2"), ElementsAre("000001.txt"));
  EXPECT_THAT(monitor().changes, ElementsAre("Smith>Family"));

  // The way back leads into a folder that is not synced now, and the list keeps its one entry.
  monitor().synced.clear();
  monitor().CreateItemMovMsg(item, s_.family, s_.contacts, false, "", nullptr);
  EXPECT_THAT(monitor().changes, ElementsAre("Smith>Family"));
}

// The item gets the target's folder ID with the move, so the changed-item query will not take it
// for one that came from another folder.
TEST_F(MoveTest, AReceivedMoveMovesTheItemWithTheTargetsFolderID) {
  const auto item = ItemWithID(s_.contacts, "Smith", "LAPTOP_000007", 2);
  bool del = false;
  monitor().pmsgMoveItem(Data("LAPTOP_000007", s_.contacts, s_.family), *pc2_, del);
  EXPECT_TRUE(del);
  ASSERT_TRUE(In(s_.family, "Smith"));
  EXPECT_FALSE(In(s_.contacts, "Smith"));
  bool dups = false;
  const auto moved = monitor().FindItemInFolder("LAPTOP_000007", s_.family, dups);
  EXPECT_EQ(Prop(moved, "kxFldID"), monitor().GetFldID(s_.family));
  // The flag is back to false after the move; left on, later events would be handled as part of
  // it.
  EXPECT_FALSE(g_->gbMovingItem);

  // The same folder twice, and a folder the sender does not sync: nothing.
  monitor().pmsgMoveItem(Data("LAPTOP_000007", s_.family, s_.family), *pc2_, del);
  EXPECT_THAT(LogWith("source- and targetFolder are the same"), Not(IsEmpty()));
  ItemWithID(s_.contacts, "Jones", "LAPTOP_000008", 2);
  // PC3 now syncs the target but not the source. That is not enough to take an item out of the
  // source, so the message is used up and Jones stays.
  monitor().partners[s_.contacts.EntryID()] = {"PC2"};
  monitor().pmsgMoveItem(Data("LAPTOP_000008", s_.contacts, s_.family), *pc3_, del);
  EXPECT_TRUE(del);
  EXPECT_TRUE(In(s_.contacts, "Jones"));
  EXPECT_THAT(LogWith("NOT MOVED"), Not(IsEmpty()));
}

// Moving would leave two items with one ID in the target, so the item stays where it is.
TEST_F(MoveTest, AMoveOntoAnItemWithTheSameIDIsNotMade) {
  ItemWithID(s_.contacts, "Smith", "LAPTOP_000007", 2);
  ItemWithID(s_.family, "Smith old", "LAPTOP_000007", 2);
  bool del = false;
  monitor().pmsgMoveItem(Data("LAPTOP_000007", s_.contacts, s_.family), *pc2_, del);
  EXPECT_TRUE(In(s_.contacts, "Smith"));
  EXPECT_THAT(LogWith("exist already in targetfolder"), Not(IsEmpty()));
  EXPECT_THAT(user_.Shown(), IsEmpty());  // "ShowMoveMsg" is not 0
}

// What happens depends on TopLevelFlds. When ARCHIVE is listed there, the missing folder is an
// error and 888 is passed on with the item untouched. When it is not listed, the folder belongs to
// the sender alone, and here the move amounts to a deletion.
TEST_F(MoveTest, ATargetOnlyTheSenderHasDeletesTheItemHere) {
  ItemWithID(s_.contacts, "Smith", "LAPTOP_000007", 2);
  const std::string data = Data("LAPTOP_000007", s_.contacts, s_.family);
  monitor().top_missing[Path(s_.family)] = "ARCHIVE";
  bool del = false;
  g_->registry->SetStringValue(os::HKEY_CURRENT_USER, g_->settingsKey, "TopLevelFlds", ";ARCHIVE;");
  EXPECT_EQ(Raised([&] { monitor().pmsgMoveItem(data, *pc2_, del); }), 888);
  EXPECT_TRUE(In(s_.contacts, "Smith"));
  g_->registry->SetStringValue(os::HKEY_CURRENT_USER, g_->settingsKey, "TopLevelFlds", ";");
  monitor().pmsgMoveItem(data, *pc2_, del);
  EXPECT_TRUE(del);
  EXPECT_FALSE(In(s_.contacts, "Smith"));
  EXPECT_TRUE(InDeletedItems("Smith"));  // not for good
}

TEST_F(MoveTest, ACopiedMailIsLoggedAndAMissingItemGoesToTheNotFoundRule) {
  const auto mail = w_.NewItem(s_.inbox, 0)
                        .Set("Subject", "Offer")
                        .Set("FlagStatus", 1)
                        .Named(ol::kProgramSet, "kxSCid", "LAPTOP_000009")
                        .Save();
  monitor().partners[s_.inbox.EntryID()] = {"PC2"};
  bool del = false;
  // The low word of 0x80040680 is 0x680, or 1664, the number in the log line. This error is passed
  // over and the message is used up.
  w_.Faults().Fail(ol::Op::Move, static_cast<int32_t>(0x80040680), 1, mail.EntryID());
  monitor().pmsgMoveItem(Data("LAPTOP_000009", s_.inbox, s_.projects), *pc2_, del);
  EXPECT_TRUE(del);
  EXPECT_THAT(LogWith("error 1664 = unable to move item ignored: LAPTOP_000009"), Not(IsEmpty()));
  // The fault was good for one call, so this time the move goes through.
  monitor().pmsgMoveItem(Data("LAPTOP_000009", s_.inbox, s_.projects), *pc2_, del);
  ASSERT_TRUE(In(s_.projects, "Offer"));
  // The mail's flag has to come through the move with the value it had.
  for (const auto& item : s_.projects.Items()) EXPECT_EQ(item.Get("FlagStatus").ToInt32(), 1);

  // Three fields: no time, so the rule deletes the message.
  del = false;
  monitor().pmsgMoveItem("LAPTOP_000099#%" + Path(s_.inbox) + "#%" + Path(s_.projects), *pc2_, del);
  EXPECT_TRUE(del);
}

}  // namespace
}  // namespace tov
