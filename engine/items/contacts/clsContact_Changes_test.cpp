/*
 * Runs the change test on contacts in a test Outlook world and checks what it reports and what it
 * leaves in the mirrors. A test usually builds a contact, calls Baseline to bring the mirrors
 * level with it, edits and saves it, and then tests it through a fresh wrapper. Baseline has to
 * come before the edit, or there would be no difference to find. Results are read from the log
 * line, the named properties, the recorded calendar calls and the message boxes.
 */
#include <fstream>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/items/contacts/Contact_testing.h"
#include "engine/items/contacts/clsContact.h"

namespace tov::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class ChangesTest : public ContactWorldTest {
 protected:
  // Binary mode keeps the bytes as given, so the file is as long as the string.
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = (tmp_.path() / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // The change test on a fresh wrapper; the change list its log line names
  // (" FALSE" when it found none).
  std::string Changes(const ol::Object& m) {
    auto cnt = Wrap(m, s_.contacts);
    // The log grows over the whole test, so the count is taken first and exactly one new line is
    // expected after the call.
    const size_t before = LogWith("clsContact.HasContactChanged: ").size();
    const bool changed = cnt->HasContactChanged();
    // Without the commit the mirrors would go back when cnt ends, and a second call would find the
    // same change again.
    if (changed) cnt->Mirrors().Commit();
    const auto lines = LogWith("clsContact.HasContactChanged: ");
    if (lines.size() != before + 1) return "no log line";
    const std::string& line = lines.back();
    const std::string key = "changes = ";
    const size_t at = line.find(key);
    if (!changed) return line.find("FALSE") != std::string::npos ? " FALSE" : line;
    // Each listed name brings its own leading space, which stays after the key is cut off. Hence
    // the expected lists start with one, as in " FirstName FileAs".
    return at == std::string::npos ? line : line.substr(at + key.size());
  }
};

TEST_F(ChangesTest, EachKindNamesExactlyTheFieldsThatDifferFromTheirMirrors) {
  using Edit = std::function<void(const ol::mapi::Message&)>;
  // Captures by value, because the returned edit runs long after this call has ended.
  auto set = [](const char* name, Variant v) {
    return [name, v](const ol::mapi::Message& m) { m.Set(name, v); };
  };
  struct Case {
    const char* name;
    Edit before;  // what the contact was when last sent
    Edit edit;    // the person's change since
    const char* changes;
    // Cases that name no year run as Outlook 2010.
    int32_t year = 2010;
  };
  const std::string file = WriteFile("a.txt", "0123456789");
  const auto other = w_.NewItem(s_.contacts).Set("FileAs", "Olsen, Ole").Save();
  auto link = [&](const ol::mapi::Message& m) { m.Links().Add(other); };
  auto unlink = [](const ol::mapi::Message& m) { m.Links().Remove(1); };
  auto attach = [&](const ol::mapi::Message& m) { m.Attachments().Add(file); };
  // The message is saved before the picture is set. Size 0 serves as removing the picture.
  auto picture = [&](int32_t size) {
    return [this, size](const ol::mapi::Message& m) {
      m.Save();
      w_.User().SetPicture(m, size);
    };
  };
  auto none = [](const ol::mapi::Message&) {};
  const Case cases[] = {
      // The file-as the old names gave follows the names.
      {"case only", none, set("FirstName", "anna"), " FirstName FileAs"},
      {"two-line street unchanged", set("BusinessAddressStreet", "Main 1\r\nBack door"), none,
       " FALSE"},
      {"line breaks moved", set("BusinessAddressStreet", "Main 1\r\nBack door"),
       set("BusinessAddressStreet", "Main\r\n 1Back door"), " FALSE"},
      {"street changed", set("HomeAddressCity", "Oslo\r\nNorth"),
       set("HomeAddressCity", "Oslo\r\nSouth"), " HomeAddressCity"},
      {"two-line department unchanged", set("Department", "R&D\r\nLab"), none, " FALSE"},
      {"two-line department changed", set("Department", "R&D\r\nLab"),
       set("Department", "R&D\r\nLab 2"), " Department"},
      {"gender back to 0", set("Gender", int32_t{1}), set("Gender", int32_t{0}), " Gender"},
      {"gender 0, empty mirror", none, set("Gender", int32_t{0}), " FALSE"},
      {"sensitivity set", none, set("Sensitivity", int32_t{2}), " Sensitivity"},
      {"birthday within a minute", set("Birthday", At("5/3/1955 10:00:10 AM")),
       set("Birthday", At("5/3/1955 10:00:30 AM")), " FALSE"},
      {"birthday across a minute", set("Birthday", At("5/3/1955 10:00:50 AM")),
       set("Birthday", At("5/3/1955 10:01:10 AM")), " Birthday"},
      {"picture removed", picture(120), picture(0), " HasPicture"},
      {"picture of a new size", picture(120), picture(200), " New ContactPicture"},
      {"picture before 2003", picture(120), picture(0), " FALSE", 2002},
      {"attachment added", none, attach, " Attachments"},
      {"link added", none, link, " Links"},
      {"last link removed", link, unlink, " Links"},
      {"links from 2013", none, link, " FALSE", 2013},
      {"flag", none, set("FlagStatus", int32_t{2}), " FlagStatus"},
      {"reminder", none, set("ReminderSet", true), " ReminderSet"},
      {"reminder before 2007", none, set("ReminderSet", true), " FALSE", 2003},
      {"im address", none, set("IMAddress", "anna@im"), " IMAddress"},
      {"im address under 2000", none, set("IMAddress", "anna@im"), " FALSE", 2000},
      {"mailing address", none, set("MailingAddressCity", "Oslo"), " MailingAddressCity"},
      {"names, e-mail and body", none,
       [](const ol::mapi::Message& m) {
         // Three edits give four names: FileAs follows the first name, and the list keeps the
         // order of the field table.
         m.Set("FirstName", "Ann");
         m.Set("Email1Address", "ann@x.org");
         m.Body("A new note");
       },
       " FirstName Email1Address FileAs Body"},
  };
  // On for the whole table, so the reminder case of 2003 is decided by the year alone.
  g_->settings.SyncCntReminders = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before Baseline, so that the mirrors are made and tested under the same year.
    g_->outlookYear = c.year;
    const auto m = Anna();
    c.before(m);
    m.Save();
    Baseline(m);
    c.edit(m);
    m.Save();
    EXPECT_EQ(Changes(m), c.changes);
    // Found once: the mirrors now hold the values.
    EXPECT_EQ(Changes(m), " FALSE");
  }
}

