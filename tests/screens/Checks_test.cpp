// The screenshot checks on a small window of their own: each fault, built
// on purpose into one copy of the window, is reported, and the sound copy
// passes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "platform/forms/Containers.h"
#include "platform/forms/Controls.h"
#include "platform/forms/ListBox.h"
#include "platform/forms/qt/QtBackend.h"
#include "platform/os/Loop_testing.h"
#include "platform/os/Machine_testing.h"
#include "tests/screens/Checks.h"

namespace tov::screens {
namespace {

// One window with a frame, a list under its headings, a picture and a
// label; `Break` spoils one of them.
class Sample : public forms::Form {
 public:
  // The sound layout must pass every check, because the tests spoil one thing at a time and expect
  // one fault.
  explicit Sample(forms::Ui& ui)
      : Form(ui, "frmSample", {.caption = "Sample", .at = {0, 0, 6000, 5000}}),
        fraTransfer(*this, "fraTransfer", {.at = {120, 120, 5000, 1200}, .caption = "Transfer"}),
        optFirst(*this, "optFirst", {.at = {240, 360, 3000, 255}, .caption = "First"}),
        lblName(*this, "lblName", {.at = {120, 1500, 1200, 255}, .caption = "Name"}),
        lblMode(*this, "lblMode", {.at = {2000, 1500, 1200, 255}, .caption = "Mode"}),
        lstRows(*this, "lstRows",
                {.at = {120, 1800, 5000, 1000}, .font = {.name = "Courier New", .size = 7.5}}),
        imgLogo(*this, "imgLogo", {.at = {120, 3000, 1512, 624}, .picture = "logo.png"}),
        lblNote(*this, "lblNote", {.at = {2000, 3000, 3000, 255}, .caption = "Annulla"}) {
    optFirst.PlaceIn(fraTransfer);
    // Three letters and 17 blanks put "LAN" at character 20, the column lblMode is set over.
    lstRows.AddItem("PC2" + std::string(17, ' ') + "LAN");
    // The headings take their place from the list itself, so they stay right whatever width the
    // font's characters have.
    lblMode.Left(lstRows.ColumnLeft(20));
    lblName.Left(lstRows.ColumnLeft(0));
  }

  forms::Frame fraTransfer;
  forms::OptionButton optFirst;
  forms::Label lblName;
  forms::Label lblMode;
  forms::ListBox lstRows;
  forms::Image imgLogo;
  forms::Label lblNote;
};

struct Broken {
  const char* fault;  // the start of the fault line expected
  std::function<void(Sample&)> spoil;
};

// Serves TEST_F as well as TEST_P, so the shared code here must not call GetParam(), which has no
// value in a plain TEST_F.
class ChecksTest : public ::testing::TestWithParam<Broken> {
 protected:
  ChecksTest()
      : lan_(tmp_.path()),
        pc_(lan_.AddMachine({.name = "PC1"})),
        backend_(pc_.Service<forms::Ui>()) {
    os::testing::FailOnUncaught(pc_.loop());
    pc_.Service<forms::Ui>().SetLog([](const std::string&) {});
  }
  ~ChecksTest() override {
    // Works on a copy of the list, so that unloading a form cannot disturb the loop.
    for (forms::Form* f : std::vector<forms::Form*>(pc_.Service<forms::Ui>().Forms())) f->Unload();
    lan_.Advance(0);
  }

  // Spoils the window before it is shown, so the widgets are measured in the spoiled state. An
  // empty function leaves it sound.
  std::vector<std::string> Faults(const std::function<void(Sample&)>& spoil) {
    auto form = std::make_shared<Sample>(pc_.Service<forms::Ui>());
    if (spoil) spoil(*form);
    form->Show();
    for (int i = 0; i < 3; ++i) pc_.loop().DoEvents();
    // "Cancel" stands in the English set alone. The sample's other English captions are in both
    // sets and so raise no fault.
    const Texts italian{{"Cancel", "Transfer", "First", "Name", "Mode"},
                        {"Annulla", "Transfer", "First", "Name", "Mode"}};
    std::vector<std::string> faults = CheckWindow(backend_, *form, italian);
    form->Unload();
    return faults;
  }

  // The order matters: the LAN is built on the folder, the machine comes from the LAN and the
  // backend from the machine, and they are destroyed the other way round.
  os::testing::TempDir tmp_;
  os::testing::Lan lan_;
  os::Machine& pc_;
  forms::qt::QtBackend backend_;
};

TEST_F(ChecksTest, TheSoundWindowPasses) { EXPECT_THAT(Faults(nullptr), ::testing::IsEmpty()); }

// ElementsAre wants exactly one line, so a case that sets off a second check fails too.
TEST_P(ChecksTest, EachFaultIsFound) {
  EXPECT_THAT(Faults(GetParam().spoil),
              ::testing::ElementsAre(::testing::StartsWith(GetParam().fault)));
}

// The changes are sized to hit one check only. With a height of 255, a Top of 945 brings the
// option's bottom to 1200, the frame's own height: on the border, yet not cut off.
INSTANTIATE_TEST_SUITE_P(
    Faults, ChecksTest,
    ::testing::Values(
        Broken{"frame crosses: the caption", [](Sample& s) { s.optFirst.Top(0); }},
        Broken{"frame crosses: the border", [](Sample& s) { s.optFirst.Top(945); }},
        Broken{"heading off its column: lblMode",
               [](Sample& s) { s.lblMode.Left(s.lstRows.ColumnLeft(20) + 300); }},
        Broken{"no picture: imgLogo", [](Sample& s) { s.imgLogo.Picture(""); }},
        Broken{"English text: lblNote", [](Sample& s) { s.lblNote.Caption("Cancel"); }},
        Broken{"label background: lblNote", [](Sample& s) { s.lblNote.BackColor(0xFFFFFF); }}),
    [](const ::testing::TestParamInfo<Broken>& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace tov::screens
