// Items one computer lacks, and every received message of the kinds this
// build applies: an update for a missing item is answered by asking the
// sender for the whole item, and no appointment or task message meets a
// part of the program that is missing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "engine/folders/clsFolderMonitor.h"
#include "engine/items/appointments/clsAppointment.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

const ol::testing::Values kMissingLunch = {{"Subject", Variant("Lunch")},
                                    {"Start", Variant(Date::FromParts(2024, 3, 4, 12, 0))},
                                    {"End", Variant(Date::FromParts(2024, 3, 4, 13, 0))},
                                    {"Location", Variant("Canteen")}};
const ol::testing::Values kMissingReport = {{"Subject", Variant("Quarterly report")},
                                     {"StartDate", Variant(Date::FromParts(2024, 3, 1))},
                                     {"DueDate", Variant(Date::FromParts(2024, 3, 8))},
                                     {"Status", Variant(int32_t{1})},
                                     {"PercentComplete", Variant(int32_t{50})}};

// PCA and PCB running, their calendars and task folders synced, in either
// mode.
class MissingItemsTest : public ScenarioTest,
                         public ::testing::WithParamInterface<ScenarioTest::Mode> {
 protected:
  MissingItemsTest() : ScenarioTest(GetParam()) {}
  void SetUp() override {
    StartAll();
    ASSERT_FALSE(HasFailure());
    SyncFolder(A(), {&B()}, Calendar);
    SyncFolder(A(), {&B()}, Tasks);
  }

  // The message types waiting from one computer for another.
  std::vector<std::string> Types(const Computer& from, const Computer& to) const {
    std::vector<std::string> types;
    for (const std::string& name : MessagesWaiting(from, to)) {
      if (!name.ends_with(".txt")) continue;
      const std::string text = os::testing::ReadFile(MessageFolder(from, to) / name);
      types.push_back(text.substr(0, text.find("#$")));
    }
    return types;
  }
};

// B lacks the item A changes: B asks for it, A answers with the whole
// item, and B ends with what A has.
TEST_P(MissingItemsTest, AnUpdateForAnItemBLacksIsAskedForAndArrivesWhole) {
  const std::string lunch_id = PutSyncedItem({&A()}, Calendar, kMissingLunch);
  const std::string report_id = PutSyncedItem({&A()}, Tasks, kMissingReport);
  Change(A(), Calendar, "Lunch", {{"Location", Variant("Roof terrace")}});
  Change(A(), Tasks, "Quarterly report", {{"PercentComplete", Variant(int32_t{75})}});
  ASSERT_THAT(Types(A(), B()), ElementsAre("APPUPD", "APPUPD"));

  ReadMessages(B());
  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty()) << "the updates are not read again and again";
  EXPECT_THAT(Types(B(), A()), ElementsAre("APPASK", "APPASK"));
  EXPECT_THAT(B().LogWith("APPASK message created for  " + lunch_id), ::testing::SizeIs(1));
  EXPECT_THAT(B().LogWith("APPASK message created for  " + report_id), ::testing::SizeIs(1));

  ReadMessages(A());
  EXPECT_THAT(MessagesWaiting(B(), A()), IsEmpty());
  EXPECT_THAT(Types(A(), B()), ElementsAre("APPNEW", "APPNEW"));

  ReadMessages(B());
  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
  EXPECT_EQ(SnapshotWithoutReminders(B().folders().calendar),
            SnapshotWithoutReminders(A().folders().calendar));
  EXPECT_EQ(SnapshotWithoutReminders(B().folders().tasks),
            SnapshotWithoutReminders(A().folders().tasks));
  EXPECT_EQ(Read(Find(B().folders().calendar, "Lunch")).at("Location"), "Roof terrace");
  EXPECT_EQ(B().g().gofldmon->GetItemID(Find(B().folders().tasks, "Quarterly report")), report_id);
  RunUntilIdle();
  EXPECT_THAT(Types(B(), A()), IsEmpty()) << "B's new copies are not sent back";
  ExpectNoUnprovokedErrors();
}

// Every appointment and task message type, as a partner sends it, goes
// through B's reading and its dispatcher without meeting a part this build
// lacks.
TEST_P(MissingItemsTest, NoAppointmentOrTaskMessageMeetsAMissingPart) {
  const std::string lunch_id = PutSyncedItem({&A(), &B()}, Calendar, kMissingLunch);
  PutSyncedItem({&A(), &B()}, Tasks, kMissingReport);
  PutSyncedItem({&A()}, Calendar,
                {{"Subject", Variant("Dentist")},
                 {"Start", Variant(Date::FromParts(2024, 3, 5, 9, 0))},
                 {"End", Variant(Date::FromParts(2024, 3, 5, 9, 30))}});
  Change(A(), Calendar, "Lunch", {{"Location", Variant("Roof terrace")}});
  Change(A(), Tasks, "Quarterly report", {{"PercentComplete", Variant(int32_t{75})}});
  Change(A(), Calendar, "Dentist", {{"Location", Variant("High Street")}});
  const fs::path folder = MessageFolder(A(), B());
  // A's own messages: the item's header with its data or item file.
  std::vector<std::pair<std::string, std::string>> sent;  // header text, item file or ""
  for (const std::string& name : MessagesWaiting(A(), B())) {
    if (!name.ends_with(".txt")) continue;
    const fs::path msg = folder / (name.substr(0, name.size() - 4) + ".msg");
    sent.emplace_back(os::testing::ReadFile(folder / name),
                      fs::exists(msg) ? os::testing::ReadFile(msg) : std::string());
    fs::remove(folder / name);
    if (fs::exists(msg)) fs::remove(msg);
  }
  ASSERT_EQ(sent.size(), 3u);
  const std::string path = A().g().gofldmon->CreateFolderPathAndType(A().folders().calendar, false);

  const std::vector<std::string> item_types = {"APPNEW", "APPUPD", "SYNWAP", "CPNWAP",
                                               "CMPAPN", "CPUPAP", "SYNAPP", "CMPAPP"};
  int number = 100;
  const auto drop = [&](const std::string& text, const std::string& item_file) {
    char name[16];
    std::snprintf(name, sizeof name, "%06d", ++number);
    if (!item_file.empty())
      std::ofstream(folder / (std::string(name) + ".msg"), std::ios::binary) << item_file;
    std::ofstream(folder / (std::string(name) + ".txt"), std::ios::binary) << text;
  };
  // The messages about an item B has, then every form of an item's data.
  drop("APPASK#$" + lunch_id + "#%" + path + "\r\n", "");
  drop("APPSSH#$SHA#$" + lunch_id + "#%" + path + "#%" + B().Name() + "\r\n", "");
  drop("APPDEL#$" + lunch_id + "#%" + path + "#%3/4/2024 8:00:00 AM\r\n", "");
  for (const std::string& type : item_types)
    for (const auto& [text, item_file] : sent) {
      ASSERT_THAT(text, StartsWith("APPUPD#$"));
      drop(type + text.substr(6), item_file);
    }

  ReadMessages(B());
  ReadMessages(B());
  for (const Computer* c : {&A(), &B()})
    EXPECT_THAT(c->LogWith("not available in this build"), IsEmpty()) << c->Name();
  EXPECT_THAT(B().LogWith("error# 999"), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Modes, MissingItemsTest,
                         ::testing::Values(ScenarioTest::Mode::kServer, ScenarioTest::Mode::kPeer),
                         ScenarioTest::ModeName);

}  // namespace
}  // namespace tov::scenario
