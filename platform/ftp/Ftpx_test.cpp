/*
 * Runs an FTP client component against servers on loopback and checks what it reports and what it
 * leaves on both sides' disks. The fixture builds server, machine and component, then turns the
 * component's callbacks into lines of text in one event list and one debug list. Blocking tests
 * pass an action through a helper that compares its error number with the closing Done event and
 * with the stored last error. The loop tests make the same calls without blocking, then turn the
 * machine's event loop until Done arrives. The tests of a machine going down use a small
 * hand-written server instead, because they need the exact commands and the way the connection
 * ended.
 */
#include "platform/ftp/Ftpx.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/Error.h"
#include "platform/ftp/FtpPowerCut_testing.h"
#include "platform/ftp/FtpServer_testing.h"
#include "platform/os/Machine_testing.h"

namespace tov::os::ftp {
namespace {

namespace fs = std::filesystem;
using os::testing::ErrorOf;
using os::testing::ReadFile;
using os::testing::WriteFile;
using testing::FtpServer;
using testing::FtpServerOptions;

// A machine, a server on loopback and a component with every event noted.
class FtpxTest : public ::testing::Test {
 protected:
  // trust_server: the machine's CA file is the server's own certificate.
  void Start(FtpServerOptions options = {}, bool trust_server = false) {
    // The options are moved into the server, so later code reads the login from
    // server_->options(). Start may run more than once in a test, as the Reinitialize test does:
    // server, machine and component are then all replaced, and settings made on the earlier
    // component, such as UseTLS or Blocking, have to be made again.
    server_ = std::make_unique<FtpServer>(tmp_.path() / "srv", std::move(options));
    ASSERT_TRUE(server_->ok());
    // An empty path leaves the machine without the server's certificate, which is what makes the
    // untrusted TLS connect fail.
    const fs::path ca = trust_server ? server_->cert_file() : fs::path();
    machine_ = &lan_.AddMachine({.name = "PC1", .trusted_ca_file = ca});
    ftp_ = std::make_unique<Ftpx>(*machine_);
    ftp_->HostName("127.0.0.1");
    ftp_->Port(server_->port());
    ftp_->UserName(server_->options().user);
    ftp_->Password(server_->options().password);
    ftp_->TimeOutMs(5000);
    // The text is "Done", the method's number and the error number, for example "Done 9 0" after a
    // disconnect. Act and Pump read the error back from behind the last space, so it must stay the
    // last part. The message argument is dropped; tests read LastErrorText instead.
    ftp_->Done = [this](int16_t m, int32_t e, const std::string&) {
      events_.push_back("Done " + std::to_string(m) + " " + std::to_string(e));
    };
    ftp_->DirItem = [this](const std::string& l) { events_.push_back("DirItem " + l); };
    // Protocol lines go to a list of their own, since tests compare events_ line by line and
    // expect Done at its end.
    ftp_->Debug = [this](const std::string& l) { debug_.push_back(l); };
    ftp_->Disconnected = [this] { events_.push_back("Disconnected"); };
  }
  void Connect() {
    ftp_->Connect();
    // Drops the events of the connect, so a test starts with an empty list.
    events_.clear();
  }
  // The error number of an action, checking that Done came last and matched.
  int32_t Act(const std::function<void()>& action) {
    // What is left in events_ afterwards belongs to this action alone, and tests go on to inspect
    // it after Act returns.
    events_.clear();
    const int32_t number = ErrorOf(action);
    EXPECT_FALSE(events_.empty());
    if (!events_.empty()) {
      // rfind with position 0 matches only at the start of the text. In "Done 11 0" the last space
      // is at index 7, so the number compared is "0".
      EXPECT_EQ(events_.back().rfind("Done ", 0), 0u) << events_.back();
      EXPECT_EQ(events_.back().substr(events_.back().rfind(' ') + 1), std::to_string(number));
    }
    // The third source of the same number: the error raised, the Done event and LastError must
    // agree, for success as well as for failure.
    EXPECT_EQ(ftp_->LastError(), number);
    return number;
  }
  std::string AllDebug() const {
    std::string all;
    // The line break keeps a search for a command or the password from matching across two
    // neighbouring lines.
    for (const auto& l : debug_) all += l + "\n";
    return all;
  }

