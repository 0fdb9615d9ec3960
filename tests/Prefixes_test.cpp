// What the person sets in the prefix and store dialogs reaching the items
// that travel: a prefix set for a partner comes before the subjects of its
// new appointments, and an excluded store sends nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/dialogs/frmPrefixes.h"
#include "engine/dialogs/frmPrefixesP2P.h"
#include "engine/dialogs/frmSelStores.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

using ::testing::IsEmpty;
using ::testing::Not;

const ol::testing::Values kPrefixedReview = {{"Subject", Variant("Review")},
                                     {"Start", Variant(Date::FromParts(2024, 5, 6, 10, 0))},
                                     {"End", Variant(Date::FromParts(2024, 5, 6, 11, 0))},
                                     {"Location", Variant("Room 2")}};

// Handed to SyncFolder as a function, as Calendar is in the other test, so the folder is picked
// from a computer's own standard set.
ol::mapi::Folder PrefixedArchiveCalendar(const ol::testing::Standard& s) { return s.archiveCalendar; }

// The row of the partner in a list the dialogs fill from the computer array.
int32_t RowOf(Computer& on, const Computer& partner) {
  // Counts only the filled entries, since empty ones get no row: with an empty entry, then PCA,
  // then PCB, the row of PCB is 1.
  int32_t row = 0;
  for (const auto& comp : on.g().gaComputers) {
    if (!comp) continue;
    if (comp->Name() == partner.Name()) return row;
    ++row;
  }
  // ADD_FAILURE marks the test failed but does not leave the function, so a row must still be
  // returned.
  ADD_FAILURE() << on.Name() << " lists no " << partner.Name();
  return 0;
}

ol::mapi::Message CreateIn(Computer& on, const ol::mapi::Folder& folder,
                         const std::string& subject = "Review") {
  ol::testing::ItemBuilder item = on.world().NewItem(folder);
  for (const auto& [name, value] : kPrefixedReview) item.Set(name, value);
  // Set after the loop, so that the caller's subject replaces the "Review" from the table.
  item.Set("Subject", Variant(subject));
  return item.Save();
}

class DialogsTest : public ScenarioTest, public ::testing::WithParamInterface<ScenarioTest::Mode> {
 protected:
  DialogsTest() : ScenarioTest(GetParam()) {}
  void SetUp() override {
    StartAll();
    // A failed assertion inside a helper returns only from that helper; this check keeps the test
    // body from running on computers that did not start.
    ASSERT_FALSE(HasFailure());
  }
  // The user's answers for the dialog must be queued before this call, because the window is shown
  // until it is closed.
  template <typename F>
  void Show(Computer& on) {
    auto f = std::make_shared<F>(on.g());
    on.g().ShowToviWindow(*f, WindowWait::kUntilClosed, WindowOnTop::kBriefly);
    EXPECT_TRUE(f->UserClosedDialog);
  }
};

TEST_P(DialogsTest, APrefixSetForAPartnerComesBeforeItsNewAppointments) {
  SyncFolder(A(), {&B()}, Calendar);
  RunUntilIdle();
  // B puts the prefix before new appointments (an advanced option).
  B().g().settings.PrefixAppNew = true;
  if (GetParam() == Mode::kPeer) {
    B().user()
        .On("frmPrefixesP2P")
        .Select("lstComps", RowOf(B(), A()))
        .Type("txtPrefix", "HQ")
        .Click("cmdOK");
    Show<frmPrefixesP2P>(B());
  } else {
    B().user()
        .On("frmPrefixes")
        .Click("optPrUseMe")
        .Select("lstComps", RowOf(B(), A()))
        .Type("txtPrefix", "HQ")
        .Click("cmdOK");
    Show<frmPrefixes>(B());
  }
  // Checked before anything is sent, so a dialog that lost the prefix is told apart from a reading
  // that did not apply it.
  EXPECT_EQ(B().Partner(A())->Prefix(), "HQ");

  CreateIn(A(), A().folders().calendar);
  RunUntilIdle();
  ReadMessages(B());
  EXPECT_FALSE(Find(B().folders().calendar, "[HQ] Review").IsNothing());
  // The bare subject must be absent too, or a second, unprefixed copy would go unnoticed.
  EXPECT_TRUE(Find(B().folders().calendar, "Review").IsNothing());
  ExpectNoUnprovokedErrors();
}

TEST_P(DialogsTest, AnExcludedStoreSendsNothing) {
  SyncFolder(A(), {&B()}, PrefixedArchiveCalendar);
  RunUntilIdle();
  // Until the store is excluded its calendar sends what is saved there.
  CreateIn(A(), A().folders().archiveCalendar, "Before");
  RunUntilIdle();
  EXPECT_THAT(MessagesWaiting(A(), B()), Not(IsEmpty()));
  // Empties the folder for B; a message left over from "Before" would fail the IsEmpty check at
  // the end.
  ReadMessages(B());
  EXPECT_FALSE(Find(B().folders().archiveCalendar, "Before").IsNothing());
  int32_t archive = -1;
  const ol::mapi::Stores stores = A().g().goRDOSession->Stores();
  // Stores count from 1 and list rows from 0, so store 2 is row 1; -1 remains if no store has the
  // archive's ID.
  for (int32_t i = 1; i <= stores.Count(); ++i)
    if (stores.Item(i).StoreID() == A().folders().archive.StoreID()) archive = i - 1;
  ASSERT_GE(archive, 0);
  A().user().On("frmSelStores").Tick("lstStores", archive).Click("cmdOK");
  Show<frmSelStores>(A());
  // The semicolons on both sides make the whole ID match, not a part of a longer one.
  EXPECT_NE(A().g().gsExcludedStores.find(";" + A().folders().archive.StoreID() + ";"),
            std::string::npos);

  CreateIn(A(), A().folders().archiveCalendar);
  RunUntilIdle();
  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
  ExpectNoUnprovokedErrors();
}

INSTANTIATE_TEST_SUITE_P(Modes, DialogsTest,
                         ::testing::Values(ScenarioTest::Mode::kServer, ScenarioTest::Mode::kPeer),
                         ScenarioTest::ModeName);

}  // namespace
}  // namespace tov::scenario
