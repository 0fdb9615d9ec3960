// A partner acts only on the folders it syncs. PCA and PCB sync their
// calendars; PCC syncs PCB's tasks only; PCD is configured on every
// computer but syncs nothing. Whatever PCC and PCD learnt of PCB's folders,
// their messages change none of them; folder names a partner gives are
// checked before anything is made or renamed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/folders/clsFolderMonitor.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/protocol/clsProtocolProc_Gate.h"
#include "platform/os/Machine_testing.h"
#include "tests/GateData_testing.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

class MessageGateTest : public ScenarioTest {
 protected:
  void SetUp() override {
    C();
    AddComputer("PCD", "L004");
    StartAll();
    ASSERT_FALSE(HasFailure());
    calendar_id_ = SyncFolder(A(), {&B()}, Calendar);
    tasks_id_ = SyncFolder(C(), {&B()}, Tasks);
    ASSERT_FALSE(calendar_id_.empty());
    ASSERT_FALSE(tasks_id_.empty());
    ol::testing::ItemBuilder lunch = A().world().NewItem(A().folders().calendar);
    lunch.Set("Subject", Variant("Lunch"));
    lunch.Set("Start", Variant(Date::FromParts(2030, 5, 6, 12, 0)));
    lunch.Set("End", Variant(Date::FromParts(2030, 5, 6, 13, 0)));
    lunch.Save();
    RunUntilIdle();
    ReadMessages(B());
    ASSERT_FALSE(Find(B().folders().calendar, "Lunch").IsNothing());
  }

  Computer& D() { return Get("PCD"); }

  bool Synced(const ol::mapi::Folder& folder, Computer& with) {
    return B().g().gofldmon->IsSyncedWithComp(folder, *B().Partner(with));
  }
  std::string Path(const ol::mapi::Folder& folder) {
    return B().g().gofldmon->CreateFolderPathAndType(folder, false);
  }
  // The path's levels, without the folder ID.
  std::string Levels(const ol::mapi::Folder& folder) {
    const std::string path = Path(folder);
    return path.substr(0, path.find("#*"));
  }
  std::string Root() { return Levels(B().folders().personalRoot) + "#*--"; }
  // The message as `from` writes it for B.
  void Send(Computer& from, const std::string& type, const std::string& data) {
    from.g().goProtProc->CreateMsg(type, data, *from.Partner(B()));
  }
  std::string Refusal(Computer& from, const std::string& type, const std::string& data) {
    return MessageGate(B().g()).Refusal(type, data, *B().Partner(from));
  }
  std::vector<std::string> Refused(const std::string& type, Computer& from) {
    return B().LogWith("clsProtocolProc.ProcessMessage: " + type + " from computer " + from.Name() +
                       " refused: ");
  }
  ol::mapi::Folder SubFolder(const ol::mapi::Folder& parent, const std::string& name) {
    for (const ol::mapi::Folder& f : parent.Folders())
      if (f.Name() == name) return f;
    return {};
  }
  std::vector<std::string> SubFolderNames(const ol::mapi::Folder& parent) {
    std::vector<std::string> names;
    for (const ol::mapi::Folder& f : parent.Folders()) names.push_back(f.Name());
    return names;
  }

  static std::string DataFor(const gate::Row& row, const std::string& path, const std::string& id) {
    return GateDataFor(row, path, id,
                       {"#%Gate test#*1#*PCA0999#*rw#%PCB#*rw", "#%Calendar#%Agenda"});
  }

  std::string calendar_id_;
  std::string tasks_id_;
};

