/*
 * Runs the page class inside a simulated machine with the add-in and its engine. The fixture
 * creates the object by its class id; each test then asks questions or makes requests through
 * GetParam and AcceptOCXparams. Results are judged from outside: by the answers, the logged
 * messages to the engine, the windows shown and the pages opened. ConnectMode must be in the
 * registry before Start, and Advance follows Start so that pending work can run before the first
 * question.
 */
#include "addin/clsInterface.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "addin/Addin_testing.h"
#include "addin/clsFldCurrent.h"
#include "engine/control/EngineServices.h"
#include "engine/control/SrvGlobals.h"
#include "platform/forms/Form.h"
#include "platform/forms/Ui.h"

namespace tov::addin {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// The engine's password prompt, answered right or wrong; it notes the
// explanation it was given.
class AnsweringPsw : public forms::Form, public OptionPasswordWindow {
 public:
  // The explanation string is shared with the test, so it can still be read once the prompt has
  // closed.
  AnsweringPsw(SrvGlobals& g, bool ok, std::shared_ptr<std::string> explained)
      : Form(g.machine().Service<forms::Ui>(), "frmPsw", {.at = {0, 0, 3000, 1500}}),
        ok_(ok),
        explained_(std::move(explained)) {}
  forms::Form& Window() override { return *this; }
  void IsInitialPsw(bool) override {}
  void FormCaption(const std::string&) override {}
  void Explain(const std::string& value) override { *explained_ = value; }
  bool IsPswOk() const override { return ok_; }
  // The interface wants a reference to a string that outlives the call, so the explanation serves;
  // the verdict comes from IsPswOk.
  const std::string& Password() const override { return *explained_; }

 private:
  bool ok_;
  std::shared_ptr<std::string> explained_;
};

class PageClassTest : public ::testing::Test {
 protected:
  PageClassTest() { w.SetReg("ConnectMode", 0); }
  // The id is spelled out instead of taken from kInterfaceClsid, so the tests do not follow a
  // change of that constant.
  std::shared_ptr<clsInterface> Page() {
    return w.pc.classes().CreateAs<clsInterface>("{03FF218D-583F-4454-AF80-9EB592C35804}");
  }
  std::vector<std::string> Sent() const {
    std::vector<std::string> sent;
    // Keeps the lines that begin with the 27-character prefix and cuts it off, so a logged
    // StopFldSync message comes back as "StopFldSync with params: ...", oldest first.
    for (const auto& line : w.Log())
      if (line.rfind("clsSrvInterface.SendToSrv: ", 0) == 0) sent.push_back(line.substr(27));
    return sent;
  }
  // Plays a message from the engine with four empty arguments, then advances the world so the
  // add-in has handled it before the test goes on.
  void FromEngine(const std::string& call) {
    w.Engine().globals().SendMsgToAddin(false, call, Variant(""), Variant(""), Variant(""),
                                        Variant(""));
    w.Advance(20);
  }
  // Joins the two ids just as the message log does. The add-in must have been started, since
  // goFldCurrent is used unchecked.
  std::string CurrentIds() const {
    const auto& current = *w.State()->goFldCurrent;
    return current.EntryID() + "; " + current.StoreID();
  }
  // The prompt's answer, and the explanation the engine was given.
  std::shared_ptr<std::string> AdminPassword(bool ok) {
    // One string goes to both the prompt and the caller: the engine fills it while asking, the
    // test reads it afterwards.
    auto explained = std::make_shared<std::string>();
    w.Engine().globals().settings.AdminPswSet = true;
    w.services->new_psw_window = [ok, explained](SrvGlobals& g) {
      return std::make_shared<AnsweringPsw>(g, ok, explained);
    };
    // The windows' answers are prepared before the request that opens them. A wrong password is
    // followed by a message window, which needs its own click.
    w.user.On("frmPsw").Close();
    if (!ok) w.user.On("frmMessage").Click("cmdOk");
    return explained;
  }
  testing::AddinWorld w;
};

TEST_F(PageClassTest, QuestionsAnswerFromTheAddinsState) {
  w.Start();
  w.Advance(20);
  const auto page = Page();
  const clsAddinLang& lang = *w.State()->lang;
  // AppPath is expected without a closing slash: "/a/b/" becomes "/a/b", while a lone "/" stays.
  std::string program = w.pc.system().ProgramFolder().string();
  while (program.size() > 1 && program.back() == '/') program.pop_back();
  // Names are matched by exact case, so "lng51" and "isSynced" answer Empty where "LNG51" and
  // "IsSynced" have values.
  const struct {
    const char* name;
    Variant answer;
  } rows[] = {
      {"DLLversion", Variant("6.0.0")},
      {"AppPath", Variant(program)},
      {"LNG51", Variant(lang.GetStr(51))},
      {"lng51", Variant()},
      {"IsSynced", Variant(false)},
      {"ReadOnly", Variant(false)},
      {"TlfIsExcl", Variant(false)},
      {"FolderID", Variant("")},
      {"FolderType", Variant(int32_t{0})},
      {"AltFldName", Variant("")},
      {"EnableSync", Variant(true)},
      {"IsFldOperationReady", Variant(false)},  // until the engine's first answer
      {"isSynced", Variant()},
      {"Nothing", Variant()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Variant answer = page->GetParam(row.name);
    // The type counts as well as the text: a FolderType of "0" held as a string would read the
    // same and still fail.
    EXPECT_EQ(answer.type(), row.answer.type());
    if (!row.answer.IsEmpty()) {
      EXPECT_EQ(answer.ToString(), row.answer.ToString());
    }
  }
  // Unlike AppPath, the temporary folder is given with its closing slash.
  const std::string temp = page->GetParam("kxGetTempDir").ToString();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), '/');
  // None of those was a failure.
  EXPECT_THAT(w.Log(), Not(Contains(HasSubstr("clsInterface.GetParm"))));

