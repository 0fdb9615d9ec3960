/*
 * Runs the SYNCMP message in both directions against a simulated computer with two partners.
 * Sending is judged by the lines that land in the partners' LAN folders, so the protocol processor
 * takes part for real. Receiving hands message text straight to pmsgSyncFldWithComps and then
 * looks at the partners' state, the message boxes and the log. The fixture sets up IDs and partner
 * lists before it creates the wrappers, and a test that changes a partner list creates them again.
 */
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/folders/MonitorWorld_testing.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/protocol/clsProtocolProc.h"

namespace tov {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// A calendar folder synced with LAPTOP read-write and with OFFICE2, where it
// is read-only; both partners take their messages from a LAN folder.
class SyncCompsTest : public testing::MonitorWorld {
 protected:
  // The hidden message gives the calendar its ID, PC10001, and both partner lists name that ID.
  // The "#" after it in OFFICE2's list makes the folder read-only there, which is why the tests
  // expect "OFFICE2#*RO".
  SyncCompsTest() {
    g().gbCSmode = true;
    g().geConnectMode = 0;
    g().goProtProc = std::make_shared<clsProtocolProc>(g());
    Partner(*pc2_, "LAPTOP");
    Partner(*pc3_, "OFFICE2");
    w_.NewHidden(s_.calendar, "TovimerFolderID").Set("Body", "PC10001").Save();
    pc2_->SyncAppFolders(";PC10001;");
    pc3_->SyncAppFolders(";PC10001#;");
    Monitor({"cal", "tasks"});
    for (const auto& store : mon().GetIncludedStores()) mon().CreateWrappersForStore(store, false);
  }
  // The directory is made at once because Sent iterates over it, and a directory iterator throws
  // if its directory does not exist.
  void Partner(clsComputer& c, const std::string& name) {
    c.Name(name);
    c.ConnectMode(0);
    c.SavePathLAN("C:\\Temp\\Out\\" + name);
    fs::create_directories(tmp_.path() / "PC1/C/Temp/Out" / name);
  }
  // The lines of every message file the partner got, in file order.
  std::vector<std::string> Sent(const std::string& name) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(tmp_.path() / "PC1/C/Temp/Out" / name))
      files.push_back(e.path().filename());
    // A directory iterator gives files in no fixed order, so they are sorted by name to make the
    // result repeatable.
    std::sort(files.begin(), files.end());
    std::vector<std::string> out;
    for (const auto& f : files)
      for (const auto& line :
           testing::ReadLines(pc_, "C:\\Temp\\Out\\" + name + "\\" + f.string(), false))
        out.push_back(line);
    return out;
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const auto& shown : ui_.ShownNamed("frmMessage")) out.push_back(shown.Text("lblMessage"));
    return out;
  }
  std::string CalPath() { return mon().CreateFolderPathAndType(s_.calendar, false); }
};

TEST_F(SyncCompsTest, TheListGoesToEveryPartnerOncePerRunUnlessForced) {
  // Both partners get the same text, which names the receiver as well; each receiver skips its own
  // entry.
  const std::string msg = "SYNCMP#$" + CalPath() + "#%LAPTOP#*rw#$OFFICE2#*RO";
  mon().SendSyncCompsMsgs(s_.calendar, false);
  mon().SendSyncCompsMsgs(s_.calendar, false);
  EXPECT_THAT(Sent("LAPTOP"), ElementsAre(msg));
  EXPECT_THAT(Sent("OFFICE2"), ElementsAre(msg));
  // Forcing passes over the once-per-run flag. The files stay in the folder, so LAPTOP now holds
  // two equal messages: one from the two unforced calls and one from this.
  mon().SendSyncCompsMsgs(s_.calendar, true);
  EXPECT_THAT(Sent("LAPTOP"), ElementsAre(msg, msg));
  // Synced with nobody: nothing to tell.
  mon().SendSyncCompsMsgs(s_.tasks, true);
  EXPECT_THAT(Sent("LAPTOP"), SizeIs(2));
  EXPECT_THAT(LogWith("error#"), IsEmpty());
}

