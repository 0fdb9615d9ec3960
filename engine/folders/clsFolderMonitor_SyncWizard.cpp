// The folder-sync wizard's entry points (start a folder's sync, add
// computers to it, resync it) and lifting a read-only sync: here for one
// partner, told to every partner with "FLDURO", and a partner's "FLDURO".
#include <memory>
#include <string>
#include <vector>

#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/EngineServices.h"
#include "engine/control/SrvGlobals.h"
#include "engine/folders/FolderCodes.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/wizards/frmSyncWiz.h"
#include "lang/clsAddinLang.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {
namespace {


// When the computer registry exists its answer is final, even if it is null. Otherwise the plain
// list is scanned, skipping empty slots and ignoring case, so "office2" finds OFFICE2. Callers
// must handle null.
std::shared_ptr<clsComputer> PartnerNamed(SrvGlobals& g, const std::string& psName) {
  if (g.goComputers) return g.goComputers->GetComputerOnName(psName);
  const std::string wanted = os::text::Upper(psName);
  for (const auto& comp : g.gaComputers)
    if (comp && os::text::Upper(comp->Name()) == wanted) return comp;
  return nullptr;
}

// Same two sources as PartnerNamed, but in the list an ID has to match exactly, including case.
std::shared_ptr<clsComputer> PartnerWithID(SrvGlobals& g, const std::string& psID) {
  if (g.goComputers) return g.goComputers->GetComputerOnID(psID);
  for (const auto& comp : g.gaComputers)
    if (comp && comp->ID() == psID) return comp;
  return nullptr;
}

}  // namespace

// The checks run from general to specific: may folders be prepared at all, is the option password
// right, is this folder read-only here. The wizard is made only after all three pass. A refusal or
// a reported error returns null; kCannotCreateObject is the one Error passed on from the catch.
std::shared_ptr<frmSyncWiz> clsFolderMonitor::SyncAllFolders(const ol::mapi::Folder& poFld,
                                                             bool pbAddComp) {
  try {
    if (!g_.CanPrepareFldSync(false)) {
      Log("clsFolderMon.SyncAllFolders: syncing folders is NOT possible!");
      return nullptr;
    }
    if (!g_.IsPswAdminOk(Text(1087))) {
      Log("clsFolderMon.SyncAllFolders: psw not correct; syncing not allowed");
      return nullptr;
    }
    // An empty folder is a valid request: it skips the read-only check and opens the wizard with
    // no folder chosen.
    if (!poFld.IsNothing()) {
      const std::shared_ptr<clsFolder> wrapper = GetFldWrapper(poFld, false);
      if (wrapper && wrapper->IsReadOnlyOnThis()) {
        if (!g_.lang) Raise(kNoObject, "clsFolderMon.SyncAllFolders", "no language texts");
        g_.ShowMsgBox(g_.lang->GetStr(1201, poFld.Name()));
        return nullptr;
      }
    }
    const std::shared_ptr<frmSyncWiz> wizard = g_.services().NewSyncWizard(g_);
    // Raised inside the try on purpose of reaching the catch below, which lets this number through
    // to the caller.
    if (!wizard) Raise(err::kCannotCreateObject, "frmSyncWiz");
    if (poFld.IsNothing()) {
      Log("clsFolderMon.SyncAllFolders: synchronization wizard will be started");
    } else {
      Log("clsFolderMon.SyncAllFolders: syncing wizard will be started to sync folder " +
          poFld.Name());
      // The folder is handed over first, then the starting step is chosen, and the window is shown
      // last, so that it opens where the command asked.
      wizard->SyncFolders = {poFld};
      if (pbAddComp)
        wizard->StartWithComputers();
      else
        wizard->StartWithSubFlds();
    }
    // The window isn't waited for; the caller gets the wizard while it is still open.
    g_.ShowToviWindow(wizard->Window(), WindowWait::kNo, WindowOnTop::kBriefly);
    return wizard;
  } catch (const Error& e) {
    // The command reports a wizard that cannot be made.
    if (e.Number() == err::kCannotCreateObject) throw;
    Report("clsFolderMon.SyncAllFolders");
    return nullptr;
  }
}

// Passes the same three checks as SyncAllFolders, but has no branch for an empty folder, so
// callers must supply a real one.
void clsFolderMonitor::ReSyncFld(const ol::mapi::Folder& poFld) {
  try {
    if (!g_.CanPrepareFldSync(false)) {
      Log("clsFolderMon.ReSyncFld: syncing folders is NOT possible!");
      return;
    }
    if (!g_.IsPswAdminOk(Text(1087))) {
      Log("clsFolderMon.ReSyncFld: not allowed psw is set");
      return;
    }
    const std::shared_ptr<clsFolder> wrapper = GetFldWrapper(poFld, false);
    if (wrapper && wrapper->IsReadOnlyOnThis()) {
      if (!g_.lang) Raise(kNoObject, "clsFolderMon.ReSyncFld", "no language texts");
      g_.ShowMsgBox(g_.lang->GetStr(1201, poFld.Name()));
      return;
    }
    const std::shared_ptr<frmSyncWiz> wizard = g_.services().NewSyncWizard(g_);
    if (!wizard) Raise(err::kCannotCreateObject, "frmSyncWiz");
    wizard->SyncFolders = {poFld};
    wizard->StartWithReSync();
    g_.ShowToviWindow(wizard->Window(), WindowWait::kNo, WindowOnTop::kBriefly);
  } catch (const Error& e) {
    // As in SyncAllFolders, a wizard that can't be made is the caller's to report; other errors
    // end here.
    if (e.Number() == err::kCannotCreateObject) throw;
    Report("clsFolderMon.ReSyncFld");
  }
}

