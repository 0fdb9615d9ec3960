/*
 * Checks how received mail lines are applied to an item, how the kx mirrors are written, and how
 * read changes travel between partners. The import tests build a mail, feed it a header and some
 * lines, then look at the item's field and its mirror together. The read-state tests start from
 * unread mails whose mirrors agree with them, change or receive a read state, let the pending
 * events run and look at the files left for the partners. A mirror equal to the item's state means
 * there is nothing to send.
 */
#include "engine/items/mail/clsMailProcessor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/mail/Mail_testing.h"
#include "platform/core/Text.h"
#include "platform/os/Machine_testing.h"

namespace tov {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

class MailProcessorTest : public testing::MailWorldTest {
 protected:
  std::string Header() { return "MAIUPD#$SYN#$PC1_000001#$-#%M#$#$Bob#$Hello#$#%x#*PC1_F000007"; }
  // Applies the lines to the item as the import would, then saves it.
  void Apply(const ol::mapi::Message& m, const std::vector<std::string>& lines) {
    // The import sets the fields but is followed by a save here; tests that look at the import by
    // itself call it directly.
    mail_->ImportMailDataFromTxt(m, Received(Header(), lines));
    m.Save();
  }
};

// A line has the form key, " #$# ", value. "@DEL@" alone clears a field, while "@DEL@Work" removes
// one category. A line without a key continues the value above it, so "Hi" and "there" become one
// subject joined by a line break.
TEST_F(MailProcessorTest, EachReceivedLineChangesItsFieldAndItsMirror) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::function<void(const ol::mapi::Message&)> check;
  };
  const Case cases[] = {
      {"a cleared subject",
       {"Subject #$# @DEL@"},
       [this](const auto& m) {
         EXPECT_EQ(m.Subject(), "");
         // The mirror has to exist even though it is empty, so that a cleared subject is not
         // confused with one never mirrored.
         EXPECT_TRUE(HasNamed(m, "kxSubject"));
         EXPECT_EQ(Named(m, "kxSubject"), "");
       }},
      {"a new subject on two lines",
       {"Subject #$# Hi", "there"},
       [](const auto& m) { EXPECT_EQ(m.Subject(), "Hi\r\nthere"); }},
      {"a category removed",
       {"Categories #$# @DEL@Work"},
       [this](const auto& m) {
         // Of "Work" and "Home" only the named category goes; the other stays in both the item and
         // the mirror.
         EXPECT_EQ(m.Categories(), "Home");
         EXPECT_EQ(Named(m, "kxCategories"), "Home");
       }},
      {"a category added",
       {"Categories #$# Travel"},
       [this](const auto& m) {
         // An added category goes to the end of those already there.
         EXPECT_EQ(m.Categories(), "Work, Home, Travel");
         EXPECT_EQ(Named(m, "kxCategories"), "Work, Home, Travel");
       }},
      {"all categories",
       {"CatAll #$# Red; Blue"},
       [this](const auto& m) {
         // Here the two differ in form: the item reads back with commas, while the mirror keeps
         // the text as received, with the semicolon.
         EXPECT_EQ(m.Categories(), "Red, Blue");
         EXPECT_EQ(Named(m, "kxCategories"), "Red; Blue");
       }},
      {"a user field reset",
       {"UDF #$# T#%1#%@DEL@"},
       [](const auto& m) { EXPECT_EQ(m.UserProperties().Find("T").Value().ToString(), ""); }},
      {"a message class",
       {"MessageClass #$# IPM.Note.Custom"},
       [](const auto& m) { EXPECT_EQ(m.MessageClass(), "IPM.Note.Custom"); }},
      {"the icon and the last verb",
       {"IconID #$# 261", "LastVerb #$# 102", "LastVerbTime #$# 7/1/2024 10:00:00 AM"},
       [this](const auto& m) {
         const ol::mapi::Utils utils(machine_);
         EXPECT_EQ(utils.GetOneProp(m, testing::kTagIcon).ToInt32(), 261);
         // The icon is checked twice, as the item's own property and as the mirror.
         EXPECT_EQ(NamedAs(m, "kxIconID", 4).ToInt32(), 261);
         EXPECT_EQ(utils.GetOneProp(m, testing::kTagLastVerb).ToInt32(), 102);
         EXPECT_EQ(utils.GetOneProp(m, testing::kTagLastVerbTime).ToDate(),
                   At("7/1/2024 10:00:00 AM"));
       }},
      {"an empty last verb and an unknown key",
       {"LastVerb #$# ", "Colour #$# 5"},
       [this](const auto& m) {
         // An empty value must not create the last verb property, and a line with an unknown key
         // is passed over without an error.
         EXPECT_TRUE(ol::mapi::Utils(machine_).GetOneProp(m, testing::kTagLastVerb).IsEmpty());
         EXPECT_EQ(m.Subject(), "Hello");
       }},
      {"the flag's request",
       {"FlagRequest #$# Call"},
       [this](const auto& m) {
         EXPECT_EQ(m.Get("FlagRequest").ToString(), "Call");
         EXPECT_EQ(Named(m, "kxFlagRequest"), "Call");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ol::mapi::Message m = Mail({.id = "PC1_000001"});
    // The starting state the cases work on: two categories and a user field T holding "t".
    m.Categories("Work; Home");
    m.UserProperties().Add("T", 1).Value(Variant("t"));
    m.Save();
    Apply(m, c.lines);
    c.check(m);
    // The next case makes a mail with the same ID, so this one has to go first.
    m.Delete();
  }
}

TEST_F(MailProcessorTest, AnUnreadLineRefreshesTheFoldersCount) {
  g_->settings.SyncMailUnreadFlag = true;
  const auto wrapper = FolderWrapper();
  ASSERT_TRUE(wrapper);
  Mail({.subject = "Other", .id = "PC1_000009", .unread = true});
  // A count that can't be right, planted so that a refresh shows.
  wrapper->UnreadItemsCnt(99);
  const ol::mapi::Message m = Mail({.id = "PC1_000001"});
  // Called without a save after it, so the refresh checked below comes from the import itself.
  mail_->ImportMailDataFromTxt(m, Received(Header(), {"Unread #$# 1"}));
  EXPECT_TRUE(m.UnRead());
  EXPECT_TRUE(NamedAs(m, "kxUnread", 2).ToBool());
  // Compared with the folder's live count rather than a fixed number, since another unread mail
  // lies in it too.
  EXPECT_EQ(wrapper->UnreadItemsCnt(), s_.projects.UnReadItemCount());
  EXPECT_NE(wrapper->UnreadItemsCnt(), 99);

  // With the read state not synced the count is left alone.
  g_->settings.SyncMailUnreadFlag = false;
  wrapper->UnreadItemsCnt(99);
  Apply(Mail({.id = "PC1_000002"}), {"Unread #$# 1"});
  EXPECT_EQ(wrapper->UnreadItemsCnt(), 99);
}

// Two conditions decide: the reminder setting must be on, and under 2003 the item must not be a
// post. A mail under 2003 still gets its reminder line.
TEST_F(MailProcessorTest, ReminderLinesApplyOnlyWhereRemindersTravel) {
  struct Case {
    const char* name;
    bool sync;
    int32_t year;
    bool post;
    bool applied;
  };
  const Case cases[] = {
      {"synced", true, 2013, false, true},
      {"not synced", false, 2013, false, false},
      {"a mail under 2003", true, 2003, false, true},
      {"a post under 2003", true, 2003, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_->settings.SyncEmailReminders = c.sync;
    g_->outlookYear = c.year;
    const ol::mapi::Message m = Mail({.id = "PC1_000001", .post = c.post});
    Apply(m, {"ReminderPlaySound #$# 1"});
    EXPECT_EQ(m.Get("ReminderPlaySound").ToBool(), c.applied);
    m.Delete();
  }
}

TEST_F(MailProcessorTest, AFileOfTheHeaderAloneAppliesNothingAndAFailingLineStopsTheRest) {
  const ol::mapi::Message m = Mail({.id = "PC1_000001"});
  // ErrorOf gives 0 when nothing was thrown, so a file without lines is no error.
  EXPECT_EQ(os::testing::ErrorOf([&] { mail_->ImportMailDataFromTxt(m, Received(Header(), {})); }),
            0);
  EXPECT_EQ(m.Subject(), "Hello");

  // Plants error 5 on a write to this one item, which the MessageClass line then runs into.
  w_.Faults().Fail(ol::Op::Write, 5, 1, m.EntryID());
  const int32_t err = os::testing::ErrorOf([&] {
    mail_->ImportMailDataFromTxt(
        m, Received(Header(), {"MessageClass #$# IPM.Note.X", "Subject #$# Later"}));
  });
  // The error must reach the caller; it is logged on the way, once with the property and its value
  // and once with the item's subject.
  EXPECT_EQ(err, 5);
  EXPECT_EQ(m.Subject(), "Hello") << "the lines after the failing one wait";
  EXPECT_THAT(LogWith("clsMailProc.UpdateProperty: error# 5 not displayed when updating propery "
                      "MessageClass with value: IPM.Note.X"),
              SizeIs(1));
  EXPECT_THAT(LogWith("clsMailProc.ImportMailDataFromTxt: error# 5 for Hello"), SizeIs(1));
}

// The bare mail has no body or category, and its icon is 1, so those three get no mirror. Its
// subject is mirrored without the outer blanks, and kxUnread is written although the mail is read.
TEST_F(MailProcessorTest, MirrorsAreWrittenOnlyForWhatTheItemHas) {
  const ol::mapi::Message bare = Mail({.subject = "  Hi  ", .id = "PC1_000001"});
  ol::mapi::Utils(machine_).HrSetOneProp(bare, testing::kTagIcon, Variant(int32_t{1}), true);
  mail_->SetPropsInNamedProps(bare);
  bare.Save();
  EXPECT_EQ(Named(bare, "kxSubject"), "Hi");
  EXPECT_TRUE(HasNamed(bare, "kxUnread"));
  EXPECT_FALSE(HasNamed(bare, "kxBodyCheckSum"));
  EXPECT_FALSE(HasNamed(bare, "kxCategories"));
  EXPECT_FALSE(HasNamed(bare, "kxIconID"));

  const ol::mapi::Message full = Mail({.id = "PC1_000002", .unread = true});
  full.Body("  text  ");
  // TovimerNew is left out of the mirror, which keeps "Work" alone.
  full.Categories("Work; TovimerNew");
  full.Save();
  ol::mapi::Utils(machine_).HrSetOneProp(full, testing::kTagIcon, Variant(int32_t{261}), true);
  mail_->SetPropsInNamedProps(full);
  full.Save();
  // The checksum is taken over the trimmed body: "  text  " counts as "text".
  EXPECT_EQ(Named(full, "kxBodyCheckSum"), std::to_string(kxStrChecksum("text")));
  EXPECT_EQ(Named(full, "kxCategories"), "Work");
  EXPECT_EQ(NamedAs(full, "kxIconID", 4).ToInt32(), 261);
  EXPECT_TRUE(NamedAs(full, "kxUnread", 2).ToBool());
}

// ---------------------------------------------------------------------------
// Read state

class MailReadStateTest : public MailProcessorTest {
 protected:
  MailReadStateTest() {
    g_->settings.SyncMailUnreadFlag = true;
    g_->gbHasSyncFlds = true;
    // The folder's changes arrive at its parent's wrapper.
    FolderMonitorTesting::Wrap(fldmon(), s_.inbox);
    wrapper_ = FolderWrapper();
  }
  // Unread mails, their mirrors as last sent; the wrapper knows the count.
  std::vector<ol::mapi::Message> Unread(int n) {
    std::vector<ol::mapi::Message> out;
    for (int i = 1; i <= n; ++i) {
      const ol::mapi::Message m =
          Mail({.subject = "Mail " + std::to_string(i),
                .id = "PC1_0001" + std::string(i < 10 ? "0" : "") + std::to_string(i),
                .unread = true});
      // Writes the unread state into the mirror, so that a later read change differs from it and
      // can be noticed.
      mail_->SetPropsInNamedProps(m);
      m.Save();
      out.push_back(m);
    }
    // The events from creating the mails must be done before the count is set, or they could still
    // act during the test proper.
    machine_.loop().RunPending();
    wrapper_->UnreadItemsCnt(s_.projects.UnReadItemCount());
    return out;
  }
  // The text a partner's "all read" carries to name the projects folder.
  std::string AllRead() { return fldmon().CreateFolderPathAndType(s_.projects, false); }

  std::shared_ptr<clsFolder> wrapper_;
};

// Both sides of the change are checked: the folder, its count and the mirrors show everything
// read, and no file goes to PC2 or PC3, neither from the events nor from a later look at each
// mail.
TEST_F(MailReadStateTest, APartnersAllReadMarksTheFolderReadAndSendsNothingBack) {
  const auto mails = Unread(40);
  ASSERT_EQ(s_.projects.UnReadItemCount(), 40);
  mail_->pmsgSetAllItemsRead(AllRead(), *pc2_);
  machine_.loop().RunPending();

  EXPECT_EQ(s_.projects.UnReadItemCount(), 0);
  EXPECT_EQ(wrapper_->UnreadItemsCnt(), 0);
  // Left on, the flag would make the folder ignore the user's own read changes from then on.
  EXPECT_FALSE(g_->gbSettingAllRead);
  for (const auto& m : mails) EXPECT_FALSE(NamedAs(m, "kxUnread", 2).ToBool()) << m.Subject();
  for (const char* p : {"PC2", "PC3"}) EXPECT_THAT(Files(p), IsEmpty()) << p;
  // Nor does the change test find a read change on them.
  for (const auto& m : mails) mail_->CreateMailDataFiles(m, s_.projects, false, 1, nullptr);
  for (const char* p : {"PC2", "PC3"}) EXPECT_THAT(Files(p), IsEmpty()) << p;
}

TEST_F(MailReadStateTest, AnAllReadFromAPartnerNotSharingTheFolderChangesNothing) {
  Unread(3);
  // Two ways to be turned away: a partner that doesn't share a folder that exists, and a sharing
  // partner naming a folder that doesn't. Both end in the same log line.
  mail_->pmsgSetAllItemsRead(AllRead(), *pc4_);
  mail_->pmsgSetAllItemsRead("Personal Folders0#$Nowhere0#*PC1_F000999", *pc2_);
  EXPECT_EQ(s_.projects.UnReadItemCount(), 3);
  EXPECT_THAT(LogWith("clsMailProc.pmsgSetAllItemsRead: folder from msg not found; msg: "),
              SizeIs(2));
}

// Pins the limit from both sides: 16 read changes go out as a single MAIRAL, 15 as one file per
// mail.
TEST_F(MailReadStateTest, SixteenMarkedReadAtOnceTravelAsOneAllReadFifteenAsTheirOwnLines) {
  for (const int n : {16, 15}) {
    SCOPED_TRACE(n);
    for (const ol::mapi::Message& m : s_.projects.Items()) m.Delete();
    // Removes what the round before left for the partners, so that the counts below belong to this
    // round alone.
    for (const char* p : {"PC2", "PC3"})
      for (const std::string& f : Files(p))
        std::filesystem::remove(tmp_.path() / "server" / "PC1" / p / f);
    const auto mails = Unread(n);
    // The mails are all changed first and saved afterwards, and the events run only after the last
    // save, so the changes arrive as one batch.
    for (const auto& m : mails) m.UnRead(false);
    for (const auto& m : mails) m.Save();
    machine_.loop().RunPending();
    // With 16 mails this must add nothing to the MAIRAL already written; with 15 the single files
    // are expected.
    for (const auto& m : mails) mail_->CreateMailDataFiles(m, s_.projects, false, 1, nullptr);

    std::vector<std::string> types = Types("PC2");
    if (n == 16) {
      EXPECT_THAT(types, ElementsAre("MAIRAL"));
      // PC4 must get no all-read for this folder.
      EXPECT_THAT(Types("PC4"), IsEmpty());
    } else {
      EXPECT_THAT(types, SizeIs(15));
      EXPECT_THAT(types, Contains("MAIUPD"));
      EXPECT_THAT(Content("PC2", Files("PC2").back()), HasSubstr("\r\nUnread #$# 0"));
    }
  }
}

TEST_F(MailReadStateTest, ResettingTheMirrorsWritesOnlyWhereOneIsSet) {
  const ol::mapi::Folder empty = w_.User().AddFolder(s_.inbox, "Empty");
  mail_->ResetAllUnreadItemProps(empty);

  const ol::mapi::Message read = Mail({.id = "PC1_000001"});
  mail_->SetPropsInNamedProps(read);
  read.Save();
  const Date before = read.LastModificationTime();
  // Moves the clock on, so that any write to the mail would show as a later modification time.
  lan_.Advance(60000);
  mail_->ResetAllUnreadItemProps(s_.projects);
  EXPECT_EQ(read.LastModificationTime(), before);

  const ol::mapi::Message unread = Mail({.id = "PC1_000002", .unread = true});
  mail_->SetPropsInNamedProps(unread);
  unread.Save();
  mail_->ResetAllUnreadItemProps(s_.projects);
  // The first mail's mirror was already false and must stay unwritten in this second pass too,
  // although the folder now holds one that is reset.
  EXPECT_FALSE(NamedAs(unread, "kxUnread", 2).ToBool());
  EXPECT_EQ(read.LastModificationTime(), before);
}

}  // namespace
}  // namespace tov
