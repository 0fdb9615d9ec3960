/*
 * Tests the two property pages against a scripted add-in object instead of the real one. The
 * fixture registers a factory for the add-in's class; each object it makes shares the fixture's
 * answers, log and list of requests, so these outlive the object and gather over all pages of a
 * test. A test sets answers, opens a sheet, and compares the controls with what was answered. For
 * the waits, a hook on the questions changes the answers at a chosen poll, which plays the
 * engine's part.
 */
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "addin/clsInterface.h"
#include "platform/core/Error.h"
#include "platform/forms/Forms_testing.h"
#include "platform/forms/Ui.h"
#include "platform/ol/PropertySheet.h"
#include "platform/os/Loop_testing.h"
#include "platform/os/Machine_testing.h"
#include "proppages/OCXglobals.h"
#include "proppages/PageClasses.h"
#include "proppages/ctlFolderSync.h"
#include "proppages/ctlQuenbyOptions.h"

namespace tov::proppages {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The add-in's page class as a test sets it up: answers by name (texts
// as "text 473"), every request noted, the log lines apart.
class FakeInterface : public addin::clsInterface {
 public:
  explicit FakeInterface(os::Machine& m) : clsInterface(m) {}
  Variant GetParam(const std::string& psParam) override {
    asked.push_back(psParam);
    // The hook runs before the lookup, so a value it sets already answers the question that
    // triggered it.
    if (on_ask) on_ask(psParam);
    // A set answer wins over the made-up text: "LNG473" gives "text 473" by default, while a test
    // can put its own wording under "LNG1204". An unknown name gives an empty Variant.
    if (const auto it = answers->find(psParam); it != answers->end()) return it->second;
    if (psParam.starts_with("LNG")) return Variant("text " + psParam.substr(3));
    return Variant();
  }
  void AcceptOCXparams(const std::string& psParam, const Variant& pvValue) override {
    // Log lines are kept out of sent, so a test can compare the requests exactly. A request
    // without a value is noted with nothing after the sign, as in "SyncFolder=".
    if (psParam == "log")
      log->push_back(pvValue.ToString());
    else
      sent->push_back(psParam + "=" + pvValue.ToString());
  }
  // Null until the factory fills them in after construction, so neither method may be called
  // before that.
  std::shared_ptr<std::map<std::string, Variant>> answers;
  std::shared_ptr<std::vector<std::string>> log, sent;
  std::function<void(const std::string&)> on_ask;
  std::vector<std::string> asked;
};

// One machine with both pages registered and the fake add-in class in place. The members depend on
// each other in order: lan_ works in tmp_, pc_ is a machine of lan_, and ui_ serves pc_.
class PagesTest : public ::testing::Test {
 protected:
  PagesTest() : lan_(tmp_.path()), pc_(lan_.AddMachine({.name = "PC1"})), ui_(pc_) {
    os::testing::FailOnUncaught(pc_.loop());
    RegisterPageClasses(pc_);
    pc_.classes().Register(kAddinInterfaceClsid, "", [this](os::Machine& m) {
      auto object = std::make_shared<FakeInterface>(m);
      object->answers = answers_;
      object->log = log_;
      object->sent = sent_;
      // Counts the objects made, which shows whether pages share one or each get their own.
      ++made_;
      last_ = object;
      return object;
    });
    // The starting answers describe a supported folder that is synced with two computers and may
    // be changed; each test alters just what it is about.
    Answer("FolderType", Variant(int32_t{1}));
    Answer("TlfIsExcl", Variant(false));
    Answer("IsSynced", Variant(true));
    // Entries end with ";" and have the form name^rights. The blank one in the middle is there on
    // purpose and must not become a row.
    Answer("gsSyncFldWithComps", Variant("N1^rw; ;N2^RO;"));
    Answer("ReadOnly", Variant(false));
    Answer("EnableSync", Variant(true));
    Answer("FolderID", Variant("PC10001"));
    Answer("AltFldName", Variant(""));
    Answer("IsFldOperationReady", Variant(true));
    Answer("DLLversion", Variant("6.0.0"));
  }
  void Answer(const std::string& key, const Variant& value) { (*answers_)[key] = value; }
  // Places a page on a bare sheet, without the host. Placing already runs the page's start, so the
  // answers have to be set before this call.
  std::shared_ptr<ol::PropertySheet> Sheet(const char* page_class, int32_t w, int32_t h) {
    auto sheet = std::make_shared<ol::PropertySheet>(pc_.Service<forms::Ui>(), "frmSheet", w, h);
    sheet->Place(page_class);
    return sheet;
  }
  ctlFolderSync& FolderPage(const std::shared_ptr<ol::PropertySheet>& sheet) {
    return dynamic_cast<ctlFolderSync&>(*sheet->Page());
  }
  std::shared_ptr<ol::PropertySheet> OpenFolderPage() {
    return Sheet(kFolderSyncProgId, kFolderSyncWidth, kFolderSyncHeight);
  }
  static std::vector<std::string> Rows(const ctlFolderSync& p) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < p.lstComps.ListCount(); ++i) out.push_back(p.lstComps.List(i));
    return out;
  }
  std::vector<std::string> LogWith(const std::string& text) const {
    std::vector<std::string> out;
    for (const auto& line : *log_)
      if (line.find(text) != std::string::npos) out.push_back(line);
    return out;
  }

  os::testing::TempDir tmp_;
  os::testing::Lan lan_;
  // A reference into lan_, which owns the machine.
  os::Machine& pc_;
  forms::testing::ScriptedUi ui_;
  // Made by initialisers, so the maps and lists exist before the constructor's body registers the
  // factory and sets answers.
  std::shared_ptr<std::map<std::string, Variant>> answers_ =
      std::make_shared<std::map<std::string, Variant>>();
  std::shared_ptr<std::vector<std::string>> log_ = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<std::vector<std::string>> sent_ = std::make_shared<std::vector<std::string>>();
  int made_ = 0;
  // Weak, so that the fixture does not keep the object alive when the last page lets it go. It can
  // be locked while a page is open.
  std::weak_ptr<FakeInterface> last_;
};