  // The order of the members matters: lan_ is built from tmp_'s path, and destruction runs
  // backwards, so the component goes before the server, and both go before the Lan and the folder
  // their files are in.
  os::testing::TempDir tmp_;
  os::testing::Lan lan_{tmp_.path() / "lan"};
  // Not owned here: it points to the machine that lan_ handed out by reference in Start.
  os::Machine* machine_ = nullptr;
  std::unique_ptr<FtpServer> server_;
  std::unique_ptr<Ftpx> ftp_;
  std::vector<std::string> events_;
  std::vector<std::string> debug_;
};

TEST_F(FtpxTest, AListingPastItsBoundsIsRefusedWhole) {
  Start();
  for (int i = 0; i < 40; ++i) WriteFile(server_->root() / ("f" + std::to_string(i) + ".txt"));
  Connect();
  struct Case {
    // One limit is broken at a time, with the other out of reach: 40 entries against 10 lines,
    // then 40 entries against 500 bytes, which would leave 12.5 bytes for a line that holds the
    // name and its details.
    const char* what;
    int64_t lines, bytes;
  } cases[] = {{"lines", 10, 1 << 20}, {"bytes", 1000, 500}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ftp_->ListLimits(c.lines, c.bytes);
    EXPECT_EQ(Act([&] { ftp_->GetDirList(); }), ftperr::kFailed);
    EXPECT_EQ(ftp_->LastErrorText(), "The listing is longer than " + std::to_string(c.lines) +
                                         " lines or " + std::to_string(c.bytes) + " bytes");
    EXPECT_EQ(ftp_->DirCount(), 0) << "nothing of it is taken";
  }
  // The line limit is inclusive: 40 entries pass a limit of 40. There is no new Connect, so this
  // also shows that the two refusals left the session in use.
  ftp_->ListLimits(40, 1 << 20);
  EXPECT_EQ(Act([&] { ftp_->GetDirList(); }), 0) << "the connection goes on";
  EXPECT_EQ(ftp_->DirCount(), 40);
}

// A download past its bound is refused: by the server's SIZE answer before a
// byte travels, and by counting when the server says less than it sends or
// never ends the file. No more than one buffer past the bound arrives, and
// the connection serves the next file.
TEST_F(FtpxTest, ADownloadPastItsBoundIsRefusedAndLeavesNoFile) {
  struct Case {
    const char* what;
    FtpServerOptions options;
    // True where the small file cannot succeed either: the false SIZE answer is given for it too,
    // and an endless file passes any bound. With SIZE refused but a normal end, its two bytes are
    // counted and accepted.
    bool small_too;  // the bound refuses the small file as well
  } cases[] = {{"SIZE says too much", {.size_answer = int64_t{1} << 40}, true},
               {"no SIZE answer", {.fail = {"SIZE=502"}}, false},
               {"no SIZE answer, no end", {.fail = {"SIZE=502"}, .endless = true}, true}};
  int n = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The first pass builds everything; later passes swap the server and keep the component. n is
    // already raised when the folder is named, so these are "srv2" and "srv3". The login set in
    // Start still fits, because the cases leave user and password at their defaults.
    if (n++ == 0) {
      Start(c.options);
    } else {
      server_ = std::make_unique<FtpServer>(tmp_.path() / ("srv" + std::to_string(n)), c.options);
      ASSERT_TRUE(server_->ok());
      ftp_->Disconnect();
      ftp_->Port(server_->port());
    }
    // Three times the bound of 100000, so a download that ignored the bound would be plain to see
    // in the byte count.
    WriteFile(server_->root() / "big.txt", std::string(300000, 'x'));
    WriteFile(server_->root() / "small.txt", "ok");
    const fs::path local = machine_->files().Resolve("C:\\dl");
    fs::create_directories(local);
    // The highest byte count the watch reports in this pass, taken from the machine's FtpWatch
    // service rather than the component's own Progress event.
    int64_t most = 0;
    machine_->Service<FtpWatch>().progress = [&](int64_t bytes) { most = std::max(most, bytes); };
    ftp_->MaxFileBytes(100000);
    Connect();
    EXPECT_EQ(Act([&] { ftp_->GetFile("big.txt", "C:\\dl\\big.txt"); }), ftperr::kTooLarge);
    EXPECT_EQ(ftp_->LastErrorText(), "The file is larger than 100000 bytes");
    // 1 << 17 is 131072, so up to 231072 bytes are tolerated, still well short of the 300000 in
    // the file.
    EXPECT_LE(most, 100000 + (1 << 17)) << "at most a buffer past the bound";
    EXPECT_TRUE(fs::is_empty(local)) << "nothing stays";
    if (!c.small_too) {
      EXPECT_EQ(Act([&] { ftp_->GetFile("small.txt", "C:\\dl\\small.txt"); }), 0);
      EXPECT_EQ(ReadFile(local / "small.txt"), "ok");
      // The next pass uses the same local folder and expects it to be empty after its refused
      // download.
      fs::remove(local / "small.txt");
    }
    // The handler holds a reference to most, which ends with this pass, while the machine and its
    // service live on.
    machine_->Service<FtpWatch>().progress = nullptr;
  }
}

// A server that sends two bytes a second is dropped once the transfer has
// moved less than the low speed for its seconds; past the deadline on the
// machine's clock no action starts.
TEST_F(FtpxTest, ASlowTransferAndADeadlineStopTheAction) {
  Start({.drip_bytes = 2});
  machine_->TimeOutSecondMs(100);
  // At two bytes a second these 1000 bytes would need 500 seconds, so the transfer cannot end by
  // itself before the low speed rule stops it.
  WriteFile(server_->root() / "slow.txt", std::string(1000, 'x'));
  ftp_->LowSpeed(1024, 3);
  Connect();
  const fs::path local = machine_->files().Resolve("C:\\dl");
  fs::create_directories(local);
  EXPECT_EQ(Act([&] { ftp_->GetFile("slow.txt", "C:\\dl\\slow.txt"); }), ftperr::kTooSlow);
  EXPECT_TRUE(fs::is_empty(local));
  // The deadline is a point on the machine's clock, not a duration: now plus 60000 ms. The listing
  // passes while that point lies ahead, fails once the clock has been moved on by the same 60000,
  // and passes again when 0 lifts the deadline.
  ftp_->Deadline(machine_->clock().TickMs() + 60000);
  EXPECT_EQ(Act([&] { ftp_->GetDirList(); }), 0);
  lan_.time().Advance(60000);
  EXPECT_EQ(Act([&] { ftp_->GetDirList(); }), ftperr::kTimeLimit);
  ftp_->Deadline(0);
  EXPECT_EQ(Act([&] { ftp_->GetDirList(); }), 0);
}

TEST_F(FtpxTest, ADownloadOntoAReadOnlyShareWritesNothing) {
  Start();
  WriteFile(server_->root() / "000001.zip", "zip");
  const fs::path share = tmp_.path() / "share";
  fs::create_directories(share);
  // Ties the network path \\SERVER\Data to a real folder, so the test can look at the disk behind
  // the share.
  lan_.table().AddHost("SERVER").Share("Data", share).ReadOnly("Data");
  Connect();
  // A refusal by the local side comes through Done like a server error, but as 70 and not as one
  // of the ftperr numbers.
  EXPECT_EQ(Act([&] { ftp_->GetFile("000001.zip", "\\\\SERVER\\Data\\000001.zip"); }), 70);
  EXPECT_TRUE(fs::is_empty(share));
  // Naming the host again reaches the same one, with its share still in place; only the read-only
  // mark is taken off. The second download runs on the connection of the first.
  lan_.table().AddHost("SERVER").ReadOnly("Data", false);
  EXPECT_EQ(Act([&] { ftp_->GetFile("000001.zip", "\\\\SERVER\\Data\\000001.zip"); }), 0);
  EXPECT_EQ(ReadFile(share / "000001.zip"), "zip");
}

TEST_F(FtpxTest, ConnectsListsSortedAndNeverShowsThePassword) {
  Start();
  // Created out of order, and with a folder whose name falls between the files, so the listing
  // shows that names are sorted and that folders are not grouped apart.
  WriteFile(server_->root() / "zeta.txt");
  WriteFile(server_->root() / "Alpha.txt");
  fs::create_directories(server_->root() / "beta");
  // State is 0 without a connection and 1 when connected and idle. The loop tests also meet 2
  // while connecting and 3 while a listing runs.
  EXPECT_EQ(ftp_->State(), 0);
  EXPECT_EQ(Act([&] { ftp_->Connect(); }), 0);
  EXPECT_EQ(ftp_->State(), 1);
  ftp_->GetCurrentDir();
  EXPECT_EQ(ftp_->CurrentDir(), "/");

  EXPECT_EQ(Act([&] { ftp_->GetDirList(); }), 0);
  ASSERT_EQ(ftp_->DirCount(), 3);
  EXPECT_TRUE(ftp_->DirLine(0).ends_with(" Alpha.txt"));
  EXPECT_EQ(ftp_->DirLine(1)[0], 'd');
  EXPECT_TRUE(ftp_->DirLine(1).ends_with(" beta"));
  EXPECT_TRUE(ftp_->DirLine(2).ends_with(" zeta.txt"));
  // An index just past the last line gives an empty string, not an error.
  EXPECT_EQ(ftp_->DirLine(3), "");
  // Three DirItem events, one for each line in sorted order, and the closing Done.
  ASSERT_EQ(events_.size(), 4u);
  EXPECT_EQ(events_[0], "DirItem " + ftp_->DirLine(0));

  const std::string all = AllDebug();
  // The log has to show that a logon took place, with the password masked; otherwise the absence
  // of the password below would prove nothing.
  EXPECT_NE(all.find("USER user"), std::string::npos);
  EXPECT_NE(all.find("PASS ****"), std::string::npos);
  EXPECT_EQ(all.find(server_->options().password), std::string::npos);

  events_.clear();
  ftp_->Disconnect();
  EXPECT_EQ(ftp_->State(), 0);
  // A disconnect the program asks for reports Done alone. The Disconnected event belongs to
  // connections that drop, as in the reset tests.
  EXPECT_EQ(events_, std::vector<std::string>{"Done 9 0"});
}

TEST_F(FtpxTest, ConnectFailuresGiveTheirNumbers) {
  // A port nothing listens on: bound, then closed again.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, so the system picks a free one, and getsockname reads back which.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
  const int closed_port = ntohs(addr.sin_port);
  ::close(probe);

  Start();
  // The component is shared by the cases, so its settings carry over. Host, port and firewall type
  // are set anew on each pass, but an empty password means the last one stays: "wrong" from the
  // first case is still set in the last, which nevertheless reports the firewall type and so fails
  // before any logon.
  struct Case {
    std::string host;
    int port;
    std::string password;
    int16_t firewall;
    int32_t number;
  } cases[] = {
      {"127.0.0.1", server_->port(), "wrong", 0, ftperr::kNotLoggedIn},
      {"127.0.0.1", closed_port, "", 0, ftperr::kRefused},
      {"x.invalid", 21, "", 0, ftperr::kUnknownHost},
      {"user@127.0.0.1/x", 21, "", 0, ftperr::kUnknownHost},
      {"127.0.0.1", server_->port(), "", 7, ftperr::kBadFirewallType},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host + ":" + std::to_string(c.port));
    ftp_->HostName(c.host);
    ftp_->Port(c.port);
    if (!c.password.empty()) ftp_->Password(c.password);
    ftp_->FirewallSettings().Type = c.firewall;
    EXPECT_EQ(Act([&] { ftp_->Connect(); }), c.number);
    // A failed connect must leave the component as unconnected as before, ready for the next case.
    EXPECT_EQ(ftp_->State(), 0);
    EXPECT_FALSE(ftp_->LastErrorText().empty());
  }
  // An action without a connection gives the same number as a rejected login.
  EXPECT_EQ(Act([&] { ftp_->GetDirList(); }), ftperr::kNotLoggedIn);
  // A bad property value is raised by the setter itself. It is no action and sends no Done, hence
  // ErrorOf and not Act.
  EXPECT_EQ(ErrorOf([&] { ftp_->Port(0); }), 380);
}

