#include "engine/ftp/clsFtpTransfer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/computers/Computers_testing.h"
#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsManager.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/foundation/clsLogging.h"
#include "platform/core/Date.h"
#include "platform/forms/Form.h"
#include "platform/ftp/FtpServer_testing.h"
#include "platform/os/Machine_testing.h"

namespace tov {
namespace {

namespace fs = std::filesystem;
using os::ftp::testing::FtpServer;
using os::ftp::testing::FtpServerOptions;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr const char* kPassword = "s3cret-Pw";
constexpr const char* kData = "/pub/Tovimer";

// The manager's side as the transfer calls it, noted.
class NotingManager : public clsManager {
 public:
  NotingManager(SrvGlobals& g, std::vector<std::string>& events) : clsManager(g), events_(events) {}
  void StopMonitoring(bool) override { events_.push_back("stop monitoring"); }
  void StartMonitoring(bool) override { events_.push_back("start monitoring"); }
  void FtpTransferReady(bool pbComplete, int32_t peMode) override {
    events_.push_back("ready " + std::string(pbComplete ? "True " : "False ") +
                      std::to_string(peMode));
    if (pbComplete) drop();
  }
  void FtpConnectResult(int16_t piResult) override {
    events_.push_back("connect " + std::to_string(piResult));
    if (piResult != 0) drop();
  }
  std::function<void()> drop = [] {};

 private:
  std::vector<std::string>& events_;
};

class FtpTransferTest : public ::testing::Test, protected testing::ComputersWorld {
 protected:
  FtpTransferTest() {
    g().ftpLog = std::make_unique<clsLogging>(g());
    g().ftpLog->LogFile(g().logFolder, "PC1_FTP.log", "", true);
    g().goComputers = std::make_shared<clsComputers>(g());
    g().gaComputers.clear();
    g().compIDthis = "P001";
    auto manager = std::make_shared<NotingManager>(g(), events_);
    manager->drop = [this] {
      last_ = transfer_;
      transfer_.reset();
    };
    g().goManager = manager;
    // The progress window has a test of its own.
    reg().SetLongValue(kHkcu, kKey, "ShowFTPprogress", 0);
  }
  ~FtpTransferTest() override {
    transfer_.reset();
    last_.reset();
    g().goManager.reset();
    g().goComputers.reset();
    // No log of a run ever holds the FTP password.
    for (const auto& log : {"PC1_FTP.log", "PC1_Tovimer.log"}) {
      const fs::path native = pc().files().Resolve(g().logFolder + "\\" + log);
      if (fs::exists(native)) {
        EXPECT_EQ(os::testing::ReadFile(native).find(kPassword), std::string::npos) << log;
      }
    }
  }

  void StartServer(FtpServerOptions options = {}) {
    options.password = kPassword;
    server_ = std::make_unique<FtpServer>(tmp.path() / "ftproot", options);
    ASSERT_TRUE(server_->ok());
    clsComputers& comps = *g().goComputers;
    comps.FtpSrvName("127.0.0.1");
    comps.FTPuserName("user");
    comps.FTPsrvPsw(kPassword);
    comps.FTPsrvPath(kData);
    reg().SetLongValue(kHkcu, kKey, "FtpPort", server_->port());
    fs::create_directories(server_->root() / "pub" / "Tovimer");
  }
  // A partner with its local IN folder and, for FTP, its server folders.
  std::shared_ptr<clsComputer> Partner(const std::string& id, const std::string& name, int32_t mode,
                                       bool server_folder = true) {
    auto c = std::make_shared<clsComputer>(g());
    c->ID(id);
    c->Name(name);
    c->ConnectModeForRun(mode);
    c->RemotePathFTPlocal("C:\\Data\\" + id + "\\IN");
    c->RemotePathFTPserver(name + "/PC1");
    fs::create_directories(Native(c->RemotePathFTPlocal()));
    if (server_folder && server_) fs::create_directories(ServerDir(*c) / "Compare");
    g().gaComputers.push_back(c);
    return c;
  }
  fs::path ServerDir(const clsComputer& c) {
    return server_->root() / "pub" / "Tovimer" / c.Name() / "PC1";
  }
  void Put(const fs::path& folder, const std::string& name, const std::string& text = "") {
    os::testing::WriteFile(folder / name, text.empty() ? name + "\r\n" : text);
  }
  static std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.is_regular_file()) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Each file as "name:content" without its line end.
  static std::vector<std::string> Contents(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& name : Names(folder)) {
      std::string text = os::testing::ReadFile(folder / name);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      out.push_back(name + ":" + text);
    }
    return out;
  }
  fs::path In(const clsComputer& c) { return Native(c.RemotePathFTPlocal()); }

