// The options, maintenance, status and folder windows, and the host's
// property pages.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "addin/clsInterface.h"
#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/OutlookConnection.h"
#include "engine/dialogs/frmAdvancedOptions.h"
#include "engine/dialogs/frmCompare.h"
#include "engine/dialogs/frmCompareOptions.h"
#include "engine/dialogs/frmFTPOptions.h"
#include "engine/dialogs/frmFldProperties.h"
#include "engine/dialogs/frmMsgRemUpdates.h"
#include "engine/dialogs/frmOptions.h"
#include "engine/dialogs/frmProgressComp.h"
#include "engine/dialogs/frmProgressSync.h"
#include "engine/dialogs/frmRemDuplicates.h"
#include "engine/dialogs/frmRemoveIDs.h"
#include "engine/dialogs/frmRestoreOneOff.h"
#include "engine/folders/Folders_testing.h"
#include "lang/clsAddinLang.h"
#include "platform/forms/Ui.h"
#include "platform/ol/ObjectModel.h"
#include "platform/ol/Outlook.h"
#include "platform/ol/OutlookWorld_testing.h"
#include "platform/ol/PropertySheet.h"
#include "platform/os/Classes.h"
#include "platform/os/Machine.h"
#include "proppages/OCXglobals.h"
#include "proppages/PageClasses.h"
#include "proppages/ctlFolderSync.h"
#include "proppages/ctlQuenbyOptions.h"
#include "tests/screens/Catalogue.h"

namespace tov::screens {
namespace {

// Looks up text number nr in the add-in's language object, with a as the text's optional insert.
// Taking captions from there keeps the windows in step with the loaded language instead of fixed
// wording.
std::string ToolText(SrvGlobals& g, int16_t nr, const std::string& a = "") {
  return g.lang->GetStr(nr, a);
}

// What an entry changed around its window, put back when the window goes.
class Scope {
 public:
  Scope() = default;
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  ~Scope() {
    // Undo runs newest first. If one variable is set twice, say 1 to 2 and then 2 to 3, the steps
    // restore 2 and then 1; in the other order it would end at 2.
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) (*it)();
  }
  // Saves a copy of the present value before assigning the new one. The undo step holds var by
  // reference, so var must outlive this Scope; in practice that means the globals and their
  // settings, not locals of a fill function.
  template <typename T, typename V>
  void Set(T& var, V&& value) {
    undo_.push_back([&var, old = var] { var = old; });
    var = std::forward<V>(value);
  }
  // Queues an undo step for changes that are not plain assignments, such as an opened explorer or
  // a registered class. It takes its place in the same reverse order as the Set steps.
  void Then(std::function<void()> undo) { undo_.push_back(std::move(undo)); }

