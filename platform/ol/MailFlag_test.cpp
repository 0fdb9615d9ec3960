/*
 * Checks how a mail behaves when it is reached through the object model and through a MAPI session
 * at once. Each test builds a mail in the fixture's world, changes it through one handle and reads
 * it back through that handle or a freshly fetched one. Covered are the follow-up flag, injected
 * store failures and the address lines.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ol/MapiErrors.h"
#include "platform/ol/OutlookWorld_testing.h"
#include "platform/os/Machine_testing.h"

namespace tov::ol {
namespace {

using testing::Raised;

using MailFlagTest = testing::WorldTest;

TEST_F(MailFlagTest, AMailsFollowUpFlagIsSharedByBothViewsAndKeptBySave) {
  const auto mail = w.NewItem(s.inbox, 0).Set("Subject", "Hello").Set("FlagStatus", 2).Save();
  const Item oom = w.NameSpace().GetItemFromID(mail.EntryID());
  EXPECT_EQ(oom.Get("FlagStatus").ToInt32(), 2);
  mail.Set("FlagStatus", int32_t{1});
  mail.Save();
  // This handle was fetched before the second save and is not fetched again, so it must follow the
  // change by itself.
  EXPECT_EQ(oom.Get("FlagStatus").ToInt32(), 1);
  EXPECT_EQ(w.Session().GetMessageFromID(mail.EntryID()).Get("FlagStatus").ToInt32(), 1);
}

TEST_F(MailFlagTest, InjectedMoveAndReadFailuresRaiseTheirCodesAndChangeNothing) {
  const auto mail = w.NewItem(s.inbox, 0).Set("Subject", "Hello").Save();
  // The failure is set for one move of this mail, so the later move at the end of the test goes
  // through.
  w.Faults().Fail(Op::Move, static_cast<int32_t>(0x80040680), 1, mail.EntryID());
  EXPECT_EQ(Raised([&] { mail.Move(s.projects); }), static_cast<int32_t>(0x80040680));
  EXPECT_EQ(mail.Parent().EntryID(), s.inbox.EntryID());
  EXPECT_EQ(s.projects.Items().Count(), 0);

  w.Faults().Fail(Op::Read, static_cast<int32_t>(0x80020009), 1, mail.EntryID());
  // -131063 in the error handler's short form.
  EXPECT_EQ(Raised([&] { (void)mail.Subject(); }), static_cast<int32_t>(0x80020009));
  // The injected read failure is used up, and the subject is unharmed by it.
  EXPECT_EQ(mail.Subject(), "Hello");
  EXPECT_EQ(mail.Move(s.projects).Parent().EntryID(), s.projects.EntryID());
}

// To, CC and BCC are the mail's recipient rows of their type, as a list.
TEST_F(MailFlagTest, TheAddressLinesAreTheRecipientsOfTheirType) {
  const auto mail = w.NewItem(s.drafts, 0).Set("Subject", "Help").Save();
  mail.Set("To", "help@maker.example; Ann");
  mail.Set("CC", "bob@example.org");
  mail.Save();
  const auto again = w.Session().GetMessageFromID(mail.EntryID());
  EXPECT_EQ(again.Get("To").ToString(), "help@maker.example; Ann");
  EXPECT_EQ(again.Get("CC").ToString(), "bob@example.org");
  EXPECT_EQ(again.Get("BCC").ToString(), "");
  // Two rows come from To, split at the semicolon, and one from CC.
  EXPECT_EQ(again.Recipients().Count(), 3);
  // Setting one line replaces the rows of its own type and leaves the CC row alone, even before a
  // save.
  mail.Set("To", "Dora");
  EXPECT_EQ(mail.Get("To").ToString(), "Dora");
  EXPECT_EQ(mail.Get("CC").ToString(), "bob@example.org");
}

}  // namespace
}  // namespace tov::ol
