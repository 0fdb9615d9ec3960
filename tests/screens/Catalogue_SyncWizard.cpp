// The folder-sync wizard at each step of a plain start and of a resync.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/computers/clsComputer.h"
#include "engine/control/OutlookConnection.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsManager.h"
#include "engine/control/kxTimers.h"
#include "engine/folders/Folders_testing.h"
#include "engine/items/mail/clsMailProcessor.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/syncdata/clsCreateSyncData.h"
#include "engine/wizards/ReSyncPages.h"
#include "engine/wizards/SyncWizPages.h"
#include "engine/wizards/ctlSyncPrepData.h"
#include "engine/wizards/frmSyncWiz.h"
#include "engine/wizards/frmSyncWiz_testing.h"
#include "platform/core/Text.h"
#include "platform/ol/Mapi.h"
#include "platform/ol/ObjectModel.h"
#include "platform/ol/Outlook.h"
#include "tests/screens/Catalogue.h"

namespace tov::screens {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kWizardInbox = 6;
constexpr int32_t kWizardCalendar = 9;
constexpr int32_t kContacts = 10;
constexpr const char* kFolderID = "PC1000001";

// The profile the wizard lists: the personal folders and an archive, so
// that the wizard warns about two top-level folders. Made once a machine
// and kept, with the folders the scenes add.
ol::mapi::Session LogOn(os::Machine& machine) {
  ol::Outlook& outlook = ol::Outlook::Of(machine);
  if (!outlook.HasProfile("Outlook")) {
    outlook.CreateProfile("Outlook");
    const std::shared_ptr<ol::ProfileStore> ps = outlook.Profile("Outlook");
    ps->AddStore("Personal Folders", 2, true);
    ps->AddStore("Archive", 1, false);
  }
  ol::mapi::Session session = ol::mapi::Session::Create(machine);
  session.Logon();
  return session;
}

struct SceneSpec {
  // The mail folder is synchronised with LAPTOP already (a resync).
  bool synced = false;
  // An FTP partner OFFICE joins the two on the LAN server.
  bool ftp_partner = false;
  // LAPTOP's folder on the server holds that many message files.
  int waiting_files = 0;
};

// PC1 as a person prepares folders on it: the session, the folder monitor,
// the partners LAPTOP and HOME on the LAN server, and the mail folder
// Projects under the Inbox (with Plans, Plans\2027 and Minutes). What it
// changes in the globals and the server's folders is put back when it goes;
// the profile keeps its folders for the next scene.
class Scene {
 public:
  Scene(SrvGlobals& g, const SceneSpec& spec) : g_(g), session_(LogOn(g.machine())) {
    Keep(g.goManager, g.gofldmon, g.goRDOSession, g.gaComputers, g.goProtProc, g.goMailProc,
         g.outlook, g.gbCSmode, g.geConnectMode, g.gbFldPrepEnabled, g.gbNoComps, g.gbInitReady,
         g.gbNoTLFldsIncluded, g.gbHasSyncFlds, g.gbCleaningUp, g.gbTerminating, g.compIDthis,
         g.gbMonMail, g.gbMonCal, g.gbMonCnts, g.gbMonTasks, g.gbMonJournal, g.gbMonNotes,
         g.goCalendarFld, g.goContactsFld, g.goInboxFld, g.gsInboxEntryID, g.gsCalendarEntryID,
         g.gsContactsEntryID, g.settings);
    g.gbCSmode = true;
    g.geConnectMode = 0;
    g.gbFldPrepEnabled = true;
    g.gbNoComps = false;
    g.gbInitReady = true;
    g.gbNoTLFldsIncluded = false;
    g.gbHasSyncFlds = true;
    g.compIDthis = "L000";
    g.gbMonMail = g.gbMonCal = g.gbMonCnts = g.gbMonTasks = true;
    g.gbMonJournal = g.gbMonNotes = false;

    g.goRDOSession = session_;
    if (!g.outlook)
      g.outlook = std::make_shared<OutlookConnection>(ol::Application::Open(g.machine()));
    const ol::mapi::Folder inbox = session_.GetDefaultFolder(kWizardInbox);
    calendar_ = session_.GetDefaultFolder(kWizardCalendar);
    g.goInboxFld = inbox;
    g.goCalendarFld = calendar_;
    g.goContactsFld = session_.GetDefaultFolder(kContacts);
    g.gsInboxEntryID = inbox.EntryID();
    g.gsCalendarEntryID = calendar_.EntryID();
    g.gsContactsEntryID = g.goContactsFld.EntryID();

    Folders(inbox);
    laptop_ = Partner("L001", "LAPTOP", 0);
    home_ = Partner("L002", "HOME", 0);
    g.gaComputers = {laptop_, home_};
    if (spec.ftp_partner) {
      office_ = Partner("L003", "OFFICE", 1);
      g.gaComputers.insert(g.gaComputers.begin(), office_);
    }
    g.goProtProc = std::make_shared<clsProtocolProc>(g);
    g.goMailProc = std::make_shared<clsMailProcessor>(g);

    monitor_ = std::make_shared<testing::TestFolderMonitor>(g);
    g.gofldmon = monitor_;
    Wrap();
    if (spec.synced) {
      monitor_->SetFolderID(projects_, kFolderID);
      laptop_->SyncAppFolders(std::string(";") + kFolderID + ";");
      laptop_->SyncCntFolders(std::string(";") + kFolderID + ";");
      Wrap();
    }

    // Message files left from an earlier run, waiting for LAPTOP.
    for (int i = 1; i <= spec.waiting_files; ++i) {
      std::ofstream(Native(laptop_->SavePathLAN()) /
                    (std::string(6 - std::to_string(i).size(), '0') + std::to_string(i) + ".txt"))
          << "SYNAPP\r\n";
    }
  }