// The stored type is the FTP options' list index: 1 speaks SOCKS4 to the
// firewall, 2 SOCKS5, and the proxy commands further down the list fail.
TEST_F(FtpxTest, TheFirewallTypeChoosesTheSocksVersion) {
  Start();
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  ftp_->FirewallSettings().Host = "127.0.0.1";
  ftp_->FirewallSettings().Port = ntohs(addr.sin_port);
  // The first byte a SOCKS client sends is the protocol version, so one byte is enough to tell the
  // two types apart.
  for (const auto& [type, version] : {std::pair<int16_t, int>{1, 4}, {2, 5}}) {
    SCOPED_TRACE(type);
    // Stays -1 if nobody connects or nothing is sent, which matches neither version.
    int first_byte = -1;
    // Connect blocks the test's thread, so the firewall's side needs a thread of its own. It
    // closes after one byte without an answer, which is why the connect below has to fail.
    std::thread firewall([&] {
      const int peer = ::accept(listener, nullptr, nullptr);
      unsigned char byte = 0;
      if (peer >= 0 && ::recv(peer, &byte, 1, 0) == 1) first_byte = byte;
      if (peer >= 0) ::close(peer);
    });
    ftp_->FirewallSettings().Type = type;
    EXPECT_NE(ErrorOf([&] { ftp_->Connect(); }), 0);
    // The join comes before first_byte is read: until then the other thread may still be writing
    // it.
    firewall.join();
    EXPECT_EQ(first_byte, version);
  }
  ::close(listener);
  // The listener is closed by now; the expected number is the one for a bad type, not for a
  // refused connection, so the type is turned down first.
  ftp_->FirewallSettings().Type = 3;
  EXPECT_EQ(Act([&] { ftp_->Connect(); }), ftperr::kBadFirewallType);
}

