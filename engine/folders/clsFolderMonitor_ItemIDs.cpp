// The folder monitor's side of the wrappers' item-ID lists: the item
// writers, the move and delete handling and the Deleted Items watcher reach
// a folder's list through here.
#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "platform/core/Error.h"

namespace tov {

void clsFolderMonitor::AddIDtoItemIDs(const ol::mapi::Folder& poFld, const std::string& psID) {
  if (const std::shared_ptr<clsFolder> wrapper = GetFldWrapper(poFld, false))
    wrapper->AddIDtoItemIDs(psID);
}

void clsFolderMonitor::OweDelete(const ol::mapi::Folder& poFld, const std::string& psID) {
  if (const std::shared_ptr<clsFolder> wrapper = GetFldWrapper(poFld, false))
    wrapper->OweDelete(psID);
}

void clsFolderMonitor::RemoveIDfromItemIDs(const ol::mapi::Folder& poFld, const std::string& psID) {
  if (const std::shared_ptr<clsFolder> wrapper = GetFldWrapper(poFld, false))
    wrapper->RemoveIDfromItemIDs(psID);
}

ol::mapi::Folder clsFolderMonitor::FindFldItemIsIn(const std::string& psID, int32_t peFldType) {
  // An item without ID belongs to no list.
  if (psID.empty()) return {};
  try {
    for (const std::shared_ptr<clsFolder>& wrapper : Wrappers()) {
      const ol::mapi::Folder& folder = wrapper->Folder();
      if (folder.DefaultItemType() != peFldType) continue;
      if (wrapper->GetHiddenMsgValue("AllitemIDs").find(psID) == std::string::npos) continue;
      Log("clsFolderMonitor.FindFldItemIsIn: item with ID " + psID +
          " is found in itemID string in folder " + folder.Name());
      return folder;
    }
  } catch (const Error&) {
    std::string none;
    if (g_.errHandler) g_.errHandler->HandleError("clsFolderMonitor.FindFldItemIsIn", none, 0);
  }
  return {};
}

}  // namespace tov
