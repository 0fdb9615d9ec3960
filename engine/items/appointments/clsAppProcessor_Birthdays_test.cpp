/*
 * Runs the birthday and anniversary methods of clsAppProcessor in a test world with contacts,
 * calendar and deleted items, and checks the items left behind as well as the log. The fixture
 * starts as Outlook 2010, where appointments link to their contact, and the last test switches to
 * 2013. The tests centre on the two halves of the link: kxContact in the appointment, and
 * kxBirthdayID or kxAnniversaryID in the contact. Appointment IDs are set by hand where a test
 * needs them, because creating an appointment gives it none.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/control/SrvGlobals.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/general/ItemFolderMonitor_testing.h"
#include "engine/items/general/ItemGeneral_testing.h"
#include "platform/core/Date.h"

namespace tov {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// The two folders get fixed IDs, so tests can spell out whole links such as
// "PC1_000005;PC1_F0001", where PC1_F0001 is the contacts folder.
class BirthdaysTest : public testing::ItemWorldTest {
 protected:
  BirthdaysTest() : ItemWorldTest("Europe/Berlin") {
    g_->gofldmon = std::make_shared<testing::ItemFolderMonitor>(*services_, *g_);
    w_.SetVersion("14.0.0.0");
    // The processor decides by this year and not by the version set above, so a test that changes
    // the year sets this field.
    g_->outlookYear = 2010;
    (*services_->folder_ids)[s_.contacts.EntryID()] = "PC1_F0001";
    (*services_->folder_ids)[s_.calendar.EntryID()] = "PC1_F0002";
  }

  static Date Day(int y, int m, int d) { return Date::FromParts(y, m, d); }
  // Subject and FileAs get the same name, and id goes into kxSCid, from where it turns up as the
  // first half of kxContact.
  ol::mapi::Message Contact(const std::string& subject, Date birthday, const char* id) {
    return w_.NewItem(s_.contacts)
        .Set("Subject", subject)
        .Set("FileAs", subject)
        .Set("Birthday", birthday)
        .Named(ol::kProgramSet, "kxSCid", id)
        .Save();
  }
  // Keeps the folder's own order, which the ElementsAre checks rely on.
  std::vector<std::string> Subjects(const ol::mapi::Folder& fld) {
    std::vector<std::string> out;
    for (const auto& item : fld.Items()) out.push_back(item.Subject());
    return out;
  }
  // Each log line written by the birthday methods contains this mark, so the filter gives their
  // full trace in order.
  std::vector<std::string> BaLog() { return LogWith("BA-proc"); }

  // Built before the constructor's body sets gofldmon. That works because the processor asks for
  // the monitor anew in each call.
  clsAppProcessor proc_{g()};
};

// Takes one birthday through its whole life: created, given its ID, moved and deleted. The steps
// build on each other, since moving and deleting find the appointment only by the ID that
// SetAppIdInCnt stored.
TEST_F(BirthdaysTest, ANewMovedAndRemovedBirthdayMakesMovesAndDeletesItsAppointment) {
  const auto anna = Contact("Anna Smith", Day(1990, 5, 17), "PC1_000005");
  proc_.SetCntIdInNewBdOrAnn(true, anna);
  ASSERT_THAT(Subjects(s_.calendar), ElementsAre("Anna Smith Birthday"));
  const auto app = s_.calendar.Items().Item(1);
  EXPECT_TRUE(app.Get("AllDayEvent").ToBool());
  EXPECT_EQ(app.Get("Start").ToDate(), Day(1990, 5, 17));
  EXPECT_EQ(app.GetRecurrencePattern().RecurrenceType(), 5);
  EXPECT_TRUE(app.GetRecurrencePattern().NoEndDate());
  // The link is there because the fixture's year lies before 2013.
  ASSERT_EQ(app.Links().Count(), 1);
  EXPECT_EQ(app.Links().Item(1).Item().EntryID(), anna.EntryID());
  EXPECT_EQ(Named(app, "kxContact"), "PC1_000005;PC1_F0001");
  EXPECT_EQ(Named(anna, "kxBirthdayID"), "") << "the new appointment has no ID yet";

  // Its first message gives it an ID, which the contact then learns.
  fldmon().SetItemID(app, "PC1_000100");
  proc_.SetAppIdInCnt(app, "PC1_000100");
  EXPECT_EQ(Named(anna, "kxBirthdayID"), "PC1_000100");

  // The new date has to be in the contact before the call, because UpdCorrAppBirthday reads it
  // from there.
  anna.Set("Birthday", Day(1990, 6, 2));
  anna.Save();
  proc_.UpdCorrAppBirthday(true, anna);
  const auto pattern = app.GetRecurrencePattern();
  EXPECT_EQ(pattern.PatternStartDate(), Day(1990, 6, 2));
  EXPECT_EQ(pattern.DayOfMonth(), 2);
  EXPECT_EQ(pattern.MonthOfYear(), 6);

  proc_.DelCorrAppBirthday(true, anna);
  EXPECT_THAT(Subjects(s_.calendar), IsEmpty());
  EXPECT_THAT(Subjects(s_.deleted), ElementsAre("Anna Smith Birthday"));
  EXPECT_EQ(Named(anna, "kxBirthdayID"), "PC1_000100") << "the contact keeps the old ID";

  // The complete trace in order, so an extra or missing step fails too. The prefixes differ in
  // spelling between lines and are compared exactly as logged.
  EXPECT_THAT(
      BaLog(),
      ElementsAre(
          "clsAppProc.SetCntIdInNewBdorAnn: BA-proc: runs",
          "clsAppProcessor.GetCorrAppForCnt: BA-proc: NO corresponding app found starting on "
          "1990-05-17",
          "clsAppProc.SetCntIdInNewBdOrAnn: BA-proc: a new corresponding Birthday will be created "
          "by Tovimer: Anna Smith Birthday",
          "clsAppProc.SetCntIdInNewBdOrAnn: BA-proc: new app Anna Smith Birthday created by "
          "outlook marked with kxContact ID PC1_000005",
          "clsAppProc:SetAppIdInCnt: BA-proc: kxBirthdayID PC1_000100 has been set in "
          "corresponding contact Anna Smith",
          "clsAppProc.UpdCorrAppBirthday: BA-proc: Birthday or Anniversary for Anna Smith "
          "Birthday has been set to 6/2/1990",
          "clsAppProc.DelCorrAppBdByTmr: BA-proc: Birthday or Anniversary for Anna Smith "
          "Birthday has been deleted"));
}

// Four appointments share the day, and only the two that are Anna's by name and shape may be
// touched: the first stays and is linked, the second is deleted.
TEST_F(BirthdaysTest, OfTwoOutlookBirthdaysOneIsKeptAndOtherPeoplesAreLeftAlone) {
  const auto anna = Contact("Anna Smith", Day(1990, 5, 17), "PC1_000005");
  const auto joanna = Contact("Joanna Smith", Day(1990, 5, 17), "PC1_000006");
  // Has the name, the word and the date, but is not all-day, so it is passed over.
  w_.NewItem(s_.calendar, int32_t{1})
      .Set("Subject", "Anna Smith Birthday party")
      .Set("Start", Day(1990, 5, 17))
      .Set("AllDayEvent", false)
      .Save();
  const auto first = w_.OutlookBirthday(anna);
  // Only the first one gets an ID, so finding PC1_000200 in the contact later shows which of the
  // two was kept.
  fldmon().SetItemID(first, "PC1_000200");
  w_.OutlookBirthday(anna);
  // "Joanna Smith" contains "anna Smith", so a search for part of the name would wrongly take this
  // one.
  w_.OutlookBirthday(joanna);

  proc_.SetCntIdInNewBdOrAnn(true, anna);
  EXPECT_THAT(Subjects(s_.calendar), ElementsAre("Anna Smith Birthday party", "Anna Smith Birthday",
                                                 "Joanna Smith's Birthday"));
  EXPECT_EQ(s_.calendar.Items().Item(2).EntryID(), first.EntryID());
  EXPECT_EQ(Named(first, "kxContact"), "PC1_000005;PC1_F0001");
  EXPECT_EQ(Named(anna, "kxBirthdayID"), "PC1_000200");
  // The deleted duplicate still has Outlook's "'s", because its new subject was never saved.
  EXPECT_THAT(Subjects(s_.deleted), ElementsAre("Anna Smith's Birthday"));
  EXPECT_THAT(LogWith("apps found for app"),
              ElementsAre("clsAppProcessor.GetCorrAppForCnt: BA-proc: 2 apps found for app: "
                          "Joanna Smith's Birthday"))
      << "the last subject read";
}

// An empty name must not match someone else's appointment on the same day. A new one is made
// instead.
TEST_F(BirthdaysTest, AContactWithoutSubjectTakesNoOneElsesBirthday) {
  const auto joanna = Contact("Joanna Smith", Day(1990, 5, 17), "PC1_000006");
  w_.OutlookBirthday(joanna);
  const auto nameless = Contact("", Day(1990, 5, 17), "PC1_000007");
  proc_.SetCntIdInNewBdOrAnn(true, nameless);
  // The second subject begins with a space: it is the empty name, a space and the word.
  EXPECT_THAT(Subjects(s_.calendar), ElementsAre("Joanna Smith's Birthday", " Birthday"));
  EXPECT_EQ(Named(s_.calendar.Items().Item(1), "kxContact"), "");
}

// A fitting appointment exists, but the contact holds no ID for it. Moving and deleting must then
// stop and not fall back on a search by name and date.
TEST_F(BirthdaysTest, WithoutTheAppointmentsIDNothingMoves) {
  const auto anna = Contact("Anna Smith", Day(1990, 5, 17), "PC1_000005");
  const auto app = w_.OutlookBirthday(anna);
  proc_.UpdCorrAppBirthday(true, anna);
  proc_.DelCorrAppBirthday(true, anna);
  EXPECT_THAT(Subjects(s_.calendar), ElementsAre("Anna Smith's Birthday"));
  EXPECT_THAT(LogWith("AppID is empty"), SizeIs(2));
  // Now there is an ID, but no item has it, which leads to the second of the two exits.
  fldmon().SetNamedProp(anna, "kxBirthdayID", Variant("PC1_000999"), 0);
  proc_.UpdCorrAppBirthday(true, anna);
  EXPECT_THAT(LogWith("could not be found in the calendar!"),
              ElementsAre("clsAppProc.UpdCorrAppBirthday: BA-proc: corresponding appointment "
                          "with appID PC1_000999 could not be found in the calendar!"));
  (void)app;
}

// Covers the choice of property from the subject, then each way in which following kxContact can
// fail.
TEST_F(BirthdaysTest, TheAppointmentTellsWhichIDTheContactGets) {
  const auto anna = Contact("Anna Smith", Day(1990, 5, 17), "PC1_000005");
  // Neither recurring nor all-day, which does not matter here: SetAppIdInCnt reads only the link
  // and the subject. With both words present, the anniversary wins.
  const auto app = w_.NewItem(s_.calendar, int32_t{1})
                       .Set("Subject", "Anna Smith Birthday and Anniversary")
                       .Named(ol::kProgramSet, "kxContact", "PC1_000005;PC1_F0001")
                       .Save();
  proc_.SetAppIdInCnt(app, "PC1_000300");
  EXPECT_EQ(Named(anna, "kxAnniversaryID"), "PC1_000300");
  EXPECT_EQ(Named(anna, "kxBirthdayID"), "");

  // The cases fail one step later each time: no link, a folder that is not found, a contact that
  // is not in its folder.
  struct Case {
    const char* link;
    const char* log;
  } cases[] = {
      {"", "clsAppProc:SetAppIdInCnt: BA-proc: contacts kxContact link is empty!"},
      {"PC1_000005;PC9_F0001",
       "clsAppProc:SetAppIdInCnt: BA-proc: contactfolder with ID PC9_F0001 not found! AppID "
       "cannot be set in contact!"},
      {"PC1_000077;PC1_F0001",
       "clsAppProc:SetAppIdInCnt: BA-proc: contact item with ID PC1_000077 not found! AppID "
       "cannot be set in contact!"},
  };
  for (const Case& c : cases) {
    fldmon().SetNamedProp(app, "kxContact", Variant(c.link), 0);
    proc_.SetAppIdInCnt(app, "PC1_000301");
    EXPECT_THAT(LogWith(c.log), SizeIs(1)) << c.link;
  }
  // A link without a semicolon raises an error. The method's own log lines write
  // "clsAppProc:SetAppIdInCnt" with a colon, so the search with a dot finds only the handler's
  // entry.
  fldmon().SetNamedProp(app, "kxContact", Variant("PC1_000005"), 0);
  proc_.SetAppIdInCnt(app, "PC1_000301");
  EXPECT_THAT(LogWith("clsAppProc.SetAppIdInCnt"), SizeIs(1)) << "a link without its folder";
  // Still the first ID: none of the failed calls wrote PC1_000301.
  EXPECT_EQ(Named(anna, "kxAnniversaryID"), "PC1_000300");
}

// Each rejected appointment lacks just one condition, so each check is tested on its own.
TEST_F(BirthdaysTest, BirthdayAndAnniversaryAppointmentsAreToldByTheirShape) {
  const auto anna = Contact("Anna Smith", Day(1990, 5, 17), "PC1_000005");
  const auto outlook_made = w_.OutlookBirthday(anna);
  // The date is arbitrary, as IsBirthdayOrAnniv does not look at it.
  auto make = [&](const char* subject, bool recurring, bool all_day) {
    const auto app = w_.NewItem(s_.calendar, int32_t{1})
                         .Set("Subject", subject)
                         .Set("Start", Day(2024, 3, 5))
                         .Set("AllDayEvent", all_day)
                         .Save();
    if (recurring) {
      app.GetRecurrencePattern().RecurrenceType(5);
      app.Save();
    }
    return app;
  };
  EXPECT_TRUE(proc_.IsBirthdayOrAnniv(outlook_made));
  EXPECT_TRUE(proc_.IsBirthdayOrAnniv(outlook_made, true));
  // The word is found whatever its case.
  EXPECT_TRUE(proc_.IsBirthdayOrAnniv(make("our ANNIVERSARY", true, true)));
  EXPECT_FALSE(proc_.IsBirthdayOrAnniv(make("Bob Birthday", true, true), true)) << "no link";
  EXPECT_FALSE(proc_.IsBirthdayOrAnniv(make("Birthday", false, true)));
  EXPECT_FALSE(proc_.IsBirthdayOrAnniv(make("Birthday", true, false)));
  EXPECT_FALSE(proc_.IsBirthdayOrAnniv(make("Team day", true, true)));
}

// Goes from Outlook's link to kxContact, then covers an appointment without a link and the year
// from which the method does nothing.
TEST_F(BirthdaysTest, TheLinkedContactGivesTheAppointmentItsLink) {
  const auto anna = Contact("Anna Smith", Day(1990, 5, 17), "PC1_000005");
  const auto app = w_.OutlookBirthday(anna);
  proc_.SetCntIDinApp(app);
  EXPECT_EQ(Named(app, "kxContact"), "PC1_000005;PC1_F0001");

  const auto lone = w_.NewItem(s_.calendar, int32_t{1}).Set("Subject", "Lone").Save();
  proc_.SetCntIDinApp(lone);
  EXPECT_THAT(LogWith("could not be found!"),
              ElementsAre("clsAppProc.SetCntIdInApp: BA-proc: corresponding linking contact for "
                          "app Lone could not be found!"));

  g_->outlookYear = 2013;
  // Emptied first, so that a value written in spite of the year would show.
  fldmon().SetNamedProp(app, "kxContact", Variant(""), 0);
  proc_.SetCntIDinApp(app);
  EXPECT_EQ(Named(app, "kxContact"), "");
}

}  // namespace
}  // namespace tov