  ~Scene() {
    if (g_.goCreateSyncData) g_.goCreateSyncData->UserCanceledSyncing();
    g_.goCreateSyncData.reset();
    // A cancelled job leaves its turn set: the next scene starts its own.
    g_.timers().KillTimerForProc("CreateSyncData");
    monitor_.reset();
    for (auto undo = undo_.rbegin(); undo != undo_.rend(); ++undo) (*undo)();
    laptop_.reset();
    home_.reset();
    office_.reset();
    for (const fs::path& dir : made_) fs::remove_all(dir);
  }

  const ol::mapi::Folder& projects() const { return projects_; }
  const ol::mapi::Folder& empty() const { return empty_; }
  const ol::mapi::Folder& calendar() const { return calendar_; }
  std::shared_ptr<clsComputer> laptop() const { return laptop_; }
  std::shared_ptr<clsComputer> home() const { return home_; }
  std::shared_ptr<clsComputer> office() const { return office_; }

 private:
  template <typename... T>
  void Keep(T&... fields) {
    (undo_.push_back([&field = fields, was = fields] { field = was; }), ...);
  }

  void Wrap() {
    for (const ol::mapi::Store& store : monitor_->GetIncludedStores())
      monitor_->CreateWrappersForStore(store, true);
  }

  // The person's mail folders, made on the first visit and kept, as a
  // profile keeps them.
  void Folders(const ol::mapi::Folder& inbox) {
    for (const ol::mapi::Folder& f : inbox.Folders())
      if (f.Name() == "Projects") projects_ = f;
    if (projects_.IsNothing()) {
      projects_ = inbox.Folders().Add("Projects");
      const ol::mapi::Folder plans = projects_.Folders().Add("Plans");
      plans.Folders().Add("2027");
      const ol::mapi::Folder minutes = projects_.Folders().Add("Minutes");
      for (const char* subject : {"Kick-off", "Budget 2027", "Planning review"})
        Mail(projects_, subject);
      Mail(plans, "Draft plan");
      Mail(minutes, "Minutes of the March meeting");
    }
    for (const ol::mapi::Folder& plans : projects_.Folders())
      for (const ol::mapi::Folder& f : plans.Folders())
        if (f.Name() == "2027") empty_ = f;
  }

  static void Mail(const ol::mapi::Folder& folder, const std::string& subject) {
    ol::mapi::Message item = folder.Items().Add();
    item.Subject(subject);
    item.Save();
  }

  fs::path Native(const std::string& path) const { return g_.machine().files().Resolve(path); }

  // A partner on the LAN server whose folder there is made for the scene.
  std::shared_ptr<clsComputer> Partner(const std::string& id, const std::string& name,
                                       int32_t mode) {
    auto comp = std::make_shared<clsComputer>(g_);
    comp->ID(id);
    comp->Name(name);
    comp->ConnectMode(mode);
    const std::string path = "C:\\Temp\\Out\\" + name;
    comp->SavePathLAN(path);
    const fs::path dir = Native(path);
    if (!fs::exists(dir)) {
      fs::create_directories(dir);
      made_.push_back(dir);
    }
    return comp;
  }