// The folder is added after the fixture created the wrappers, so it has none. The unforced call
// then raises before a list is built, which shows as one log entry and no file.
TEST_F(SyncCompsTest, AFolderWithoutAWrapperSendsNothingAndIsReported) {
  const ol::mapi::Folder loose = s_.calendar.Folders().Add("Loose");
  ui_.AnswerMsgBox(vbOK);  // the error report
  mon().SendSyncCompsMsgs(loose, false);
  EXPECT_THAT(Sent("LAPTOP"), IsEmpty());
  EXPECT_THAT(LogWith("clsFolderMonitor.SendSyncCompsMsgs"), SizeIs(1));
}

TEST_F(SyncCompsTest, AReceivedListMarksTheOtherPartnersAndSkipsThisComputer) {
  // OFFICE2 is read-only here; LAPTOP now says it is read-write there.
  ui_.On("frmMessage").Click("cmdOk");
  // Three kinds of entry in one list: this computer, skipped; a known partner whose access changes
  // from read-only to read-write; and a computer not configured here, sent in lower case and
  // logged in upper case.
  mon().pmsgSyncFldWithComps(CalPath() + "#%PC1#*RO#$OFFICE2#*rw#$newpc#*rw", *pc2_);
  EXPECT_TRUE(mon().IsSyncedWithComp(s_.calendar, *pc3_));
  EXPECT_FALSE(mon().IsSyncedROWithComp(s_.calendar, *pc3_));
  EXPECT_THAT(LogWith("should be marked for syncing with computer NEWPC but this computer is NOT "
                      "CONFIGURED"),
              SizeIs(1));
  ASSERT_THAT(Messages(), SizeIs(1));
  EXPECT_NE(Messages()[0].find("computer LAPTOP to mark folder Calendar for syncing with NEWPC"),
            std::string::npos);
  // The same unknown computer again: logged, not told again.
  mon().pmsgSyncFldWithComps(CalPath() + "#%newpc#*rw", *pc2_);
  EXPECT_THAT(Messages(), SizeIs(1));
  EXPECT_THAT(LogWith("error#"), IsEmpty());
}

// Each message fails at a different check: the ID "--", an ID that no folder has, and a folder
// that no longer counts as synced while gbHasSyncFlds is off.
TEST_F(SyncCompsTest, AnInvalidUnknownOrUnsyncedFolderIsLoggedAndIgnored) {
  const std::string tasks = mon().CreateFolderPathAndType(s_.tasks, true);
  mon().pmsgSyncFldWithComps(tasks + "#*--#%OFFICE2#*rw", *pc2_);
  mon().pmsgSyncFldWithComps(tasks + "#*NOSUCH0001#%OFFICE2#*rw", *pc2_);
  g().gbHasSyncFlds = false;
  mon().pmsgSyncFldWithComps(CalPath() + "#%OFFICE2#*rw", *pc2_);
  EXPECT_THAT(LogWith("folder ID in msg from comp LAPTOP is not valid"), SizeIs(1));
  EXPECT_THAT(LogWith("#*NOSUCH0001 NOT found! Msg received from comp LAPTOP"), SizeIs(1));
  EXPECT_THAT(LogWith("SYNCMP msg for folder Calendar from LAPTOP but fld IS NOT SYNCED ANYMORE"),
              SizeIs(1));
  g().gbHasSyncFlds = true;
  // The last message called OFFICE2 read-write. That it is still read-only shows that the ignored
  // message changed nothing.
  EXPECT_TRUE(mon().IsSyncedROWithComp(s_.calendar, *pc3_));
}

TEST_F(SyncCompsTest, AnEntryWithoutItsMarkStopsTheListThere) {
  // OFFICE2 starts out unsynced here, so if it is synced afterwards, that can only come from the
  // entry ahead of the broken one.
  pc3_->SyncAppFolders("");
  mon().CreateWrappersForStore(mon().GetIncludedStores().front(), false);
  ui_.AnswerMsgBox(vbOK);  // the error report
  mon().pmsgSyncFldWithComps(CalPath() + "#%OFFICE2#*rw#$broken", *pc2_);
  EXPECT_TRUE(mon().IsSyncedWithComp(s_.calendar, *pc3_));
  EXPECT_THAT(LogWith("clsFolderMonitor.MarkOtherCompsSynced"), SizeIs(1));
}

}  // namespace
}  // namespace tov
