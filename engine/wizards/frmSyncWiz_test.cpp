/*
 * Drives the wizard as a person would, on a simulated computer with two partners and a small
 * folder tree. SyncWizWorld builds that world and gives the tests their clicks, their waiting and
 * their reading of logs and message files. Some tests open the wizard and click through it; others
 * only load it and call a page's DoActions, Visible and AllowNextStep themselves. Message boxes
 * are answered in advance through ui_, so the answer has to be queued before the call that raises
 * the box. The wizard is made once and kept, and a test that needs another unloads and resets it
 * first.
 */
#include "engine/wizards/frmSyncWiz.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/computers/clsComputers.h"
#include "engine/control/OutlookConnection.h"
#include "engine/control/clsManager.h"
#include "engine/folders/MonitorWorld_testing.h"
#include "engine/folders/clsFolder.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/foundation/clsLogging.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/notes/clsNoteProcessor.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/syncdata/clsCreateSyncData.h"
#include "engine/wizards/ReSyncPages.h"
#include "engine/wizards/SyncWizPages.h"
#include "engine/wizards/ctlSyncPrepData.h"
#include "lang/clsAddinLang.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

using os::testing::kHkcu;

// A page that answers as a test tells it and counts what the form asked.
class ScriptedSyncPage : public ctlSyncWizPage {
 public:
  ScriptedSyncPage(frmSyncWiz& wizard, std::string name)
      : ctlSyncWizPage(wizard, std::move(name)) {}
  int32_t DoActions() override {
    // Counted before the script runs, so a page that skips itself is counted too. Without a script
    // the page shows itself and lets Next pass.
    ++asked;
    return do_actions ? do_actions(wizard()) : kxShowStep;
  }
  int32_t AllowNextStep() override { return allow_next ? allow_next(wizard()) : kxShowNext; }
  std::function<int32_t(frmSyncWiz&)> do_actions;
  std::function<int32_t(frmSyncWiz&)> allow_next;
  int asked = 0;
};

// PC1 with its engine, manager and folder monitor; the partners LAPTOP
// (PC2) and HOME (PC3) on the LAN server; the Inbox with the mail
// sub-folders A (holding A1) and B.
class SyncWizWorld : public testing::MonitorWorld {
 protected:
  SyncWizWorld() {
    g().gbCSmode = true;
    g().geConnectMode = 0;
    g().gbFldPrepEnabled = true;
    g().gbNoComps = false;
    g().gbInitReady = true;
    g().gbNoTLFldsIncluded = false;
    g().compIDthis = "L000";
    g().goProtProc = std::make_shared<clsProtocolProc>(g());
    g().goManager = std::make_shared<clsManager>(g());
    g().outlook = std::make_shared<OutlookConnection>(ol::Application::Open(pc_));
    g().goAppProc = std::make_shared<clsAppProcessor>(g());
    Partner(*pc2_, "LAPTOP");
    Partner(*pc3_, "HOME");
    s_.projects.Delete();
    a_ = s_.inbox.Folders().Add("A");
    // The sub-folders are added before monitoring is set up and the wrappers are made, so those
    // calls already find them.
    a_.Folders().Add("A1");
    s_.inbox.Folders().Add("B");
    Monitor({"mail", "cal", "cnts", "tasks"});
    for (const auto& store : mon().GetIncludedStores()) mon().CreateWrappersForStore(store, true);
  }
  ~SyncWizWorld() override {
    // Unloading starts monitoring and reports to the add-in, so it has to happen while the manager
    // still exists. The job and the manager are let go after the wizard.
    if (wizard_ && wizard_->IsLoaded()) wizard_->Unload();
    wizard_.reset();
    g().goCreateSyncData.reset();
    g().goManager.reset();
  }
  void Partner(clsComputer& c, const std::string& name) {
    c.Name(name);
    c.ConnectMode(0);
    c.SavePathLAN("C:\\Temp\\Out\\" + name);
    // This is the place on disk behind the partner's C:\Temp\Out path. It is made at once because
    // Messages lists it, and listing a missing directory throws.
    fs::create_directories(tmp_.path() / "PC1/C/Temp/Out" / name);
  }
  // The numbered message files written for a partner, in their order, each
  // as the message type it carries.
  std::vector<std::string> Messages(const std::string& name) {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(tmp_.path() / "PC1/C/Temp/Out" / name))
      if (e.path().extension() == ".txt" && std::isdigit(e.path().filename().string()[0]))
        files.push_back(e.path().filename().string());
    // A directory is listed in no promised order. The message numbers have the same width, so
    // sorting the names as text gives the order of the numbers.
    std::sort(files.begin(), files.end());
    std::vector<std::string> out;
    for (const std::string& f : files) {
      // A file in which none of the six types is found stays in the result as a question mark, so
      // an unexpected message shows up in a comparison instead of vanishing. The first line that
      // names a type decides.
      std::string type = "?";
      for (const auto& line : testing::ReadLines(pc_, "C:\\Temp\\Out\\" + name + "\\" + f, false))
        for (const char* t : {"SYNBEG", "SYNFLB", "SYNFLE", "SYNCMP", "SYNEND", "SYNAPP"})
          if (type == "?" && line.find(t) != std::string::npos) type = t;
      out.push_back(type);
    }
    return out;
  }
  void SyncWith(const ol::mapi::Folder& folder, clsComputer& comp, bool ro = false) {
    // The IDs count up from PC10001 within a test, and some tests rely on the first one having
    // exactly that value. The same ID goes into the appointment and the contact list, whatever the
    // folder holds, and a # after it marks the folder read-only there.
    const std::string id = "PC1000" + std::to_string(++folder_ids_);
    mon().SetFolderID(folder, id);
    comp.SyncAppFolders(";" + id + (ro ? "#" : "") + ";");
    comp.SyncCntFolders(";" + id + (ro ? "#" : "") + ";");
    // Makes the wrappers again now that the folder has an ID and the partner lists it.
    for (const auto& store : mon().GetIncludedStores()) mon().CreateWrappersForStore(store, true);
  }
  void AddAppointments(const ol::mapi::Folder& folder, int n) {
    for (int i = 0; i < n; ++i)
      w_.NewItem(folder).Set("Subject", "App " + std::to_string(i)).Save();
  }

  // The sync log in the log folder, as the engine keeps it.
  std::vector<std::string> SyncLog() {
    return testing::ReadLines(pc_, g().logFolder + "\\" + g().computerName + "_sync.log", true);
  }
  void KeepSyncLog() {
    g().syncLog = std::make_unique<clsLogging>(g());
    g().syncLog->LogFile(g().logFolder, g().computerName + "_sync.log", "", true);
  }
  frmSyncWiz& wizard(const frmSyncWiz::PageMaker& maker = MakeSyncWizardPage) {
    // The maker counts on the first call of a test alone; later calls return the wizard that is
    // already there. A test with scripted pages therefore passes its maker before it calls Open.
    if (!wizard_) wizard_ = std::make_shared<frmSyncWiz>(g(), maker);
    return *wizard_;
  }
  // The wizard shown as its openers show it, left open for the test to
  // click through.
  frmSyncWiz& Open(const std::vector<ol::mapi::Folder>& folders = {},
                   void (frmSyncWiz::*start)() = nullptr) {
    frmSyncWiz& w = wizard();
    w.SyncFolders = folders;
    // The folders and the entry variant have to be in place before the window is shown, because
    // Form_Load reads both to choose the first step.
    if (start) (w.*start)();
    ui_.LeaveOpen("frmSyncWiz");
    g().ShowToviWindow(w, WindowWait::kNo, WindowOnTop::kBriefly);
    return w;
  }
  void Next() { wizard_->cmdNext.Value(true); }
  void Back() { wizard_->cmdBack.Value(true); }
  // Until the data job has reported (or the limit).
  void RunJob() {
    // Pumps the event loop up to 500 times with 20 ms between, about ten seconds, until the page
    // has let go of the job. The fatal check below ends this method but not the test that called
    // it.
    for (int i = 0; i < 500 && g().goCreateSyncData; ++i) {
      pc_.loop().DoEvents();
      pc_.loop().Sleep(20);
    }
    ASSERT_FALSE(g().goCreateSyncData) << "the sync-data job still runs";
  }
  template <typename P>
  P& Page(int16_t step) {
    // The cast is to a reference, so a step holding a page of another type throws instead of
    // giving a null pointer.
    return dynamic_cast<P&>(*wizard_->Page(step));
  }
  ScriptedSyncPage& Scripted(int16_t step) { return Page<ScriptedSyncPage>(step); }
  std::string Text(int16_t nr, const std::string& v1 = "", const std::string& v2 = "",
                   const std::string& v3 = "") {
    return g().lang->GetStr(nr, v1, v2, v3);
  }
  std::vector<std::string> Boxes() {
    std::vector<std::string> out;
    // Collects the boxes of the whole test so far, not just the latest. Later checks therefore
    // count on from earlier ones or look at the last entry.
    for (const auto& r : ui_.ShownNamed("frmMessage")) out.push_back(r.Text("lblMessage"));
    return out;
  }
  bool On(forms::CommandButton& b) { return b.Enabled(); }
  void Select(forms::ListBox& list, const std::string& name) {
    // A row: the sync mark, the name padded to 25, then the folder's path.
    for (int32_t row = 0; row < list.ListCount(); ++row)
      if (list.ItemData(row) != 0 && Trim(list.List(row).substr(3, 22)) == name) {
        // Setting the index also runs the page's own handler, as a click would, which is how Next
        // comes on.
        list.ListIndex(row);
        return;
      }
    // Marks the test as failed but lets it go on with nothing selected.
    ADD_FAILURE() << name << " is not listed";
  }

  ol::mapi::Folder a_;
  std::shared_ptr<frmSyncWiz> wizard_;
  int folder_ids_ = 0;
};

// Scripted pages on every row that has one.
std::shared_ptr<ctlSyncWizPage> ScriptedPages(frmSyncWiz& w, int16_t step) {
  // These are the pages of a resync. Leaving them null checks that a plain run gets along without
  // them.
  for (int16_t resync : {1, 8, 9, 12, 13})
    if (step == resync) return nullptr;
  return std::make_shared<ScriptedSyncPage>(w, frmSyncWiz::kPageNames.at(step));
}

