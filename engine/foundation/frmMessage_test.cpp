/*
 * Tests the message window on a simulated machine with a manual clock and a desktop that records
 * launches. Most checks load a window through Loaded, which fills the fields before Form_Load
 * reads them, and then look at controls, bounds and results. Modal cases use a scripted user that
 * acts while Show runs. The expected positions are worked out from the designed sizes and the gaps
 * in Layout, so a change to either must be carried over here.
 */
#include "engine/foundation/frmMessage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "engine/foundation/Foundation_testing.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/foundation/kxGenFunctions.h"
#include "lang/clsAddinLang.h"
#include "platform/forms/Forms_testing.h"
#include "platform/forms/Ui.h"
#include "platform/os/Loop_testing.h"
#include "platform/os/Machine_testing.h"

namespace tov {
namespace {

using ::testing::ElementsAre;

// Stands in for the real desktop: it reports an opener and a successful launch, but only keeps the
// arguments, so no browser starts during a test.
class RecordingDesktop : public os::Desktop {
 public:
  std::vector<std::vector<std::string>> launched;
  std::optional<std::string> FindOpener() override { return "/usr/bin/xdg-open"; }
  bool Launch(const std::vector<std::string>& argv) override {
    launched.push_back(argv);
    return true;
  }
};

class MessageFormTest : public ::testing::Test {
 protected:
  MessageFormTest() : pc_(Options(tmp_.path(), desktop_)), ctx_(pc_) {
    os::testing::FailOnUncaught(pc_.loop());
    lang_.InitLang(1033);
    ctx_.lang = &lang_;
    // The link test needs this folder, because kxOpenInBrowser writes its temporary page there.
    ctx_.tempDir = kxGetTempDir(ctx_);
  }
  static os::MachineOptions Options(const std::filesystem::path& home,
                                    std::shared_ptr<os::Desktop> desktop) {
    os::MachineOptions o;
    o.name = "PC1";
    o.home = home;
    o.locale = "en_US";
    o.zone = "UTC";
    // Time moves only through Advance, which makes the number of timer ticks exact.
    o.manual_time = std::make_shared<os::ManualTime>(1709283600000);
    o.desktop = std::move(desktop);
    return o;
  }
  void Advance(int64_t ms) { pc_.clock().Manual()->Advance(ms); }
  // Loads without showing, so the caller can inspect the window and press buttons directly. The
  // setup must run before Load, since Form_Load does not look at the fields again.
  std::shared_ptr<frmMessage> Loaded(int16_t style, const std::function<void(frmMessage&)>& setup) {
    auto frm = std::make_shared<frmMessage>(ctx_);
    frm->Message = "Short message";
    frm->MsgStyle = style;
    if (setup) setup(*frm);
    frm->Load();
    return frm;
  }