 private:
  std::vector<std::function<void()>> undo_;
};

// The window with its scope: the scope goes after the window.
struct Held {
  // Members are destroyed in reverse order of declaration, so form is released before scope puts
  // the globals back. Swapping the two lines would restore the globals while the window still uses
  // them.
  Scope scope;
  std::shared_ptr<forms::Form> form;
};

std::shared_ptr<forms::Form> Keep(const std::shared_ptr<Held>& held) {
  // The returned pointer points at the form but shares ownership of the whole Held. The caller
  // sees an ordinary form, and dropping the last copy destroys Held, which closes down the form
  // and then runs the undo steps.
  return std::shared_ptr<forms::Form>(held, held->form.get());
}

// Shown as its callers show it, nobody waiting.
template <typename F, typename Fill>
std::shared_ptr<forms::Form> Shown(SrvGlobals& g, Fill fill) {
  auto held = std::make_shared<Held>();
  // The form is constructed before fill runs, and fill runs before the window is shown. Globals
  // changed in fill therefore reach what the window reads on showing, but not what its constructor
  // has already read.
  auto frm = std::make_shared<F>(g);
  held->form = frm;
  fill(held->scope, *frm);
  g.ShowToviWindow(*frm, WindowWait::kNo, WindowOnTop::kBriefly);
  return Keep(held);
}

// What a reading run tells at its end: one partner read, one not reached.
std::string ReadingResult(SrvGlobals& g) {
  return ToolText(g, 334) + "\r\n\r\nPC2" + ToolText(g, 336, "3") + "\r\nPC3" + ToolText(g, 333) + "\r\n";
}

// The partners PC2 (over the LAN) and PC3 (LAN and FTP), client-server.
std::vector<std::shared_ptr<clsComputer>> Partners(Scope& s, SrvGlobals& g) {
  // The result is always PC2 first and PC3 second; FolderWorld picks them by index.
  auto pc2 = std::make_shared<clsComputer>(g);
  pc2->ID("L001");
  pc2->Name("PC2");
  pc2->ConnectModeForRun(0);
  auto pc3 = std::make_shared<clsComputer>(g);
  pc3->ID("L002");
  pc3->Name("PC3");
  pc3->ConnectModeForRun(2);
  const std::vector<std::shared_ptr<clsComputer>> both = {pc2, pc3};
  auto computers = std::make_shared<clsComputers>(g);
  // The collection and the g.gaComputers list hold the same two objects. A folder list set later
  // on a partner is therefore seen through either of them.
  computers->Computers() = both;
  s.Set(g.goComputers, computers);
  s.Set(g.gaComputers, both);
  s.Set(g.gbNoComps, false);
  s.Set(g.gbCSmode, true);
  s.Set(g.geConnectMode, int32_t{2});
  s.Set(g.gbHasSyncFlds, true);
  return both;
}

// ---------------------------------------------------------------------------
// Folders: a profile of the machine's own, made on first use, with a
// folder monitor logged on to it for the windows that list folders. The
// profile stays for the machine's life (Outlook keeps an opened profile
// open); what the globals hold goes back with each window.

constexpr const char* kProfile = "Screens";

class ScreensProfile {
 public:
  explicit ScreensProfile(os::Machine& machine) : machine_(machine) {}
  // The first call finds or creates the profile and caches it in ps_; later calls return the
  // cached one, so windows opened one after another share the same folders and items.
  const std::shared_ptr<ol::ProfileStore>& Store() {
    if (ps_) return ps_;
    ol::Outlook& outlook = ol::Outlook::Of(machine_);
    if (!outlook.HasProfile(kProfile)) outlook.CreateProfile(kProfile);
    ps_ = outlook.Profile(kProfile);
    // Only a profile without stores is filled, so an existing one keeps its content and does not
    // get a second set of folders.
    if (ps_->StoreCount() == 0) {
      const int personal = ps_->AddStore("Personal Folders", 2, true);
      const ol::StoreInfo& p = ps_->store(personal);
      // Default folder 6 is the number kInbox has below, so Projects becomes a subfolder of the
      // Inbox.
      ps_->CreateFolder(p.defaults.at(6), "Projects", 0, ol::kFolderGeneric, "screens");
      ps_->CreateFolder(p.defaults.at(10), "Family", 2, ol::kFolderGeneric, "screens");
    }
    return ps_;
  }

