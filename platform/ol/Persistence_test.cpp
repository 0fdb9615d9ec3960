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
  // Handles keep their profile open, as a process does: drop the old ones.
  std::unique_ptr<testing::OutlookWorld> Start() {
    s = testing::Standard{};
    auto w = std::make_unique<testing::OutlookWorld>(m, testing::OutlookWorld::Options{false});
    s = w->StandardProfile();
    return w;
  }
  uint32_t Tag(testing::OutlookWorld& w, const Object& o, const char* name) {
    return static_cast<uint32_t>(w.Utils().GetIDsFromNames(o, kProgramSet, name, true)) |
           pt::kString8;
  }

  os::testing::TempDir tmp;
  os::testing::Lan lan{tmp.path()};
  os::Machine& m = lan.AddMachine({.name = "PC1"});
  testing::Standard s;
};

TEST_F(PersistenceTest, ProfileSurvivesARestart) {
  std::string id, gone, hidden_folder;
  uint32_t tag = 0;
  {
    auto w = Start();
    tag = Tag(*w, s.inbox, "kxSCid");
    auto item = w->NewItem(s.inbox, 0).Set("Subject", "Kept").Tag(tag, "PC1_000001").Save();
    item.Set("UnRead", true);
    item.Save();
    id = item.EntryID();
    auto doomed = w->NewItem(s.inbox, 0).Set("Subject", "Doomed").Save();
    gone = doomed.EntryID();
    doomed.Delete();
    doomed.Delete();
    w->NewHidden(s.projects, "kxFldInfo").Set("Body", "value").Save();
    hidden_folder = s.projects.EntryID();
  }
  const auto file = Outlook::Of(m).ProfileFile("Outlook");
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto w = Start();
  const auto session = w->Session();
  const auto item = session.GetMessageFromID(id);
  EXPECT_EQ(item.Subject(), "Kept");
  EXPECT_TRUE(item.UnRead());
  EXPECT_EQ(Tag(*w, s.inbox, "kxSCid"), tag);
  EXPECT_EQ(w->Utils().GetOneProp(item, tag), Variant("PC1_000001"));
  EXPECT_EQ(
      static_cast<uint32_t>(w->Utils().GetIDsFromNames(s.archiveRoot, kProgramSet, "kxSCid", true)),
      0x90000000u);
  EXPECT_EQ(session.GetFolderFromID(hidden_folder).HiddenItems().Item("kxFldInfo").Body(), "value");
  EXPECT_EQ(session.GetDefaultFolder(6).Items().Count(), 1);
  const auto fresh = w->NewItem(s.inbox, 0).Save();
  EXPECT_NE(fresh.EntryID(), gone) << "record numbers are never reused";
  EXPECT_EQ(Raised([&] { session.GetMessageFromID(gone); }), hr::kNotFound);
}

TEST_F(PersistenceTest, ItemPartsAndCategoriesSurviveARestart) {
  std::string id;
  {
    auto w = Start();
    const auto app = w->NewItem(s.calendar, 1).Set("Subject", "Series").Save();
    const Item om = Item::From(app);
    om.GetRecurrencePattern().Occurrences(4);
    om.UserProperties().Add("Owner", olText).Value("Ann");
    om.Set("RequiredAttendees", "ann@example.org");
    om.Set("Categories", "Work; Travel");
    om.RTFBody("{\\rtf1 Hi\\'e9}");
    w->DeleteOccurrence(app, Date::FromParts(2024, 3, 8, 9));
    app.Save();
    id = app.EntryID();
    w->NameSpace().Categories().Add("Work", 4);
  }
  auto w = Start();
  const Item app = w->NameSpace().GetItemFromID(id);
  EXPECT_EQ(app.GetRecurrencePattern().Occurrences(), 4);
  EXPECT_TRUE(app.GetRecurrencePattern().Exceptions().Item(1).Deleted());
  EXPECT_EQ(app.UserProperties().Item(Variant("Owner")).Value(), Variant("Ann"));
  EXPECT_EQ(app.Get("RequiredAttendees"), Variant("ann@example.org"));
  EXPECT_EQ(app.Categories(), "Work, Travel");
  EXPECT_EQ(app.RTFBody(), "{\\rtf1 Hi\\'e9}");
  EXPECT_EQ(app.Body(), "Hi\xC3\xA9");
  EXPECT_EQ(w->NameSpace().Categories().Item(Variant("work")).Color(), 4);
}

TEST_F(PersistenceTest, FailedCommitKeepsTheOldItem) {
  std::string id;
  {
    auto w = Start();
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
  auto w = Start();
  EXPECT_EQ(w->Session().GetMessageFromID(id).Subject(), "Before");
  EXPECT_EQ(s.inbox.Items().Count(), 1);
}

TEST_F(PersistenceTest, SecondProcessOnTheProfileIsRefused) {
  auto w = Start();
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
  Start().reset();
  s = testing::Standard{};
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