TEST_F(SyncWizWorld, APlainStartWalksAMailFolderWithItsSubFoldersToTheEnd) {
  bool raised = false;
  // Has to be registered before the wizard closes, as the handlers run while the form unloads.
  wizard().OnFldSyncReady([&] { raised = true; });
  frmSyncWiz& w = Open();
  std::vector<int> steps{w.CurrentStep()};
  EXPECT_FALSE(On(w.cmdBack));
  // Three clicks lead from the welcome over the warnings and the mode to the folder page. Row 1 is
  // passed over because it is the welcome of a resync.
  for (int i = 0; i < 3; ++i) {
    Next();
    steps.push_back(w.CurrentStep());
  }
  Select(Page<ctlSyncFolders>(4).lstFldSingle, "Inbox");
  Next();
  steps.push_back(w.CurrentStep());
  auto& sub = Page<ctlSyncSubFlds>(5);
  // The Inbox has the mail sub-folders A and B, so the box can be ticked.
  EXPECT_TRUE(sub.chkChoice.Enabled());
  sub.chkChoice.Value(forms::vbChecked);
  Next();
  steps.push_back(w.CurrentStep());
  Next();
  steps.push_back(w.CurrentStep());
  Next();
  steps.push_back(w.CurrentStep());
  // The gaps are the resync rows 1, 8, 9, 12 and 13, the prefix page 7 and the read-only page 11.
  // The last two skip themselves for a mail folder.
  EXPECT_THAT(steps, ElementsAre(0, 2, 3, 4, 5, 6, 10, 14));
  EXPECT_FALSE(On(w.cmdBack));
  // ActivateStep switches Next on for a shown step, so it is the data page's show handler that has
  // put it off again while the job runs.
  EXPECT_FALSE(On(w.cmdNext));
  EXPECT_TRUE(On(w.cmdCancel));
  EXPECT_TRUE(w.SubFlds);
  EXPECT_FALSE(w.SyncROcomps.has_value());
  ASSERT_EQ(w.SyncComputers.size(), 2u);
  EXPECT_EQ(w.SyncComputers[0]->Name(), "LAPTOP");
  EXPECT_EQ(w.SyncComputers[1]->Name(), "HOME");

  RunJob();
  // The chosen folder first, then its mail sub-folders, deeper ones first.
  std::vector<std::string> order;
  // The dollar sign before the name and the 0#* after it bound the name on both sides. Without
  // them the line of A1 could be taken for that of A.
  for (const std::string& line : LogWith("SYNFLB msg send"))
    for (const char* name : {"Inbox", "A1", "B", "A"})
      if (line.find(std::string("$") + name + "0#*") != std::string::npos) {
        order.push_back(name);
        break;
      }
  EXPECT_THAT(order, ElementsAre("Inbox", "A1", "A", "B"));
  auto& prep = Page<ctlSyncPrepData>(14);
  // With sub-folders the result carries text 453, which names no folder. A single folder gets text
  // 454 with its name instead.
  EXPECT_EQ(prep.lblReady.Caption(), Text(495, Text(453)));
  EXPECT_FALSE(On(w.cmdCancel));
  EXPECT_TRUE(On(w.cmdNext));

  Next();  // the FTP notice is skipped
  EXPECT_EQ(w.CurrentStep(), 16);
  EXPECT_FALSE(On(w.cmdBack));
  EXPECT_FALSE(On(w.cmdCancel));
  Next();  // No
  EXPECT_EQ(w.CurrentStep(), 17);
  EXPECT_TRUE(On(w.cmdFinish));
  EXPECT_FALSE(On(w.cmdNext) || On(w.cmdBack) || On(w.cmdCancel));
  EXPECT_EQ(Page<ctlSyncFinish>(17).lblExpl.Caption(), Text(128));
  w.cmdFinish.Value(true);

  EXPECT_FALSE(w.IsLoaded());
  EXPECT_TRUE(w.UserClosedDialog);
  // The add-in hears that the folder operation is over, with four empty values behind the name.
  EXPECT_THAT(ToAddin(), Contains("FldOperationReady(;;;)"));
  EXPECT_TRUE(raised);
  EXPECT_FALSE(g().gbCreatingSyncData);
  EXPECT_TRUE(g().gbMonitoring);
  EXPECT_THAT(LogWith("frmSyncWiz.Form_load: wizard starts with first step"), Not(IsEmpty()));
  // This line would be logged if monitoring were started while the creating flag was still up, so
  // its absence proves the order in Form_Unload.
  EXPECT_THAT(LogWith("still creating sync data; monitoring is NOT set"), IsEmpty());
  const std::vector<std::string> sent = Messages("LAPTOP");
  ASSERT_FALSE(sent.empty());
  // What a partner receives is framed: the begin message comes first and the end message last.
  EXPECT_EQ(sent.front(), "SYNBEG");
  EXPECT_EQ(sent.back(), "SYNEND");
}

// The welcome's white panel stands beside the navy band over the page's
// whole height and holds its texts, though the page keeps its design size;
// the other pages' band holds the step name and its explanation.
TEST_F(SyncWizWorld, TheWelcomePanelAndTheHeaderBandHoldTheirTexts) {
  Open();
  auto& start = Page<ctlSyncStart>(0);
  EXPECT_EQ(start.picMain.Left(), 1000);
  EXPECT_EQ(start.picMain.Top(), 0);
  // The band takes the first 1000 twips and the panel the rest, so the two together fill the
  // page's width.
  EXPECT_EQ(start.picMain.Width(), start.Width() - 1000);
  EXPECT_EQ(start.picMain.Height(), start.Height());
  // The texts must be children of the panel. If they were children of the page itself, the panel
  // could cover them.
  for (const forms::Control* text : std::initializer_list<const forms::Control*>{
           &start.lblStepname, &start.lblWarning1, &start.lblTellMore})
    EXPECT_EQ(text->Container(), &start.picMain) << text->Name();
  Next();
  auto& warnings = Page<ctlSyncWarnings>(2);
  EXPECT_EQ(warnings.lblStepname.Container(), &warnings.picMain);
  EXPECT_EQ(warnings.lblShortExpl.Container(), &warnings.picMain);
  EXPECT_EQ(warnings.picMain.Width(), warnings.Width());
}

TEST_F(SyncWizWorld, NextAndBackFollowTheStepTable) {
  frmSyncWiz& w = wizard(ScriptedPages);
  // The prefix page skips itself, as it does for a mail folder.
  Scripted(7).do_actions = [](frmSyncWiz&) { return kxSkipStep; };
  Open();
  EXPECT_EQ(w.CurrentStep(), 0);
  EXPECT_EQ(Scripted(0).asked, 0);  // a plain start asks the welcome nothing
  EXPECT_EQ(Scripted(0).Visible(), true);
  Next();
  EXPECT_EQ(w.CurrentStep(), 2);  // the resync welcome is not in this run
  // Five clicks go 3, 4, 5, 6 and then 10: row 7 answers with a skip, and 8 and 9 are not active
  // in a plain run.
  for (int i = 0; i < 5; ++i) Next();
  EXPECT_EQ(w.CurrentStep(), 10);
  // The skip has cleared the flag. The Back that follows walks over the row and sets it again,
  // which is why the page is asked a second time on the way forward.
  EXPECT_FALSE(w.StepActive(7));
  Back();
  EXPECT_EQ(w.CurrentStep(), 6);
  EXPECT_TRUE(w.StepActive(7));
  Next();
  EXPECT_EQ(Scripted(7).asked, 2);  // asked again after the Back over it
  EXPECT_EQ(w.CurrentStep(), 10);

  // A page answering 2 switches the next step off.
  Scripted(10).allow_next = [](frmSyncWiz&) { return kxSkipNextStep; };
  Next();
  // Row 11 was switched off by the answer and rows 12 and 13 belong to a resync, so the walk ends
  // at 14 without asking row 11.
  EXPECT_EQ(w.CurrentStep(), 14);
  EXPECT_EQ(Scripted(11).asked, 0);
  EXPECT_FALSE(On(w.cmdBack));
  Next();
  EXPECT_EQ(w.CurrentStep(), 15);
  // cmdNext_Click switches Back on before the step is activated, which undoes what step 14 did to
  // it.
  EXPECT_TRUE(On(w.cmdBack));
  Back();
  EXPECT_EQ(w.CurrentStep(), 14);
  Next();
  Next();
  EXPECT_EQ(w.CurrentStep(), 16);

  // Yes at the next-folder step: the next folder begins at the folder page.
  w.AdvancedMode = true;
  w.SyncFolders = {s_.calendar};
  w.AltFld = s_.calendar;
  w.AltFldNameOnOther = "Team";
  w.SubFlds = true;
  w.SyncComputers = {pc2_};
  w.SyncROcomps = std::vector<bool>{true};
  // Does what a Yes does on the next-folder page. SyncNextFolder clears the answers while the page
  // is being left, and cmdNext_Click then sees the flag and goes to row 4.
  Scripted(16).allow_next = [](frmSyncWiz& f) {
    f.SyncNextFolder(true);
    return kxShowNext;
  };
  Next();
  EXPECT_EQ(w.CurrentStep(), 4);
  // Step 16 had switched Cancel off; step 4 is where it comes on again.
  EXPECT_TRUE(On(w.cmdCancel));
  EXPECT_TRUE(w.SyncFolders.empty());
  EXPECT_TRUE(w.AltFld.IsNothing());
  EXPECT_EQ(w.AltFldNameOnOther, "");
  EXPECT_FALSE(w.SubFlds);
  EXPECT_TRUE(w.SyncComputers.empty());
  EXPECT_FALSE(w.SyncROcomps.has_value());
  // The mode outlives the folder, while the answers checked above belong to one folder and are
  // gone.
  EXPECT_TRUE(w.AdvancedMode);
  // Row 7 had been skipped for the previous folder and is open again for the new one.
  EXPECT_TRUE(w.StepActive(7));
}