// Lifts the local marks first and then tells the partners. A wrong password or an unknown computer
// name returns before anything is changed or sent. pbPswAsked is for callers that have already put
// the password question.
void clsFolderMonitor::UnsetRO(const ol::mapi::Folder& poFld, const std::string& psComp,
                               bool pbPswAsked) {
  try {
    // It lifts a read-only sync, possibly this computer's own: the option
    // password guards it as it guards stopping a sync.
    if (!pbPswAsked && !g_.IsPswAdminOk(Text(1087))) {
      Log("clsFolderMonitor.UnsetRO: password protected: psw not correct");
      return;
    }
    const std::shared_ptr<clsComputer> comp = PartnerNamed(g_, psComp);
    if (!comp) {
      Log("clsFolderMonitor.UnsetRO: computer name " + psComp +
          " not found; unsetting RO not possible");
      return;
    }
    Log("clsFolderMonitor.UnsetRO: user has reset folder " + poFld.Name() +
        " from RO to ReadWrite for computer " + comp->Name());
    // Two separate marks are cleared: the one kept for the partner, and this computer's own flag
    // if it is set. Without a wrapper there is nothing to clear here, but the message still goes
    // out.
    if (const std::shared_ptr<clsFolder> wrapper = GetFldWrapper(poFld, false)) {
      wrapper->UnsetROWithComp(*comp);
      if (wrapper->IsReadOnlyOnThis()) wrapper->SetReadOnlyOnThisFlag(false);
    }
    // By now the local marks are lifted, and a failure from here on is reported without putting
    // them back. The message body is the folder path, "#%" and the computer, for example
    // "...#%L002" on a LAN server or "...#%OFFICE2" between peers.
    if (!g_.goProtProc) Raise(kNoObject, "clsFolderMonitor.UnsetRO", "no message protocol");
    // A partner ID names the same computer everywhere only on a LAN server;
    // peer-to-peer each computer numbers its partners itself, so the name
    // goes instead.
    g_.goProtProc->CreateMsgForAllSynced(
        "FLDURO",
        CreateFolderPathAndType(poFld, false) + "#%" + (g_.gbCSmode ? comp->ID() : comp->Name()),
        &poFld);
  } catch (const Error&) {
    Report("clsFolderMonitor.UnsetRO");
  }
}

// The receiving side of UnsetRO. Folder, wrapper and the sender's right to the folder are all
// checked before any mark is touched; a message that fails one of these is logged and dropped.
void clsFolderMonitor::pmsgUnsetRO(const std::string& psMsg, clsComputer& poComp) {
  try {
    Log("clsFoldermonitor.pmsgUnsetRO: msg received: " + psMsg);
    // fields[0] is the folder path and fields[1] the computer whose read-only mark is to go.
    const std::vector<std::string> fields = kxSplit(g_, psMsg, "#%");
    if (fields.size() < 2)
      Raise(9, "clsFolderMonitor.pmsgUnsetRO", "FLDURO without a computer: " + psMsg);
    // The lookup must not make a folder: one that is unknown here only gets a log line.
    const ol::mapi::Folder folder = GetFldFromFldPath(fields[0], false, false, false);
    if (folder.IsNothing()) {
      Log("clsFoldermonitor.pmsgUnsetRO: Folder not found: " + psMsg);
      return;
    }
    const std::shared_ptr<clsFolder> wrapper = GetFldWrapper(folder, false);
    if (!wrapper) {
      Log("clsFoldermonitor.pmsgUnsetRO: FolderWrapper not found for folder " + folder.Name());
      return;
    }
    // A partner lifts read-only only on a folder it syncs with this computer.
    if (!IsSyncedWithComp(folder, poComp)) {
      Log("clsFoldermonitor.pmsgUnsetRO: folder " + folder.Name() +
          " is not synced with computer " + poComp.Name() + "; message ignored");
      return;
    }
    Log("clsFolderMonitor.pmsgUnsetRO: user on computer " + poComp.Name() + " has reset folder " +
        folder.Name() + " from RO to ReadWrite");
    // The computer by its partner ID, or by its name from a peer.
    const std::string& who = fields[1];
    // The message may name this computer by ID, matched exactly, or by name in any case, so "pc1"
    // fits PC1. Then only this computer's own flag is cleared and the marks kept for partners
    // stay.
    if (who == g_.compIDthis || os::text::Upper(who) == os::text::Upper(g_.computerName)) {
      if (wrapper->IsReadOnlyOnThis()) wrapper->SetReadOnlyOnThisFlag(false);
      return;
    }
    // The text doesn't say whether it is an ID or a name, so the ID is tried first and the name
    // only if no partner has that ID.
    std::shared_ptr<clsComputer> comp = PartnerWithID(g_, who);
    if (!comp) comp = PartnerNamed(g_, who);
    if (!comp) {
      Log("clsFoldermonitor.pmsgUnsetRO: computer not found for compID " + fields[1]);
      return;
    }
    // The message concerns a third computer: only the mark kept for it changes, and this
    // computer's own read-only flag stays as it is.
    wrapper->UnsetROWithComp(*comp);
  } catch (const Error& e) {
    // These two numbers go on to the caller; everything else, including the 9 raised above for a
    // short message, is reported here.
    if (e.Number() == 887 || e.Number() == 888) throw;
    Report("clsFolderMonitor.pmsgUnsetRO");
  }
}

}  // namespace tov
