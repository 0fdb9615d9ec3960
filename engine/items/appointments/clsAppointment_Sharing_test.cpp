/*
 * Drives the sharing methods of the appointment wrapper against simulated partner computers and
 * reads back what those would receive. Each test makes an item, wraps it with Wrap and calls one
 * of the methods, then compares the first lines of the message files, the item's named properties
 * and its categories. In the data, list entry L001 belongs to PC2 and L003 to PC3. Message files
 * pile up within a test, so later expectations count the earlier messages too.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/items/appointments/AppPartners_testing.h"
#include "engine/items/appointments/clsAppointment.h"
#include "platform/core/Text.h"
#include "platform/forms/Forms_testing.h"

namespace tov {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

// Calendar and tasks start with no sync partners, so a message that turns up for PC2 or PC3 comes
// from sharing, until a test calls SyncWith itself.
class SharingTest : public testing::AppPartnersTest {
 protected:
  SharingTest() : AppPartnersTest(true) {
    g_->settings.UseTovimerCats = false;
    SyncWith(s_.calendar, {});
    SyncWith(s_.tasks, {});
  }
  // Writes the list and the categories straight onto the item instead of calling ShareThisItem, so
  // the setup leaves no messages behind. "Work" is a category that belongs to no computer.
  ol::mapi::Message SharedReview(const std::string& id, const std::string& shared_with) {
    const ol::mapi::Message item = Review(id);
    SetNamed(item, "kxSharedWith", Variant(shared_with), 0);
    item.Set("Categories", "PC2; PC3; Work");
    item.Save();
    return item;
  }
  // Uses the same call as the code under test, so the tests check where the folder text stands in
  // a message and not how it is formed.
  std::string Path(const ol::mapi::Folder& f) { return fldmon().CreateFolderPathAndType(f, false); }
};

// The near misses count here: "L00" is only the start of an entry, while "L0011" and "XL001"
// contain L001 with something after or before it. A plain substring search would accept all three.
TEST_F(SharingTest, AComputerIsListedOnlyAsAWholeEntry) {
  const struct {
    const char* list;
    const char* id;
    bool listed;
  } cases[] = {
      {"L001;L003;", "L001", true}, {"L001;L003;", "L003", true}, {"L001;L003;", "L00", false},
      {"L0011;", "L001", false},    {"XL001;", "L001", false},    {"", "L001", false},
      {"L001;", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " " + c.id);
    const ol::mapi::Message item = Review("PC1_000005");
    SetNamed(item, "kxSharedWith", Variant(std::string(c.list)), 0);
    clsComputer comp(*g_);
    comp.ID(c.id);
    EXPECT_EQ(Wrap(item, s_.calendar)->IsSharedWithComp(comp), c.listed);
  }
}

TEST_F(SharingTest, EndingSharingTellsTheComputerAndThoseStillSharing) {
  const ol::mapi::Message item = SharedReview("PC1_000005", "L001;L003;");
  auto app = Wrap(item, s_.calendar);
  ASSERT_TRUE(app->IsSharedWithComp(*pc2_));
  app->StopSharingThisItem(*pc2_, false);

  // One text serves for both: the name at the end is that of the computer leaving, PC2, also in
  // the message PC3 gets.
  const std::string ssh = "APPSSH#$SHA#$PC1_000005#%" + Path(s_.calendar) + "#%PC2";
  EXPECT_THAT(FirstLines("PC2"), ElementsAre(ssh));
  EXPECT_THAT(FirstLines("PC3"), ElementsAre(ssh));
  EXPECT_TRUE(app->IsShared());
  EXPECT_EQ(Named(item, "kxSharedWith"), "L003;");
  EXPECT_THAT(ol::Item::From(item).Categories(), Not(HasSubstr("PC2")));

  // The last one: only it is told, and the item is no longer shared.
  app->StopSharingThisItem(*pc3_, false);
  // The earlier line is still there, so PC3 now has two, the second naming PC3 itself.
  EXPECT_THAT(FirstLines("PC3"),
              ElementsAre(ssh, "APPSSH#$SHA#$PC1_000005#%" + Path(s_.calendar) + "#%PC3"));
  // PC2 left the list in the first call and hears nothing of the second.
  EXPECT_THAT(FirstLines("PC2"), SizeIs(1));
  EXPECT_FALSE(app->IsShared());
}

TEST_F(SharingTest, WithoutMessagesOnlyTheMarksChange) {
  struct Case {
    const char* name;
    std::string id;
    bool monitoring;
    bool no_msgs;
  };
  // Each row blocks the messages by exactly one of the three conditions, with the other two left
  // favourable, so a dropped condition shows up under its own name.
  for (const Case& c :
       {Case{"monitoring off", "PC1_000005", false, false}, Case{"no item ID", "", true, false},
        Case{"asked for none", "PC1_000005", true, true}}) {
    SCOPED_TRACE(c.name);
    g_->gbMonitoring = c.monitoring;
    const ol::mapi::Message item = SharedReview(c.id, "L001;L003;");
    // Moves the clock on a minute after the setup, so that kxToviLMT can equal the present time
    // only if the call below wrote it.
    lan_.Advance(60 * 1000);
    auto app = Wrap(item, s_.calendar);
    app->StopSharingThisItem(*pc2_, c.no_msgs);
    EXPECT_EQ(Named(item, "kxSharedWith"), "L003;");
    EXPECT_EQ(Named(item, "kxToviLMT"), os::date::FormatFixed(machine_.clock().Now()));
    EXPECT_THAT(ol::Item::From(item).Categories(), Not(HasSubstr("PC2")));
    EXPECT_THAT(Files("PC2"), IsEmpty());
    EXPECT_THAT(Files("PC3"), IsEmpty());
  }
}

// PC2 goes first and is told once. PC3 is still listed then, so it gets PC2's departure and
// afterwards its own.
TEST_F(SharingTest, EndingAllSharingNamesEachComputerToThoseLeft) {
  const ol::mapi::Message item = SharedReview("PC1_000005", "L001;L003;");
  Wrap(item, s_.calendar)->StopSharingWithAll(false);
  const std::string base = "APPSSH#$SHA#$PC1_000005#%" + Path(s_.calendar) + "#%";
  EXPECT_THAT(FirstLines("PC2"), ElementsAre(base + "PC2"));
  EXPECT_THAT(FirstLines("PC3"), ElementsAre(base + "PC2", base + "PC3"));
  EXPECT_EQ(Named(item, "kxSharedWith"), "");
}

TEST_F(SharingTest, SharingAnItem) {
  // A private task stays home while private tasks are not synced.
  g_->settings.SyncPrivateTasks = false;
  const ol::mapi::Message task = Task("PC1_000006");
  // 2 is the value for private in Outlook's sensitivity scale.
  task.Set("Sensitivity", 2);
  task.Save();
  forms::testing::ScriptedUi user(machine_);
  user.On("frmMessage").Click("cmdOk");
  Wrap(task, s_.tasks)->ShareThisItem(*pc2_, true);
  EXPECT_EQ(Named(task, "kxSharedWith"), "");
  ASSERT_THAT(user.ShownNamed("frmMessage"), SizeIs(1));
  EXPECT_THAT(user.ShownNamed("frmMessage")[0].Text("lblMessage"),
              HasSubstr("This item is marked as private so it cannot be shared."));
  EXPECT_THAT(Files("PC2"), IsEmpty());

  // A private appointment may be shared while private appointments sync.
  g_->settings.SyncPrivateAppointments = true;
  const ol::mapi::Message app = Review("PC1_000007");
  app.Set("Sensitivity", 2);
  app.Save();
  auto wrapper = Wrap(app, s_.calendar);
  // PC3 is shared with before PC2 on purpose: the stored list keeps the order of sharing, while
  // the share list follows the order of the computers.
  wrapper->ShareThisItem(*pc3_, false);
  wrapper->ShareThisItem(*pc2_, false);
  EXPECT_EQ(Named(app, "kxSharedWith"), "L003;L001;");
  EXPECT_THAT(ol::Item::From(app).Categories(), HasSubstr("PC2"));
  EXPECT_THAT(ol::Item::From(app).Categories(), HasSubstr("PC3"));
  // In the computers' order, each once.
  EXPECT_EQ(wrapper->ShareList(), "#*L001#*L003");
  EXPECT_TRUE(wrapper->IsShared());
  EXPECT_THAT(Files("PC2"), IsEmpty());
  // Still the single box from the task above; sharing the private appointment showed none.
  EXPECT_THAT(user.ShownNamed("frmMessage"), SizeIs(1));

  // With data files the whole item goes as new to each computer.
  Wrap(app, s_.calendar)->ShareThisItem(*pc2_, true);
  // PC2 was already listed, yet the share list in the message names each computer once. PC3 gets
  // the item as well, though the call named only PC2.
  ASSERT_THAT(FirstLines("PC2"), SizeIs(1));
  EXPECT_THAT(FirstLines("PC2")[0], ::testing::StartsWith("APPNEW#$SHA#*L001#*L003#$PC1_000007"));
  EXPECT_THAT(FirstLines("PC3"), SizeIs(1));
}

TEST_F(SharingTest, DeleteMessages) {
  // No item ID, or nobody sharing it: nothing at all.
  Wrap(Review(), s_.calendar)->CreateDelMsg(s_.calendar, false);
  Wrap(Review("PC1_000008"), s_.calendar)->CreateDelMsg(s_.calendar, false);
  EXPECT_THAT(Files("PC2"), IsEmpty());
  EXPECT_THAT(Files("PC3"), IsEmpty());
  EXPECT_THAT(LogWith("clsApp.CreateDelMsg"), IsEmpty());

  // Shared with PC3: exactly the ID, the folder and the time.
  const ol::mapi::Message item = SharedReview("PC1_000009", "L003;");
  Wrap(item, s_.calendar)->CreateDelMsg(s_.calendar, false);
  EXPECT_THAT(Files("PC2"), IsEmpty());
  ASSERT_THAT(FirstLines("PC3"), SizeIs(1));
  const std::string line = FirstLines("PC3")[0];
  ASSERT_THAT(line, ::testing::StartsWith("APPDEL#$"));
  // The first 8 characters are "APPDEL#$"; what follows must split into exactly three parts, so an
  // extra field would fail here.
  EXPECT_THAT(
      SplitAll(line.substr(8), "#%"),
      ElementsAre("PC1_000009", Path(s_.calendar), os::date::FormatFixed(machine_.clock().Now())));
  EXPECT_THAT(LogWith("clsApp.CreateDelMsg: SHARED appointment/task PC1_000009 DEL msg for comp "
                      "\\\\PC3"),
              SizeIs(1));

  // From a synced folder it goes to the folder's partners.
  SyncWith(s_.calendar, {"PC2"});
  // The item has no share list at all; PC2 is reached as partner of the folder and PC3 keeps its
  // single message.
  Wrap(Review("PC1_000010"), s_.calendar)->CreateDelMsg(s_.calendar, true);
  ASSERT_THAT(FirstLines("PC2"), SizeIs(1));
  EXPECT_THAT(FirstLines("PC2")[0], ::testing::StartsWith("APPDEL#$PC1_000010#%"));
  EXPECT_THAT(FirstLines("PC3"), SizeIs(1));

  // The Deleted Items watcher's door for a shared item of a folder that is
  // not synced.
  fldmon().CreateAppDelMsg(SharedReview("PC1_000011", "L003;"), s_.tasks, false);
  // PC2 still has one message: it syncs the calendar, but this item is shared with PC3 alone and
  // was deleted from the tasks folder.
  EXPECT_THAT(FirstLines("PC2"), SizeIs(1));
  ASSERT_THAT(FirstLines("PC3"), SizeIs(2));
  EXPECT_THAT(FirstLines("PC3"),
              ::testing::Contains(::testing::StartsWith("APPDEL#$PC1_000011#%" + Path(s_.tasks))));
}

}  // namespace
}  // namespace tov
