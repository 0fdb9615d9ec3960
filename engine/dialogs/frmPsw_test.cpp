/*
 * Runs the option password window against scripted input, in set mode and in check mode. Run
 * configures the window, shows it and pumps the message loop until the script has closed it; the
 * tests then look at the result, the messages and the layout that was shown. Passwords for check
 * mode are put into the registry by the tests themselves, either encrypted directly or taken from
 * an earlier run in set mode.
 */
#include "engine/dialogs/frmPsw.h"

#include <gtest/gtest.h>

#include "engine/control/Control_testing.h"
#include "engine/foundation/clsEncrypt.h"
#include "platform/forms/Forms_testing.h"
#include "platform/os/Loop_testing.h"

namespace tov {
namespace {

using os::testing::kHkcu;

class PswTest : public ::testing::Test {
 protected:
  PswTest() : lan_(tmp_.path()), pc_(lan_.AddMachine({.name = "PC1"})), ui_(pc_) {
    os::testing::FailOnUncaught(pc_.loop());
    g_.InitSharedGlobals(false, "");
  }
  // Shows the dialog modelessly and pumps until it closes.
  std::shared_ptr<frmPsw> Run(bool set_mode, const std::string& explain = "") {
    auto w = std::make_shared<frmPsw>(g_);
    w->IsInitialPsw(set_mode);
    w->FormCaption("Tovimer options password");
    w->Explain(explain);
    w->Show();
    // Ends only when the window closes, so every script needs a last step that closes it.
    while (w->IsShown()) {
      pc_.loop().DoEvents();
      pc_.loop().Sleep(250);
    }
    return w;
  }
  std::string Decrypt(const std::string& stored) {
    clsEncrypt cipher(g_.encryptSink(), g_.ciphlet, false);
    return cipher.Decrypt(stored);
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const auto& r : ui_.ShownNamed("frmMessage")) out.push_back(r.Text("lblMessage"));
    return out;
  }
  forms::testing::Script& Dialog() { return ui_.On("frmPsw"); }
  void AnswerMessage() { ui_.On("frmMessage").Click("cmdOk"); }

