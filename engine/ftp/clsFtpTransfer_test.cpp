#include "engine/ftp/clsFtpTransfer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "engine/computers/Computers_testing.h"
#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsManager.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/foundation/clsEncrypt.h"
#include "engine/foundation/clsLogging.h"
#include "platform/core/Date.h"
#include "platform/forms/Form.h"
#include "platform/ftp/FtpServer_testing.h"
#include "platform/ftp/Ftpx.h"
#include "platform/os/FileFaults.h"
#include "platform/os/Machine_testing.h"
#include "platform/os/Syncs.h"
#include "platform/zip/Zip.h"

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

constexpr const char* kTransferPassword = "s3cret-Pw";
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
        EXPECT_EQ(os::testing::ReadFile(native).find(kTransferPassword), std::string::npos) << log;
      }
    }
  }

  void StartServer(FtpServerOptions options = {}) {
    options.password = kTransferPassword;
    server_ = std::make_unique<FtpServer>(tmp.path() / "ftproot", options);
    ASSERT_TRUE(server_->ok());
    clsComputers& comps = *g().goComputers;
    comps.FtpSrvName("127.0.0.1");
    comps.FTPuserName("user");
    comps.FTPsrvPsw(kTransferPassword);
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
    c->SavePathFTPlocal("C:\\Data\\" + id + "\\OUT");
    c->SavePathFTPserver("PC1/" + name);
    fs::create_directories(Native(c->RemotePathFTPlocal()));
    fs::create_directories(Native(c->SavePathFTPlocal()) / "Compare");
    if (server_folder && server_) {
      fs::create_directories(ServerDir(*c) / "Compare");
      fs::create_directories(UpDir(*c) / "Compare");
    }
    g().gaComputers.push_back(c);
    return c;
  }
  fs::path ServerDir(const clsComputer& c) {
    return server_->root() / "pub" / "Tovimer" / c.Name() / "PC1";
  }
  // This computer's folder for the partner on the server, and its OUT.
  fs::path UpDir(const clsComputer& c) {
    return server_->root() / "pub" / "Tovimer" / "PC1" / c.Name();
  }
  fs::path Out(const clsComputer& c) { return Native(c.SavePathFTPlocal()); }
  // Numbered messages from..to on the server for c; what each arrives as.
  std::vector<std::string> FillServer(const clsComputer& c, int from, int to) {
    std::vector<std::string> sent;
    for (int i = from; i <= to; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%06d.txt", i);
      Put(ServerDir(c), name, std::string("t") + name);
      sent.push_back(std::string(name) + ":t" + name);
    }
    return sent;
  }
  // 40 files fetched while the sync after `skip` syncs under `where` fails,
  // then again, then 40 more with the syncs under `where` counted.
  void FailASyncOfADownloadBatch(const std::string& where, int64_t skip, int64_t syncs) {
    StartServer();
    auto b = Partner("P002", "PCB", 1);
    std::vector<std::string> sent = FillServer(*b, 1, 40);
    os::FileFaults::Arm({.op = os::FileOp::kSync, .errnum = EIO, .where = where, .skip = skip});
    user.On("frmMessage").Click("cmdOk");
    Run(1);
    EXPECT_EQ(os::FileFaults::Failed(), 1);
    os::FileFaults::Clear();
    ASSERT_EQ(user.ShownNamed("frmMessage").size(), 1u);
    EXPECT_THAT(Names(In(*b)), IsEmpty());
    EXPECT_EQ(Names(ServerDir(*b)).size(), 40u);
    Run(1);
    EXPECT_THAT(Contents(In(*b)), ElementsAreArray(sent));
    EXPECT_THAT(Names(ServerDir(*b)), IsEmpty());

    const std::vector<std::string> more = FillServer(*b, 41, 80);
    sent.insert(sent.end(), more.begin(), more.end());
    os::FileFaults::Count(where);
    const int64_t before = os::SyncsToDisk();
    Run(1);
    EXPECT_EQ(os::FileFaults::Seen(os::FileOp::kSync), syncs);
    // The journal syncs itself uncounted; the fetched files count.
    if (skip > 0) {
      EXPECT_GE(os::SyncsToDisk() - before, syncs);
    }
    os::FileFaults::Clear();
    EXPECT_THAT(Contents(In(*b)), ElementsAreArray(sent));
    EXPECT_THAT(Names(ServerDir(*b)), IsEmpty());
  }
  void Put(const fs::path& folder, const std::string& name, const std::string& text = "") {
    os::testing::WriteFile(folder / name, text.empty() ? name + "\r\n" : text);
  }
  static std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> out;
    // Hidden files are the transfer's own.
    for (const auto& e : fs::directory_iterator(folder))
      if (e.is_regular_file() && !e.path().filename().string().starts_with("."))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Each file as "name:content" without its line end.
  static std::vector<std::string> Contents(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& name : Names(folder)) {
      std::string text = os::testing::ReadFile(folder / name);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      // A large file by its length and a hash of it.
      if (text.size() > 256)
        text = std::to_string(text.size()) + " bytes #" +
               std::to_string(std::hash<std::string>{}(text));
      out.push_back(name + ":" + text);
    }
    return out;
  }
  fs::path In(const clsComputer& c) { return Native(c.RemotePathFTPlocal()); }

  // One run to its end, as the manager starts it; each_turn runs after each
  // turn of the loop and may end the run as a killed engine would.
  void Run(int32_t mode = 1, const std::function<void(int turn)>& each_turn = {}) {
    events_.clear();
    transfer_ = clsFtpTransfer::Create(g());
    transfer_->IsBlocking(false);
    transfer_->StartFTPfilesTransfer(mode);
    for (int i = 0; i < 2000 && transfer_; ++i) {
      pc().loop().DoEvents();
      if (each_turn && transfer_) each_turn(i);
    }
    ASSERT_EQ(transfer_, nullptr) << "the run did not end";
  }
  // The engine gone in the middle of a run: nothing of the run's end happens.
  void Kill() {
    transfer_.reset();
    g().gbFtpBusy = false;
  }
  // The files uploaded, in the order they went up.
  std::vector<std::string> UploadOrder(size_t from = 0) {
    std::vector<std::string> out;
    const std::string mark = " to: ";
    const auto lines = FtpLog();
    for (size_t i = from; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      if (line.find("clsFtpTransfer.UploadFile: uploading file ") == std::string::npos) continue;
      const size_t at = line.rfind('/');
      if (line.find(mark) != std::string::npos && at != std::string::npos)
        out.push_back(line.substr(at + 1));
    }
    return out;
  }
  bool FtpLogHolds(const std::string& text, size_t from) {
    const auto lines = FtpLog();
    for (size_t i = from; i < lines.size(); ++i)
      if (lines[i].find(text) != std::string::npos) return true;
    return false;
  }
  size_t FtpLogCount(const std::string& text) {
    size_t n = 0;
    for (const auto& line : FtpLog()) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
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
  // Staged in the staging folder, or beside the messages as earlier runs did.
  const std::pair<std::string, std::string> stagings[] = {
      {clsFtpTransfer::kStagingFolder, claimed},
      {"", std::string(clsFtpTransfer::kStagingPrefix) + claimed}};
  for (const Stop stop : {kClaimed, kFetched, kJournaled, kPlaced, kDeleted})
    for (const auto& [stage, staging] : stagings) {
      for (const bool new_file : {false, true}) {
        SCOPED_TRACE(std::to_string(stop) + " " + stage + (new_file ? " with a new file" : ""));
        fs::remove_all(In(*b));
        fs::create_directories(In(*b) / stage);
        fs::remove_all(ServerDir(*b));
        fs::create_directories(ServerDir(*b) / "Compare");
        if (stop <= kPlaced) Put(ServerDir(*b), claimed, "first");
        if (stop == kFetched || stop == kJournaled) Put(In(*b) / stage, staging, "first");
        // As a journal written whole, or as the records a pass appends, the
        // last one cut off by the stop.
        if (stop >= kJournaled)
          Put(In(*b), clsFtpTransfer::kJournalName,
              new_file ? claimed + "\t000001.txt\n"
                       : "+\t" + claimed + "\t000001.txt\t-\t0\n-\t" + claimed + "\t-\t");
        if (stop >= kPlaced) Put(In(*b), "000001.txt", "first");
        if (new_file) Put(ServerDir(*b), "000001.txt", "second");

        Run(1);
        std::vector<std::string> expected = {"000001.txt:first"};
        if (new_file) expected.push_back("000002.txt:second");
        EXPECT_THAT(Contents(In(*b)), ElementsAreArray(expected));
        EXPECT_THAT(Names(ServerDir(*b)), IsEmpty());
        EXPECT_FALSE(fs::exists(In(*b) / clsFtpTransfer::kStagingFolder));
      }
    }
}

