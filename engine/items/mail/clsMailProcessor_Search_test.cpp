/*
 * Runs the mail search against folders filled for the purpose and checks which item comes back and
 * whether a second match is reported. A table of cases covers the single-match mode: message ID,
 * submit time window, subject forms and the kxSCid filter. A second test asks for the whole list
 * of matches, once through the folder monitor and once directly. The last one checks the identity
 * text and the sender's name.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "engine/items/mail/Mail_testing.h"
#include "engine/items/mail/clsMailProcessor.h"

namespace tov {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

class MailSearchTest : public testing::MailWorldTest {
 protected:
  // A fresh mail folder for one case.
  ol::mapi::Folder Folder() {
    return w_.User().AddFolder(s_.inbox, "Case " + std::to_string(++folders_));
  }
  std::vector<std::string> Subjects(const std::vector<ol::mapi::Message>& items) {
    std::vector<std::string> out;
    for (const auto& m : items) out.push_back(m.Subject());
    return out;
  }
  // Counted up before use, so the names run "Case 1", "Case 2" and so on. Besides keeping the
  // items of one case away from the next, a new name makes the processor look up its kxSCid tag
  // again, as it caches that by folder name and store.
  int folders_ = 0;
};

// Cases that leave out .submit still expect a hit at 9:00:00, so they depend on MailSpec's default
// submit time lying within a second of that. In the first case the subject and time given don't
// fit item A, which shows that the message ID overrides them.
TEST_F(MailSearchTest, AMailIsFoundByItsMessageIDElseBySubjectAndSubmitTime) {
  using Spec = testing::MailWorldTest::MailSpec;
  struct Search {
    std::string message_id;
    std::string submit;  // "" for none
    std::string subject;
    // Passed as pbNoKxSCid.
    bool no_id_only = false;
  };
  struct Case {
    const char* name;
    std::vector<Spec> items;
    Search search;
    std::string found;  // the first match's subject, "" for none
    bool duplicates = false;
  };
  // 250 characters; the first 200 are 150 x and 50 y. The case using it searches for those 200, so
  // the comparison is by header form: the long subject with leading blanks and the one already cut
  // both match, giving the first item and a duplicate.
  const std::string long_subject = std::string(150, 'x') + std::string(100, 'y');
  const Case cases[] = {
      {"the message ID decides alone",
       {{.subject = "A", .message_id = "<1@x>", .submit = "7/1/2024 8:00:00 AM"},
        {.subject = "B", .message_id = "<2@x>"}},
       {"<1@x>", "7/1/2024 9:00:00 AM", "B"},
       "A"},
      {"a second apart matches",
       {{.subject = "Hi", .submit = "7/1/2024 9:00:01 AM"}},
       {"", "7/1/2024 9:00:00 AM", "Hi"},
       "Hi"},
      {"two seconds apart do not",
       {{.subject = "Hi", .submit = "7/1/2024 9:00:02 AM"}},
       {"", "7/1/2024 9:00:00 AM", "Hi"},
       ""},
      {"another subject does not", {{.subject = "Ho"}}, {"", "7/1/2024 9:00:00 AM", "Hi"}, ""},
      {"a duplicate never",
       {{.subject = "Hi", .id = "duplicateID"}},
       {"", "7/1/2024 9:00:00 AM", "Hi"},
       ""},
      {"an item with an ID, when only those without are asked",
       {{.subject = "Hi", .id = "PC2_000001"}},
       {"", "7/1/2024 9:00:00 AM", "Hi", true},
       ""},
      {"an item never given an ID, when only those without are asked",
       {{.subject = "Hi"}},
       {"", "7/1/2024 9:00:00 AM", "Hi", true},
       "Hi"},
      {"two matches tell the second",
       {{.subject = "Hi", .id = "PC2_000001"}, {.subject = "Hi", .id = "PC2_000002"}},
       {"", "7/1/2024 9:00:00 AM", "Hi"},
       "Hi",
       true},
      {"line breaks in the subject",
       {{.subject = "Hi\r\nthere"}},
       {"", "7/1/2024 9:00:00 AM", "Hi CrLf there"},
       "Hi\r\nthere"},
      {"no submit time: the subject alone",
       {{.subject = "Draft", .submit = ""}},
       {"", "", "Draft"},
       "Draft"},
      {"no submit time and no subject", {{.subject = "", .submit = ""}}, {"", "", ""}, ""},
      {"a subject the writer cut to 200",
       {{.subject = "  " + long_subject}, {.subject = long_subject.substr(0, 200)}},
       {"", "7/1/2024 9:00:00 AM", long_subject.substr(0, 200)},
       "  " + long_subject,
       true},
      {"an empty folder", {}, {"", "7/1/2024 9:00:00 AM", "Hi"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ol::mapi::Folder f = Folder();
    for (const Spec& spec : c.items) Mail(spec, &f);
    // A copy, because the search takes the subject by reference and rewrites " CrLf " in it.
    std::string subject = c.search.subject;
    bool duplicates = false;
    // Serial 0 is how the search is told that there is no submit time.
    const Date submit = c.search.submit.empty() ? Date::FromSerial(0) : At(c.search.submit.c_str());
    const auto found = mail_->FindMailOnLogicalID(f, c.search.message_id, submit, subject,
                                                  duplicates, c.search.no_id_only, false);
    EXPECT_EQ(found.item.IsNothing() ? std::string() : found.item.Subject(), c.found);
    // The list stays unset in this mode, which is different from being set and empty.
    EXPECT_FALSE(found.items.has_value());
    EXPECT_EQ(duplicates, c.duplicates);
  }
}

// Two of the four mails belong together: the first itself and the one submitted at 9:00:01. The
// one marked "duplicateID" and the one with another subject must stay out.
TEST_F(MailSearchTest, AllMatchesComeForTheDuplicateRemoval) {
  const ol::mapi::Folder f = Folder();
  const ol::mapi::Message first = Mail({.subject = "Hi", .id = "PC1_000001"}, &f);
  Mail({.subject = "Hi", .submit = "7/1/2024 9:00:01 AM"}, &f);
  Mail({.subject = "Hi", .id = "duplicateID"}, &f);
  Mail({.subject = "Other"}, &f);

  const auto found = fldmon().FindItemsOnLogicalID(f, first, fldmon().GetItemLogicalIDs(first));
  ASSERT_TRUE(found.has_value());
  EXPECT_THAT(Subjects(*found), ElementsAre("Hi", "Hi"));

  std::string subject = "None";
  bool duplicates = false;
  // In list mode a search that ran without a hit must return a list that is set but empty, so that
  // it can be told from a search that could not run.
  const auto none = mail_->FindMailOnLogicalID(f, "", At("7/1/2024 9:00:00 AM"), subject,
                                               duplicates, false, true);
  ASSERT_TRUE(none.items.has_value());
  EXPECT_THAT(*none.items, IsEmpty());
}

TEST_F(MailSearchTest, TheIdentityReadsAsTheQuestionShowsIt) {
  // The arguments come as time, sender, subject, while the text starts with the subject.
  EXPECT_EQ(mail_->GetMailLogicalIDString("7/1/2024 9:00:00 AM", "Bob", "Hi"),
            "Subject: Hi\r\nSender name: Bob\r\nReceived on: 7/1/2024 9:00:00 AM\r\n"
            "Same internet message ID");
  // Mails and posts both yield their sender's name; the item made by Review() yields an empty one.
  EXPECT_EQ(mail_->GetSenderName(Mail({.sender = "Ann"})), "Ann");
  EXPECT_EQ(mail_->GetSenderName(Mail({.sender = "Pat", .post = true})), "Pat");
  EXPECT_EQ(mail_->GetSenderName(Review()), "");
}

}  // namespace
}  // namespace tov