TEST_F(PagesTest, TheSyncedDisplayFollowsTheAddinsAnswers) {
  auto sheet = OpenFolderPage();
  ctlFolderSync& p = FolderPage(sheet);
  EXPECT_EQ(p.lblTovimer.Caption(), "text 473");
  // "N1^rw" becomes three blanks and the name, "N2^RO" becomes "RO " and the name, so the names
  // line up in the fixed-width font.
  EXPECT_THAT(Rows(p), ElementsAre("   N1", "RO N2"));
  EXPECT_EQ(p.lstComps.Font().name, "Courier New");
  EXPECT_EQ(p.lblComps.Caption(), "text 474");
  EXPECT_EQ(p.lblStopSync.Caption(), "text 1088");
  EXPECT_TRUE(p.cmdStopSyncAll.Visible() && p.cmdStopSyncAll.Enabled());
  EXPECT_TRUE(p.cmdAddComp.Visible() && p.cmdAddComp.Enabled());
  EXPECT_FALSE(p.cmdStartSync.Visible());
  EXPECT_EQ(p.lblFolderID.Caption(), "PC10001");
  EXPECT_EQ(p.lblFolderIDExpl.Caption(), "Tovimer folderID: ");
  EXPECT_TRUE(p.lblROexpl.Visible());
  EXPECT_FALSE(p.lblAltName.Visible());
  EXPECT_TRUE(p.cmdUnsetRO.Visible());
  EXPECT_FALSE(p.cmdUnsetRO.Enabled());
  // Rows count from 0: row 1 is N2, which is read-only and can be undone, and row 0 is N1, where
  // there is nothing to undo.
  p.lstComps.ListIndex(1);
  EXPECT_TRUE(p.cmdUnsetRO.Enabled());
  p.lstComps.ListIndex(0);
  EXPECT_FALSE(p.cmdUnsetRO.Enabled());
  EXPECT_THAT(*log_, Contains("OCX:ctlFldSync.UserControl_Initialize runs"));
  EXPECT_THAT(*log_, Contains("OCX:DispSyncInfo: folder syncs with computers: N1^rw; ;N2^RO;"));
  // The pointer has to be back to normal once the page is filled.
  EXPECT_EQ(sheet->MousePointer(), forms::vbDefault);
  sheet->Unload();

  // Not allowed, read-only here, a mail folder with a name on the others.
  Answer("EnableSync", Variant(false));
  Answer("ReadOnly", Variant(true));
  Answer("FolderType", Variant(int32_t{0}));
  Answer("AltFldName", Variant("Posteingang"));
  sheet = OpenFolderPage();
  ctlFolderSync& q = FolderPage(sheet);
  // Visible but disabled: the user sees that the action exists, though it is not allowed now.
  EXPECT_TRUE(q.cmdStopSyncAll.Visible() && !q.cmdStopSyncAll.Enabled());
  EXPECT_TRUE(q.cmdAddComp.Visible() && !q.cmdAddComp.Enabled());
  EXPECT_TRUE(q.lblRO.Visible());
  EXPECT_EQ(q.lblRO.Caption(), "text 476");
  // N2 is still marked RO in the list, but a folder that is read-only here offers no undo.
  EXPECT_FALSE(q.cmdUnsetRO.Visible());
  EXPECT_FALSE(q.lblROexpl.Visible());
  EXPECT_TRUE(q.lblAltNameExpl.Visible());
  EXPECT_EQ(q.lblAltNameExpl.Caption(), "text 537");
  EXPECT_EQ(q.lblAltName.Caption(), "Posteingang");
  sheet->Unload();

  // Not synced: Start, disabled while preparing is not allowed.
  Answer("IsSynced", Variant(false));
  sheet = OpenFolderPage();
  ctlFolderSync& r = FolderPage(sheet);
  EXPECT_EQ(r.lblNotSynced.Caption(), "text 475");
  EXPECT_TRUE(r.cmdStartSync.Visible());
  EXPECT_FALSE(r.cmdStartSync.Enabled());
  EXPECT_FALSE(r.lstComps.Visible());
  EXPECT_FALSE(r.cmdStopSyncAll.Visible());
  // The display has just disabled the button, so the test enables it by hand to reach its handler.
  r.cmdStartSync.Enabled(true);
  r.cmdStartSync.Value(true);
  EXPECT_THAT(*sent_, ElementsAre("SyncFolder="));
  EXPECT_THAT(LogWith("error#"), IsEmpty());
}