// The journal a pass appends to: each record makes or ends an entry and
// sets the number in hand; a last line without its end is what a stop in
// the middle of an append left, and counts for nothing.
TEST(FtpJournalTest, RecordsReplayInOrderAndATornLastLineIsIgnored) {
  const std::string a = clsFtpTransfer::ClaimedName("000001.txt", "P001");
  const std::string b = clsFtpTransfer::ClaimedName("000002.msg", "P001");
  const std::string other = clsFtpTransfer::ClaimedName("000003.txt", "P002");
  struct Case {
    const char* what;
    std::string text;
    std::map<std::string, std::string> entries;
    std::string seq;
    int32_t seq_as;
  } cases[] = {
      {"written whole",
       "seq\t000004\t9\n" + a + "\t000001.txt\n",
       {{a, "000001.txt"}},
       "000004",
       9},
      {"made and ended",
       "+\t" + a + "\t000001.txt\t000004\t9\n+\t" + b + "\t000002.msg\t000004\t9\n-\t" + a +
           "\t-\t0\n",
       {{b, "000002.msg"}},
       "",
       0},
      {"after a whole journal",
       "seq\t000004\t9\n" + a + "\t000001.txt\n-\t" + a + "\t000005\t10\n",
       {},
       "000005",
       10},
      {"an end cut off",
       "+\t" + a + "\t000001.txt\t000004\t9\n-\t" + a + "\t-\t0",
       {{a, "000001.txt"}},
       "000004",
       9},
      {"a record cut off",
       "+\t" + a + "\t000001.txt\t-\t0\n+\t" + b + "\t000002.m",
       {{a, "000001.txt"}},
       "",
       0},
      {"another computer's or a bad number",
       "+\t" + other + "\t000003.txt\t-\t0\n+\t" + a + "\t000001.txt\t12345\t1\n-\t" + a +
           "\tx\t0\n",
       {},
       "",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string seq = "junk";
    int32_t seq_as = -1;
    EXPECT_EQ(clsFtpTransfer::ParseJournal(c.text, "P001", false, seq, seq_as), c.entries);
    EXPECT_EQ(seq, c.seq);
    EXPECT_EQ(seq_as, c.seq_as);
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

TEST_F(FtpTransferTest, UploadsAreNumberedAfterTheServersHighestFile) {
  struct Case {
    std::vector<std::string> server, out, up;
    std::string log;
    bool compare = false;
    std::string journal;  // what an earlier run left in hand
  } cases[] = {
      {{"000020.txt"},
       {"000001.msg", "000001.txt", "000002.txt"},
       {"000021.msg", "000021.txt", "000022.txt"},
       "uploading files assign new sequence numbers, starting with 21"},
      {{}, {"000001.txt"}, {"000001.txt"}, "uploading files does NOT assign new sequence numbers"},
      {{"000001.txt"}, {"000001.txt"}, {"000002.txt"}, "new sequence numbers, starting with #2"},
      {{"000020.txt"}, {"000021.txt"}, {"000021.txt"}, "will resume with file sequence number 21"},
      {{"000020.txt"}, {"000020.txt"}, {"000020.txt"}, "will resume with file sequence number 20"},
      // A name still in transfer is no number the partner will read.
      {{"000030.txt.xxx"}, {"000001.txt"}, {"000001.txt"}, "does NOT assign new sequence numbers"},
      {{"000009.txt"}, {"000001.txt", "z_PC20001.txt"}, {"000001.txt", "z_PC20001.txt"}, "", true},
      // Numbered 21 when the server held 20, which the partner has fetched
      // since: the files after it still follow it.
      {{},
       {"000001.txt", "000002.txt"},
       {"000021.txt", "000022.txt"},
       "",
       false,
       "seq\t000001\t21\nup\t000001.txt\t000021.txt\t0\n"},
  };
  StartServer();
  auto b = Partner("P002", "PCB", 1);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.out.front() + (k.compare ? " compare" : ""));
    const fs::path out = k.compare ? Out(*b) / "Compare" : Out(*b);
    const fs::path up = k.compare ? UpDir(*b) / "Compare" : UpDir(*b);
    fs::remove_all(UpDir(*b));
    fs::create_directories(UpDir(*b) / "Compare");
    for (const auto& n : k.server) Put(up, n, "waiting");
    for (const auto& n : k.out) Put(out, n, "A " + n);
    if (!k.journal.empty()) os::testing::WriteFile(out / ".ftpjournal", k.journal);
    const size_t mark = FtpLog().size();
    Run(0);
    EXPECT_THAT(events_,
                ElementsAre("stop monitoring", "connect 0", "start monitoring", "ready True 0"));
    EXPECT_THAT(UploadOrder(mark), ElementsAreArray(k.up));
    for (size_t i = 0; i < k.up.size(); ++i) {
      EXPECT_EQ(os::testing::ReadFile(up / k.up[i]), "A " + k.out[i]);
    }
    EXPECT_THAT(Names(out), IsEmpty());
    if (!k.log.empty()) {
      EXPECT_TRUE(FtpLogHolds(k.log, mark)) << k.log;
    }
    for (const auto& n : Names(up)) {
      EXPECT_TRUE(n == "000030.txt.xxx" || !n.ends_with(".xxx")) << n;
    }
  }
}

// Both phases against one folder: what this computer sends comes back to
// it as the partner would fetch it.
class FtpRoundTripTest : public FtpTransferTest {
 protected:
  void SetUpRoundTrip(FtpServerOptions options = {}) {
    StartServer(std::move(options));
    g().settings.DontShowFTPerrors = true;
    b_ = Partner("P002", "PCB", 1);
    b_->RemotePathFTPserver(b_->SavePathFTPserver());
    // As a partner that has seen item files beside their text files.
    g().gbFtpCompanionsAdjacent = true;
    Put(UpDir(*b_), "000010.txt", "waiting");
    Put(Out(*b_), "000001.msg", std::string(1 << 20, 'm'));
    Put(Out(*b_), "000001.txt", "t1");
    Put(Out(*b_), "000002.txt", "t2");
    Put(Out(*b_), "000003.rtf", "r3");
    Put(Out(*b_), "000003.txt", "t3");
    Put(Out(*b_) / "Compare", "000001.txt", "c1");
    Put(Out(*b_) / "Compare", "z_PC20001.txt", "z");
  }
  // Runs until nothing is left to move, each run up and down.
  void RunToTheEnd(const std::function<void(int turn)>& each_turn = {}) {
    for (int run = 0; run < 8 && !Done(); ++run) Run(2, run == 0 ? each_turn : nullptr);
    Run(1);
  }
  bool Done() {
    return Names(Out(*b_)).empty() && Names(UpDir(*b_)).empty() &&
           Names(Out(*b_) / "Compare").empty() && Names(UpDir(*b_) / "Compare").empty();
  }
  void ExpectEveryMessageOnce() {
    EXPECT_THAT(Contents(In(*b_)),
                ElementsAre("000010.txt:waiting",
                            "000011.msg:" + std::to_string(1 << 20) + " bytes #" +
                                std::to_string(std::hash<std::string>{}(std::string(1 << 20, 'm'))),
                            "000011.txt:t1", "000012.txt:t2", "000013.rtf:r3", "000013.txt:t3"));
    EXPECT_THAT(Contents(In(*b_) / "Compare"), ElementsAre("000001.txt:c1", "z_PC20001.txt:z"));
    EXPECT_THAT(Names(Out(*b_)), IsEmpty());
    EXPECT_THAT(Names(Out(*b_) / "Compare"), IsEmpty());
    EXPECT_THAT(Names(UpDir(*b_)), IsEmpty());
    EXPECT_THAT(Names(UpDir(*b_) / "Compare"), IsEmpty());
  }
  std::shared_ptr<clsComputer> b_;
};

TEST_F(FtpRoundTripTest, ATwoWayRunDownloadsReportsAndThenUploads) {
  SetUpRoundTrip();
  Run(2);
  EXPECT_THAT(events_, ElementsAre("stop monitoring", "connect 0", "ready False 2",
                                   "start monitoring", "ready True 2"));
  // Fetched before the upload: only what waited on the server, which then
  // holds nothing to number after.
  EXPECT_THAT(Names(In(*b_)), ElementsAre("000010.txt"));
  EXPECT_THAT(Names(UpDir(*b_)),
              ElementsAre("000001.msg", "000001.txt", "000002.txt", "000003.rtf", "000003.txt"));
  EXPECT_FALSE(Value("FTPfilesTransfered").empty());
  Run(1);
  ExpectEveryMessageOnce();
}

TEST_F(FtpRoundTripTest, DroppedConnectionsLoseNoMessageAndSendNoneTwice) {
  struct Case {
    const char* name;
    FtpServerOptions options;
    bool restart = false;
  } cases[] = {
      {"reset STOR", {.reset = {"STORx1"}}},
      {"reset RETR", {.reset = {"RETRx1"}}},
      {"cut STOR", {.cut = {"STOR=65536x1"}}},
      {"cut RETR", {.cut = {"RETR=65536x1"}}},
      {"DELE refused", {.fail = {"DELE=550x1"}}},
      {"server restarted", {}, true},
      // Re-initialised with the connection up: the download goes on.
      {"RETR refused", {.fail = {"RETR=451x1"}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    server_.reset();
    fs::remove_all(tmp.path() / "ftproot");
    g().gaComputers.clear();
    fs::remove_all(Native("C:\\Data"));
    SetUpRoundTrip(k.options);
    if (k.restart) {
      // The server goes down once two files have left OUT.
      bool restarted = false;
      RunToTheEnd([&](int) {
        if (Names(Out(*b_)).size() == 3 && !restarted) {
          restarted = true;
          server_->Stop();
          pc().loop().DoEvents();
          server_->Start();
        }
      });
      EXPECT_TRUE(restarted);
    } else {
      RunToTheEnd();
    }
    ExpectEveryMessageOnce();
  }
}

// The engine stopped after any turn of its loop: the next runs finish what
// it left, and every message arrives once.
TEST_F(FtpRoundTripTest, AnEngineStoppedAtAnyPointLosesAndDoublesNothing) {
  int turns = 0;
  SetUpRoundTrip();
  Run(2, [&](int turn) { turns = turn + 1; });
  ASSERT_GT(turns, 10);
  for (int stop = 0; stop < turns; ++stop) {
    SCOPED_TRACE("stopped after turn " + std::to_string(stop));
    server_.reset();
    fs::remove_all(tmp.path() / "ftproot");
    g().gaComputers.clear();
    fs::remove_all(Native("C:\\Data"));
    SetUpRoundTrip();
    Run(2, [&](int turn) {
      if (turn == stop) Kill();
    });
    RunToTheEnd();
    ExpectEveryMessageOnce();
  }
}

TEST_F(FtpTransferTest, UploadFailuresEndTheRunWithTheirMessages) {
  // The server is full: one message, the files stay, the run does not count.
  StartServer({.fail = {"STOR=452"}});
  auto b = Partner("P002", "PCB", 1);
  Put(Out(*b), "000001.txt");
  user.On("frmMessage").Click("cmdOk");
  Run(0);
  ASSERT_EQ(user.ShownNamed("frmMessage").size(), 1u);
  EXPECT_THAT(user.ShownNamed("frmMessage")[0].Text("lblMessage"),
              HasSubstr("insufficient storage space"));
  EXPECT_THAT(Names(Out(*b)), ElementsAre("000001.txt"));
  EXPECT_TRUE(Value("FTPfilesTransfered").empty());
  EXPECT_THAT(events_.back(), "ready True 0");

  // A local file that cannot be opened: its path in upper case.
  server_.reset();
  g().gaComputers.clear();
  fs::remove_all(Native("C:\\Data"));
  StartServer();
  b = Partner("P002", "PCB", 1);
  fs::create_symlink(Out(*b) / "gone", Out(*b) / "000001.txt");
  user.On("frmMessage").Click("cmdOk");
  user.On("frmMessage").Click("cmdOk");
  Run(0);
  const auto shown = user.ShownNamed("frmMessage");
  ASSERT_GE(shown.size(), 2u);
  EXPECT_THAT(shown[1].Text("lblMessage"), HasSubstr("C:\\DATA\\P002\\OUT\\000001.TXT"));
  EXPECT_THAT(shown[1].Text("lblMessage"), HasSubstr("cannot be opened"));
  EXPECT_TRUE(Value("FTPfilesTransfered").empty());
  fs::remove(Out(*b) / "000001.txt");

  // Sent, but the local file cannot be deleted: the run stops, and the
  // next one deletes it without sending it again.
  g().settings.DontShowFTPerrors = true;
  Put(Out(*b), "000001.txt", "once");
  Put(Out(*b), "000002.txt", "two");
  fs::permissions(Out(*b) / "000001.txt", fs::perms::owner_read);
  const size_t mark = FtpLog().size();
  Run(0);
  EXPECT_TRUE(FtpLogHolds("failed already 2 times: quit processing!!", mark));
  EXPECT_TRUE(FtpLogHolds("cannot delete this file on this computer", mark));
  // The file stored with it waits under its temporary name for its rename.
  EXPECT_THAT(Names(UpDir(*b)), ElementsAre("000001.txt", "000002.txt.xxx"));
  fs::permissions(Out(*b) / "000001.txt", fs::perms::owner_all);
  Run(0);
  EXPECT_THAT(Contents(UpDir(*b)), ElementsAre("000001.txt:once", "000002.txt:two"));
  EXPECT_THAT(Names(Out(*b)), IsEmpty());
  EXPECT_EQ(UploadOrder(mark), (std::vector<std::string>{"000001.txt", "000002.txt"}));
}

// The upload's records reach the disk once for a batch of files, before the
// first of them is renamed: a failed sync makes none of them visible, and
// the next run sends each once.
TEST_F(FtpTransferTest, AnUploadBatchIsSyncedOnceBeforeItsRenames) {
  StartServer();
  auto b = Partner("P002", "PCB", 1);
  std::vector<std::string> sent;
  for (int i = 1; i <= 40; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%06d.txt", i);
    Put(Out(*b), name, std::string("t") + name);
    sent.push_back(std::string(name) + ":t" + name);
  }
  const std::string journal = "P002/OUT/" + std::string(clsFtpTransfer::kJournalName);
  os::FileFaults::Arm({.op = os::FileOp::kSync, .errnum = EIO, .where = journal});
  user.On("frmMessage").Click("cmdOk");
  Run(0);
  ASSERT_EQ(user.ShownNamed("frmMessage").size(), 1u);
  os::FileFaults::Clear();
  for (const auto& name : Names(UpDir(*b))) EXPECT_THAT(name, ::testing::EndsWith(".xxx"));
  EXPECT_EQ(Names(Out(*b)).size(), 40u);
  EXPECT_TRUE(Value("FTPfilesTransfered").empty());

  os::FileFaults::Count(journal);
  Run(0);
  EXPECT_EQ(os::FileFaults::Seen(os::FileOp::kSync), 2);  // 32 files, then 8
  os::FileFaults::Clear();
  EXPECT_THAT(Contents(UpDir(*b)), ElementsAreArray(sent));
  EXPECT_THAT(Names(Out(*b)), IsEmpty());
  EXPECT_EQ(FtpLogCount("clsFtpTransfer.UploadFile: uploading file "), 40u);
}

// The download's records reach the disk once for a batch of files, before
// the first of them takes its local name: a failed sync places none of them
// and deletes nothing on the server, and the next run takes each once.
TEST_F(FtpTransferTest, ADownloadBatchIsSyncedOnceBeforeItsFilesArePlaced) {
  FailASyncOfADownloadBatch("P002/IN/" + std::string(clsFtpTransfer::kJournalName), 0,
                            2);  // 32 files, then 8
}

// A fetched file is on disk before any claimed copy of its batch is deleted
// on the server: a failed sync of the batch's last file deletes nothing, and
// the next run places each file once.
TEST_F(FtpTransferTest, ADownloadBatchIsOnDiskBeforeItsFirstDelete) {
  FailASyncOfADownloadBatch("P002/IN/" + std::string(clsFtpTransfer::kStagingFolder) + "/", 31,
                            40);  // one per fetched file
}

// A pass finds its files from the folders it walked to once. A link put in
// IN, in its staging folder or for its journal between two files of the
// pass is refused where the next file meets it: nothing outside is
// touched, and once the link is gone the next run takes each file once.
TEST_F(FtpTransferTest, ALinkPlantedInTheLocalFolderDuringAPassIsRefused) {
  const fs::path outside = tmp.path() / "outside";
  Put(outside, "victim.txt", "keep");
  const std::string staged = std::string(clsFtpTransfer::kStagingFolder) + "\\" +
                             clsFtpTransfer::ClaimedName("000003.txt", "P001");
  const struct {
    const char* what;
    std::string at;  // below IN
    bool folder;
  } cases[] = {
      {"the next file's name", "000003.txt", false},
      {"its staged copy", staged, false},
      {"the staging folder", clsFtpTransfer::kStagingFolder, true},
      {"the journal", clsFtpTransfer::kJournalName, false},
  };
  g().settings.DontShowFTPerrors = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server_.reset();
    fs::remove_all(tmp.path() / "ftproot");
    g().gaComputers.clear();
    fs::remove_all(Native("C:\\Data"));
    StartServer();
    auto b = Partner("P002", "PCB", 1);
    pc().files().GuardFolder("C:\\Data");
    const std::vector<std::string> sent = FillServer(*b, 1, 4);
    std::string below = c.at;
    std::replace(below.begin(), below.end(), '\\', '/');
    const fs::path link = In(*b) / below;
    const fs::path aside = tmp.path() / "aside";
    int fetched = 0;
    // After the second file is fetched, before the pass takes the third.
    pc().Service<os::ftp::FtpWatch>().done = [&](int16_t action, int32_t error) {
      if (action != os::ftp::kActionGetFile || error != 0 || ++fetched != 2) return;
      if (fs::exists(link)) fs::rename(link, aside);
      if (c.folder)
        fs::create_directory_symlink(outside, link);
      else
        fs::create_symlink(outside / "victim.txt", link);
    };
    const size_t mark = FtpLog().size();
    Run(1);
    pc().Service<os::ftp::FtpWatch>().done = nullptr;
    EXPECT_EQ(fetched, 2);
    EXPECT_TRUE(FtpLogHolds("A link is not followed: C:\\Data\\P002\\IN\\" + c.at, mark));
    EXPECT_TRUE(Value("FTPfilesTransfered").empty());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_THAT(Contents(outside), ElementsAre("victim.txt:keep"));

    fs::remove(link);
    if (fs::exists(aside)) fs::rename(aside, link);
    Run(1);
    EXPECT_THAT(Contents(In(*b)), ElementsAreArray(sent));
    EXPECT_THAT(Names(ServerDir(*b)), IsEmpty());
    EXPECT_FALSE(Value("FTPfilesTransfered").empty());
    reg().DeleteValueNameDataPair(kHkcu, kKey, "FTPfilesTransfered");
  }
}

TEST_F(FtpTransferTest, RecoveryRetriesWithinItsLimits) {
  struct Case {
    const char* name;
    FtpServerOptions options;
    bool folder_listed;
    bool complete;
    std::vector<std::string> logs;
  } cases[] = {
      {"listing refused once",
       {.fail = {"LIST=425x1"}},
       true,
       true,
       {"trying to reinitialize connection to the FTP server due to ftp error: 20425",
        "nr of reconnects necessary: 1"}},
      {"four failed uploads",
       {.fail = {"STOR=451x4"}},
       true,
       true,
       {"ReInitializeReady: continuing uploading files", "nr of reconnects necessary: 4"}},
      {"five failed uploads",
       {.fail = {"STOR=451x5"}},
       true,
       false,
       {"Tovimer has already reconnected to the FTP server 127.0.0.1 4 times  during this FTP "
        "transfer and again lost the connection. FTP Transfer is now aborted"}},
      {"reset upload",
       {.reset = {"STORx1"}},
       true,
       true,
       {"socket connection is reset by server; Trying to reconnect",
        "ReConnect: reconnecting to the ftp server"}},
      // A refused new login leaves no connection: reconnected, and the
      // refused connect ends the run.
      {"re-initialise refused",
       {.fail = {"STOR=451x1", "PASS=530x4@1"}},
       true,
       false,
       {"ReInitializeReady: ReInitialize failed 1 times; Retrying",
        "ReInit: Connection is lost due to ftp error: 20530; Trying to reconnect",
        "ConnectReady: NO NON-Blocking connection possible"}},
      // An empty main folder lists no line: asked again three times, then
      // re-initialised, until the limit.
      {"no listing line", {}, false, false, {"failed already three times; trying to reinit"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    server_.reset();
    fs::remove_all(tmp.path() / "ftproot");
    g().gaComputers.clear();
    g().settings.DontShowFTPerrors = true;
    reg().SetStringValue(kHkcu, kKey, "FTPfilesTransfered", "");
    StartServer(k.options);
    auto b = Partner("P002", "PCB", 1);
    if (!k.folder_listed) fs::remove_all(UpDir(*b) / "Compare");
    Put(Out(*b), "000001.txt", "one");
    Put(Out(*b), "000002.txt", "two");
    const size_t mark = FtpLog().size();
    Run(0);
    for (const auto& line : k.logs) {
      EXPECT_TRUE(FtpLogHolds(line, mark)) << line;
    }
    EXPECT_EQ(Value("FTPfilesTransfered").empty(), !k.complete);
    if (k.complete) {
      EXPECT_THAT(Contents(UpDir(*b)), ElementsAre("000001.txt:one", "000002.txt:two"));
      EXPECT_THAT(Names(Out(*b)), IsEmpty());
    } else {
      EXPECT_THAT(Names(Out(*b)), ElementsAre("000001.txt", "000002.txt"));
    }
    for (const auto& n : Names(UpDir(*b))) {
      EXPECT_FALSE(n.ends_with(".xxx")) << n;
    }
  }
  EXPECT_EQ(FtpLogCount("clsFtpTransfer.ReGetDirList: dirlist didn't fire, retrying..."), 3u * 5u);
}

// The partner's folder already holds the last six-digit number: nothing
// goes up under a seventh digit, and the files wait here for the next run.
TEST_F(FtpTransferTest, NoNumberLeftOnTheServerKeepsTheFilesHere) {
  StartServer();
  auto b = Partner("P002", "PCB", 1);
  Put(UpDir(*b), "999999.txt", "waiting");
  Put(Out(*b), "000001.txt", "one");
  Put(Out(*b), "000002.txt", "two");
  const size_t mark = FtpLog().size();
  Run(0);
  EXPECT_TRUE(FtpLogHolds("clsFtpTransfer.UploadFile: no sequence number left after 999999", mark));
  EXPECT_THAT(UploadOrder(mark), IsEmpty());
  EXPECT_THAT(Names(UpDir(*b)), ElementsAre("999999.txt"));
  EXPECT_THAT(Contents(Out(*b)), ElementsAre("000001.txt:one", "000002.txt:two"));
}

// A file the server lists but will not give, or one past the size bound,
// is set aside on the server: logged once, named in the run's one window,
// and the next files and the uploads go on. The run does not count as
// complete; once the server gives the file it arrives.
TEST_F(FtpTransferTest, AFileThatCannotBeFetchedIsSetAsideAndTheRestTravel) {
  struct Case {
    const char* what;
    FtpServerOptions options;
    int32_t max_kb;  // FtpMaxFileKB, 0 the default
  } cases[] = {
      {"RETR refused", {.fail = {"RETR 000001.txt.claim-P001.xxx=550"}}, 0},
      {"SIZE refused", {.fail = {"SIZE 000001.txt.claim-P001.xxx=550"}}, 0},
      {"SIZE says 10^12", {.size_answer = 1000000000000}, 0},
      {"listed past the bound", {}, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    server_.reset();
    fs::remove_all(tmp.path() / "ftproot");
    g().gaComputers.clear();
    fs::remove_all(Native("C:\\Data"));
    StartServer(k.options);
    if (k.max_kb > 0) reg().SetLongValue(kHkcu, kKey, "FtpMaxFileKB", k.max_kb);
    auto b = Partner("P002", "PCB", 1);
    const bool all = k.options.size_answer > 0;  // every file is refused
    Put(ServerDir(*b), "000001.txt", std::string(k.max_kb > 0 ? 2000 : 10, '1'));
    Put(ServerDir(*b), "000002.txt", "two");
    Put(ServerDir(*b), "000003.txt", "three");
    Put(Out(*b), "000001.txt", "up");
    const size_t shown = user.ShownNamed("frmMessage").size();
    const size_t logged = FtpLogCount("000001.txt from PCB is set aside");
    user.On("frmMessage").Click("cmdOk");
    Run(2);
    ASSERT_EQ(user.ShownNamed("frmMessage").size(), shown + 1) << "one window for the run";
    EXPECT_THAT(user.ShownNamed("frmMessage").back().Text("lblMessage"),
                HasSubstr("set aside: 000001.txt"));
    EXPECT_EQ(FtpLogCount("000001.txt from PCB is set aside"), logged + 1);
    const std::vector<std::string> fetched =
        all ? std::vector<std::string>{}
            : std::vector<std::string>{"000002.txt:two", "000003.txt:three"};
    EXPECT_EQ(Contents(In(*b)), fetched);
    EXPECT_THAT(Names(UpDir(*b)), ElementsAre("000001.txt")) << "the upload did not wait";
    EXPECT_TRUE(Value("FTPfilesTransfered").empty()) << "a file was left on the server";
    EXPECT_FALSE(g().gbFtpBusy);
    // The fault gone, the file arrives once.
    server_->Stop();
    reg().DeleteValueNameDataPair(kHkcu, kKey, "FtpMaxFileKB");
    server_ = std::make_unique<FtpServer>(tmp.path() / "ftproot",
                                          FtpServerOptions{.password = kTransferPassword});
    reg().SetLongValue(kHkcu, kKey, "FtpPort", server_->port());
    Run(1);
    EXPECT_EQ(Contents(In(*b)).size(), 3u);
    EXPECT_THAT(Names(ServerDir(*b)), IsEmpty());
    EXPECT_FALSE(Value("FTPfilesTransfered").empty());
    reg().DeleteValueNameDataPair(kHkcu, kKey, "FTPfilesTransfered");
  }
}

// A Cyrillic server password is stored whole and logs on after a restart.
TEST_F(FtpTransferTest, ACyrillicServerPasswordLogsOnAfterARestart) {
  const std::string parol = "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C";
  StartServer();
  server_->Stop();
  server_ = std::make_unique<FtpServer>(tmp.path() / "ftproot", FtpServerOptions{.password = parol});
  ASSERT_TRUE(server_->ok());
  reg().SetLongValue(kHkcu, kKey, "FtpPort", server_->port());
  g().goComputers->FTPsrvPsw(parol);
  // The engine started again reads its settings afresh.
  g().geConnectMode = 1;
  g().goComputers = std::make_shared<clsComputers>(g());
  ASSERT_EQ(g().goComputers->FTPsrvPsw(), parol);
  auto b = Partner("P002", "PCB", 1);
  Put(ServerDir(*b), "000001.txt", "one");
  Run(1);
  EXPECT_THAT(Contents(In(*b)), ElementsAre("000001.txt:one"));
  EXPECT_FALSE(Value("FTPfilesTransfered").empty());
}

// A pass that stops with files left on the server, because no local number
// is left or a file of the same name is still unread in IN, does not count
// as a complete run.
TEST_F(FtpTransferTest, ADownloadThatLeavesFilesOnTheServerIsNoCompleteRun) {
  struct Case {
    const char* what;
    std::string in, server;
  } cases[] = {{"no number left", "999999.txt", "000001.txt"},
               {"same name unread", "z_PC20001.txt", "z_PC20001.txt"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    fs::remove_all(tmp.path() / "ftproot");
    StartServer();
    g().gaComputers.clear();
    fs::remove_all(Native("C:\\Data"));
    auto b = Partner("P002", "PCB", 1);
    Put(In(*b), k.in, "unread");
    Put(ServerDir(*b), k.server, "waits");
    Run(1);
    EXPECT_THAT(Names(ServerDir(*b)), ElementsAre(k.server));
    EXPECT_TRUE(Value("FTPfilesTransfered").empty());
    EXPECT_TRUE(FtpLogHolds("this transfer does not count as complete"));
    server_.reset();
  }
}

// The bounds of a run: a server that sends two bytes a second is dropped
// after the low-speed time, and a run past its minutes on the machine's
// clock stops at its next action. Each such run fails with its window, is
// not stamped, and the next one fetches what is left, once.
TEST_F(FtpTransferTest, ARunPastItsBoundsEndsAsFailedAndTheNextGoesOn) {
  struct Case {
    const char* what;
    FtpServerOptions options;
    int64_t sleep_ms;  // program time each action takes
    const char* logged;
  } cases[] = {
      {"two bytes a second", {.drip_bytes = 2}, 0, "EndsOnBound: the server moved the file"},
      {"ten minutes gone", {}, 4 * 60000, "EndsOnBound: the transfer has run for 10 minutes"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    server_.reset();
    fs::remove_all(tmp.path() / "ftproot");
    g().gaComputers.clear();
    fs::remove_all(Native("C:\\Data"));
    StartServer(k.options);
    pc().TimeOutSecondMs(20);
    auto b = Partner("P002", "PCB", 1);
    for (const char* name : {"000001.txt", "000002.txt", "000003.txt"})
      Put(ServerDir(*b), name, std::string(200, 'x'));
    if (k.sleep_ms > 0)
      pc().Service<os::ftp::FtpWatch>().done = [&](int16_t, int32_t) {
        pc().loop().Sleep(k.sleep_ms);
      };
    const size_t shown = user.ShownNamed("frmMessage").size();
    const size_t logged = FtpLogCount(k.logged);
    user.On("frmMessage").Click("cmdOk");
    Run(1);
    pc().Service<os::ftp::FtpWatch>().done = nullptr;
    pc().TimeOutSecondMs(1000);
    EXPECT_EQ(FtpLogCount(k.logged), logged + 1);
    EXPECT_EQ(user.ShownNamed("frmMessage").size(), shown + 1);
    EXPECT_TRUE(Value("FTPfilesTransfered").empty());
    EXPECT_LT(Names(In(*b)).size(), 3u);
    server_->Stop();
    server_ = std::make_unique<FtpServer>(tmp.path() / "ftproot",
                                          FtpServerOptions{.password = kTransferPassword});
    reg().SetLongValue(kHkcu, kKey, "FtpPort", server_->port());
    Run(1);
    EXPECT_EQ(Names(In(*b)).size(), 3u);
    EXPECT_THAT(Names(ServerDir(*b)), IsEmpty());
    EXPECT_FALSE(Value("FTPfilesTransfered").empty());
    reg().DeleteValueNameDataPair(kHkcu, kKey, "FTPfilesTransfered");
  }
}

// After a re-initialise the partner's folder is selected afresh from the
// root. When the server no longer lets it be selected the run ends there:
// a non-blocking run learns the 550 from the component's Done and says so
// (1154 to 1156); a blocking one only sees the navigation fail (872).
TEST_F(FtpTransferTest, AFolderThatCannotBeSelectedAfterAReinitialiseEndsTheRun) {
  for (const bool blocking : {false, true}) {
    SCOPED_TRACE(blocking ? "blocking" : "non-blocking");
    server_.reset();
    fs::remove_all(tmp.path() / "ftproot");
    g().gaComputers.clear();
    fs::remove_all(Native("C:\\Data"));
    reg().SetStringValue(kHkcu, kKey, "FTPfilesTransfered", "");
    StartServer({.fail = {"STOR=451x1", "CWD /pub/Tovimer/PC1/PCB=550x1@1"}});
    auto b = Partner("P002", "PCB", 1);
    Put(Out(*b), "000001.txt", "one");
    const size_t shown = user.ShownNamed("frmMessage").size();
    user.On("frmMessage").Click("cmdOk");
    const size_t mark = FtpLog().size();
    events_.clear();
    transfer_ = clsFtpTransfer::Create(g());
    transfer_->IsBlocking(blocking);
    transfer_->StartFTPfilesTransfer(0);
    for (int i = 0; i < 2000 && transfer_; ++i) pc().loop().DoEvents();
    ASSERT_EQ(transfer_, nullptr);
    EXPECT_TRUE(
        FtpLogHolds("trying to reinitialize connection to the FTP server due to ftp "
                    "error: 20451",
                    mark));
    const auto messages = user.ShownNamed("frmMessage");
    ASSERT_EQ(messages.size(), shown + 1);
    const std::string text = messages.back().Text("lblMessage");
    if (blocking) {
      EXPECT_THAT(text, HasSubstr("Tovimer is unable to select the folder '/pub/Tovimer/PC1/PCB' "
                                  "on the FTP server."));
    } else {
      EXPECT_THAT(text, HasSubstr("Tovimer cannot navigate to folder /pub/Tovimer/PC1/PCB"));
      EXPECT_THAT(text, HasSubstr("FTP file transfer is terminated"));
    }
    EXPECT_THAT(events_.back(), "ready True 0");
    EXPECT_TRUE(Value("FTPfilesTransfered").empty());
    EXPECT_THAT(Contents(Out(*b)), ElementsAre("000001.txt:one"));
  }
}

// The shutdown upload runs blocking, every step after the one before: on a
// small stack, so that a run nesting frames per file would overflow it.
// Our component logs in afresh and never answers 20502; another server's
// may, and is then reconnected.
TEST_F(FtpTransferTest, AnUnknownReinitialiseCommandReconnectsInstead) {
  StartServer();
  auto b = Partner("P002", "PCB", 1);
  Put(Out(*b), "000001.txt", "one");
  events_.clear();
  transfer_ = clsFtpTransfer::Create(g());
  transfer_->IsBlocking(false);
  transfer_->StartFTPfilesTransfer(0);
  transfer_->moFtp_Done(os::ftp::kActionReinitialize, 20502, "Command not implemented");
  for (int i = 0; i < 400 && transfer_; ++i) pc().loop().DoEvents();
  ASSERT_EQ(transfer_, nullptr);
  EXPECT_TRUE(FtpLogHolds("REIN command not implemented, going to reconnect instead"));
  EXPECT_TRUE(FtpLogHolds("clsFtpTransfer.ReConnect: reconnecting to the ftp server"));
  EXPECT_TRUE(FtpLogHolds("nr of reconnects necessary: 1"));
  EXPECT_THAT(Contents(UpDir(*b)), ElementsAre("000001.txt:one"));
}

TEST_F(FtpTransferTest, ABlockingShutdownUploadOfManyFilesRunsOnASmallStack) {
  StartServer();
  auto b = Partner("P002", "PCB", 1);
  constexpr int kFiles = 300;
  for (int i = 1; i <= kFiles; ++i) {
    std::string name = std::to_string(i);
    name = std::string(6 - name.size(), '0') + name + ".txt";
    Put(Out(*b), name, name);
  }
  events_.clear();
  transfer_ = clsFtpTransfer::Create(g());
  transfer_->IsBlocking(true);
  struct Run {
    std::shared_ptr<clsFtpTransfer> transfer;
  } run{transfer_};
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 512 * 1024), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* arg) -> void* {
                  static_cast<Run*>(arg)->transfer->StartFTPfilesTransfer(0);
                  return nullptr;
                },
                &run),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  run.transfer.reset();
  EXPECT_EQ(transfer_, nullptr);
  EXPECT_THAT(events_.back(), "ready True 0");
  EXPECT_THAT(Names(Out(*b)), IsEmpty());
  EXPECT_EQ(Names(UpDir(*b)).size(), static_cast<size_t>(kFiles));
  EXPECT_FALSE(Value("FTPfilesTransfered").empty());
}

// Zip mode: the files of an OUT folder travel as one archive.
constexpr const char* kZipPassword = "Zip-Secret7";

// A raw archive: each entry AES-256 under the password, unless plain.
void WriteArchive(const fs::path& path,
                  const std::vector<std::pair<std::string, std::string>>& entries,
                  const std::string& password = kZipPassword, bool plain_last = false) {
  fs::create_directories(path.parent_path());
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(archive, nullptr);
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& data = entries[i].second;
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    const zip_int64_t index = zip_file_add(archive, entries[i].first.c_str(), source, 0);
    ASSERT_GE(index, 0);
    if (!(plain_last && i + 1 == entries.size()))
      zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256,
                              password.c_str());
  }
  ASSERT_EQ(zip_close(archive), 0);
}

class FtpZipTest : public FtpRoundTripTest {
 protected:
  FtpZipTest() {
    g().settings.ZipFTPtransfer = true;
    clsEncrypt cipher(g().encryptSink(), g().ciphlet, g().gbOldEncryptionUsed);
    reg().SetStringValue(kHkcu, kKey, "WinzipPsw", cipher.Encrypt(kZipPassword));
  }
  ~FtpZipTest() override {
    for (const auto& log : {"PC1_FTP.log", "PC1_Tovimer.log"}) {
      const fs::path native = pc().files().Resolve(g().logFolder + "\\" + log);
      if (fs::exists(native)) {
        EXPECT_EQ(os::testing::ReadFile(native).find(kZipPassword), std::string::npos) << log;
      }
    }
    for (const auto& shown : user.ShownNamed("frmMessage"))
      EXPECT_EQ(shown.Text("lblMessage").find(kZipPassword), std::string::npos);
  }
  // What an archive on the server or in a folder holds.
  std::vector<std::string> Unpacked(const fs::path& archive) {
    const fs::path into = tmp.path() / "unpacked";
    fs::remove_all(into);
    os::zip::Unzip(pc().files(), archive.string(), into.string(), kZipPassword);
    return Contents(into);
  }
  // No file and no staging folder of the zip mode is left.
  void ExpectZipFoldersEmpty() {
    for (const fs::path& dir :
         {Out(*b_) / "zip", Out(*b_) / "Compare" / "zip", In(*b_) / "Zip", In(*b_) / "Zip" / "temp",
          In(*b_) / "Compare" / "Zip", In(*b_) / "Compare" / "Zip" / "temp"}) {
      if (!fs::exists(dir)) continue;
      for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name == "temp" || name == ".ftpjournal") << dir / name;
      }
    }
  }
  void SetUpZipRoundTrip() {
    SetUpRoundTrip();
    fs::remove(UpDir(*b_) / "000010.txt");
    WriteArchive(UpDir(*b_) / "000010.zip", {{"000001.txt", "waiting"}});
  }
  bool ZipDone() {
    return Done() && Names(Out(*b_) / "zip").empty() && Names(Out(*b_) / "Compare" / "zip").empty();
  }
  void ExpectEveryZippedMessageOnce() {
    const std::string big = std::string(1 << 20, 'm');
    EXPECT_THAT(Contents(In(*b_)),
                ElementsAre("000001.txt:waiting",
                            "000002.msg:" + std::to_string(big.size()) + " bytes #" +
                                std::to_string(std::hash<std::string>{}(big)),
                            "000002.txt:t1", "000003.txt:t2", "000004.rtf:r3", "000004.txt:t3"));
    EXPECT_THAT(Contents(In(*b_) / "Compare"), ElementsAre("000001.txt:c1", "z_PC20001.txt:z"));
    for (const fs::path& dir : {Out(*b_), Out(*b_) / "Compare", UpDir(*b_), UpDir(*b_) / "Compare"})
      EXPECT_THAT(Names(dir), IsEmpty()) << dir;
    ExpectZipFoldersEmpty();
  }
};

