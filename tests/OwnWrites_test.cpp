// The program's own writes and the person's edits close to them: an edit
// right after the program wrote the item (an import, the marks of a sent
// change), two edits within a second, an edit in the second of an
// inspection all reach the partner; what the program itself wrote (an
// import, an item's ID, the mirrors of what was sent) is never sent back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "engine/folders/clsFolderMonitor.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

using ::testing::IsEmpty;

const ol::testing::Values kOwnLunch = {{"Subject", Variant("Lunch")},
                                    {"Start", Variant(Date::FromParts(2024, 3, 4, 12, 0))},
                                    {"End", Variant(Date::FromParts(2024, 3, 4, 13, 0))},
                                    {"Location", Variant("Canteen")},
                                    {"Body", Variant("bring the plans")}};
const ol::testing::Values kOwnDentist = {{"Subject", Variant("Dentist")},
                                      {"Start", Variant(Date::FromParts(2024, 3, 5, 9, 0))},
                                      {"End", Variant(Date::FromParts(2024, 3, 5, 9, 30))},
                                      {"Location", Variant("High Street")}};

class OwnWritesTest;

struct OwnCase {
  const char* name;
  // What happens after the set-up, in which A's person made Lunch and
  // Dentist and B read them.
  std::function<void(OwnWritesTest&)> steps;
  // Lunch's fields on both computers at the end.
  Fields lunch;
  // How many changes (APPUPD) each computer reads: at least, at most.
  int a_min, a_max, b_min, b_max;
};

class OwnWritesTest : public ScenarioTest, public ::testing::WithParamInterface<OwnCase> {
 public:
  using ScenarioTest::A;
  using ScenarioTest::B;
  using ScenarioTest::MessagesWaiting;
  using ScenarioTest::RunUntilIdle;

  // The registry in a file, as a crash leaves it.
  OwnWritesTest() : ScenarioTest(Mode::kServer, /*persistent_registry=*/true) {}

  void SetUp() override {
    StartAll();
    ASSERT_FALSE(HasFailure());
    SyncFolder(A(), {&B()}, Calendar);
    for (const auto* values : {&kOwnLunch, &kOwnDentist}) {
      ol::testing::ItemBuilder item = A().world().NewItem(A().folders().calendar);
      for (const auto& [name, value] : *values) item.Set(name, value);
      item.Save();
    }
    RunUntilIdle();
    ReadMessages(B());
    RunUntilIdle();
    ASSERT_EQ(Items(B().folders().calendar).size(), 2u);
  }

  // The person at the computer changes an item of its calendar.
  void Edit(Computer& on, const std::string& subject, ol::testing::Values values) {
    on.world().User().Edit(Find(on.folders().calendar, subject), values);
  }

  // The person's pause.
  void Advance(int64_t ms) { lan_.Advance(ms); }

  // Runs the engines in small steps until `done`.
  void RunUntil(const std::function<bool()>& done) {
    for (int step = 0; step < 20000; ++step) {
      if (done()) return;
      lan_.Advance(10);
    }
    ADD_FAILURE() << "never happened";
  }

  // Has B read A's messages and stops right after B's copy of Lunch shows
  // the field: the import's writes have just been made.
  void ReadUntilApplied(const std::string& name, const std::string& value) {
    B().g().timers().StartTimer("startGetRemData", 2);
    RunUntil([&] { return Read(Find(B().folders().calendar, "Lunch"))[name] == value; });
  }

  // Runs the engines until the computer has inspected its calendar once more.
  void RunUntilInspected(Computer& on) {
    const size_t before = Inspections(on);
    RunUntil([&] { return Inspections(on) > before; });
  }

  size_t Inspections(Computer& on) const {
    return on.LogWith("clsFldMon.ProcessModifiedFld: Calendar").size();
  }
  static size_t Updates(Computer& on) {
    return on.LogWith("clsAppImp.ParseHeader: MsgType: APPUPD").size();
  }
};

