/*
 * Checks the contact processor apart from its logical ID search: copying contact fields into named
 * mirror properties, calendar entries for birthdays, the hand-over of received messages, finding a
 * contact by ID, numbering new contacts, and restoring form classes. The mirror tests first give
 * the mirrors a known old value and then run the copy, so that a field left alone can be told from
 * one written empty. Saving is the caller's part there, so those tests save the contact
 * themselves. The restore tests add a second contacts folder and record what is read and committed
 * during the run.
 */
#include "engine/items/contacts/clsContactProcessor.h"

#include <fstream>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/computers/clsComputer.h"
#include "engine/dialogs/frmRestoreOneOff.h"
#include "engine/items/contacts/ContactFields.h"
#include "engine/items/contacts/Contact_testing.h"
#include "platform/forms/Forms_testing.h"
#include "platform/ol/ProfileStore.h"

namespace tov::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

class ContactProcessorTest : public ContactWorldTest {
 protected:
  // Makes a file of exactly the given length, since the attachment texts below contain the sizes.
  // The file is closed before its path is returned.
  std::string WriteFile(const std::string& name, size_t bytes) {
    const std::string path = (tmp_.path() / name).string();
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
    return path;
  }
  // Every mirror a test looks at starts as "old", so a mirror left alone
  // reads "old" afterwards.
  void Seed(const ol::mapi::Message& m, std::initializer_list<const char*> mirrors) {
    // Only sets the properties; the save that follows in the test writes them along with the
    // processor's own changes.
    for (const char* name : mirrors) mon_->SetNamedProp(m, name, Variant("old"), 0);
  }
};

TEST_F(ContactProcessorTest, TheFieldTableHoldsEveryMirroredFieldOnce) {
  const auto fields = contact_fields::Fields();
  // The table and the write order have different lengths, 110 against 100, so a field added to one
  // is not automatically in the other. Both numbers have to be kept in step with the tables.
  EXPECT_EQ(fields.size(), 110u);
  std::set<std::string_view> mirrors;
  for (const auto& f : fields) {
    // Several fields may have no mirror, so the empty name is left out of the check for doubles.
    if (!f.mirror.empty()) {
      EXPECT_TRUE(mirrors.insert(f.mirror).second) << f.mirror;
    }
  }
  EXPECT_EQ(contact_fields::MirrorOrder().size(), 100u);
  std::set<std::string_view> written;
  // Every key in the write order must lead to a field of the table, and none may come twice, or a
  // mirror would be written twice in one run.
  for (const auto key : contact_fields::MirrorOrder()) {
    EXPECT_NE(contact_fields::Find(key), nullptr) << key;
    EXPECT_TRUE(written.insert(key).second) << key;
  }
  // The mailing address has mirrors and no data-file lines.
  EXPECT_TRUE(contact_fields::Find("MailingAddressStreet")->no_line);
  EXPECT_FALSE(contact_fields::Find("BusinessAddressStreet")->no_line);
}

TEST_F(ContactProcessorTest, SetPropsInNamedPropsMirrorsWhatHasAValueForTheCallersOneSave) {
  const auto m = w_.NewItem(s_.contacts)
                     .Set("Subject", "Anna")
                     .Set("FirstName", "Anna")
                     .Set("Email1Address", "anna@x.org")
                     .Save();
  // None of these has a value worth mirroring in this contact, so each has to come out as it went
  // in.
  Seed(m, {"kxLastName", "kxBirthday", "kxSensitivity", "kxOrgMsgcls", "kxCategories",
           "kxEmail1AddressType", "kxBodyCheckSum"});
  proc_->SetPropsInNamedProps(m);
  // The method changes the item but does not save it. The caller can then store its own changes
  // and the mirrors in one save.
  EXPECT_TRUE(Dirty(m));
  m.Save();
  EXPECT_EQ(Named(m, "kxSubject"), "Anna");
  EXPECT_EQ(Named(m, "kxFirstName"), "Anna");
  EXPECT_EQ(Named(m, "kxEmail1Address"), "anna@x.org");
  for (const char* kept : {"kxLastName", "kxBirthday", "kxSensitivity", "kxOrgMsgcls",
                           "kxCategories", "kxEmail1AddressType", "kxBodyCheckSum"})
    EXPECT_EQ(Named(m, kept), "old") << kept;
}