// An OUT folder larger than a receiver unpacks goes as several archives:
// bounded by entries (here 4) and bytes (here 100), a number's files in one.
TEST(FtpZipPartsTest, ArchivesStayWithinTheReceiversBoundsAndKeepANumbersFiles) {
  using Files = std::vector<std::pair<std::string, int64_t>>;
  using Parts = std::vector<std::vector<std::string>>;
  struct Case {
    const char* what;
    Files files;
    Parts parts;
  } cases[] = {
      {"within the bounds: one archive",
       {{"000001.msg", 10}, {"000001.txt", 10}, {"000002.txt", 10}, {"z_PCB0001.txt", 1}},
       {{"000001.msg", "000001.txt", "000002.txt", "z_PCB0001.txt"}}},
      {"a fifth entry starts the next, never inside a number",
       {{"000001.txt", 1},
        {"000002.msg", 1},
        {"000002.rtf", 1},
        {"000002.txt", 1},
        {"000003.msg", 1},
        {"000003.txt", 1},
        {"000004.txt", 1}},
       {{"000001.txt", "000002.msg", "000002.rtf", "000002.txt"},
        {"000003.msg", "000003.txt", "000004.txt"}}},
      {"bytes past the bound start the next",
       {{"000001.txt", 60}, {"000002.msg", 30}, {"000002.txt", 20}, {"000003.txt", 20}},
       {{"000001.txt"}, {"000002.msg", "000002.txt", "000003.txt"}}},
      {"a number larger than the bound goes alone",
       {{"000001.txt", 5}, {"000002.msg", 200}, {"000002.txt", 5}, {"000003.txt", 5}},
       {{"000001.txt"}, {"000002.msg", "000002.txt"}, {"000003.txt"}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(clsFtpTransfer::ArchiveParts(c.files, 4, 100), c.parts) << c.what;
}

TEST_F(FtpZipTest, AnOutFolderTravelsAsOneArchiveUnderATemporaryName) {
  SetUpZipRoundTrip();
  Run(0);
  EXPECT_THAT(Names(Out(*b_)), IsEmpty());
  EXPECT_THAT(Names(Out(*b_) / "Compare"), IsEmpty());
  EXPECT_THAT(Names(Out(*b_) / "zip"), IsEmpty());
  // Numbered after the archive still waiting there.
  EXPECT_THAT(Names(UpDir(*b_)), ElementsAre("000010.zip", "000011.zip"));
  EXPECT_THAT(Names(UpDir(*b_) / "Compare"), ElementsAre("000001.zip"));
  EXPECT_TRUE(
      FtpLogHolds("clsFtpTransfer.ZipFTPfiles: \"wzzip\" -m -s******** -ycAES256 "
                  "\"C:\\Data\\P002\\OUT\\zip\\000001.zip\" \"C:\\Data\\P002\\OUT\\*.*\""));
  EXPECT_TRUE(FtpLogHolds("stored as 000011.xxx; renaming it to 000011.zip"));
  EXPECT_THAT(Unpacked(UpDir(*b_) / "000011.zip"),
              ElementsAre(HasSubstr("000001.msg:"), "000001.txt:t1", "000002.txt:t2",
                          "000003.rtf:r3", "000003.txt:t3"));
  EXPECT_FALSE(FtpLogHolds("anyone who knows the default"));

  Run(1);
  ExpectEveryZippedMessageOnce();
  EXPECT_TRUE(
      FtpLogHolds("clsFtpTransfer.UnZipFTPfiles: \"wzunzip\" -s******** "
                  "\"C:\\Data\\P002\\IN\\Zip\\000010.zip\" \"C:\\Data\\P002\\IN\\Zip\\temp\""));
}

TEST_F(FtpZipTest, AZippedEngineStoppedAtAnyPointLosesAndDoublesNothing) {
  int turns = 0;
  SetUpZipRoundTrip();
  Run(2, [&](int turn) { turns = turn + 1; });
  ASSERT_GT(turns, 10);
  for (int stop = 0; stop < turns; ++stop) {
    SCOPED_TRACE("stopped after turn " + std::to_string(stop));
    server_.reset();
    fs::remove_all(tmp.path() / "ftproot");
    g().gaComputers.clear();
    fs::remove_all(Native("C:\\Data"));
    SetUpZipRoundTrip();
    Run(2, [&](int turn) {
      if (turn == stop) Kill();
    });
    for (int run = 0; run < 8 && !ZipDone(); ++run) Run(2);
    Run(1);
    ExpectEveryZippedMessageOnce();
  }
}

// What a stopped run leaves around an archive, and what was zipped already.
TEST_F(FtpZipTest, StagedFilesAndLeftArchivesGoUpOnce) {
  SetUpRoundTrip();
  fs::remove(UpDir(*b_) / "000010.txt");
  for (const auto& name : Names(Out(*b_))) fs::remove(Out(*b_) / name);
  for (const auto& name : Names(Out(*b_) / "Compare")) fs::remove(Out(*b_) / "Compare" / name);
  // Two archives of a failed upload, one staging folder never zipped and
  // one whose archive was written.
  WriteArchive(Out(*b_) / "zip" / "000001.zip", {{"000001.txt", "one"}});
  WriteArchive(Out(*b_) / "zip" / "000002.zip", {{"000001.txt", "two"}});
  Put(Out(*b_) / "zip" / ".files.000003.zip", "000001.txt", "three");
  WriteArchive(Out(*b_) / "zip" / "000004.zip", {{"000001.txt", "four"}});
  Put(Out(*b_) / "zip" / ".files.000004.zip", "000001.txt", "four");
  Run(0);
  EXPECT_FALSE(FtpLogHolds("\"wzzip\" -m -s******** -ycAES256 \"C:\\Data\\P002\\OUT\\zip\\000005"));
  EXPECT_THAT(Names(UpDir(*b_)),
              ElementsAre("000001.zip", "000002.zip", "000003.zip", "000004.zip"));
  EXPECT_EQ(UploadOrder(),
            (std::vector<std::string>{"000001.zip", "000002.zip", "000003.zip", "000004.zip"}));
  EXPECT_THAT(Unpacked(UpDir(*b_) / "000003.zip"), ElementsAre("000001.txt:three"));
  EXPECT_THAT(Unpacked(UpDir(*b_) / "000004.zip"), ElementsAre("000001.txt:four"));
  ExpectZipFoldersEmpty();
  Run(1);
  EXPECT_THAT(Contents(In(*b_)), ElementsAre("000001.txt:one", "000002.txt:two", "000003.txt:three",
                                             "000004.txt:four"));
  ExpectZipFoldersEmpty();
}

// An archive that cannot be unpacked is set aside in the rejected folder
// beside IN, logged once and named in the run's one window; the later
// archives arrive.
TEST_F(FtpZipTest, ReceivedArchivesUnpackInOrderAndBadOnesAreSetAside) {
  SetUpRoundTrip();
  fs::remove(UpDir(*b_) / "000010.txt");
  for (const auto& name : Names(Out(*b_))) fs::remove(Out(*b_) / name);
  for (const auto& name : Names(Out(*b_) / "Compare")) fs::remove(Out(*b_) / "Compare" / name);
  const fs::path zip = In(*b_) / "Zip";
  const std::string in = "C:\\Data\\P002\\IN";

  // An empty archive from the server, and two left here with a gap between
  // them, and a message that came unzipped.
  Put(UpDir(*b_), "000001.zip", std::string(40, 'e'));
  WriteArchive(zip / "000001.zip", {{"000001.txt", "a"}});
  WriteArchive(zip / "000003.zip", {{"000001.msg", "cm"}, {"000001.txt", "c"}});
  Run(1);
  EXPECT_TRUE(FtpLogHolds("clsFtpTransfer.UnZipFTPfiles: empty zipfile deleted: " + in +
                          "\\Zip\\000004.zip"));
  EXPECT_THAT(Contents(In(*b_)), ElementsAre("000001.txt:a", "000002.msg:cm", "000002.txt:c"));
  EXPECT_THAT(Names(UpDir(*b_)), IsEmpty());
  ExpectZipFoldersEmpty();

  struct Case {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"wrong password",
       [&] {
         WriteArchive(zip / "000001.zip", {{"000001.txt", "x"}}, "Other");
       }},
      {"one entry plain",
       [&] {
         WriteArchive(zip / "000001.zip", {{"000001.txt", "x"}, {"000002.txt", "y"}}, kZipPassword,
                      true);
       }},
      {"one byte changed",
       [&] {
         WriteArchive(zip / "000001.zip", {{"000001.txt", std::string(200, 'x')}});
         const fs::path file = zip / "000001.zip";
         std::string bytes = os::testing::ReadFile(file);
         bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5a);
         std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
       }},
      {"only hidden names",
       [&] {
         WriteArchive(zip / "000001.zip", {{".ftpjournal", "j"}, {".staging.x", "s"}});
       }},
  };
  const fs::path rejected = Native("C:\\Data\\P002\\rejected");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    for (const auto& name : Names(In(*b_))) fs::remove(In(*b_) / name);
    k.make();
    WriteArchive(zip / "000002.zip", {{"000001.txt", "after"}});
    const size_t shown = user.ShownNamed("frmMessage").size();
    const size_t logged = FtpLogCount("000001.zip from PCB is set aside: it cannot be unpacked");
    user.On("frmMessage").Click("cmdOk");
    Run(1);
    ASSERT_EQ(user.ShownNamed("frmMessage").size(), shown + 1);
    const std::string text = user.ShownNamed("frmMessage").back().Text("lblMessage");
    EXPECT_THAT(text, HasSubstr("set aside: 000001.zip"));
    EXPECT_THAT(text, HasSubstr("C:\\Data\\P002\\rejected"));
    EXPECT_EQ(FtpLogCount("000001.zip from PCB is set aside: it cannot be unpacked"), logged + 1);
    EXPECT_THAT(Names(zip), IsEmpty());
    EXPECT_THAT(Names(rejected), ElementsAre("000001.zip"));
    EXPECT_THAT(Contents(In(*b_)), ElementsAre("000001.txt:after"));
    EXPECT_THAT(Names(zip / "temp"), IsEmpty());
    EXPECT_FALSE(fs::exists(zip / "temp" / ".ftpjournal"));
    EXPECT_FALSE(Value("FTPfilesTransfered").empty()) << "the run itself is complete";
    fs::remove_all(rejected);
  }
  for (const auto& name : Names(In(*b_))) fs::remove(In(*b_) / name);

  // A name that would leave the folder is skipped; the rest arrives.
  WriteArchive(zip / "000001.zip", {{"../x", "up"}, {"000001.txt", "kept"}});
  Run(1);
  EXPECT_THAT(Contents(In(*b_)), ElementsAre("000001.txt:kept"));
  EXPECT_FALSE(fs::exists(In(*b_) / "Zip" / "x"));
  EXPECT_FALSE(fs::exists(In(*b_) / "x"));
  EXPECT_TRUE(FtpLogHolds("skipped, not a file name: ../x"));
  ExpectZipFoldersEmpty();
}