TEST_F(FtpxTest, FoldersAndFilesOnTheServer) {
  Start();
  fs::create_directories(server_->root() / "Tovimer" / "PC1");
  Connect();
  // A refusal by the server is an ordinary error: the session stays open, as State shows next.
  EXPECT_EQ(Act([&] { ftp_->ChangeDir("Missing"); }), ftperr::kUnavailable);
  EXPECT_EQ(ftp_->State(), 1);
  EXPECT_EQ(Act([&] { ftp_->ChangeDir("/Tovimer/PC1"); }), 0);
  ftp_->GetCurrentDir();
  EXPECT_EQ(ftp_->CurrentDir(), "/Tovimer/PC1");
  // From /Tovimer/PC1 this goes to /Tovimer, the next step to /, and the third stays at / because
  // the root has no parent.
  ftp_->ParentDir();
  ftp_->ChangeDir("..");
  ftp_->ChangeDir("..");
  ftp_->GetCurrentDir();
  EXPECT_EQ(ftp_->CurrentDir(), "/");
  // ChangeDir without an argument goes to the folder set here. The relative names below are
  // therefore looked up in Tovimer.
  ftp_->RemoteDir("Tovimer");
  ftp_->ChangeDir();

  ftp_->CreateDir("PC2");
  EXPECT_TRUE(fs::is_directory(server_->root() / "Tovimer" / "PC2"));
  ftp_->Rename("PC2", "PC4");
  EXPECT_TRUE(fs::is_directory(server_->root() / "Tovimer" / "PC4"));
  ftp_->DeleteDir("PC4");
  EXPECT_FALSE(fs::exists(server_->root() / "Tovimer" / "PC4"));
  WriteFile(server_->root() / "Tovimer" / "a.txt");
  ftp_->Delete("a.txt");
  EXPECT_FALSE(fs::exists(server_->root() / "Tovimer" / "a.txt"));
  EXPECT_EQ(Act([&] { ftp_->Delete("a.txt"); }), ftperr::kUnavailable);
  // A line break in a name would end the FTP command and let the rest run as a second one, here
  // DELE x. The name is refused with a number from err, not ftperr.
  EXPECT_EQ(Act([&] { ftp_->Delete("a.txt\r\nDELE x"); }), err::kBadFileName);
}

TEST_F(FtpxTest, FilesTravelUnchangedAndUploadsShowOnlyXxxUntilComplete) {
  Start();
  Connect();
  // The length is given because the text holds a zero byte, at which a plain literal would stop.
  // The nine bytes mix CRLF, a lone LF and lone CRs, so any conversion of line ends on the way
  // would change the content.
  std::string bytes("a\0b\r\nc\nd\r", 9);
  bytes += std::string(300000, '\r');  // long enough to report progress midway
  const fs::path local = tmp_.path() / "out.bin";
  WriteFile(local, bytes);
  std::vector<std::vector<std::string>> seen;
  // Each progress report takes a snapshot of the server's folder, so the names other readers could
  // see during the upload are on record.
  ftp_->Progress = [&](int64_t) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(server_->root()))
      names.push_back(e.path().filename());
    seen.push_back(names);
  };
  EXPECT_EQ(Act([&] { ftp_->PutFile(local.string(), "m 1.bin"); }), 0);
  ASSERT_FALSE(seen.empty());
  for (const auto& names : seen) {
    // An early report may come before the server has created the file, so an empty folder is
    // accepted.
    if (!names.empty()) {
      EXPECT_EQ(names, std::vector<std::string>{"m 1.bin.xxx"});
    }
  }
  EXPECT_EQ(ReadFile(server_->root() / "m 1.bin"), bytes);
  EXPECT_FALSE(fs::exists(server_->root() / "m 1.bin.xxx"));

  const fs::path back = tmp_.path() / "in" / "back.bin";
  fs::create_directories(back.parent_path());
  EXPECT_EQ(Act([&] { ftp_->GetFile("m 1.bin", back.string()); }), 0);
  EXPECT_EQ(ReadFile(back), bytes);
  // Exactly one entry: the download left no temporary file beside its result.
  EXPECT_EQ(std::distance(fs::directory_iterator(back.parent_path()), {}), 1);

  // A failed download onto an existing file must leave the old content in place, again with
  // nothing beside it.
  EXPECT_EQ(Act([&] { ftp_->GetFile("none.bin", back.string()); }), ftperr::kUnavailable);
  EXPECT_EQ(ReadFile(back), bytes);
  EXPECT_EQ(std::distance(fs::directory_iterator(back.parent_path()), {}), 1);
  EXPECT_EQ(Act([&] { ftp_->PutFile((tmp_.path() / "none").string(), "x"); }), ftperr::kLocalOpen);

  // A name readers skip already goes up under that name and stays there.
  seen.clear();
  EXPECT_EQ(Act([&] { ftp_->PutFile(local.string(), "000001.txt.xxx"); }), 0);
  // "m 1.bin" from the first upload is in the folder too, so the names are checked one by one and
  // not as a whole list.
  for (const auto& names : seen) {
    for (const auto& name : names) EXPECT_NE(name, "000001.txt.xxx.xxx");
  }
  EXPECT_EQ(ReadFile(server_->root() / "000001.txt.xxx"), bytes);
  EXPECT_FALSE(fs::exists(server_->root() / "000001.txt"));
}