// An edit by B's person a given time after B imported A's change to one
// field (a body comes with the item file, a location as a data line).
OwnCase EditAfterImport(const char* name, int64_t delay, const char* theirs, const char* mine) {
  return {name,
          [=](OwnWritesTest& t) {
            t.Edit(t.A(), "Lunch", {{theirs, Variant("A's " + std::string(theirs))}});
            t.RunUntilIdle();
            t.ReadUntilApplied(theirs, "A's " + std::string(theirs));
            t.Advance(delay);
            t.Edit(t.B(), "Lunch", {{mine, Variant("B's " + std::string(mine))}});
          },
          {{theirs, "A's " + std::string(theirs)}, {mine, "B's " + std::string(mine)}},
          1,
          1,
          1,
          1};
}

void PrintTo(const OwnCase& c, std::ostream* os) { *os << c.name; }

const OwnCase kCases[] = {
    EditAfterImport("EditRightAfterAnImport", 0, "Location", "Body"),
    EditAfterImport("EditRightAfterAnItemFileImport", 0, "Body", "Location"),
    EditAfterImport("EditOneSecondAfterAnImport", 1000, "Location", "Body"),
    EditAfterImport("EditThreeSecondsAfterAnImport", 3000, "Body", "Location"),
    // The first edit is sent at the inspection half a second later; the
    // second follows in the same step, right after the program's marks.
    {"TwoEditsHalfASecondApart",
     [](OwnWritesTest& t) {
       t.Edit(t.A(), "Lunch", {{"Location", Variant("Roof")}});
       t.Advance(500);
       t.Edit(t.A(), "Lunch", {{"Body", Variant("table for two")}});
     },
     {{"Location", "Roof"}, {"Body", "table for two"}},
     0,
     0,
     1,
     2},
    // Dentist's change has the calendar inspected; Lunch is edited in the
    // same second, after the inspection.
    {"EditInTheSecondOfAnInspection",
     [](OwnWritesTest& t) {
       t.Edit(t.A(), "Dentist", {{"Location", Variant("Market Square")}});
       t.RunUntilInspected(t.A());
       t.Edit(t.A(), "Lunch", {{"Location", Variant("Roof")}});
     },
     {{"Location", "Roof"}},
     0,
     0,
     2,
     2},
    {"EditToAFolderInspectedASecondEarlier",
     [](OwnWritesTest& t) {
       t.Edit(t.A(), "Dentist", {{"Location", Variant("Market Square")}});
       t.RunUntilInspected(t.A());
       t.Advance(1000);
       t.Edit(t.A(), "Lunch", {{"Location", Variant("Roof")}});
     },
     {{"Location", "Roof"}},
     0,
     0,
     2,
     2},
    // B's import of A's change, its ID, mirrors and marks: B sends nothing.
    {"TheProgramsImportIsNotSentBack",
     [](OwnWritesTest& t) {
       t.Edit(t.A(), "Lunch", {{"Location", Variant("Roof")}});
       t.RunUntilIdle();
       t.ReadUntilApplied("Location", "Roof");
     },
     {{"Location", "Roof"}},
     0,
     0,
     1,
     1},
    // A new item gets its ID from the program and travels once, as new.
    {"TheProgramsIdWriteIsNotSentAsAChange",
     [](OwnWritesTest& t) {
       ol::testing::ItemBuilder item = t.A().world().NewItem(t.A().folders().calendar);
       item.Set("Subject", Variant("Standup"));
       item.Set("Start", Variant(Date::FromParts(2024, 3, 6, 9, 0)));
       item.Set("End", Variant(Date::FromParts(2024, 3, 6, 9, 15)));
       item.Save();
       t.RunUntil([&] {
         return !t.A().g().gofldmon->GetItemID(t.Find(t.A().folders().calendar, "Standup")).empty();
       });
     },
     {{"Location", "Canteen"}},
     0,
     0,
     0,
     0},
    // The program writes the mirrors of what was sent and has the calendar
    // inspected: nothing to send.
    {"TheProgramsMirrorWriteIsNotSentBack",
     [](OwnWritesTest& t) {
       for (Computer* c : {&t.A(), &t.B()}) {
         const ol::mapi::Message lunch = t.Find(c->folders().calendar, "Lunch");
         c->g().goAppProc->SetPropsInNamedProps(lunch, false);
         c->g().gofldmon->SetToviLMT(lunch);
         c->g().gofldmon->SetFldToBeMonitored(c->folders().calendar, true, false);
       }
     },
     {{"Location", "Canteen"}},
     0,
     0,
     0,
     0},
    // The person's edit has the calendar queued when A crashes; the
    // restarted engine inspects it well before the hourly check.
    {"AnEditWaitingWhenTheProgramCrashes",
     [](OwnWritesTest& t) {
       t.Edit(t.A(), "Lunch", {{"Location", Variant("Roof")}});
       t.Advance(100);
       t.A().Crash();
       ASSERT_TRUE(t.A().Start());
       t.Advance(60000);
     },
     {{"Location", "Roof"}},
     0,
     0,
     1,
     1},
    // A crash in B's import of A's change left the new copy of Lunch beside
    // the old one, marked unfinished. B's inspection passes it over, asks
    // nothing and sends nothing; B's next reading removes it.
    {"AnUnfinishedImportMetByAnInspection",
     [](OwnWritesTest& t) {
       t.Edit(t.A(), "Lunch", {{"Location", Variant("Roof")}});
       t.RunUntilIdle();
       const ol::mapi::Folder calendar = t.B().folders().calendar;
       const std::string id = t.B().g().gofldmon->GetItemID(t.Find(calendar, "Lunch"));
       ol::testing::ItemBuilder copy = t.B().world().NewItem(calendar);
       for (const auto& [name, value] : kOwnLunch) copy.Set(name, value);
       copy.Set("Location", Variant("Roof"));
       copy.Named(ol::kProgramSet, "kxSCid", Variant(id));
       copy.Named(ol::kProgramSet, "kxImportOpen", Variant(true));
       copy.Save();
       t.RunUntilInspected(t.B());
       t.RunUntilIdle();
       EXPECT_THAT(t.MessagesWaiting(t.B(), t.A()), IsEmpty());
       EXPECT_THAT(t.B().LogWith("IsAlreadyInFldOnID"), IsEmpty());
     },
     {{"Location", "Roof"}},
     0,
     0,
     1,
     1},
};

