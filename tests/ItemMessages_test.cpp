// Deletes and moves travelling between two computers on the LAN server:
// the sender writes ITMDEL or ITMMOV through its folder monitor, the
// receiver's reading run applies it to its copy, and a partner the folder
// is not synced with changes nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "engine/computers/clsComputers.h"
#include "engine/folders/clsFolderMonitor.h"
#include "platform/core/Text.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

ol::mapi::Folder ArchiveCalendar(const ol::testing::Standard& s) { return s.archiveCalendar; }

const ol::testing::Values kMessageLunch = {{"Subject", Variant("Lunch")},
                                    {"Start", Variant(Date::FromParts(2024, 3, 4, 12, 0))},
                                    {"End", Variant(Date::FromParts(2024, 3, 4, 13, 0))},
                                    {"Location", Variant("Canteen")},
                                    {"Body", Variant("bring the plans")},
                                    {"Categories", Variant("Work")}};
const ol::testing::Values kMessageDentist = {{"Subject", Variant("Dentist")},
                                      {"Start", Variant(Date::FromParts(2024, 3, 5, 9, 0))},
                                      {"End", Variant(Date::FromParts(2024, 3, 5, 9, 30))},
                                      {"Location", Variant("High Street")}};

// PCA and PCB running, their calendars synced, "Lunch" and "Dentist" on
// both as a finished sync leaves them.
class ItemMessagesTest : public ScenarioTest {
 protected:
  void SetUp() override {
    StartAll();
    ASSERT_FALSE(HasFailure());
    calendar_id_ = SyncFolder(A(), {&B()}, Calendar);
    ASSERT_FALSE(calendar_id_.empty());
    lunch_id_ = PutSyncedItem({&A(), &B()}, Calendar, kMessageLunch);
    dentist_id_ = PutSyncedItem({&A(), &B()}, Calendar, kMessageDentist);
    dentist_before_ = Read(Find(B().folders().calendar, "Dentist"));
  }

  // Nothing left over: the messages were read, the logs hold nothing
  // unprovoked, and B's other item is as it was.
  void ExpectClean() {
    EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
    for (const std::string& name : MessagesWaiting(B(), A()))
      ADD_FAILURE() << "waiting for A: " << FirstLine(MessageFolder(B(), A()) / name);
    const ol::mapi::Message dentist = Find(B().folders().calendar, "Dentist");
    ASSERT_FALSE(dentist.IsNothing());
    EXPECT_EQ(Read(dentist), dentist_before_);
    ExpectNoUnprovokedErrors();
  }

  std::string calendar_id_, lunch_id_, dentist_id_;
  Fields dentist_before_;
};

TEST_F(ItemMessagesTest, ADeleteOnATravelsAsItmdelAndBDeletesItsCopy) {
  const ol::mapi::Message lunch = Find(A().folders().calendar, "Lunch");
  A().world().User().Delete(lunch);
  A().g().gofldmon->CreateItemDelMsg(lunch_id_, A().folders().calendar, nullptr, false);

  const auto waiting = MessagesWaiting(A(), B());
  ASSERT_THAT(waiting, ElementsAre(EndsWith(".txt")));
  const std::string text = os::testing::ReadFile(MessageFolder(A(), B()) / waiting[0]);
  EXPECT_THAT(text, StartsWith("ITMDEL#$" + lunch_id_ + "#%"));
  EXPECT_THAT(text, HasSubstr("#*" + calendar_id_ + "#%"));

  ReadMessages(B());

  EXPECT_TRUE(Find(B().folders().calendar, "Lunch").IsNothing());
  const ol::mapi::Message deleted = Find(B().folders().deleted, "Lunch");
  ASSERT_FALSE(deleted.IsNothing()) << "the copy is deleted, not destroyed";
  EXPECT_EQ(Read(deleted)["Location"], "Canteen");
  EXPECT_THAT(B().LogWith("clsFolderMonitor.pmsgDeleteItem: item Lunch deleted; ID: " + lunch_id_),
              SizeIs(1));
  ExpectClean();
}