TEST_F(ChangesTest, RemovingTheLastAttachmentOrLinkIsAChange) {
  // The mirror names attachments the contact no longer has.
  const auto m = Anna();
  Baseline(m);
  // Planted straight into the mirror: the contact has no attachment, so the count is 0 while the
  // mirror is not empty.
  mon_->SetNamedProp(m, "kxAttachments", Variant("a.txt;10;"), 0);
  EXPECT_EQ(Changes(m), " Attachments");
  EXPECT_EQ(Named(m, "kxAttachments"), "");
  mon_->SetNamedProp(m, "kxLinks", Variant("Olsen, Ole"), 0);
  EXPECT_EQ(Changes(m), " Links");
  EXPECT_EQ(Changes(m), " FALSE");
}

TEST_F(ChangesTest, RemindersNeedTheContactReminderSwitch) {
  g_->settings.SyncCntReminders = false;
  const auto m = Anna();
  Baseline(m);
  m.Set("ReminderSet", true);
  m.Save();
  EXPECT_EQ(Changes(m), " FALSE");
  // With the switch off the reminder is not even compared, so its mirror keeps the old value.
  EXPECT_EQ(mon_->GetNamedProp(m, "kxReminderSet", 2).ToBool(), false);
}

TEST_F(ChangesTest, AClearedBirthdayKeepsItsOldDateAndMovesTheCalendarEntry) {
  for (const bool calendar_synced : {false, true}) {
    g_->gbCalendarSynced = calendar_synced;
    // The recorded calls outlast a round of the loop and would otherwise count in the next one.
    app_->calls.clear();
    const auto m = Anna();
    m.Set("Birthday", At("5/3/1955"));
    m.Save();
    Baseline(m);
    EXPECT_EQ(Named(m, "kxBirthday"), "5/3/1955");
    // The cleared date is still a value: its mirror becomes "1/1/4501", not an empty text.
    m.Set("Birthday", Date::NoDate());
    m.Save();
    auto cnt = Wrap(m, s_.contacts);
    EXPECT_TRUE(cnt->HasContactChanged());
    EXPECT_TRUE(cnt->Changed("Birthday"));
    EXPECT_EQ(cnt->BirthdayOld(), "5/3/1955");
    EXPECT_EQ(cnt->AnniversaryOld(), "");
    // Read while the wrapper is alive, so this sees the new mirror although nothing has been
    // committed.
    EXPECT_EQ(Named(m, "kxBirthday"), "1/1/4501");
    if (calendar_synced)
      EXPECT_THAT(app_->calls, ElementsAre("delete birthday Anna Berg"));
    else
      EXPECT_THAT(app_->calls, IsEmpty());
  }
}