// Back from the computers lands on the prefixes with a calendar, on the
// name with a mail folder, which has no prefix page.
TEST_F(SyncWizWorld, BackFromTheComputersLandsOnTheLastPageShown) {
  // One appointment keeps the warning about an empty folder away. The Inbox needs no item because
  // its sub-folders count as content.
  AddAppointments(s_.calendar, 1);
  struct Row {
    ol::mapi::Folder folder;
    std::vector<int16_t> steps;
    int16_t back;
  } rows[] = {{s_.calendar, {5, 6, 7, 10}, 7}, {s_.inbox, {5, 6, 10}, 6}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.folder.Name());
    frmSyncWiz& w = Open({row.folder}, &frmSyncWiz::StartWithSubFlds);
    std::vector<int16_t> steps{w.CurrentStep()};
    // The limit of six steps ends the loop if the wizard never reaches the computers, so a fault
    // shows as a wrong list and not as an endless loop.
    while (w.CurrentStep() != 10 && steps.size() < 6) {
      Next();
      steps.push_back(w.CurrentStep());
    }
    EXPECT_EQ(steps, row.steps);
    Back();
    EXPECT_EQ(w.CurrentStep(), row.back);
    w.Unload();
    // The next row needs a wizard of its own, since the folder and the entry are set before it is
    // shown.
    wizard_.reset();
  }
}

TEST_F(SyncWizWorld, TheFinishPageTellsOfTheAdvancedMode) {
  frmSyncWiz& w = wizard();
  // Loading runs Form_Load without a shown window. The page can then be shown alone, with no walk
  // through the steps before it.
  w.Load();
  auto& page = Page<ctlSyncFinish>(17);
  for (const bool advanced : {true, false}) {
    w.AdvancedMode = advanced;
    page.Visible(true);
    EXPECT_EQ(page.lblExpl.Caption(), Text(advanced ? 983 : 128)) << advanced;
    // Hidden again so that the next round is a real change to visible and runs the show handler.
    page.Visible(false);
  }
  w.Unload();
}

// Closing runs every step of the clean-up even after one fails: the flag is
// cleared and monitoring on again, each failure reported.
TEST_F(SyncWizWorld, ClosingRunsEveryStepEvenAfterOneFails) {
  frmSyncWiz& w = Open();
  w.OnFldSyncReady([] { Raise(5, "a subscriber"); });
  sink_->fail_on = "FldOperationReady";
  // Both values are put in the wrong state by hand, so the checks after the unload can pass only
  // if the last clean-up step ran.
  g().gbCreatingSyncData = true;
  g().gbMonitoring = false;
  // Two steps fail, the message to the add-in and the subscriber, and each shows its own error
  // box.
  ui_.AnswerMsgBox(forms::vbOK);
  ui_.AnswerMsgBox(forms::vbOK);
  w.Unload();
  EXPECT_FALSE(g().gbCreatingSyncData);
  EXPECT_TRUE(g().gbMonitoring);
  EXPECT_THAT(LogWith("frmSyncWiz.Form_Unload"), SizeIs(2));
}

TEST_F(SyncWizWorld, TheEntriesStartWhereTheOpenerAsks) {
  {
    // A start with sub-folders on an empty folder warns and still goes on.
    const ol::mapi::Folder empty = s_.calendar.Folders().Add("Empty");
    // The box comes up while the form loads, so its answer is queued before Open.
    ui_.On("frmMessage").Click("cmdOk");
    frmSyncWiz& w = Open({empty}, &frmSyncWiz::StartWithSubFlds);
    EXPECT_THAT(Boxes(), ElementsAre(Text(1068, "Empty")));
    EXPECT_EQ(w.CurrentStep(), 5);
    EXPECT_FALSE(On(w.cmdBack));
    EXPECT_THAT(LogWith("frmSyncWiz.Form_load: wizard starts with subfolder step"), Not(IsEmpty()));
    w.Unload();
    wizard_.reset();
  }
  {
    // Adding computers to a folder known as "Team" on the partners.
    SyncWith(s_.tasks, *pc2_);
    mon().GetFldWrapper(s_.tasks, false)->AltFldNameOnOther("Team");
    frmSyncWiz& w = Open({s_.tasks}, &frmSyncWiz::StartWithComputers);
    // Both answers come from the folder's wrapper. The opener passed nothing but the folder.
    EXPECT_EQ(w.AltFldNameOnOther, "Team");
    EXPECT_EQ(w.AltFld.EntryID(), s_.tasks.EntryID());
    EXPECT_FALSE(w.StepActive(16));
    // Loading asks for step 5, the tasks folder makes that page skip itself, and the name page is
    // the next active row.
    EXPECT_EQ(w.CurrentStep(), 6);  // no sub-folder question for tasks
    // A further call must not open the next-folder step again. The entry with computers is
    // remembered in its own flag, which rules that row.
    w.SetControls();
    EXPECT_FALSE(w.StepActive(16));
    w.Unload();
    wizard_.reset();
  }
  {
    // A resync refuses an empty calendar and would switch Next off, so it gets one item first.
    AddAppointments(s_.calendar, 1);
    frmSyncWiz& w = Open({s_.calendar}, &frmSyncWiz::StartWithReSync);
    EXPECT_TRUE(w.IsReSync());
    EXPECT_EQ(w.CurrentStep(), 1);
    EXPECT_FALSE(On(w.cmdBack));
    EXPECT_TRUE(On(w.cmdNext));
    EXPECT_THAT(LogWith("frmSyncWiz.Form_load: wizard starts with resync step"), SizeIs(1));
    EXPECT_FALSE(w.StepActive(0) || w.StepActive(4) || w.StepActive(16));
    // These are the rows that stay off in a plain start.
    for (int16_t s : {1, 8, 9, 12, 13}) EXPECT_TRUE(w.StepActive(s)) << s;
  }
}

TEST_F(SyncWizWorld, TheWarningsPageFollowsItsSettingAndTheModeItsOption) {
  frmSyncWiz& w = wizard();
  w.Load();
  auto& page = Page<ctlSyncWarnings>(2);
  struct Row {
    int32_t stored;  // -1: missing
    int32_t answer;
  } rows[] = {{-1, kxShowStep}, {1, kxShowStep}, {0, kxSkipStep}, {2, kxSkipStep}};
  for (const Row& r : rows) {
    if (r.stored == -1)
      g().registry->DeleteValueNameDataPair(kHkcu, g().settingsKey, "ShowDlgFldSync");
    else
      g().registry->SetLongValue(kHkcu, g().settingsKey, "ShowDlgFldSync", r.stored);
    // A missing value counts as a wish to see the page. Of the stored values 1 shows it, while 0
    // and 2 skip it.
    EXPECT_EQ(page.DoActions(), r.answer) << r.stored;
  }
  g().registry->DeleteValueNameDataPair(kHkcu, g().settingsKey, "ShowDlgFldSync");
  page.AllowNextStep();
  // With the box unticked nothing is stored, and -1 is what reading a missing value gives. With
  // the box ticked a 0 is written, the value that makes DoActions skip the page next time.
  EXPECT_EQ(g().registry->GetLongValue(kHkcu, g().settingsKey, "ShowDlgFldSync", true), -1);
  page.chkShow.Value(forms::vbChecked);
  page.AllowNextStep();
  EXPECT_EQ(g().registry->GetLongValue(kHkcu, g().settingsKey, "ShowDlgFldSync", true), 0);

  // Two stores may hold top-level folders of one name; with one store
  // there is no second to tell of.
  g().goRDOSession = w_.Session();
  page.Visible(true);
  EXPECT_TRUE(page.lblTopLevel.Visible());
  EXPECT_TRUE(page.lblTMtoplevel.Visible());
  page.Visible(false);
  // Closing the archive leaves a single store, so the two texts about top-level folders go while
  // the one about the backup stays.
  w_.User().CloseStore(s_.archive);
  page.Visible(true);
  EXPECT_FALSE(page.lblTopLevel.Visible());
  EXPECT_FALSE(page.lblTMtoplevel.Visible());
  EXPECT_TRUE(page.lblBackup.Visible());
  page.Visible(false);
  g().goRDOSession.reset();

  auto& mode = Page<ctlSyncMode>(3);
  mode.Visible(true);
  EXPECT_FALSE(mode.lblDisable.Visible());
  mode.optAdvanced.Value(true);
  EXPECT_TRUE(mode.lblDisable.Visible());
  mode.AllowNextStep();
  EXPECT_TRUE(w.AdvancedMode);
  // The option itself keeps its value while the page is hidden. It is the warning beside it that
  // starts hidden on each show.
  mode.Visible(false);
  mode.Visible(true);  // shown anew: the warning is hidden again
  EXPECT_FALSE(mode.lblDisable.Visible());
  mode.optStandard.Value(true);
  mode.AllowNextStep();
  EXPECT_FALSE(w.AdvancedMode);
}