TEST_F(ItemMessagesTest, AMoveWithinTheSyncedFoldersTravelsAsItmmovAndBMovesItsCopy) {
  const std::string archive_id = SyncFolder(A(), {&B()}, ArchiveCalendar);
  const Fields before = Read(Find(B().folders().calendar, "Lunch"));

  const ol::mapi::Message moved =
      A().world().User().Move(Find(A().folders().calendar, "Lunch"), A().folders().archiveCalendar);
  A().g().gofldmon->CreateItemMovMsg(moved, A().folders().calendar, A().folders().archiveCalendar,
                                     false, "", nullptr);
  const auto waiting = MessagesWaiting(A(), B());
  ASSERT_THAT(waiting, SizeIs(1));
  const std::string message = os::testing::ReadFile(MessageFolder(A(), B()) / waiting[0]);
  EXPECT_THAT(message, StartsWith("ITMMOV#$" + lunch_id_ + "#%"));

  ReadMessages(B());
  // A second copy of the move finds nothing left to move.
  os::testing::WriteFile(MessageFolder(A(), B()) / "000002.txt", message);
  ReadMessages(B());
  EXPECT_THAT(B().LogWith("item " + lunch_id_ +
                          " NOT FOUND in fld Calendar. Fld syncs with one computer only; MSG is "
                          "deleted. MOVE not possible from: Calendar to: Calendar"),
              SizeIs(1));

  EXPECT_TRUE(Find(B().folders().calendar, "Lunch").IsNothing());
  const ol::mapi::Message there = Find(B().folders().archiveCalendar, "Lunch");
  ASSERT_FALSE(there.IsNothing());
  EXPECT_EQ(Read(there), before);
  EXPECT_EQ(B().g().gofldmon->GetNamedProp(there, "kxFldID", 0).ToString(), archive_id);
  EXPECT_EQ(B().g().gofldmon->GetItemID(there), lunch_id_);
  ExpectClean();
}

// A folder whose name holds a message separator: the move names it escaped
// and B finds it. A move from an older sender that left the name as it is
// cannot be read: B keeps its copy where it is, says so, and asks nothing.
TEST_F(ItemMessagesTest, AMoveIntoAFolderWhoseNameHoldsASeparatorReachesIt) {
  for (Computer* c : {&A(), &B()})
    c->world().User().RenameFolder(c->folders().archiveCalendar, "Projects #% 2024");
  const std::string archive_id = SyncFolder(A(), {&B()}, ArchiveCalendar);
  // Each side announces its rename, which is not what this test is about.
  for (Computer* c : {&A(), &B()}) c->g().gofldmon->SetAllFldsToBeChecked();
  RunUntilIdle();
  for (const auto& [from, to] : {std::pair{&A(), &B()}, std::pair{&B(), &A()}})
    for (const std::string& name : MessagesWaiting(*from, *to))
      std::filesystem::remove(MessageFolder(*from, *to) / name);

  // The older sender's form of the same move.
  const std::string older =
      "ITMMOV#$" + lunch_id_ + "#%" +
      A().g().gofldmon->CreateFolderPathAndType(A().folders().calendar, false) +
      "#%Archive0#$Projects #% 20241#*" + archive_id + "#%False#%#%3/4/2024 8:00:00 AM\r\n";
  os::testing::WriteFile(MessageFolder(A(), B()) / "000001.txt", older);
  ReadMessages(B());
  EXPECT_FALSE(Find(B().folders().calendar, "Lunch").IsNothing()) << "the copy stays";
  EXPECT_THAT(B().LogWith("clsFoldermonitor.pmsgMoveItem: item " + lunch_id_ +
                          " NOT MOVED; a folder path of the message cannot be read"),
              SizeIs(1));
  EXPECT_THAT(B().user().ShownNamed("frmMessage"), IsEmpty());

  // A folder B does not have is not made for a move.
  const std::string elsewhere = "Archive0#$Elsewhere1#*--";
  os::testing::WriteFile(MessageFolder(A(), B()) / "000002.txt",
                         Replace(older, "Archive0#$Projects #% 20241#*" + archive_id, elsewhere));
  ReadMessages(B());
  EXPECT_FALSE(Find(B().folders().calendar, "Lunch").IsNothing());
  EXPECT_THAT(B().LogWith("clsFoldermonitor.pmsgMoveItem: targetFolder not found: " + elsewhere),
              SizeIs(1));
  EXPECT_THAT(B().user().ShownNamed("frmMessage"), IsEmpty());

  const ol::mapi::Message moved =
      A().world().User().Move(Find(A().folders().calendar, "Lunch"), A().folders().archiveCalendar);
  A().g().gofldmon->CreateItemMovMsg(moved, A().folders().calendar, A().folders().archiveCalendar,
                                     false, "", nullptr);
  const auto waiting = MessagesWaiting(A(), B());
  ASSERT_THAT(waiting, SizeIs(1));
  EXPECT_THAT(os::testing::ReadFile(MessageFolder(A(), B()) / waiting[0]),
              HasSubstr("#%Archive0#$Projects # % 20241#*" + archive_id + "#%False#%"));

  ReadMessages(B());
  EXPECT_TRUE(Find(B().folders().calendar, "Lunch").IsNothing());
  EXPECT_FALSE(Find(B().folders().archiveCalendar, "Lunch").IsNothing());
  EXPECT_THAT(B().user().ShownNamed("frmMessage"), IsEmpty());
  ExpectClean();
}

