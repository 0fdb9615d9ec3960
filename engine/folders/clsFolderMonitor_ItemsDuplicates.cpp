// The folder monitor's part of the duplicate checks: the logical-ID search of
// an item's kind and the word that names the kind.
#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/contacts/clsContactProcessor.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/journal/clsJournalProcessor.h"
#include "engine/items/mail/clsMailProcessor.h"
#include "platform/core/Error.h"

namespace tov {

// Looks for an item with the same logical ID in a folder, using the processor of the item's kind,
// and separately gives the display word for an item's kind. The search reads four ID parts from
// the item, joins them into one text for the caller, then tests the kinds in turn and passes the
// parts to the first that fits. The return value says whether a match was found, while
// pbDuplicatesFound is filled by the processor's search. An error on the way leaves as 920.
bool clsFolderMonitor::FindItemInFldOnLogicalID(const ol::Object& poItem,
                                                const ol::mapi::Folder& pordoFld,
                                                std::string& psLogicalID, bool& pbDuplicatesFound) {
  try {
    pbDuplicatesFound = false;
    // An empty folder ends the search before the ID parts are read, so psLogicalID keeps whatever
    // the caller had in it.
    if (pordoFld.Items().Count() == 0) return false;
    std::string id1, id2, id3, id4;
    ItemGeneral::GetItemLogicalIDs(g_, poItem, id1, id2, id3, id4);
    // Parts A, B, C and D give A#$B#$C#$D. An empty part keeps its separators, so without B the
    // text is A#$#$C#$D.
    psLogicalID = id1 + "#$" + id2 + "#$" + id3 + "#$" + id4;

    ol::Object found;
    if (ItemGeneral::IsContactItem(poItem)) {
      if (!g_.goCntProc) Raise(91, "clsFolderMonitor.FindItemInFldOnLogicalID");
      found =
          g_.goCntProc
              ->FindCntOnLogicalID(pordoFld, id1, id2, id3, id4, pbDuplicatesFound, false, false)
              .item;
    } else if (ItemGeneral::IsAppointmentItem(poItem)) {
      if (!g_.goAppProc) Raise(91, "clsFolderMonitor.FindItemInFldOnLogicalID");
      found = g_.goAppProc
                  ->FindAppOnLogicalID(pordoFld, id1, id2, id3, id4, pbDuplicatesFound, false,
                                       false, false)
                  .item;
    } else if (ItemGeneral::IsTaskItem(poItem)) {
      if (!g_.goAppProc) Raise(91, "clsFolderMonitor.FindItemInFldOnLogicalID");
      found =
          g_.goAppProc
              ->FindTaskOnLogicalID(pordoFld, id1, id2, id3, id4, pbDuplicatesFound, false, false)
              .item;
    } else if (ItemGeneral::IsJournalItem(poItem)) {
      if (!g_.goJournalProc) Raise(91, "clsFolderMonitor.FindItemInFldOnLogicalID");
      // The journal search takes three parts; the fourth shows up only in psLogicalID.
      found = g_.goJournalProc
                  ->FindJournalOnLogicalID(pordoFld, id1, id2, id3, pbDuplicatesFound, false, false)
                  .item;
    } else if (ItemGeneral::IsMailOrPost(poItem)) {
      if (!g_.goMailProc) Raise(91, "clsFolderMonitor.FindItemInFldOnLogicalID");
      std::string submit = id2;
      // For mail the second part is a time held as text. An empty one becomes serial date 0 and is
      // not given to kxCDate.
      const Date submitTime = submit.empty() ? Date::FromSerial(0) : kxCDate(g_, submit);
      found =
          g_.goMailProc
              ->FindMailOnLogicalID(pordoFld, id1, submitTime, id3, pbDuplicatesFound, false, false)
              .item;
    }
    // Notes and distribution lists have no logical search.
    if (found.IsNothing()) return false;
    if (pbDuplicatesFound && g_.IsDetailLogging())
      Log("clsFolderMonitor.FindItemInFldOnLogicalID: duplicate item found in fld " +
          pordoFld.Name() + ", matched on: " + psLogicalID);
    return true;
  } catch (const Error& e) {
    const std::string description = e.Description();
    Log("clsFolderMonitor.FindItemInFldOnLogicalID: (MAPI) error# (ns) " +
        std::to_string(e.Number()) + ". Raising err 920. Err = " + description);
    // The caller gets the description but not the first number, which stays only in the log line
    // above.
    Raise(920, "clsFolderMonitor.FindItemInFldOnLogicalID", description);
  }
}

std::string clsFolderMonitor::GetItemDesc(const ol::mapi::Message& poItem) {
  // Without a language table each word is an empty string, so callers must cope with a blank
  // description.
  const auto text = [this](int16_t nr) { return g_.lang ? g_.lang->GetStr(nr) : std::string(); };
  if (ItemGeneral::IsContactItem(poItem)) return text(296);
  if (ItemGeneral::IsAppointmentItem(poItem)) return text(297);
  if (ItemGeneral::IsTaskItem(poItem)) return text(298);
  // Reports and remote items share the mail word, but posts have their own, unlike in the search
  // above, where mail and posts take one branch.
  if (ItemGeneral::IsMailItem(poItem) || ItemGeneral::IsReportItem(poItem) ||
      ItemGeneral::IsRemoteItem(poItem))
    return text(770);
  if (ItemGeneral::IsPostItem(poItem)) return text(774);
  if (ItemGeneral::IsJournalItem(poItem)) return text(1136);
  return {};
}

}  // namespace tov
