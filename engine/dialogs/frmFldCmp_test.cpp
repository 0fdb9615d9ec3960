/*
 * Drives the question window with scripted clicks, then checks the Choice it leaves, the texts it
 * showed and whether the delete confirmation appeared. Each script is queued on ui_ before Ask
 * shows the window.
 */
#include "engine/dialogs/frmFldCmp.h"

#include <gtest/gtest.h>

#include "engine/dialogs/ConflictDialog_testing.h"

namespace tov {
namespace {

class FldCmpTest : public testing::ConflictWindowTest {
 protected:
  // Sets FldPathThis in mode 1 too, so a test can tell that the window hides it and not that it
  // was empty.
  std::shared_ptr<frmFldCmp> Window(int16_t mode) {
    auto w = g_.machine().Service<FldCmpWindows>().New(g_);
    w->CompName = "PC2";
    w->FldName = "Projects";
    w->FldPathOther = "Personal Folders-Projects";
    w->FldPathThis = "Personal Folders-Old-Projects";
    w->DisplayMode = mode;
    return w;
  }
};

TEST_F(FldCmpTest, DeletingOnThePartnersNeedsAPlainYes) {
  // No keeps the window open on the create option.
  {
    auto w = Window(1);
    // The first OK meets the No queued below; the second one, with optTwo marked, must give skip,
    // so the refused delete leaves nothing behind in Choice.
    ui_.On("frmFldCmp")
        .Click("optOne")
        .Click("cmdOK")
        .Do("open with the create option marked",
            [](forms::Form& f) {
              auto& d = dynamic_cast<frmFldCmp&>(f);
              return f.IsShown() && !d.UserClosedDialog && d.optZero.Value() && !d.optOne.Value();
            })
        .Click("optTwo")
        .Click("cmdOK");
    ui_.On("frmMessage").Click("cmdCancel");
    Ask(*w);
    EXPECT_EQ(w->Choice, frmFldCmp::kSkip);
    EXPECT_EQ(ui_.ShownNamed("frmMessage").back().Text("lblMessage"),
              "Are you sure you want Tovimer to delete the Outlook folder Projects on computer "
              "PC2?");
  }
  auto w = Window(1);
  ui_.On("frmFldCmp").Click("optOne").Click("cmdOK");
  ui_.On("frmMessage").Click("cmdOk");
  const auto shown = Ask(*w);
  EXPECT_EQ(w->Choice, frmFldCmp::kDeleteOnOthers);
  EXPECT_EQ(shown.caption, "Tovimer folder comparison");
  EXPECT_EQ(shown.Text("lblDiff"), "The folder Projects is not found on this computer.");
  EXPECT_EQ(shown.Text("optZero"), "Create folder Projects on this computer");
  // A hidden label is absent from the record of shown controls, hence null.
  EXPECT_EQ(shown.Control("lblFldPathThis"), nullptr);
}

TEST_F(FldCmpTest, AFolderElsewhereHereAsksNothingAndItsCloseBoxStops) {
  auto w = Window(0);
  ui_.On("frmFldCmp").Click("optOne").Click("cmdOK");
  const auto shown = Ask(*w);
  // The same number as kDeleteOnOthers, but in mode 0 it means moving the others' folder, so no
  // confirmation is due.
  EXPECT_EQ(w->Choice, 1);
  EXPECT_TRUE(ui_.ShownNamed("frmMessage").empty());
  EXPECT_EQ(shown.Text("lblFldPathThis"), "Personal Folders-Old-Projects");
  EXPECT_EQ(shown.Text("optZero"),
            "Move the folder on THIS computer to the same location as on PC2");
  EXPECT_EQ(shown.Text("optTwo"), "Create a new folder on THIS computer");

  // The close box must not make a new folder: it stops.
  w = Window(0);
  // optTwo is marked before the close, so Choice would be 2 if the close box took the marked
  // option; it must be 9.
  ui_.On("frmFldCmp").Click("optTwo").Close();
  Ask(*w);
  EXPECT_EQ(w->Choice, frmFldCmp::kStop);
}

}  // namespace
}  // namespace tov