// Every type the dispatch knows, naming PCB's calendar, from its partner,
// from a partner of another folder and from nobody's partner.
TEST_F(MessageGateTest, EveryTypeActsOnlyForAPartnerOfItsFolder) {
  const std::string path = Path(B().folders().calendar);
  const std::string unsynced = Path(B().folders().projects);
  B().g().gbSkipFldSyncData = false;
  B().g().goSyncFld = ol::mapi::Folder();
  std::set<std::string> types;
  for (const gate::Row& row : gate::Table()) {
    for (std::string_view t : row.types) {
      const std::string type(t);
      SCOPED_TRACE(type);
      EXPECT_TRUE(types.insert(type).second) << "one row per type";
      const std::string data = DataFor(row, path, calendar_id_);
      // The handler checks these itself, or they name no folder.
      const bool passes_all = row.rule == gate::Rule::kAnyPartner ||
                              row.rule == gate::Rule::kHandler || row.ref == gate::Ref::kNone;
      if (type == "FLDREN") {
        EXPECT_EQ(Refusal(A(), type, data), "folder Calendar is a default folder");
      } else {
        // FLDDEL of a default folder: its handler's own refusal.
        EXPECT_EQ(Refusal(A(), type, data), "");
      }
      for (Computer* other : {&C(), &D()}) {
        const std::string refusal = Refusal(*other, type, data);
        if (passes_all)
          EXPECT_EQ(refusal, "");
        else
          EXPECT_EQ(refusal, other->Name() + " does not sync folder Calendar");
      }
      // A folder nobody syncs: any configured computer may start its sync.
      if (row.rule == gate::Rule::kSyncFrame) {
        const std::string first = DataFor(row, unsynced, "PCD0042");
        for (Computer* from : {&A(), &C(), &D()}) EXPECT_EQ(Refusal(*from, type, first), "");
      }
    }
  }
  EXPECT_THAT(types, SizeIs(70)) << "every type the dispatch hands to a handler";

  // The sync items land in the folder of the frame being read: C's own
  // open data never land in one of A's frames.
  const gate::Row& sync_items = *gate::Find("SYNAPP");
  const std::string own = DataFor(sync_items, Levels(B().folders().tasks) + "#*PCC0888", "");
  B().Partner(C())->SyncDataFolderID("PCC0888");
  B().g().goSyncFld = B().folders().calendar;
  EXPECT_EQ(Refusal(C(), "SYNAPP", own), "PCC does not sync folder Calendar");
  B().g().goSyncFld = B().folders().tasks;
  EXPECT_EQ(Refusal(C(), "SYNAPP", own), "");
  B().g().goSyncFld = ol::mapi::Folder();
  EXPECT_EQ(Refusal(C(), "SYNAPP", own), "");
  B().Partner(C())->SyncDataFolderID("");

  // The same through B's reading: each is refused, deleted, and changes
  // nothing of B's.
  const std::map<std::string, Fields> before = SnapshotWithoutReminders(B().folders().calendar);
  const std::vector<std::string> subs = SubFolderNames(B().folders().calendar);
  for (const gate::Row& row : gate::Table()) {
    if (row.rule == gate::Rule::kAnyPartner || row.rule == gate::Rule::kHandler ||
        row.ref == gate::Ref::kNone)
      continue;
    for (std::string_view t : row.types) {
      const std::string type(t);
      // Compare data travel in the compare folders, read by a compare run.
      if (type.starts_with("CMP")) continue;
      SCOPED_TRACE(type);
      for (Computer* other : {&C(), &D()}) {
        const size_t refused = Refused(type, *other).size();
        B().g().gbSkipFldSyncData = false;  // no refused frame's data before it
        Send(*other, type, DataFor(row, path, calendar_id_));
        ReadMessages(B());
        EXPECT_THAT(MessagesWaiting(*other, B()), IsEmpty()) << "refused, the message goes";
        EXPECT_EQ(Refused(type, *other).size(), refused + 1) << "told once";
      }
    }
  }
  EXPECT_EQ(SnapshotWithoutReminders(B().folders().calendar), before);
  EXPECT_EQ(SubFolderNames(B().folders().calendar), subs);
  EXPECT_TRUE(Synced(B().folders().calendar, A()));
  EXPECT_FALSE(Synced(B().folders().calendar, C()));
  EXPECT_FALSE(Synced(B().folders().calendar, D()));
  EXPECT_FALSE(B().g().gofldmon->IsFldReadOnly(B().folders().calendar));
}

