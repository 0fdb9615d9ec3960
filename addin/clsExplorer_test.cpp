/*
 * Checks that window wrappers, the current folder and the menus stay in step when windows open,
 * close, change folder or come to the front. The tests act as the user through the simulated host
 * and as the engine through Send, then let time run with Advance before they look at the add-in's
 * state, the host's menu tree or the log. Two tests remember the log's size first, so that they
 * compare only the lines written by the steps under test.
 */
#include "addin/clsExplorer.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "addin/Addin_testing.h"
#include "addin/clsAImanager.h"
#include "addin/clsFldCurrent.h"
#include "addin/clsMenuWrap.h"
#include "engine/control/SrvGlobals.h"

namespace tov::addin {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

class ExplorerTest : public ::testing::Test {
 protected:
  // Both settings must be in the registry before Start, which is left to the tests so that they
  // can change more beforehand. LegacyMenu 1 gives the command-bar menu, whose nodes the checks
  // look up by tag.
  ExplorerTest() {
    w.SetReg("ConnectMode", 0);
    w.SetReg("LegacyMenu", 1);
  }
  void Send(const std::string& call, const Variant& p1 = "", const Variant& p2 = "",
            const Variant& p3 = "") {
    w.Engine().globals().SendMsgToAddin(false, call, p1, p2, p3, Variant(""));
    w.Advance(20);
  }
  std::vector<std::string> Keys() const {
    std::vector<std::string> keys;
    for (const auto& [key, wrapper] : w.State()->goAImanager->ExplWrappers()) keys.push_back(key);
    return keys;
  }
  // The log lines written since the count given.
  std::vector<std::string> Since(size_t from, const std::string& prefix) const {
    std::vector<std::string> lines;
    const auto log = w.Log();
    for (size_t i = from; i < log.size(); ++i)
      if (log[i].rfind(prefix, 0) == 0) lines.push_back(log[i].substr(prefix.size()));
    return lines;
  }
  // Whether the window's "Synced folder" sub-menu is on.
  bool SyncedFolderOn(const ol::Explorer& e) const {
    // A missing sub-menu reads as off too, so a false result alone does not prove that the
    // sub-menu exists.
    const ol::MenuNode menu = w.host.Menu(e);
    const ol::MenuNode* fld = menu.Find("mnuFld");
    return fld && fld->enabled;
  }
  testing::AddinWorld w;
};

// A closed window's key is not handed out again: after 1, 2 and 3, closing the second leaves 1 and
// 3, and the next window gets 4 rather than the free 2.
TEST_F(ExplorerTest, WrappersKeepTheirKeysAndTheFirstBecomesCurrent) {
  w.Start();
  const ol::Explorer second = w.world.User().OpenExplorer(w.s.tasks);
  w.world.User().OpenExplorer(w.s.notes);
  w.Advance(20);
  EXPECT_THAT(Keys(), ElementsAre("1", "2", "3"));
  w.world.User().CloseExplorer(second);
  w.Advance(20);
  EXPECT_THAT(Keys(), ElementsAre("1", "3"));
  EXPECT_EQ(w.State()->goExplWrap->TempID(), 1);
  w.world.User().OpenExplorer(w.s.journal);
  w.Advance(20);
  EXPECT_THAT(Keys(), ElementsAre("1", "3", "4"));
  // Key 2 went with its window, so this removal finds nothing: it must end in a logged error 5 and
  // leave the other wrappers alone.
  w.State()->goAImanager->RemoveExpl(2);
  EXPECT_EQ(w.Log().back(),
            "clsAImanager.RemoveExpl: error 5 ignored: invalid procedure call or argument");
  EXPECT_THAT(Keys(), ElementsAre("1", "3", "4"));
}

TEST_F(ExplorerTest, TheSyncedFolderMenuFollowsTheFolderShown) {
  w.report_ready = false;
  w.Start();
  const ol::Explorer first = w.host.application().ActiveExplorer();
  const ol::Explorer second = w.world.User().OpenExplorer(w.s.tasks);
  w.Advance(20);
  // Before the engine is ready an activation changes nothing.
  w.world.User().ActivateExplorer(first);
  w.Advance(20);
  // Opening the second window made its wrapper current; the ignored activation of the first leaves
  // it so.
  EXPECT_EQ(w.State()->goExplWrap->TempID(), 2);
  EXPECT_THAT(w.Log(), Not(Contains(HasSubstr("clsExplorer.moOLExpl_Activate"))));
  Send("ExeInitReady");

  // Without partners a folder switch changes nothing.
  Send("SetGlobal", Variant("gbNoComps"), Variant("True"));
  w.world.User().SwitchFolder(first, w.s.calendar);
  w.Advance(20);
  EXPECT_EQ(w.State()->goFldCurrent->FldName(), "Inbox");
  Send("SetGlobal", Variant("gbNoComps"), Variant("False"));

  // The body is split at '#' into ID, read-only and synced: PC10004#1#1 is synced and read-only,
  // PC10003#0#1 only synced. The items are saved before the switches because the state is read
  // when a folder becomes current.
  w.world.NewHidden(w.s.calendar, "kxFldInfo").Set("Body", "PC10003#0#1#-#0#-").Save();
  w.world.NewHidden(w.s.tasks, "kxFldInfo").Set("Body", "PC10004#1#1#-#0#-").Save();
  w.world.NewHidden(w.s.journal, "kxFldInfo").Set("Body", "PC10005#0#1#-#0#-").Save();
  struct Case {
    const char* name;
    ol::mapi::Folder folder;
    bool on;
  };
  // Only the calendar and tasks cases may turn the menu on. The journal folder has a synced item
  // as well, yet it stays off because an unmonitored folder's item is not read.
  for (const Case& c :
       {Case{"synced", w.s.calendar, true}, Case{"the Outbox", w.s.outbox, false},
        Case{"synced read-only", w.s.tasks, true},
        Case{"journal is not monitored", w.s.journal, false},
        Case{"not synced", w.s.contacts, false}, Case{"no parent", w.s.personalRoot, false}}) {
    SCOPED_TRACE(c.name);
    w.world.User().SwitchFolder(first, w.s.calendar);  // on first, so each case changes it
    w.Advance(20);
    w.world.User().SwitchFolder(first, c.folder);
    w.Advance(20);
    EXPECT_EQ(SyncedFolderOn(first), c.on);
  }
  EXPECT_THAT(w.Log(), Contains("clsExplorer.EnableFldButtons: folder: PC10004 Tasks is Synced "
                                "READ ONLY"));
  EXPECT_THAT(w.Log(), Contains("clsExplorer.EnableFldButtons: folder: PC10003 Calendar is "
                                "Synced"));
  EXPECT_THAT(w.Log(), Contains("clsExplorer.EnableFldButtons: folder: Contacts ID:  NOT Synced"));
  // A window whose folder has no parent is activated with its menu off.
  w.world.User().ActivateExplorer(second);
  w.world.User().ActivateExplorer(first);
  w.Advance(20);
  EXPECT_THAT(w.Log(), Contains("clsExplorer.moOLExpl_Activate: current folder: Personal Folders "
                                "parent is nothing: disabling menu"));
  EXPECT_EQ(w.State()->goExplWrap->TempID(), 1);
  EXPECT_FALSE(SyncedFolderOn(first));
}

TEST_F(ExplorerTest, ANewWindowsMenuIsBuiltAtItsFirstActivationAndLaterOnlyBound) {
  w.Start();
  w.Advance(20);
  const ol::Explorer first = w.host.application().ActiveExplorer();
  const size_t from = w.Log().size();
  // Its first activation comes with its opening.
  const ol::Explorer second = w.world.User().OpenExplorer(w.s.tasks);
  w.Advance(20);
  ASSERT_NE(w.host.Menu(second).Find("mnuAbout"), nullptr);
  for (const ol::Explorer& e : {first, second, first, second}) {
    w.world.User().ActivateExplorer(e);
    w.Advance(20);
  }
  w.world.User().SwitchFolder(second, w.s.notes);
  w.Advance(20);
  // One pair of lines, although four activations and a folder switch followed the opening, shows
  // that the menu was created once and only bound again afterwards.
  EXPECT_THAT(Since(from, "clsMenuWrap.CreateTovimerMenu: "),
              ElementsAre("runs", "Tovimer menu item created on position 6"));
  ASSERT_NE(w.host.Menu(second).Find("mnuAbout"), nullptr);
}

TEST_F(ExplorerTest, EachBroadcastReachesEveryWindowOnceAndEndsOnTheCurrentOne) {
  w.Start();
  w.Advance(20);
  const ol::Explorer inbox = w.host.application().ActiveExplorer();
  const ol::Explorer tasks = w.world.User().OpenExplorer(w.s.tasks);
  const ol::Explorer notes = w.world.User().OpenExplorer(w.s.notes);
  w.Advance(20);
  // Tasks comes last because it is neither the first nor the last window opened: a broadcast that
  // simply stopped at the last window it visited would end on Notes and be caught.
  for (const ol::Explorer& e : {inbox, tasks, notes, tasks}) {
    w.world.User().ActivateExplorer(e);  // each gets its menu; tasks is current
    w.Advance(20);
  }
  struct Case {
    const char* call;
    Variant p1, p2, p3;
    const char* tag;
    std::string caption;  // empty: the control is off
  };
  for (const Case& c :
       {Case{"ToggleMnuBtns", Variant(false), Variant(false), Variant(""), "mnuRemoteUpd", ""},
        Case{"ToggleSyncFldBtns", Variant(false), Variant(""), Variant(""), "mnuFld", ""},
        Case{"SetLMchangesInMenu", Variant(true), Variant(""), Variant(""), "mnuTovimer",
             "Tovi&mer-LM"}}) {
    SCOPED_TRACE(c.call);
    // Every window's control on, or with the other caption, before.
    for (const ol::Explorer& e : {inbox, tasks, notes}) {
      // Switched on first, so that a control found off below was switched off by this broadcast
      // and not by an earlier step.
      for (const char* tag : {"mnuRemoteUpd", "mnuFld"})
        ol::CommandBarsOf(e).FindControl(tag).Enabled(true);
    }
    const size_t from = w.Log().size();
    Send(c.call, c.p1, c.p2, c.p3);
    // Three windows give four bindings: one for each in the order they were opened, then Tasks
    // again to restore the current window. A repeated or skipped window breaks the exact list.
    EXPECT_THAT(
        Since(from, "clsMenuWrap.ExplWrap: active explorer:  "),
        ElementsAre("Inbox - Outlook", "Tasks - Outlook", "Notes - Outlook", "Tasks - Outlook"));
    for (const ol::Explorer& e : {inbox, tasks, notes}) {
      const ol::MenuNode menu = w.host.Menu(e);
      const ol::MenuNode* control = menu.Find(c.tag);
      ASSERT_NE(control, nullptr);
      if (c.caption.empty())
        EXPECT_FALSE(control->enabled) << e.Caption();
      else
        EXPECT_EQ(control->caption, c.caption) << e.Caption();
    }
    EXPECT_TRUE(w.State()->goMenuWrap->BoundExplorer() == tasks);
  }
}

TEST_F(ExplorerTest, AWindowWithoutAFolderIsNotBoundYetGetsTheRibbonText) {
  for (const bool ribbon : {true, false}) {
    SCOPED_TRACE(ribbon);
    // Each pass needs its own world, because LegacyMenu has to be set before Start.
    testing::AddinWorld world;
    world.SetReg("ConnectMode", 0);
    world.SetReg("LegacyMenu", ribbon ? 0 : 1);
    world.Start();
    world.Advance(20);
    const ol::Explorer empty = world.world.User().OpenExplorer(ol::mapi::Folder());
    world.Advance(20);
    const std::shared_ptr<clsExplorer> wrapper = world.State()->goExplWrap;
    ASSERT_TRUE(wrapper->Explorer() == empty);
    // Remembered before the call, so that the comparison below shows whether CreateToviMenu moved
    // the menu wrapper to the folderless window.
    const ol::Explorer bound = world.State()->goMenuWrap->BoundExplorer();
    const std::string text = wrapper->CreateToviMenu(false);
    EXPECT_EQ(text.empty(), !ribbon);
    if (ribbon) {
      EXPECT_THAT(text, HasSubstr("<tab id='tovimerTab'"));
    }
    EXPECT_TRUE(world.State()->goMenuWrap->BoundExplorer() == bound);
    EXPECT_TRUE(world.host.Menu(empty).Find("mnuTovimer") == nullptr);
  }
}

}  // namespace
}  // namespace tov::addin
