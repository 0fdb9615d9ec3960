/*
 * Drives the mail import from end to end: the real writer turns a mail into files for PC2, the
 * fixture lays them where a message received from PC2 would lie, and the import runs on that path.
 * A test first writes the message, which removes the source item, then sets up whatever should
 * already be here, arms faults or notice clicks, and imports. Outcomes are read from the folders,
 * the log, the notices shown and the raised code: 0 for a finished message, 890 for one that
 * waits, and 900, 910 or 920 for a refused one. The settings and sync globals in g_ outlive a
 * single import, so tests with several cases reset the ones that matter.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/mail/Mail_testing.h"
#include "engine/protocol/clsRemDataProcessor.h"
#include "platform/core/Text.h"
#include "platform/forms/Forms_testing.h"
#include "platform/ol/MapiErrors.h"
#include "platform/os/Machine_testing.h"

namespace tov {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::UnorderedElementsAre;

constexpr int32_t kFailed = static_cast<int32_t>(ol::hr::kCallFailed);

// The notices are real windows the person closes.
class MailImportTest : public testing::MailWorldTest {
 protected:
  // Both options start off so that imported items carry no marker categories and no forced unread
  // state; the tests about these switch them on themselves.
  MailImportTest() : MailWorldTest(true) {
    g_->goRemDataProc = std::make_shared<clsRemDataProcessor>(*g_);
    g_->settings.UseTovimerCats = false;
    g_->settings.MarkMailUnread = false;
  }
  // This body runs before the base destructor, so the folder reference and the processor are let
  // go while the base's members still exist.
  ~MailImportTest() override {
    g_->goSyncFld = ol::mapi::Folder();
    g_->goRemDataProc.reset();
  }

  // What the real writer makes of the item for PC2, put where a message
  // from PC2 lies: the path of its text file (its item file beside it).
  // The item itself is removed.
  std::string Sent(const ol::mapi::Message& m, const ol::mapi::Folder& folder,
                   int32_t action = clsMail::kNew) {
    namespace fs = std::filesystem;
    const fs::path out = tmp_.path() / "server" / "PC1" / "PC2";
    // Files of an earlier call would otherwise be picked up by the copy loop below and mixed with
    // those of this mail.
    for (const auto& e : fs::directory_iterator(out)) fs::remove(e.path());
    const clsMailProcessor::PartnerComps to{pc2_};
    mail_->CreateMailDataFiles(m, folder, false, action, &to);
    // The counter gives every message its own name; copy_file fails on a target that exists, and a
    // test may hold several messages at once.
    const std::string path = "C:\\In\\" + std::to_string(100000 + ++files_) + ".txt";
    const fs::path in = machine_.files().Resolve(path);
    for (const auto& e : fs::directory_iterator(out)) {
      // The text file and the item file get the same stem, 100001.txt and 100001.msg for example,
      // which is how the two stay a pair. Other files of the writer are left out.
      const std::string ext = e.path().extension().string();
      if (ext == ".txt" || ext == ".msg")
        fs::copy_file(e.path(), fs::path(in).replace_extension(ext));
    }
    EXPECT_TRUE(fs::exists(in)) << "no message written";
    // Removed after the files are written, because an item left here with the same ID would count
    // as a match and change what the import does.
    m.Delete();
    return path;
  }
  std::string Sent(const ol::mapi::Message& m, int32_t action = clsMail::kNew) {
    return Sent(m, s_.projects, action);
  }
  // A mail of the folder as written for PC2, the mail gone from here.
  std::string SentMail(MailSpec spec, const ol::mapi::Folder* folder = nullptr,
                       int32_t action = clsMail::kNew) {
    // A null folder means Projects. The same folder is used to make the mail and to write it, so
    // the header names the place the import should choose.
    const ol::mapi::Folder& f = folder ? *folder : s_.projects;
    return Sent(Mail(spec, &f), f, action);
  }
  std::string FirstLine(const std::string& path) {
    os::TextFile in(machine_.files(), path, os::TextFile::Mode::Input);
    std::string line = in.LineInput();
    in.Close();
    return line;
  }
  // Rewrites the header's fields (after the type) and, when given, its type.
  void Edit(const std::string& path, const std::function<void(std::vector<std::string>&)>& edit) {
    // The header line is a six-character type, "#$", then fields joined by "#%". For
    // "MAIUPD#$SYN#$PC2_000001#$-#%M#$..." the type is the first 6 characters, the data start at
    // 8, and field 0 is "SYN#$PC2_000001#$-". The callback may add or change fields; the line is
    // joined again from whatever it leaves, and the lines after the header are written back
    // unchanged.
    std::vector<std::string> lines;
    {
      // The inner block ends the reading file before the same path is opened for output.
      os::TextFile in(machine_.files(), path, os::TextFile::Mode::Input);
      while (!in.Eof()) lines.push_back(in.LineInput());
      in.Close();
    }
    const std::string type = lines[0].substr(0, 6);
    std::vector<std::string> fields = kxSplit(*g_, lines[0].substr(8), "#%");
    edit(fields);
    std::string data;
    for (size_t i = 0; i < fields.size(); ++i) data += (i ? "#%" : "") + fields[i];
    lines[0] = type + "#$" + data;
    os::TextFile out(machine_.files(), path, os::TextFile::Mode::Output);
    for (const std::string& line : lines) out.Print(line);
    out.Close();
  }
  // Sets one part of a header field split on "#$".
  static void SetPart(std::vector<std::string>& fields, size_t field, size_t part,
                      const std::string& value) {
    // Parts are numbered from 0 and empty ones count: "M#$#$Bob#$Hi#$" has five, with the subject
    // "Hi" as part 3. A part that does not exist makes at() throw instead of silently growing the
    // field. The value is not escaped, so it may bring separators of its own.
    std::vector<std::string> parts;
    std::string rest = fields[field];
    for (size_t at = rest.find("#$"); at != std::string::npos; at = rest.find("#$")) {
      parts.push_back(rest.substr(0, at));
      rest = rest.substr(at + 2);
    }
    parts.push_back(rest);
    parts.at(part) = value;
    std::string joined;
    for (size_t i = 0; i < parts.size(); ++i) joined += (i ? "#$" : "") + parts[i];
    fields[field] = joined;
  }
  // What the import raised, as the dispatcher gets it; 0 when it ended
  // normally.
  int32_t Import(const std::string& type, const std::string& path, clsComputer* from = nullptr) {
    // Cuts the header at its first "#$" and hands over what follows. The type comes from the
    // caller and not from the file, so a message written as a new mail can be imported as SYNMAI,
    // SYNWMA or another type without editing it. Without a sender given, the message comes from
    // PC2.
    const std::string line = FirstLine(path);
    const std::string data = line.substr(line.find("#$") + 2);
    return os::testing::ErrorOf(
        [&] { mail_->pmsgImportMsgFile(type, data, path, from ? *from : *pc2_); });
  }
  // The next n notices are read and closed.
  void Closes(int n = 1) {
    // Queues the clicks ahead of time, so it has to be called before the import that shows the
    // notice.
    for (int i = 0; i < n; ++i) user_.On("frmMessage").Click("cmdOk");
  }
  // Covers the whole test so far, not just the last import; a second import that adds no notice
  // leaves the count as it was.
  std::vector<std::string> Notices() {
    std::vector<std::string> out;
    for (const auto& r : user_.ShownNamed("frmMessage")) out.push_back(r.Text("lblMessage"));
    return out;
  }
  // The folder's items as "subject|ID".
  std::vector<std::string> In(const ol::mapi::Folder& f) {
    // An item without an ID shows as "Here|", with nothing after the bar, which the expected lists
    // rely on.
    std::vector<std::string> out;
    for (const ol::mapi::Message& m : f.Items())
      out.push_back(m.Subject() + "|" + Named(m, "kxSCid"));
    return out;
  }
  // Gives the first item with the ID, or an empty message when there is none; callers test
  // IsNothing before they read from it.
  ol::mapi::Message ByID(const ol::mapi::Folder& f, const std::string& id) {
    for (const ol::mapi::Message& m : f.Items())
      if (Named(m, "kxSCid") == id) return m;
    return {};
  }
  void Clear(const ol::mapi::Folder& f) {
    // The items are gathered first because deleting while walking the folder would change the
    // collection under the loop.
    std::vector<ol::mapi::Message> all;
    for (const ol::mapi::Message& m : f.Items()) all.push_back(m);
    for (const ol::mapi::Message& m : all) m.Delete();
  }

  forms::testing::ScriptedUi user_{machine_};
};

// The folder ID in the header and the sender decide together: a known folder not synced with the
// sender raises 910, an unknown ID 900, and neither leaves an item behind.
TEST_F(MailImportTest, TheFolderIsTheOneSyncedWithTheSender) {
  // Synced with the sender.
  EXPECT_EQ(Import("MAINEW", SentMail({.subject = "Hi", .id = "PC2_000001"})), 0);
  EXPECT_THAT(In(s_.projects), ElementsAre("Hi|PC2_000001"));

  // Synced with other partners only, or an unknown folder ID.
  const struct {
    const char* what;
    const char* fld_id;
    bool from_pc4;
    int32_t result;
  } cases[] = {
      {"a partner the folder is not synced with", "PC1_F000007", true, 910},
      {"a folder ID not here", "PC1_F000099", false, 900},
      {"an invalid folder ID", "--", false, 900},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string txt = SentMail({.subject = "Other", .id = "PC2_000002"});
    // Replaces what follows "#*" in field 2 and keeps the folder path before it:
    // "...Projects0#*PC1_F000007" becomes "...Projects0#*PC1_F000099". In the first case the ID
    // stays the real one and the sender PC4 makes the difference.
    Edit(txt, [&](auto& f) { f[2] = f[2].substr(0, f[2].find("#*") + 2) + c.fld_id; });
    Closes();  // the folder monitor's notice
    EXPECT_EQ(Import("MAINEW", txt, c.from_pc4 ? pc4_.get() : nullptr), c.result);
    EXPECT_THAT(In(s_.projects), ElementsAre("Hi|PC2_000001"));
  }

  // Merge data of a folder not here wait, until the retries are used up.
  const std::string merge = SentMail({.subject = "Merged", .id = "PC2_000003"});
  Edit(merge, [&](auto& f) { f[2] = f[2].substr(0, f[2].find("#*") + 2) + "PC1_F000099"; });
  // Merge data get 890 here where a new mail with the same unknown folder gets 900: they are kept
  // for another try.
  EXPECT_EQ(Import("SYNWMA", merge), 890);
  // A later reading run, its retries used up.
  g_->registry->SetLongValue(os::HKEY_CURRENT_USER, g_->settingsKey, "MailMergeMsg", 2);
  // The count goes into the registry before the new processor is made and started. The same file
  // that waited with 890 is then given up with 920.
  g_->goRemDataProc = std::make_shared<clsRemDataProcessor>(*g_);
  g_->goRemDataProc->Start();
  EXPECT_EQ(Import("SYNWMA", merge), 920);
  // Ends the timer, so the rest of the test runs without remaining-data work in between.
  g_->KillTimerForProc("ProcRemData");
  EXPECT_THAT(In(s_.projects), ElementsAre("Hi|PC2_000001"));

  // Sync data fix the folder for the rest of the folder's sync.
  EXPECT_TRUE(g_->goSyncFld.IsNothing());
  // The folder counts as empty at its sync begin, and no sync folder is set yet, so the import has
  // to find it from the header and store it in goSyncFld.
  g_->gbSyncFldWasEmpty = true;
  EXPECT_EQ(Import("SYNMAI", SentMail({.subject = "Synced", .id = "PC2_000004"})), 0);
  EXPECT_EQ(g_->goSyncFld.EntryID(), s_.projects.EntryID());
  EXPECT_THAT(LogWith("clsMailProc.pmsgImpMsgFile: folder to import set to Projects from "
                      "folderpath"),
              SizeIs(1));
  EXPECT_EQ(g_->giSyncItemsImported, 1);
  EXPECT_THAT(In(s_.projects), UnorderedElementsAre("Hi|PC2_000001", "Synced|PC2_000004"));
}

// One fault at a time is put into a header that was right as written. Inbox is checked along with
// Projects because new mails are made there before they are moved.
TEST_F(MailImportTest, HeadersOfAnotherShapeAreRefused) {
  // A proper header has eight fields, and field 1 has five parts. Adding "#$more" makes six parts.
  // The subject "a#%b" goes in as one part, but once the line is joined its "#%" reads as a field
  // border and gives nine fields.
  const struct {
    const char* what;
    std::function<void(std::vector<std::string>&)> edit;
  } cases[] = {
      {"a ninth field", [](auto& f) { f.push_back("x"); }},
      {"field 1 of six parts", [](auto& f) { f[1] += "#$more"; }},
      {"no folder ID", [](auto& f) { f[2] = f[2].substr(0, f[2].find("#*")); }},
      {"a subject that holds the field separator", [](auto& f) { SetPart(f, 1, 3, "a#%b"); }},
      {"a duplicate flag that is no Boolean", [](auto& f) { f[3] = "maybe"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string txt = SentMail({.subject = "Hi", .id = "PC2_000001"});
    Edit(txt, c.edit);
    EXPECT_EQ(Import("MAINEW", txt), 900);
    EXPECT_THAT(In(s_.projects), IsEmpty());
    EXPECT_THAT(In(s_.inbox), IsEmpty());
  }
}

// Where two IDs meet on a logical match outside Drafts, the smaller one stays: PC1_000009 here is
// kept against the received PC2_000001, while PC3_000001 gives way to it. An item that already has
// the received ID is replaced by a new mail but left alone by compare data.
TEST_F(MailImportTest, AMatchHereGetsTheIDOrIsReplaced) {
  // The received mail "Hi" with ID PC2_000001 and message ID <a@x>; the
  // item here matches it by its ID or by the message ID alone.
  const struct {
    const char* what;
    const char* type;
    bool drafts;      // into Drafts, else Projects
    bool sync_empty;  // SYNMAI: the folder was empty at its sync begin
    const char* id;   // of the item here; none: it matches by message ID
    // The subject tells which item survived: "Here" is the one that was in the folder, "Hi" the
    // received one.
    std::vector<std::string> after;
    int32_t result = 0;
  } cases[] = {
      {"sync data into a folder empty at its begin: no search",
       "SYNMAI",
       false,
       true,
       "",
       {"Here|", "Hi|PC2_000001"}},
      {"sync data adopt the match", "SYNMAI", false, false, "", {"Here|PC2_000001"}},
      {"a logical match outside Drafts gets the ID",
       "MAINEW",
       false,
       false,
       "",
       {"Here|PC2_000001"}},
      {"a logical match with a smaller ID of its own keeps it",
       "MAINEW",
       false,
       false,
       "PC1_000009",
       {"Here|PC1_000009"}},
      {"a logical match with a larger ID of its own gets the received one",
       "MAINEW",
       false,
       false,
       "PC3_000001",
       {"Here|PC2_000001"}},
      {"a logical match in Drafts is replaced", "MAINEW", true, false, "", {"Hi|PC2_000001"}},
      {"an item of the ID is replaced", "MAINEW", false, false, "PC2_000001", {"Hi|PC2_000001"}},
      {"an item of the ID met by compare data",
       "CPNWMA",
       false,
       false,
       "PC2_000001",
       {"Here|PC2_000001"},
       900},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ol::mapi::Folder& folder = c.drafts ? s_.drafts : s_.projects;
    Clear(folder);
    // Sync data set this folder and it would stay fixed for the next case, so it is emptied each
    // time round.
    g_->goSyncFld = ol::mapi::Folder();
    g_->gbSyncFldWasEmpty = c.sync_empty;
    // The message is written first: "Hi" is gone again before "Here" is made with the same message
    // ID, so the import meets a single match.
    const std::string txt =
        SentMail({.subject = "Hi", .id = "PC2_000001", .message_id = "<a@x>"}, &folder);
    Mail({.subject = "Here", .id = c.id, .message_id = "<a@x>"}, &folder);
    EXPECT_EQ(Import(c.type, txt), c.result);
    EXPECT_THAT(In(folder), ::testing::UnorderedElementsAreArray(c.after));
    EXPECT_THAT(In(s_.inbox), IsEmpty());
  }
  // Counted over the whole table: three cases end as "Here|PC2_000001", yet this entry is written
  // once.
  EXPECT_THAT(LogWith("clsMailProc.pmsgImpMsgFile: item already in folder. ID: PC2_000001 set in "
                      "item: Here"),
              SizeIs(1));
}

TEST_F(MailImportTest, AdoptedSyncDataTakeTheReadStateAndMirrors) {
  // Has to be on before the mail is written, since the writer puts "-" into field 6 when it is
  // off; here the field says "1" for unread.
  g_->settings.SyncMailUnreadFlag = true;
  g_->goSyncFld = s_.projects;
  const ol::mapi::Message m = Mail({.subject = "Here", .message_id = "<a@x>"});
  const std::string txt =
      SentMail({.subject = "Hi", .id = "PC2_000001", .message_id = "<a@x>", .unread = true});
  Edit(txt, [](auto& f) { EXPECT_EQ(f[6], "1"); });
  EXPECT_EQ(Import("SYNMAI", txt), 0);
  // Read from the item that was here before the import, which shows that it was changed in place.
  // Its own subject stays "Here", and kxSubject mirrors that one, not the received "Hi".
  EXPECT_EQ(Named(m, "kxSCid"), "PC2_000001");
  EXPECT_EQ(Named(m, "kxFldID"), "PC1_F000007");
  EXPECT_TRUE(m.UnRead());
  EXPECT_TRUE(NamedAs(m, "kxUnread", 2).ToBool());
  EXPECT_EQ(Named(m, "kxSubject"), "Here");
  EXPECT_EQ(g_->giSyncItemsImported, 1);
}

TEST_F(MailImportTest, AReplacementLeavesOneItemWhateverStopsIt) {
  const std::string txt = SentMail({.subject = "New", .id = "PC2_000001"});
  const ol::mapi::Message old = Mail({.subject = "Old", .id = "PC2_000001"});

  // The old item cannot go: the received one goes instead (the failure is
  // reported and the message refused).
  w_.Faults().Fail(ol::Op::Delete, kFailed, 1, old.EntryID());
  EXPECT_EQ(Import("MAINEW", txt), 900);
  EXPECT_THAT(In(s_.projects), ElementsAre("Old|PC2_000001"));
  EXPECT_THAT(In(s_.inbox), IsEmpty());

  // A stop between the two left the received copy, marked, beside the old.
  const ol::mapi::Message left = Mail({.subject = "New", .id = "PC2_000001"});
  // The mark tells an unfinished copy from a real second item. Two unmarked items with one ID
  // would stop the import, as TwoItemsWithTheIDImportNothing shows; the marked one is removed and
  // the import goes on.
  SetNamed(left, "kxImportOpen", Variant(true), 2);
  EXPECT_EQ(Import("MAINEW", txt), 0);
  EXPECT_THAT(In(s_.projects), ElementsAre("New|PC2_000001"));
  EXPECT_FALSE(NamedAs(ByID(s_.projects, "PC2_000001"), "kxImportOpen", 2).ToBool());
  EXPECT_THAT(LogWith("copy left by an unfinished import removed: New"), SizeIs(1));
}

TEST_F(MailImportTest, AnUpdateOfAMailNotHereWaitsIsDroppedOrImportedAsNew) {
  // Lines of a changed mail: the item file is not written for them.
  const ol::mapi::Message m = Mail({.subject = "Hi", .id = "PC2_000001"});
  // The header ends with the current time, which makes the message a recent one; that and the
  // second partner are why it waits at first.
  const std::string lines = Received(
      "MAIUPD#$SYN#$PC2_000001#$-#%M#$#$Bob#$Hi#$#%Personal Folders0#$Inbox0#$Projects0#*"
      "PC1_F000007#%False#%0#%IPM.Note#%-#%" +
          os::date::FormatFixed(machine_.clock().Now()),
      {"Categories #$# Work"});
  m.Delete();
  // Two partners and a recent message: another may still bring the mail.
  EXPECT_EQ(Import("MAIUPD", lines), 890);
  EXPECT_THAT(In(s_.projects), IsEmpty());

  // With the sender as the only partner left, nobody else can bring the mail, so waiting would be
  // pointless and the import ends with 0.
  SyncWith(s_.projects, {"PC2"});
  EXPECT_EQ(Import("MAIUPD", lines), 0);
  EXPECT_THAT(In(s_.projects), IsEmpty()) << "the lines are dropped";

  // The same type with an item file beside it holds the complete mail, so a missing item can be
  // made from it.
  EXPECT_EQ(
      Import("MAIUPD", SentMail({.subject = "Hi", .id = "PC2_000001"}, nullptr, clsMail::kNew)), 0);
  EXPECT_THAT(In(s_.projects), ElementsAre("Hi|PC2_000001"));
  EXPECT_THAT(LogWith("clsMailProc.pmsgImportMsgFile: item will be imported as new email/post"),
              SizeIs(1));

  // Lines of a mail here by ID are applied to it.
  EXPECT_EQ(Import("MAIUPD", lines), 0);
  EXPECT_EQ(ByID(s_.projects, "PC2_000001").Categories(), "Work");
}

TEST_F(MailImportTest, AMailIsMadeInTheInboxAndMovedIntoItsFolder) {
  // Made by hand instead of through SentMail, so the body can be set and saved before the files
  // are written.
  const ol::mapi::Message src = Mail({.subject = "Hi", .id = "PC2_000001"});
  src.Body("the figures");
  src.Save();
  EXPECT_EQ(Import("MAINEW", Sent(src)), 0);
  const ol::mapi::Message m = ByID(s_.projects, "PC2_000001");
  ASSERT_FALSE(m.IsNothing());
  EXPECT_EQ(m.MessageClass(), "IPM.Note");
  EXPECT_EQ(ol::mapi::Utils(machine_).GetOneProp(m, testing::kTagIcon).ToInt32(), 256);
  EXPECT_EQ(m.Body(), "the figures");
  EXPECT_EQ(Named(m, "kxFldID"), "PC1_F000007");
  EXPECT_EQ(Named(m, "kxSubject"), "Hi");
  // The mark for an unfinished import must be gone from the finished item; left on, a later import
  // of this ID could take the mail for a leftover copy.
  EXPECT_FALSE(NamedAs(m, "kxImportOpen", 2).ToBool());
  EXPECT_THAT(In(s_.inbox), IsEmpty());
  EXPECT_FALSE(g_->gbMovingItem);
  EXPECT_THAT(LogWith("clsMailProc.pmsgImportMsgFile: PC2_000001 Hi imported in fld: Projects"),
              SizeIs(1));

  // A post for a calendar is made there with the calendar's own kind.
  EXPECT_EQ(Import("MAINEW",
                   SentMail({.subject = "Note", .id = "PC2_000002", .post = true}, &s_.calendar)),
            0);
  const ol::mapi::Message post = ByID(s_.calendar, "PC2_000002");
  ASSERT_FALSE(post.IsNothing());
  EXPECT_EQ(post.MessageClass(), "IPM.Post");
  EXPECT_THAT(LogWith("Post item will be imported in NON-mailfolder Calendar"), SizeIs(1));
}

TEST_F(MailImportTest, AMailForDraftsLeavesTheOutbox) {
  // The queued mail has the same ID as the received one, and that is what links them: once the
  // mail is back in Drafts it must not also remain in Outbox.
  const ol::mapi::Message queued = Mail({.subject = "Hi", .id = "PC2_000001"}, &s_.outbox);
  EXPECT_EQ(Import("MAINEW", SentMail({.subject = "Hi", .id = "PC2_000001"}, &s_.drafts)), 0);
  EXPECT_THAT(In(s_.drafts), ElementsAre("Hi|PC2_000001"));
  EXPECT_THAT(In(s_.outbox), IsEmpty());
  EXPECT_THAT(In(s_.inbox), IsEmpty());
}

// Without a state in the header, a new mail becomes unread, while requested mails, duplicates and
// calendar posts end up read although their item files say unread. A "0" or "1" in field 6 decides
// for itself when the sync option is on.
TEST_F(MailImportTest, TheReadStateFollowsTheOptions) {
  // "MarkMailUnread" on; with "SyncMailUnreadFlag" the header's state wins
  // over the item file's (which says unread).
  const struct {
    const char* what;
    const char* type;
    bool post_in_calendar;
    const char* field6;  // nullptr: as written ("-")
    bool unread;         // afterwards
  } cases[] = {
      {"a new mail", "MAINEW", false, nullptr, true},
      {"an answer to a request", "MAIREQ", false, nullptr, false},
      {"a duplicate", "MAIDCP", false, nullptr, false},
      {"a post in a calendar", "MAINEW", true, nullptr, false},
      {"read where it was sent from", "MAINEW", false, "0", false},
      {"unread where it was sent from", "MAINEW", false, "1", true},
  };
  g_->settings.MarkMailUnread = true;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Off while the mail is written, so field 6 comes out as "-" and the case can put its own
    // value there. The option is switched on further down for the import alone.
    g_->settings.SyncMailUnreadFlag = false;
    // A fresh ID per case, PC2_000001 to PC2_000006, keeps the items of earlier cases from
    // matching, so the folder need not be cleared.
    const std::string id = "PC2_00000" + std::to_string(++n);
    const ol::mapi::Folder& folder = c.post_in_calendar ? s_.calendar : s_.projects;
    const std::string txt = SentMail(
        {.subject = c.what, .id = id, .unread = true, .post = c.post_in_calendar}, &folder);
    Edit(txt, [&](auto& f) {
      EXPECT_EQ(f[6], "-");
      if (c.field6) f[6] = c.field6;
    });
    g_->settings.SyncMailUnreadFlag = c.field6 != nullptr;
    EXPECT_EQ(Import(c.type, txt), 0);
    const ol::mapi::Message m = ByID(folder, id);
    ASSERT_FALSE(m.IsNothing());
    EXPECT_EQ(m.UnRead(), c.unread);
  }
}

TEST_F(MailImportTest, ReminderMarkerAndFlagComeAsSet) {
  g_->settings.UseTovimerCats = true;
  const ol::mapi::Message src = Mail({.subject = "Hi", .id = "PC2_000001"});
  src.Set("FlagStatus", Variant(int32_t{1}));
  src.ReminderSet(true);
  src.Save();
  const std::string txt = Sent(src);
  // Used to look at the header: the flag status set above must travel as "1" in field 4. The
  // fields are written back as they were.
  Edit(txt, [](auto& f) { EXPECT_EQ(f[4], "1"); });
  EXPECT_EQ(Import("MAINEW", txt), 0);
  const ol::mapi::Message m = ByID(s_.projects, "PC2_000001");
  ASSERT_FALSE(m.IsNothing());
  EXPECT_FALSE(m.ReminderSet()) << "reminders stay where they were set";
  EXPECT_THAT(m.Categories(), HasSubstr("TovimerNew"));
  // Complete with the import's own save, so a stop before the timer loses
  // nothing; the timer sets it once more.
  EXPECT_EQ(m.Get("FlagStatus").ToInt32(), 1);
  const auto& rows = g_->timers().Rows();
  // The row is looked up by name, and its first parameter joins folder ID and mail ID with "*".
  // Firing the timer by hand shows that setting the flag a second time does no harm.
  const auto row = std::find_if(rows.begin(), rows.end(),
                                [](const auto& r) { return r.name == "setflagcomplete"; });
  ASSERT_NE(row, rows.end());
  EXPECT_EQ(row->params[0].ToString(), "PC1_F000007*PC2_000001");
  g_->timers().TimerFired(0, 0, row->timerId.value_or(0), 0);
  EXPECT_EQ(m.Get("FlagStatus").ToInt32(), 1) << "still complete once the timer fired";

  // Reminders that sync travel on.
  g_->settings.SyncEmailReminders = true;
  const ol::mapi::Message src2 = Mail({.subject = "Hi 2", .id = "PC2_000002"});
  src2.ReminderSet(true);
  src2.Save();
  EXPECT_EQ(Import("MAINEW", Sent(src2)), 0);
  EXPECT_TRUE(ByID(s_.projects, "PC2_000002").ReminderSet());

  // Changed lines get the changed marker.
  EXPECT_EQ(
      Import("MAIUPD", Received("MAIUPD#$SYN#$PC2_000002#$-#%M#$#$Bob#$Hi 2#$#%Personal "
                                "Folders0#$Inbox0#$Projects0#*PC1_F000007#%False#%0#%IPM.Note#%-#%",
                                {"Subject #$# Hi 3"})),
      0);
  EXPECT_THAT(ByID(s_.projects, "PC2_000002").Categories(), HasSubstr("TovimerChanged"));
}

// The steps are a save, one more save, then a copy of the item. One failure is cured by the second
// save and two by the copy; when the copy fails too, nothing is left in Drafts or Inbox and 890
// keeps the message.
TEST_F(MailImportTest, FailedSavesAreRetriedThenTheItemIsCopied) {
  // Into Drafts the item is made unsaved: the first save is the import's.
  const struct {
    const char* what;
    int save_failures;
    bool copy_fails;
    int32_t result;
    size_t in_drafts;
  } cases[] = {
      {"a first save fails", 1, false, 0, 1},
      {"two saves fail: the copy stays", 2, false, 0, 1},
      {"two saves and the copy fail: kept for the next reading", 2, true, 890, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Clear(s_.drafts);
    const std::string txt = SentMail({.subject = "Hi", .id = "PC2_000001"}, &s_.drafts);
    // Armed after the message is written, since saves made while preparing the mail would
    // otherwise use up the failures meant for the import.
    w_.Faults().Fail(ol::Op::Save, kFailed, c.save_failures);
    if (c.copy_fails) w_.Faults().Fail(ol::Op::Copy, kFailed, 1);
    EXPECT_EQ(Import("MAINEW", txt), c.result);
    // Drops faults that were not used, so neither the checks nor the next case run into them.
    w_.Faults().Clear();
    EXPECT_THAT(In(s_.drafts), SizeIs(c.in_drafts));
    EXPECT_THAT(In(s_.inbox), IsEmpty());
    if (c.in_drafts == 0) continue;
    const ol::mapi::Message m = ByID(s_.drafts, "PC2_000001");
    ASSERT_FALSE(m.IsNothing());
    EXPECT_EQ(Named(m, "kxFldID"), "PC1_F000008");
    EXPECT_EQ(Named(m, "kxSubject"), "Hi");
    EXPECT_FALSE(m.UnRead());
  }
  // Just the middle case gets through by way of the copy, hence one entry for the three.
  EXPECT_THAT(LogWith("clsMailProc.ImportFromMsgfile: copied email succesfully saved"), SizeIs(1));
}

// Goes through ProcessMessage, which turns the import's outcome into the fate of the files: text
// and item file are both deleted after success and both kept when the message has to wait.
TEST_F(MailImportTest, TheDispatcherDeletesAnImportedMessageAndKeepsAWaitingOne) {
  const std::string done = SentMail({.subject = "Hi", .id = "PC2_000001"});
  g_->goProtProc->ProcessMessage(done, *pc2_);
  EXPECT_THAT(In(s_.projects), ElementsAre("Hi|PC2_000001"));
  EXPECT_FALSE(machine_.files().FileExists(done));
  EXPECT_FALSE(machine_.files().FileExists(MailItemFilePath(done)));

  const std::string waits = SentMail({.subject = "Later", .id = "PC2_000002"});
  {
    // Overwrites the item file with plain text, so the header is still good and the failure comes
    // when the item is read.
    os::TextFile out(machine_.files(), MailItemFilePath(waits), os::TextFile::Mode::Output);
    out.Print("no item file");
    out.Close();
  }
  Closes();  // the item file could not be imported
  g_->goProtProc->ProcessMessage(waits, *pc2_);
  EXPECT_TRUE(machine_.files().FileExists(waits));
  EXPECT_TRUE(machine_.files().FileExists(MailItemFilePath(waits)));
  EXPECT_THAT(In(s_.projects), ElementsAre("Hi|PC2_000001"));
}

TEST_F(MailImportTest, TwoItemsWithTheIDImportNothing) {
  // Written before the two items are made, because writing removes its own source; the folder then
  // holds exactly the two that clash.
  const std::string txt = SentMail({.subject = "Hi", .id = "PC2_000001"});
  Mail({.subject = "One", .id = "PC2_000001"});
  Mail({.subject = "Two", .id = "PC2_000001"});
  Closes();
  // The result is 0 although nothing was imported: the person is told, and the message counts as
  // dealt with instead of being tried again.
  EXPECT_EQ(Import("MAINEW", txt), 0);
  EXPECT_THAT(In(s_.projects), UnorderedElementsAre("One|PC2_000001", "Two|PC2_000001"));
  // Stops the test here if there is no notice, since the checks below index the first one.
  ASSERT_THAT(Notices(), SizeIs(1));
  EXPECT_THAT(Notices()[0], HasSubstr("wants to import an email in folder Projects but detects "
                                      "already two or more e-mails with the same Tovimer ID!"));
  EXPECT_THAT(Notices()[0], HasSubstr("Tovimer ID = PC2_000001"));
  EXPECT_THAT(Notices()[0], HasSubstr("Subject of the existing item in folder Projects: One"));
  EXPECT_THAT(Notices()[0], HasSubstr("Resynchronize this folder"));
}

TEST_F(MailImportTest, ADamagedItemFileIsToldOnceAndLeavesNothing) {
  const std::string txt = SentMail({.subject = "Hi", .id = "PC2_000001"});
  {
    os::TextFile out(machine_.files(), MailItemFilePath(txt), os::TextFile::Mode::Output);
    out.Print("no item file");
    out.Close();
  }
  Closes();
  EXPECT_EQ(Import("MAINEW", txt), 890);
  EXPECT_THAT(Notices(), ElementsAre("Tovimer was unable to import an e-mail which has been "
                                     "received on computer PC2. Tovimer was trying to import "
                                     "e-mail 'Hi' in folder Projects"));
  EXPECT_THAT(In(s_.inbox), IsEmpty());
  EXPECT_THAT(In(s_.projects), IsEmpty());
  EXPECT_TRUE(machine_.files().FileExists(MailItemFilePath(txt)));
  // No click is queued for this second try. It raises 890 again, but the notice count stays at
  // one.
  EXPECT_EQ(Import("MAINEW", txt), 890);
  EXPECT_THAT(Notices(), SizeIs(1)) << "told once";
}

TEST_F(MailImportTest, SyncDataOfAnOlderVersionStopTheFoldersSyncData) {
  const std::string txt = SentMail({.subject = "Hi", .id = "PC2_000001"});
  // Cuts the last part off field 1, so "M#$#$Bob#$Hi#$" becomes "M#$#$Bob#$Hi" with four parts
  // instead of five, which is taken as the shape of an older version.
  Edit(txt, [](auto& f) { f[1] = f[1].substr(0, f[1].rfind("#$")); });
  Closes();
  // Ends with 0, unlike the 900 for a new mail with a wrong part count; gbSkipFldSyncData is set
  // instead, and it concerns the folder's remaining sync data as well as this message.
  EXPECT_EQ(Import("SYNMAI", txt), 0);
  EXPECT_THAT(Notices(), ElementsAre(HasSubstr("data files are created in a previous Tovimer "
                                               "version")));
  EXPECT_TRUE(g_->gbSkipFldSyncData);
  EXPECT_THAT(In(s_.projects), IsEmpty());
}

}  // namespace
}  // namespace tov