TEST_F(ChangesTest, ASubjectAloneIsNoChangeButItsMirrorIsSavedAtOnce) {
  const auto m = Anna();
  Baseline(m);
  m.Subject("Anna B.");
  m.Save();
  auto cnt = Wrap(m, s_.contacts);
  EXPECT_FALSE(cnt->HasContactChanged());
  EXPECT_THAT(LogWith("clsContact.HasContactChanged: "),
              ElementsAre(HasSubstr("clsContact.HasContactChanged: FALSE")));
  EXPECT_EQ(Named(m, "kxSubject"), "Anna B.");
  // A clean item shows that the refreshed mirror was saved and not just set.
  EXPECT_FALSE(Dirty(m));
}

TEST_F(ChangesTest, UnsentMirrorsGoBackWhenTheWrapperEnds) {
  const auto m = Anna();
  Baseline(m);
  m.Set("FirstName", "Ann");
  m.Save();
  {
    // The block ends the wrapper after a true result without a commit, which is what puts the
    // mirror back.
    auto cnt = Wrap(m, s_.contacts);
    EXPECT_TRUE(cnt->HasContactChanged());
    EXPECT_EQ(Named(m, "kxFirstName"), "Ann");
  }
  EXPECT_EQ(Named(m, "kxFirstName"), "Anna");
  EXPECT_EQ(Changes(m), " FirstName FileAs");
}

TEST_F(ChangesTest, AFailureReportsItsStepOnceAndLeavesEveryMirrorAsItWas) {
  const auto m = Anna();
  Baseline(m);
  m.Set("FirstName", "Ann");
  m.Body("A new note");
  m.Save();
  // The body is tested after the first name, so the name's mirror has already been rewritten when
  // this read fails and Restore has something to undo.
  mon_->read_faults["kxBodyCheckSum"] = 5;
  auto cnt = Wrap(m, s_.contacts);
  EXPECT_FALSE(cnt->HasContactChanged());
  EXPECT_EQ(Named(m, "kxFirstName"), "Anna");
  EXPECT_THAT(LogWith("in proc: clsContact.HasContactChanged"),
              ElementsAre(HasSubstr("LineNumber: 10")));
  // No result line: the failure is the report.
  EXPECT_THAT(LogWith("clsContact.HasContactChanged: "), IsEmpty());
  ASSERT_EQ(g_->boxes.size(), 1u);
  EXPECT_THAT(g_->boxes[0], HasSubstr("contact Anna Berg"));
  // Ends the failed wrapper before a fresh one tests the same contact.
  cnt.reset();

  mon_->read_faults.clear();
  // Both edits are found now, so the failed run lost neither of them.
  EXPECT_EQ(Changes(m), " FirstName FileAs Body");
}

}  // namespace
}  // namespace tov::testing
