/*
 * Ties one explorer window to the add-in: it hears the window's events, tells the shared folder
 * tracker which folder is shown and switches the folder submenu to match. Activate and
 * FolderSwitch follow nearly the same path: store the folder, bind and if need be build the menu,
 * then enable or disable. Both wait for gbInitReady. Explorer() has to be called first, on a
 * wrapper already held by a shared_ptr. Close lets go of the window and has the manager remove the
 * wrapper.
 */
#include "addin/clsExplorer.h"

#include "addin/AddinGlobals.h"
#include "addin/clsAImanager.h"
#include "addin/clsFldCurrent.h"
#include "addin/clsMenuWrap.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "platform/core/Error.h"

namespace tov::addin {
namespace {

// Raised here when the tracker or the menu is missing. The handlers below log this number and go
// on instead of reporting it.
constexpr int32_t kObjectRequired = 424;
constexpr int32_t kOutbox = 4;

}  // namespace

// The window's events, each run with the wrapper held.
class clsExplorer::Sink : public ol::ExplorerEvents {
 public:
  explicit Sink(clsExplorer& owner) : owner_(owner) {}
  void Activate() override { Run(&clsExplorer::moOLExpl_Activate); }
  void Deactivate() override { Run(&clsExplorer::moOLExpl_Deactivate); }
  void FolderSwitch() override { Run(&clsExplorer::moOLExpl_FolderSwitch); }
  void Close() override { Run(&clsExplorer::moOLExpl_Close); }

