// Computers that meet on the FTP server: a connection cut in the middle of
// an upload, the server gone and back, and what a partner's faulty program
// leaves on the server. Every message arrives once; what cannot be taken
// stays where it is, logged.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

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
}

INSTANTIATE_TEST_SUITE_P(Modes, FtpServerTest,
                         ::testing::Values(ScenarioTest::Mode::kFtp, ScenarioTest::Mode::kFtpZip),
                         ScenarioTest::ModeName);

class FtpBadInputTest : public FtpServerTest {};

// A name that is no message file stays on the server, logged once; an
// archive with an entry stored plain is refused whole and kept.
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
  B().user().On("frmMessage").Click("cmdOk");
  ReadMessages(B());
  EXPECT_THAT(B().LogWith("not a message file, left on the server: notes.doc"), SizeIs(1));
  EXPECT_THAT(B().LogWith("not a message file, left on the server: a\\b"), SizeIs(1));
  EXPECT_THAT(OnServer(A(), B()), Contains("notes.doc"));
  EXPECT_THAT(OnServer(A(), B()), Contains("a\\b"));
  const auto shown = B().user().ShownNamed("frmMessage");
  ASSERT_THAT(shown, SizeIs(1));
  EXPECT_THAT(shown[0].Text("lblMessage"), HasSubstr("Unzipping files failed!"));
  EXPECT_TRUE(fs::exists(FtpIn(B(), A()) / "Zip" / "000001.zip"));
  EXPECT_THAT(B().LogWith("An entry is not AES-256"), SizeIs(1));
  EXPECT_THAT(Items(B().folders().calendar), IsEmpty());
  ExpectNoUnprovokedErrors({"An entry is not AES-256"});
}

INSTANTIATE_TEST_SUITE_P(Modes, FtpBadInputTest, ::testing::Values(ScenarioTest::Mode::kFtpZip),
                         ScenarioTest::ModeName);

}  // namespace
}  // namespace tov::scenario
