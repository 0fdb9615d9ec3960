/*
 * Drives the mail writer against a test mail store and checks the files it leaves in the partners'
 * folders. Typically a test saves a mail in the Projects folder, sends it through
 * CreateMailDataFiles as new or as an update, then takes the newest text file apart into its
 * header and body lines. Update tests first fill the mirrors, named properties that hold the state
 * last sent, because the writer finds changes by comparing the item with them. Failure tests look
 * at what is logged, raised or left on the item. Settings, log and files are shared by the cases
 * of a table, so each loop resets or counts them.
 */
#include "engine/items/mail/clsMail.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/mail/Mail_testing.h"
#include "platform/core/Text.h"
#include "platform/forms/Forms_testing.h"
#include "platform/os/Machine_testing.h"

namespace tov {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

class MailWriterTest : public testing::MailWorldTest {
 protected:
  std::string Path() { return fldmon().CreateFolderPathAndType(s_.projects, false); }
  // The last message written for the partner: its first line and its lines.
  std::string LastFile(const std::string& partner) {
    // Relies on Files giving the names in the order of sending, so that the last .txt wins; .msg
    // item files are passed over. Without a text file the result is empty.
    std::string last;
    for (const std::string& f : Files(partner))
      if (f.ends_with(".txt")) last = Content(partner, f);
    return last;
  }
  static std::string FirstLine(const std::string& file) {
    return file.substr(0, file.find("\r\n"));
  }
  // The body lines of a file, without their line breaks.
  static std::vector<std::string> BodyLines(const std::string& file) {
    // Starting at the first break skips the header. In "H\r\nab\r\ncd" the breaks are at 1 and 5:
    // the first pass takes 5 - 1 - 2 = 2 characters, "ab", and the second finds no further break
    // and takes the rest, "cd". Empty lines are dropped, so a check on the result cannot notice
    // them.
    std::vector<std::string> out;
    size_t at = file.find("\r\n");
    while (at != std::string::npos) {
      const size_t next = file.find("\r\n", at + 2);
      const std::string line =
          file.substr(at + 2, next == std::string::npos ? next : next - at - 2);
      if (!line.empty()) out.push_back(line);
      at = next;
    }
    return out;
  }
  void Send(const ol::mapi::Message& m, int32_t action) {
    // An explicit list limits the send to PC2, so the tests can count files in that one folder. A
    // null list instead leaves the choice to the writer, which then takes the synced partners, as
    // the first test shows.
    const clsMailProcessor::PartnerComps comps{pc2_};
    mail_->CreateMailDataFiles(m, s_.projects, false, action, &comps);
  }
  // Fetches the item from the folder again, so a check does not depend on the object the test
  // already holds. An unknown ID gives an empty message.
  ol::mapi::Message ByID(const std::string& id) {
    for (const ol::mapi::Message& m : s_.projects.Items())
      if (Named(m, "kxSCid") == id) return m;
    return {};
  }
};

TEST_F(MailWriterTest, ANewMailGoesWholeToEverySyncedPartnerItsItemFileBesideItsHeader) {
  const ol::mapi::Message m =
      Mail({.subject = "  Hello\r\nWorld  ", .id = "PC1_000123", .message_id = "<a1@example.org>"});
  // Read before the send and expected as the last header field, so the test machine's clock must
  // not move on by a second in between.
  const std::string now = os::date::FormatFixed(machine_.clock().Now());

  mail_->CreateMailDataFiles(m, s_.projects, false, clsMail::kNew, nullptr);

  // "#%" parts the header into eight fields, and "#$" parts a field once more. The subject loses
  // its outer spaces and its line break; a break left in would end the header line early.
  const std::string expected =
      "MAINEW#$SYN#$PC1_000123#$M#%M#$7/1/2024 9:00:00 AM#$Bob#$"
      "HelloWorld#$<a1@example.org>#%" +
      Path() + "#%False#%0#%IPM.Note#%-#%" + now;
  for (const char* partner : {"PC2", "PC3"}) {
    SCOPED_TRACE(partner);
    const std::vector<std::string> files = Files(partner);
    ASSERT_THAT(files, SizeIs(2));
    // The item file and its header file have the same first six characters in their names, which
    // pairs them. The .msg name is expected first, hence files[0].
    EXPECT_EQ(files[0].substr(0, 6), files[1].substr(0, 6));
    EXPECT_TRUE(files[0].ends_with(".msg"));
    EXPECT_EQ(FirstLine(OnlyFile(partner)), expected);
    EXPECT_THAT(BodyLines(OnlyFile(partner)), IsEmpty());
  }
  EXPECT_THAT(Files("PC4"), IsEmpty()) << "the folder is not synced with PC4";
  EXPECT_THAT(mon_->calls, Contains("SYNCMP(Projects)"));
  EXPECT_EQ(Named(m, "kxFldID"), "PC1_F000007");
  EXPECT_FALSE(Named(m, "kxToviLMT").empty());
  EXPECT_TRUE(HasNamed(m, "kxUnread")) << "the mirrors hold what was sent";
}

TEST_F(MailWriterTest, TheHeaderKeepsItsEightFieldsWhateverTheItemHolds) {
  struct Case {
    const char* name;
    testing::MailWorldTest::MailSpec spec;
    std::function<void(MailWriterTest&, const ol::mapi::Message&)> setup;
    // The first list holds the header fields split at "#%", the second the parts of field 1 split
    // at "#$".
    std::function<void(const std::vector<std::string>&, const std::vector<std::string>&)> check;
  };
  // The header cuts the 250 characters to 200, which leaves the 120 a's and 80 of the b's.
  const std::string long_subject = std::string(120, 'a') + std::string(130, 'b');
  const Case cases[] = {
      {"a post, its flag complete",
       {.post = true},
       [](MailWriterTest&, const ol::mapi::Message& m) {
         m.Set("FlagStatus", Variant(int32_t{1}));
         m.Save();
       },
       [](const auto& f, const auto& id) {
         EXPECT_EQ(id[0], "P");
         // A post reports 0 although its flag status is 1; a mail with the same status reports 1,
         // as the test of the complete flag shows.
         EXPECT_EQ(f[4], "0");
         EXPECT_EQ(f[5], "IPM.Post");
       }},
      {"separators in the subject and sender",
       {.subject = "a #% b #$ c", .sender = "B#%o\r\nb"},
       nullptr,
       [](const auto&, const auto& id) {
         // A separator inside the text gets a space in its middle, so "#%" becomes "# %". Left
         // whole, it would add a field and shift those after it.
         EXPECT_EQ(id[2], "B# %ob");
         EXPECT_EQ(id[3], "a # % b # $ c");
       }},
      {"a subject of 250 characters",
       {.subject = long_subject},
       nullptr,
       [&](const auto&, const auto& id) { EXPECT_EQ(id[3], long_subject.substr(0, 200)); }},
      {"unread, with the read state synced",
       {.unread = true},
       [this](MailWriterTest&, const ol::mapi::Message&) {
         // The setup runs after the loop's reset, so the option is on for this case alone. The
         // field then tells 1 or 0, where the first test, which leaves the option as it is,
         // expects "-".
         g_->settings.SyncMailUnreadFlag = true;
       },
       [](const auto& f, const auto&) { EXPECT_EQ(f[6], "1"); }},
      {"read, with the read state synced",
       {.unread = false},
       [this](MailWriterTest&, const ol::mapi::Message&) {
         g_->settings.SyncMailUnreadFlag = true;
       },
       [](const auto& f, const auto&) { EXPECT_EQ(f[6], "0"); }},
      {"a custom class, without a submit time",
       {.submit = ""},
       [](MailWriterTest&, const ol::mapi::Message& m) {
         m.MessageClass("IPM.Note.Custom");
         m.Save();
       },
       [](const auto& f, const auto& id) {
         EXPECT_EQ(f[5], "IPM.Note.Custom");
         // A missing submit time leaves an empty part between its separators, so the later parts
         // keep their places and five are still counted.
         EXPECT_EQ(id[1], "");
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_->settings.SyncMailUnreadFlag = false;
    auto spec = c.spec;
    spec.id = "PC1_00010" + std::to_string(++n);
    const ol::mapi::Message m = Mail(spec);
    if (c.setup) c.setup(*this, m);
    Send(m, clsMail::kNew);
    const std::string line = FirstLine(LastFile("PC2"));
    const std::vector<std::string> f = kxSplit(*g_, line, "#%");
    ASSERT_THAT(f, SizeIs(8)) << line;
    const std::vector<std::string> id = kxSplit(*g_, f[1], "#$");
    ASSERT_THAT(id, SizeIs(5)) << f[1];
    EXPECT_EQ(f[0], "MAINEW#$SYN#$" + spec.id + "#$M");
    c.check(f, id);
  }
  // The log gathers the entries of all six cases, so a single one means that just the
  // 250-character subject was reported.
  EXPECT_THAT(LogWith("clsMail.CreateMsgData: subject of email > 200 characters!"), SizeIs(1));
}

TEST_F(MailWriterTest, AChangeTravelsAsTheLinesOfWhatChanged) {
  struct Case {
    const char* name;
    std::function<void(MailWriterTest&, const ol::mapi::Message&)> change;
    std::vector<std::string> lines;  // each line begins so; none: no message
  };
  // A change line carries all 250 characters, unlike the header of a new mail, which stops at 200.
  const std::string long_subject = std::string(250, 's');
  // The first case expects two body lines for one property, because the break inside the value is
  // kept and BodyLines splits there. A cleared subject travels as the marker @DEL@ in place of an
  // empty value.
  const Case cases[] = {
      {"the subject, its line breaks kept",
       [](auto&, const auto& m) { m.Subject("Hi\r\nthere"); },
       {"Subject #$# Hi", "there"}},
      {"a long subject, in full",
       [&](auto&, const auto& m) { m.Subject(long_subject); },
       {"Subject #$# " + long_subject}},
      {"the subject cleared", [](auto&, const auto& m) { m.Subject(""); }, {"Subject #$# @DEL@"}},
      {"the subject of a custom class",
       [](auto&, const auto& m) {
         m.MessageClass("IPM.Note.Custom");
         m.Subject("Hi");
       },
       {"Subject #$# Hi", "MessageClass #$# IPM.Note.Custom"}},
      {"the read state, synced",
       [this](auto&, const auto& m) {
         g_->settings.SyncMailUnreadFlag = true;
         m.UnRead(true);
       },
       {"Unread #$# 1"}},
      {"the read state, not synced", [](auto&, const auto& m) { m.UnRead(true); }, {}},
      {"a category", [](auto&, const auto& m) { m.Categories("Work"); }, {"Categories #$# Work"}},
      {"a follow-up flag",
       [](auto&, const auto& m) {
         // Two properties are set but three lines are expected: the request text "Call" also goes
         // out as the TaskSubject.
         m.Set("FlagStatus", Variant(int32_t{2}));
         m.Set("FlagRequest", "Call");
       },
       {"FlagStatus #$# 2", "FlagRequest #$# Call", "TaskSubject #$# Call"}},
      {"the reminder sound alone",
       [this](auto&, const auto& m) {
         g_->settings.SyncEmailReminders = true;
         // The expected line ends after the separator, so the test leaves open how the value
         // itself is written.
         m.Set("ReminderPlaySound", Variant(true));
       },
       {"ReminderPlaySound #$# "}},
      {"the reminder switched on",
       [this](auto&, const auto& m) {
         g_->settings.SyncEmailReminders = true;
         m.Set("ReminderTime", Variant(At("7/2/2030 9:00:00 AM")));
         m.Set("ReminderSet", Variant(true));
       },
       {"ReminderTime #$# ", "ReminderSet #$# True"}},
      {"the reminder, not synced",
       [this](auto&, const auto& m) {
         g_->settings.SyncEmailReminders = false;
         m.Set("ReminderSet", Variant(true));
       },
       {}},
      {"the reminder of a mail under 2003",
       [this](auto&, const auto& m) {
         g_->settings.SyncEmailReminders = true;
         // The year counts together with the kind of item: under 2003 a mail still sends its
         // reminder sound, while a post, two cases down, does not.
         g_->outlookYear = 2003;
         m.Set("ReminderPlaySound", Variant(true));
       },
       {"ReminderPlaySound #$# "}},
      {"the reminder of a post under 2003",
       [this](auto&, const auto& m) {
         g_->settings.SyncEmailReminders = true;
         g_->outlookYear = 2003;
         // The class changes here too, yet with no reminder line the update counts as no change at
         // all.
         m.MessageClass("IPM.Post");
         m.Set("ReminderPlaySound", Variant(true));
       },
       {}},
      {"the icon and last verb",
       [this](auto&, const auto& m) {
         const ol::mapi::Utils utils(machine_);
         utils.HrSetOneProp(m, testing::kTagIcon, Variant(int32_t{261}), false);
         utils.HrSetOneProp(m, testing::kTagLastVerb, Variant(int32_t{102}), false);
         utils.HrSetOneProp(m, testing::kTagLastVerbTime, Variant(At("7/1/2024 10:00:00 AM")),
                            false);
       },
       {"IconID #$# 261", "LastVerb #$# 102", "LastVerbTime #$# 7/1/2024 10:00:00 AM"}},
      {"an icon of 1 is no change",
       [this](auto&, const auto& m) {
         ol::mapi::Utils(machine_).HrSetOneProp(m, testing::kTagIcon, Variant(int32_t{1}), false);
       },
       {}},
      {"nothing", [](auto&, const auto&) {}, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_->settings.SyncMailUnreadFlag = false;
    g_->settings.SyncEmailReminders = false;
    g_->outlookYear = 2013;
    // The table has sixteen cases, so from the tenth on the ID gains a digit: PC1_0002010. The
    // text that follows the ID in the checks below keeps it apart from PC1_000201.
    const std::string id = "PC1_00020" + std::to_string(++n);
    const ol::mapi::Message m = Mail({.id = id});
    // Copies the present values into the mirrors. This has to come before the change: done
    // afterwards, mirrors and item would agree and the update would find nothing to send.
    mail_->SetPropsInNamedProps(m);
    m.Save();
    // Files of earlier cases stay in the folder, so the growth is checked and not the total. One
    // more file means a text file without a .msg beside it.
    const size_t before = Files("PC2").size();
    c.change(*this, m);
    m.Save();
    Send(m, clsMail::kUpdate);
    if (c.lines.empty()) {
      EXPECT_EQ(Files("PC2").size(), before);
      // The ID is part of the searched text, so entries of earlier unchanged cases are not
      // counted.
      EXPECT_THAT(LogWith("clsMail.CreateMsgData: Mail/post " + id +
                          " has NOT changed; NO data is created."),
                  SizeIs(1));
      continue;
    }
    ASSERT_EQ(Files("PC2").size(), before + 1) << "lines only, no item file";
    const std::string file = LastFile("PC2");
    // The "-" stands where a message with an item file has "M"; it goes with a message made of
    // lines only.
    EXPECT_THAT(FirstLine(file), HasSubstr("MAIUPD#$SYN#$" + id + "#$-#%"));
    const std::vector<std::string> lines = BodyLines(file);
    ASSERT_EQ(lines.size(), c.lines.size()) << file;
    for (size_t i = 0; i < lines.size(); ++i)
      EXPECT_TRUE(lines[i].starts_with(c.lines[i])) << lines[i];
  }
}

TEST_F(MailWriterTest, TheChangeTestKeepsItsMirrorsInStep) {
  // A read change not synced still moves the mirror: it is not found again
  // once the option is switched on.
  const ol::mapi::Message m = Mail({.id = "PC1_000300"});
  mail_->SetPropsInNamedProps(m);
  m.UnRead(true);
  m.Save();
  Send(m, clsMail::kUpdate);
  EXPECT_TRUE(NamedAs(m, "kxUnread", 2).ToBool());
  g_->settings.SyncMailUnreadFlag = true;
  Send(m, clsMail::kUpdate);
  // The folder being empty at this point covers both sends, the one with the option off and the
  // one with it on.
  EXPECT_THAT(Files("PC2"), IsEmpty());

  // Without a subject mirror a new subject is no change.
  const ol::mapi::Message bare = Mail({.subject = "Old", .id = "PC1_000301"});
  // HasMailChanged is asked directly, which needs the item bound by SetMailItem first.
  // SetPropsInNamedProps was left out for this mail, so there is no old subject to compare with.
  clsMail w(*g_);
  w.SetMailItem(bare, s_.projects);
  bare.Subject("New");
  bare.Save();
  EXPECT_FALSE(w.HasMailChanged());

  // A changed body sends the whole item again.
  const ol::mapi::Message body = Mail({.id = "PC1_000302"});
  body.Body("old text");
  body.Save();
  mail_->SetPropsInNamedProps(body);
  body.Body("new text");
  body.Save();
  Send(body, clsMail::kUpdate);
  // Both files, the .msg and its header, come from this send, since the earlier parts of the test
  // wrote none for PC2.
  ASSERT_THAT(Files("PC2"), SizeIs(2));
  EXPECT_THAT(FirstLine(LastFile("PC2")), HasSubstr("MAIUPD#$SYN#$PC1_000302#$M#%"));
}

TEST_F(MailWriterTest, AChangeWithoutLinesWritesNothingYetStampsTheItem) {
  // The categories mirror differs from the item only in its form.
  const ol::mapi::Message m = Mail({.id = "PC1_000350"});
  m.Categories("Work; Home");
  m.Save();
  mail_->SetPropsInNamedProps(m);
  SetNamed(m, "kxCategories", Variant("Home; Work"), 0);
  // An old folder ID is planted so that the stamp becomes visible: after the send it must read
  // PC1_F000007, although no file was written.
  SetNamed(m, "kxFldID", Variant("PC1_F000001"), 0);
  Send(m, clsMail::kUpdate);
  EXPECT_THAT(Files("PC2"), IsEmpty());
  EXPECT_EQ(Named(m, "kxFldID"), "PC1_F000007");
  EXPECT_FALSE(Named(m, "kxToviLMT").empty());
}

TEST_F(MailWriterTest, ACompleteFlagIsSentClearedAndEndsCompleteEvenAfterAFailure) {
  const ol::mapi::Message m = Mail({.id = "PC1_000400"});
  m.Set("FlagStatus", Variant(int32_t{1}));
  m.Save();
  Send(m, clsMail::kNew);
  const std::vector<std::string> f = kxSplit(*g_, FirstLine(LastFile("PC2")), "#%");
  ASSERT_THAT(f, SizeIs(8));
  EXPECT_EQ(f[4], "1");
  // The item file holds the item without its complete flag.
  std::string msg;
  for (const std::string& name : Files("PC2"))
    if (name.ends_with(".msg")) msg = "\\\\SERVER\\ToviServer\\PC1\\PC2\\" + name;
  // The item file is loaded into a fresh item because that shows the flag status it really
  // carries: 0, while the mail in the folder is back at 1.
  const ol::mapi::Message copy = w_.NewItem(s_.inbox).Set("Subject", "x").Save();
  copy.Import(msg);
  EXPECT_EQ(copy.Get("FlagStatus").ToInt32(), 0);
  EXPECT_EQ(ByID("PC1_000400").Get("FlagStatus").ToInt32(), 1);

  // A failure after the flag was cleared still puts it back.
  g_->goProtProc.reset();
  Send(m, clsMail::kNew);
  EXPECT_EQ(ByID("PC1_000400").Get("FlagStatus").ToInt32(), 1);
  EXPECT_THAT(LogWith("clsMail.CreateMsgData"), Contains(HasSubstr("header created")));
}

TEST_F(MailWriterTest, ANewItemGetsItsIDAndMirrorsWithNoComputerToSendTo) {
  const ol::mapi::Message m = Mail({.subject = "Fresh"});
  m.MessageClass("IPM.Note.Custom");
  m.Save();
  // An empty list is not the same as null: null means the synced partners, empty means nobody. The
  // item must get its ID and mirrors all the same, so that later updates have something to compare
  // with.
  const clsMailProcessor::PartnerComps none;
  mail_->CreateMailDataFiles(m, s_.projects, false, clsMail::kNew, &none);

  EXPECT_THAT(mon_->calls, Contains("GetNextItemID(LastEmailID)"));
  EXPECT_THAT(mon_->calls, Contains("AddIDtoItemIDs(PC1_000001)"));
  EXPECT_EQ(Named(m, "kxSCid"), "PC1_000001");
  EXPECT_EQ(Named(m, "kxOrgMsgcls"), "IPM.Note.Custom");
  EXPECT_EQ(Named(m, "kxSubject"), "Fresh");
  EXPECT_FALSE(Named(m, "kxToviLMT").empty());
  EXPECT_THAT(Files("PC2"), IsEmpty());
}

TEST_F(MailWriterTest, ANewIDThatCannotBeSavedIsDropped) {
  mon_->commit_named = false;
  const ol::mapi::Message m = Mail({.subject = "Fresh"});
  // The fault is tied to this item's entry ID and hits the save meant to store the new ID.
  // CreateID then returns an empty string, and the item must not go on carrying an ID that was
  // never stored.
  w_.Faults().Fail(ol::Op::Save, static_cast<int32_t>(0x80040109), 1, m.EntryID());
  clsMail w(*g_);
  w.SetMailItem(m, s_.projects);
  EXPECT_EQ(w.CreateID(), "");
  EXPECT_THAT(LogWith("clsMail:CreateID: UNABLE TO SAVE NEW ID PC1_000001"), SizeIs(1));
  EXPECT_EQ(Named(m, "kxSCid"), "");
}

TEST_F(MailWriterTest, SyncDataThatCannotBeWrittenIsToldAndRaised) {
  const ol::mapi::Message m = Mail({.id = "PC1_000600"});
  clsMail w(*g_);
  w.SetMailItem(m, s_.projects);
  std::string error;
  // No sync-data job is running, so the sync data has no folder to name.
  EXPECT_EQ(os::testing::ErrorOf([&] { w.CreateMsgData({pc2_}, clsMail::kSyncData, &error); }),
            920);
  EXPECT_TRUE(error.starts_with(
      "Error during creation of sync data for mail/post item: Hello\r\nkxSCid: PC1_000600\r\n"
      "Error nr: 91: "))
      << error;
  EXPECT_THAT(Files("PC2"), IsEmpty());
}

TEST_F(MailWriterTest, AMailGoneMeanwhileIsOnlyLogged) {
  const ol::mapi::Message m = Mail({.id = "PC1_000700"});
  w_.Faults().Fail(ol::Op::Read, 271, 20, m.EntryID());
  // The call has to return normally; an error let through would end the test here.
  mail_->CreateMailDataFiles(m, s_.projects, false, clsMail::kUpdate, nullptr);
  w_.Faults().Clear();
  EXPECT_THAT(LogWith("clsMailProc.CreateMailDataFiles: error 271 ignored. Mail already removed by "
                      "anti-spam?"),
              SizeIs(1));
  EXPECT_THAT(Files("PC2"), IsEmpty());
}

class MailWriterWindowTest : public testing::MailWorldTest {
 protected:
  // machine_ belongs to the base class and is therefore built before user_, which needs it.
  MailWriterWindowTest() : MailWorldTest(true) {}
  forms::testing::ScriptedUi user_{machine_};
};

TEST_F(MailWriterWindowTest, AnInvalidFolderIDIsToldOnceAndWritesNothing) {
  mon_->folder_ids[s_.projects.EntryID()] = "--";
  const ol::mapi::Message m = Mail({.id = "PC1_000500"});
  // The click is scripted ahead, because the message window opens inside CreateMsgData.
  user_.On("frmMessage").Click("cmdOk");
  clsMail w(*g_);
  w.SetMailItem(m, s_.projects);
  // Both calls use the same writer: each refusal is logged, but the second opens no further
  // window.
  w.CreateMsgData({pc2_}, clsMail::kNew);
  w.CreateMsgData({pc2_}, clsMail::kNew);

  EXPECT_THAT(Files("PC2"), IsEmpty());
  EXPECT_THAT(user_.ShownNamed("frmMessage"), SizeIs(1));
  EXPECT_THAT(LogWith("clsMail.CreateMsgData: FolderID for folder Projects is Invalid:--"),
              SizeIs(2));
}

}  // namespace
}  // namespace tov