// A store of the machine with a change open: every change on the server
// comes after its commit; a read does not wait for one.
TEST_F(FtpxTest, ChangesOnTheServerComeAfterTheStoresReachTheDisk) {
  Start();
  Connect();
  // Sorted, because the order of a directory walk is not fixed and the lists are compared as
  // wholes.
  const auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(server_->root()))
      out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  };
  // Stands in for a store with unsaved changes. While open is set, a commit of the group clears it
  // and notes the server's files at that moment. It registers its own address in the constructor
  // and withdraws it in the destructor, so it has to stay where it was built for as long as it is
  // a member.
  struct Store : os::CommitGroup::Member {
    Store(os::CommitGroup& g, std::function<std::vector<std::string>()> n)
        : group(g), names(std::move(n)) {
      group.Join(this, os::CommitGroup::kStore);
    }
    ~Store() { group.Leave(this); }
    void CommitOpenGroup() override {
      if (!open) return;
      open = false;
      commits.push_back(names());
    }
    os::CommitGroup& group;
    std::function<std::vector<std::string>()> names;
    bool open = false;
    std::vector<std::vector<std::string>> commits;  // what the server held at each
  } store(machine_->loop().commits(), names);
  const fs::path local = tmp_.path() / "m.txt";
  WriteFile(local, "message");
  // The steps build on each other and must keep their order: the download and the rename need the
  // uploaded m.txt, the delete needs n.txt from the rename, and the folder is removed after it was
  // made.
  const struct {
    const char* what;
    std::function<void()> action;
    bool commits;
  } steps[] = {
      {"upload", [&] { ftp_->PutFile(local.string(), "m.txt"); }, true},
      {"download", [&] { ftp_->GetFile("m.txt", (tmp_.path() / "back.txt").string()); }, false},
      {"listing", [&] { ftp_->GetDirList(); }, false},
      {"rename", [&] { ftp_->Rename("m.txt", "n.txt"); }, true},
      {"folder made", [&] { ftp_->CreateDir("d"); }, true},
      {"folder removed", [&] { ftp_->DeleteDir("d"); }, true},
      {"delete", [&] { ftp_->Delete("n.txt"); }, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const std::vector<std::string> before = names();
    // Opened afresh for each step, because a step that commits closes the store and one that only
    // reads leaves it open.
    store.commits.clear();
    store.open = true;
    EXPECT_EQ(Act(step.action), 0);
    if (step.commits) {
      // For the rename, the files are m.txt before, m.txt at the commit and n.txt afterwards. The
      // last check makes sure the step changed something; without it an action that did nothing
      // would pass as well.
      ASSERT_EQ(store.commits.size(), 1u);
      EXPECT_EQ(store.commits[0], before) << "the commit came first";
      EXPECT_NE(names(), before);
    } else {
      EXPECT_TRUE(store.commits.empty());
    }
  }
}

TEST_F(FtpxTest, ServerFaults) {
  // The two faults differ in kind: STOR gets an error reply over a working connection, while RETR
  // has its connection reset. The first leaves State at 1, the second at 0.
  Start({.fail = {"STOR=452"}, .reset = {"RETR"}});
  Connect();
  const fs::path local = tmp_.path() / "out.txt";
  WriteFile(local, "data");
  EXPECT_EQ(Act([&] { ftp_->PutFile(local.string(), "full.txt"); }), ftperr::kStorageFull);
  // Neither the file nor its .xxx forerunner is left after the refused upload.
  EXPECT_TRUE(fs::is_empty(server_->root()));
  EXPECT_EQ(ftp_->State(), 1);

  WriteFile(server_->root() / "f.txt", "data");
  EXPECT_EQ(Act([&] { ftp_->GetFile("f.txt", (tmp_.path() / "f.txt").string()); }), ftperr::kReset);
  EXPECT_EQ(ftp_->State(), 0);
  // Act has already checked that Done came last, so Disconnected was sent before it.
  EXPECT_NE(std::find(events_.begin(), events_.end(), "Disconnected"), events_.end());
  EXPECT_FALSE(fs::exists(tmp_.path() / "f.txt"));
}

// A folder that refuses stores refuses them however the client names its
// path; a folder of the same name elsewhere and one with a longer name
// beside it take them.
TEST_F(FtpxTest, AFolderRefusesStoresHoweverItsPathIsNamed) {
  Start({.fail_under = {"STOR /Tovimer/PC1/PC2=550"}});
  for (const char* folder : {"Tovimer/PC1/PC2", "Tovimer/PC1/PC22", "Tovimer/PC3/PC2"})
    fs::create_directories(server_->root() / folder);
  Connect();
  const fs::path local = tmp_.path() / "out.txt";
  WriteFile(local, "data");
  // Each remote name is resolved from the folder it is sent from: "../PC1/PC2/d.txt" from
  // /Tovimer/PC3 is /Tovimer/PC1/PC2/d.txt and is refused. /Tovimer/PC1/PC22/e.txt begins with the
  // same characters as the refused folder but is another folder, so comparing bare prefixes would
  // wrongly refuse it.
  const struct {
    const char* from;
    const char* remote;
    int32_t error;
  } cases[] = {{"/", "/Tovimer/PC1/PC2/a.txt", ftperr::kUnavailable},
               {"/Tovimer/PC1", "PC2/b.txt", ftperr::kUnavailable},
               {"/Tovimer/PC1/PC2", "c.txt", ftperr::kUnavailable},
               {"/Tovimer/PC3", "../PC1/PC2/d.txt", ftperr::kUnavailable},
               {"/Tovimer/PC1", "PC22/e.txt", 0},
               {"/Tovimer/PC3", "PC2/f.txt", 0}};
  for (const auto& c : cases) {
    // An absolute path, so a case does not depend on where the one before it ended.
    ftp_->ChangeDir(c.from);
    EXPECT_EQ(Act([&] { ftp_->PutFile(local.string(), c.remote); }), c.error)
        << c.remote << " from " << c.from;
  }
  EXPECT_TRUE(fs::is_empty(server_->root() / "Tovimer" / "PC1" / "PC2"));
  EXPECT_TRUE(fs::exists(server_->root() / "Tovimer" / "PC3" / "PC2" / "f.txt"));
}