  // "LNG" with no number: Empty, after an error report.
  w.user.AnswerMsgBox(forms::vbOK);
  // The failure stays inside the call: the page gets Empty, while the person sees one message box.
  EXPECT_TRUE(page->GetParam("LNGx").IsEmpty());
  EXPECT_THAT(w.Log(), Contains("clsInterface.GetParm: psParam= LNGx"));
  ASSERT_EQ(w.user.ShownNamed("MsgBox").size(), 1u);
  EXPECT_THAT(w.user.ShownNamed("MsgBox")[0].prompt, HasSubstr("Procedure: clsInterface.GetParam"));

  // The same object follows the folder switch, as it asks the state anew: FolderType was 0 and is
  // now -1.
  w.world.User().SwitchFolder(w.host.application().ActiveExplorer(), w.s.deleted);
  w.Advance(20);
  EXPECT_EQ(page->GetParam("FolderType").ToString(), "-1");
}

TEST_F(PageClassTest, FolderRequestsWaitForTheEnginesAnswer) {
  w.Start();
  w.Advance(20);
  const auto page = Page();
  FromEngine("FldOperationReady");
  EXPECT_TRUE(page->GetParam("IsFldOperationReady").ToBool());

  // A folder request lowers the ready flag, and only the engine's next FldOperationReady raises it
  // again.
  page->AcceptOCXparams("StopSync", Variant());
  EXPECT_FALSE(page->GetParam("IsFldOperationReady").ToBool());
  // Four parameters are logged: the two ids and two empty ones, hence the closing "; ; ".
  EXPECT_EQ(Sent().back(), "StopFldSync with params: " + CurrentIds() + "; ; ");
  FromEngine("FldOperationReady");
  EXPECT_TRUE(page->GetParam("IsFldOperationReady").ToBool());

  // Only the exact spelling asks for the computer choice.
  page->AcceptOCXparams("SyncFolder", Variant("startwithcomps"));
  EXPECT_EQ(Sent().back(), "SyncAllFolders with params: False; " + CurrentIds() + "; ");
  page->AcceptOCXparams("SyncFolder", Variant("StartWithComps"));
  EXPECT_EQ(Sent().back(), "SyncAllFolders with params: True; " + CurrentIds() + "; ");

  // Unknown requests do nothing and report nothing.
  const size_t lines = w.Log().size();
  // Requests too are matched by exact case, so "stopSync" is as unknown as "Anything".
  page->AcceptOCXparams("stopSync", Variant());
  page->AcceptOCXparams("Anything", Variant("x"));
  EXPECT_EQ(w.Log().size(), lines);

  // A log line, and none without the log object.
  page->AcceptOCXparams("log", Variant("page: shown"));
  EXPECT_EQ(w.Log().back(), "page: shown");
  auto* log = w.State()->mainLog;
  w.State()->mainLog = nullptr;
  page->AcceptOCXparams("log", Variant("page: unseen"));
  w.State()->mainLog = log;
  EXPECT_THAT(w.Log(), Not(Contains("page: unseen")));
}

