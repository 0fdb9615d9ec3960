/*
 * Runs RDOSessionLogin and the default-folder part of GetIncludedStores on the simulated Outlook
 * world w_ that MonitorWorld provides. A test sets the profiles, the Exchange mode or failing
 * folder opens first, then calls the monitor through mon(). The outcome is read back from the
 * return value, the shared globals behind g() and the log. Since the log keeps growing within a
 * test, checks on repeated calls have to look only at what was added.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/control/OutlookConnection.h"
#include "engine/folders/MonitorWorld_testing.h"
#include "platform/ol/Outlook.h"

namespace tov {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class LogonTest : public testing::MonitorWorld {
 protected:
  // The host hands its name space over; the Exchange line reads it.
  void ConnectOutlook(int16_t year, int32_t mode) {
    g().outlookYear = year;
    w_.SetExchangeConnectionMode(mode);
    g().outlook = std::make_shared<OutlookConnection>(ol::Application::Open(pc_));
  }
  // The search text drops the first letter so that both "exchange" and "Exchange" match. The
  // result covers the whole log so far, not just the last logon.
  std::vector<std::string> ExchangeLines() {
    std::vector<std::string> out;
    for (const auto& line : LogWith("clsFolderMonitor.RDOSessionLogin: "))
      if (line.find("xchange") != std::string::npos ||
          line.find("DISCONNECTED") != std::string::npos)
        out.push_back(line);
    return out;
  }
};

TEST_F(LogonTest, WithOneProfileTheLibraryDefaultsLogOnAndTheProfileNameStays) {
  // One profile, "Outlook", is left. The name passed in is then ignored: "Elsewhere" doesn't
  // exist, yet the logon succeeds and gsLogonProfile isn't overwritten.
  w_.outlook().RemoveProfile("Second");
  g().gsLogonProfile = "Earlier";
  EXPECT_TRUE(mon().RDOSessionLogin("Elsewhere"));
  EXPECT_EQ(g().gsLogonProfile, "Earlier");
  EXPECT_TRUE(g().goRDOSession->LoggedOn());
  EXPECT_EQ(g().goRDOSession->Stores().Count(), 2);
  EXPECT_THAT(Log(), Contains("clsFolderMonitor.RDOSessionLogin: outlook is started with (the "
                              "only one) profile 'Outlook'"));
}

TEST_F(LogonTest, WithSeveralProfilesTheNamedOneIsTakenAndKept) {
  EXPECT_TRUE(mon().RDOSessionLogin("Outlook"));
  EXPECT_EQ(g().gsLogonProfile, "Outlook");
  auto log = Log();
  EXPECT_THAT(log, Contains("clsFolderMonitor.RDOSessionLogin: profiles on this computer: "
                            "'Second' 'Outlook' "));
  EXPECT_THAT(log, Contains("clsFolderMonitor.RDOSessionLogin: Tovimer will logon to profile: "
                            "Outlook"));
  EXPECT_THAT(log, Contains("clsFolderMonitor.RDOSessionLogin: outlook is started with profile "
                            "Outlook"));
}

TEST_F(LogonTest, ALogonThatFailsTellsTheUserAndStillLogsTheExchangeMode) {
  ConnectOutlook(2013, 800);
  g().gsLogonProfile = "Outlook";
  // The click is set up before the call because the message form is shown while RDOSessionLogin is
  // still running.
  ui_.On("frmMessage").Click("cmdOk");
  EXPECT_FALSE(mon().RDOSessionLogin("Nobody"));
  // A failed logon must not replace the remembered profile: "Nobody" was asked for, "Outlook"
  // stays.
  EXPECT_EQ(g().gsLogonProfile, "Outlook");
  // Stops the test here if no form was shown, since the next check reads element 0.
  ASSERT_EQ(ui_.ShownNamed("frmMessage").size(), 1u);
  EXPECT_EQ(ui_.ShownNamed("frmMessage")[0].Text("lblMessage"),
            g().lang->GetStr(1191) + "\r\n\r\n" + g().lang->GetStr(10));
  EXPECT_THAT(
      ExchangeLines(),
      ElementsAre("clsFolderMonitor.RDOSessionLogin: connected to exchange in ONLINE MODE"));
}

TEST_F(LogonTest, TheExchangeModeIsLoggedByItsValueFromOutlook2003On) {
  // The empty lists are cases too: mode 150 has no line of its own, and in 2002 the same mode 800
  // that is logged for 2013 stays silent.
  struct Case {
    int16_t year;
    int32_t mode;
    std::vector<std::string> lines;
  } cases[] = {
      {2013, 800, {"clsFolderMonitor.RDOSessionLogin: connected to exchange in ONLINE MODE"}},
      {2013,
       700,
       {"clsFolderMonitor.RDOSessionLogin: cached exchange mode; olCachedConnectedFull"}},
      {2003, 0, {"clsFolderMonitor.RDOSessionLogin: not connected to exchange"}},
      {2013, 150, {}},
      {2002, 800, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + " " + std::to_string(c.mode));
    ConnectOutlook(c.year, c.mode);
    // Lines from earlier rounds are still in the log. With two lines before the call and three
    // after it, only the third is compared with the case.
    const size_t before = ExchangeLines().size();
    EXPECT_TRUE(mon().RDOSessionLogin("Outlook"));
    const auto lines = ExchangeLines();
    EXPECT_EQ(
        std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
        c.lines);
  }
}

TEST_F(LogonTest, AnUnreadableExchangeModeCountsAsNotConnected) {
  g().outlookYear = 2013;
  // Without the Outlook object the mode can't be read. That raises error 91, which is logged, and
  // the logon itself still returns true.
  g().outlook.reset();
  EXPECT_TRUE(mon().RDOSessionLogin("Outlook"));
  auto log = Log();
  EXPECT_THAT(log, Contains("clsFolderMonitor.RDOSessionLogin: not connected to exchange"));
  EXPECT_THAT(log, Contains(HasSubstr("clsFolderMonitor.RDOSessionLogin: error# (ns) 91 while "
                                      "reading ExchangeConnectionMode: ")));
}

// The default folders are read with every store pass.
TEST_F(LogonTest, DefaultFoldersAreReadAndNotesAndJournalOnlyWhileMonitored) {
  Monitor({"journal"});
  // Notes are not monitored here, so the store pass must leave this value alone rather than empty
  // it.
  g().gsNotesEntryID = "old notes";
  mon().GetIncludedStores();
  EXPECT_EQ(g().gsInboxEntryID, s_.inbox.EntryID());
  EXPECT_EQ(g().gsOutboxEntryID, s_.outbox.EntryID());
  EXPECT_EQ(g().goTasksFld.EntryID(), s_.tasks.EntryID());
  EXPECT_EQ(g().gsDraftsEntryID, s_.drafts.EntryID());
  EXPECT_EQ(g().gsJournalEntryID, s_.journal.EntryID());
  EXPECT_TRUE(g().goNotesFld.IsNothing());
  EXPECT_EQ(g().gsNotesEntryID, "old notes");
}

TEST_F(LogonTest, AMissingDefaultFolderKeepsTheOldOneButAMissingDraftsFolderIsCleared) {
  // The first pass fills the folder globals, so the second one, with two folders failing, has old
  // values to keep or clear.
  mon().GetIncludedStores();
  w_.Faults().Fail(ol::Op::Open, 0x8004010F, 1, s_.contacts.EntryID());
  w_.Faults().Fail(ol::Op::Open, 0x8004010F, 1, s_.drafts.EntryID());
  mon().GetIncludedStores();
  EXPECT_EQ(g().goContactsFld.EntryID(), s_.contacts.EntryID());
  EXPECT_TRUE(g().goDraftsFld.IsNothing());
  EXPECT_EQ(g().gsInboxEntryID, s_.inbox.EntryID());  // the rows after still run
  auto log = Log();
  // The code 0x8004010F appears in the log as a signed 32-bit number: 2147746063 - 4294967296 =
  // -2147221233.
  EXPECT_THAT(log, Contains(HasSubstr("clsFolderMonitor.SetDefaultFlds contacts: error# (NS) "
                                      "-2147221233 ")));
  EXPECT_THAT(log, Contains(HasSubstr("clsFolderMonitor.SetDefaultFlds drafts: error# (NS) "
                                      "reading Drafts-2147221233 ")));
}

}  // namespace
}  // namespace tov