 private:
  os::Machine& machine_;
  std::shared_ptr<ol::ProfileStore> ps_;
};

// Outlook's own numbers for its default folders, as GetDefaultFolder expects them.
constexpr int32_t kDeletedItems = 3, kInbox = 6, kCalendar = 9, kTasks = 13;

// What FolderWorld hands back. The monitor and the partners are shared with the globals, so they
// stay alive through those after a caller drops this struct, until the Scope restores the globals.
struct Folders {
  ol::mapi::Session session;
  std::shared_ptr<testing::TestFolderMonitor> monitor;
  std::shared_ptr<clsComputer> pc2, pc3;
};

// The calendar synced with PC2 and, read-only, with PC3; the Inbox with
// PC2. Mail, calendar and tasks are monitored.
Folders FolderWorld(Scope& s, SrvGlobals& g) {
  const std::vector<std::shared_ptr<clsComputer>> partners = Partners(s, g);
  // Called for its effect: the profile has to exist before the session logs on to it by name.
  g.machine().Service<ScreensProfile>().Store();
  Folders f{ol::mapi::Session::Create(g.machine()), nullptr, partners[0], partners[1]};
  f.session.Logon(Variant(kProfile));
  s.Set(g.goRDOSession, std::optional<ol::mapi::Session>(f.session));
  s.Set(g.gsLogonProfile, std::string(kProfile));
  s.Set(g.gbMonMail, true);
  s.Set(g.gbMonCal, true);
  s.Set(g.gbMonTasks, true);
  s.Set(g.gbMonCnts, false);
  s.Set(g.gbMonNotes, false);
  s.Set(g.gbMonJournal, false);
  s.Set(g.gbFldPrepEnabled, true);
  s.Set(g.gbInitReady, true);
  s.Set(g.gbNoTLFldsIncluded, false);
  s.Set(g.gbLocalModeLAN, false);
  for (const auto& [number, id] : {std::pair{kCalendar, "PC10001"}, std::pair{kInbox, "PC10002"}}) {
    const ol::mapi::Folder folder = f.session.GetDefaultFolder(number);
    // The profile outlasts each window, so an earlier window may already have left its marker
    // here. Skipping the folder then keeps it at one marker item.
    if (!folder.HiddenItems().Item("TovimerFolderID").IsNothing()) continue;
    // The marker is a hidden item whose subject is the lookup name and whose body is the folder's
    // ID. The calendar gets PC10001 and the Inbox PC10002, and the partners' lists below refer to
    // the folders by these IDs.
    ol::mapi::Message item = folder.HiddenItems().Add(Variant("IPM.Note.Tovimer"));
    item.Subject("TovimerFolderID");
    item.Body(id);
    item.Save();
  }
  f.pc2->SyncAppFolders(";PC10001;");
  // IDs are enclosed in semicolons, and the # after an ID marks the folder read-only for that
  // partner. PC3 thus has the same calendar as PC2, but read-only, and no mail folder.
  f.pc3->SyncAppFolders(";PC10001#;");
  f.pc2->SyncMailFolders(";PC10002;");
  // The monitor and its folder wrappers come last, when the monitoring flags, the folder markers
  // and the partners' lists are all in place.
  f.monitor = std::make_shared<testing::TestFolderMonitor>(g);
  s.Set(g.gofldmon, std::shared_ptr<clsFolderMonitor>(f.monitor));
  for (const auto& store : f.monitor->GetIncludedStores())
    f.monitor->CreateWrappersForStore(store, true);
  return f;
}

// The host's window on the profile, its explorer showing the folder.
void Explorer(Scope& s, SrvGlobals& g, const Folders& f, int32_t folder) {
  auto outlook = std::make_shared<OutlookConnection>(ol::Application::Open(g.machine()));
  s.Set(g.outlook, outlook);
  s.Set(g.goOutl, outlook->Application());
  std::shared_ptr<ol::ProfileStore> ps = g.machine().Service<ScreensProfile>().Store();
  const ol::testing::User user(ps);
  const ol::Explorer explorer = user.OpenExplorer(f.session.GetDefaultFolder(folder));
  // Queued after the g.outlook and g.goOutl changes, so it runs before they are undone: the
  // explorer closes while the globals still hold this connection. The copy of ps keeps the store
  // alive until then.
  s.Then([ps, explorer]() mutable { ol::testing::User(ps).CloseExplorer(explorer); });
  // Lets events pending from opening the explorer be handled before the caller builds its window.
  g.machine().loop().DoEvents();
}

// The form receives only the globals, so the folder number reaches it through the explorer that
// shows that folder. The explorer must therefore be open before the form is made.
std::shared_ptr<forms::Form> FolderProperties(SrvGlobals& g, int32_t folder) {
  auto held = std::make_shared<Held>();
  const Folders f = FolderWorld(held->scope, g);
  Explorer(held->scope, g, f, folder);
  auto frm = std::make_shared<frmFldProperties>(g);
  held->form = frm;
  g.ShowToviWindow(*frm, WindowWait::kNo, WindowOnTop::kBriefly);
  return Keep(held);
}

// Unlike in Shown, fill runs after the window is up, so it can act on lists and options as a user
// would. The folder world is set up before the form is constructed.
template <typename F>
std::shared_ptr<forms::Form> FolderWindow(SrvGlobals& g, std::function<void(F&)> fill = nullptr) {
  auto held = std::make_shared<Held>();
  FolderWorld(held->scope, g);
  auto frm = std::make_shared<F>(g);
  held->form = frm;
  g.ShowToviWindow(*frm, WindowWait::kNo, WindowOnTop::kBriefly);
  if (fill) fill(*frm);
  return Keep(held);
}

// ---------------------------------------------------------------------------
// The host's property sheet with a page made through the class table; the
// page asks the add-in through its page class, which answers here.

class AnsweringInterface : public addin::clsInterface {
 public:
  AnsweringInterface(os::Machine& m, SrvGlobals& g, std::map<std::string, Variant> answers)
      : clsInterface(m), g_(g), answers_(std::move(answers)) {}
  // Fixed answers come first, then language texts: "LNG334" becomes number 334 and returns that
  // text. Digits must follow LNG, since stoi throws without them. Other names get an empty
  // Variant.
  Variant GetParam(const std::string& psParam) override {
    if (const auto it = answers_.find(psParam); it != answers_.end()) return it->second;
    if (psParam.starts_with("LNG"))
      return Variant(g_.lang->GetStr(static_cast<int16_t>(std::stoi(psParam.substr(3)))));
    return Variant();
  }
  // What the page sends back is dropped, so using the page changes neither the answers nor the
  // globals.
  void AcceptOCXparams(const std::string&, const Variant&) override {}