TEST_F(PagesTest, UnsupportedFoldersAndABadPartnerEntryShowWhatTheyShould) {
  // Type -1 or an exclusion alone is enough to hide everything else. An exclusion also adds text
  // 1138 after a blank line, whatever the type.
  const struct {
    int32_t type;
    bool excluded;
    std::string text;
  } cases[] = {
      {-1, false, "text 481"},
      {1, true, "text 481\r\n\r\ntext 1138"},
      {-1, true, "text 481\r\n\r\ntext 1138"},
  };
  for (const auto& c : cases) {
    Answer("FolderType", Variant(c.type));
    Answer("TlfIsExcl", Variant(c.excluded));
    auto sheet = OpenFolderPage();
    ctlFolderSync& p = FolderPage(sheet);
    EXPECT_EQ(p.lblNotSynced.Caption(), c.text);
    EXPECT_TRUE(p.lblNotSynced.Visible());
    for (const forms::Control* control : std::vector<const forms::Control*>{
             &p.lstComps, &p.lblComps, &p.lblStopSync, &p.cmdStopSyncAll, &p.cmdAddComp,
             &p.cmdStartSync, &p.cmdUnsetRO, &p.lblFolderID, &p.lblROexpl, &p.lblRO})
      EXPECT_FALSE(control->Visible()) << control->Name();
    // Closed before the next case, because the following page has to read the new answers at its
    // own start.
    sheet->Unload();
  }

  // The engine's "-" for a folder it cannot find: the list stays as it was.
  Answer("FolderType", Variant(int32_t{1}));
  Answer("TlfIsExcl", Variant(false));
  Answer("gsSyncFldWithComps", Variant("-"));
  auto sheet = OpenFolderPage();
  ctlFolderSync& p = FolderPage(sheet);
  EXPECT_EQ(p.lstComps.ListCount(), 0);
  // Error 9 is a subscript out of range. It is logged and goes no further, so the page still
  // opens. The log runs over the whole test, so a count of one also shows that the earlier pages
  // did not fail this way.
  EXPECT_THAT(LogWith("OCX: error# 9 in ctlFolderSync.DispSyncInfo: "), ::testing::SizeIs(1));
  EXPECT_EQ(sheet->MousePointer(), forms::vbDefault);
}