TEST_F(FtpxTest, SlowServerTimesOutTheConnect) {
  Start({.slow_seconds = 5});
  // Set after Start, which gives the component 5000 ms. The server's 5 seconds are far beyond the
  // new limit of 100 ms.
  ftp_->TimeOutMs(100);
  EXPECT_EQ(Act([&] { ftp_->Connect(); }), ftperr::kTimedOutConnect);
  EXPECT_EQ(ftp_->State(), 0);
}

TEST_F(FtpxTest, EventHandlersCannotStartAnotherAction) {
  Start();
  Connect();
  int32_t inner = 0;
  ftp_->Debug = [&](const std::string&) {
    // Debug is called while ChangeDir is still running. The first refusal makes inner nonzero, and
    // later debug lines then skip the attempt.
    if (inner == 0) inner = ErrorOf([&] { ftp_->GetDirList(); });
  };
  ftp_->ChangeDir("/");
  EXPECT_EQ(inner, ftperr::kBusy);
}

// Non-blocking: calls return at once, events arrive through the loop.
class FtpxLoopTest : public FtpxTest {
 protected:
  void StartLoop(FtpServerOptions options = {}, bool trust_server = false) {
    Start(std::move(options), trust_server);
    // Has to follow Start, since the component is created there.
    ftp_->Blocking(false);
  }
  // Runs the loop until the next Done; returns its error number.
  int32_t Pump() {
    // The number of rounds is bounded, so a missing Done fails the test instead of hanging it. The
    // last event is examined after each round; clearing events_ before an action keeps an earlier
    // Done from being taken for the answer.
    for (int i = 0; i < 50; ++i) {
      machine_->loop().DoEvents();
      if (!events_.empty() && events_.back().rfind("Done ", 0) == 0)
        return std::stoi(events_.back().substr(events_.back().rfind(' ') + 1));
    }
    ADD_FAILURE() << "no Done";
    return -1;
  }
};

TEST_F(FtpxLoopTest, ActionsReturnAtOnceAndReportThroughTheLoop) {
  StartLoop();
  fs::create_directories(server_->root() / "b");
  WriteFile(server_->root() / "c.txt", "12345");
  WriteFile(server_->root() / "a.txt", "1");
  std::vector<int16_t> states;
  // Replaces the fixture's handler to note State as well: when Done arrives, the component must
  // already show the result, not the work in progress.
  ftp_->Done = [&](int16_t m, int32_t e, const std::string&) {
    states.push_back(ftp_->State());
    events_.push_back("Done " + std::to_string(m) + " " + std::to_string(e));
  };

  ftp_->Connect();
  EXPECT_EQ(ftp_->State(), 2);
  EXPECT_TRUE(events_.empty());
  EXPECT_TRUE(debug_.empty());
  // Busy: refused in the call, nothing posted for it.
  EXPECT_EQ(ErrorOf([&] { ftp_->GetDirList(); }), ftperr::kBusy);
  EXPECT_EQ(Pump(), 0);
  // Exactly one Done, for the connect: the listing refused as busy left no trace among the events.
  EXPECT_EQ(events_, std::vector<std::string>{"Done 5 0"});
  EXPECT_EQ(states, std::vector<int16_t>{1});
  EXPECT_FALSE(debug_.empty());

  events_.clear();
  ftp_->GetDirList();
  EXPECT_EQ(ftp_->State(), 3);
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(Pump(), 0);
  ASSERT_EQ(events_.size(), 4u);
  EXPECT_NE(events_[0].find("a.txt"), std::string::npos);
  EXPECT_NE(events_[1].find(" b"), std::string::npos);
  EXPECT_NE(events_[2].find("c.txt"), std::string::npos);
  EXPECT_EQ(events_[3], "Done 11 0");
  std::vector<std::string> rows;
  // Taken by reference, so the walk moves the component's own cursor, which the checks below then
  // find at the end.
  for (auto& r = ftp_->Records(); !r.Eof(); r.MoveNext())
    rows.push_back(r.Name() + " " + std::to_string(r.Size()));
  // The size of a folder depends on the file system, so the expected row borrows it from the
  // actual one: "b 4096" would give "4096". Only the name and the files' sizes are really checked.
  EXPECT_EQ(rows, (std::vector<std::string>{"a.txt 1", "b " + rows[1].substr(2), "c.txt 5"}));
  // Walked to the end, it stays there until a new listing.
  EXPECT_TRUE(ftp_->Records().Eof());
  EXPECT_EQ(ftp_->Records().Name(), "");

  events_.clear();
  ftp_->GetFile("c.txt", (tmp_.path() / "c.txt").string());
  EXPECT_FALSE(fs::exists(tmp_.path() / "c.txt"));
  EXPECT_EQ(Pump(), 0);
  EXPECT_EQ(ReadFile(tmp_.path() / "c.txt"), "12345");

  // A missing file fails through Done, not in the call.
  events_.clear();
  ftp_->Delete("none.txt");
  EXPECT_EQ(Pump(), ftperr::kUnavailable);
  EXPECT_EQ(ftp_->State(), 1);
  EXPECT_EQ(AllDebug().find(server_->options().password), std::string::npos);

  // Not connected: refused in the call.
  ftp_->Disconnect();
  EXPECT_EQ(Pump(), 0);
  events_.clear();
  EXPECT_EQ(ErrorOf([&] { ftp_->GetDirList(); }), ftperr::kNotLoggedIn);
  // Gives the loop a chance to deliver something, so that the empty list proves nothing was
  // posted.
  machine_->loop().DoEvents();
  EXPECT_TRUE(events_.empty());
}