  // One run to its end, as the manager starts it.
  void Run(int32_t mode = 1) {
    events_.clear();
    transfer_ = clsFtpTransfer::Create(g());
    transfer_->IsBlocking(false);
    transfer_->StartFTPfilesTransfer(mode);
    for (int i = 0; i < 400 && transfer_; ++i) pc().loop().DoEvents();
    ASSERT_EQ(transfer_, nullptr) << "the run did not end";
  }
  std::vector<std::string> FtpLog() {
    return testing::ReadLines(pc(), g().logFolder + "\\PC1_FTP.log", true);
  }
  bool FtpLogHolds(const std::string& text) {
    for (const auto& line : FtpLog())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  std::string Value(const char* name) { return reg().GetStringValue(kHkcu, kKey, name, false); }

  std::unique_ptr<FtpServer> server_;
  std::shared_ptr<clsFtpTransfer> transfer_;
  // The run the manager dropped last.
  std::shared_ptr<clsFtpTransfer> last_;
  std::vector<std::string> events_;
};

TEST_F(FtpTransferTest, ADownloadFetchesEveryFtpPartnerAndStampsTheRun) {
  StartServer();
  auto b = Partner("P002", "PCB", 1);
  Partner("P003", "PCL", 0, false);  // a LAN partner: not on the server
  auto c = Partner("P004", "PCC", 2);
  Put(ServerDir(*b), "000001.txt");
  Put(ServerDir(*b), "000002.txt");
  Put(ServerDir(*b) / "Compare", "000001.txt", "cmp");
  Put(ServerDir(*b) / "Compare", "CmpIDs.txt", "ids");
  Put(ServerDir(*c), "000001.msg", "m");
  Put(ServerDir(*c), "000001.txt", "t");

  Run(1);
  EXPECT_THAT(events_,
              ElementsAre("stop monitoring", "connect 0", "start monitoring", "ready True 1"));
  EXPECT_THAT(Contents(In(*b)), ElementsAre("000001.txt:000001.txt", "000002.txt:000002.txt"));
  EXPECT_THAT(Contents(In(*b) / "Compare"), ElementsAre("000001.txt:cmp", "CmpIDs.txt:ids"));
  EXPECT_THAT(Contents(In(*c)), ElementsAre("000001.msg:m", "000001.txt:t"));
  for (const auto& dir : {ServerDir(*b), ServerDir(*b) / "Compare", ServerDir(*c)})
    EXPECT_THAT(Names(dir), IsEmpty()) << dir;
  EXPECT_TRUE(LogHolds(
      "clsFtpTransfer.StartFTPfilesTransfer: file transfer started, transfermode = download"));
  EXPECT_FALSE(g().gbFtpBusy);
  // Both stamps in the fixed form; the first run has no earlier one.
  const std::string first = Value("FTPfilesTransfered");
  EXPECT_TRUE(os::date::ParseFixed(first).has_value()) << first;
  EXPECT_EQ(Value("FTPfilesTransferedPrev"), first);
  lan.Advance(60000);
  Run(1);
  EXPECT_EQ(Value("FTPfilesTransferedPrev"), first);
  EXPECT_NE(Value("FTPfilesTransfered"), first);
}

TEST_F(FtpTransferTest, WithoutFtpPartnersTheRunIsCompleteAtOnce) {
  StartServer();
  Partner("P003", "PCL", 0, false);
  Run(2);
  // The whole run happens inside the connect's report.
  EXPECT_THAT(events_, ElementsAre("stop monitoring", "ready False 2", "start monitoring",
                                   "ready True 2", "connect 0"));
  EXPECT_FALSE(Value("FTPfilesTransfered").empty());
}

TEST_F(FtpTransferTest, LocalNamesFollowWhatInStillHolds) {
  struct Case {
    std::vector<std::string> in_before, server, in_after;
  } cases[] = {
      {{"000010.txt"},
       {"000003.msg", "000003.txt", "000004.txt"},
       {"000010.txt", "000011.msg", "000011.txt", "000012.txt"}},
      {{"000010.txt"}, {"000011.txt", "000012.txt"}, {"000010.txt", "000011.txt", "000012.txt"}},
      {{"000010.txt"}, {"000010.txt"}, {"000010.txt", "000011.txt"}},
      {{}, {"000003.txt", "000004.txt"}, {"000003.txt", "000004.txt"}},
  };
  StartServer();
  auto b = Partner("P002", "PCB", 1);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.server.front());
    fs::remove_all(In(*b));
    fs::create_directories(In(*b));
    for (const auto& n : k.in_before) Put(In(*b), n, "old");
    for (const auto& n : k.server) Put(ServerDir(*b), n);
    Run(1);
    EXPECT_THAT(Names(In(*b)), ElementsAreArray(k.in_after));
    EXPECT_THAT(Names(ServerDir(*b)), IsEmpty());
    for (const auto& n : k.in_before) EXPECT_EQ(os::testing::ReadFile(In(*b) / n), "old");
  }
}