// A third computer that has the same folder ID but is not one of the
// folder's partners on B: its delete and its move change nothing on B.
TEST_F(ItemMessagesTest, APartnerTheFolderIsNotSyncedWithChangesNothing) {
  Computer& c = C();
  ASSERT_TRUE(c.Start());
  // B learns of its new partner from the server's list.
  B().g().goComputers->pmsgRefreshComputers("scenario");
  SyncFolder(A(), {&B()}, ArchiveCalendar);
  c.g().gofldmon->SetFolderID(c.folders().calendar, calendar_id_);
  c.g().gofldmon->SetFolderID(c.folders().archiveCalendar,
                              A().g().gofldmon->GetFldID(A().folders().archiveCalendar));

  struct Case {
    const char* what;
    std::function<void()> send;
    const char* refused;
  } cases[] = {
      {"delete",
       [&] {
         const PartnerList to{c.Partner(B())};
         c.g().gofldmon->CreateItemDelMsg(lunch_id_, c.folders().calendar, &to, false);
       },
       "ITMDEL from computer PCC refused: PCC does not sync folder Calendar"},
      {"move",
       [&] {
         const ol::mapi::Message item = c.world().NewItem(c.folders().archiveCalendar).Save();
         c.g().gofldmon->SetIDsInNamedProps(item, lunch_id_, calendar_id_);
         const PartnerList to{c.Partner(B())};
         c.g().gofldmon->CreateItemMovMsg(item, c.folders().calendar, c.folders().archiveCalendar,
                                          false, "", &to);
       },
       "ITMMOV from computer PCC refused: PCC does not sync folder Calendar"},
  };
  const Fields lunch_before = Read(Find(B().folders().calendar, "Lunch"));
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    t.send();
    ASSERT_THAT(MessagesWaiting(c, B()), SizeIs(1));
    ReadMessages(B());
    EXPECT_THAT(MessagesWaiting(c, B()), IsEmpty()) << "the refused message is deleted";
    const ol::mapi::Message lunch = Find(B().folders().calendar, "Lunch");
    ASSERT_FALSE(lunch.IsNothing());
    EXPECT_EQ(Read(lunch), lunch_before);
    EXPECT_TRUE(Find(B().folders().archiveCalendar, "Lunch").IsNothing());
    EXPECT_THAT(B().LogWith(t.refused), SizeIs(1));
  }
  ExpectClean();
}

}  // namespace
}  // namespace tov::scenario