// A frame by path under a fresh folder ID finds B's calendar by its name:
// it is synced with A, so C's frame (read-only, which would empty it) is
// refused whole.
TEST_F(MessageGateTest, AFrameByPathUnderAFreshIDTakesNoFolderOver) {
  const std::map<std::string, Fields> before = SnapshotWithoutReminders(B().folders().calendar);
  ol::testing::ItemBuilder yoga = C().world().NewItem(C().folders().calendar);
  yoga.Set("Subject", Variant("Yoga"));
  yoga.Set("Start", Variant(Date::FromParts(2030, 5, 7, 18, 0)));
  yoga.Set("End", Variant(Date::FromParts(2030, 5, 7, 19, 0)));
  yoga.Save();
  RunUntilIdle();
  StartFolderSync(
      C(),
      {.folders = {C().folders().calendar}, .computers = {&B()}, .read_only = {Variant(true)}});
  RunUntilSyncDataDone(C());
  CloseSyncWizard(C());
  ASSERT_NE(C().g().gofldmon->GetFldID(C().folders().calendar), calendar_id_);
  ReadMessages(B());

  EXPECT_THAT(Refused("SYNFLB", C()), SizeIs(1));
  EXPECT_THAT(B().LogWith("SYNFLB from computer PCC refused: PCC does not sync folder Calendar"),
              SizeIs(1));
  EXPECT_EQ(SnapshotWithoutReminders(B().folders().calendar), before);
  EXPECT_THAT(Items(B().folders().deleted), IsEmpty());
  EXPECT_EQ(B().g().gofldmon->GetFldID(B().folders().calendar), calendar_id_);
  EXPECT_TRUE(Synced(B().folders().calendar, A()));
  EXPECT_FALSE(Synced(B().folders().calendar, C()));
  EXPECT_FALSE(B().g().gofldmon->IsFldReadOnly(B().folders().calendar));
  for (const std::string& name : MessagesWaiting(C(), B()))
    EXPECT_TRUE(name.starts_with("z_")) << name << " waits";

  // B's new item still goes to A alone.
  ol::testing::ItemBuilder item = B().world().NewItem(B().folders().calendar);
  item.Set("Subject", Variant("Board"));
  item.Set("Start", Variant(Date::FromParts(2030, 5, 8, 10, 0)));
  item.Set("End", Variant(Date::FromParts(2030, 5, 8, 11, 0)));
  item.Save();
  RunUntilIdle();
  EXPECT_THAT(MessagesWaiting(B(), C()), IsEmpty());
  ReadMessages(A());
  EXPECT_FALSE(Find(A().folders().calendar, "Board").IsNothing());
  EXPECT_TRUE(Find(C().folders().calendar, "Board").IsNothing());
}

