/*
 * Tests the journal processor directly: the UTC times, the search by logical identity, the
 * identity text for people and the writing of mirrors. Entries are made with local Amsterdam
 * times; Gmt turns them into UTC texts and Find passes such texts to the search, so most search
 * checks rest on the conversion too.
 */
#include "engine/items/journal/clsJournalProcessor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/items/appointments/Appointment_testing.h"
#include "platform/ol/MapiErrors.h"
#include "platform/os/Machine_testing.h"

namespace tov {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

class JournalSearchTest : public testing::AppointmentWorldTest {
 protected:
  JournalSearchTest() { g_->goJournalProc = proc_j_; }
  // The global shares ownership with proc_j_. Emptying it lets the processor go with this fixture,
  // ahead of the base's globals, to which it holds a reference.
  ~JournalSearchTest() override { g_->goJournalProc.reset(); }

  ol::mapi::Message Entry(const std::string& subject, const char* start, const char* end,
                          const std::string& id) {
    auto b =
        w_.NewItem(s_.journal).Set("Subject", subject).Set("Start", At(start)).Set("End", At(end));
    // An empty id leaves kxSCid absent, which is not the same as "": a restriction on an absent
    // property never holds.
    if (!id.empty()) b.Named(ol::kProgramSet, "kxSCid", id);
    return b.Save();
  }
  std::pair<std::string, std::string> Gmt(const ol::Object& m) {
    std::pair<std::string, std::string> out;
    proc_j_->GetGMTstartEndTimes(m, out.first, out.second);
    return out;
  }
  // The subject is a copy because the search takes it by reference and may change it. The flag
  // dups is handed through and never cleared here.
  std::vector<std::string> Find(const std::pair<std::string, std::string>& gmt, std::string subject,
                                bool& dups, bool all) {
    const auto found = proc_j_->FindJournalOnLogicalID(s_.journal, gmt.first, gmt.second, subject,
                                                       dups, false, all);
    std::vector<std::string> out;
    if (!found.item.IsNothing()) out.push_back(Named(found.item, "kxSCid"));
    // A search for all matches fills items, any other fills item; both end up as one list of IDs.
    if (found.items)
      for (const ol::mapi::Message& m : *found.items) out.push_back(Named(m, "kxSCid"));
    return out;
  }