 private:
  // Close makes the manager erase this wrapper from its list, perhaps its last reference
  // elsewhere. Without the two pointers the handler could go on in a destroyed object or use a
  // state that is gone.
  void Run(void (clsExplorer::*handler)()) {
    const auto self = owner_.shared_from_this();
    const auto keep = owner_.g_.shared_from_this();
    (owner_.*handler)();
  }
  clsExplorer& owner_;
};

clsExplorer::clsExplorer(AddinGlobals& g) : g_(g), sink_(std::make_unique<Sink>(*this)) {}

clsExplorer::~clsExplorer() {
  subscription_.reset();
  moOLExpl = ol::Explorer();
  // Not while the module state itself goes.
  const auto keep = g_.weak_from_this().lock();
  // lock() gives null when the state is itself being destroyed, where shared_from_this would
  // throw. In that case neither the log nor the clean-up is touched.
  if (!keep || !g_.mainLog) return;
  try {
    Log("clsExplorer.Class_Terminate fires for folder " + folder_name_);
    g_.CleanUpGlobals(false);
  } catch (...) {
    // A wrapper's end reports nothing.
  }
}

void clsExplorer::Log(const std::string& line) const { g_.Log(line); }

void clsExplorer::Explorer(const ol::Explorer& poOLExpl) {
  moOLExpl = poOLExpl;
  subscription_ = moOLExpl.IsNothing() ? nullptr : moOLExpl.Subscribe(*sink_);
  // shared_from_this throws unless a shared_ptr already owns the wrapper, so this cannot be called
  // on one made on the stack or from the constructor.
  g_.goExplWrap = shared_from_this();
  menu_built_ = false;
}

// Returns the ribbon XML only from the call that builds the menu. A menu already built, a missing
// folder outside ribbon mode and an error all give an empty string.
std::string clsExplorer::CreateToviMenu(bool pbInit) {
  try {
    const std::shared_ptr<clsMenuWrap> menu = g_.goMenuWrap;
    if (!menu) Raise(91, "clsExplorer.CreateToviMenu");
    if (moOLExpl.CurrentFolder().IsNothing()) {
      // The host asks for the ribbon once: it gets it even so, unbound.
      if (!g_.RibbonMode() || menu_built_) return "";
      menu_built_ = true;
      return menu->CreateTovimerMenu(pbInit);
    }
    // Comes before the early return because callers count on the binding even when the menu
    // exists: SetLMchangesInMenu changes the bound window right afterwards.
    menu->ExplWrap(*this);
    if (menu_built_) return "";
    std::string result = menu->CreateTovimerMenu(pbInit);
    // Set only after the build has succeeded, so an error leaves the flag false and the next
    // activation tries again.
    menu_built_ = true;
    return result;
  } catch (const Error& e) {
    if (g_.errHandler) {
      g_.errHandler->ErrorNumber(e.Number());
      g_.errHandler->ErrorDescription(e.Description());
      std::string none;
      g_.errHandler->HandleError("clsExplorer.CreateToviMenu", none, 0);
    }
    return "";
  }
}

void clsExplorer::moOLExpl_Activate() {
  try {
    // Until the engine is ready, an activation changes neither the current wrapper nor the folder.
    if (!g_.gbInitReady) return;
    g_.goExplWrap = shared_from_this();
    const std::shared_ptr<clsFldCurrent> current = g_.goFldCurrent;
    if (!current) Raise(91, "clsExplorer.moOLExpl_Activate");
    const ol::MAPIFolder folder = moOLExpl.CurrentFolder();
    if (folder.IsNothing()) {
      Log("clsExplorer.moOLExpl_Activate: runs but CurrentFolder is nothing");
      // Falls back to the folder of the window the host calls active, and leaves the menu as it
      // is.
      current->SetFld(g_.goOutl->ActiveExplorer().CurrentFolder());
      return;
    }
    folder_name_ = RemoveSyncSuffix(folder.Name());
    // Has to come before EnableFldButtons, which asks the tracker and not the window whether the
    // folder is monitored and synced.
    current->SetFld(folder);
    const std::string line = "clsExplorer.moOLExpl_Activate: current folder: " + folder_name_;
    Log(line);
    if (folder.Parent().IsNothing()) {
      Log(line + " parent is nothing: disabling menu");
      DisableMenu();
      return;
    }
    // Binds the menu to this window, and builds it if this is the first time, before the submenu
    // is switched below.
    CreateToviMenu(false);
    // Folders are compared by entry id, not by name. The Outbox has its submenu switched off
    // without asking whether it is synced.
    if (folder.EntryID() == g_.goNameSpace->GetDefaultFolder(kOutbox).EntryID())
      DisableMenu();
    else
      EnableFldButtons();
  } catch (const Error& e) {
    // An error here goes to the log alone, so switching windows does not bring up an error
    // message.
    Log("clsExplorer.moOLExpl_Activate: error# " + std::to_string(e.Number()) +
        ", NOT displayed; err: " + e.Description());
  }
}

// Unlike Activate, this does not make the wrapper the current one and does not look at the
// folder's parent. With no folder shown it also switches the submenu off.
void clsExplorer::moOLExpl_FolderSwitch() {
  try {
    if (!g_.gbInitReady) {
      Log("clsExplorer.moOLExpl_FolderSwitch: startup has not yet completed..");
      return;
    }
    // Without partners neither the folder nor the menu follows.
    if (g_.gbNoComps) return;
    const std::shared_ptr<clsFldCurrent> current = g_.goFldCurrent;
    if (!current) Raise(91, "clsExplorer.moOLExpl_FolderSwitch");
    const ol::MAPIFolder folder = moOLExpl.CurrentFolder();
    if (folder.IsNothing()) {
      Log("clsExplorer.moOLExpl_FolderSwitch: moOLExpl.CurrentFolder Is Nothing; menu is "
          "disabled");
      current->SetFld(g_.goOutl->ActiveExplorer().CurrentFolder());
      DisableMenu();
      return;
    }
    folder_name_ = RemoveSyncSuffix(folder.Name());
    Log("clsExplorer.moOLExpl_FolderSwitch: current folder: " + folder_name_);
    current->SetFld(folder);
    CreateToviMenu(false);
    if (folder.EntryID() == g_.goNameSpace->GetDefaultFolder(kOutbox).EntryID())
      DisableMenu();
    else
      EnableFldButtons();
  } catch (const Error& e) {
    Log("clsExplorer.moOLExpl_FolderSwitch: error# " + std::to_string(e.Number()) +
        ", Not displayed; err: " + e.Description());
  }
}

void clsExplorer::moOLExpl_Deactivate() {
  // The submenu stays off until the next activation judges the folder again.
  if (g_.gbInitReady) DisableMenu();
}

void clsExplorer::moOLExpl_Close() {
  try {
    if (g_.mainLog) Log("clsExplorer.moOLExpl_Close: Close event fires for folder " + folder_name_);
  } catch (...) {
  }
  // The window is let go before the manager is told, so no further event of it reaches a wrapper
  // that is being removed.
  subscription_.reset();
  moOLExpl = ol::Explorer();
  try {
    // temp_id_ is the number CreateExplWrapper gave, and so the key in the manager's list. Without
    // a manager there is no list to leave.
    if (const std::shared_ptr<clsAImanager> manager = g_.goAImanager) manager->RemoveExpl(temp_id_);
  } catch (...) {
    // The window has gone whatever the manager makes of it.
  }
}

void clsExplorer::EnableFldButtons() {
  try {
    const std::shared_ptr<clsFldCurrent> current = g_.goFldCurrent;
    const std::shared_ptr<clsMenuWrap> menu = g_.goMenuWrap;
    if (!current || !menu) Raise(kObjectRequired, "clsExplorer.EnableFldButtons");
    if (moOLExpl.CurrentFolder().IsNothing()) {
      Log("clsExplorer.EnableFldButtons: Fld is nothing; buttons not enabled.");
      current->SetFld(g_.goOutl->ActiveExplorer().CurrentFolder());
      return;
    }
    // The submenu is on only for a folder both monitored and synced. An unmonitored one is
    // switched off without the log line on its sync state; being read-only changes only the log
    // text.
    if (!current->IsMonitored()) {
      DisableMenu();
      return;
    }
    if (current->IsSynced()) {
      menu->ToggleSyncFldSubmenu(true);
      Log("clsExplorer.EnableFldButtons: folder: " + current->FldID() + " " + folder_name_ +
          " is Synced" + (current->IsReadOnly() ? " READ ONLY" : ""));
    } else {
      DisableMenu();
      Log("clsExplorer.EnableFldButtons: folder: " + folder_name_ + " ID: " + current->FldID() +
          " NOT Synced");
    }
  } catch (const Error& e) {
    // Any 424 ends here, whether raised above or by a called object. Other numbers go to the error
    // handler.
    if (e.Number() == kObjectRequired) {
      Log("clsExplorer.EnableFldButtons: error 424, object required. Continuing.");
      return;
    }
    if (g_.errHandler) {
      g_.errHandler->ErrorNumber(e.Number());
      g_.errHandler->ErrorDescription(e.Description());
      std::string none;
      g_.errHandler->HandleError("clsExplorer.EnableFldButtons", none, 0);
    }
  }
}

// Catches each Error itself, so a missing menu or a failed toggle does not stop the event handler
// that called it.
void clsExplorer::DisableMenu() {
  try {
    Log("clsExplorer.DisableMenu: runs");
    const std::shared_ptr<clsMenuWrap> menu = g_.goMenuWrap;
    if (!menu) Raise(kObjectRequired, "clsExplorer.DisableMenu");
    menu->ToggleSyncFldSubmenu(false);
  } catch (const Error& e) {
    if (e.Number() == kObjectRequired)
      Log("clsExplorer.DisableMenu: error 424, object required. Continuing.");
    else
      Log("clsExplorer.DisableMenu: error# " + std::to_string(e.Number()) +
          ", NOT displayed; err: " + e.Description());
  }
}

}  // namespace tov::addin