 private:
  SrvGlobals& g_;
  std::map<std::string, Variant> answers_;
};

// Placed and shown as the host shows its sheets.
std::shared_ptr<forms::Form> Sheet(SrvGlobals& g, const std::string& name,
                                   const std::string& caption, const char* page_class,
                                   int32_t width, int32_t height,
                                   std::map<std::string, Variant> answers) {
  auto held = std::make_shared<Held>();
  os::ClassTable& classes = g.machine().classes();
  proppages::RegisterPageClasses(g.machine());
  // When the page asks for the add-in's interface class, it gets an AnsweringInterface with this
  // sheet's answers. The factory owns a copy of the answers but refers to g, which has to outlive
  // the registration.
  classes.Register(proppages::kAddinInterfaceClsid, "",
                   [&g, answers](os::Machine& m) -> std::shared_ptr<Object> {
                     return std::make_shared<AnsweringInterface>(m, g, answers);
                   });
  // The three class IDs lose their factories only after the sheet is gone, because the scope is
  // destroyed after the form. The page can thus create its interface for as long as it lives.
  held->scope.Then([&classes] {
    for (const char* clsid :
         {proppages::kAddinInterfaceClsid, proppages::kFolderSyncClsid, proppages::kOptionsClsid})
      classes.Register(clsid, "", nullptr);
  });
  auto sheet =
      std::make_shared<ol::PropertySheet>(g.machine().Service<forms::Ui>(), name, width, height);
  held->form = sheet;
  sheet->Caption(caption);
  sheet->Place(page_class);
  sheet->Show();
  return Keep(held);
}

// Describes a synced, writable folder. The partner list holds name, caret and access, each entry
// closed by a semicolon: PC2 with rw, PC3 with RO. Each call builds a new map, so callers may
// change theirs freely.
std::map<std::string, Variant> FolderPageAnswers() {
  return {{"FolderType", Variant(int32_t{1})},
          {"TlfIsExcl", Variant(false)},
          {"IsSynced", Variant(true)},
          {"gsSyncFldWithComps", Variant("PC2^rw;PC3^RO;")},
          {"ReadOnly", Variant(false)},
          {"EnableSync", Variant(true)},
          {"FolderID", Variant("PC10001")},
          {"AltFldName", Variant("")},
          {"IsFldOperationReady", Variant(true)},
          {"DLLversion", Variant("6.0.0")}};
}

// Entries in set replace the base answers of the same name, and new names are added. With IsSynced
// given as false, the other nine answers stay as they were.
std::shared_ptr<forms::Form> FolderPage(
    SrvGlobals& g, std::initializer_list<std::pair<std::string, Variant>> set) {
  std::map<std::string, Variant> answers = FolderPageAnswers();
  for (const auto& [key, value] : set) answers[key] = value;
  return Sheet(g, "frmFolderProperties", "Calendar Properties", proppages::kFolderSyncProgId,
               proppages::kFolderSyncWidth, proppages::kFolderSyncHeight, std::move(answers));
}

// ---------------------------------------------------------------------------
// Tabs

template <typename F>
std::vector<State> EachTab(int16_t tabs, const std::string& prefix,
                           std::function<void(Scope&, SrvGlobals&, F&)> fill,
                           std::function<void(F&, int16_t)> pick) {
  // Only the recipes are built here; a window is made when a state's function is called. The
  // lambda copies t, fill and pick because it outlives this loop and the function's arguments.
  std::vector<State> states;
  for (int16_t t = 0; t < tabs; ++t) {
    // State names count from 1 while tabs count from 0: with three tabs and the prefix "tab", the
    // states are tab1 to tab3 and pick receives 0 to 2.
    states.push_back({prefix + std::to_string(t + 1), [t, fill, pick](SrvGlobals& g) {
                        auto held = std::make_shared<Held>();
                        auto frm = std::make_shared<F>(g);
                        held->form = frm;
                        if (fill) fill(held->scope, g, *frm);
                        g.ShowToviWindow(*frm, WindowWait::kNo, WindowOnTop::kBriefly);
                        // The tab is picked on the shown window, whereas fill has run before
                        // showing.
                        pick(*frm, t);
                        return Keep(held);
                      }});
  }
  return states;
}

std::vector<State> AdvancedOptions() {
  const auto fill = [](Scope& s, SrvGlobals& g, frmAdvancedOptions&) {
    Partners(s, g);
    // The maintenance tools wait for the engine's start.
    s.Set(g.gbInitReady, true);
  };
  std::vector<State> states = EachTab<frmAdvancedOptions>(
      4, "tab", fill, [](frmAdvancedOptions& f, int16_t t) { f.tabAO.Tab(t); });
  // Adds items1 to items6 after tab1 to tab4, ten states in all. The inner tabs sit on the outer
  // tab with index 1, so that one is selected first.
  for (State& item :
       EachTab<frmAdvancedOptions>(6, "items", fill, [](frmAdvancedOptions&f, int16_t t) {
         f.tabAO.Tab(1);
         f.tabItems.Tab(t);
       }))
    states.push_back(std::move(item));
  return states;
}

}  // namespace