  std::shared_ptr<clsJournalProcessor> proc_j_ = std::make_shared<clsJournalProcessor>(*g_);
};

TEST_F(JournalSearchTest, TheTimesTravelInUTC) {
  // Amsterdam is two hours ahead in July.
  const ol::mapi::Message m = Entry("Call", "7/1/2024 10:00:00 AM", "7/1/2024 10:30:00 AM", "");
  EXPECT_EQ(Gmt(m),
            std::make_pair(std::string("7/1/2024 8:00:00 AM"), std::string("7/1/2024 8:30:00 AM")));
  // The message and the item view made from it must give the same texts.
  EXPECT_EQ(Gmt(ol::Item::From(m)), Gmt(m)) << "either view";
}

TEST_F(JournalSearchTest, AnEntryIsFoundBySubjectAndBothTimes) {
  bool dups = false;
  const auto none =
      std::make_pair(std::string("7/1/2024 8:00:00 AM"), std::string("7/1/2024 8:30:00 AM"));
  EXPECT_THAT(Find(none, "Call", dups, false), IsEmpty());
  EXPECT_THAT(LogWith("FindJournalOnLogicalID"), IsEmpty()) << "an empty folder logs nothing";

  // Five entries with the same times: two true duplicates, one marked duplicateID, one without an
  // ID and one with another subject. Only the first two may answer to "Call".
  const ol::mapi::Message a =
      Entry("Call", "7/1/2024 10:00:00 AM", "7/1/2024 10:30:00 AM", "PC1_000001");
  Entry("Call", "7/1/2024 10:00:00 AM", "7/1/2024 10:30:00 AM", "PC1_000002");
  Entry("Call", "7/1/2024 10:00:00 AM", "7/1/2024 10:30:00 AM", "duplicateID");
  Entry("Call", "7/1/2024 10:00:00 AM", "7/1/2024 10:30:00 AM", "");  // no kxSCid at all
  Entry("Two\r\nlines", "7/1/2024 10:00:00 AM", "7/1/2024 10:30:00 AM", "PC1_000005");
  const auto gmt = Gmt(a);

  EXPECT_THAT(Find(gmt, "Call", dups, false), ElementsAre("PC1_000001"));
  EXPECT_TRUE(dups);
  EXPECT_THAT(Find(gmt, "Call", dups, true), ElementsAre("PC1_000001", "PC1_000002"));
  // A fresh flag, since the search only ever sets it and dups is already true.
  bool again = false;
  // The stored line break is searched for as " CrLf ", the form in which a subject travels.
  EXPECT_THAT(Find(gmt, "Two CrLf lines", again, false), ElementsAre("PC1_000005"));
  EXPECT_FALSE(again);
  // One minute past the stored 8:30 end is enough to rule out every entry.
  EXPECT_THAT(Find({gmt.first, "7/1/2024 8:31:00 AM"}, "Call", again, false), IsEmpty());
}

TEST_F(JournalSearchTest, AStartThatIsNoDateIsRaisedAfterItsLine) {
  Entry("Call", "7/1/2024 10:00:00 AM", "7/1/2024 10:30:00 AM", "PC1_000001");
  bool dups = false;
  std::string subject = "Call";
  EXPECT_NE(os::testing::ErrorOf([&] {
              proc_j_->FindJournalOnLogicalID(s_.journal, "soon", "7/1/2024 8:30:00 AM", subject,
                                              dups, false, false);
            }),
            0);
  EXPECT_THAT(LogWith("clsJournalProc.FindJournalOnLogicalID: error# "), SizeIs(1));
  EXPECT_THAT(LogWith(" while trying to convert soon to a valid date"), SizeIs(1));
}

TEST_F(JournalSearchTest, TheIdentityForPeopleToReadIsInLocalTime) {
  const std::string text = proc_j_->GetJournalLogicalIDString("7/1/2024 8:00:00 AM", "", "Call");
  // 8:00 UTC is shown as 10:00 local, and an empty end stays empty instead of failing as a date.
  EXPECT_EQ(text, "Subject: Call\r\n\r\nStart time: 7/1/2024 10:00:00 AM\r\nEnd time: \r\n");
}

TEST_F(JournalSearchTest, MirrorsOfEmptyFieldsStayAndAFailingWriteIsSkipped) {
  const ol::mapi::Message m = Entry("Call", "7/1/2024 10:00:00 AM", "7/1/2024 10:30:00 AM", "");
  // Type is empty and Sensitivity zero on this entry, so these two seeded mirrors must come
  // through unchanged.
  SetNamed(m, "kxType", Variant("Phone call"), 0);
  SetNamed(m, "kxSensitivity", Variant(int32_t{2}), 4);
  m.Set("Mileage", Variant("12 km"));
  m.Body("  notes  ");
  // Saved before the fault is armed, so that the single failure is left for the mirror writes.
  m.Save();
  // The first mirror write fails: logged, and the others still made.
  w_.Faults().Fail(ol::Op::Write, ol::hr::kCallFailed, 1);
  proc_j_->SetPropsInNamedProps(m);

  EXPECT_THAT(LogWith("clsJIproc.SetPropsInNamedProps: error# "), SizeIs(1));
  EXPECT_THAT(LogWith(" for Call error= "), SizeIs(1));
  EXPECT_THAT(LogWith(" line#: 0"), SizeIs(1));
  EXPECT_EQ(Named(m, "kxType"), "Phone call");
  EXPECT_EQ(fldmon().GetNamedProp(m, "kxSensitivity", 4).ToInt32(), 2);
  EXPECT_EQ(Named(m, "kxMileage"), "12 km");
  // Mirrors hold local times, unlike the UTC texts used for searching and sending.
  EXPECT_EQ(Named(m, "kxStart"), "7/1/2024 10:00:00 AM");
  EXPECT_EQ(Named(m, "kxEnd"), "7/1/2024 10:30:00 AM");
  // The body is "  notes  ", so the checksum is taken after the outer blanks are trimmed.
  EXPECT_EQ(Named(m, "kxBodyCheckSum"), std::to_string(kxStrChecksum("notes")));
  // The closing line is logged even though one write failed.
  EXPECT_THAT(LogWith("clsJIproc.SetPropsInNamedProps: ready"), SizeIs(1));
}

}  // namespace
}  // namespace tov