TEST_F(FtpZipTest, TheDefaultPasswordIsLoggedAsSuchAndAFolderNamedZipStays) {
  server_.reset();
  StartServer();
  reg().SetStringValue(kHkcu, kKey, "WinzipPsw", "");
  g().goComputers->FTPsrvPath("/zipdata/ToviServer");
  auto b = Partner("P002", "PCB", 1, false);
  fs::create_directories(server_->root() / "zipdata" / "ToviServer" / "PC1" / "PCB" / "Compare");
  Put(Out(*b), "000001.txt", "one");
  Put(Out(*b), "000002.txt", "two");
  Put(Out(*b), "000002.msg", "item");
  Run(0);
  const fs::path up = server_->root() / "zipdata" / "ToviServer" / "PC1" / "PCB";
  EXPECT_THAT(Names(up), ElementsAre("000001.zip"));
  EXPECT_TRUE(
      FtpLogHolds("uploading file C:\\Data\\P002\\OUT\\zip\\000001.zip to: "
                  "/zipdata/ToviServer/PC1/PCB/000001.zip"));
  EXPECT_EQ(FtpLogCount("anyone who knows the default can read them"), 1u);
  const fs::path into = tmp.path() / "unpacked";
  os::zip::Unzip(pc().files(), up.string() + "/000001.zip", into.string(), "Plumtex");
  EXPECT_THAT(Contents(into), ElementsAre("000001.txt:one", "000002.msg:item", "000002.txt:two"));
}

