// What the importers of every kind share when a partner's item arrives.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "platform/ol/Mapi.h"

namespace tov {

class SrvGlobals;
class clsComputer;
class clsFolderMonitor;

// A line's whole number in decimal text: 13 for anything else, 6 past the
// range; raised under psSource.
int32_t ImportLong(const std::string& text, const char* psSource);
// "True", "False" or a number (non-zero is true); the empty text and any
// other word fail as ImportLong does.
bool ImportBoolean(const std::string& text, const char* psSource);
bool KeyIn(const std::string& key, std::initializer_list<const char*> keys);

// Merge data lands only in a folder synced with the sender itself: for any
// other the reader waits for the merge folder, which ends this message
// (peItemType names the kind to it). Each landing is counted.
void CheckMergeFolder(SrvGlobals& g, clsFolderMonitor& fldmon, const ol::mapi::Folder& poFld,
                      clsComputer& poComp, int32_t peItemType, const std::string& psProc);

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

// The folder's item of that ID. With several, pRemoveUnfinished (the
// importer's RemoveUnfinishedCopies) may leave one to take; pbDuplicates
// stays set only when it does not.
ol::mapi::Message FindItemOrKeptCopy(clsFolderMonitor& fldmon, const std::string& psID,
                                     const ol::mapi::Folder& poFld, bool& pbDuplicates,
                                     const std::function<ol::mapi::Message()>& pRemoveUnfinished);

}  // namespace tov
