/*
 * Drives the store and profile dialogs by script and checks what they show, what they save and
 * whether the folder monitor is told. A test sets the starting state, queues its clicks with
 * ui_.On, and then calls Run, which shows the form until it closes. Since the form is gone by
 * then, the checks read the record kept by ui_, the registry, the log and the engine's globals.
 * The fixture's CursorMonitor serves as the engine's folder monitor, so its cursors vector shows
 * both how often the stores were collected and under which pointer.
 */
#include "engine/dialogs/frmSelStores.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/dialogs/frmSelProfiles.h"
#include "engine/folders/MonitorWorld_testing.h"
#include "engine/foundation/apiRegistry.h"
#include "platform/forms/Ui.h"
#include "platform/ol/Outlook.h"

namespace tov {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

using os::testing::kHkcu;

// The folder monitor noting the mouse pointer each time it collects the
// included stores.
class CursorMonitor : public testing::TestFolderMonitor {
 public:
  explicit CursorMonitor(SrvGlobals& g)
      : TestFolderMonitor(g), ui_(g.machine().Service<forms::Ui>()) {}
  // Notes the pointer before the real collecting starts, so the entry is the pointer the caller
  // had set. One entry stands for one call.
  std::vector<ol::mapi::Store> GetIncludedStores() override {
    cursors.push_back(ui_.screen().MousePointer);
    return TestFolderMonitor::GetIncludedStores();
  }
  std::vector<int16_t> cursors;

 private:
  forms::Ui& ui_;
};

// The session's stores: the personal folders, the archive and a third.
class SelectionTest : public testing::MonitorWorld {
 protected:
  // The third store is added before the login and before the names are read, so names_ and ids_
  // cover it. Both count from 0 like the rows of the list, while the session counts from 1: row 2
  // is Item(3).
  SelectionTest() {
    third_ = w_.User().AddStore("Third", 1);
    cursor_mon_ = std::make_shared<CursorMonitor>(g());
    cursor_mon_->RDOSessionLogin("");
    g().gofldmon = cursor_mon_;
    g().gbInitReady = true;
    const ol::mapi::Stores stores = g().goRDOSession->Stores();
    for (int32_t i = 1; i <= stores.Count(); ++i) {
      names_.push_back(stores.Item(i).Name());
      ids_.push_back(stores.Item(i).StoreID());
    }
    // Drops what the set-up itself may have noted, so a test counts only the collecting its dialog
    // caused.
    cursor_mon_->cursors.clear();
  }
  // Otherwise the globals could still hold the monitor while the base class is torn down.
  ~SelectionTest() override { g().gofldmon.reset(); }
  // The stores' list form of the rows given.
  std::string List(std::initializer_list<size_t> rows) {
    // List({0, 2}) gives ";", the first ID, ";", the third ID and ";". With no rows it would give
    // ";", which is not what the dialog saves for no ticks; that is an empty string.
    std::string out = ";";
    for (size_t r : rows) out += ids_[r] + ";";
    return out;
  }
  // Memory and registry must agree at the start: the dialog loads from the globals and writes only
  // what differs from them, while the tests look at both.
  void StartWith(bool include, const std::string& list) {
    g().settings.IncludeTopLevelFlds = include;
    g().registry->SetLongValue(kHkcu, g().settingsKey, "IncludeTopLevelFlds", include ? 1 : 0);
    SetReg(include ? "IncludedStores" : "ExcludedStores", list);
    (include ? g().gsIncludedStores : g().gsExcludedStores) = list;
  }
  int32_t IncludeFlag() {
    return g().registry->GetLongValue(kHkcu, g().settingsKey, "IncludeTopLevelFlds", true);
  }
  template <typename F>
  void Run() {
    auto f = std::make_shared<F>(g());
    g().ShowToviWindow(*f, WindowWait::kUntilClosed, WindowOnTop::kBriefly);
    EXPECT_TRUE(f->UserClosedDialog);
  }
  // The ticks of a check-box list as the script found them, one a row.
  static std::function<bool(forms::Form&)> ReadTicks(const char* list, std::vector<bool>& out) {
    // The script step runs later, inside Run, so the vector passed as out must live until then. It
    // is cleared first, so the same vector can serve a second showing.
    return [list, &out](forms::Form& f) {
      const auto& box = *static_cast<forms::ListBox*>(f.FindControl(list));
      out.clear();
      for (int32_t row = 0; row < box.ListCount(); ++row) out.push_back(box.Selected(row));
      return true;
    };
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const auto& r : ui_.ShownNamed("frmMessage")) out.push_back(r.Text("lblMessage"));
    return out;
  }
  // Gives the ticks as the window first appeared, before the script's steps changed them;
  // ReadTicks is for the state in between. showing counts the form's showings within the test from
  // 0.
  std::vector<bool> Ticks(const char* form, const char* list, size_t showing = 0) {
    std::vector<bool> out;
    const auto shown = ui_.ShownNamed(form);
    for (const auto& row : shown.at(showing).Control(list)->rows) out.push_back(row.ticked);
    return out;
  }