  SrvGlobals& g_;
  std::vector<std::function<void()>> undo_;
  ol::mapi::Session session_;
  std::shared_ptr<testing::TestFolderMonitor> monitor_;
  ol::mapi::Folder projects_, empty_, calendar_;
  std::shared_ptr<clsComputer> laptop_, home_, office_;
  std::vector<fs::path> made_;
};

// The wizard and the scene it shows, handed to the test as the form: the
// scene goes when the test lets go of the form, after the wizard.
struct Shot {
  std::unique_ptr<Scene> scene;
  std::shared_ptr<frmSyncWiz> wizard;
  ~Shot() {
    wizard.reset();
    scene.reset();
  }
};

using Act = std::function<void(Scene&, frmSyncWiz&)>;

struct Plan {
  SceneSpec scene;
  // The wizard opens at the step itself; else Next has brought it there.
  bool opens = false;
  // The wizard's answers and opening before it is shown.
  Act before;
  // What the person does on the page.
  Act person;
};

std::shared_ptr<forms::Form> Open(SrvGlobals& g, const Plan& plan, int16_t step) {
  auto shot = std::make_shared<Shot>();
  shot->scene = std::make_unique<Scene>(g, plan.scene);
  shot->wizard = std::make_shared<frmSyncWiz>(g);
  Scene& scene = *shot->scene;
  frmSyncWiz& wizard = *shot->wizard;
  if (plan.before) plan.before(scene, wizard);
  wizard.Window().Show();
  if (!plan.opens) frmSyncWizTesting::GoTo(wizard, step);
  // A page that passes its step on would show another page under its name.
  EXPECT_EQ(wizard.CurrentStep(), step) << "the wizard is at another step";
  if (plan.person) plan.person(scene, wizard);
  return std::shared_ptr<forms::Form>(shot, shot->wizard.get());
}

State Step(std::string name, int16_t step, Plan plan) {
  return {std::move(name), [step, plan](SrvGlobals& g) { return Open(g, plan, step); }};
}

template <typename P>
P& PageAt(frmSyncWiz& wizard, int16_t step) {
  return dynamic_cast<P&>(*wizard.Page(step));
}

void ChooseOne(Scene& s, frmSyncWiz& w) { w.SyncFolders = {s.projects()}; }
void ChooseCalendar(Scene& s, frmSyncWiz& w) { w.SyncFolders = {s.calendar()}; }
void ReSync(Scene& s, frmSyncWiz& w) {
  w.SyncFolders = {s.projects()};
  w.StartWithReSync();
}
void ReSyncWithPartners(Scene& s, frmSyncWiz& w) {
  ReSync(s, w);
  w.SyncComputers = {s.laptop(), s.home()};
}

// The person picks a folder by its name in the folder list.
void Pick(forms::ListBox& list, const std::string& name) {
  for (int32_t row = 0; row < list.ListCount(); ++row) {
    const std::string text = list.List(row);
    if (list.ItemData(row) != 0 && text.size() > 3 && Trim(text.substr(3, 22)) == name) {
      list.ListIndex(row);
      return;
    }
  }
  ADD_FAILURE() << name << " is not listed";
}

// The data page prepares the folder: shown while the job runs, or when it
// has reported.
State Preparing(std::string name, bool until_ready) {
  return Step(std::move(name), 14,
              {.before =
                   [](Scene& s, frmSyncWiz& w) {
                     w.SyncFolders = {s.projects()};
                     w.SubFlds = true;
                     w.SyncComputers = {s.laptop(), s.home()};
                   },
               .person =
                   [until_ready](Scene&, frmSyncWiz& w) {
                     auto& page = PageAt<ctlSyncPrepData>(w, 14);
                     EXPECT_TRUE(page.Preparing());
                     if (!until_ready) return;
                     // The job's turns come through the manager. Without the
                     // add-in the manager would clean the globals up as the
                     // wizard closes, so it is there only while the job runs.
                     SrvGlobals& g = w.g();
                     g.goManager = std::make_shared<clsManager>(g);
                     os::MessageLoop& loop = g.machine().loop();
                     for (int i = 0; i < 500 && g.goCreateSyncData; ++i) {
                       loop.DoEvents();
                       loop.Sleep(20);
                     }
                     g.goManager.reset();
                     EXPECT_FALSE(page.Preparing()) << "the sync-data job still runs";
                     EXPECT_TRUE(page.txtResult.Visible());
                   }});
}

}  // namespace