TEST_F(SyncWizWorld, TheFolderPageRefusesAHeaderLineAndTellsOfAnAlternativeName) {
  frmSyncWiz& w = Open();
  Next();
  Next();
  Next();
  ASSERT_EQ(w.CurrentStep(), 4);
  auto& page = Page<ctlSyncFolders>(4);
  forms::ListBox& list = page.lstFldSingle;
  ASSERT_TRUE(list.Visible());
  // Nothing is selected yet, and Next comes on with the first real folder.
  EXPECT_FALSE(On(w.cmdNext));
  int32_t header = -1;
  // Header lines are the rows whose item data is 0. The first one is taken, and -1 would mean that
  // the list has none.
  for (int32_t row = 0; row < list.ListCount() && header < 0; ++row)
    if (list.ItemData(row) == 0) header = row;
  ASSERT_GE(header, 0);
  list.ListIndex(header);
  EXPECT_EQ(list.ListIndex(), -1);  // deselected again
  ui_.On("frmMessage").Click("cmdOk");
  // The deselected header leaves no choice, so the page tells so with text 121 and stays.
  EXPECT_EQ(page.AllowNextStep(), kxDoNotShowNext);
  Select(list, "Calendar");
  EXPECT_TRUE(On(w.cmdNext));
  ui_.On("frmMessage").Click("cmdOk");  // the calendar is empty: told, and on
  EXPECT_EQ(page.AllowNextStep(), kxShowNext);
  // The two boxes in order: nothing chosen, then the empty calendar. The second one informs and
  // does not hold the person back.
  EXPECT_THAT(Boxes(), ElementsAre(Text(121), Text(1068, "Calendar")));
  ASSERT_EQ(w.SyncFolders.size(), 1u);
  EXPECT_EQ(w.SyncFolders[0].Name(), "Calendar");
  EXPECT_THAT(LogWith("ctlSyncFolders.AllowNextStep: selected folder is:  Calendar"),
              Not(IsEmpty()));

  // Advanced mode chooses several: header lines are ignored, and nothing
  // is told per folder.
  w.AdvancedMode = true;
  // The page chooses between its two lists when it is shown, so a change of mode needs a hide and
  // a show to take effect.
  page.Visible(false);
  page.Visible(true);
  forms::ListBox& multi = page.LstFldMulti;
  ASSERT_TRUE(multi.Visible());
  EXPECT_FALSE(list.Visible());
  for (int32_t row = 0; row < multi.ListCount(); ++row) {
    const std::string name = Trim(multi.List(row).substr(3, 22));
    // The header lines are selected on purpose along with the two folders, to see that they do not
    // end up among the chosen ones.
    if (multi.ItemData(row) == 0 || name == "Inbox" || name == "Tasks") multi.Selected(row, true);
  }
  EXPECT_EQ(page.AllowNextStep(), kxShowNext);
  EXPECT_EQ(Names(w.SyncFolders), (std::vector<std::string>{"Tasks", "Inbox"}));  // list order
  // Still the two boxes from before: the empty Tasks folder is not reported when several are
  // chosen.
  EXPECT_EQ(Boxes().size(), 2u);

  // A calendar known on a partner by another name: both texts, and on.
  w.AdvancedMode = false;
  page.Visible(false);
  page.Visible(true);
  // The folder's origin names the partner by its ID, so the page needs the computers to turn L002
  // into HOME.
  g().goComputers = std::make_shared<clsComputers>(g());
  g().goComputers->Computers() = {pc2_, pc3_};
  // With an item in the calendar the warning about an empty folder stays away, and the one box
  // left is about the other name.
  AddAppointments(s_.calendar, 1);
  mon().GetFldWrapper(s_.calendar, false)->SetHiddenMsgValue("OrgFldInfo", "Kalender%$L002");
  Select(list, "Calendar");
  ui_.On("frmMessage").Click("cmdOk");
  EXPECT_EQ(page.AllowNextStep(), kxShowNext);
  // Both texts stand in one box with an empty line between them, which is why a single answer was
  // queued.
  EXPECT_EQ(Boxes().back(), Text(1194, "Calendar", "Kalender", "HOME") + "\r\n\r\n" +
                                Text(1195, "Kalender", "HOME"));
  g().goComputers.reset();
}

TEST_F(SyncWizWorld, AFolderListThatCannotBeFilledLeavesTheWaitTextAndNextOff) {
  frmSyncWiz& w = wizard();
  w.Load();
  auto& page = Page<ctlSyncFolders>(4);
  // A store closed under its wrapped folders: the folders cannot be
  // listed.
  s_.archive.IPMRootFolder().Folders().Add("Old mail");
  mon().CreateWrappersForStore(s_.archive, false);
  // The wrappers made just before still point into this store, so listing them now runs into an
  // error.
  w_.User().CloseStore(s_.archive);
  // The listing's failure and the page's, each shown.
  ui_.AnswerMsgBox(forms::vbOK);
  ui_.AnswerMsgBox(forms::vbOK);
  // Switched on beforehand, so that finding it off later is the page's doing and not the state it
  // started in.
  w.cmdNext.Enabled(true);
  page.Visible(true);
  // The wait text is what remains when the filling fails: the list stays hidden and Next off, so
  // no folder can be chosen from a list that is not complete.
  EXPECT_TRUE(page.lblWait.Visible());
  EXPECT_EQ(page.lblWait.Caption(), Text(509));
  EXPECT_FALSE(page.lstFldSingle.Visible());
  EXPECT_FALSE(On(w.cmdNext));
  EXPECT_THAT(LogWith("ctlSyncFolders.Show"), Not(IsEmpty()));
  ui_.AnswerMsgBox(forms::vbOK);  // monitoring, started again, meets the closed store
  w.Unload();
}

TEST_F(SyncWizWorld, TheSubFolderPageAsksByFolderKind) {
  frmSyncWiz& w = wizard();
  w.Load();
  auto& page = Page<ctlSyncSubFlds>(5);
  struct Row {
    ol::mapi::Folder folder;
    int32_t answer;
  } rows[] = {{s_.inbox, kxShowStep},
              {s_.calendar, kxShowStep},
              {s_.contacts, kxSkipStep},
              {s_.tasks, kxSkipStep},
              {s_.notes, kxSkipStep}};
  for (const Row& r : rows) {
    w.SyncFolders = {r.folder};
    // Mail asks about sub-folders and a calendar about past appointments. For the other kinds
    // there is nothing to ask and the page skips itself.
    EXPECT_EQ(page.DoActions(), r.answer) << r.folder.Name();
  }
  w.SyncFolders = {s_.inbox, s_.calendar};
  // The question is about one folder, so two folders skip the page even though each of them alone
  // would show it.
  EXPECT_EQ(page.DoActions(), kxSkipStep);

  // A mail folder without mail sub-folders cannot take the box.
  w.SyncFolders = {s_.sent};
  page.DoActions();
  page.Visible(true);
  EXPECT_EQ(page.lblExplain.Caption(), Text(494, s_.sent.Name()));
  // The page is shown all the same, with a text of its own for this case, but the box cannot be
  // ticked.
  EXPECT_FALSE(page.chkChoice.Enabled());
  page.Visible(false);

  // The calendar, unsynced contacts: 500 items no warning, 501 the warning.
  g().goContactsFld = s_.contacts;
  g().goCalendarFld = s_.calendar;
  w.SyncFolders = {s_.calendar};
  // Exactly 500 items is the last count without the warning. The single item added further down
  // brings it to 501 and the text appears.
  AddAppointments(s_.calendar, 500);
  page.DoActions();
  page.Visible(true);
  EXPECT_THAT(page.lblExplain2.Caption(), Not(HasSubstr(Text(834))));
  EXPECT_TRUE(page.lblCntsFirst.Visible());
  EXPECT_EQ(page.lblCntsFirst.Caption(), Text(273));
  // The low byte of such a colour value is red, so this is pure red.
  EXPECT_EQ(page.lblCntsFirst.ForeColor(), 0x0000FFu);
  page.Visible(false);
  AddAppointments(s_.calendar, 1);
  page.chkChoice.Value(forms::vbChecked);
  page.Visible(true);
  EXPECT_THAT(page.lblExplain2.Caption(), HasSubstr(Text(834)));
  page.AllowNextStep();
  // The same box serves two answers. For a calendar it goes into PastAppointments, and SubFlds
  // stays as it was.
  EXPECT_TRUE(w.PastAppointments);
  EXPECT_FALSE(w.SubFlds);
}

TEST_F(SyncWizWorld, TheNamePageRefillsFromTheWrapperAndKeepsPathCharactersOut) {
  SyncWith(s_.calendar, *pc2_);
  const std::shared_ptr<clsFolder> wrapper = mon().GetFldWrapper(s_.calendar, false);
  wrapper->AltFldNameOnOther("Family");
  frmSyncWiz& w = wizard();
  w.Load();
  w.SyncFolders = {s_.calendar};
  auto& page = Page<ctlSyncAltName>(6);
  EXPECT_EQ(page.DoActions(), kxShowStep);
  page.Visible(true);
  EXPECT_EQ(page.txtAltFldName.Text(), "Family");
  // Each key as the box's KeyPress lets it through.
  std::string typed;
  for (char c : std::string(" Te\\a/m#\x01 ")) {
    // Goes through unsigned char so that a character above 127 would not become a negative key
    // code.
    int32_t key = static_cast<unsigned char>(c);
    page.txtAltFldName.OnKeyPress(key);
    // The handler gets the key by reference and sets it to 0 to swallow it. Here the backslash,
    // the slash, the # and the control character go, and the letters and blanks stay.
    if (key != 0) typed.push_back(static_cast<char>(key));
  }
  page.txtAltFldName.Text(typed);
  EXPECT_EQ(page.txtAltFldName.Text(), " Team ");
  page.AllowNextStep();
  // The blanks at both ends may be typed but are cut off when the answer is taken: " Team "
  // becomes "Team".
  EXPECT_EQ(w.AltFldNameOnOther, "Team");
  EXPECT_EQ(w.AltFld.EntryID(), s_.calendar.EntryID());
  page.Visible(false);
  page.Visible(true);  // the stored name again, not the one typed
  EXPECT_EQ(page.txtAltFldName.Text(), "Family");
  page.txtAltFldName.Text("");
  page.AllowNextStep();
  // An emptied box is a valid answer and clears the name taken before.
  EXPECT_EQ(w.AltFldNameOnOther, "");

  w.SyncFolders = {s_.calendar, s_.tasks};
  // One name cannot serve two folders, so the page is passed over. Below, advanced mode skips it
  // for a single folder as well.
  EXPECT_EQ(page.DoActions(), kxSkipStep);
  w.SyncFolders = {s_.calendar};
  w.AdvancedMode = true;
  EXPECT_EQ(page.DoActions(), kxSkipStep);
}