// A new folder in B's calendar, from a computer that does not sync it:
// named by the parent's ID, by its names under a fresh ID, or under the ID
// of a folder the sender does sync.
TEST_F(MessageGateTest, ANewFolderNeedsAPartnerOfItsParent) {
  const std::string names = Levels(B().folders().calendar) + "#*PCC0777";
  struct Case {
    const char* what;
    Computer* from;
    std::string data;
  } cases[] = {
      {"by the parent's ID", &C(), Path(B().folders().calendar) + "#%Plans#*1#*PCC0501#*rw#%"},
      {"by its names", &D(), names + "#%Plans#*1#*PCD0502#*rw#%PCD#*rw"},
      {"under another folder's ID", &C(), names + "#%Plans#*1#*" + tasks_id_ + "#*rw#%PCC#*rw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string line = "FLDNEW from computer " + c.from->Name() +
                             " refused: " + c.from->Name() + " does not sync folder Calendar";
    const size_t told = B().LogWith(line).size();
    Send(*c.from, "FLDNEW", c.data);
    ReadMessages(B());
    EXPECT_TRUE(SubFolder(B().folders().calendar, "Plans").IsNothing());
    EXPECT_THAT(MessagesWaiting(*c.from, B()), IsEmpty());
    EXPECT_THAT(B().LogWith(line), SizeIs(told + 1));
  }
  EXPECT_TRUE(Synced(B().folders().tasks, C()));

  // From A, a partner of the calendar, the folder is made and synced with A.
  Send(A(), "FLDNEW", Path(B().folders().calendar) + "#%Plans#*1#*PCA0503#*rw#%PCB#*rw");
  ReadMessages(B());
  const ol::mapi::Folder plans = SubFolder(B().folders().calendar, "Plans");
  ASSERT_FALSE(plans.IsNothing());
  EXPECT_TRUE(Synced(plans, A()));
  EXPECT_FALSE(Synced(plans, C()));
}

// A, a partner of B's calendar only, moves B's private folder into it.
TEST_F(MessageGateTest, AMoveNeedsAPartnerOfTheFolderAndOfItsNewParent) {
  const ol::mapi::Folder root = B().folders().personalRoot;
  B().world().User().AddFolder(root, "Salaries", Variant(9));
  const std::string salaries = Levels(root) + "#$Salaries1#*--";
  Send(A(), "FLDMOV", salaries + "#%" + Path(B().folders().calendar));
  ReadMessages(B());
  EXPECT_FALSE(SubFolder(root, "Salaries").IsNothing());
  EXPECT_TRUE(SubFolder(B().folders().calendar, "Salaries").IsNothing());
  EXPECT_THAT(B().LogWith("FLDMOV from computer PCA refused: PCA does not sync folder Salaries"),
              SizeIs(1));
  EXPECT_THAT(B().LogWith("MOVED from"), IsEmpty());
  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());

  // Out of the calendar into the private folder: A does not sync the target.
  Send(A(), "FLDNEW", Path(B().folders().calendar) + "#%Team#*1#*PCA0600#*rw#%PCB#*rw");
  ReadMessages(B());
  const ol::mapi::Folder team = SubFolder(B().folders().calendar, "Team");
  ASSERT_FALSE(team.IsNothing());
  Send(A(), "FLDMOV", Path(team) + "#%" + salaries);
  ReadMessages(B());
  EXPECT_FALSE(SubFolder(B().folders().calendar, "Team").IsNothing());
  EXPECT_THAT(B().LogWith("FLDMOV from computer PCA refused: PCA does not sync folder Salaries"),
              SizeIs(2));

  // An item of the calendar moves out of the sync into a folder nobody
  // syncs, never into one another computer syncs.
  const std::string lunch = B().g().gofldmon->GetItemID(Find(B().folders().calendar, "Lunch"));
  ASSERT_FALSE(lunch.empty());
  Send(A(), "ITMMOV",
       lunch + "#%" + Path(B().folders().calendar) + "#%" + Path(B().folders().tasks));
  ReadMessages(B());
  EXPECT_FALSE(Find(B().folders().calendar, "Lunch").IsNothing());
  EXPECT_THAT(Items(B().folders().tasks), IsEmpty());
  EXPECT_THAT(B().LogWith("ITMMOV from computer PCA refused: PCA does not sync folder Tasks"),
              SizeIs(1));
  Send(A(), "ITMMOV", lunch + "#%" + Path(B().folders().calendar) + "#%" + salaries);
  ReadMessages(B());
  EXPECT_TRUE(Find(B().folders().calendar, "Lunch").IsNothing());
  EXPECT_FALSE(Find(SubFolder(root, "Salaries"), "Lunch").IsNothing());
  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
}

