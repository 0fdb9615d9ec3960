// The folder a received item message belongs to.
#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/foundation/kxGenFunctions.h"
#include "platform/core/Error.h"

namespace tov {
namespace {

constexpr const char* kFolderProc = "clsFoldermonitor.GetSyncFolder: ";
constexpr const char* kLineEnd = "\r\n";

// Without the language library this raises 91, which GetSyncFolder logs and passes on like any
// other unexpected error.
std::string FolderLangText(SrvGlobals& g, int16_t number, const std::string& v1 = "",
                     const std::string& v2 = "", const std::string& v3 = "") {
  if (!g.lang) Raise(91, "clsFoldermonitor.GetSyncFolder", "the language library is not loaded");
  return g.lang->GetStr(number, v1, v2, v3);
}

}  // namespace

// Finds the folder for one received message or refuses it by raising: 900 if the ID is unusable or
// the folder unknown, 910 if the sender may not write to it. For sync data the result can still be
// an empty folder, when it could be neither found nor made, so the caller has to test for that.
ol::mapi::Folder clsFolderMonitor::GetSyncFolder(const std::string& psFldPath, bool pbSyncImport,
                                                 clsComputer& poComp) {
  SrvGlobals& g = globals();
  try {
    // "<path>#*PC10001" gives two parts, the second being the ID. With no "#*" there is one part
    // and the ID stays empty, which the next check refuses.
    const std::vector<std::string> parts = kxSplit(g, psFldPath, "#*");
    std::string fld_id;
    if (parts.size() < 2)
      Log(std::string(kFolderProc) + " err# 9: sFldID");
    else
      fld_id = parts[1];

    if (fld_id.empty() || fld_id == "--") {
      Log(kFolderProc + ("folderID from comp " + poComp.Name() + ": " + fld_id + " from path " +
                   psFldPath + " is invalid. File not processed"));
      // During a sync import the refusal is only logged and raised, without a message box.
      if (!pbSyncImport)
        g.ShowMsgBox(FolderLangText(g_, 466, GetFldnameFromFldpath(psFldPath)), "FldIDinvalid", true);
      Raise(900, "clsFoldermonitor.GetSyncFolder",
            "folderID from comp " + poComp.Name() + ": " + fld_id + " from path " + psFldPath +
                " is invalid. File not processed");
    }

    ol::mapi::Folder folder = GetFldFromFldPath(psFldPath, false, false, false);
    if (pbSyncImport) {
      // Sync data land only in a folder synced with the sender or whose
      // data the sender's SYNFLB opened; anyone else who learnt the ID
      // puts nothing into it.
      if (!folder.IsNothing() && MaySyncDataLand(folder, fld_id, poComp)) return folder;
      // Two cases are refused: a folder that exists but failed the check above, and one that does
      // not exist while the sender has no data open for its ID. What remains is an unknown folder
      // whose data the sender did open.
      if (!folder.IsNothing() || !IsSyncDataOpen(fld_id, poComp)) {
        Log(kFolderProc +
            ("sync data from computer " + poComp.Name() + " for folder " +
             (folder.IsNothing() ? GetFldnameFromFldpath(psFldPath) : folder.Name()) + " with ID " +
             fld_id + " refused: the folder is not synced with that computer"));
        Raise(910, "clsFoldermonitor.GetSyncFolder");
      }
      // The sender's open folder data land by names, else made, and the
      // folder then follows the sender's ID.
      folder = GetFldFromFldPath(psFldPath, false, true, false);
      if (folder.IsNothing()) folder = GetFldFromFldPath(psFldPath, true, false, false);
      // From here on the folder carries the sender's ID, so later items of the same run find it by
      // that ID.
      if (!folder.IsNothing()) SyncFldInitSameAsOther(folder, poComp, fld_id, false);
      return folder;
    }

    if (folder.IsNothing()) {
      const std::string text =
          FolderLangText(g_, 446, poComp.Name(), GetFldnameFromFldpath(psFldPath), fld_id);
      Log(kFolderProc + text);
      g.ShowMsgBox(text, "FldNotFound", true);
      Raise(900, "clsFoldermonitor.GetSyncFolder", text);
    }
    if (IsSyncedWithComp(folder, poComp)) return folder;

    // One warning per folder in a row: a batch of messages for a folder
    // that stopped syncing would otherwise show it once per item.
    if (mrdoFldNotSyncedShown.IsNothing() || mrdoFldNotSyncedShown.Name() != folder.Name()) {
      Log(kFolderProc + ("folder " + folder.Name() + " is not synced anymore with computer " +
                   poComp.Name() + ". Messages are NOT IMPORTED!"));
      g.ShowMsgBox(FolderLangText(g_, 444, folder.Name(), poComp.Name()) + kLineEnd + kLineEnd +
                       FolderLangText(g_, 668, poComp.Name()),
                   "FldNotSyncedAnymore", true);
      mrdoFldNotSyncedShown = folder;
    }
    // Raised for every such message, whether or not the warning was shown, so none of them is
    // imported.
    Raise(910, "clsFoldermonitor.GetSyncFolder");
  } catch (const Error& e) {
    // 900 and 910 were already logged where they were raised, and 887 and 888 are left to the
    // dispatcher. Other errors are recorded and logged here before they go on to the caller.
    if (e.Number() == 900 || e.Number() == 910 || e.Number() == 887 || e.Number() == 888) throw;
    if (g.errHandler) {
      g.errHandler->ErrorNumber(e.Number());
      g.errHandler->ErrorDescription(e.Description());
    }
    Log(std::string(kFolderProc) + "error#" + std::to_string(e.Number()) + " " + e.Description());
    throw;
  }
}

// An empty ID is ruled out first; otherwise it would match a computer that has no data open and
// whose stored ID is empty.
bool clsFolderMonitor::IsSyncDataOpen(const std::string& psFldID, const clsComputer& poComp) {
  return !psFldID.empty() && poComp.SyncDataFolderID() == psFldID;
}

// The open-data test lets the items of a first sync in before the folder counts as synced with the
// sender.
bool clsFolderMonitor::MaySyncDataLand(const ol::mapi::Folder& poFld, const std::string& psFldID,
                                       const clsComputer& poComp) {
  return IsSyncDataOpen(psFldID, poComp) || IsSyncedWithComp(poFld, poComp);
}

// Treats the sync as begun by the partner: the folder is wrapped, takes the partner's ID and is
// started with the given access here. The last argument says that the partner's side is not
// read-only.
void clsFolderMonitor::SyncFldInitSameAsOther(const ol::mapi::Folder& poFld, clsComputer& poComp,
                                              const std::string& psFldID, bool pbReadOnly) {
  try {
    const std::shared_ptr<clsFolder> wrapper = GetFldWrapper(poFld, true);
    if (!wrapper)
      Raise(91, "clsFoldermonitor.SyncFldInitSameAsOther", "the folder cannot be wrapped");
    wrapper->StartSyncingInitOnOther(poComp, psFldID, pbReadOnly, false);
  } catch (const Error&) {
    Report("clsFoldermonitor.SyncFldInitSameAsOther");
  }
}

}  // namespace tov
