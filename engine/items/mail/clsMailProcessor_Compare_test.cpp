/*
 * Drives the mail compare between computers through its handlers and checks what each list, ask or
 * local find leads to: a question to the user, an ID recorded in CmpIDs.txt, or message files laid
 * down for the partners. The fixture wires a compare run into the globals and gives PC2 and PC3
 * the choice 9, under which a question is shown. Tests queue answers first, then call a handler,
 * then read back the shown questions, the recorded IDs and the message types per partner. Decided
 * items collect in the run's ComparedItemsInRun, so tests that repeat an item depend on what
 * stands there.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/dialogs/ConflictAnswers_testing.h"
#include "engine/dialogs/frmDelOrCreate.h"
#include "engine/items/mail/Mail_testing.h"
#include "engine/items/mail/clsMailProcessor.h"
#include "engine/syncdata/clsCompareRun.h"
#include "platform/forms/Forms_testing.h"
#include "platform/os/Machine_testing.h"

namespace tov {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

// The folder names are parted by "#$"; what follows "#*" is the folder's ID, PC1_F000007, which
// comes back as the first half of each decided-item key.
constexpr const char* kPath = "Personal Folders0#$Inbox0#$Projects0#*PC1_F000007";

class MailCompareTest : public testing::MailWorldTest {
 protected:
  // The compare directory has to exist before a list is handled, since CmpIDs() reads the ID file
  // from it. The run belongs to PC2; PC4 keeps its own choices because only PC2 and PC3 are set to
  // 9 here.
  MailCompareTest() : MailWorldTest(true) {
    compare_dir_ = tmp_.path() / "server" / "PC2" / "PC1" / "Compare";
    std::filesystem::create_directories(compare_dir_);
    pc2_->RemotePathLAN("\\\\SERVER\\ToviServer\\PC2\\PC1");
    pc2_->RemotePath("\\\\SERVER\\ToviServer\\PC2\\PC1");
    run_->Computer(pc2_);
    g_->goCompareRun = run_;
    for (const auto& comp : {pc2_, pc3_}) {
      comp->ChoiceMailNotFound(9);
      comp->ChoiceMailFound(9);
    }
  }
  // The run was built on the globals and the globals hold the run, so the globals let go of it
  // before the fixture's members are destroyed.
  ~MailCompareTest() override { g_->goCompareRun.reset(); }

  // A partner's list of its mail in the folder's compare period.
  std::string List(const std::vector<std::string>& entries, const std::string& path = kPath) {
    // The header names the folder path and then the period, here a lone "-"; Compare() passes the
    // same path and period, so both must be built alike.
    return Received("CMPMAI#$CMP#$PC2#$" + path + "#%-", entries);
  }
  // Fields within an entry are parted by "#%", and the sender and subject by "#$" after the second
  // time: ID, time, time, sender, subject.
  static std::string Entry(const std::string& id, const std::string& sender = "Bob",
                           const std::string& subject = "Hello") {
    return id + "#%7/1/2024 9:00:00 AM#%7/1/2024 9:00:00 AM#$" + sender + "#$" + subject;
  }
  // Gives the error number the handler raised; the tests take 0 to mean that it ended without one.
  int32_t Compare(const std::string& file, clsComputer& from, const std::string& path = kPath) {
    return os::testing::ErrorOf([&] { mail_->pmsgCompareMsgs(path + "#%-", file, from); });
  }
  int32_t Ask(const std::string& data, clsComputer& from) {
    return os::testing::ErrorOf([&] { mail_->pmsgAskMail(data, from); });
  }
  // The IDs the compare ID file holds, in order.
  std::vector<std::string> CmpIDs() {
    // A file that was never written leaves the stream empty, so the result is an empty list and
    // not an error. Tests of refused lists rest on this.
    std::ifstream in(compare_dir_ / "CmpIDs.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> out;
    std::string entry;
    for (char c : text.str()) {
      // A "%" closes an entry and line ends are dropped, so "PC2_000002%PC2_000003%" gives two
      // IDs. Text after the last "%" is not returned.
      if (c == '%') {
        out.push_back(entry);
        entry.clear();
      } else if (c != '\r' && c != '\n') {
        entry += c;
      }
    }
    return out;
  }
  std::vector<std::string> TypesFor(const std::string& partner) { return Types(partner); }

  // With for_run set the answer also stands for the later questions of the same run, so one queued
  // answer can settle several entries.
  struct Answer {
    int32_t choice;
    bool for_run = false;
  };
  forms::testing::ScriptedUi user_{machine_};
  std::shared_ptr<clsCompareRun> run_ = std::make_shared<clsCompareRun>(*g_);
  std::filesystem::path compare_dir_;
  // The user's answers to the next not-found questions, in order.
  void Answers(const std::vector<Answer>& answers) {
    for (const Answer& a : answers) testing::AnswerDelOrCreate(user_, {a.choice, a.for_run});
  }
  // The questions shown since the last ForgetAsked().
  std::vector<forms::testing::ShownRecord> Asked() const {
    // The scripted UI keeps the questions of the whole test, so those counted at the last
    // ForgetAsked() are cut off the front. With three shown before and four now, one is returned.
    std::vector<forms::testing::ShownRecord> all = user_.ShownNamed("frmDelOrCreate");
    all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(asked_before_));
    return all;
  }
  void ForgetAsked() { asked_before_ = user_.ShownNamed("frmDelOrCreate").size(); }
  size_t asked_before_ = 0;
};

// The partner's list, one behaviour a row: what is asked, recorded, sent.
TEST_F(MailCompareTest, APartnersListIsSettledEntryByEntry) {
  // The one mail on this computer. Only the row that lists PC2_000001 finds its entry present; the
  // others name IDs that are not here.
  Mail({.subject = "Here", .id = "PC2_000001"});
  const struct {
    const char* what;
    std::vector<std::string> entries;
    int32_t standing;  // the partner's ChoiceMailNotFound
    std::vector<Answer> answers;
    std::vector<std::string> cmp_ids;
    size_t asked;
    std::vector<std::string> to_pc2, to_pc3;
    std::vector<std::string> calls;
  } rows[] = {
      {"no mail there", {"---"}, 9, {}, {"---"}, 0, {}, {}, {}},
      {"present here: only recorded", {Entry("PC2_000001")}, 9, {}, {"PC2_000001"}, 0, {}, {}, {}},
      {"standing skip",
       {Entry("PC2_000002"), Entry("PC2_000003")},
       2,
       {},
       {"PC2_000002", "PC2_000003"},
       0,
       {},
       {},
       {}},
      {"asked for",
       {Entry("PC2_000004")},
       9,
       {{frmDelOrCreate::kCreate}},
       {"PC2_000004"},
       1,
       {"MAIASK"},
       {},
       {}},
      {"deleted on the others",
       {Entry("PC2_000005")},
       9,
       {{frmDelOrCreate::kDelete}},
       {"PC2_000005"},
       1,
       {"ITMDEL"},
       {"ITMDEL"},
       {}},
  };
  // With this set, deletes reach the partners as ITMDEL files, which the last row counts. Where it
  // is left unset, as in AMailOnlyHereIsSentDeletedOrSkipped, the delete shows in the monitor's
  // calls instead.
  monitor_->real_del_msgs = true;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // All rows share one fixture, so the ID file, the outgoing messages, the shown questions and
    // the decided items are cleared before each; otherwise a row would also count what earlier
    // rows left.
    std::filesystem::remove(compare_dir_ / "CmpIDs.txt");
    for (const char* p : {"PC2", "PC3"})
      for (const std::string& f : Files(p))
        std::filesystem::remove(tmp_.path() / "server" / "PC1" / p / f);
    ForgetAsked();
    run_->ComparedItemsInRun.clear();
    pc2_->ChoiceMailNotFound(row.standing);
    Answers(row.answers);
    EXPECT_EQ(Compare(List(row.entries), *pc2_), 0);
    EXPECT_EQ(CmpIDs(), row.cmp_ids);
    EXPECT_THAT(Asked(), SizeIs(row.asked));
    EXPECT_EQ(TypesFor("PC2"), row.to_pc2);
    EXPECT_EQ(TypesFor("PC3"), row.to_pc3);
    // A standing skip shows no question but still counts as a decision: each item is added as
    // folder ID, "-", item ID and a closing ";".
    if (row.standing == 2) {
      EXPECT_EQ(run_->ComparedItemsInRun, "PC1_F000007-PC2_000002;PC1_F000007-PC2_000003;");
    }
  }
  // Nothing was deleted here.
  EXPECT_EQ(s_.deleted.Items().Count(), 0);
  // Asking for a mail creates nothing here at once; the folder still holds just the mail made at
  // the top.
  EXPECT_EQ(s_.projects.Items().Count(), 1);
}

TEST_F(MailCompareTest, TheAskNamesTheMailAndThePartnersPath) {
  Answers({{frmDelOrCreate::kCreate}});
  // Only the first question has an answer queued. The second form is closed without one, and no
  // ask goes out for its entry.
  user_.On("frmDelOrCreate").Close();
  EXPECT_EQ(Compare(List({Entry("PC2_000004", "Ann", "Report"), Entry("PC2_000009", "-", "Note")}),
                    *pc2_),
            0);
  ASSERT_THAT(Asked(), SizeIs(2));
  EXPECT_EQ(Asked()[0].Text("lblItemDisplayName"), "Ann: Report; 7/1/2024 9:00:00 AM");
  EXPECT_EQ(Asked()[0].caption, "Tovimer e-mail not found");
  EXPECT_EQ(Asked()[0].Text("optCreate"),
            "Create this e-mail   on THIS computer (this e-mail will be asked from computer PC2)");
  // A sender of "-" leaves the bare subject, with neither the sender nor the time that the first
  // entry shows.
  EXPECT_EQ(Asked()[1].Text("lblItemDisplayName"), "Note");
  const std::vector<std::string> lines = FirstLines("PC2");
  ASSERT_THAT(lines, SizeIs(1));
  // The data ends with the wanted ID, "#%" and the full folder path, the same form that Ask()
  // hands to pmsgAskMail in a later test.
  EXPECT_THAT(lines[0], ::testing::EndsWith("PC2_000004#%" + std::string(kPath)));
  EXPECT_THAT(lines[0], ::testing::StartsWith("MAIASK#$"));
  EXPECT_THAT(TypesFor("PC3"), IsEmpty());
}

// An answer for the rest of the run holds until the next run; an item
// decided once is not asked about again, in either direction.
TEST_F(MailCompareTest, ADecisionHoldsForTheRunAndIsNotAskedTwice) {
  Answers({{frmDelOrCreate::kSkip, true}});
  // Two missing mails but one question: the first answer was given for the run, so the second
  // entry is skipped by it.
  EXPECT_EQ(Compare(List({Entry("PC2_000011"), Entry("PC2_000012")}), *pc2_), 0);
  EXPECT_THAT(Asked(), SizeIs(1));
  EXPECT_EQ(g_->compareAnswers.mailNotHere, frmDelOrCreate::kSkip);
  // The start of a run puts the remembered answer back to 9, so the next missing mail is asked
  // about again.
  run_->pmsgCompareBegin(*pc2_);
  EXPECT_EQ(g_->compareAnswers.mailNotHere, 9);

  // Decided: the mail here the partner lacks, and then its entry in a list.
  ForgetAsked();
  // The key is set by hand to stand for an earlier decision; both the list entry and the mail
  // found here must then pass without a question.
  run_->ComparedItemsInRun = "PC1_F000007-PC2_000013;";
  EXPECT_EQ(Compare(List({Entry("PC2_000013")}), *pc2_), 0);
  ol::mapi::Message here = Mail({.subject = "Only here", .id = "PC2_000013"});
  bool cancel = false;
  mail_->CompareMailFound(here, "PC2_000013", *pc2_, cancel);
  EXPECT_THAT(Asked(), IsEmpty());
  // A key that merely ends the same is another item.
  run_->ComparedItemsInRun = "XPC1_F000007-PC2_000013;";
  user_.On("frmDelOrCreate").Close();
  mail_->CompareMailFound(here, "PC2_000013", *pc2_, cancel);
  EXPECT_THAT(Asked(), SizeIs(1));
  EXPECT_EQ(Asked()[0].Text("lblDiff2"),
            "is found on this computer but does NOT exist on computer PC2");
  EXPECT_EQ(Asked()[0].caption, "Tovimer e-mail not found");
  EXPECT_EQ(Asked()[0].Text("lblItemDisplayName"), "Bob: Only here; 7/1/2024 11:00:00 AM");
  // Closing the question also settles the item for this run: its key is appended after the one
  // already there, which stays as it was.
  EXPECT_EQ(run_->ComparedItemsInRun, "XPC1_F000007-PC2_000013;PC1_F000007-PC2_000013;");
}

// A mail only here: sent as new, deleted here and on the others, or
// skipped; one without an ID goes at once with a new ID to its folder's
// partners.
TEST_F(MailCompareTest, AMailOnlyHereIsSentDeletedOrSkipped) {
  const ol::mapi::Message sent = Mail({.subject = "Send", .id = "PC1_000021"});
  const ol::mapi::Message gone = Mail({.subject = "Gone", .id = "PC1_000022"});
  const ol::mapi::Message fresh = Mail({.subject = "Fresh"});
  bool cancel = false;
  // The choices used below: 0 sends the mail, 1 deletes it, 2 skips it and 9 asks.
  pc2_->ChoiceMailFound(0);
  mail_->CompareMailFound(sent, "PC1_000021", *pc2_, cancel);
  // PC2 alone was compared, yet PC3 gets the mail too because it shares the folder; PC4 does not
  // and gets nothing.
  EXPECT_THAT(TypesFor("PC2"), ElementsAre("CPNWMA"));
  EXPECT_THAT(TypesFor("PC3"), ElementsAre("CPNWMA"));
  EXPECT_THAT(TypesFor("PC4"), IsEmpty());

  pc2_->ChoiceMailFound(1);
  mail_->CompareMailFound(gone, "PC1_000022", *pc2_, cancel);
  EXPECT_THAT(mon_->calls, Contains("ITMDEL(PC1_000022)"));
  EXPECT_THAT(mon_->calls, Contains("DeleteItem(Gone,False)"));

  // The standing choice is skip, but this mail has no ID, so the choice does not apply: it gets an
  // ID and goes out, which makes the second CPNWMA for both partners.
  pc2_->ChoiceMailFound(2);
  mail_->CompareMailFound(fresh, "", *pc2_, cancel);
  EXPECT_THAT(Asked(), IsEmpty());
  const std::string id = fldmon().GetItemID(fresh);
  EXPECT_FALSE(id.empty());
  EXPECT_THAT(TypesFor("PC2"), ElementsAre("CPNWMA", "CPNWMA"));
  EXPECT_THAT(TypesFor("PC3"), ElementsAre("CPNWMA", "CPNWMA"));
  EXPECT_EQ(run_->ComparedItemsInRun,
            "PC1_F000007-PC1_000021;PC1_F000007-PC1_000022;PC1_F000007-" + id + ";");

  pc2_->ChoiceMailFound(9);
  Answers({{frmDelOrCreate::kStop}});
  // The ID differs from the one the mail was sent under, because PC1_000021 is already among the
  // decided items and would raise no question. Stop then sets cancel and ends the run.
  mail_->CompareMailFound(sent, "PC1_000099", *pc2_, cancel);
  EXPECT_TRUE(cancel);
  EXPECT_TRUE(run_->IsCanceled());
  EXPECT_EQ(Compare(List({Entry("PC2_000031")}), *pc2_), 0);
  EXPECT_THAT(CmpIDs(), Not(Contains("PC2_000031"))) << "a stopped run records nothing more";
}

// Asking: only a folder synced with the asker is read, and only the asker
// gets the mail.
TEST_F(MailCompareTest, AnAskIsAnsweredToTheAskerFromASharedFolderOnly) {
  Mail({.subject = "Asked", .id = "PC1_000041"});
  EXPECT_EQ(Ask(std::string("PC1_000041#%") + kPath, *pc2_), 0);
  EXPECT_THAT(TypesFor("PC2"), ElementsAre("MAIREQ"));
  EXPECT_THAT(TypesFor("PC3"), IsEmpty());
  EXPECT_THAT(LogWith("clsMailProc.pmsgAskMail: mail ASK request answered"), SizeIs(1));

  // An ID that is not in a shared folder is logged and gets no reply, and the handler raises no
  // error.
  EXPECT_EQ(Ask(std::string("PC1_000099#%") + kPath, *pc2_), 0);
  EXPECT_THAT(LogWith("clsMailProc.pmsgAskMail: cannot find the mailitem ASKed for in msg: "
                      "PC1_000099#%" +
                      std::string(kPath) + " from comp: PC2"),
              SizeIs(1));
  const std::string unknown = "Personal Folders0#$Inbox0#$Secret0#*PC9_F000001";
  // Two ways to miss the folder: PC4 asks for a mail that exists but does not share its folder,
  // and PC2 names a folder unknown here. Both are logged in the same words, with the path taken
  // from behind the first "#%".
  for (const auto& [data, from] : {std::pair{std::string("PC1_000041#%") + kPath, pc4_},
                                   std::pair{"PC1_000041#%" + unknown, pc2_}}) {
    EXPECT_EQ(Ask(data, *from), 0);
    EXPECT_THAT(LogWith("clsMailProc.pmsgAskMail: cannot find the mail folder; ASK request not "
                        "answered. Folder: " +
                        data.substr(data.find("#%") + 2)),
                Not(IsEmpty()));
  }
  EXPECT_THAT(TypesFor("PC2"), ElementsAre("MAIREQ"));
  EXPECT_THAT(TypesFor("PC4"), IsEmpty());
}

// A list from a computer the folder is not synced with asks and sends
// nothing; a long list is counted whole.
TEST_F(MailCompareTest, AStrangersListIsRefusedAndALongListIsCountedWhole) {
  // The standing choice would delete without a question, and real deletes are on, so an entry
  // handled by mistake would show up as ITMDEL files.
  pc4_->ChoiceMailNotFound(1);
  monitor_->real_del_msgs = true;
  EXPECT_EQ(Compare(List({Entry("PC4_000001")}), *pc4_), 0);
  EXPECT_THAT(LogWith("clsMailProcessor.pmsgCompareMsgs: folder not found: "), SizeIs(1));
  EXPECT_THAT(CmpIDs(), IsEmpty());
  for (const char* p : {"PC2", "PC3", "PC4"}) EXPECT_THAT(TypesFor(p), IsEmpty()) << p;

  // Past the 16-bit count: the last entry is still reached and asked for.
  Mail({.subject = "Here", .id = "PC2_000001"});
  // 39999 entries of a mail that is here and one that is missing make 40000, above the 32767 of a
  // signed 16-bit count. Repeated IDs are each recorded, and only the last entry leads to an ask.
  std::vector<std::string> entries(39999, Entry("PC2_000001"));
  entries.push_back(Entry("PC2_000002"));
  pc2_->ChoiceMailNotFound(0);
  EXPECT_EQ(Compare(List(entries), *pc2_), 0);
  EXPECT_THAT(CmpIDs(), SizeIs(40000));
  EXPECT_THAT(TypesFor("PC2"), ElementsAre("MAIASK"));
  EXPECT_THAT(LogWith("error#"), IsEmpty());
}

// Keeps two empty results apart: a folder without items gives no value, while a folder whose items
// all lie outside the period gives a value holding an empty list.
TEST_F(MailCompareTest, TheRangeTakesMailOfThePeriodAndMailNeverSent) {
  const ol::mapi::Folder empty = w_.User().AddFolder(s_.inbox, "Empty");
  EXPECT_FALSE(mail_->GetAllMailsInRange(empty, "6/1/2024", "8/1/2024").has_value());

  Mail({.subject = "Before", .submit = "5/1/2024 9:00:00 AM"});
  Mail({.subject = "In", .submit = "7/1/2024 9:00:00 AM"});
  Mail({.subject = "Post", .submit = "7/2/2024 9:00:00 AM", .post = true});
  Mail({.subject = "Unsent", .submit = ""});
  Mail({.subject = "After", .submit = "9/1/2024 9:00:00 AM"});
  std::vector<std::string> subjects;
  // value_or returns a vector of its own, which lives as long as the loop; iterating over a
  // reference into the returned optional would dangle.
  for (const ol::Item& item : mail_->GetAllMailsInRange(s_.projects, "6/1/2024", "8/1/2024")
                                  .value_or(std::vector<ol::Item>{}))
    subjects.push_back(item.Subject());
  // Sorted first, so the check does not depend on the order in which the folder hands out its
  // items.
  std::sort(subjects.begin(), subjects.end());
  EXPECT_THAT(subjects, ElementsAre("In", "Post", "Unsent"));

  const ol::mapi::Folder old = w_.User().AddFolder(s_.inbox, "Old");
  Mail({.subject = "Long ago", .submit = "5/1/2019 9:00:00 AM"}, &old);
  const auto none = mail_->GetAllMailsInRange(old, "6/1/2024", "8/1/2024");
  ASSERT_TRUE(none.has_value());
  EXPECT_THAT(*none, IsEmpty());
}

}  // namespace
}  // namespace tov
