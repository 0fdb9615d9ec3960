#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "platform/core/Error.h"
#include "platform/ol/MapiErrors.h"
#include "platform/ol/OutlookWorld_testing.h"
#include "platform/ol/Sqlite.h"
#include "platform/os/Machine_testing.h"

namespace tov::ol {
namespace {

// The run-time error number a call raises, or 0.
constexpr auto& Raised = os::testing::ErrorOf;

class PersistenceTest : public ::testing::Test {
 public:
  // A restart: every handle of the old process goes first, as it would.
  void Restart() {
    s = testing::Standard{};
    s = w->Reopen();
  }
  uint32_t Tag(const Object& o, const char* name) {
    return static_cast<uint32_t>(w->Utils().GetIDsFromNames(o, kProgramSet, name, true)) |
           pt::kString8;
  }

  os::testing::TempDir tmp;
  os::testing::Lan lan{tmp.path()};
  os::Machine& m = lan.AddMachine({.name = "PC1"});
  std::unique_ptr<testing::OutlookWorld> w =
      std::make_unique<testing::OutlookWorld>(m, testing::OutlookWorld::Options{false});
  testing::Standard s = w->StandardProfile();
};

TEST_F(PersistenceTest, ProfileSurvivesARestart) {
  std::string id, gone, hidden_folder;
  uint32_t tag = 0;
  {
    tag = Tag(s.inbox, "kxSCid");
    auto item = w->NewItem(s.inbox, 0).Set("Subject", "Kept").Tag(tag, "PC1_000001").Save();
    item.Set("UnRead", true);
    item.Save();
    id = item.EntryID();
    w->NewHidden(s.projects, "kxFldInfo").Set("Body", "value").Save();
    hidden_folder = s.projects.EntryID();
    s.inbox.Fields(0x3613001E, "IPF.Note");
    s.inbox.Save();
    // The newest record, removed for good: its number must not come back.
    auto doomed = w->NewItem(s.inbox, 0).Set("Subject", "Doomed").Save();
    gone = doomed.EntryID();
    doomed.Delete();
    doomed.Delete();
  }
  Restart();
  const auto file = Outlook::Of(m).ProfileFile("Outlook");
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const auto session = w->Session();
  const auto item = session.GetMessageFromID(id);
  EXPECT_EQ(item.Subject(), "Kept");
  EXPECT_TRUE(item.UnRead());
  EXPECT_EQ(Tag(s.inbox, "kxSCid"), tag);
  EXPECT_EQ(w->Utils().GetOneProp(item, tag), Variant("PC1_000001"));
  EXPECT_EQ(
      static_cast<uint32_t>(w->Utils().GetIDsFromNames(s.archiveRoot, kProgramSet, "kxSCid", true)),
      0x90000000u);
  EXPECT_EQ(session.GetFolderFromID(hidden_folder).HiddenItems().Item("kxFldInfo").Body(), "value");
  EXPECT_EQ(session.GetDefaultFolder(6).Fields(0x3613001E), Variant("IPF.Note"));
  EXPECT_EQ(session.GetDefaultFolder(6).Items().Count(), 1);
  const auto fresh = w->NewItem(s.inbox, 0).Save();
  EXPECT_NE(fresh.EntryID(), gone) << "record numbers are never reused";
  EXPECT_EQ(Raised([&] { session.GetMessageFromID(gone); }), hr::kNotFound);
}

TEST_F(PersistenceTest, HandlesLeftOpenKeepTheProfileBusy) {
  auto kept = s.inbox;
  s = testing::Standard{};
  EXPECT_EQ(Raised([&] { w->Reopen(); }), hr::kLogonFailed);
  kept = mapi::Folder();
  Restart();
  EXPECT_EQ(s.inbox.Name(), "Inbox");
}

TEST_F(PersistenceTest, FailedCommitKeepsTheOldItem) {
  std::string id;
  {
    w->Events().Sink(s.inbox);
    auto item = w->NewItem(s.inbox, 0).Set("Subject", "Before").Save();
    id = item.EntryID();
    m.loop().RunPending();
    w->Events().Take();

    w->Faults().Fail(Op::Commit, hr::kCallFailed);
    item.Subject("After");
    EXPECT_EQ(Raised([&] { item.Save(); }), hr::kCallFailed);
    m.loop().RunPending();
    EXPECT_TRUE(w->Events().Lines().empty());
    auto table = s.inbox.Items().MAPITable();
    table.Columns({tag::kSubject});
    EXPECT_EQ(table.GetRow()[0].ToString(), "Before");

    w->Faults().Fail(Op::Commit, hr::kCallFailed);
    EXPECT_EQ(Raised([&] { w->NewItem(s.inbox, 0).Set("Subject", "Never").Save(); }),
              hr::kCallFailed);
    EXPECT_EQ(s.inbox.Items().Count(), 1);
  }
  Restart();
  EXPECT_EQ(w->Session().GetMessageFromID(id).Subject(), "Before");
  EXPECT_EQ(s.inbox.Items().Count(), 1);
}

TEST_F(PersistenceTest, SecondProcessOnTheProfileIsRefused) {
  os::Machine other({.name = "PC1", .home = m.Home()});
  Outlook::Install(other, {});
  EXPECT_EQ(Raised([&] { Application::Open(other); }), hr::kLogonFailed);
  auto session = mapi::Session::Create(other);
  session.Logon();
  EXPECT_FALSE(session.LoggedOn());

  w.reset();
  s = testing::Standard{};
  session.Logon();
  EXPECT_TRUE(session.LoggedOn()) << "free once the first one closed";
  Outlook::Uninstall(other);
}

TEST_F(PersistenceTest, NewerSchemaIsRefused) {
  s = testing::Standard{};
  w.reset();
  {
    sql::Database db(Outlook::Of(m).ProfileFile("Outlook").string());
    db.Exec("UPDATE meta SET value=2 WHERE key='schema'");
  }
  Outlook::Install(m, {});
  auto session = mapi::Session::Create(m);
  session.Logon(Variant("Outlook"));
  EXPECT_FALSE(session.LoggedOn());
  Outlook::Uninstall(m);
}

}  // namespace
}  // namespace tov::ol
