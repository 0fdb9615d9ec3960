// Both people change the notes of one synced appointment before either
// computer reads the other's change. B, whose notes are the later, reads
// A's change first and asks the person which notes win; the answer travels
// back to A, so both copies end the same, or, when both texts are kept,
// differ only by the notes B appended.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/core/Text.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

using ::testing::IsEmpty;
using ::testing::SizeIs;

class NotesConflictTest : public ScenarioTest,
                          public ::testing::WithParamInterface<ScenarioTest::Mode> {
 protected:
  NotesConflictTest() : ScenarioTest(GetParam()) {}

  void SetUp() override {
    StartAll();
    ASSERT_FALSE(HasFailure());
    SyncFolder(A(), {&B()}, Calendar);
  }
  // A synced appointment whose notes A changes, and B a minute later.
  void BothChangeTheNotes(const std::string& subject, int day) {
    PutSyncedItem({&A(), &B()}, Calendar,
                  {{"Subject", Variant(subject)},
                   {"Start", Variant(Date::FromParts(2024, 3, day, 12, 0))},
                   {"End", Variant(Date::FromParts(2024, 3, day, 13, 0))},
                   {"Body", Variant("the first notes")}});
    SetMirrors({&A(), &B()}, Calendar, false);
    lan_.Advance(1000);
    Change(A(), Calendar, subject, {{"Body", Variant("notes from A")}});
    lan_.Advance(60000);
    Change(B(), Calendar, subject, {{"Body", Variant("notes from B")}});
  }
  // B reads first, then A, then B what A may have answered.
  void ReadBothWays() {
    ReadMessages(B());
    ReadMessages(A());
    ReadMessages(B());
    EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
    EXPECT_THAT(MessagesWaiting(B(), A()), IsEmpty());
  }
  static std::string Notes(Computer& on, const std::string& subject) {
    return Trim(Find(on.folders().calendar, subject).Body());
  }
};

TEST_P(NotesConflictTest, ThePersonAtTheLaterComputerChoosesWhichNotesWin) {
  struct Case {
    const char* what;
    const char* option;  // null: the close box
    std::string a_ends, b_ends;
  };
  const std::string appended =
      "notes from B\r\n== Tovimer imported notes from computer PCA ==================\r\nnotes "
      "from A";
  const Case cases[] = {
      {"keep B's notes and send them", "optUpdOther", "notes from B", "notes from B"},
      {"take A's notes", "optUpdThis", "notes from A", "notes from A"},
      {"the close box appends", nullptr, "notes from B", appended},
  };
  int day = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string subject = std::string("Lunch ") + std::to_string(day);
    BothChangeTheNotes(subject, day++);
    auto& person = B().user().On("frmDiffBody");
    if (c.option)
      person.Click(c.option).Click("cmdClose");
    else
      person.Click("optUpdThis").Close();
    ReadBothWays();
    EXPECT_EQ(Notes(A(), subject), c.a_ends);
    EXPECT_EQ(Notes(B(), subject), c.b_ends);
  }
  EXPECT_THAT(B().user().ShownNamed("frmDiffBody"), SizeIs(3));
  EXPECT_THAT(A().user().ShownNamed("frmDiffBody"), IsEmpty()) << "A's notes were the older";
  ExpectNoUnprovokedErrors();
}

TEST_P(NotesConflictTest, TheSameChoiceSettlesTheNextConflictOfTheReading) {
  BothChangeTheNotes("Lunch", 4);
  BothChangeTheNotes("Dinner", 5);
  B().user().On("frmDiffBody").Click("optUpdOther").Check("chkOtherImp").Click("cmdClose");
  ReadBothWays();
  EXPECT_THAT(B().user().ShownNamed("frmDiffBody"), SizeIs(1));
  for (const char* subject : {"Lunch", "Dinner"}) {
    EXPECT_EQ(Notes(A(), subject), "notes from B") << subject;
    EXPECT_EQ(Notes(B(), subject), "notes from B") << subject;
  }
  ExpectNoUnprovokedErrors();
}

INSTANTIATE_TEST_SUITE_P(Modes, NotesConflictTest,
                         ::testing::Values(ScenarioTest::Mode::kServer, ScenarioTest::Mode::kPeer),
                         ScenarioTest::ModeName);

}  // namespace
}  // namespace tov::scenario