Group SyncWizard() {
  Group group;
  group.entries = {
      // Opened from a folder: at its sub-folders, and adding a computer to
      // a synchronised folder.
      {"frmSyncWiz",
       {Step("folder", 5,
             {.opens = true,
              .before =
                  [](Scene& s, frmSyncWiz& w) {
                    ChooseOne(s, w);
                    w.StartWithSubFlds();
                  }}),
        Step("addcomputer", 5,
             {.scene = {.synced = true},
              .opens = true,
              .before =
                  [](Scene& s, frmSyncWiz& w) {
                    ChooseOne(s, w);
                    w.StartWithComputers();
                  }})}},
      {"ctlSyncStart", {Step("", 0, {.opens = true})}},
      {"ctlSyncWarnings", {Step("", 2, {})}},
      {"ctlSyncMode",
       {Step("standard", 3, {}), Step("advanced", 3,
                                      {.person =
                                           [](Scene&, frmSyncWiz& w) {
                                             auto& page = PageAt<ctlSyncMode>(w, 3);
                                             page.optAdvanced.Value(true);
                                             EXPECT_TRUE(page.lblDisable.Visible());
                                           }})}},
      {"ctlSyncFolders",
       {Step("", 4,
             {.person =
                  [](Scene&, frmSyncWiz& w) {
                    Pick(PageAt<ctlSyncFolders>(w, 4).lstFldSingle, "Projects");
                  }})}},
      {"ctlSyncSubFlds",
       {Step("subfolders", 5,
             {.before = ChooseOne,
              .person =
                  [](Scene&, frmSyncWiz& w) {
                    PageAt<ctlSyncSubFlds>(w, 5).chkChoice.Value(forms::vbChecked);
                  }}),
        // The calendar before the contacts: the page asks for them first.
        Step("pastappointments", 5, {.before = ChooseCalendar})}},
      {"ctlSyncAltName",
       {Step("", 6,
             {.before = ChooseOne,
              .person =
                  [](Scene&, frmSyncWiz& w) {
                    PageAt<ctlSyncAltName>(w, 6).txtAltFldName.Text("Office projects");
                  }})}},
      {"ctlSyncPrefix", {Step("", 7, {.before = ChooseCalendar})}},
      {"ctlSyncComputers",
       {Step("plain", 10, {.before = ChooseOne}),
        Step("resync", 10, {.scene = {.synced = true}, .before = ReSync})}},
      {"ctlSyncReadOnly",
       {Step("", 11,
             {.before =
                  [](Scene& s, frmSyncWiz& w) {
                    ChooseCalendar(s, w);
                    w.SyncComputers = {s.laptop(), s.home()};
                  },
              .person =
                  [](Scene&, frmSyncWiz& w) {
                    PageAt<ctlSyncReadOnly>(w, 11).lstSyncs.Selected(1, true);
                  }})}},
      {"ctlSyncPrepData", {Preparing("running", false), Preparing("result", true)}},
      {"ctlSyncCnfComp",
       {Step("", 15,
             {.scene = {.ftp_partner = true},
              .before =
                  [](Scene& s, frmSyncWiz& w) {
                    ChooseOne(s, w);
                    w.SyncComputers = {s.office(), s.laptop(), s.home()};
                  }})}},
      {"ctlSyncAskNext", {Step("", 16, {.before = ChooseOne})}},
      {"ctlSyncFinish",
       {Step("standard", 17, {.before = ChooseOne}), Step("advanced", 17,
                                                          {.before =
                                                               [](Scene& s, frmSyncWiz& w) {
                                                                 ChooseOne(s, w);
                                                                 w.AdvancedMode = true;
                                                               }})}},
      {"ctlReSyncStart",
       {Step("", 1, {.scene = {.synced = true}, .opens = true, .before = ReSync}),
        // An empty folder cannot be resynchronised: no Next.
        Step("empty", 1,
             {.opens = true,
              .before =
                  [](Scene& s, frmSyncWiz& w) {
                    w.SyncFolders = {s.empty()};
                    w.StartWithReSync();
                  }})}},
      {"ctlReSyncHow",
       {Step("merge", 8, {.scene = {.synced = true}, .before = ReSync}),
        Step("empty", 8,
             {.scene = {.synced = true},
              .before = ReSync,
              .person =
                  [](Scene&, frmSyncWiz& w) {
                    auto& page = PageAt<ctlReSyncHow>(w, 8);
                    page.rbEmpty.Value(true);
                    EXPECT_TRUE(page.lblBackup.Visible());
                  }})}},
      {"ctlReSyncID", {Step("", 9, {.scene = {.synced = true}, .before = ReSync})}},
      {"ctlReSyncFiles",
       {Step("", 12,
             {.scene = {.synced = true, .waiting_files = ctlReSyncFiles::kManyFiles + 5},
              .before = ReSyncWithPartners})}},
      {"ctlRemoveDups",
       {Step("", 13, {.scene = {.synced = true}, .before = ReSyncWithPartners}),
        Step("done", 13,
             {.scene = {.synced = true},
              .before = ReSyncWithPartners,
              .person =
                  [](Scene&, frmSyncWiz& w) {
                    auto& page = PageAt<ctlRemoveDups>(w, 13);
                    page.cmdRemDups.Value(true);
                    EXPECT_TRUE(page.lblBusy.Visible());
                  }})}},
  };
  return group;
}

}  // namespace tov::screens