  ol::mapi::Store third_;
  std::shared_ptr<CursorMonitor> cursor_mon_;
  std::vector<std::string> names_, ids_;
};

// With three stores, including only the first is the same as excluding the other two, so unticking
// the mode box must turn the ticks from yes, no, no into no, yes, yes.
TEST_F(SelectionTest, TogglingTheModeKeepsTheSameStoresInUse) {
  ASSERT_THAT(ids_, SizeIs(3));
  StartWith(true, List({0}));
  std::vector<bool> toggled;
  ui_.On("frmSelStores")
      .Check("chkInclFlds", false)
      .Do("read", ReadTicks("lstStores", toggled))
      .Click("cmdOK");
  Run<frmSelStores>();
  const auto shown = ui_.ShownNamed("frmSelStores").at(0);
  EXPECT_EQ(shown.caption, "Tovimer " + g().lang->GetStr(967));
  EXPECT_EQ(shown.Text("lblExplain"), g().lang->GetStr(968, g().lang->GetStr(1071)));
  EXPECT_EQ(shown.Control("lstStores")->rows[0].text, names_[0]);
  EXPECT_EQ(Ticks("frmSelStores", "lstStores"), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(toggled, (std::vector<bool>{false, true, true}));
  EXPECT_EQ(IncludeFlag(), 0);
  EXPECT_FALSE(g().settings.IncludeTopLevelFlds);
  EXPECT_EQ(Reg("ExcludedStores"), List({1, 2}));
  EXPECT_EQ(g().gsExcludedStores, List({1, 2}));
  // The list of the mode that was left keeps its value.
  EXPECT_EQ(Reg("IncludedStores"), List({0}));
  // The folder monitor took the change once, under the hourglass.
  EXPECT_THAT(cursor_mon_->cursors, ElementsAre(forms::vbHourglass));
  EXPECT_EQ(pc_.Service<forms::Ui>().screen().MousePointer, forms::vbDefault);
  EXPECT_THAT(LogWith("clsFolderMonitor.ProcessTLFchanges: TLFs old"), SizeIs(1));

  // Toggled twice: the rows are back as they were.
  ui_.On("frmSelStores")
      .Check("chkInclFlds", true)
      .Check("chkInclFlds", false)
      .Do("read", ReadTicks("lstStores", toggled))
      .Click("cmdCancel");
  Run<frmSelStores>();
  EXPECT_EQ(toggled, (std::vector<bool>{false, true, true}));
}

// Tick flips a row. The first run therefore unticks the only included store, gets the message on
// OK and has to leave by Cancel, with the stored list untouched.
TEST_F(SelectionTest, AnEmptyChoiceIsRefusedOnlyInIncludeMode) {
  StartWith(true, List({0}));
  ui_.On("frmSelStores").Tick("lstStores", 0).Click("cmdOK").Click("cmdCancel");
  ui_.On("frmMessage").Click("cmdOk");
  Run<frmSelStores>();
  EXPECT_THAT(Messages(), ElementsAre(g().lang->GetStr(121)));
  EXPECT_EQ(Reg("IncludedStores"), List({0}));
  EXPECT_EQ(g().gsIncludedStores, List({0}));

  // Exclude mode with none excluded: a row clicked twice changes nothing.
  StartWith(false, "");
  ui_.On("frmSelStores").Tick("lstStores", 1).Tick("lstStores", 1).Click("cmdOK");
  Run<frmSelStores>();
  EXPECT_EQ(Reg("ExcludedStores"), "");
  EXPECT_EQ(IncludeFlag(), 0);
  // Covers both runs. In the second, the two clicks mark the form as changed, but the list built
  // is still empty and the mode is the same, so OK finds nothing to save and does not call the
  // monitor.
  EXPECT_THAT(cursor_mon_->cursors, IsEmpty());
  EXPECT_EQ(Ticks("frmSelStores", "lstStores", 1), (std::vector<bool>{false, false, false}));
}

// The third store's ID is in the list only as the start of a longer one, so its row must stay
// unticked. Saving after ticking the second row leaves just the first two IDs, as the list is
// rebuilt from the rows.
TEST_F(SelectionTest, StoresAreMembersByTheirWholeIdAndGoneOnesDropOut) {
  // A list naming a store that is gone, and an ID that only a longer one
  // holds.
  StartWith(true, ";gone;" + ids_[0] + ";" + ids_[2] + "x;");
  ui_.On("frmSelStores").Tick("lstStores", 1).Click("cmdOK");
  Run<frmSelStores>();
  EXPECT_EQ(Ticks("frmSelStores", "lstStores"), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(Reg("IncludedStores"), List({0, 1}));
  EXPECT_EQ(IncludeFlag(), 1);
  EXPECT_THAT(cursor_mon_->cursors, SizeIs(1));
}

// Adds profiles to the same world. "Home" is the beginning of "Home2", which shows up a match on
// part of a name.
class ProfilesTest : public SelectionTest {
 protected:
  ProfilesTest() {
    for (const char* name : {"Home", "Home2", "Work"}) w_.outlook().CreateProfile(name);
    profiles_ = w_.outlook().ProfileNames();
  }
  // The row of a profile in the list: the session's order.
  int32_t Row(const std::string& name) const {
    // The name must be in profiles_; for an unknown one the result is the row after the last,
    // which Only would then write to.
    return static_cast<int32_t>(std::find(profiles_.begin(), profiles_.end(), name) -
                                profiles_.begin());
  }
  std::vector<bool> Only(std::initializer_list<const char*> names) const {
    std::vector<bool> out(profiles_.size(), false);
    for (const char* name : names) out[static_cast<size_t>(Row(name))] = true;
    return out;
  }
  std::vector<std::string> profiles_;
};

// With nothing stored each row starts ticked, and OK without a change neither stores nor logs
// anything. In the second run Tick therefore takes rows away until Home and Work are left.
TEST_F(ProfilesTest, EveryProfileIsTickedUntilAChoiceIsStored) {
  ASSERT_THAT(profiles_, ::testing::IsSupersetOf({"Home", "Home2", "Work"}));
  ui_.On("frmSelProfiles").Click("cmdOK");
  Run<frmSelProfiles>();
  EXPECT_EQ(Ticks("frmSelProfiles", "lstProfiles"), std::vector<bool>(profiles_.size(), true));
  EXPECT_EQ(ui_.ShownNamed("frmSelProfiles").at(0).Text("lblExplain"), g().lang->GetStr(1196));
  EXPECT_EQ(Reg("Profiles"), "");
  EXPECT_THAT(LogWith("frmSelProfiles"), IsEmpty());

  // Only the chosen ones, by name in list order.
  forms::testing::Script& script = ui_.On("frmSelProfiles");
  for (const std::string& name : profiles_)
    if (name != "Home" && name != "Work") script.Tick("lstProfiles", Row(name));
  script.Click("cmdOK");
  Run<frmSelProfiles>();
  EXPECT_EQ(Reg("Profiles"), ";Home;Work;");
  EXPECT_THAT(LogWith("frmSelProfiles.cmdOK_Click"),
              ElementsAre(::testing::HasSubstr("frmSelProfiles.cmdOK_Click: User has set Tovimer "
                                               "to start only with profiles ;Home;Work;")));
}

// Unticking Home2 leaves no profile, so OK answers with the message and the stored value survives
// the Cancel.
TEST_F(ProfilesTest, AProfileIsTickedOnlyByItsWholeName) {
  SetReg("Profiles", ";Home2;");
  ui_.On("frmSelProfiles").Tick("lstProfiles", Row("Home2")).Click("cmdOK").Click("cmdCancel");
  ui_.On("frmMessage").Click("cmdOk");
  Run<frmSelProfiles>();
  EXPECT_EQ(Ticks("frmSelProfiles", "lstProfiles"), Only({"Home2"}));
  EXPECT_THAT(Messages(), ElementsAre(g().lang->GetStr(121)));
  EXPECT_EQ(Reg("Profiles"), ";Home2;");
}

}  // namespace
}  // namespace tov
