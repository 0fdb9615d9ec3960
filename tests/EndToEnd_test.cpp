// Three computers share one folder of every kind, each connection mode in
// turn: the person syncs them through the folder-sync wizard, holding items
// on two computers before (one of them on both), then works on every
// computer: adds, changes, moves and deletes items of every kind, changes
// the sub-folders, marks a mail folder read, works offline for a while, has
// a computer crash and start again and answers a conflict. At the end every
// folder is the same on all three, item for item and field by field, nothing
// waits, no log holds an error nobody provoked and a compare finds nothing.
#include <gtest/gtest.h>

#include "tests/EndToEnd_testing.h"

namespace tov::scenario {
namespace {

using namespace every_kind;

TEST_P(EndToEndTest, EveryKindStaysEqualOnThreeComputers) {
  SyncEveryKind();
  ExpectAllEqual("after the folders' sync");
  ExpectNothingWaiting();

  AddArchives();
  if (HasFatalFailure()) return;
  for (Kind k : kKinds) DoWork(A(), k, {.add = "A2", .change = "B", .move = "Both", .del = "A"}, 4);
  Exchange();
  ExpectAllEqual("after the work on PCA");

  // B crashes in the middle of its work, a change waiting, and is started
  // again.
  const ol::mapi::Message team = FindKey(B().folders().contacts, "list Team");
  ASSERT_FALSE(team.IsNothing());
  lan_.Advance(5000);
  B().world().User().AddOneOffMember(team, "Finn", "finn@example.org");
  for (Kind k : {Kind::kMail, Kind::kCalendar, Kind::kTasks})
    DoWork(B(), k, {.add = "B2", .change = "A2", .move = "B", .del = "Both", .del_in_sub = true},
           5);
  lan_.Advance(5000);
  B().world().User().Edit(FindKey(B().folders().calendar, Of("B2", Kind::kCalendar)),
                          {{"Location", Variant("Room 9")}});
  lan_.Advance(100);
  B().Crash();
  ASSERT_TRUE(B().Start());
  for (Kind k : {Kind::kContacts, Kind::kNotes, Kind::kJournal})
    DoWork(B(), k, {.add = "B2", .change = "A2", .move = "B", .del = "Both", .del_in_sub = true},
           5);
  Exchange();
  ExpectAllEqual("after the work on PCB and its crash");

  // C works offline, marks the mail folder read and comes back.
  GoOffline(C());
  for (Kind k : kKinds)
    DoWork(C(), k, {.add = "C2", .change = "B2", .move = "B", .del = "A2", .move_out = true}, 6);
  for (const ol::mapi::Message& mail : Items(C().folders().projects))
    if (mail.UnRead()) C().world().User().MarkRead(mail);
  RunUntilIdle();
  GoOnline(C());
  Exchange();
  ExpectAllEqual("after the offline work on PCC");
  for (Computer* on : All())
    for (const ol::mapi::Message& mail : Items(on->folders().projects))
      EXPECT_FALSE(mail.UnRead()) << mail.Subject() << " on " << on->Name();

  ChangeSubFolders();
  ExpectAllEqual("after the sub-folders' changes");
  AnswerAConflict();

  // Step 4.
  ExpectAllEqual("at the end");
  ExpectNothingWaiting();
  CompareEveryKind();
  ExpectAllEqual("after the compare");
  ExpectNothingWaiting();
  ExpectNoUnprovokedErrors(Provoked());
}

INSTANTIATE_TEST_SUITE_P(Ways, EndToEndTest,
                         ::testing::Values(ScenarioTest::Mode::kServer, ScenarioTest::Mode::kPeer,
                                           ScenarioTest::Mode::kFtp, ScenarioTest::Mode::kFtpTls,
                                           ScenarioTest::Mode::kLanAndFtp,
                                           ScenarioTest::Mode::kCloud),
                         ScenarioTest::ModeName);

}  // namespace
}  // namespace tov::scenario