  // The order of these members matters: the network is built on the folder, the machine comes from
  // the network, and the scripted windows and the engine need the machine.
  os::testing::TempDir tmp_;
  os::testing::Lan lan_;
  os::Machine& pc_;
  forms::testing::ScriptedUi ui_;
  SrvGlobals g_{pc_, std::make_shared<testing::FakeServices>()};
};

// Empties the box between two attempts, so the next typed text stands alone.
bool Clear(forms::Form& f, const char* box) {
  static_cast<forms::TextBox*>(f.FindControl(box))->Text("");
  return true;
}

TEST_F(PswTest, SetModeAsksTwiceAndHandsBackTheStoredForm) {
  // Three presses of OK: the first with nothing typed gives message 56, the second with "one"
  // against "One" gives 695, and the third is accepted. That is why two messages are answered
  // below.
  Dialog()
      .Click("cmdOK")
      .Type("txtPsw1", "secret one")
      .Type("txtPsw2", "secret One")
      .Click("cmdOK")
      .Do("clear the retype box", [](forms::Form& f) { return Clear(f, "txtPsw2"); })
      .Type("txtPsw2", "secret one")
      .Click("cmdOK");
  AnswerMessage();
  AnswerMessage();
  auto w = Run(true);
  EXPECT_EQ(Messages(), (std::vector<std::string>{g_.lang->GetStr(56), g_.lang->GetStr(695)}));
  EXPECT_TRUE(w->IsPswOk());
  EXPECT_TRUE(w->UserClosedDialog());
  EXPECT_NE(w->Password(), "secret one");
  EXPECT_EQ(Decrypt(w->Password()), "secret one");
  const auto shown = ui_.ShownNamed("frmPsw").at(0);
  // Each prompt has room for two lines.
  EXPECT_EQ(shown.at.height, 2750);
  EXPECT_EQ(shown.Control("cmdOK")->at.top, 1860);
  EXPECT_EQ(shown.Text("lblPswExplain"), g_.lang->GetStr(697));
  EXPECT_NE(shown.Control("txtPsw2"), nullptr);
}

// Two passwords that differ only outside Windows-1252 open only themselves.
TEST_F(PswTest, APasswordOutsideTheCodePageOpensOnlyItself) {
  const std::string parol = "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C";
  const std::string privet = "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
  Dialog().Type("txtPsw1", parol).Type("txtPsw2", parol).Click("cmdOK");
  const std::string stored = Run(true)->Password();
  EXPECT_EQ(Decrypt(stored), parol);
  g_.registry->SetStringValue(kHkcu, g_.settingsKey, "AdminPsw", stored);
  // A lossy conversion to the code page would turn both passwords into the same row of question
  // marks, so that row is tried as a wrong entry too.
  for (const std::string& wrong : {privet, std::string("??????")}) {
    Dialog().Type("txtPsw1", wrong).Click("cmdOK").Click("cmdCancel");
    AnswerMessage();
    EXPECT_FALSE(Run(false)->IsPswOk()) << wrong;
  }
  Dialog().Type("txtPsw1", parol).Click("cmdOK");
  EXPECT_TRUE(Run(false)->IsPswOk());
  // One message for each of the two wrong entries, counted over all runs of the test; the right
  // one adds none.
  EXPECT_EQ(Messages().size(), 2u);
}

TEST_F(PswTest, CheckModeTrimsButKeepsCaseAndTakesTwentyCharacters) {
  clsEncrypt cipher(g_.encryptSink(), g_.ciphlet, false);
  g_.registry->SetStringValue(kHkcu, g_.settingsKey, "AdminPsw", cipher.Encrypt("secret"));
  // The capital S fails even when trimmed, which gives the one message. The 24 typed digits are
  // then cut to 20 by the box, and the last entry passes once its blanks are trimmed.
  Dialog()
      .Type("txtPsw1", " Secret ")
      .Click("cmdOK")
      .Do("clear", [](forms::Form& f) { return Clear(f, "txtPsw1"); })
      .Type("txtPsw1", "123456789012345678901234")
      .Do("check the limit",
          [](forms::Form& f) {
            return static_cast<forms::TextBox*>(f.FindControl("txtPsw1"))->Text().size() == 20;
          })
      .Do("clear", [](forms::Form& f) { return Clear(f, "txtPsw1"); })
      .Type("txtPsw1", "  secret ")
      .Click("cmdOK");
  AnswerMessage();
  auto w = Run(false, "Why");
  EXPECT_TRUE(w->IsPswOk());
  EXPECT_EQ(Messages(), std::vector<std::string>{g_.lang->GetStr(696)});
  const auto shown = ui_.ShownNamed("frmPsw").at(0);
  EXPECT_EQ(shown.at.height, 2250);
  EXPECT_EQ(shown.Control("cmdOK")->at.top, 1320);
  // The second box is hidden in check mode and so is missing from the record of the shown window.
  EXPECT_EQ(shown.Control("txtPsw2"), nullptr);
  EXPECT_EQ(shown.Text("lblPswExplain"), "Why");

  // The right password does not count unless OK is pressed.
  Dialog().Type("txtPsw1", "secret").Click("cmdCancel");
  EXPECT_FALSE(Run(false)->IsPswOk());
  Dialog().Close();
  auto closed = Run(false);
  EXPECT_FALSE(closed->IsPswOk());
  EXPECT_TRUE(closed->UserClosedDialog());
}

// A password set with outer blanks opens with them typed again.
TEST_F(PswTest, APasswordWithOuterBlanksOpensAsSet) {
  Dialog().Type("txtPsw1", " pw ").Type("txtPsw2", " pw ").Click("cmdOK");
  const std::string stored = Run(true)->Password();
  EXPECT_EQ(Decrypt(stored), " pw ");
  g_.registry->SetStringValue(kHkcu, g_.settingsKey, "AdminPsw", stored);
  struct Case {
    const char* typed;
    // The second case fails because blanks are trimmed from the entry but not from the stored
    // password.
    bool ok;
  } cases[] = {{" pw ", true}, {"pw", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Held by reference so that a refused entry can still get its Cancel; without it the window
    // would stay open and Run would not return.
    auto& script = Dialog().Type("txtPsw1", c.typed).Click("cmdOK");
    if (!c.ok) {
      AnswerMessage();
      script.Click("cmdCancel");
    }
    EXPECT_EQ(Run(false)->IsPswOk(), c.ok);
  }
}

}  // namespace
}  // namespace tov
