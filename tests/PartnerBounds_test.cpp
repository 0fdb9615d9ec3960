// A computer acts only on the folders it syncs. PCC is a partner of PCB
// but does not sync PCB's calendar, which PCA and PCB sync: whatever PCC
// learnt of the folder, its messages neither make it a partner of the
// folder nor put items into it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/folders/clsFolderMonitor.h"
#include "platform/os/Machine_testing.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

class PartnerBoundsTest : public ScenarioTest {
 protected:
  PartnerBoundsTest() : ScenarioTest(Mode::kServer, true) {}

  void SetUp() override {
    C();
    StartAll();
    ASSERT_FALSE(HasFailure());
    calendar_id_ = SyncFolder(A(), {&B()}, Calendar);
    ASSERT_FALSE(calendar_id_.empty());
    RunUntilIdle();
  }

  bool BSyncsCalendarWithC() {
    return B().g().gofldmon->IsSyncedWithComp(B().folders().calendar, *B().Partner(C()));
  }
  std::string BCalendarPath() {
    return B().g().gofldmon->CreateFolderPathAndType(B().folders().calendar, false);
  }

  // A message file as `from` writes it for B.
  void Send(const Computer& from, const std::string& name, const std::string& content) {
    const fs::path folder = MessageFolder(from, B());
    fs::create_directories(folder);
    os::testing::WriteFile(folder / name, content);
  }

  // A's new item message for B, and its companion files, sent by C with
  // `type` in place of A's type. A's own copies are removed.
  void ResendFromC(const std::string& type) {
    for (const std::string& name : MessagesWaiting(A(), B())) {
      const fs::path file = MessageFolder(A(), B()) / name;
      std::string content = os::testing::ReadFile(file);
      if (content.starts_with("APPNEW")) content.replace(0, 6, type);
      if (!content.starts_with("SYNCMP")) Send(C(), name, content);
      fs::remove(file);
    }
  }

  std::string calendar_id_;
};

TEST_F(PartnerBoundsTest, OnlyAPartnerOfTheFolderTellsWhoElseSyncsIt) {
  Send(C(), "000001.txt", "SYNCMP#$" + BCalendarPath() + "#%PCC#*rw\r\n");
  ReadMessages(B());
  EXPECT_FALSE(BSyncsCalendarWithC());
  EXPECT_THAT(B().LogWith("SYNCMP from computer PCC refused: PCC does not sync folder Calendar"),
              SizeIs(1));
  EXPECT_THAT(MessagesWaiting(C(), B()), IsEmpty()) << "the message goes";

  // A new item on B reaches A only.
  ol::testing::ItemBuilder item = B().world().NewItem(B().folders().calendar);
  item.Set("Subject", Variant("Board meeting"));
  item.Set("Start", Variant(Date::FromParts(2024, 5, 6, 10, 0)));
  item.Set("End", Variant(Date::FromParts(2024, 5, 6, 11, 0)));
  item.Save();
  RunUntilIdle();
  EXPECT_THAT(MessagesWaiting(B(), C()), IsEmpty());
  EXPECT_THAT(MessagesWaiting(B(), A()), Not(IsEmpty()));

  // The same list from A, a partner of the folder, is taken.
  Send(A(), "000900.txt", "SYNCMP#$" + BCalendarPath() + "#%PCC#*rw\r\n");
  ReadMessages(B());
  EXPECT_TRUE(BSyncsCalendarWithC());
  ExpectNoUnprovokedErrors();
}

TEST_F(PartnerBoundsTest, SyncItemsLandOnlyInAFolderTheSenderSyncsOrOpened) {
  const ol::testing::Values lunch = {{"Subject", Variant("Lunch")},
                                     {"Start", Variant(Date::FromParts(2024, 3, 4, 12, 0))},
                                     {"End", Variant(Date::FromParts(2024, 3, 4, 13, 0))}};
  ol::testing::ItemBuilder item = A().world().NewItem(A().folders().calendar);
  for (const auto& [name, value] : lunch) item.Set(name, value);
  item.Save();
  RunUntilIdle();
  ResendFromC("SYNAPP");
  ASSERT_THAT(MessagesWaiting(C(), B()), Not(IsEmpty()));

  ReadMessages(B());
  EXPECT_THAT(Items(B().folders().calendar), IsEmpty());
  EXPECT_THAT(B().LogWith("SYNAPP from computer PCC refused: PCC does not sync folder Calendar"),
              SizeIs(1));
  EXPECT_THAT(MessagesWaiting(C(), B()), IsEmpty()) << "refused, the message goes";

  // C's SYNFLB opened the folder's data; B restarts in the middle of them.
  lan_.Advance(60000);
  ol::testing::ItemBuilder again = A().world().NewItem(A().folders().calendar);
  again.Set("Subject", Variant("Dinner"));
  again.Set("Start", Variant(Date::FromParts(2024, 3, 4, 19, 0)));
  again.Set("End", Variant(Date::FromParts(2024, 3, 4, 21, 0)));
  again.Save();
  RunUntilIdle();
  B().Partner(C())->SyncDataFolderID(calendar_id_);
  B().Crash();
  ASSERT_TRUE(B().Start());
  ResendFromC("SYNAPP");
  ReadMessages(B());
  EXPECT_THAT(Items(B().folders().calendar), SizeIs(1));
  EXPECT_FALSE(Find(B().folders().calendar, "Dinner").IsNothing());
  EXPECT_THAT(MessagesWaiting(C(), B()), IsEmpty());
}

}  // namespace
}  // namespace tov::scenario
