// A computer that ran an older version starts this one: its synced
// calendar's items carry their IDs in user properties, and its registry has
// no conversion levels. The start converts them once; nothing it writes
// travels, and the person's edit afterwards does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/syncdata/clsConvert.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

using ::testing::IsEmpty;
using ::testing::SizeIs;

class ConvertTest : public ScenarioTest {
 protected:
  void SetUp() override {
    StartAll();
    ASSERT_FALSE(HasFailure());
    SyncFolder(A(), {&B()}, Calendar);
    // Both computers hold the items under the IDs A gave them long ago.
    for (int i = 1; i <= 3; ++i) {
      const std::string id = "PCA_00000" + std::to_string(i);
      const ol::testing::Values values = {
          {"Subject", Variant("Meeting " + std::to_string(i))},
          {"Start", Variant(Date::FromParts(2024, 3, 4 + i, 10, 0))},
          {"End", Variant(Date::FromParts(2024, 3, 4 + i, 11, 0))}};
      PutOldItem(id, values);
      ol::testing::ItemBuilder theirs = B().world().NewItem(B().folders().calendar);
      for (const auto& [name, value] : values) theirs.Set(name, value);
      const ol::mapi::Message saved = theirs.Save();
      clsFolderMonitor& monitor = *B().g().gofldmon;
      monitor.SetIDsInNamedProps(saved, id, monitor.GetFldID(B().folders().calendar));
    }
    RunUntilIdle();
    ASSERT_THAT(MessagesWaiting(B(), A()), IsEmpty());
  }

  // A's copy as the older version left it; written while A's engine is
  // down, with its conversion levels gone.
  void PutOldItem(const std::string& id, const ol::testing::Values& values) {
    if (A().running()) {
      A().Stop();
      apiRegistry reg(A().machine().registry());
      for (const char* name : {"IDsConverted", "CnvrtLstIDs", "Cnvrt533"})
        reg.DeleteValueNameDataPair(os::HKEY_CURRENT_USER, "Software\\Tovimer", name);
      reg.SetStringValue(os::HKEY_CURRENT_USER, "Software\\Tovimer", "Convert", "1");
    }
    ol::testing::ItemBuilder mine = A().world().NewItem(A().folders().calendar);
    for (const auto& [name, value] : values) mine.Set(name, value);
    const ol::mapi::Message saved = mine.Save();
    saved.UserProperties().Add("kxSCid", ol::olText).Value(Variant(id));
    saved.UserProperties().Add("kxOrgMsgcls", ol::olText).Value(Variant("IPM.Appointment"));
    saved.Save();
  }

  int32_t Level(const std::string& name) {
    apiRegistry reg(A().machine().registry());
    return reg.GetLongValue(os::HKEY_CURRENT_USER, "Software\\Tovimer", name, true);
  }
};

TEST_F(ConvertTest, TheConversionSendsNothingAndThePersonsEditTravels) {
  A().user().LeaveOpen("frmProgress").LeaveOpen("frmProgress");
  ASSERT_TRUE(A().Start());
  EXPECT_TRUE(A().g().gbConverting);
  EXPECT_FALSE(A().g().gbMonitoring);
  for (int i = 0; i < 100 && A().g().goConvert; ++i) lan_.Advance(100);
  ASSERT_FALSE(A().g().goConvert);
  EXPECT_TRUE(A().g().gbMonitoring);
  EXPECT_EQ(Level("IDsConverted"), 1);
  EXPECT_EQ(Level("CnvrtLstIDs"), 1);
  EXPECT_EQ(Level("Cnvrt533"), 4);

  clsFolderMonitor& monitor = *A().g().gofldmon;
  const std::string fld_id = monitor.GetFldID(A().folders().calendar);
  for (const ol::mapi::Message& item : Items(A().folders().calendar)) {
    EXPECT_EQ(monitor.GetNamedProp(item, "kxFldID", 0).ToString(), fld_id) << item.Subject();
    EXPECT_EQ(monitor.GetItemID(item).substr(0, 4), "PCA_") << item.Subject();
    EXPECT_TRUE(item.UserProperties().Find("kxSCid").IsNothing());
    EXPECT_TRUE(item.UserProperties().Find("kxOrgMsgcls").IsNothing());
  }
  RunUntilIdle();
  // The hourly check looks at every folder: the converted items stay home.
  A().g().gofldmon->SetAllFldsToBeChecked();
  RunUntilIdle();
  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());

  lan_.Advance(60 * 1000);
  A().world().User().Edit(Find(A().folders().calendar, "Meeting 2"),
                          {{"Location", Variant("Room 4")}});
  RunUntilIdle();
  ASSERT_THAT(MessagesWaiting(A(), B()), SizeIs(1));
  ReadMessages(B());
  EXPECT_EQ(Find(B().folders().calendar, "Meeting 2").Get("Location").ToString(), "Room 4");
  EXPECT_THAT(Items(B().folders().calendar), SizeIs(3));
  ExpectNoUnprovokedErrors();
}

}  // namespace
}  // namespace tov::scenario