  // The order matters: members are built from top to bottom, and pc_ takes the folder and the
  // desktop, while ctx_ takes pc_.
  os::testing::TempDir tmp_;
  std::shared_ptr<RecordingDesktop> desktop_ = std::make_shared<RecordingDesktop>();
  os::Machine pc_;
  testing::TestContext ctx_;
  clsAddinLang lang_;
};

// Place of each visible control, and the window's height.
struct Layout {
  std::map<std::string, std::pair<int32_t, int32_t>> at;  // control → left, top
  int32_t height;
};

Layout LayoutOf(const frmMessage& frm) {
  Layout layout{{}, frm.Bounds().height};
  for (const forms::Control* c : frm.Controls()) {
    // Only controls that would be seen enter the map, so a control that is wrongly visible fails
    // the comparison just as a missing one does.
    if (c->AppearsAtRunTime() && c->IsShown())
      layout.at[c->Name()] = {c->Bounds().left, c->Bounds().top};
  }
  return layout;
}

TEST_F(MessageFormTest, LaysOutEachStyle) {
  // A one-line message is 198 twips high, so the first free row is 628.
  const auto with_check = [](frmMessage& f) { f.CaptionCheckBox = "Do not show"; };
  struct Case {
    const char* name;
    int16_t style;
    std::function<void(frmMessage&)> setup;
    Layout expected;
  } cases[] = {
      {"information",
       frmMessage::kInformation,
       nullptr,
       {{{"lblMessage", {255, 180}}, {"cmdOk", {2550, 628}}}, 1628}},
      {"information with cancel",
       frmMessage::kInformation,
       [](frmMessage& f) { f.CanBeCanceled = true; },
       {{{"lblMessage", {255, 180}}, {"cmdOk", {1716, 628}}, {"cmdCancel", {3384, 628}}}, 1628}},
      {"check box and link",
       frmMessage::kInformation,
       [](frmMessage& f) {
         // The check box is 528 high, so the link lands at 628 + 528 + 100 = 1256 and the button
         // at 1256 + 240 + 100 = 1596; the window adds 1000 and becomes 2596 high.
         f.CaptionCheckBox = "Do not show";
         f.CaptionLink = "Help";
         f.HyperLink = "https://www.tovimer.example";
       },
       {{{"lblMessage", {255, 180}},
         {"chkBox", {255, 628}},
         {"lblLink", {255, 1256}},
         {"cmdOk", {2550, 1596}}},
        2596}},
      {"link caption without address",
       frmMessage::kInformation,
       [](frmMessage& f) { f.CaptionLink = "Help"; },
       {{{"lblMessage", {255, 180}}, {"cmdOk", {2550, 628}}}, 1628}},
      {"two-line question",
       frmMessage::kYesNo,
       [](frmMessage& f) { f.Message = "First line\r\nSecond line"; },
       {{{"lblMessage", {255, 180}}, {"cmdOk", {1716, 826}}, {"cmdCancel", {3384, 826}}}, 1826}},
      {"two options",
       frmMessage::kOptions,
       [](frmMessage& f) {
         // Each option takes 300 plus a gap of 150, giving 628 and 1078. After the second, y is
         // 1528, and the extra 50 behind the group puts OK at 1578.
         f.CaptionOption1 = "One";
         f.CaptionOption2 = "Two";
       },
       {{{"lblMessage", {255, 180}},
         {"optOne", {255, 628}},
         {"optTwo", {255, 1078}},
         {"cmdOk", {2550, 1578}}},
        2578}},
      {"three options and a check box",
       frmMessage::kOptions,
       [&](frmMessage& f) {
         // The third option moves y to 1978, and with the extra 50 the check box sits at 2028. OK
         // follows at 2028 + 528 + 100 = 2656. The third option keeps its own designed left of
         // 240.
         f.CaptionOption1 = "One";
         f.CaptionOption2 = "Two";
         f.CaptionOption3 = "Three";
         with_check(f);
       },
       {{{"lblMessage", {255, 180}},
         {"optOne", {255, 628}},
         {"optTwo", {255, 1078}},
         {"optThree", {240, 1528}},
         {"chkBox", {255, 2028}},
         {"cmdOk", {2550, 2656}}},
        3656}},
      {"busy",
       frmMessage::kBusy,
       nullptr,
       {{{"lblMessage", {255, 180}}, {"ProgBar", {240, 1440}}}, 3480}},
  };
  for (const Case& c : cases) {
    const auto frm = Loaded(c.style, c.setup);
    const Layout got = LayoutOf(*frm);
    EXPECT_EQ(got.at, c.expected.at) << c.name;
    EXPECT_EQ(got.height, c.expected.height) << c.name;
    // Layout changes only the height, so the designed width must hold for every style.
    EXPECT_EQ(frm->Width(), 6765) << c.name;
    frm->Unload();
  }
}

// The question shows Yes and No although cancel is false, as that style ignores the setting. The
// busy window never gives its hidden buttons a caption, hence the two empty strings.
TEST_F(MessageFormTest, CaptionsByStyle) {
  struct Case {
    int16_t style;
    bool cancel;
    const char* window;
    const char* ok;
    const char* cancel_text;
  } cases[] = {{frmMessage::kInformation, true, "Tovimer message", "OK", "Cancel"},
               {frmMessage::kYesNo, false, "Tovimer question", "Yes", "No"},
               {frmMessage::kOptions, true, "Tovimer question", "OK", "Cancel"},
               {frmMessage::kBusy, false, "Tovimer", "", ""}};
  for (const Case& c : cases) {
    const auto frm = Loaded(c.style, [&](frmMessage& f) { f.CanBeCanceled = c.cancel; });
    EXPECT_EQ(frm->Caption(), c.window);
    EXPECT_EQ(frm->cmdOk.Caption(), c.ok);
    EXPECT_EQ(frm->cmdCancel.Caption(), c.cancel_text);
    EXPECT_EQ(frm->lblMessage.Caption(), "Short message");
    EXPECT_FALSE(frm->UserClosedDialog);
    frm->Unload();
  }
}

// Follows the answers through each way of closing: the button handlers set their flags first, and
// Form_Unload then records the check box and the closing.
TEST_F(MessageFormTest, ButtonsOptionsAndClosing) {
  auto question = Loaded(frmMessage::kYesNo, nullptr);
  // Setting a button's value presses it, so this runs cmdOk_Click and unloads the window.
  question->cmdOk.Value(true);
  EXPECT_TRUE(question->YesBtnClicked());
  EXPECT_TRUE(question->UserClosedDialog);
  EXPECT_FALSE(question->IsLoaded());

  question = Loaded(frmMessage::kYesNo, nullptr);
  question->cmdCancel.Value(true);
  EXPECT_FALSE(question->YesBtnClicked());
  EXPECT_FALSE(question->IsCanceled);  // No is an answer, not a cancel

  auto info = Loaded(frmMessage::kInformation, [](frmMessage& f) {
    f.CanBeCanceled = true;
    f.CaptionCheckBox = "Do not show";
  });
  // The tick must survive a cancel too, since a caller may want to keep it whatever the answer
  // was.
  info->chkBox.Value(forms::vbChecked);
  info->cmdCancel.Value(true);
  EXPECT_TRUE(info->IsCanceled);
  EXPECT_TRUE(info->IsCheckboxSet());

  auto options = Loaded(frmMessage::kOptions, [](frmMessage& f) {
    f.CaptionOption1 = "One";
    f.CaptionOption2 = "Two";
    f.CaptionOption3 = "Three";
  });
  EXPECT_EQ(options->OptionChoosen(), 16);  // the first is selected as it loads
  options->optThree.Value(true);
  EXPECT_EQ(options->OptionChoosen(), 21);
  options->optTwo.Value(true);
  EXPECT_EQ(options->OptionChoosen(), 17);

  // The close box closes like a button does.
  forms::testing::ScriptedUi user(pc_);
  user.On("frmMessage").Check("chkBox").Close();
  auto closed = std::make_shared<frmMessage>(ctx_);
  closed->MsgStyle = frmMessage::kInformation;
  closed->CaptionCheckBox = "Do not show";
  // A modal Show returns after the scripted steps have closed the window, so the checks below see
  // the final state.
  closed->Show(forms::vbModal);
  EXPECT_TRUE(closed->UserClosedDialog);
  EXPECT_TRUE(closed->IsCheckboxSet());
  EXPECT_EQ(user.Shown()[0].result, "close box");
}

TEST_F(MessageFormTest, TheLinkOpensItsAddress) {
  auto frm = Loaded(frmMessage::kInformation, [](frmMessage& f) {
    f.CaptionLink = "Help";
    f.HyperLink = "https://www.tovimer.example/help";
  });
  forms::testing::ScriptedUi user(pc_);
  // Clicking the link leaves the window open; the click on OK is what ends the modal Show.
  user.On("frmMessage").Click("lblLink").Click("cmdOk");
  frm->Show(forms::vbModal);
  ASSERT_EQ(desktop_->launched.size(), 1u);
  // The opened address must be the link's own and not the temporary page that kxOpenInBrowser uses
  // to find a program.
  EXPECT_EQ(desktop_->launched[0].back(), "https://www.tovimer.example/help");
  EXPECT_TRUE(frm->lblLink.Font().bold);
}

// The bar is read after ticks 1, 2, 3, 30 and 31, so the last value proves the wrap back to 1.
TEST_F(MessageFormTest, TheBusyBarSweepsEveryFifteenSeconds) {
  auto frm = Loaded(frmMessage::kBusy, nullptr);
  EXPECT_EQ(frm->ProgBar.Max(), 30);
  std::vector<double> values;
  for (int i = 0; i < 3; ++i) {
    Advance(500);
    values.push_back(frm->ProgBar.Value());
  }
  Advance(13500);  // 30 ticks in all
  values.push_back(frm->ProgBar.Value());
  Advance(500);
  values.push_back(frm->ProgBar.Value());
  EXPECT_THAT(values, ElementsAre(1, 2, 3, 30, 1));
  EXPECT_EQ(frm->UnattendedAnswer().kind, forms::Answer::Kind::kLeaveOpen);
  frm->Unload();
  // The form never switches its timer off itself, so unloading has to stop it.
  EXPECT_FALSE(frm->tmrProgbar.Running());
}

// Setting the window caption raises error 91 in step 3. The label and check box were set in steps
// 1 and 2 and must still be there, and the log line must carry the step.
TEST_F(MessageFormTest, ALoadFailureIsReportedAndTheWindowStillShows) {
  pc_.files().MkDir("C:\\Logs");
  // The log and the handler are declared before the window, so they outlive it.
  clsLogging log(ctx_);
  log.LogFile("C:\\Logs", "PC1_Tovimer.log", "", false);
  ctx_.mainLog = &log;
  clsErrHandler handler(ctx_);
  ctx_.errHandler = &handler;
  ctx_.lang = nullptr;  // the window's texts cannot be read

  auto frm = Loaded(frmMessage::kYesNo, [](frmMessage& f) { f.CaptionCheckBox = "Do not show"; });
  EXPECT_TRUE(frm->IsLoaded());
  EXPECT_EQ(frm->lblMessage.Caption(), "Short message");
  EXPECT_TRUE(frm->chkBox.Visible());
  EXPECT_THAT(testing::ReadLines(pc_, "C:\\Logs\\PC1_Tovimer.log", true),
              ElementsAre("error# 91 in proc: frmMessage.Form_load. Object variable or With "
                          "block variable not set  LineNumber: 3"));
}

}  // namespace
}  // namespace tov