// Builds the table of window names with their states. Nothing is shown yet: each state is a
// function that takes the globals and returns a window which undoes its own setup when released.
Group ToolWindows() {
  Group group;
  group.entries = {
      {"frmAdvancedOptions", AdvancedOptions()},
      {"frmCompare",
       {{"",
         [](SrvGlobals& g) {
           return FolderWindow<frmCompare>(g, [](frmCompare& f) {
             // Selects the first row whose text contains "Calendar", the way a user would. This
             // relies on the list being filled by the time the window is shown; without a match
             // the selection stays as it was.
             for (int32_t i = 0; i < f.lstFldSingle.ListCount(); ++i) {
               if (f.lstFldSingle.List(i).find("Calendar") != std::string::npos) {
                 f.lstFldSingle.UserSelect(i);
                 break;
               }
             }
           });
         }}}},
      {"frmCompareOptions",
       EachTab<frmCompareOptions>(
           3, "tab", [](Scope& s, SrvGlobals& g, frmCompareOptions&) { Partners(s, g); },
           [](frmCompareOptions& f, int16_t t) { f.tabCompare.Tab(t); })},
      {"frmFldProperties",
       {{"synced", [](SrvGlobals& g) { return FolderProperties(g, kCalendar); }},
        {"notsynced", [](SrvGlobals& g) { return FolderProperties(g, kTasks); }},
        {"unsupported", [](SrvGlobals& g) { return FolderProperties(g, kDeletedItems); }}}},
      {"frmFTPOptions", EachTab<frmFTPOptions>(
                            3, "tab",
                            [](Scope& s, SrvGlobals& g, frmFTPOptions&) {
                              Partners(s, g);
                              // Both settings go through the scope, so the chosen values last only
                              // as long as this window.
                              s.Set(g.settings.FtpWhenToConnect, int32_t{1});
                              s.Set(g.settings.FTPintervalMinutes, int32_t{15});
                            },
                            [](frmFTPOptions& f, int16_t t) { f.tabOptions.Tab(t); })},
      {"frmMsgRemUpdatesWindow",
       {{"message",
         [](SrvGlobals& g) {
           return Shown<frmMsgRemUpdatesWindow>(
               g, [&](Scope&, frmMsgRemUpdatesWindow& f) { f.Message(ReadingResult(g)); });
         }},
        {"link",
         [](SrvGlobals& g) {
           return Shown<frmMsgRemUpdatesWindow>(g, [&](Scope&, frmMsgRemUpdatesWindow& f) {
             f.Message(ReadingResult(g));
             // The only difference from the message state: the window is also given the partner's
             // name.
             f.CompName("PC2");
           });
         }}}},
      {"frmOptions",
       {{"",
         [](SrvGlobals& g) {
           return Shown<frmOptions>(g, [&](Scope& s, frmOptions&) {
             Partners(s, g);
             s.Set(g.settings.SyncMinutes, int32_t{10});
           });
         }}}},
      {"frmProgressCompWindow",
       {{"",
         [](SrvGlobals& g) {
           auto held = std::make_shared<Held>();
           auto frm = std::make_shared<frmProgressCompWindow>(g);
           held->form = frm;
           frm->ComputerName("PC2");
           // The maximum is set before the position, so 12 falls within a known range: 12 of 40,
           // or 30 percent.
           frm->ProgBarMax(40);
           frm->ProgBar(12);
           frm->Show();
           frm->Label(ToolText(g, 230, "CALENDAR"));
           return Keep(held);
         }}}},
      {"frmProgressSyncWindow",
       {{"importing",
         [](SrvGlobals& g) {
           auto held = std::make_shared<Held>();
           auto frm = std::make_shared<frmProgressSyncWindow>(g);
           held->form = frm;
           frm->ComputerName("PC2");
           frm->ProgBarMax(40);
           frm->ProgBar(12);
           frm->Busy2(ToolText(g, 259, "CALENDAR"));
           frm->Show();
           return Keep(held);
         }},
        {"error",
         [](SrvGlobals& g) {
           auto held = std::make_shared<Held>();
           auto frm = std::make_shared<frmProgressSyncWindow>(g);
           held->form = frm;
           frm->ComputerName("PC2");
           frm->Show();
           // Called on the window already shown, so the state captures the change from progress to
           // error display.
           frm->DisplayErrInfo();
           return Keep(held);
         }}}},
      {"frmRemDuplicates", {{"", [](SrvGlobals& g) { return FolderWindow<frmRemDuplicates>(g); }}}},
      {"frmRemoveIDs",
       {{"all", [](SrvGlobals& g) { return FolderWindow<frmRemoveIDs>(g); }},
        {"folder",
         [](SrvGlobals& g) {
           return FolderWindow<frmRemoveIDs>(g, [](frmRemoveIDs& f) { f.optFolder.Value(true); });
         }}}},
      {"frmRestoreOneOff",
       {{"",
         [](SrvGlobals& g) {
           return Shown<frmRestoreOneOff>(g, [](Scope&, frmRestoreOneOff&) {});
         }}}},
      {"ctlFolderSync",
       {{"synced", [](SrvGlobals& g) { return FolderPage(g, {}); }},
        {"notsynced",
         [](SrvGlobals& g) {
           return FolderPage(g, {{"IsSynced", Variant(false)}});
         }},
        {"unsupported",
         [](SrvGlobals& g) {
           return FolderPage(g, {{"FolderType", Variant(int32_t{-1})}});
         }}}},
      {"ctlQuenbyOptions",
       {{"",
         [](SrvGlobals& g) {
           // The options page is served from the same answers as the folder page. Anything it asks
           // for beyond these is resolved as a language text or comes back empty.
           return Sheet(g, "frmOptionsSheet", "Options", proppages::kOptionsProgId,
                        proppages::kOptionsWidth, proppages::kOptionsHeight, FolderPageAnswers());
         }}}},
  };
  return group;
}

}  // namespace tov::screens