TEST_F(SyncWizWorld, ThePrefixButtonSwitchesOnTheAppointmentPrefixes) {
  frmSyncWiz& w = wizard();
  w.Load();
  auto& page = Page<ctlSyncPrefix>(7);
  struct Row {
    ol::mapi::Folder folder;
    int32_t answer;
  } rows[] = {{s_.calendar, kxShowStep}, {s_.tasks, kxShowStep}, {s_.inbox, kxSkipStep},
              {s_.contacts, kxSkipStep}, {s_.notes, kxSkipStep}, {s_.journal, kxSkipStep}};
  for (const Row& r : rows) {
    w.SyncFolders = {r.folder};
    // Appointments and tasks can carry a prefix in their subject; the other kinds skip the page.
    EXPECT_EQ(page.DoActions(), r.answer) << r.folder.Name();
  }
  w.SyncFolders = {s_.tasks};
  // Kept for comparison: the page is shown for a tasks folder, yet accepting must leave the task
  // prefix as it is.
  const bool task_prefix = g().settings.PrefixTaskNew;
  page.Visible(true);
  // Cancelling the prefix window comes first, so the unchanged text and setting can be seen before
  // OK changes both.
  ui_.On("frmPrefixes").Click("cmdCancel");
  page.cmdPrefix.Value(true);
  EXPECT_EQ(page.lblAddPrefixes.Caption(), Text(957));
  EXPECT_FALSE(g().settings.PrefixAppNew);
  ui_.On("frmPrefixes").Click("cmdOK");
  page.cmdPrefix.Value(true);
  EXPECT_TRUE(g().settings.PrefixAppNew);
  EXPECT_TRUE(g().settings.PrefixAppUpd);
  EXPECT_EQ(g().settings.PrefixTaskNew, task_prefix);
  // The two settings are written to the registry too, not just changed in memory.
  EXPECT_EQ(g().registry->GetLongValue(kHkcu, g().settingsKey, "PrefixAppNew", true), 1);
  EXPECT_EQ(g().registry->GetLongValue(kHkcu, g().settingsKey, "PrefixAppUpd", true), 1);
  EXPECT_EQ(page.lblAddPrefixes.Caption(), Text(1085));
  EXPECT_EQ(page.lblAddPrefixes.ForeColor(), 0x0000FFu);
}

TEST_F(SyncWizWorld, TheComputerPagesProposeAskAndRefuse) {
  SyncWith(s_.calendar, *pc2_);
  frmSyncWiz& w = wizard();
  w.Load();
  w.SyncFolders = {s_.calendar};
  auto& page = Page<ctlSyncComputers>(10);
  ASSERT_EQ(page.DoActions(), kxShowStep);
  forms::ListBox& list = page.lstSyncs;
  ASSERT_EQ(list.ListCount(), 2);
  EXPECT_EQ(list.List(0), "SY LAPTOP");
  // LAPTOP already syncs this calendar and is marked SY but not proposed. HOME does not sync it
  // yet and comes selected.
  EXPECT_FALSE(list.Selected(0));
  EXPECT_EQ(list.List(1), "   HOME");
  EXPECT_TRUE(list.Selected(1));
  EXPECT_TRUE(page.cmdDeselect.Enabled());

  // Ticking the synced LAPTOP and answering No leaves only HOME.
  list.Selected(0, true);
  ui_.On("frmMessage").Click("cmdCancel");
  EXPECT_EQ(page.AllowNextStep(), kxShowNext);
  ASSERT_EQ(w.SyncComputers.size(), 1u);
  EXPECT_EQ(w.SyncComputers[0]->Name(), "HOME");
  // The No takes the tick away as well, so the list shows what was really taken.
  EXPECT_FALSE(list.Selected(0));
  // Nothing left after the No: the page stays.
  list.Selected(0, true);
  list.Selected(1, false);
  // Two answers are needed. The No takes LAPTOP out, and since HOME was unticked nothing is left,
  // which brings up the second box.
  ui_.On("frmMessage").Click("cmdCancel");
  ui_.On("frmMessage").Click("cmdOk");
  EXPECT_EQ(page.AllowNextStep(), kxDoNotShowNext);
  EXPECT_THAT(Boxes(), ElementsAre(Text(1067), Text(1067), Text(121)));
  // A refused Next leaves the answer of the last accepted one in place, here HOME.
  EXPECT_EQ(w.SyncComputers.size(), 1u);
  // Yes keeps the synced computer.
  list.Selected(0, true);
  ui_.On("frmMessage").Click("cmdOk");
  EXPECT_EQ(page.AllowNextStep(), kxShowNext);
  EXPECT_EQ(w.SyncComputers.size(), 1u);
  EXPECT_EQ(w.SyncComputers[0]->Name(), "LAPTOP");
  // Advanced mode never asks.
  w.AdvancedMode = true;
  EXPECT_EQ(page.AllowNextStep(), kxShowNext);
  // Four boxes up to now: three questions about the synced computer and one about an empty choice.
  // The advanced run added none.
  EXPECT_EQ(Boxes().size(), 4u);
  w.AdvancedMode = false;

  // The read-only page: LAPTOP read-only there already, HOME not.
  pc2_->SyncAppFolders(";PC10001#;");
  w.SyncComputers = {pc2_, pc3_};
  auto& ro = Page<ctlSyncReadOnly>(11);
  ASSERT_EQ(ro.DoActions(), kxShowStep);
  // The # behind the folder's ID in LAPTOP's list makes it read-only there, which the page shows
  // with RO and a tick.
  EXPECT_EQ(ro.lstSyncs.List(0), "RO LAPTOP");
  EXPECT_TRUE(ro.lstSyncs.Selected(0));
  EXPECT_EQ(ro.lstSyncs.List(1), "   HOME");
  ui_.On("frmMessage").Click("cmdCancel");
  EXPECT_EQ(ro.AllowNextStep(), kxDoNotShowNext);
  EXPECT_EQ(Boxes().back(), Text(1192));
  // A No unticks the row and keeps the page open, and no flags are handed to the wizard.
  EXPECT_FALSE(ro.lstSyncs.Selected(0));
  EXPECT_FALSE(w.SyncROcomps.has_value());
  ro.lstSyncs.Selected(1, true);
  ui_.On("frmMessage").Click("cmdOk");
  EXPECT_EQ(ro.AllowNextStep(), kxShowNext);
  // The flags stand in the order of SyncComputers: LAPTOP is false because its tick was removed,
  // and HOME is true.
  EXPECT_EQ(w.SyncROcomps, (std::vector<bool>{false, true}));
  w.SyncFolders = {s_.inbox};
  EXPECT_EQ(ro.DoActions(), kxSkipStep);
  w.SyncFolders = {s_.calendar, s_.tasks};
  EXPECT_EQ(ro.DoActions(), kxSkipStep);

  // One partner: nothing to deselect.
  g().gaComputers = {pc3_};
  w.SyncFolders = {s_.calendar};
  // DoActions fills the list anew from the current partners, so the change made just before is
  // seen.
  page.DoActions();
  EXPECT_EQ(list.ListCount(), 1);
  EXPECT_FALSE(page.cmdDeselect.Enabled());
}

TEST_F(SyncWizWorld, TheFtpNoticeShowsOnlyForFtpWithLanComputers) {
  frmSyncWiz& w = wizard();
  w.Load();
  auto& page = Page<ctlSyncCnfComp>(15);
  auto pc4 = std::make_shared<clsComputer>(g());
  pc4->Name("CLOUD");
  pc4->ConnectMode(1);
  auto pc5 = std::make_shared<clsComputer>(g());
  pc5->Name("OFFICE");
  pc5->ConnectMode(0);
  auto both = std::make_shared<clsComputer>(g());
  both->Name("BOTH");
  both->ConnectMode(2);
  auto peer = std::make_shared<clsComputer>(g());
  peer->Name("PEER");
  peer->ConnectMode(3);
  // The expected text names the FTP computer first and then the LAN one, with an empty line
  // between.
  const std::string one = Text(933, "CLOUD", "CLOUD") + "\r\n\r\n" + Text(934, "LAPTOP", "LAPTOP");
  struct Row {
    PartnerList comps;
    int32_t answer;
    std::string text;
  } rows[] = {
      {{pc4}, kxSkipStep, ""},
      {{pc2_, pc3_}, kxSkipStep, ""},
      {{pc2_, pc4}, kxShowStep, one},
      {{pc2_, pc4, pc5, pc3_}, kxShowStep, one + "\r\n\r\n" + Text(935)},
      {{pc4, both, peer}, kxSkipStep, ""},
  };
  for (const Row& r : rows) {
    w.SyncComputers = r.comps;
    // The notice needs a partner of mode 1 together with one of mode 0. Modes 2 and 3 beside an
    // FTP partner do not bring it up.
    ASSERT_EQ(page.DoActions(), r.answer) << r.comps.size();
    if (r.answer != kxShowStep) continue;
    page.Visible(true);
    // With three LAN computers just the first is named, and text 935 is added for the rest.
    EXPECT_EQ(page.lblExplain.Caption(), r.text);
    page.Visible(false);
  }
  // Logged when the page decides to show itself, so the two showing rows give two lines and the
  // skipped ones none.
  EXPECT_EQ(LogWith("ctlSyncCnfComp.DoActions: folder is synced with an FTP comp AND one or more "
                    "LAN comps: message shown")
                .size(),
            2u);
}