TEST_F(FtpTransferTest, AListingOfOnlyFoldersGoesOnToTheComparePass) {
  StartServer();
  auto b = Partner("P002", "PCB", 1);
  fs::create_directories(ServerDir(*b) / "sub");
  Put(ServerDir(*b) / "Compare", "000001.txt");
  Run(1);
  EXPECT_THAT(Names(In(*b) / "Compare"), ElementsAre("000001.txt"));
  EXPECT_TRUE(FtpLogHolds("clsFtpTransfer.moftp_DirItem: DIR item ignored: Compare"));
}

TEST_F(FtpTransferTest, AMessageWithoutItsTextWaitsThreeRuns) {
  StartServer();
  auto b = Partner("P002", "PCB", 1);
  // Without an earlier listing of a ".msg" beside its ".txt" nothing waits.
  Put(ServerDir(*b), "000005.msg");
  Run(1);
  EXPECT_THAT(Names(In(*b)), ElementsAre("000005.msg"));
  EXPECT_FALSE(g().gbFtpCompanionsAdjacent);

  Put(ServerDir(*b), "000006.msg");
  Put(ServerDir(*b), "000006.txt");
  Run(1);
  EXPECT_TRUE(g().gbFtpCompanionsAdjacent);
  fs::remove_all(In(*b));
  fs::create_directories(In(*b));

  Put(ServerDir(*b), "000007.msg");
  for (const int expected : {0, 1, 2}) {
    Run(1);
    EXPECT_EQ(reg().GetLongValue(kHkcu, kKey, "FtpDwldSkipped", true), expected);
    EXPECT_THAT(Names(ServerDir(*b)), ElementsAre("000007.msg"));
    EXPECT_TRUE(
        LogHolds("clsFtpTransfer.DownloadFile: corresponding .txt file for file "
                 "000007.msg is not uploaded so downloading of this file will be "
                 "postphoned. " +
                 std::to_string(expected) + "e time"));
  }
  Run(1);
  EXPECT_EQ(reg().GetLongValue(kHkcu, kKey, "FtpDwldSkipped", true), -1);
  EXPECT_THAT(Names(In(*b)), ElementsAre("000007.msg"));
}

TEST_F(FtpTransferTest, OnlyMessageNamesAreTaken) {
  struct Case {
    const char* name;
    bool main, compare;
  } cases[] = {
      {"../x", false, false},       {"a\\b", false, false},      {"a\rb.txt", false, false},
      {"notes.doc", false, false},  {"000001.txt", true, true},  {"z_PCB0001.txt", true, true},
      {"CmpIDs.txt", false, true},  {"00001.txt", false, false}, {"000001.txt.xxx", false, false},
      {"000001.zip", false, false},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(clsFtpTransfer::IsTransferName(k.name, false), k.main) << k.name;
    EXPECT_EQ(clsFtpTransfer::IsTransferName(k.name, true), k.compare) << k.name;
  }
  StartServer();
  auto b = Partner("P002", "PCB", 1);
  Put(ServerDir(*b), "a\\b");
  Put(ServerDir(*b), "notes.doc");
  Put(ServerDir(*b), "CmpIDs.txt");
  Put(ServerDir(*b), "000001.txt");
  Run(1);
  EXPECT_THAT(Names(In(*b)), ElementsAre("000001.txt"));
  EXPECT_THAT(Names(ServerDir(*b)), ElementsAre("CmpIDs.txt", "a\\b", "notes.doc"));
  EXPECT_TRUE(LogHolds("not a message file, left on the server: notes.doc"));
  EXPECT_TRUE(LogHolds("not a message file, left on the server: a\\b"));
}

