// Folders the program makes and deletes itself: a sub-folder found or made
// by name and item type, and the mark that keeps the program's own folder
// deletion from being sent to the partners.
#include <string>

#include "engine/control/SharedGlobals.h"
#include "engine/control/SrvGlobals.h"
#include "engine/folders/FolderText.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {
namespace {

// The folder type the store is asked for, by item type; none for any other
// number (the new folder then holds what its parent holds).
Variant FolderTypeFor(int32_t peItemType) {
  switch (peItemType) {
    // A mail folder inside a calendar is still a mail folder.
    case 0:
      return Variant(int32_t{6});
    case 1:
      return Variant(int32_t{9});
    case 2:
      return Variant(int32_t{10});
    case 3:
      return Variant(int32_t{13});
    case 4:
      return Variant(int32_t{11});
    case 5:
      return Variant(int32_t{12});
    default:
      return Variant();
  }
}

}  // namespace

ol::mapi::Folder clsFolderMonitor::CreateNewFld(const ol::mapi::Folder& poFld,
                                                const std::string& psName, int32_t peItemType) {
  // The store refuses a sibling whose name differs only in case, so the
  // names are compared as the path walk compares them.
  for (const ol::mapi::Folder& sub : poFld.Folders()) {
    if (os::text::EqualsFolded(RemoveSyncSuffix(sub.Name()), psName)) {
      Log("clsFolderMonitor.CreateNewFld: folder already existed in " + poFld.Name());
      return sub;
    }
  }
  const ol::mapi::Folder made = poFld.Folders().Add(psName, FolderTypeFor(peItemType));
  Log("clsFolderMonitor.CreateNewFld: NEW folder created: " + psName + " in folder " +
      poFld.Name());
  // The parent's list of sub-folders knows it, so it is not taken for one
  // the person added.
  if (const auto parent = GetFldWrapper(poFld, true)) parent->RefreshHidSubFldNames();
  CreateFldWrap(made, false, true);
  return made;
}

void clsFolderMonitor::MarkFldDelByTovi(const ol::mapi::Folder& poFld) {
  try {
    if (const auto wrapper = GetFldWrapper(poFld, false)) {
      wrapper->SetHiddenMsgValue("DelByTovi", "true", false);
      return;
    }
    ol::mapi::Message mark;
    try {
      mark = poFld.HiddenItems().Add(Variant("IPM.Note.Tovimer"));
    } catch (const Error&) {
      Log("clsFolderMonitor.MarkFldDelByTovi: hiddenmsg could NOT BE CREATED in folder " +
          NameOf(poFld));
      return;
    }
    mark.Subject("DelByTovi");
    mark.Body("true");
    mark.Save();
  } catch (const Error& e) {
    Log("clsFolderMonitor.MarkFldDelByTovi: Hiddenmsg could not be set for folder " +
        NameOf(poFld) + ". Error#(ns) " + std::to_string(e.Number()) + " " + e.Description());
  }
}

}  // namespace tov