TEST_F(SyncWizWorld, TheDataPageShowsItsResultOnceAndStartsNothingOnBack) {
  AddAppointments(s_.calendar, 3);
  frmSyncWiz& w = Open({s_.calendar}, &frmSyncWiz::StartWithSubFlds);
  ASSERT_EQ(w.CurrentStep(), 5);
  Next();  // 6
  Next();  // 7
  Next();  // 10
  Next();  // 11
  ASSERT_EQ(w.CurrentStep(), 11);
  Next();  // 14
  ASSERT_EQ(w.CurrentStep(), 14);
  RunJob();
  // Changed after the job has ended, so the data still went over the LAN. The mix of routes is
  // there just to make step 15 appear.
  pc3_->ConnectMode(1);  // HOME through the FTP server: the notice follows
  auto& prep = Page<ctlSyncPrepData>(14);
  EXPECT_EQ(prep.lblReady.Caption(), Text(495, Text(454, "Calendar")));
  // This is the tall form of the result box. With the error panel it is 2050 high.
  EXPECT_EQ(prep.txtResult.Height(), 3020);
  EXPECT_EQ(prep.txtResult.Top(), 1380);
  EXPECT_TRUE(prep.txtResult.Visible());
  EXPECT_FALSE(prep.lblErrors.Visible());
  // Noted before the Back, so a second run would show as one more begin message or as more files.
  const size_t begun = LogWith("SYNBEG message sent").size();
  const std::vector<std::string> sent = Messages("LAPTOP");
  Next();
  ASSERT_EQ(w.CurrentStep(), 15);
  Back();
  EXPECT_EQ(w.CurrentStep(), 14);
  // The wizard still counts the same folder run, so the page shows its stored result and makes no
  // new job.
  EXPECT_FALSE(g().goCreateSyncData);
  EXPECT_EQ(LogWith("SYNBEG message sent").size(), begun);
  EXPECT_EQ(Messages("LAPTOP"), sent);
  EXPECT_EQ(prep.lblReady.Caption(), Text(495, Text(454, "Calendar")));
  EXPECT_TRUE(On(w.cmdNext));
  // cmdBack_Click switches Back on for this step before showing it; the page's show handler puts
  // it off again.
  EXPECT_FALSE(On(w.cmdBack));
  EXPECT_FALSE(On(w.cmdCancel));
  EXPECT_EQ(sent.front(), "SYNBEG");
  EXPECT_EQ(sent.back(), "SYNEND");
  // The close box after the result closes as Finish does.
  EXPECT_TRUE(w.UserCloseBox());
  EXPECT_FALSE(w.IsLoaded());
}

TEST_F(SyncWizWorld, CancelAndTheCloseBoxAskWhileTheDataIsPrepared) {
  // Twenty items keep the job busy long enough for the clicks below to meet it while it runs.
  AddAppointments(s_.calendar, 20);
  frmSyncWiz& w = Open({s_.calendar}, &frmSyncWiz::StartWithSubFlds);
  Next();
  Next();
  Next();
  Next();
  Next();
  ASSERT_EQ(w.CurrentStep(), 14);
  ASSERT_TRUE(g().goCreateSyncData);
  // No: the job runs on, on this step.
  ui_.On("frmMessage").Click("cmdCancel");
  w.cmdCancel.Value(true);
  ui_.On("frmMessage").Click("cmdCancel");
  // The return value tells that the close box could be used, not that the window closed. The next
  // check shows it is still loaded.
  EXPECT_TRUE(w.UserCloseBox());
  EXPECT_TRUE(w.IsLoaded());
  EXPECT_EQ(w.CurrentStep(), 14);
  EXPECT_THAT(Boxes(), ElementsAre(Text(489), Text(489)));
  ASSERT_TRUE(g().goCreateSyncData);
  EXPECT_FALSE(g().goCreateSyncData->Ready());
  // Yes: the job is cancelled and the wizard closes.
  const std::shared_ptr<clsCreateSyncData> job = g().goCreateSyncData;
  ui_.On("frmMessage").Click("cmdOk");
  EXPECT_TRUE(w.UserCloseBox());
  EXPECT_FALSE(w.IsLoaded());
  // A cancelled job counts as ready too, so the flag alone does not tell success from cancelling;
  // the log line does.
  EXPECT_TRUE(job->Ready());
  EXPECT_THAT(LogWith("ctlSyncPrepData.CancelSyncing: creating of Sync data canceled by the user"),
              Not(IsEmpty()));
  EXPECT_THAT(LogWith("clsCreateSyncData.SetReady: Sync DATA creation has been cancelled"),
              Not(IsEmpty()));
  EXPECT_FALSE(g().goCreateSyncData);
  EXPECT_FALSE(g().gbCreatingSyncData);
}

TEST_F(SyncWizWorld, AWizardClosedByCodeWhilePreparingCancelsTheJob) {
  AddAppointments(s_.calendar, 20);
  frmSyncWiz& w = Open({s_.calendar}, &frmSyncWiz::StartWithSubFlds);
  // Five clicks pass 6, 7, 10 and 11 and arrive at the data page, which starts the job.
  for (int i = 0; i < 5; ++i) Next();
  ASSERT_EQ(w.CurrentStep(), 14);
  const std::shared_ptr<clsCreateSyncData> job = g().goCreateSyncData;
  ASSERT_TRUE(job);
  // No answer is queued, because unloading by code does not ask as the close box does. The job
  // still has to be stopped.
  w.Unload();
  EXPECT_TRUE(job->Ready());
  EXPECT_FALSE(g().goCreateSyncData);
  EXPECT_THAT(LogWith("clsCreateSyncData.SetReady: Sync DATA creation has been cancelled"),
              Not(IsEmpty()));
  EXPECT_FALSE(g().gbCreatingSyncData);
}

TEST_F(SyncWizWorld, AnAdvancedRunIsReadyWhenItsPageAppearsAndAnErrorShowsThePanel) {
  AddAppointments(s_.calendar, 2);
  frmSyncWiz& w = wizard();
  w.Load();
  w.SyncFolders = {s_.calendar};
  w.SyncComputers = {pc2_};
  w.AdvancedMode = true;
  auto& prep = Page<ctlSyncPrepData>(14);
  prep.Visible(true);
  // No RunJob is needed here. In advanced mode the job has already ended and been let go when the
  // show returns.
  EXPECT_FALSE(g().goCreateSyncData);
  EXPECT_TRUE(On(w.cmdNext));
  EXPECT_FALSE(On(w.cmdCancel));
  EXPECT_TRUE(prep.lblReady.Visible());
  prep.Visible(false);

  // The job's report with errors.
  g().techSupportURL = "help.example.org/support";
  // Called directly in the job's place, since the method is all a job knows of the page.
  prep.SyncReady(true, "line 1\r\nline 2");
  EXPECT_EQ(prep.lblReady.Caption(), Text(325));
  EXPECT_EQ(prep.lblErrors.Caption(), Text(496, "PC1_sync.log"));
  EXPECT_TRUE(prep.lblErrors.Visible());
  EXPECT_EQ(prep.lblTechSupport.Caption(), "help.example.org/support");
  // The label shows the address as stored, while the link gets a scheme put before it. An address
  // that brings its own scheme is left alone.
  EXPECT_EQ(prep.SupportAddress(), "http://help.example.org/support");
  // The box is 970 lower than without errors, which makes room for the error panel.
  EXPECT_EQ(prep.txtResult.Height(), 2050);
  EXPECT_EQ(prep.txtResult.Text(), "line 1\r\nline 2");
  g().techSupportURL = "https://help.example.org/";
  EXPECT_EQ(prep.SupportAddress(), "https://help.example.org/");
  g().techSupportURL.clear();
  EXPECT_THAT(prep.SupportAddress(), HasSubstr(g().makerWebSite));

  // Nothing to prepare: the panel, Back and Next off; a Yes then only logs.
  w.SyncNextFolder(true);
  // SyncNextFolder has emptied the folder list and raised the run number. The page therefore tries
  // a new run and finds no folder to prepare.
  w.SyncComputers = {pc2_};
  // The earlier result had switched Cancel off. It is put on so that the check below tells whether
  // the failure leaves it alone.
  w.cmdCancel.Enabled(true);
  ui_.AnswerMsgBox(1);  // the error shown
  prep.Visible(true);
  EXPECT_EQ(prep.lblReady.Caption(), Text(325));
  EXPECT_FALSE(On(w.cmdNext));
  EXPECT_FALSE(On(w.cmdBack));
  EXPECT_TRUE(On(w.cmdCancel));
  EXPECT_THAT(LogWith("ctlSyncPrepData.Show"), Not(IsEmpty()));
  ui_.On("frmMessage").Click("cmdOk");  // Yes
  // With no job running the answer is still True, so the wizard may close.
  EXPECT_TRUE(prep.CancelSyncing());
  EXPECT_THAT(LogWith("ctlSyncPrepData.CancelSyncing: creating of Sync data canceled by the user"),
              Not(IsEmpty()));
}

// ---------------------------------------------------------------------------
// Resync

TEST_F(SyncWizWorld, TheResyncWelcomeRefusesAnEmptyFolderAndAnAlternativeName) {
  struct Row {
    std::string what;
    int appointments;
    std::string org_info;
    std::string warning;
    bool next;
  } rows[] = {
      {"empty", 0, "", Text(1068, "Calendar"), false},
      {"alternative name", 1, "Kalender%$L001",
       Text(1194, "Calendar", "Kalender", "LAPTOP") + "\r\n\r\n" + Text(1195, "Kalender", "LAPTOP"),
       false},
      {"plain", 0, "", Text(1111), true},
  };
  // The partner named by its ID in the folder's origin.
  g().goComputers = std::make_shared<clsComputers>(g());
  g().goComputers->Computers() = {pc2_, pc3_};
  for (const Row& row : rows) {
    // Items stay in the calendar from row to row. The last row adds none and still passes, because
    // the appointment of the second is there.
    AddAppointments(s_.calendar, row.appointments);
    mon().GetFldWrapper(s_.calendar, false)->SetHiddenMsgValue("OrgFldInfo", row.org_info);
    frmSyncWiz& w = Open({s_.calendar}, &frmSyncWiz::StartWithReSync);
    auto& page = Page<ctlReSyncStart>(1);
    EXPECT_EQ(w.CurrentStep(), 1) << row.what;
    // A refused resync stays on its welcome with Next off, so closing is the one way out.
    EXPECT_EQ(On(w.cmdNext), row.next) << row.what;
    EXPECT_FALSE(On(w.cmdBack)) << row.what;
    EXPECT_EQ(page.lblWarning.Caption(), row.warning) << row.what;
    EXPECT_EQ(page.lblExplain.Visible(), row.next) << row.what;
    EXPECT_EQ(page.lblWarning3.Visible(), row.next) << row.what;
    // The folder's name is put in capitals for the headline.
    EXPECT_EQ(page.lblStepname.Caption(), Text(1107, "CALENDAR")) << row.what;
    w.Unload();
    wizard_.reset();
  }
  g().goComputers.reset();
  EXPECT_THAT(LogWith("ctlReSyncStart.DoActions: folder Calendar is empty! Resync is not possible"),
              SizeIs(1));
}