// The states a stopped run leaves, each finished by the next run: every
// message arrives once, nothing claimed is left, and a new file of the same
// name arrives as a new message.
TEST_F(FtpTransferTest, AStoppedRunIsFinishedExactlyOnce) {
  enum Stop { kClaimed, kFetched, kJournaled, kPlaced, kDeleted };
  StartServer();
  auto b = Partner("P002", "PCB", 1);
  const std::string claimed = clsFtpTransfer::ClaimedName("000001.txt", "P001");
  const std::string staging = std::string(clsFtpTransfer::kStagingPrefix) + claimed;
  for (const Stop stop : {kClaimed, kFetched, kJournaled, kPlaced, kDeleted}) {
    for (const bool new_file : {false, true}) {
      SCOPED_TRACE(std::to_string(stop) + (new_file ? " with a new file" : ""));
      fs::remove_all(In(*b));
      fs::create_directories(In(*b));
      fs::remove_all(ServerDir(*b));
      fs::create_directories(ServerDir(*b) / "Compare");
      if (stop <= kPlaced) Put(ServerDir(*b), claimed, "first");
      if (stop == kFetched || stop == kJournaled) Put(In(*b), staging, "first");
      if (stop >= kJournaled) Put(In(*b), clsFtpTransfer::kJournalName, claimed + "\t000001.txt\n");
      if (stop >= kPlaced) Put(In(*b), "000001.txt", "first");
      if (new_file) Put(ServerDir(*b), "000001.txt", "second");

      Run(1);
      std::vector<std::string> expected = {"000001.txt:first"};
      if (new_file) expected.push_back("000002.txt:second");
      EXPECT_THAT(Contents(In(*b)), ElementsAreArray(expected));
      EXPECT_THAT(Names(ServerDir(*b)), IsEmpty());
    }
  }
}

TEST_F(FtpTransferTest, AMissingPartnerFolderEndsTheRunWithItsMessage) {
  StartServer();
  g().settings.DontShowFTPerrors = true;
  auto b = Partner("P002", "PCB", 1, false);
  auto c = Partner("P004", "PCC", 1);
  Put(ServerDir(*c), "000001.txt");
  user.On("frmMessage").Click("cmdOk");
  Run(1);
  const auto shown = user.ShownNamed("frmMessage");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_THAT(shown[0].Text("lblMessage"), HasSubstr(std::string(kData) + "/PCB/PC1"));
  EXPECT_THAT(shown[0].Text("lblMessage"), HasSubstr("Rerun the connection wizard"));
  EXPECT_THAT(shown[0].Text("lblMessage"), HasSubstr("FTP file transfer is terminated"));
  // The other partner's files wait on the server; the run does not count.
  EXPECT_THAT(Names(ServerDir(*c)), ElementsAre("000001.txt"));
  EXPECT_TRUE(Value("FTPfilesTransfered").empty());
  EXPECT_THAT(events_, Contains("ready True 1"));
}

TEST_F(FtpTransferTest, AFailedConnectReportsOnlyThroughTheManager) {
  StartServer();
  reg().SetLongValue(kHkcu, kKey, "FtpPort", 1);  // nothing listens there
  g().settings.DontShowFTPerrors = true;
  Partner("P002", "PCB", 1);
  Run(1);
  EXPECT_THAT(events_, ElementsAre("stop monitoring", "connect 10061"));
  EXPECT_TRUE(Value("FTPfilesTransfered").empty());
  EXPECT_THAT(user.ShownNamed("frmMessage"), IsEmpty());

  // The no-internet message shows even so.
  g().goComputers->FtpSrvName("x.invalid");
  user.On("frmMessage").Click("cmdOk");
  Run(1);
  EXPECT_EQ(events_.back(), "connect 11001");
  EXPECT_EQ(user.ShownNamed("frmMessage").size(), 1u);
}

TEST_F(FtpTransferTest, CancelAbortsAndLeavesNoStamp) {
  StartServer();
  auto b = Partner("P002", "PCB", 1);
  Put(ServerDir(*b), "000001.txt");
  events_.clear();
  transfer_ = clsFtpTransfer::Create(g());
  transfer_->StartFTPfilesTransfer(1);
  transfer_->CancelProgress();
  EXPECT_EQ(transfer_, nullptr);
  EXPECT_TRUE(LogHolds("clsFtpTransfer.SetReady: User canceled file transfer"));
  EXPECT_TRUE(Value("FTPfilesTransfered").empty());
  for (int i = 0; i < 5; ++i) pc().loop().DoEvents();
  EXPECT_THAT(Names(ServerDir(*b)), ElementsAre("000001.txt"));
  EXPECT_THAT(events_, ElementsAre("stop monitoring", "start monitoring", "ready True 1"));
}

