#include "engine/items/general/ItemImport.h"

#include <vector>

#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsLogging.h"

namespace tov {

ol::mapi::Message ItemWithID(SrvGlobals& g, clsFolderMonitor& fldmon, const std::string& psID,
                             const ol::mapi::Folder& poFld, bool& pbDuplicates,
                             const std::string& psProc) {
  bool several = false;
  const ol::mapi::Message first = fldmon.FindItemInFolder(psID, poFld, several);
  if (!several) return first;
  std::vector<ol::mapi::Message> open, done;
  for (const ol::mapi::Message m : poFld.Items()) {
    if (fldmon.GetItemID(m) != psID) continue;
    (fldmon.GetNamedProp(m, "kxImportOpen", 2).ToBool() ? open : done).push_back(m);
  }
  if (done.size() != 1) {
    pbDuplicates = true;
    return first;
  }
  for (const ol::mapi::Message& m : open) {
    if (g.mainLog)
      g.mainLog->WriteToLog(psProc + ": copy left by an unfinished import removed: " + m.Subject());
    fldmon.DeleteItem(m, true);
  }
  return done.front();
}

ol::mapi::Message RemoveUnfinishedCopies(SrvGlobals& g, clsFolderMonitor& fldmon,
                                         const std::string& psID, const ol::mapi::Folder& poFld,
                                         const std::string& psProc) {
  std::vector<ol::mapi::Message> unfinished, finished;
  for (const ol::mapi::Message m : poFld.Items()) {
    if (fldmon.GetItemID(m) != psID) continue;
    (fldmon.GetNamedProp(m, "kxImportOpen", 2).ToBool() ? unfinished : finished).push_back(m);
  }
  // One copy stays whatever: the message may no longer make the item anew.
  if (unfinished.empty() || finished.size() > 1) return {};
  if (finished.empty()) {
    finished.push_back(unfinished.back());
    unfinished.pop_back();
  }
  for (const ol::mapi::Message& m : unfinished) {
    if (g.mainLog)
      g.mainLog->WriteToLog(psProc + ": copy left by an unfinished import removed: " + m.Subject());
    fldmon.DeleteItem(m, true);
  }
  return finished.front();
}

}  // namespace tov