TEST_F(SyncWizWorld, MergeOrEmptyAndANewFolderIDAreTheLastChoiceMade) {
  // The calendar synced with LAPTOP and HOME, OFFICE syncing only the
  // contacts; HOME comes first among the partners.
  auto office = std::make_shared<clsComputer>(g());
  office->Name("OFFICE");
  office->ConnectMode(0);
  SyncWith(s_.contacts, *office);
  SyncWith(s_.calendar, *pc2_);
  // HOME takes over LAPTOP's list and so syncs the calendar under the same folder ID.
  pc3_->SyncAppFolders(pc2_->SyncAppFolders());
  // HOME is put first to tell the partners' order from the order in which they were set up. OFFICE
  // stands between them and must not be picked for the calendar.
  g().gaComputers = {pc3_, office, pc2_};
  AddAppointments(s_.calendar, 2);
  frmSyncWiz& w = Open({s_.calendar}, &frmSyncWiz::StartWithReSync);
  // The warnings, the mode, past appointments, the name and the prefixes
  // as for a first sync.
  for (int i = 0; i < 8 && w.CurrentStep() < 8; ++i) Next();
  // Stops here because the loop above may also end on its limit of eight clicks.
  ASSERT_EQ(w.CurrentStep(), 8);
  auto& how = Page<ctlReSyncHow>(8);
  EXPECT_TRUE(how.rbMerge.Value());
  EXPECT_FALSE(how.lblBackup.Visible());
  how.rbEmpty.Value(true);
  EXPECT_TRUE(how.lblBackup.Visible());
  Next();
  EXPECT_TRUE(w.CleanUpFld);
  Back();
  ASSERT_EQ(w.CurrentStep(), 8);
  how.rbMerge.Value(true);
  EXPECT_FALSE(how.lblBackup.Visible());
  // The second pass through the page overwrites the answer of the first, and the log keeps one
  // line for each choice.
  Next();
  EXPECT_FALSE(w.CleanUpFld);
  EXPECT_THAT(LogWith("ctlReSyncHow.AllowNextStep: folder will be merged"), SizeIs(1));
  EXPECT_THAT(
      LogWith("ctlReSyncHow.AllowNextStep: user wants to empty the folder on the target computers"),
      SizeIs(1));

  ASSERT_EQ(w.CurrentStep(), 9);
  auto& id = Page<ctlReSyncID>(9);
  EXPECT_EQ(id.lblID.Caption(), mon().GetFldID(s_.calendar));
  EXPECT_EQ(id.lblID.Left(), id.lblFolderID.Left() + id.lblFolderID.Width());
  EXPECT_EQ(id.chkFolderID.Caption(), Text(1133) + " ");
  // Ticked and unticked before Next, so it is the state on leaving that counts and not the first
  // click.
  id.chkFolderID.Value(forms::vbChecked);
  id.chkFolderID.Value(forms::vbUnchecked);
  EXPECT_EQ(id.AllowNextStep(), kxShowNext);
  EXPECT_FALSE(w.ResyncID);
  id.chkFolderID.Value(forms::vbChecked);
  Next();
  EXPECT_TRUE(w.ResyncID);
  // The computers are every one the folder is synced with, in the
  // partners' order: the page is passed over.
  EXPECT_FALSE(w.StepActive(10));
  // OFFICE is missing since it does not sync the calendar. The skipped page has filled in the
  // other two itself.
  ASSERT_EQ(w.SyncComputers.size(), 2u);
  EXPECT_EQ(w.SyncComputers[0]->Name(), "HOME");
  EXPECT_EQ(w.SyncComputers[1]->Name(), "LAPTOP");
  EXPECT_GT(w.CurrentStep(), 10);
  w.Unload();
}

TEST_F(SyncWizWorld, AdvancedModeSkipsMergeOrEmptyAndKeepsItsValue) {
  AddAppointments(s_.calendar, 1);
  frmSyncWiz& w = wizard();
  w.SyncFolders = {s_.calendar};
  w.StartWithReSync();
  w.Load();
  w.AdvancedMode = true;
  // Set by hand before the page is asked, once true and once false, to see that skipping writes
  // neither value.
  w.CleanUpFld = true;
  EXPECT_EQ(Page<ctlReSyncHow>(8).DoActions(), kxSkipStep);
  EXPECT_TRUE(w.CleanUpFld);
  w.CleanUpFld = false;
  EXPECT_EQ(Page<ctlReSyncHow>(8).DoActions(), kxSkipStep);
  EXPECT_FALSE(w.CleanUpFld);
  w.AdvancedMode = false;
  EXPECT_EQ(Page<ctlReSyncHow>(8).DoActions(), kxShowStep);
  // The backup folder is named without the sync marker.
  s_.contacts.Name("Contacts (SY)");
  w.SyncFolders = {s_.contacts};
  auto& how = Page<ctlReSyncHow>(8);
  // The name is put into the texts on showing, so the page is hidden and shown again after the
  // change of folder.
  how.Visible(false);
  how.Visible(true);
  // The marker and the blank before it are cut off and the ending is added: "Contacts (SY)"
  // becomes "Contacts_Backup".
  EXPECT_EQ(how.lblBackup.Caption(), Text(1106, "Contacts_Backup"));
  EXPECT_EQ(how.lblShortExpl.Caption(), Text(1102, "CONTACTS"));
  w.Unload();
}

TEST_F(SyncWizWorld, ManyWaitingFilesAreListedAndDeletedForTheRowsComputerOnly) {
  KeepSyncLog();
  AddAppointments(s_.calendar, 1);
  const fs::path out = tmp_.path() / "PC1/C/Temp/Out";
  const auto put = [&](const std::string& comp, int n) {
    for (int i = 1; i <= n; ++i) {
      char name[16];
      // Six digits, a dot and three letters need eleven bytes with the closing zero, so the buffer
      // is large enough for these numbers.
      std::snprintf(name, sizeof name, "%06d.txt", i);
      std::ofstream(out / comp / name) << "x";
    }
  };
  // With the z_ file below this makes 37 waiting files. The notes file is not counted and has to
  // survive the deletion.
  put("LAPTOP", 36);
  std::ofstream(out / "LAPTOP" / "z_PC10001.txt") << "x";
  std::ofstream(out / "LAPTOP" / "notes.txt") << "mine";
  put("HOME", 35);
  std::ofstream(out / "HOME" / "notes.txt") << "mine";
  std::ofstream(out / "HOME" / "readme.doc") << "mine";

  frmSyncWiz& w = wizard();
  w.SyncFolders = {s_.calendar};
  w.StartWithReSync();
  w.Load();
  auto& page = Page<ctlReSyncFiles>(12);
  // 35 message files are not many.
  w.SyncComputers = {g().gaComputers[1]};
  // HOME's directory holds 37 files as well, but two of them are not messages. That leaves 35, and
  // the page starts to show at 36.
  EXPECT_EQ(page.DoActions(), kxSkipStep);
  // A second partner of the same first twenty letters keeps its files.
  auto twin = std::make_shared<clsComputer>(g());
  twin->Name("LAPTOP");
  twin->ConnectMode(0);
  twin->SavePathLAN("C:\\Temp\\Out\\TWIN");
  fs::create_directories(out / "TWIN");
  put("TWIN", 40);
  w.SyncComputers = {g().gaComputers[0], g().gaComputers[1], twin};
  ASSERT_EQ(page.DoActions(), kxShowStep);
  ASSERT_EQ(page.lstComps.ListCount(), 2);
  // The name is padded to twenty characters before the count, so both rows begin alike and differ
  // only in their number.
  EXPECT_EQ(page.lstComps.List(0), "LAPTOP              37 " + Text(1123));
  EXPECT_EQ(page.lstComps.List(1), "LAPTOP              40 " + Text(1123));
  EXPECT_THAT(LogWith("ctlResSyncFiles.DoActions: 37 files in path C:\\Temp\\Out\\LAPTOP"),
              SizeIs(1));
  EXPECT_FALSE(page.cmdDelete.Enabled());
  page.lstComps.Selected(0, true);
  EXPECT_TRUE(page.cmdDelete.Enabled());
  page.cmdDelete.Value(true);
  EXPECT_EQ(page.lstComps.List(0), "LAPTOP              " + Text(1124));
  EXPECT_EQ(page.lstComps.List(1), "LAPTOP              40 " + Text(1123));
  // After the deletion the row is unticked and the button goes off, as it needs a ticked row.
  EXPECT_FALSE(page.lstComps.Selected(0));
  EXPECT_FALSE(page.cmdDelete.Enabled());
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(out / "LAPTOP"))
    left.push_back(e.path().filename().string());
  EXPECT_THAT(left, ElementsAre("notes.txt"));
  // The partner of the same name keeps its forty files, which shows that the row leads to its
  // computer and not to the first one with that name.
  EXPECT_EQ(std::distance(fs::directory_iterator(out / "TWIN"), fs::directory_iterator()), 40);
  EXPECT_EQ(std::distance(fs::directory_iterator(out / "HOME"), fs::directory_iterator()), 37);
  EXPECT_THAT(SyncLog(), Contains(HasSubstr("RESYNC wizard: all files will be deleted in folder "
                                            "C:\\Temp\\Out\\LAPTOP")));
  // On a LAN server only the server's folder counts: a partner now reached
  // through the FTP server, or whose messages wait in the local queue, is
  // never listed.
  fs::create_directories(out / "QUEUE");
  put("QUEUE", 40);
  auto ftp = std::make_shared<clsComputer>(g());
  ftp->Name("FTPPC");
  ftp->ConnectMode(1);
  ftp->SavePathLAN("C:\\Temp\\Out\\LAPTOP");
  ftp->SavePathFTPlocal("C:\\Temp\\Out\\QUEUE");
  w.SyncComputers = {ftp};
  EXPECT_EQ(page.DoActions(), kxSkipStep);
  twin->SavePathLANlocal("C:\\Temp\\Out\\QUEUE");
  // Now the twin's messages wait in the local queue. Its forty files there must not count while a
  // server is used.
  g().gbLocalModeLAN = true;
  w.SyncComputers = {twin};
  EXPECT_EQ(page.DoActions(), kxSkipStep);
  g().gbLocalModeLAN = false;
  // Peer-to-peer the partner's own folder always counts.
  g().gbCSmode = false;
  twin->SavePathP2P("C:\\Temp\\Out\\TWIN");
  EXPECT_EQ(page.DoActions(), kxShowStep);
  g().gbCSmode = true;
  // A partner whose folder cannot be written is reported; the rows before
  // it stay.
  auto broken = std::make_shared<clsComputer>(g());
  broken->Name("BROKEN");
  broken->ConnectMode(0);
  // Without a folder the check of this partner fails with an error box. The twin's row, made
  // before it, must remain.
  broken->SavePathLAN("");
  w.SyncComputers = {twin, broken};
  ui_.AnswerMsgBox(forms::vbOK);
  EXPECT_EQ(page.DoActions(), kxShowStep);
  EXPECT_EQ(page.lstComps.ListCount(), 1);
  EXPECT_THAT(LogWith("ctlResSyncFiles.DoActions"), Contains(HasSubstr("error#")));
  EXPECT_THAT(LogWith("ctlResSyncFiles.DoActions"), Contains(HasSubstr("978")));
  w.Unload();
}