TEST_F(FtpTransferTest, ReadyNoticeFollowsEveryEndAndASecondEndRepeatsOnlyTheCommonPart) {
  StartServer();
  g().settings.ShowFTPready = true;
  Partner("P003", "PCL", 0, false);
  user.On("frmMessage").Click("cmdOk");
  Run(1);
  EXPECT_EQ(user.ShownNamed("frmMessage").size(), 1u);
  // A failed connect too.
  reg().SetLongValue(kHkcu, kKey, "FtpPort", 1);
  g().settings.DontShowFTPerrors = true;
  user.On("frmMessage").Click("cmdOk");
  Run(1);
  EXPECT_EQ(user.ShownNamed("frmMessage").size(), 2u);

  // A second end after the end: only clean-up, monitoring and the report.
  reg().SetLongValue(kHkcu, kKey, "FtpPort", server_->port());
  g().settings.DontShowFTPerrors = false;
  user.On("frmMessage").Click("cmdOk");
  Run(1);
  const std::string stamp = Value("FTPfilesTransfered");
  ASSERT_FALSE(stamp.empty());
  events_.clear();
  lan.Advance(60000);
  last_->CancelProgress();
  EXPECT_THAT(events_, ElementsAre("start monitoring", "ready True 1"));
  EXPECT_EQ(Value("FTPfilesTransfered"), stamp);
  EXPECT_EQ(user.ShownNamed("frmMessage").size(), 3u);
}

TEST_F(FtpTransferTest, TheProgressWindowFollowsItsSettings) {
  StartServer();
  Partner("P002", "PCB", 1);  // its folder is entered with the window open
  reg().SetLongValue(kHkcu, kKey, "ShowFTPprogress", 1);
  user.On("frmProgress").Do("shown normal", [](forms::Form& f) { return f.WindowState() == 0; });
  Run(1);
  ASSERT_EQ(user.ShownNamed("frmProgress").size(), 1u);
  EXPECT_FALSE(user.ShownNamed("frmProgress")[0].modal);
  EXPECT_EQ(user.ShownNamed("frmProgress")[0].caption, "Tovimer FTP file transfer");

  reg().SetLongValue(kHkcu, kKey, "ShowFTPprgMin", 1);
  user.On("frmProgress").Do("shown minimised", [](forms::Form& f) { return f.WindowState() == 1; });
  Run(1);
  EXPECT_EQ(user.ShownNamed("frmProgress").size(), 2u);

  reg().SetLongValue(kHkcu, kKey, "ShowFTPprogress", 0);
  Run(1);
  EXPECT_EQ(user.ShownNamed("frmProgress").size(), 2u);
}

TEST_F(FtpTransferTest, TlsIsReadWhenAskedAndAnUntrustedServerFailsTheConnect) {
  StartServer({.tls = true});
  reg().SetLongValue(kHkcu, kKey, "FTPuseTLS", 1);
  g().settings.DontShowFTPerrors = true;
  auto b = Partner("P002", "PCB", 1);
  Put(ServerDir(*b), "000001.txt");
  Run(1);
  EXPECT_EQ(events_.back(), "connect 20611");
  EXPECT_THAT(Names(ServerDir(*b)), ElementsAre("000001.txt"));
  EXPECT_FALSE(FtpLogHolds("USER"));
}

TEST(FtpListingMergeTest, ARepeatedListingTakesNothingTwiceAndTheFailedFileFirst) {
  const std::vector<std::string> files = {"000001.txt", "000002.msg", "000002.txt", "000003.txt"};
  struct Case {
    int32_t idx;
    std::string failed;
    std::set<std::string> journaled;
    std::vector<std::string> listed, merged;
  } cases[] = {
      // 000002.msg failed; the listing shows it again with the rest and a new file.
      {1,
       "000002.msg",
       {},
       {"000002.msg", "000002.txt", "000003.txt", "000004.txt"},
       {"000001.txt", "000002.msg", "000002.txt", "000003.txt", "000004.txt"}},
      // A name the journal took (fetched, its claimed copy still there) is not taken again.
      {1,
       "000002.msg",
       {"000002.txt"},
       {"000002.msg", "000002.txt", "000003.txt"},
       {"000001.txt", "000002.msg", "000003.txt"}},
      // A name already fetched that the partner put up anew stays taken in this pass.
      {2,
       "000002.txt",
       {},
       {"000001.txt", "000002.txt"},
       {"000001.txt", "000002.msg", "000002.txt", "000003.txt"}},
      {0, "", {}, {}, {"000001.txt", "000002.msg", "000002.txt", "000003.txt"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.idx);
    const auto merged = clsFtpTransfer::MergeListing(files, k.idx, k.failed, k.journaled, k.listed);
    EXPECT_THAT(merged, ElementsAreArray(k.merged));
    // The file that failed is the one taken next.
    if (!k.failed.empty()) {
      EXPECT_EQ(merged[static_cast<size_t>(k.idx)], k.failed);
    }
  }
}

}  // namespace
}  // namespace tov