TEST_F(PagesTest, UndoConfirmsLogsAndWaitsForTheEngine) {
  auto sheet = OpenFolderPage();
  ctlFolderSync& p = FolderPage(sheet);
  // No line: 1203 and nothing sent.
  ui_.AnswerMsgBox(forms::vbOK);
  // With no row chosen the button is disabled; it is enabled by hand to reach the handler's own
  // check.
  p.cmdUnsetRO.Enabled(true);
  p.cmdUnsetRO.Value(true);
  ASSERT_EQ(ui_.ShownNamed("MsgBox").size(), 1u);
  EXPECT_EQ(ui_.ShownNamed("MsgBox")[0].prompt, "text 1203");
  EXPECT_EQ(ui_.ShownNamed("MsgBox")[0].buttons, forms::vbInformation);

  // No: the person's wish logged, nothing sent.
  Answer("LNG1204", Variant("Allow #$ to change this folder?"));
  p.lstComps.ListIndex(1);
  ui_.AnswerMsgBox(forms::vbNo);
  p.cmdUnsetRO.Value(true);
  // The chosen name replaces "#$" in the text. The index is 1 because the list of shown boxes
  // still holds the first one.
  EXPECT_EQ(ui_.ShownNamed("MsgBox")[1].prompt, "Allow N2 to change this folder?");
  EXPECT_THAT(*log_, Contains("USER wants to undo RO flag with computer N2"));
  // The wish is logged before the answer counts, so a refused question leaves a log line but no
  // request.
  EXPECT_THAT(*sent_, IsEmpty());

  // Yes: sent; the page polls until the engine's report, then redisplays.
  Answer("IsFldOperationReady", Variant(false));
  int polls = 0;
  // Polls 1 to 4 leave the answer at False. The fifth sets it to True before the lookup, so that
  // same poll ends the wait and the redisplay reads the new partner list.
  last_.lock()->on_ask = [&](const std::string& key) {
    if (key != "IsFldOperationReady" || ++polls < 5) return;
    Answer("IsFldOperationReady", Variant(true));
    Answer("gsSyncFldWithComps", Variant("N1^rw;N2^rw;"));
  };
  const int64_t before = pc_.clock().TickMs();
  // The answer is queued before the click, as the box opens and closes inside the click.
  ui_.AnswerMsgBox(forms::vbYes);
  p.cmdUnsetRO.Value(true);
  EXPECT_THAT(*sent_, ElementsAre("UnsetRO=N2"));
  EXPECT_EQ(polls, 5);
  // Five polls in 40 ms on the machine's clock fit four waits of 10 ms between them.
  EXPECT_EQ(pc_.clock().TickMs() - before, 40);
  EXPECT_THAT(Rows(p), ElementsAre("   N1", "   N2"));
  // Both partners are rw after the redisplay, so there is nothing left to undo.
  EXPECT_FALSE(p.cmdUnsetRO.Visible());
  EXPECT_THAT(LogWith("error#"), IsEmpty());
}

TEST_F(PagesTest, StopWaitsForTheEngineAtMostTenMinutes) {
  auto sheet = OpenFolderPage();
  ctlFolderSync& p = FolderPage(sheet);
  Answer("IsFldOperationReady", Variant(false));
  int polls = 0;
  // The third poll reports the end and turns IsSynced off together, so the redisplay that follows
  // finds the folder no longer synced.
  last_.lock()->on_ask = [&](const std::string& key) {
    if (key != "IsFldOperationReady" || ++polls < 3) return;
    Answer("IsFldOperationReady", Variant(true));
    Answer("IsSynced", Variant(false));
  };
  p.cmdStopSyncAll.Value(true);
  EXPECT_THAT(*sent_, ElementsAre("StopSync="));
  EXPECT_TRUE(p.lblNotSynced.Visible());
  EXPECT_TRUE(p.cmdStartSync.Visible());

  // No report at all: the wait ends on the machine's clock, the page shows
  // what the add-in knows.
  last_.lock()->on_ask = nullptr;
  Answer("IsFldOperationReady", Variant(false));
  Answer("IsSynced", Variant(true));
  const int64_t before = pc_.clock().TickMs();
  // The page now shows the unsynced display with the stop button hidden, so the button is brought
  // back by hand for a second run.
  p.cmdStopSyncAll.Visible(true);
  p.cmdStopSyncAll.Enabled(true);
  p.cmdStopSyncAll.Value(true);
  // Exactly the limit, neither a step short nor a step over.
  EXPECT_EQ(pc_.clock().TickMs() - before, ctlFolderSync::kOperationWaitMs);
  EXPECT_THAT(*log_, Contains("OCX: no answer from the engine"));
  // The request got no answer and IsSynced is True again, so the page goes back to the synced
  // display and does not assume that the stop worked.
  EXPECT_TRUE(p.lstComps.Visible());

  // Add computer: the engine asks the password; the page redisplays at once.
  p.cmdAddComp.Value(true);
  // Looks at the last request, since the two stops are still in the list.
  EXPECT_EQ(sent_->back(), "SyncFolder=StartWithComps");
}

