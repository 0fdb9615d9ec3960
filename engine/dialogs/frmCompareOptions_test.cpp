/*
 * Plays scripted clicks against the compare options window and checks what ends up in the partner
 * computers, the settings and the registry. A test sets the stored values, queues a script with
 * ui_.On and then calls Open, which shows the window for the script to act on; the one-window test
 * shows it directly. Steps passed to Do look at the window while it is open, and the expectations
 * after Open look at what was stored. The tests keep apart the two ways of saving: schedule and
 * lifetime wait for OK, a standing answer is stored at the click.
 */
#include "engine/dialogs/frmCompareOptions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/computers/clsComputers.h"
#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/ToolWorld_testing.h"

namespace tov {
namespace {

using ::testing::HasSubstr;

class CompareOptionsTest : public testing::ToolWorld {
 protected:
  CompareOptionsTest() {
    g().goComputers = std::make_shared<clsComputers>(g());
    // The test without a synced folder expects these 24 hours, and 0 days, unchanged at its end.
    g().settings.NrHoursCompExpires = 24;
    // The answers as a partner read from the registry without values has them.
    for (const auto& comp : {pc2_, pc3_}) {
      // The tests below read 0 as create, 1 as delete and 9 as ask in these answers.
      // ChoiceAppDiffProp is left alone here and is expected to be 0 where no button was clicked.
      comp->ChoiceAppNotFound(9);
      comp->ChoiceAppFound(9);
      comp->ChoiceMailNotFound(9);
      comp->ChoiceMailFound(9);
    }
  }
  // The script has to be queued before this call, since the window is shown in here and the
  // expectations run after it.
  std::shared_ptr<frmCompareOptions> Open() {
    return Run(std::make_shared<frmCompareOptions>(g()));
  }
  // Builds a check for a Do step that holds when the named option button is the one set. The
  // lambda keeps only the pointer, so the name has to outlive the script, as a literal does.
  static std::function<bool(forms::Form&)> Chosen(const char* option) {
    return [option](forms::Form& f) { return f.FindControl(option)->ShownValue() == "True"; };
  }
  // Puts the text in as one change, not key by key. The cast is unchecked, so box must name a text
  // box. Returning true lets the script go on; the effect is checked by later steps.
  static std::function<bool(forms::Form&)> Type(const char* box, std::string text) {
    return [box, text](forms::Form& f) {
      static_cast<forms::TextBox*>(f.FindControl(box))->Text(text);
      return true;
    };
  }
  // Reads the value back from the registry, so a test can tell a stored setting from one changed
  // in memory only.
  std::string Setting(const std::string& name) {
    return std::to_string(
        g().registry->GetLongValue(os::HKEY_CURRENT_USER, g().settingsKey, name, true));
  }
};

// The lifetime box shows an entry only for a matching number of hours: 48 shows as 2 days, while
// 30 has no entry and leaves the box empty. A schedule of 0 days shows as never, with an empty and
// disabled days box.
TEST_F(CompareOptionsTest, TheScheduleAndTheLifetimeShowAsStoredAndOkStoresThem) {
  struct Case {
    int32_t days;
    int16_t hours;
    const char* option;
    bool box_enabled;
    const char* lifetime;  // the entry shown, "" for none
  };
  for (const Case& c :
       {Case{0, 48, "optCompareNever", false, " 2 day"}, Case{3, 30, "optCompareDays", true, ""}}) {
    g().goComputers->CompareDays(c.days);
    g().settings.NrHoursCompExpires = c.hours;
    ui_.On("frmCompareOptions").Snapshot().Click("cmdCancel");
    Open();
    const auto& shown = ui_.Snapshots().back();
    EXPECT_EQ(shown.Control(c.option)->value, "True") << c.days;
    EXPECT_EQ(shown.Text("cmbExp"), c.lifetime) << c.hours;
    EXPECT_EQ(shown.Text("txtCmpDays"), c.days ? std::to_string(c.days) : "");
    // The enabled state is read from a second window that is never shown, and is unloaded by hand
    // because no script closes it.
    const auto w = std::make_shared<frmCompareOptions>(g());
    EXPECT_EQ(w->txtCmpDays.Enabled(), c.box_enabled);
    w->Unload();
  }
  // A lifetime chosen where none showed and days typed are stored by OK.
  ui_.On("frmCompareOptions")
      .Choose("cmbExp", 6)
      .Do("type 7", Type("txtCmpDays", "7"))
      .Click("cmdOK");
  // This run starts from the last case, 3 days and 30 hours. Entry 6 of the lifetime list stands
  // for 120 hours, and both values must reach memory and registry.
  Open();
  EXPECT_EQ(g().goComputers->CompareDays(), 7);
  EXPECT_EQ(g().settings.NrHoursCompExpires, 120);
  EXPECT_EQ(Setting("NrHoursCompExpires"), "120");
  EXPECT_EQ(Setting("CompareDays"), "7");
}

TEST_F(CompareOptionsTest, OneWindowServesWhileItIsOpen) {
  auto& windows = pc_.Service<CompareOptionsWindows>();
  const auto first = windows.Window(g());
  // The script leaves the window open, so the second request is made while the first window still
  // exists. CompareOptionsWindows holds it only weakly; first is what keeps it alive here.
  ui_.LeaveOpen("frmCompareOptions");
  first->Show();
  EXPECT_EQ(windows.Window(g()), first);
  first->Unload();
}

TEST_F(CompareOptionsTest, DaysThatAreNoWholeNumberAreWarnedAndKeepTheWindowOpen) {
  g().goComputers->CompareDays(2);
  // One answer is queued for each of the four warnings expected in the whole script, the last
  // steps being an emptied box and a refused OK.
  for (int i = 0; i < 4; ++i) ui_.AnswerMsgBox(forms::vbOK);
  ui_.On("frmCompareOptions")
      .Do("clear", Type("txtCmpDays", ""))
      .Do("minus", Type("txtCmpDays", "-1"))
      .Click("optCompareNever")
      .Click("optCompareDays")
      .Do("clear", Type("txtCmpDays", ""))
      .Click("cmdOK")
      .Do("still open", [](forms::Form& f) { return f.IsShown(); })
      .Click("cmdCancel");
  Open();
  const auto boxes = ui_.ShownNamed("MsgBox");
  // Stops the test on a wrong count, as the loop alone would pass with no boxes at all.
  ASSERT_EQ(boxes.size(), 4u);
  for (const auto& box : boxes) {
    EXPECT_EQ(box.prompt, "Please enter a valid number of day");
    EXPECT_EQ(box.caption, "Tovimer");
    EXPECT_EQ(box.buttons, forms::vbExclamation);
  }
  // Neither the rejected texts nor the clicks between never and days touch the stored 2.
  EXPECT_EQ(g().goComputers->CompareDays(), 2);
}

TEST_F(CompareOptionsTest, WithoutASyncedFolderOkStoresNoScheduleWhileClickedAnswersStay) {
  // With this flag off, OK drops the 5 days and the chosen lifetime, yet the answer clicked on the
  // second tab is stored as code 3.
  g().gbHasSyncFlds = false;
  ui_.On("frmCompareOptions")
      .Tab("tabCompare", 0)
      .Click("optCompareDays")
      .Do("type 5", Type("txtCmpDays", "5"))
      .Choose("cmbExp", 0)
      .Tab("tabCompare", 1)
      .Click("optFutureUpdOther")
      .Click("cmdOK");
  Open();
  EXPECT_EQ(g().goComputers->CompareDays(), 0);
  EXPECT_EQ(g().settings.NrHoursCompExpires, 24);
  EXPECT_EQ(pc2_->ChoiceAppDiffProp(), 3);
}

// Row 0 of both lists is PC2 and row 1 is PC3. Selecting PC3 on the second tab must leave the
// third tab on PC2, and switching to e-mail must show and store the mail answers without touching
// those for appointments.
TEST_F(CompareOptionsTest, EachTabKeepsItsOwnComputerAndEachItemTypeItsOwnAnswers) {
  pc3_->ChoiceAppDiffProp(1);
  pc3_->ChoiceAppNotFound(1);
  pc2_->ChoiceMailFound(0);
  std::vector<std::string> dialogs;
  ui_.On("frmCompareOptions")
      .Tab("tabCompare", 1)
      .Select("lstSync", 1)
      .Do("PC3's answer", Chosen("optFutureIfUnchanged"))
      .Do("named",
          [](forms::Form& f) {
            return f.FindControl("optFutureUpdThis")->ShownText() ==
                   "Use the property of the appointment on computer PC3";
          })
      .Click("optFutureUpdThis")
      .Tab("tabCompare", 2)
      .Do("PC2 here", Chosen("optNotOnThisAsk"))
      .Do("",
          [&](forms::Form& f) {
            dialogs.push_back(f.FindControl("lblDialogs")->ShownText());
            return true;
          })
      .Click("optNotOnThisCreate")
      .Click("optTypeMail")
      .Do("PC2's e-mail answer", Chosen("optNotOnOhterCreate"))
      .Do("mail not found asks", Chosen("optNotOnThisAsk"))
      .Click("optNotOnThisDelete")
      .Select("lstSync2", 1)
      .Do("PC3's e-mail answer", Chosen("optNotOnThisAsk"))
      .Do("",
          [&](forms::Form& f) {
            dialogs.push_back(f.FindControl("frmNotOnOther")->ShownText());
            return true;
          })
      .Click("cmdCancel");
  Open();
  // PC3 went from 1, if unchanged, to 2, update this computer, while PC2 was never changed on that
  // tab.
  EXPECT_EQ(pc3_->ChoiceAppDiffProp(), 2);
  EXPECT_EQ(pc2_->ChoiceAppDiffProp(), 0);
  EXPECT_EQ(pc2_->ChoiceAppNotFound(), 0);
  EXPECT_EQ(pc2_->ChoiceMailNotFound(), 1);
  EXPECT_EQ(pc3_->ChoiceAppNotFound(), 1);
  EXPECT_EQ(pc3_->ChoiceMailNotFound(), 9);
  EXPECT_THAT(dialogs,
              ::testing::ElementsAre(
                  "When comparing e-mails with computer PC2 show a window asking me what "
                  "to do if the:",
                  "e-mail is found on THIS computer while it does NOT exist on computer PC3"));
}

TEST_F(CompareOptionsTest, WithAPasswordEveryChoiceAsksAndARefusalKeepsTheStoredCode) {
  // Password(false) makes the password question end in a refusal. Selecting computers, changing
  // tabs and switching the item type set option buttons too, but must not ask; only the two clicks
  // on answers count.
  Password(false);
  pc2_->ChoiceAppDiffProp(1);
  ui_.On("frmCompareOptions")
      .Tab("tabCompare", 1)
      .Do("none asked while it set itself", [this](forms::Form&) { return psw_asked_ == 0; })
      .Click("optFutureUpdOther")
      .Do("the stored answer shown again", Chosen("optFutureIfUnchanged"))
      .Select("lstSync", 1)
      .Select("lstSync", 0)
      .Tab("tabCompare", 2)
      .Click("optTypeMail")
      .Select("lstSync2", 1)
      .Do("still one question", [this](forms::Form&) { return psw_asked_ == 1; })
      .Click("optNotOnThisDelete")
      .Click("cmdCancel");
  Open();
  EXPECT_EQ(psw_asked_, 2);
  EXPECT_EQ(pc2_->ChoiceAppDiffProp(), 1);
  EXPECT_EQ(pc3_->ChoiceMailNotFound(), 9);

  // The same click with the password accepted stores code 3, so the refusal was what kept the 1
  // before.
  Password(true);
  ui_.On("frmCompareOptions").Tab("tabCompare", 1).Click("optFutureUpdOther").Click("cmdCancel");
  Open();
  EXPECT_EQ(pc2_->ChoiceAppDiffProp(), 3);
}

}  // namespace
}  // namespace tov