TEST_F(SyncWizWorld, AFileThatCannotBeDeletedStopsItsRowAndNoLinkIsFollowed) {
  AddAppointments(s_.calendar, 1);
  const fs::path out = tmp_.path() / "PC1/C/Temp/Out";
  for (const char* comp : {"LAPTOP", "HOME"})
    for (int i = 1; i <= 36; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%06d.txt", i);
      std::ofstream(out / comp / name) << "x";
    }
  // LAPTOP's folder holds a link named as a message file; HOME a message
  // file that cannot be deleted.
  const fs::path elsewhere = tmp_.path() / "elsewhere.txt";
  std::ofstream(elsewhere) << "not ours";
  fs::create_symlink(elsewhere, out / "LAPTOP" / "000099.txt");
  // Read-only for its owner, which the simulated computer treats as a file that cannot be deleted.
  fs::permissions(out / "HOME" / "000001.txt", fs::perms::owner_read);

  frmSyncWiz& w = wizard();
  w.SyncFolders = {s_.calendar};
  w.StartWithReSync();
  w.Load();
  auto& page = Page<ctlReSyncFiles>(12);
  w.SyncComputers = {pc2_, pc3_};
  ASSERT_EQ(page.DoActions(), kxShowStep);
  ASSERT_EQ(page.lstComps.ListCount(), 2);
  // The link has a message file's name but is not counted, so the number is 36 and not 37.
  EXPECT_EQ(page.lstComps.List(0), "LAPTOP              36 " + Text(1123));
  page.lstComps.Selected(0, true);
  page.lstComps.Selected(1, true);
  ui_.AnswerMsgBox(forms::vbOK);  // the failure shown
  page.cmdDelete.Value(true);
  EXPECT_EQ(page.lstComps.List(0), "LAPTOP              " + Text(1124));
  // The row keeps its old text after the failure, while LAPTOP's row before it was finished
  // normally.
  EXPECT_EQ(page.lstComps.List(1), "HOME                36 " + Text(1123));
  EXPECT_THAT(LogWith("ctlResSyncFiles.cmdDelete_Click"), Contains(HasSubstr("error#")));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(out / "LAPTOP"))
    left.push_back(e.path().filename().string());
  EXPECT_THAT(left, ElementsAre("000099.txt"));
  EXPECT_TRUE(fs::is_symlink(out / "LAPTOP" / "000099.txt"));
  // The target is unchanged and the link itself still stands, so the deletion neither followed it
  // nor removed it.
  EXPECT_EQ(os::testing::ReadFile(elsewhere), "not ours");
  EXPECT_TRUE(fs::exists(out / "HOME" / "000001.txt"));
  // The rights are given back so that the temporary directory can be cleared afterwards.
  fs::permissions(out / "HOME" / "000001.txt", fs::perms::owner_all);
  w.Unload();
}

TEST_F(SyncWizWorld, OnlyThisProgramsMessageFilesCountAsWaiting) {
  // Accepted are exactly six digits with one of three endings, and names that begin with z_, in
  // capitals or small letters.
  for (const char* name : {"000001.txt", "123456.msg", "999999.RTF", "z_PC10001.txt", "Z_x"})
    EXPECT_TRUE(ctlReSyncFiles::IsMessageFile(name)) << name;
  // These fail by one detail each: a digit too few or too many, another ending, a letter among the
  // digits, a z without its underscore, or something after the ending.
  for (const char* name :
       {"notes.txt", "12345.txt", "1234567.txt", "000001.doc", "00000a.txt", "z", "000001.txt.bak"})
    EXPECT_FALSE(ctlReSyncFiles::IsMessageFile(name)) << name;
}

TEST_F(SyncWizWorld, TheDuplicatesPageRemovesOnceAndTellsWhatItFound) {
  KeepSyncLog();
  frmSyncWiz& w = wizard();
  w.SyncFolders = {s_.calendar};
  w.StartWithReSync();
  w.Load();
  auto& page = Page<ctlRemoveDups>(13);
  ASSERT_EQ(page.DoActions(), kxShowStep);
  page.Visible(true);
  EXPECT_FALSE(page.lblWarning.Visible());
  EXPECT_FALSE(page.lblBusy.Visible());
  page.cmdRemDups.Value(true);
  EXPECT_EQ(page.lblBusy.Caption(), Text(1044, "Calendar"));
  EXPECT_TRUE(page.lblWarning.Visible());
  // The removal runs once per wizard, so the button stays off even though nothing was found.
  EXPECT_FALSE(page.cmdRemDups.Enabled());
  EXPECT_TRUE(On(w.cmdNext));
  EXPECT_TRUE(On(w.cmdBack));
  EXPECT_THAT(LogWith("ctlRemoveDups.cmdRemDups_Click: 0 duplicates found"), SizeIs(1));
  const auto sync_log =
      testing::ReadLines(pc_, g().logFolder + "\\" + g().computerName + "_sync.log", true);
  EXPECT_THAT(
      sync_log,
      Contains(HasSubstr("RESYNC wizard removed 0 duplicate items found in folder Calendar")));
  // Shown again: the warning goes, the result and the button stay.
  page.Visible(false);
  page.Visible(true);
  EXPECT_FALSE(page.lblWarning.Visible());
  EXPECT_EQ(page.lblBusy.Caption(), Text(1044, "Calendar"));
  EXPECT_FALSE(page.cmdRemDups.Enabled());
  w.Unload();
  // A new wizard is needed for a second removal, because the page of the first keeps its button
  // off.
  wizard_.reset();

  // One duplicate appointment: what was removed.
  for (int i = 0; i < 2; ++i)
    w_.NewItem(s_.calendar)
        .Set("Subject", "Call")
        .Set("Location", "Room 7")
        .Set("Start", Variant(Date::FromParts(2030, 3, 7, 12, 0)))
        .Set("End", Variant(Date::FromParts(2030, 3, 7, 13, 0)))
        .Save();
  {
    frmSyncWiz& again = wizard();
    again.SyncFolders = {s_.calendar};
    again.StartWithReSync();
    again.Load();
    auto& dups = Page<ctlRemoveDups>(13);
    dups.DoActions();
    dups.Visible(true);
    dups.cmdRemDups.Value(true);
    // Of two equal appointments one counts as the duplicate, so one is removed and one remains.
    EXPECT_EQ(dups.lblBusy.Caption(), Text(1045, "1"));
    EXPECT_THAT(SyncLog(), Contains(HasSubstr("RESYNC wizard removed 1 duplicate items found in "
                                              "folder Calendar")));
    EXPECT_EQ(s_.calendar.Items().Count(), 1);
    again.Unload();
    wizard_.reset();
  }

  // A removal that fails: the person goes on or back, the button stays off.
  frmSyncWiz& failed = wizard();
  failed.SyncFolders = {s_.calendar};
  failed.StartWithReSync();
  failed.Load();
  auto& dups = Page<ctlRemoveDups>(13);
  dups.DoActions();
  dups.Visible(true);
  // The monitor is held here while the global is emptied, which makes the removal fail. It goes
  // back before the unload, which starts monitoring again.
  const std::shared_ptr<clsFolderMonitor> monitor = g().gofldmon;
  g().gofldmon.reset();
  ui_.AnswerMsgBox(forms::vbOK);  // the failure shown
  dups.cmdRemDups.Value(true);
  g().gofldmon = monitor;
  // The failure must not trap the person on this page, so both ways out are on again after the
  // error.
  EXPECT_TRUE(On(failed.cmdNext));
  EXPECT_TRUE(On(failed.cmdBack));
  EXPECT_FALSE(dups.cmdRemDups.Enabled());
  EXPECT_THAT(LogWith("ctlRemoveDups.cmdRemDups_Click"), Contains(HasSubstr("error#")));
  failed.Unload();
}

TEST_F(SyncWizWorld, DuplicateNotesAreDeletedAndThePageSaysSo) {
  g().goNoteProc = std::make_shared<clsNoteProcessor>(g());
  // Set by this test itself, along with the note processor, and both are let go again at its end.
  g().goRDOSession = w_.Session();
  for (int i = 0; i < 3; ++i)
    w_.NewItem(s_.notes)
        .Set("Subject", "Call")
        .Set("Body", "Call")
        .Set("Color", Variant(int32_t{3}))
        .Save();
  frmSyncWiz& w = wizard();
  w.SyncFolders = {s_.notes};
  w.StartWithReSync();
  w.Load();
  auto& page = Page<ctlRemoveDups>(13);
  page.DoActions();
  page.Visible(true);
  page.cmdRemDups.Value(true);
  // Three equal notes leave one and remove two. Notes get a text of their own, 1047, where
  // appointments had 1045.
  EXPECT_EQ(page.lblBusy.Caption(), Text(1047, "2"));
  EXPECT_EQ(s_.notes.Items().Count(), 1);
  w.Unload();
  g().goNoteProc.reset();
  g().goRDOSession.reset();
}

}  // namespace
}  // namespace tov