TEST_F(FtpxLoopTest, AbortStopsADownloadAndLeavesNoFile) {
  StartLoop();
  // Two MiB, so the file is not through before the Abort that directly follows the call.
  WriteFile(server_->root() / "big.bin", std::string(2 << 20, 'x'));
  ftp_->Connect();
  ASSERT_EQ(Pump(), 0);
  events_.clear();
  const fs::path local = tmp_.path() / "in";
  fs::create_directories(local);
  ftp_->GetFile("big.bin", (local / "big.bin").string());
  ftp_->Abort();
  EXPECT_EQ(Pump(), ftperr::kAborted);
  // Written out in figures, this pins the numbers a program sees: 12 for the download and 20603
  // for the abort.
  EXPECT_EQ(events_.back(), "Done 12 20603");
  EXPECT_EQ(ftp_->LastError(), ftperr::kAborted);
  EXPECT_TRUE(fs::is_empty(local));
  // The component goes on working after it.
  events_.clear();
  ftp_->GetDirList();
  EXPECT_EQ(Pump(), 0);
  EXPECT_EQ(ftp_->DirCount(), 1);
}

TEST_F(FtpxLoopTest, AConnectionResetMidTransferDropsTheConnection) {
  StartLoop({.reset = {"RETR"}});
  WriteFile(server_->root() / "f.txt", "data");
  ftp_->Connect();
  ASSERT_EQ(Pump(), 0);
  events_.clear();
  ftp_->GetFile("f.txt", (tmp_.path() / "f.txt").string());
  EXPECT_EQ(Pump(), ftperr::kReset);
  EXPECT_EQ(ftp_->State(), 0);
  // The whole list in order: the loss of the connection is reported first, then the failed
  // download with 10054, the value of kReset.
  EXPECT_EQ(events_, (std::vector<std::string>{"Disconnected", "Done 12 10054"}));
  EXPECT_FALSE(fs::exists(tmp_.path() / "f.txt"));
}

TEST_F(FtpxLoopTest, ProgressIsPostedWhileAFileTravels) {
  StartLoop();
  WriteFile(server_->root() / "f.bin", std::string(300000, 'y'));
  int64_t last = 0;
  ftp_->Progress = [&](int64_t bytes) { last = bytes; };
  ftp_->Connect();
  ASSERT_EQ(Pump(), 0);
  ftp_->GetFile("f.bin", (tmp_.path() / "f.bin").string());
  // Progress waits for the loop as Done does, so nothing has been reported when the call returns.
  EXPECT_EQ(last, 0);
  EXPECT_EQ(Pump(), 0);
  // The last report carries the full size and arrives no later than Done.
  EXPECT_EQ(last, 300000);
}

TEST_F(FtpxLoopTest, ReinitializeLogsInAfresh) {
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls);
    // The certificate is trusted in the TLS pass alone; the plain pass does not need it.
    StartLoop({.tls = tls}, tls);
    ftp_->UseTLS(tls);
    WriteFile(server_->root() / "x.txt", "x");
    ftp_->Connect();
    ASSERT_EQ(Pump(), 0);
    events_.clear();
    // Without this, the USER line of the first connect would satisfy the search below.
    debug_.clear();
    ftp_->Reinitialize(server_->options().user, server_->options().password);
    EXPECT_EQ(Pump(), 0);
    EXPECT_EQ(events_.back(), "Done 20 0");
    EXPECT_NE(AllDebug().find("USER user"), std::string::npos);
    // The new login is made without the FTP command REIN, over TLS and without it.
    EXPECT_EQ(AllDebug().find("REIN"), std::string::npos);
    EXPECT_EQ(AllDebug().find(server_->options().password), std::string::npos);
    events_.clear();
    ftp_->GetDirList();
    EXPECT_EQ(Pump(), 0);
    EXPECT_EQ(ftp_->DirCount(), 1);
    // A wrong password fails the login and leaves no connection.
    ftp_->Reinitialize("user", "wrong");
    EXPECT_EQ(Pump(), ftperr::kNotLoggedIn);
    EXPECT_EQ(ftp_->State(), 0);
  }
}