TEST_F(ContactProcessorTest, SetPropsInNamedPropsWritesEachSpecialMirrorByItsRule) {
  // The edit is applied to a fresh contact, then one mirror is set to "old" and read back after
  // the run. The year stands for the Outlook version and is 2010 unless the case says otherwise.
  struct Case {
    const char* name;
    std::function<void(const ol::mapi::Message&)> edit;
    const char* mirror;
    const char* value;  // "old": left alone
    int32_t year = 2010;
  };
  auto set = [](const char* name, Variant v) {
    return [name, v](const ol::mapi::Message& m) { m.Set(name, v); };
  };
  // Left alone and written empty are different outcomes. A contact with only the marker category
  // gets an empty kxCategories, and a blank body gets the checksum "0", while the plain class,
  // sensitivity 0 and a missing birthday keep the old mirror. A street of two lines loses its line
  // break: "Main 1" and "Back" become "Main 1Back".
  const Case cases[] = {
      {"form class", set("MessageClass", "IPM.Contact.Sales"), "kxOrgMsgcls", "IPM.Contact.Sales"},
      {"plain class", set("MessageClass", "IPM.Contact"), "kxOrgMsgcls", "old"},
      {"birthday", set("Birthday", At("5/3/1955")), "kxBirthday", "5/3/1955"},
      {"no birthday", set("Birthday", Date::NoDate()), "kxBirthday", "old"},
      {"sensitivity 2", set("Sensitivity", int32_t{2}), "kxSensitivity", "2"},
      {"sensitivity 0", set("Sensitivity", int32_t{0}), "kxSensitivity", "old"},
      {"gender", set("Gender", int32_t{1}), "kxGender", "1"},
      {"markers only", set("Categories", "TovimerNew"), "kxCategories", ""},
      {"blank body", [](const ol::mapi::Message& m) { m.Body("   "); }, "kxBodyCheckSum", "0"},
      {"im address", set("IMAddress", "anna@im"), "kxIMAddress", "anna@im"},
      {"im address under 2000", set("IMAddress", "anna@im"), "kxIMAddress", "old", 2000},
      {"business card", set("BusinessCardLayoutXml", "<card/>"), "kxBusinessCardLayoutXml",
       "<card/>"},
      {"business card under 2003", set("BusinessCardLayoutXml", "<card/>"),
       "kxBusinessCardLayoutXml", "old", 2003},
      {"street of two lines", set("HomeAddressStreet", "Main 1\r\nBack"), "kxHomeAddressStreet",
       "Main 1Back"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_->outlookYear = c.year;
    // A new contact for every case, so that no edit carries over to the next.
    const auto m = Anna();
    c.edit(m);
    m.Save();
    // Seeded after the edit was saved and before the run, so whatever replaces "old" was written
    // by the run.
    Seed(m, {c.mirror});
    proc_->SetPropsInNamedProps(m);
    m.Save();
    EXPECT_EQ(Named(m, c.mirror), c.value);
  }
}

TEST_F(ContactProcessorTest, PictureAttachmentsAndLinksByHostVersion) {
  const auto other = w_.NewItem(s_.contacts).Set("FileAs", "Olsen, Ole").Save();
  struct Case {
    int32_t year;
    bool picture, links, reminders;
  };
  // In the years tried, 2000 goes without the picture, 2013 without links, and the reminder sound
  // is mirrored in 2010 and 2013 only. Each of the three switches at a different version.
  for (const Case c : {Case{2000, false, true, false}, Case{2003, true, true, false},
                       Case{2010, true, true, true}, Case{2013, true, false, true}}) {
    SCOPED_TRACE(c.year);
    g_->outlookYear = c.year;
    const auto m = Anna();
    // The link is mirrored by the FileAs text of the contact it points to, here "Olsen, Ole".
    m.Links().Add(other);
    m.Save();
    w_.User().SetPicture(m, 120);
    Seed(m, {"kxLinks", "kxAttachments", "kxReminderSoundFile"});
    m.Set("ReminderSoundFile", "ding.wav");
    proc_->SetPropsInNamedProps(m);
    m.Save();
    // The picture mirrors are written in every version: without picture support they say false and
    // 0 and are not left out.
    EXPECT_EQ(mon_->GetNamedProp(m, "kxHasPicture", 2).ToBool(), c.picture);
    EXPECT_EQ(mon_->GetNamedProp(m, "kxPicSize", 4).ToInt32(), c.picture ? 120 : 0);
    EXPECT_EQ(Named(m, "kxAttachments"), "old");  // only the picture
    EXPECT_EQ(Named(m, "kxLinks"), c.links ? "Olsen, Ole" : "old");
    EXPECT_EQ(Named(m, "kxReminderSoundFile"), c.reminders ? "ding.wav" : "old");
  }
}

TEST_F(ContactProcessorTest, GetAttachmentStrPutsTheLastFirstAndLeavesThePictureOut) {
  const auto m = Anna();
  m.Attachments().Add(WriteFile("a.txt", 10));
  m.Save();
  // Added between the two files, so the text below shows that the picture is skipped in the middle
  // of the list and not just at one end.
  w_.User().SetPicture(m, 300);
  m.Attachments().Add(WriteFile("b.doc", 20));
  m.Save();
  ol::mapi::SafeContactItem safe;
  safe.Item(m);
  // Each attachment gives its name and size, both closed by a semicolon. The last added comes
  // first: b.doc with 20 bytes, then a.txt with 10.
  EXPECT_EQ(clsContactProcessor::GetAttachmentStr(safe), "b.doc;20;a.txt;10;");
  proc_->SetPropsInNamedProps(m);
  m.Save();
  EXPECT_EQ(Named(m, "kxAttachments"), "b.doc;20;a.txt;10;");
}

TEST_F(ContactProcessorTest, AFailedMirrorStopsTheRunAndIsRaisedAgain) {
  const auto m = Anna();
  m.Set("Department", "R&D");
  m.Set("JobTitle", "Chemist");
  m.Save();
  // The fault lies in the middle of the write order, with a filled field on either side of it, so
  // the test can show where the run stopped.
  mon_->write_faults["kxDepartment"] = 5;
  // The error is logged and then raised again, so the caller learns that the mirrors are
  // incomplete and can decide about saving.
  EXPECT_EQ(os::testing::ErrorOf([&] { proc_->SetPropsInNamedProps(m); }), 5);
  EXPECT_THAT(LogWith("clsCntProc.SetPropsInNamedProps: error# 5 for Anna Berg error= "),
              ::testing::SizeIs(1));
  // CompanyName comes before Department, JobTitle after it.
  EXPECT_EQ(Named(m, "kxCompanyName"), "Acme");
  EXPECT_EQ(Named(m, "kxJobTitle"), "");
}

TEST_F(ContactProcessorTest, ProcessBdOrAnnChangesLinksMovesOrDeletesTheCalendarEntry) {
  // The new date is in the contact itself; the old one is handed over as text, as the contact no
  // longer has it. An empty call means the calendar must not be touched.
  struct Case {
    const char* name;
    Date now;
    const char* old_date;
    const char* call;  // "" none
  };
  // Outlook stores "no date" as 1/1/4501. As an old date it counts as none, so the last case makes
  // a new entry and does not look for one to move.
  const Case cases[] = {
      {"set where there was none", At("5/3/1955"), "", "new birthday Anna Berg"},
      {"moved", At("5/4/1955"), "5/3/1955", "move birthday Anna Berg"},
      {"the same", At("5/3/1955"), "5/3/1955", ""},
      {"removed", Date::NoDate(), "5/3/1955", "delete birthday Anna Berg"},
      {"neither", Date::NoDate(), "", ""},
      {"old out of range", At("5/3/1955"), "1/1/4501", "new birthday Anna Berg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, since the list of calls is kept by the application object that all
    // cases share.
    app_->calls.clear();
    const auto m = Anna();
    m.Set("Birthday", c.now);
    m.Save();
    proc_->ProcessBdOrAnnChanges(true, ol::Item::From(m), c.old_date);
    if (*c.call)
      EXPECT_THAT(app_->calls, ElementsAre(c.call));
    else
      EXPECT_THAT(app_->calls, IsEmpty());
  }
  app_->calls.clear();
  const auto m = Anna();
  m.Set("Anniversary", At("6/1/2001"));
  m.Save();
  // With false as the first argument the same method reads the anniversary and makes an entry of
  // that kind.
  proc_->ProcessBdOrAnnChanges(false, ol::Item::From(m), "");
  EXPECT_THAT(app_->calls, ElementsAre("new anniversary Anna Berg"));
  // Three cases were given 5/3/1955 as the old date: moved, the same and removed. The line is
  // therefore written even when nothing has to change.
  EXPECT_THAT(LogWith("clsCntProc.ProcessBdOrAnnChanges: BA-proc: runs for Anna Berg with old "
                      "date: 5/3/1955"),
              ::testing::SizeIs(3));
}

// A received message goes to an importer of its own, which reads the file
// itself; the compare waits to be built, and the sharing of single
// contacts is never on.
TEST_F(ContactProcessorTest, ReceivedContactMessagesGoToTheImporter) {
  clsComputer comp(*g_);
  // The file does not exist, so reading it fails. The error must reach the caller and also be in
  // the log under the importer's name.
  EXPECT_NE(os::testing::ErrorOf([&] { proc_->pmsgImportContact("CNTNEW", "C:\\none.txt", comp); }),
            0);
  EXPECT_THAT(LogWith("clsContactImp.File: error# (ns) "), ::testing::SizeIs(1));
  // Differs from the import above: the refusal is logged only and raises nothing.
  EXPECT_EQ(os::testing::ErrorOf([&] { proc_->pmsgStopContactSharing("SHA#$PCA_1#%x", comp); }), 0);
  EXPECT_THAT(LogWith("clsContactImp.StopContactSharing: sharing is not enabled!"),
              ::testing::SizeIs(1));
}

// The folders are those monitored at the run's first search; one made
// later is searched after the engine's references are renewed.
TEST_F(ContactProcessorTest, AContactIsSoughtInTheFoldersOfTheFirstSearch) {
  // Set before the first search, because that search fixes the list of folders for those that
  // follow.
  mon_->monitored = {s_.contacts};
  const ol::mapi::Message anna = Anna("PCA_000001");
  EXPECT_EQ(proc_->SearchContactInOtherFlds("PCA_000001").EntryID(), anna.EntryID());
  EXPECT_TRUE(proc_->SearchContactInOtherFlds("PCA_000002").IsNothing());
  const ol::mapi::Folder club =
      w_.User().AddFolder(s_.contacts.Parent(), "Club", Variant(int32_t{10}));
  const ol::mapi::Message bo =
      w_.NewItem(club).Set("FirstName", "Bo").Named(ol::kProgramSet, "kxSCid", "PCA_000002").Save();
  mon_->monitored.push_back(club);
  // Not found, although its folder is monitored by now: the search still uses the list made
  // earlier.
  EXPECT_TRUE(proc_->SearchContactInOtherFlds("PCA_000002").IsNothing());
  // Dropping the shared list makes the next search build it again from the monitored folders, Club
  // included.
  g_->gcolMonCntFlds.reset();
  EXPECT_EQ(proc_->SearchContactInOtherFlds("PCA_000002").EntryID(), bo.EntryID());
}

// The counter alone decides the number, and the prefix is the alternative
// computer name when one is set.
TEST_F(ContactProcessorTest, TheNextContactIDIsThePrefixAndTheCounter) {
  // Carries a higher number than the counter on purpose. The next ID is still 42, so existing
  // contacts are not consulted.
  Anna("OFFICE_000077");
  g_->computerName = "OFFICE";
  mon_->SetNextID("LastContactID", "41");
  // The counter holds the last number given out: 41 leads to 42, padded to six digits.
  EXPECT_EQ(proc_->CreateNextContactID(), "OFFICE_000042");
  EXPECT_THAT(LogWith("FIRST CONTACT ID CREATED!"), IsEmpty());
  mon_->SetNextID("LastContactID", "0");
  // A counter of 0 means that no ID was given out yet. The first one is logged as such, and the
  // second call, which finds 1, adds no further line.
  EXPECT_EQ(proc_->CreateNextContactID(), "OFFICE_000001");
  EXPECT_EQ(proc_->CreateNextContactID(), "OFFICE_000002");
  EXPECT_THAT(LogWith("clsContactProcessor:CreateContactID: FIRST CONTACT ID CREATED!"),
              ::testing::SizeIs(1));

  // The alternative name is read from the registry when the shared globals are set up, hence the
  // second call to that. It is stored as "laptop" and used in capitals.
  g_->registry->SetStringValue(os::HKEY_CURRENT_USER, g_->settingsKey, "AltCompName", "laptop");
  g_->InitSharedGlobals(true, "16.0.0.0");
  mon_->SetNextID("LastContactID", "41");
  EXPECT_EQ(proc_->CreateNextContactID(), "LAPTOP_000042");
}

TEST_F(ContactProcessorTest, TheDifferenceDialogsTextsOfThreeValues) {
  using Get = std::string (clsContactProcessor::*)(int32_t) const;
  // The texts are listed by value from 0 up, so a position in the list is the number handed to the
  // method.
  struct Case {
    Get get;
    std::vector<std::string> texts;  // for 0 up
    int32_t outside;
  };
  const Case cases[] = {
      {&clsContactProcessor::GetSensitivity, {"Normal", "Personal", "Private", "Confidential"}, -1},
      {&clsContactProcessor::GetSelectedMailingAdrs,
       {"no", "home address", "business address", "other address"},
       4},
      {&clsContactProcessor::GetFlagStatus, {"no flag", "flag complete", "flag is set"}, 5},
  };
  for (const Case& c : cases) {
    // Besides the chosen outside value, the first number after the list is tried too. Both must
    // give an empty text and not an error.
    for (size_t v = 0; v < c.texts.size(); ++v)
      EXPECT_EQ(((*proc_).*c.get)(static_cast<int32_t>(v)), c.texts[v]) << v;
    EXPECT_EQ(((*proc_).*c.get)(c.outside), "");
    EXPECT_EQ(((*proc_).*c.get)(static_cast<int32_t>(c.texts.size())), "");
  }
}

// ---------------------------------------------------------------------------
// One-off restore

class RestoreTest : public ContactProcessorTest {
 protected:
  // The calendar is monitored along with two contact folders, so the run also has to pass over a
  // folder that holds no contacts.
  RestoreTest() {
    club_ = w_.User().AddFolder(s_.personalRoot, "Club", Variant(int32_t{10}));
    mon_->monitored = {s_.contacts, s_.calendar, club_};
    form_ = std::make_shared<frmRestoreOneOff>(*g_);
    // The progress line as it reads when each item's recorded class is read.
    mon_->on_read = [this](const ol::mapi::Message& m, const std::string& prop) {
      // Records the subject with the progress text of that moment, which shows both the order of
      // reading and that the text was set before the folder's items were read.
      if (prop == "kxOrgMsgcls") seen_.push_back(m.Subject() + ": " + form_->lblResBusy2.Caption());
    };
  }
  // An empty original leaves kxOrgMsgcls off the item, as for a contact that never had a form of
  // its own.
  ol::mapi::Message Put(const ol::mapi::Folder& f, const char* subject, const char* original,
                        const char* message_class = "IPM.Contact") {
    auto b = w_.NewItem(f).Set("MessageClass", message_class).Set("Subject", subject);
    if (*original) b.Named(ol::kProgramSet, "kxOrgMsgcls", original);
    return b.Save();
  }
  // Passes the form under its base type. Both pointers share one form, so the tests can read its
  // labels through form_ afterwards.
  void Restore(const std::string& name) {
    std::shared_ptr<forms::Form> form = form_;
    proc_->RestoreOneoffsContacts(form, name);
  }
  // The items the store commits while it runs.
  std::vector<int64_t> Commits(const std::function<void()>& run) {
    std::vector<int64_t> items;
    const auto hook =
        std::make_shared<ol::ProfileStore::CommitHook>([&](const std::vector<int64_t>* saved) {
          if (saved) items.insert(items.end(), saved->begin(), saved->end());
        });
    // The hook is added only now, after the test has put its items in place, so their saves are
    // not counted.
    w_.store()->AddCommitHook(hook);
    run();
    return items;
  }

  ol::mapi::Folder club_;
  std::shared_ptr<frmRestoreOneOff> form_;
  std::vector<std::string> seen_;
};

TEST_F(RestoreTest, ContactsOfTheNamedFormGetTheirClassBackAsStored) {
  const auto sales = Put(s_.contacts, "sales", "IPM.Contact.Sales");
  const auto other = Put(s_.contacts, "other", "IPM.Contact.Service");
  const auto plain = Put(s_.contacts, "plain", "");
  const auto list = Put(s_.contacts, "list", "IPM.Contact.Sales", "IPM.DistList");
  const auto member = Put(club_, "member", "IPM.Contact.SALES");

  // The name is expected without "IPM.Contact."; the full class matches nothing, and no item may
  // be saved in passing.
  EXPECT_THAT(Commits([&] { Restore("IPM.Contact.Sales"); }), IsEmpty()) << "typed with prefix";
  EXPECT_EQ(sales.MessageClass(), "IPM.Contact");
  // The first run has read the items as well, so its lines are removed before the run that counts.
  seen_.clear();

  // Two saves for two matches: an item that does not match is read but never saved.
  EXPECT_THAT(Commits([&] { Restore("sales"); }), ::testing::SizeIs(2));
  EXPECT_EQ(sales.MessageClass(), "IPM.Contact.Sales");
  // The name is compared without regard to case, but the class is put back as recorded on the item
  // and not as typed.
  EXPECT_EQ(member.MessageClass(), "IPM.Contact.SALES");
  EXPECT_EQ(other.MessageClass(), "IPM.Contact");
  EXPECT_EQ(plain.MessageClass(), "IPM.Contact");
  EXPECT_EQ(list.MessageClass(), "IPM.DistList");
  // The distribution list is missing here although its record matches: it is turned away before
  // the record is read. The folder names are shown in capitals.
  EXPECT_THAT(seen_, ElementsAre("sales: Processing items in folder CONTACTS",
                                 "other: Processing items in folder CONTACTS",
                                 "plain: Processing items in folder CONTACTS",
                                 "member: Processing items in folder CLUB"));
  EXPECT_EQ(form_->lblResBusy2.Caption(), "Processing items in folder CLUB");
}

// The first failure ends the run; what was saved before it stays.
TEST_F(RestoreTest, TheFirstFailureEndsTheRunAndIsReported) {
  const auto first = Put(s_.contacts, "first", "IPM.Contact.Sales");
  const auto failing = Put(s_.contacts, "failing", "IPM.Contact.Sales");
  const auto member = Put(club_, "member", "IPM.Contact.Sales");
  // The fault is tied to one item, so the contact before it is saved normally and the failure
  // falls in the middle of the first folder.
  w_.Faults().Fail(ol::Op::Save, static_cast<int32_t>(0x80004005), 1, failing.EntryID());
  // Returns normally: the error is caught and logged inside, and the caller gets no exception.
  Restore("Sales");
  w_.Faults().Clear();
  EXPECT_EQ(first.MessageClass(), "IPM.Contact.Sales");
  // The second folder was never reached. The contact still has its record and its plain class.
  EXPECT_EQ(Named(member, "kxOrgMsgcls"), "IPM.Contact.Sales");
  EXPECT_EQ(member.MessageClass(), "IPM.Contact");
  EXPECT_THAT(LogWith("in proc: clsContactProcessor.RestoreOneoffsContacts"), SizeIs(1));
}

}  // namespace
}  // namespace tov::testing
