// One computer's sending side, from the folder monitor's hand-over to the
// files in the partners' folders, with the real processor, wrapper and
// protocol writer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/items/appointments/AppPartners_testing.h"
#include "engine/items/appointments/clsAppointment.h"

namespace tov {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class SendingTest : public testing::AppPartnersTest {
 protected:
  SendingTest() {
    g_->goAppProc = std::make_shared<clsAppProcessor>(*g_);
    g_->gbMonCal = true;
    g_->settings.SyncPrivateAppointments = false;
    g_->settings.UseTovimerCats = false;
    monitor_->real_del_msgs = true;
    SyncWith(s_.calendar, {"PC2", "PC3"});
  }
};

TEST_F(SendingTest, AnAppointmentsLifeReachesEveryPartnerInOrder) {
  const ol::mapi::Message item = Review();
  fldmon().CreateItemNewMsg(item, s_.calendar, false, nullptr, false);
  const std::string id = Named(item, "kxSCid");
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(RecordSubject(id), "Review");

  item.Subject("Review moved");
  item.Save();
  fldmon().CreateItemChangedMsg(item, s_.calendar);
  EXPECT_EQ(RecordSubject(id), "Review moved");

  // Made private: it leaves the partners, and nothing more goes while so.
  item.Set("Sensitivity", 2);
  item.Save();
  fldmon().CreateItemChangedMsg(item, s_.calendar);
  item.Set("Location", "Room 2");
  item.Save();
  fldmon().CreateItemChangedMsg(item, s_.calendar);

  // Normal again: it comes back whole.
  item.Set("Sensitivity", 0);
  item.Save();
  fldmon().CreateItemChangedMsg(item, s_.calendar);

  // Deleted: the partners are told and the record goes.
  clsAppointment gone(*g_);
  gone.AppItem(item, s_.calendar);
  gone.CreateDelMsg(s_.calendar, true);
  item.Delete();
  EXPECT_EQ(RecordSubject(id), "<none>");

  for (const char* partner : {"PC2", "PC3"}) {
    SCOPED_TRACE(partner);
    EXPECT_THAT(Types(partner), ElementsAre("APPNEW", "APPUPD", "ITMDEL", "APPNEW", "APPDEL"));
    const std::vector<std::string> lines = FirstLines(partner);
    for (const std::string& line : lines) EXPECT_NE(line.find(id), std::string::npos) << line;
  }
  EXPECT_THAT(LogWith("error#"), IsEmpty());
}

}  // namespace
}  // namespace tov