// Every name of a folder a partner gives is checked: a new folder's, a
// rename's and those a sync frame may make.
TEST_F(MessageGateTest, FolderNamesFromAPartnerAreChecked) {
  const std::string calendar = Path(B().folders().calendar);
  struct Case {
    const char* what;
    std::string name;
    const char* fault;
  } cases[] = {
      {"dot dot", "..", "it is . or .."},
      {"dot", ".", "it is . or .."},
      {"up and out", "..\\..\\..\\outside", "it holds a path separator"},
      {"backslash", "a\\b", "it holds a path separator"},
      {"slash", "a/b", "it holds a path separator"},
      {"a NUL", std::string("a\0b", 3), "it holds a control character"},
      {"a line break", "a\nb", "it holds a control character"},
      {"300 letters", std::string(300, 'x'), "it is longer than 255 characters"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(gate::FolderNameFault(c.name), c.fault);
    const std::vector<std::string> subs = SubFolderNames(B().folders().calendar);
    const std::string id = "PCA07" + std::to_string(10 + ++n);
    Send(A(), "FLDNEW", calendar + "#%" + c.name + "#*1#*" + id + "#*rw#%PCB#*rw");
    ReadMessages(B());
    EXPECT_EQ(SubFolderNames(B().folders().calendar), subs);
    EXPECT_THAT(Refused("FLDNEW", A()), SizeIs(n));
    EXPECT_THAT(Refused("FLDNEW", A()).back(), HasSubstr(c.fault));
    EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
  }
  EXPECT_EQ(gate::FolderNameFault(std::string(255, 'x')), "");
  // Characters count, not bytes: 200 letters of two bytes each.
  std::string umlauts;
  for (int i = 0; i < 200; ++i) umlauts += "\xC3\xBC";
  EXPECT_EQ(gate::FolderNameFault(umlauts), "");
  EXPECT_EQ(gate::FolderNameFault(""), "it is empty");
  EXPECT_EQ(gate::FolderNameFault("Deleted Items"), "");

  // Default folders by name under the store root, which A does not sync.
  for (const char* name : {"Deleted Items", "Contacts"}) {
    SCOPED_TRACE(name);
    Send(A(), "FLDNEW", Root() + "#%" + std::string(name) + "#*2#*PCA0730#*rw#%PCA#*rw");
    ReadMessages(B());
    EXPECT_THAT(Refused("FLDNEW", A()).back(),
                HasSubstr("PCA does not sync folder " + B().folders().personalRoot.Name()));
  }
  EXPECT_FALSE(B().g().gofldmon->IsSynced(B().folders().contacts));
  EXPECT_FALSE(B().g().gofldmon->IsSynced(B().folders().deleted));

  // Renames: B's default calendar never, a synced sub-folder only to a
  // proper name.
  Send(A(), "FLDREN", calendar_id_ + "#%Calendar#%..\\..\\Evil");
  ReadMessages(B());
  EXPECT_EQ(B().folders().calendar.Name(), "Calendar");
  EXPECT_THAT(B().LogWith("FLDREN from computer PCA refused: folder Calendar is a default folder"),
              SizeIs(1));
  Send(A(), "FLDNEW", calendar + "#%Team#*1#*PCA0740#*rw#%PCB#*rw");
  ReadMessages(B());
  ASSERT_FALSE(SubFolder(B().folders().calendar, "Team").IsNothing());
  Send(A(), "FLDREN", "PCA0740#%Team#%..\\..\\Evil");
  ReadMessages(B());
  EXPECT_FALSE(SubFolder(B().folders().calendar, "Team").IsNothing());
  EXPECT_THAT(Refused("FLDREN", A()).back(), HasSubstr("it holds a path separator"));
  Send(A(), "FLDREN", "PCA0740#%Team#%Meetings");
  ReadMessages(B());
  EXPECT_FALSE(SubFolder(B().folders().calendar, "Meetings").IsNothing());

  // A frame whose path would make a folder of a bad name.
  Send(A(), "SYNFLB",
       Levels(B().folders().personalRoot) +
           "#$..1#*PCA0750#%rw#%-#%ASM#$False#%#%20300101 00:00:00");
  ReadMessages(B());
  EXPECT_THAT(Refused("SYNFLB", A()).back(), HasSubstr("it is . or .."));
  EXPECT_TRUE(SubFolder(B().folders().personalRoot, "..").IsNothing());
  // A deletion of the store root.
  Send(A(), "FLDDEL", Root());
  ReadMessages(B());
  EXPECT_THAT(Refused("FLDDEL", A()).back(), HasSubstr("is the store root"));
}

// A sync-merge item for a folder the sender does not sync is refused and
// deleted at the first reading, not kept for ever.
TEST_F(MessageGateTest, AMergeItemFromANonPartnerIsDeleted) {
  const std::map<std::string, Fields> before = SnapshotWithoutReminders(B().folders().calendar);
  const std::string header =
      "SYN#$PCC_000077#$A#$M#$600#%20300509 10:00:00#%20300509 10:00:00#$"
      "20300509 11:00:00#$#$Merge#%" +
      Path(B().folders().calendar) + "#%-#%0";
  Send(C(), "SYNWAP", header);
  ReadMessages(B());
  EXPECT_THAT(MessagesWaiting(C(), B()), IsEmpty());
  EXPECT_THAT(B().LogWith("SYNWAP from computer PCC refused: PCC does not sync folder Calendar"),
              SizeIs(1));
  EXPECT_THAT(B().LogWith("custom err 890"), IsEmpty());
  ReadMessages(B());
  EXPECT_THAT(B().LogWith("custom err 890"), IsEmpty());
  EXPECT_EQ(SnapshotWithoutReminders(B().folders().calendar), before);
}

// The person's first sync through the wizard still makes the folders
// partners, from a computer nobody synced with; a partner's resync of a
// folder it syncs, under the same or a new folder ID, still goes through.
TEST_F(MessageGateTest, FirstSyncsAndResyncsStillGoThrough) {
  ol::testing::ItemBuilder walk = D().world().NewItem(D().folders().calendar);
  walk.Set("Subject", Variant("Walk"));
  walk.Set("Start", Variant(Date::FromParts(2030, 5, 9, 8, 0)));
  walk.Set("End", Variant(Date::FromParts(2030, 5, 9, 9, 0)));
  walk.Save();
  RunUntilIdle();
  ASSERT_FALSE(SyncFolderThroughWizard(D(), {&C()}, Calendar).empty());
  EXPECT_FALSE(Find(C().folders().calendar, "Walk").IsNothing());
  EXPECT_TRUE(C().g().gofldmon->IsSyncedWithComp(C().folders().calendar, *C().Partner(D())));

  const size_t begun = B().LogWith("START IMPORTING SYNC DATA FROM COMPUTER PCA").size();
  SyncFolder(A(), {&B()}, Calendar);
  EXPECT_THAT(B().LogWith("START IMPORTING SYNC DATA FROM COMPUTER PCA"), SizeIs(begun + 1));
  // The new ID's resync stops the old one first, which B's person is told.
  B().user().On("frmMessage").Click("cmdOk");
  const std::string fresh = SyncFolder(A(), {&B()}, Calendar, {.new_folder_id = true});
  EXPECT_NE(fresh, calendar_id_);
  EXPECT_EQ(B().g().gofldmon->GetFldID(B().folders().calendar), fresh);
  EXPECT_TRUE(Synced(B().folders().calendar, A()));
  EXPECT_FALSE(Find(B().folders().calendar, "Lunch").IsNothing());
  EXPECT_THAT(B().LogWith("refused: "), IsEmpty());
  ExpectNoUnprovokedErrors();
}

}  // namespace
}  // namespace tov::scenario
