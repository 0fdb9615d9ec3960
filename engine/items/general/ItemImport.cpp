/*
 * Turns the number and flag text of a partner's item into values, gates merge data on the folder's
 * sync state, and settles which stored item an incoming ID means when a folder holds several.
 * Parsing raises under the caller's name, so bad text does not slip through as zero or false. The
 * duplicate handling rests on the named property kxImportOpen: a copy where it is true may be
 * deleted, and one where it is not is kept.
 */
#include "engine/items/general/ItemImport.h"

#include <vector>

#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsLogging.h"
#include "engine/protocol/clsRemDataProcessor.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {

int32_t ImportLong(const std::string& text, const char* psSource) {
  const std::string t = Trim(text);
  size_t at = 0;
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) at = 1;
  // Empty text and a lone sign both stop here, since no digit follows position at.
  if (at == t.size()) Raise(err::kTypeMismatch, psSource, "Type mismatch");
  int64_t n = 0;
  for (size_t i = at; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') Raise(err::kTypeMismatch, psSource, "Type mismatch");
    n = n * 10 + (t[i] - '0');
    // Testing after each digit keeps n at 21474836489 or less, so the 64-bit sum cannot overflow
    // however long the text is. 2147483648 itself passes because "-2147483648" is valid; without
    // the minus the check after the loop raises 6.
    if (n > 2147483648LL) Raise(err::kOverflow, psSource, "Overflow");
  }
  if (t[0] == '-') n = -n;
  if (n > 2147483647LL) Raise(err::kOverflow, psSource, "Overflow");
  return static_cast<int32_t>(n);
}

bool ImportBoolean(const std::string& text, const char* psSource) {
  const std::string t = os::text::Lower(Trim(text));
  if (t == "true") return true;
  if (t == "false") return false;
  return ImportLong(t, psSource) != 0;
}

bool KeyIn(const std::string& key, std::initializer_list<const char*> keys) {
  for (const char* k : keys)
    if (key == k) return true;
  return false;
}

void CheckMergeFolder(SrvGlobals& g, clsFolderMonitor& fldmon, const ol::mapi::Folder& poFld,
                      clsComputer& poComp, int32_t peItemType, const std::string& psProc) {
  if (poFld.IsNothing() || !fldmon.IsSyncedWithComp(poFld, poComp)) {
    if (!g.goRemDataProc) Raise(890, psProc, "the received-data reader is not running");
    g.goRemDataProc->HandleSyncMrgFileMissing(peItemType);
  }
  // A synced folder gets here without a reader too, and then the landing goes uncounted.
  if (g.goRemDataProc)
    g.goRemDataProc->SyncMergeImpCounter(
        static_cast<int16_t>(g.goRemDataProc->SyncMergeImpCounter() + 1));
}

ol::mapi::Message ItemWithID(SrvGlobals& g, clsFolderMonitor& fldmon, const std::string& psID,
                             const ol::mapi::Folder& poFld, bool& pbDuplicates,
                             const std::string& psProc) {
  bool several = false;
  const ol::mapi::Message first = fldmon.FindItemInFolder(psID, poFld, several);
  if (!several) return first;
  // Copies are gathered first and deleted after the loop, so the folder does not change while its
  // items are walked.
  std::vector<ol::mapi::Message> open, done;
  for (const ol::mapi::Message m : poFld.Items()) {
    if (fldmon.GetItemID(m) != psID) continue;
    (fldmon.GetNamedProp(m, "kxImportOpen", 2).ToBool() ? open : done).push_back(m);
  }
  // With no finished copy, or two, nothing is deleted and the first match goes back. pbDuplicates
  // is set here but not cleared, so the caller starts it at false.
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
  // The last unfinished copy read takes the finished place: of three unfinished ones, two are
  // deleted.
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

ol::mapi::Message FindItemOrKeptCopy(clsFolderMonitor& fldmon, const std::string& psID,
                                     const ol::mapi::Folder& poFld, bool& pbDuplicates,
                                     const std::function<ol::mapi::Message()>& pRemoveUnfinished) {
  ol::mapi::Message item = fldmon.FindItemInFolder(psID, poFld, pbDuplicates);
  if (!pbDuplicates) return item;
  const ol::mapi::Message kept = pRemoveUnfinished();
  // Nothing back means the duplicates could not be settled, so the first match is returned and the
  // flag stays set.
  if (kept.IsNothing()) return item;
  pbDuplicates = false;
  return kept;
}

}  // namespace tov