// A server of one connection in a thread of the test: it answers the logon
// and notes every command until the client's side of the connection ends
// (or five seconds pass without a byte).
class OneConnectionServer {
 public:
  // The socket is listening and the port known before the thread starts, so a client can connect
  // as soon as the constructor returns.
  OneConnectionServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len), 0);
    EXPECT_EQ(::listen(listener_, 1), 0);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~OneConnectionServer() {
    // Seen may have joined the thread already, and a second join would throw. The listener is
    // closed after the join because the thread may still be waiting in accept on it.
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }
  // Waits for the connection's end: the commands it saw, then "EOF" or
  // "no end".
  std::vector<std::string> Seen() {
    // After the join the thread no longer writes seen_. It also means Seen can be called just once
    // for each server.
    thread_.join();
    return seen_;
  }

 private:
  void Serve() {
    const int peer = ::accept(listener_, nullptr, nullptr);
    if (peer < 0) return;
    // A receive that waits longer than this returns -1 and is noted as "no end"; an orderly close
    // by the client returns 0 and is noted as "EOF".
    const timeval wait{5, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // MSG_NOSIGNAL matters because the client may be gone when a reply is sent; the signal would
    // otherwise end the whole test process.
    const auto say = [peer](const std::string& reply) {
      ::send(peer, reply.data(), reply.size(), MSG_NOSIGNAL);
    };
    say("220 ready\r\n");
    // TCP keeps no line borders, so bytes collect here until a CRLF completes a command. After
    // "USER user\r\nPA" the first line is answered and "PA" waits for the next read.
    std::string pending;
    char buffer[512];
    while (true) {
      const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
      if (n <= 0) {
        seen_.push_back(n == 0 ? "EOF" : "no end");
        break;
      }
      pending.append(buffer, static_cast<size_t>(n));
      for (size_t eol; (eol = pending.find("\r\n")) != std::string::npos;) {
        const std::string line = pending.substr(0, eol);
        pending.erase(0, eol + 2);
        // Just the word before the first space is kept; a line without a space, such as QUIT, is
        // kept whole.
        const std::string command = line.substr(0, line.find(' '));
        seen_.push_back(command);
        if (command == "USER")
          say("331 password\r\n");
        else if (command == "PASS")
          say("230 in\r\n");
        else if (command == "PWD")
          say("257 \"/\"\r\n");
        else if (command == "QUIT")
          say("221 bye\r\n");
        else
          say("200 ok\r\n");
      }
    }
    ::close(peer);
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::vector<std::string> seen_;
};

// A machine that goes down (its loop halted, its connections cut) ends its
// components' connections as a dead process's sockets close: the server
// sees the end of the connection and no QUIT, whether the machine went down
// between two actions or inside the watch of an action's end, whose Done
// then never comes. A component that disconnects says goodbye.
TEST(FtpxDownTest, AMachineGoingDownCutsItsConnectionsWithoutAGoodbye) {
  enum class End { kDisconnected, kHaltedBetweenActions, kHaltedInTheWatch };
  for (const End end : {End::kDisconnected, End::kHaltedBetweenActions, End::kHaltedInTheWatch}) {
    SCOPED_TRACE(static_cast<int>(end));
    os::testing::TempDir tmp;
    os::testing::Lan lan(tmp.path() / "lan");
    os::Machine& machine = lan.AddMachine({.name = "PC1"});
    OneConnectionServer server;
    auto ftp = std::make_unique<Ftpx>(machine);
    ftp->Blocking(false);
    ftp->HostName("127.0.0.1");
    ftp->Port(server.port());
    ftp->UserName("user");
    ftp->Password("pw");
    std::vector<int32_t> done;
    ftp->Done = [&](int16_t, int32_t e, const std::string&) { done.push_back(e); };
    // The watch hears of the connect's end before the program does. Halting the loop at that point
    // is what keeps the program's own Done from being delivered.
    if (end == End::kHaltedInTheWatch)
      machine.Service<FtpWatch>().done = [&](int16_t, int32_t) {
        machine.loop().Halt();
        CutConnections(machine);
      };
    ftp->Connect();
    // Stops at the first Done. In the watch case none comes, so all 20 rounds run before the list
    // is found empty.
    for (int i = 0; i < 20 && done.empty(); ++i) machine.loop().DoEvents();
    if (end == End::kHaltedInTheWatch) {
      EXPECT_TRUE(done.empty()) << "the program heard of the connect";
    } else {
      EXPECT_EQ(done, std::vector<int32_t>{0});
    }
    if (end == End::kHaltedBetweenActions) {
      machine.loop().Halt();
      CutConnections(machine);
    }
    if (end == End::kDisconnected) {
      ftp->Disconnect();
      // The connect's Done is already in the list, so the goodbye is finished when there are two.
      for (int i = 0; i < 20 && done.size() < 2; ++i) machine.loop().DoEvents();
    }
    // Waits until the connection has ended. The component still exists here, so the end the server
    // saw came from the cut or the Disconnect and not from the component's destruction.
    const std::vector<std::string> seen = server.Seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "EOF");
    // Proves that the logon had happened, so a missing QUIT cannot be explained by a connection
    // that never got that far.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "PASS"), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "QUIT"), end == End::kDisconnected ? 1 : 0);
  }
}

// Adds nothing to the fixture; it groups the TLS tests under a name of their own.
class FtpxTlsTest : public FtpxTest {};

TEST_F(FtpxTlsTest, TrustedServerConnectsListsAndTransfersBothWays) {
  Start({.tls = true}, true);
  fs::create_directories(server_->root() / "Tovimer");
  ftp_->UseTLS(true);
  EXPECT_EQ(Act([&] { ftp_->Connect(); }), 0);
  EXPECT_EQ(Act([&] { ftp_->ChangeDir("Tovimer"); }), 0);
  // The control connection starts in plain text and is switched to TLS by this command, so its
  // presence shows that the switch was asked for.
  EXPECT_NE(AllDebug().find("AUTH TLS"), std::string::npos);
  WriteFile(tmp_.path() / "up.txt", "over TLS\r\n");
  EXPECT_EQ(Act([&] { ftp_->PutFile((tmp_.path() / "up.txt").string(), "up.txt"); }), 0)
      << AllDebug();
  EXPECT_EQ(Act([&] { ftp_->GetDirList(); }), 0);
  // One entry: the upload's .xxx name is gone and up.txt has taken its place.
  EXPECT_EQ(ftp_->DirCount(), 1);
  EXPECT_EQ(Act([&] { ftp_->GetFile("up.txt", (tmp_.path() / "down.txt").string()); }), 0);
  EXPECT_EQ(ReadFile(tmp_.path() / "down.txt"), "over TLS\r\n");
  EXPECT_EQ(AllDebug().find(server_->options().password), std::string::npos);
}

TEST_F(FtpxTlsTest, PlainLogonIsRefusedAndUntrustedCertificateStopsBeforeThePassword) {
  Start({.tls = true});
  // UseTLS is not set yet, so this is a plain logon to a server that demands TLS. It is refused
  // with a text that names TLS, which tells the user what to change.
  EXPECT_EQ(Act([&] { ftp_->Connect(); }), ftperr::kUnavailable);
  EXPECT_NE(ftp_->LastErrorText().find("TLS"), std::string::npos) << ftp_->LastErrorText();

  // The plain attempt may have logged its own USER or PASS line, so the log is emptied for the
  // searches below to cover the TLS attempt alone.
  debug_.clear();
  ftp_->UseTLS(true);
  EXPECT_EQ(Act([&] { ftp_->Connect(); }), ftperr::kCertificate);
  EXPECT_NE(ftp_->LastErrorText().find("certificate"), std::string::npos);
  // Neither the user name nor the password may be sent before the certificate has been accepted,
  // not even in masked form in the log.
  EXPECT_EQ(AllDebug().find("PASS"), std::string::npos) << AllDebug();
  EXPECT_EQ(AllDebug().find("USER"), std::string::npos);
}

}  // namespace
}  // namespace tov::os::ftp
