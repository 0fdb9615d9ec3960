// Computers that meet on the FTP server: a connection cut in the middle of
// an upload, the server gone and back, and what a partner's faulty program
// leaves on the server. Every message arrives once; what cannot be taken
// stays where it is, logged.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include "engine/foundation/Foundation_testing.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

// The person at A makes a meeting on day n of April.
void CreateMeeting(Computer& on, int n, const std::string& body = "") {
  ol::testing::ItemBuilder item = on.world().NewItem(on.folders().calendar);
  item.Set("Subject", Variant("Meeting " + std::to_string(n)));
  item.Set("Start", Variant(Date::FromParts(2024, 4, n, 10, 0)));
  item.Set("End", Variant(Date::FromParts(2024, 4, n, 11, 0)));
  item.Set("Body", Variant(body));
  item.Save();
}

class FtpServerTest : public ScenarioTest,
                      public ::testing::WithParamInterface<ScenarioTest::Mode> {
 protected:
  FtpServerTest() : ScenarioTest(GetParam()) {}
  void SetUp() override {
    StartAll();
    ASSERT_FALSE(HasFailure());
    SyncFolder(A(), {&B()}, Calendar);
    RunUntilIdle();
  }
  std::vector<std::string> Subjects(Computer& on) {
    std::vector<std::string> out;
    for (const auto& item : Items(on.folders().calendar)) out.push_back(item.Subject());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> OnServer(const Computer& from, const Computer& to) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(FtpFolder(from, to)))
      if (e.is_regular_file()) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_P(FtpServerTest, ACutUploadAndAServerGoneAndBackLoseAndDoubleNothing) {
  // The first upload's data connection and control connection close after
  // 10 bytes of it.
  ReplaceFtpServer({.cut = {"STOR=10x1"}});
  CreateMeeting(A(), 1, std::string(20000, 'b'));
  CreateMeeting(A(), 2);
  RunUntilIdle();
  TransferFiles(A());
  EXPECT_THAT(A().LogWith("clsFtpTransfer.PutFileReady: PutFile failed"), Not(IsEmpty()))
      << "the cut upload was retried";
  // The server goes down before B fetches, and comes back.
  ftp_server()->Stop();
  B().user().On("frmMessage").Click("cmdOk");
  TransferFiles(B());
  EXPECT_THAT(B().user().ShownNamed("frmMessage"), SizeIs(1)) << "B says it cannot connect";
  ftp_server()->Start();
  ReadMessages(B());
  EXPECT_EQ(Subjects(B()), Subjects(A()));
  EXPECT_THAT(Items(B().folders().calendar), SizeIs(2));
  EXPECT_EQ(SnapshotWithoutReminders(B().folders().calendar),
            SnapshotWithoutReminders(A().folders().calendar));
  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
  EXPECT_THAT(MessagesWaiting(B(), A()), IsEmpty());
  EXPECT_THAT(OnServer(A(), B()), IsEmpty());
  ExpectNoUnprovokedErrors();
}

INSTANTIATE_TEST_SUITE_P(Modes, FtpServerTest,
                         ::testing::Values(ScenarioTest::Mode::kFtp, ScenarioTest::Mode::kFtpZip),
                         ScenarioTest::ModeName);

class FtpBadInputTest : public FtpServerTest {};

// A name that is no message file stays on the server, logged once; an
// archive numbered below the partner's real ones with an entry stored plain
// is refused whole and set aside beside IN, told once, and the partner's
// later archives arrive.
TEST_P(FtpBadInputTest, WhatCannotBeTakenStaysAndIsLogged) {
  const fs::path folder = FtpFolder(A(), B());
  os::testing::WriteFile(folder / "notes.doc", "not ours");
  os::testing::WriteFile(folder / "a\\b", "not ours");
  {
    int code = 0;
    zip_t* archive = zip_open((folder / "000001.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(archive, nullptr);
    const std::string data = "APPNEW#$plain";
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    ASSERT_GE(zip_file_add(archive, "000001.txt", source, 0), 0);
    ASSERT_EQ(zip_close(archive), 0);
  }
  CreateMeeting(A(), 1);
  RunUntilIdle();
  TransferFiles(A());
  CreateMeeting(A(), 2);
  RunUntilIdle();
  B().user().On("frmMessage").Click("cmdOk");
  ReadMessages(B());
  EXPECT_THAT(B().LogWith("not a message file, left on the server: notes.doc"), SizeIs(1));
  EXPECT_THAT(B().LogWith("not a message file, left on the server: a\\b"), SizeIs(1));
  EXPECT_THAT(OnServer(A(), B()), Contains("notes.doc"));
  EXPECT_THAT(OnServer(A(), B()), Contains("a\\b"));
  const auto shown = B().user().ShownNamed("frmMessage");
  ASSERT_THAT(shown, SizeIs(1));
  EXPECT_THAT(shown[0].Text("lblMessage"), HasSubstr("set aside: 000001.zip"));
  EXPECT_FALSE(fs::exists(FtpIn(B(), A()) / "Zip" / "000001.zip"));
  EXPECT_TRUE(fs::exists(FtpIn(B(), A()).parent_path() / "rejected" / "000001.zip"));
  EXPECT_THAT(B().LogWith("An entry is not AES-256"), SizeIs(1));
  EXPECT_EQ(Subjects(B()), (std::vector<std::string>{"Meeting 1", "Meeting 2"}));
  ExpectNoUnprovokedErrors({"An entry is not AES-256"});
}

INSTANTIATE_TEST_SUITE_P(Modes, FtpBadInputTest, ::testing::Values(ScenarioTest::Mode::kFtpZip),
                         ScenarioTest::ModeName);

// The lines of the computer's FTP log, where its transfers log their
// conversation with the server, that hold the text.
size_t FtpLogLines(Computer& on, const std::string& text) {
  size_t count = 0;
  for (const std::string& line : tov::testing::ReadLines(
           on.machine(), on.g().logFolder + "\\" + on.Name() + "_FTP.log", true))
    if (line.find(text) != std::string::npos) ++count;
  return count;
}
size_t LogonLines(Computer& on) { return FtpLogLines(on, "LogDebugMsg: USER "); }

class FtpTlsTest : public ScenarioTest {
 protected:
  FtpTlsTest() : ScenarioTest(Mode::kFtp) {}
};

// Over TLS the meeting travels. B, started again with a certificate it does
// not trust, stops each connection before its logon and says so, and the
// message waits on the server until B trusts the server again.
TEST_F(FtpTlsTest, AnUntrustedCertificateStopsTheTransferBeforeTheLogon) {
  ReplaceFtpServer({.tls = true});
  for (Computer* on : {&A(), &B()}) {
    SetSetting(*on, "FTPuseTLS", 1);
    // The FTP conversation in the log.
    SetSetting(*on, "ExtendedLogging", 1);
  }
  StartAll();
  ASSERT_FALSE(HasFailure());
  SyncFolder(A(), {&B()}, Calendar);
  CreateMeeting(A(), 1);
  RunUntilIdle();
  ReadMessages(B());
  EXPECT_THAT(Items(B().folders().calendar), SizeIs(1));
  EXPECT_GT(FtpLogLines(B(), "LogDebugMsg: AUTH TLS"), 0u);

  // B's trust file names another server's certificate.
  const size_t logons = LogonLines(B());
  B().Stop();
  {
    os::ftp::testing::FtpServer other(tmp_.path() / "other" / "root", {.tls = true});
    fs::copy_file(other.cert_file(), TrustFile(B()), fs::copy_options::overwrite_existing);
  }
  B().user().On("frmMessage").Click("cmdOk");
  ASSERT_TRUE(B().Start());
  RunUntilIdle();
  EXPECT_THAT(B().user().ShownNamed("frmMessage"), SizeIs(1)) << "B says it cannot connect";
  EXPECT_THAT(B().LogWith("certificate is not trusted"), Not(IsEmpty()));
  CreateMeeting(A(), 2);
  RunUntilIdle();
  TransferFiles(A());
  B().user().On("frmMessage").Click("cmdOk");
  TransferFiles(B());
  EXPECT_THAT(B().user().ShownNamed("frmMessage"), SizeIs(2));
  EXPECT_EQ(LogonLines(B()), logons) << "no logon goes out without a trusted TLS connection";
  EXPECT_THAT(Items(B().folders().calendar), SizeIs(1));
  EXPECT_THAT(MessagesWaiting(A(), B()), Not(IsEmpty())) << "the message waits for B";

  // Trusted again, B fetches what waited.
  fs::copy_file(ftp_server()->cert_file(), TrustFile(B()), fs::copy_options::overwrite_existing);
  ReadMessages(B());
  EXPECT_THAT(Items(B().folders().calendar), SizeIs(2));
  EXPECT_EQ(SnapshotWithoutReminders(B().folders().calendar),
            SnapshotWithoutReminders(A().folders().calendar));
  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
  EXPECT_THAT(MessagesWaiting(B(), A()), IsEmpty());
  for (Computer* on : {&A(), &B()}) {
    // Every logon went out on a connection that had asked for TLS first.
    EXPECT_GT(LogonLines(*on), 0u) << on->Name();
    EXPECT_LE(LogonLines(*on), FtpLogLines(*on, "LogDebugMsg: AUTH TLS")) << on->Name();
  }
  ExpectNoUnprovokedErrors({"certificate"});
}

class LanAndFtpTest : public ScenarioTest {
 protected:
  LanAndFtpTest() : ScenarioTest(Mode::kServer) {}
};

// A meets B on the LAN server and C on the FTP server: A's change reaches
// each once, and C's change reaches A.
TEST_F(LanAndFtpTest, AComputerOnBothCarriesChangesToEachSide) {
  C();
  MeetOnFtpServer(/*both=*/{&A()}, /*ftp_only=*/{&C()});
  StartAll();

  ASSERT_FALSE(HasFailure());
  // The folder's sync names both partners; B and C each learn of one they
  // do not meet.
  B().user().On("frmMessage").Click("cmdOk");
  C().user().On("frmMessage").Click("cmdOk");
  SyncFolder(A(), {&B(), &C()}, Calendar);
  CreateMeeting(A(), 1);
  RunUntilIdle();
  ReadMessages(B());
  ReadMessages(C());
  // A second reading finds nothing more.
  ReadMessages(B());
  ReadMessages(C());
  for (Computer* on : {&B(), &C()}) {
    EXPECT_THAT(Items(on->folders().calendar), SizeIs(1)) << on->Name();
    EXPECT_EQ(SnapshotWithoutReminders(on->folders().calendar),
              SnapshotWithoutReminders(A().folders().calendar))
        << on->Name();
  }

  Change(C(), Calendar, "Meeting 1", {{"Body", Variant("Moved to room 7")}});
  ReadMessages(A());
  EXPECT_THAT(Items(A().folders().calendar), SizeIs(1));
  EXPECT_EQ(Read(Find(A().folders().calendar, "Meeting 1")).at("Body"), "Moved to room 7");
  EXPECT_EQ(SnapshotWithoutReminders(A().folders().calendar),
            SnapshotWithoutReminders(C().folders().calendar));
  const std::pair<Computer*, Computer*> links[] = {
      {&A(), &B()}, {&B(), &A()}, {&A(), &C()}, {&C(), &A()}};
  for (const auto& [from, to] : links)
    EXPECT_THAT(MessagesWaiting(*from, *to), IsEmpty()) << from->Name() << " to " << to->Name();
  ExpectNoUnprovokedErrors();
}

}  // namespace
}  // namespace tov::scenario
