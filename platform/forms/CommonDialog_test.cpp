#include "platform/forms/CommonDialog.h"

#include <gtest/gtest.h>

#include "platform/core/Error.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Forms_testing.h"
#include "platform/forms/Ui.h"
#include "platform/os/Loop_testing.h"
#include "platform/os/Machine_testing.h"

namespace tov::forms {
namespace {

// A browse button that shows the file dialog and keeps what it answered.
class frmBrowse : public Form {
 public:
  explicit frmBrowse(Ui& ui)
      : Form(ui, "frmBrowse", {.caption = "Browse", .at = {0, 0, 4000, 2000}}) {
    cmdBrowse.OnClick = [this] {
      dlg.Filter("wzzip.exe|*.exe");
      try {
        dlg.ShowOpen();
        results.push_back(dlg.FileName());
      } catch (const Error& e) {
        results.push_back("error " + std::to_string(e.Number()));
      }
    };
  }
  std::vector<std::string> results;

  CommonDialog dlg{*this, "dlg", {.file_name = "C:\\start.exe"}};
  CommandButton cmdBrowse{*this, "cmdBrowse", {.at = {120, 120, 1200, 375}, .caption = "Browse"}};
};

class CommonDialogTest : public ::testing::Test {
 protected:
  CommonDialogTest() : lan_(tmp_.path()), pc_(lan_.AddMachine({.name = "PC1"})) {
    os::testing::FailOnUncaught(pc_.loop());
  }
  void Pump(Form& f) {
    while (f.IsShown()) {
      pc_.loop().DoEvents();
      pc_.loop().Sleep(50);
    }
  }

  os::testing::TempDir tmp_;
  os::testing::Lan lan_;
  os::Machine& pc_;
};

TEST_F(CommonDialogTest, ChosenFileCancelAndCancelError) {
  testing::ScriptedUi ui(pc_);
  auto form = std::make_shared<frmBrowse>(ui.ui());
  ui.On("frmBrowse")
      .ChooseFile("/opt/winzip/WZZIP.EXE")
      .Click("cmdBrowse")
      .CancelFile()
      .Click("cmdBrowse")
      .Do("ask for the cancel error",
          [](Form& f) {
            static_cast<CommonDialog*>(f.FindControl("dlg"))->CancelError(true);
            return true;
          })
      .CancelFile()
      .Click("cmdBrowse")
      .Close();
  form->Show();
  Pump(*form);
  EXPECT_EQ(form->results, (std::vector<std::string>{"/opt/winzip/WZZIP.EXE", "", "error 32755"}));
  const auto dialogs = ui.ShownNamed("FileOpen");
  ASSERT_EQ(dialogs.size(), 3u);
  EXPECT_EQ(dialogs[0].prompt, "wzzip.exe|*.exe");
  EXPECT_EQ(dialogs[0].result, "/opt/winzip/WZZIP.EXE");
  EXPECT_EQ(dialogs[1].result, "");
  // Never seen on the form.
  EXPECT_EQ(ui.ShownNamed("frmBrowse").at(0).Control("dlg"), nullptr);
}

TEST_F(CommonDialogTest, NobodyAtTheScreenCancels) {
  auto form = std::make_shared<frmBrowse>(pc_.Service<Ui>());
  std::vector<std::string> log;
  pc_.Service<Ui>().SetLog([&](const std::string& line) { log.push_back(line); });
  form->cmdBrowse.Value(true);
  EXPECT_EQ(form->results, std::vector<std::string>{""});
  EXPECT_EQ(form->dlg.FileName(), "");
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back().find("cancelled"), std::string::npos);
  form->Unload();
}

}  // namespace
}  // namespace tov::forms