TEST_F(PagesTest, ThePagesShareOneAddinObjectUntilTheLastCloses) {
  auto folder = OpenFolderPage();
  auto options = Sheet(kOptionsProgId, kOptionsWidth, kOptionsHeight);
  // The second page takes a hold on the object that the first one made.
  EXPECT_EQ(made_, 1);
  EXPECT_EQ(OCXHolders(pc_), 2);
  folder->Unload();
  EXPECT_EQ(OCXHolders(pc_), 1);
  ASSERT_NE(OCXInterface(pc_), nullptr);
  EXPECT_EQ(OCXAsk(pc_, "DLLversion").ToString(), "6.0.0");
  options->Unload();
  EXPECT_EQ(OCXInterface(pc_), nullptr);
  // Each page logs its own start and its own close, though the object was made once. The second
  // closing line arrives because it is written before the object is released.
  EXPECT_THAT(LogWith("OCX:InitializeOCX runs.."), ::testing::SizeIs(2));
  EXPECT_THAT(LogWith("OCX:CleanUPocx runs.."), ::testing::SizeIs(2));
  // A new page makes a new one.
  folder = OpenFolderPage();
  EXPECT_EQ(made_, 2);

  // The sheet's buttons: Dirty is asked and is False; Apply does nothing.
  ctlFolderSync& p = FolderPage(folder);
  std::string help = "keep.hlp";
  int32_t context = 7;
  // The page has no help to offer, so both arguments come back as they went in.
  p.GetPageInfo(help, context);
  EXPECT_EQ(help, "keep.hlp");
  EXPECT_EQ(context, 7);
  EXPECT_FALSE(p.Dirty());
  // The log already holds this line from the direct call above, so the test counts the increase.
  const size_t before = LogWith("OCX:PropertyPage_Dirty fires.. mbChanges = False").size();
  folder->cmdOK.Value(true);
  // One click on OK asks the page twice whether it has changes.
  EXPECT_EQ(LogWith("OCX:PropertyPage_Dirty fires.. mbChanges = False").size(), before + 2);
  EXPECT_FALSE(folder->IsLoaded());
  EXPECT_THAT(*sent_, IsEmpty());

  // Without the add-in's class the folder page cannot start.
  pc_.classes().Register(kAddinInterfaceClsid, "", [](os::Machine&) { return nullptr; });
  // This time the error has to leave the page's start and reach the code that places it. The
  // earlier sheet was closed by OK, so a count of 0 at the end shows that the failed start took no
  // hold.
  try {
    OpenFolderPage();
    ADD_FAILURE() << "no 429";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), os::kCannotCreateObject);
  }
  EXPECT_EQ(OCXHolders(pc_), 0);
}

TEST_F(PagesTest, TheOptionsPageShowsTheAddinsVersion) {
  auto sheet = Sheet(kOptionsProgId, kOptionsWidth, kOptionsHeight);
  auto& p = dynamic_cast<ctlQuenbyOptions&>(*sheet->Page());
  EXPECT_EQ(p.lblVersion.Caption(), "Tovimer PRO text 154");
  EXPECT_EQ(p.lblVersionInfo.Caption(), "6.0.0");
  EXPECT_EQ(p.lblCompany.Caption(), "text 155");
  EXPECT_EQ(p.Image1.Width(), 1515);
  EXPECT_THAT(*log_, Contains("OCX:Usercontrol_Initialize succesful"));
  EXPECT_FALSE(p.Dirty());
  EXPECT_THAT(*log_, Contains("OCX:PropertyPage_Dirty fires.. mbChanges = False"));
  sheet->Unload();

  // A failure at start: logged, and the hold let go.
  pc_.classes().Register(kAddinInterfaceClsid, "", [this](os::Machine& m) {
    // Same wiring as the fixture's factory, but this object raises an error when asked for text
    // 155, partway through the page's start.
    auto object = std::make_shared<FakeInterface>(m);
    object->answers = answers_;
    object->log = log_;
    object->sent = sent_;
    object->on_ask = [](const std::string& key) {
      if (key == "LNG155") Raise(5, "clsInterface", "Invalid procedure call or argument");
    };
    return object;
  });
  // Unlike the folder page without its class, this page catches the error itself, so the sheet
  // opens all the same.
  sheet = Sheet(kOptionsProgId, kOptionsWidth, kOptionsHeight);
  EXPECT_THAT(*log_, Contains("OCX: error# 5 in ctlQuenbyOptions.UserControl_Initialize: "
                              "Invalid procedure call or argument"));
  EXPECT_EQ(OCXHolders(pc_), 0);
  // What was filled in before the failing question stays on the page.
  EXPECT_EQ(dynamic_cast<ctlQuenbyOptions&>(*sheet->Page()).lblVersionInfo.Caption(), "6.0.0");
  sheet->Unload();
  // The hold was already dropped at the failure; closing the sheet must not take the count below
  // 0.
  EXPECT_EQ(OCXHolders(pc_), 0);
}

}  // namespace
}  // namespace tov::proppages