TEST_F(PageClassTest, LiftingReadOnlyAsksTheAdministratorPasswordFirst) {
  w.Start();
  w.Advance(20);
  const auto page = Page();
  FromEngine("FldOperationReady");

  const auto explained = AdminPassword(false);
  // Counting before the request shows that a refused password sends one message, the question, and
  // no UnsetRO.
  const size_t sent = Sent().size();
  page->AcceptOCXparams("UnsetRO", Variant("PCA"));
  EXPECT_EQ(*explained, w.State()->lang->GetStr(1087));
  ASSERT_EQ(Sent().size(), sent + 1);  // the password question only
  EXPECT_THAT(Sent().back(), HasSubstr("IsPswAdminOk with params: "));
  // The refused request never reached the engine, so the ready flag must stay up.
  EXPECT_TRUE(page->GetParam("IsFldOperationReady").ToBool());

  AdminPassword(true);
  page->AcceptOCXparams("UnsetRO", Variant("PCA"));
  EXPECT_EQ(Sent().back(), "UnsetRO with params: " + CurrentIds() + "; PCA; ");
  EXPECT_FALSE(page->GetParam("IsFldOperationReady").ToBool());
  AdminPassword(true);
  EXPECT_TRUE(page->GetParam("AdminPswOk").ToBool());
}

TEST_F(PageClassTest, OnlyTheMakersPagesAreOpened) {
  w.Start();
  w.Advance(20);
  const auto page = Page();
  const std::string site = w.Engine().globals().makerWebSite;
  page->AcceptOCXparams("ShowWebpage", Variant(site + "faq#sync"));
  page->AcceptOCXparams("ShowWebpage", Variant("https://elsewhere.example/"));
  // The host here belongs to elsewhere.example as a whole, whatever its first labels say, so it
  // must stay closed too.
  page->AcceptOCXparams("ShowWebpage", Variant("https://www.tovimer.example.elsewhere.example/"));
  EXPECT_THAT(w.desktop->opened, ::testing::ElementsAre(site + "faq#sync"));
  EXPECT_THAT(w.Log(), Contains("clsInterface.AcceptOCXparams: not a page of the maker's site, "
                                "not opened: https://elsewhere.example/"));
}

TEST_F(PageClassTest, WithoutTheAddinOnlyTheLibrarysOwnQuestionsAnswer) {
  // Never started, then cleaned up.
  for (const bool started : {false, true}) {
    SCOPED_TRACE(started ? "after the clean-up" : "never started");
    // Each round has a world of its own, as one must never have been started.
    testing::AddinWorld world;
    world.SetReg("ConnectMode", 0);
    if (started) {
      world.Start();
      world.Advance(20);
    }
    const auto page =
        world.pc.classes().CreateAs<clsInterface>("{03FF218D-583F-4454-AF80-9EB592C35804}");
    const auto keep = world.State();
    if (started) world.Quit();
    EXPECT_EQ(page->GetParam("DLLversion").ToString(), "6.0.0");
    EXPECT_FALSE(page->GetParam("AppPath").ToString().empty());
    EXPECT_FALSE(page->GetParam("kxGetTempDir").ToString().empty());
    // These need the add-in's state, unlike the three questions above, which the library answers
    // by itself.
    for (const char* name : {"IsSynced", "FolderID", "gsSyncFldWithComps", "LNG51", "AdminPswOk"})
      EXPECT_TRUE(page->GetParam(name).IsEmpty()) << name;
    page->AcceptOCXparams("StopSync", Variant());
    page->AcceptOCXparams("log", Variant("page: unseen"));
    EXPECT_THAT(world.Log(), Not(Contains("page: unseen")));
    EXPECT_TRUE(world.user.ShownNamed("frmMessage").empty());
  }
}

}  // namespace
}  // namespace tov::addin
