// What the importers of every kind share when a partner's item arrives.
#pragma once

#include <string>

#include "platform/ol/Mapi.h"

namespace tov {

class SrvGlobals;
class clsFolderMonitor;

// The folder's item of that ID. Only when there are several the folder is
// read: copies an unfinished import left (they carry kxImportOpen) beside a
// single finished item are removed (logged under psProc) and the finished
// one is the item; with no single finished one pbDuplicates is set.
ol::mapi::Message ItemWithID(SrvGlobals& g, clsFolderMonitor& fldmon, const std::string& psID,
                             const ol::mapi::Folder& poFld, bool& pbDuplicates,
                             const std::string& psProc);

// With copies an unfinished import left (kxImportOpen) beside one finished
// item, the copies are removed (logged under psProc) and the finished item
// is the one; with no finished item one copy stays as it. Nothing when no
// copy is unfinished or several are finished.
ol::mapi::Message RemoveUnfinishedCopies(SrvGlobals& g, clsFolderMonitor& fldmon,
                                         const std::string& psID, const ol::mapi::Folder& poFld,
                                         const std::string& psProc);

}  // namespace tov