// Every case ends with the two calendars equal, each edit applied, nothing
// waiting and nothing sent twice.
TEST_P(OwnWritesTest, EndsEqualToThePartner) {
  const OwnCase& c = GetParam();
  const size_t a_before = Updates(A()), b_before = Updates(B());
  c.steps(*this);
  RunUntilIdle();
  for (int round = 0; round < 2; ++round) {
    ReadMessages(A());
    ReadMessages(B());
  }
  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
  EXPECT_THAT(MessagesWaiting(B(), A()), IsEmpty());
  const auto a = SnapshotWithoutReminders(A().folders().calendar);
  EXPECT_EQ(SnapshotWithoutReminders(B().folders().calendar), a);
  for (const auto& [name, value] : c.lunch) EXPECT_EQ(a.at("Lunch").at(name), value) << name;
  const int a_read = static_cast<int>(Updates(A()) - a_before);
  const int b_read = static_cast<int>(Updates(B()) - b_before);
  EXPECT_GE(a_read, c.a_min);
  EXPECT_LE(a_read, c.a_max);
  EXPECT_GE(b_read, c.b_min);
  EXPECT_LE(b_read, c.b_max);
  ExpectNoUnprovokedErrors();
}

INSTANTIATE_TEST_SUITE_P(Cases, OwnWritesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OwnCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tov::scenario