// A partner's folder on the server that refuses files (a 550 to the store
// or to the rename of a stored file) holds back only that partner: its
// files wait in OUT, the partner after it and the downloads go on, and it
// is told once in the log and in one window until a file goes into that
// folder again. Once the folder takes files each of them arrives once.
TEST_F(FtpZipTest, AFolderThatRefusesFilesHoldsBackOnlyItsPartner) {
  struct Case {
    const char* what;
    bool zip;
    const char* refused;
  } cases[] = {{"store refused", false, "STOR"},
               {"rename refused", false, "RNTO"},
               {"archive's store refused", true, "STOR"},
               {"archive's rename refused", true, "RNTO"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    server_.reset();
    fs::remove_all(tmp.path() / "ftproot");
    g().gaComputers.clear();
    g().ftpLeftOnServerTold.clear();
    fs::remove_all(Native("C:\\Data"));
    g().settings.ZipFTPtransfer = k.zip;
    reg().DeleteValueNameDataPair(kHkcu, kKey, "FTPfilesTransfered");
    const size_t told = FtpLogCount("the FTP server refuses files in");
    const auto refusing = [&] {
      return FtpServerOptions{.fail_under = {std::string(k.refused) + " /pub/Tovimer/PC1/PCB=550"}};
    };
    StartServer(refusing());
    auto b = Partner("P002", "PCB", 1);
    auto c = Partner("P003", "PCC", 1);
    Put(Out(*b), "000001.msg", "m1");
    Put(Out(*b), "000001.txt", "t1");
    Put(Out(*b), "000002.txt", "t2");
    Put(Out(*b) / "Compare", "000001.txt", "c1");
    Put(Out(*c), "000001.txt", "for C");
    if (k.zip)
      WriteArchive(ServerDir(*b) / "000001.zip", {{"000001.txt", "from B"}});
    else
      Put(ServerDir(*b), "000001.txt", "from B");
    const size_t shown = user.ShownNamed("frmMessage").size();
    user.On("frmMessage").Click("cmdOk");
    Run(2);
    EXPECT_THAT(events_.back(), "ready True 2");
    ASSERT_EQ(user.ShownNamed("frmMessage").size(), shown + 1) << "one window";
    EXPECT_THAT(
        user.ShownNamed("frmMessage").back().Text("lblMessage"),
        HasSubstr("refuses the files for a partner in the folder /pub/Tovimer/PC1/PCB: 550"));
    EXPECT_EQ(FtpLogCount("the FTP server refuses files in /pub/Tovimer/PC1/PCB for computer PCB: "
                          "error 20550 550"),
              told + 1);
    EXPECT_FALSE(FtpLogHolds("FTP Transfer is now aborted"));
    EXPECT_TRUE(Value("FTPfilesTransfered").empty()) << "files wait in OUT";
    EXPECT_THAT(Contents(In(*b)), ElementsAre("000001.txt:from B"));
    EXPECT_EQ(Names(UpDir(*c)).size(), 1u) << "the partner after it did not wait";
    for (const auto& n : Names(UpDir(*b))) EXPECT_TRUE(n.ends_with("xxx")) << n;
    EXPECT_THAT(Names(UpDir(*b) / "Compare"), IsEmpty());
    const fs::path waiting = k.zip ? Out(*b) / "zip" : Out(*b);
    EXPECT_EQ(Names(waiting).size(), k.zip ? 1u : 3u);
    EXPECT_EQ(Names(Out(*b) / "Compare").size(), 1u);

    // Refused again: told no second time, and PCC's next file goes.
    Put(Out(*c), "000002.txt", "more for C");
    Run(2);
    EXPECT_EQ(user.ShownNamed("frmMessage").size(), shown + 1) << "told once";
    EXPECT_EQ(FtpLogCount("the FTP server refuses files in"), told + 1);
    EXPECT_EQ(Names(UpDir(*c)).size(), 2u);

    // The folder takes files again: each arrives once, in its order.
    server_.reset();
    StartServer();
    const size_t mark = FtpLog().size();
    Run(0);
    EXPECT_FALSE(Value("FTPfilesTransfered").empty());
    for (const fs::path& dir : {Out(*b), Out(*b) / "zip", Out(*b) / "Compare"}) {
      if (fs::exists(dir)) {
        EXPECT_THAT(Names(dir), IsEmpty()) << dir;
      }
    }
    if (k.zip) {
      EXPECT_THAT(Names(UpDir(*b)), ElementsAre("000001.zip"));
      EXPECT_THAT(Unpacked(UpDir(*b) / "000001.zip"),
                  ElementsAre("000001.msg:m1", "000001.txt:t1", "000002.txt:t2"));
      EXPECT_THAT(Names(UpDir(*b) / "Compare"), ElementsAre("000001.zip"));
    } else {
      EXPECT_THAT(Contents(UpDir(*b)),
                  ElementsAre("000001.msg:m1", "000001.txt:t1", "000002.txt:t2"));
      EXPECT_THAT(Contents(UpDir(*b) / "Compare"), ElementsAre("000001.txt:c1"));
      // A refused rename came after the batch was stored under temporary
      // names: of those only the compare file goes up again.
      const std::vector<std::string> again =
          k.refused == std::string("STOR")
              ? std::vector<std::string>{"000001.msg", "000001.txt", "000002.txt", "000001.txt"}
              : std::vector<std::string>{"000001.txt"};
      EXPECT_EQ(UploadOrder(mark), again) << "a stored file is only renamed";
    }

    // Told again once the folder took a file and refuses again.
    server_.reset();
    StartServer(refusing());
    Put(Out(*b), "000003.txt", "t3");
    user.On("frmMessage").Click("cmdOk");
    Run(0);
    EXPECT_EQ(FtpLogCount("the FTP server refuses files in"), told + 2);
    EXPECT_EQ(user.ShownNamed("frmMessage").size(), shown + 2);
  }
}

}  // namespace
}  // namespace tov
