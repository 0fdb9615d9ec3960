// The read state of a folder's mail: the folder wrapper's unread count, a
// partner's "all read" for a folder, and the mirrors after this computer
// told its partners so.
#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/items/mail/clsMailProcessor.h"
#include "platform/core/Error.h"
#include "platform/ol/Props.h"
#include "platform/ol/Restriction.h"

namespace tov {

// Copies the folder's live unread count into its wrapper. A folder without a wrapper is passed
// over silently, but a missing folder monitor raises 91 to the caller, as nothing is caught here.
void clsMailProcessor::SetUnreadItemsCnt(const ol::mapi::Folder& poFld) {
  if (!g_.settings.SyncMailUnreadFlag) return;
  if (!g_.gofldmon) Raise(91, "clsMailProc.SetUnreadItemsCnt", "no folder monitor");
  const std::shared_ptr<clsFolder> wrapper = g_.gofldmon->GetFldWrapper(poFld, false);
  if (wrapper) wrapper->UnreadItemsCnt(poFld.UnReadItemCount());
}

// Finds the folder named by the message, then marks its unread items read one by one. Errors are
// handled inside and don't reach the caller.
void clsMailProcessor::pmsgSetAllItemsRead(const std::string& psMsgData, clsComputer& poComp) {
  constexpr const char* kProc = "clsMailProc.pmsgSetAllItemsRead";
  // Tells the error handler how far the work came: 3 means no item was finished yet, 4 that at
  // least one was.
  int16_t step = 0;
  try {
    if (!g_.gofldmon) Raise(91, kProc, "no folder monitor");
    clsFolderMonitor& fldmon = *g_.gofldmon;
    const ol::mapi::Folder folder = fldmon.GetFldFromFldPath(psMsgData, false, false, false);
    // Only a folder this partner shares: nothing it sends reaches another.
    if (folder.IsNothing() || !fldmon.IsSyncedWithComp(folder, poComp)) {
      Log("clsMailProc.pmsgSetAllItemsRead: folder from msg not found; msg: " + psMsgData);
      return;
    }
    step = 1;
    Log("clsMailProc.pmsgSetAllItemsRead: all items in folder " + folder.Name() +
        " will be set to read");
    // Checked before the flag below is set, so this return leaves no flag behind.
    const std::shared_ptr<clsFolder> wrapper = fldmon.GetFldWrapper(folder, false);
    if (!wrapper) {
      Log("clsMailProc.pmsgSetAllItemsRead: folderwrapper for folder " + folder.Name() +
          " not found!");
      return;
    }
    step = 2;
    // While set, the folder's own events ignore these read changes, so no
    // "all read" goes back.
    g_.gbSettingAllRead = true;
    const ol::mapi::Items unread = folder.Items().Restrict("[UnRead] = True");
    step = 3;
    // From last to first, because an item marked read can drop out of the restricted collection
    // and shift those after it. With 3 unread items, i runs 3, 2, 1 and the wrapper is told 2, 1,
    // 0.
    for (int32_t i = unread.Count(); i >= 1; --i) {
      const ol::mapi::Message item = unread.Item(i);
      item.UnRead(false);
      // The mirror changes in the same save as the read state, so the two agree once the item is
      // stored.
      fldmon.SetNamedPropUnsaved(item, "kxUnread", Variant(false), 2);
      item.Save();
      wrapper->UnreadItemsCnt(i - 1);
      step = 4;
    }
    // Also sets the count right when nothing was unread and the loop never ran.
    wrapper->UnreadItemsCnt(0);
    g_.gbSettingAllRead = false;
  } catch (const Error&) {
    // The flag has to be cleared on this path too, or the folder's events would go on ignoring
    // read changes. Items saved before the error stay read.
    g_.gbSettingAllRead = false;
    if (g_.errHandler) {
      std::string none;
      g_.errHandler->HandleError(kProc, none, step);
    }
  }
}

// Turns kxUnread to false on the items where it is true. It goes by the mirror alone and neither
// checks nor changes the item's own read state.
void clsMailProcessor::ResetAllUnreadItemProps(const ol::mapi::Folder& poFld) {
  constexpr const char* kProc = "clsMailProc.ResetAllUnreadItemProps";
  std::optional<ol::mapi::Table> table;
  auto release = [&] {
    try {
      if (table) table->Filter().Clear();
    } catch (const Error&) {
    }
    if (g_.goredUtil) g_.goredUtil->utils.Cleanup();
  };
  try {
    const ol::mapi::Items items = poFld.Items();
    if (items.Count() == 0) return;
    if (!g_.gofldmon) Raise(91, kProc, "no folder monitor");
    clsFolderMonitor& fldmon = *g_.gofldmon;
    const auto tag = static_cast<uint32_t>(fldmon.GetNamedPropTag(poFld, "kxUnread", 2));
    if (tag == 0) return;
    table = items.MAPITable();
    table->Filter().Clear();
    // Items whose mirror is missing or already false are left out, so they are not written and
    // keep their modification time.
    table->Filter().Set(ol::Restriction::Property(tag, ol::RELOP_EQ, Variant(true)));
    table->Columns({ol::tag::kEntryId, ol::tag::kSubject});
    table->Restrict();
    table->GoToFirst();
    if (!g_.goRDOSession) Raise(91, kProc, "no MAPI session");
    if (!g_.goredUtil) Raise(91, kProc, "no MAPI utility");
    const std::string store_id = poFld.StoreID();
    // The messages are gathered before the first write, since setting a mirror to false takes its
    // row out of the filter the table is being walked with.
    std::vector<ol::mapi::Message> marked;
    for (ol::mapi::Table::Row row = table->GetRow(); !row.empty(); row = table->GetRow())
      marked.push_back(g_.goRDOSession->GetMessageFromID(
          g_.goredUtil->utils.HexFromBinary(row.at(0)), store_id));
    for (const ol::mapi::Message& item : marked)
      fldmon.SetNamedProp(item, "kxUnread", Variant(false), 2);
    release();
  } catch (const Error&) {
    if (g_.errHandler) g_.errHandler->HandleError(kProc);
    release();
  }
}

}  // namespace tov
