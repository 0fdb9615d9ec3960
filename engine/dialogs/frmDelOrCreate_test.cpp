/*
 * Checks the wording of the missing-item question by showing real windows and comparing the record
 * that each showing leaves. Shown builds one window per call, scripts the click that ends it and
 * returns the record, so the test needs nothing but the item kind, the run mode and an optional
 * long name.
 */
#include "engine/dialogs/frmDelOrCreate.h"

#include <gtest/gtest.h>

#include "engine/dialogs/ConflictDialog_testing.h"

namespace tov {
namespace {

class DelOrCreateTest : public testing::ConflictWindowTest {
 protected:
  // The fields are set before Ask, since the texts are made for the showing from what the window
  // holds at that time.
  forms::testing::ShownRecord Shown(int16_t display_item, int16_t run_mode,
                                    const std::string& long_name = "") {
    auto w = g_.machine().Service<DelOrCreateWindows>().New(g_);
    w->CompName = "PC2";
    w->FldPathOther = "Personal Folders-Calendar";
    w->ItemDisplayName = "Team";
    w->ItemDisplayNameLong = long_name;
    w->DisplayItem = display_item;
    w->RunMode = run_mode;
    // The click is scripted before the window is shown, because the showing has to be ended by it.
    ui_.On("frmDelOrCreate").Click("cmdOK");
    return Ask(*w);
  }
};

TEST_F(DelOrCreateTest, TheTextsByItemKindAndRunMode) {
  const auto here = Shown(1, 1);
  EXPECT_EQ(here.caption, "Tovimer appointment not found");
  EXPECT_EQ(here.Text("lblDiff"), "appointment item:");
  EXPECT_EQ(here.Text("lblItemDisplayName"), "Team");
  EXPECT_EQ(here.Text("lblDiff2"), "is NOT found on this computer");
  EXPECT_EQ(here.Text("optCreate"), "Create appointment Team on THIS computer");
  EXPECT_EQ(here.Text("optDelete"), "Delete appointment Team on the other computer(s)");
  EXPECT_EQ(here.Text("optSkip"), "Skip this appointment now");
  EXPECT_EQ(here.Text("optFutureAsk"),
            "Ask me each time when a appointment is not found on this computer");
  // The name sits beside its label, wherever that ends, and ends where the
  // folder path above it does.
  const auto* label = here.Control("lblDiff");
  const auto* name = here.Control("lblItemDisplayName");
  const auto* path = here.Control("lblFldPathOther");
  // With a label at 120 that is 1500 wide, for example, the name has to start at 1770.
  EXPECT_EQ(name->at.left, label->at.left + label->at.width + 150);
  EXPECT_EQ(name->at.left + name->at.width, path->at.left + path->at.width);

  // Run mode 2 stands for any value other than 1: the item is here and the partner lacks it, so
  // create and delete change sides.
  const auto there = Shown(0, 2);
  EXPECT_EQ(there.Text("lblDiff2"), "is found on this computer but does NOT exist on computer PC2");
  EXPECT_EQ(there.Text("optCreate"),
            "Create contact Team on the other computer(s) and all other synced computers");
  EXPECT_EQ(there.Text("optDelete"),
            "Delete contact Team on THIS computer and all other synced computers");

  // An e-mail has no name in the sentences.
  const auto mail = Shown(4, 1);
  // Shown still sets the name Team, so its absence below proves that kind 4 drops it. The three
  // spaces in a row are what the empty name leaves.
  EXPECT_EQ(mail.caption, "Tovimer e-mail not found");
  EXPECT_EQ(mail.Text("lblDiff"), "e-mail item:");
  EXPECT_EQ(mail.Text("optSkip"), "Skip this e-mail now");
  EXPECT_EQ(mail.Text("optCreate"),
            "Create this e-mail   on THIS computer (this e-mail will be asked from computer PC2)");
  EXPECT_EQ(mail.Text("optDelete"), "Delete this e-mail   on the other computer(s)");

  // Kind 9 is outside the range 0 to 5, so the word for the kind is empty and the spaces around it
  // remain.
  const auto unknown = Shown(9, 1);
  EXPECT_EQ(unknown.caption, "Tovimer  not found");
  EXPECT_EQ(unknown.Text("optSkip"), "Skip this  now");

  EXPECT_EQ(Shown(1, 1, "Team\r\non 3/5/2024").Text("lblItemDisplayName"), "Team\r\non 3/5/2024");
}

}  // namespace
}  // namespace tov
