// Folder structure changes: a sub-folder that showed up in a monitored
// folder told apart as new, moved or copied (new and moved folders reach the
// partners, a copy loses its sync identity), and a partner's new, moved,
// renamed or deleted folder repeated here. Each receiving handler refreshes
// the hidden values the change detection compares against, so the folder
// events of its own change report nothing back.
#include <memory>
#include <string>
#include <vector>

#include "engine/computers/clsComputer.h"
#include "engine/control/SharedGlobals.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsManager.h"
#include "engine/folders/FolderCodes.h"
#include "engine/folders/FolderPathText.h"
#include "engine/folders/FolderText.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/foundation/clsMsg.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/protocol/clsProtocolProc.h"
#include "lang/clsAddinLang.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {
namespace {

constexpr int32_t kFewerFields = 9;
// What the folder events of a move need to arrive before the hidden
// values are refreshed.
constexpr int32_t kMoveSettleMs = 250;

// Entry IDs decide, not names or paths. A Nothing on either side gives false, even against another
// Nothing, so an unset folder can't pass for the parent that ProcessFldAdd compares it with.
bool SameFolder(const ol::mapi::Folder& a, const ol::mapi::Folder& b) {
  return !a.IsNothing() && !b.IsNothing() && a.EntryID() == b.EntryID();
}

// One item or one sub-folder is enough. ProcessFldAdd leans on this because a folder just made is
// still empty, while a copy brings its contents along. Hidden items are not looked at, so a folder
// that holds nothing but the program's own hidden values counts as empty.
bool HasContent(const ol::mapi::Folder& f) {
  return f.Items().Count() > 0 || f.Folders().Count() > 0;
}

// The field, raising 9 when the message has fewer than asked for.
const std::string& Field(const std::vector<std::string>& fields, size_t i, const char* proc) {
  // Index 2 of a two-field message raises here and does not read past the end. The result refers
  // into the caller's vector, so that vector has to outlive it; the handlers keep theirs in a
  // local variable.
  if (i >= fields.size()) Raise(kFewerFields, proc, StandardErrorText(kFewerFields));
  return fields[i];
}

}  // namespace

// ---------------------------------------------------------------------------
// Detection and sending

void clsFolderMonitor::ProcessFldAdd(const ol::mapi::Folder& poFldAdded,
                                     const ol::mapi::Folder& poInFld) {
  // The kind is settled first and acted on afterwards. kNone stays when a wrapped folder has no
  // usable stored path: nothing is sent then, but the parent's list is still refreshed at the end.
  enum class Kind { kNone, kNew, kMove, kCopy };
  try {
    const std::string name = poFldAdded.Name();
    const std::string parentName = poInFld.Name();
    if (!IsWrappable(poFldAdded)) {
      Log("clsFolderMonitor.ProcessFldAdd: folder " + name +
          " is NOT wrappable; FLDADD is not processed");
      return;
    }

    // hadWrapper is kept apart because the kNew branch may fill wrapper later, while the question
    // there is still whether the folder came with one.
    std::shared_ptr<clsFolder> wrapper = GetFldWrapper(poFldAdded, false);
    const bool hadWrapper = wrapper != nullptr;
    const bool content = HasContent(poFldAdded);
    Kind kind = Kind::kNone;
    std::string prevPath;
    ol::mapi::Folder prevParent;
    if (!hadWrapper) {
      // Hidden items travel with a copied folder, so a stored path on a folder without a wrapper
      // points to a copy of a wrapped one. It counts only together with content: an empty folder
      // is treated as new whether it has the item or not.
      const bool hasPrev = !poFldAdded.HiddenItems().Item("kxPrevFldPath").IsNothing();
      if (!hasPrev || !content) {
        kind = Kind::kNew;
        Log("clsFolderMonitor.ProcessFldAdd: NEW folder " + name + " is added to folder " +
            parentName);
      } else {
        kind = Kind::kCopy;
      }
    } else {
      // The stored path says where the folder was when the path was last refreshed, so its parent
      // can be set against poInFld, where the folder is now. An empty path, or one whose parent
      // can't be found, leaves kNone because there is nothing to compare with.
      prevPath = wrapper->GetHiddenMsgValue("kxPrevFldPath");
      if (prevPath.empty()) {
        Log("clsFolderMonitor.ProcessFldAdd: sPrevFldpath for fld " + name +
            " is not set. No FLD msgs created!");
      } else if (prevParent = GetParentFldfromPath(prevPath); prevParent.IsNothing()) {
        Log("clsFolderMonitor.ProcessFldAdd: sourcefld for new fld could not be set from "
            "fldpath: " +
            prevPath + " no FLDM msgs created!");
      } else if (!SameFolder(prevParent, poInFld)) {
        // The parent changed. If the old path leads nowhere now, the folder itself has gone from
        // there and this is a move; if it still leads to a folder, this one is a copy. So when
        // Twin goes from Tasks to Calendar and another Twin is then made in Tasks, the moved one
        // is handled as a copy.
        kind =
            GetFldFromFldPath(prevPath, false, true, false).IsNothing() ? Kind::kMove : Kind::kCopy;
      } else if (!content) {
        // Still under its recorded parent and empty: the folder was wrapped before this call came.
        // It is announced like any new folder, but keeps the wrapper it has.
        kind = Kind::kNew;
        Log("clsFolderMonitor.ProcessFldAdd: NEW folder (+wrap) " + name + " is added to folder " +
            parentName);
      } else {
        kind = Kind::kCopy;
      }
    }

    // May be null. It is tested in the branches that send, so a copy or a move that concerns
    // nobody gets through without it.
    clsProtocolProc* protocol = g_.goProtProc.get();
    if (kind == Kind::kMove) {
      // The folder has left this parent, whose stored list still names it. The refresh at the end
      // of the method covers the new parent alone.
      if (const auto prevWrapper = GetFldWrapper(prevParent, false))
        prevWrapper->RefreshHidSubFldNames();
      const std::string fldID = GetFldID(poFldAdded);
      if (!IsSynced(prevParent) && !IsSynced(poInFld) && !IsSynced(poFldAdded)) {
        Log("clsFolderMonitor.ProcessFldAdd: MOVE not processed, all flds are NOT synced");
      } else if (IsFldReadOnly(prevParent)) {
        // The old parent decides, because it is the one that loses a folder, and changes made in a
        // folder that is read-only here are not passed on.
        Log("clsFolderMonitor.ProcessFldAdd: folder " + name + " ID: " + fldID +
            " is moved from the READ-ONLY folder " + prevParent.Name() +
            ", No FLDMOV message created!");
      } else {
        Log("clsFolderMonitor.ProcessFldAdd: folder " + name + " ID: " + fldID + " MOVED from " +
            prevParent.Name() + " to " + parentName);
        if (!protocol) Raise(kNoObject, "clsFolderMonitor.ProcessFldAdd", "no message protocol");
        // The old full path, then the path of the new parent without the folder's own name.
        // pmsgMoveFolder reads them in this order as source and target. prevPath was read before
        // the refresh below overwrites the stored value.
        const std::string data = prevPath + "#%" + CreateFolderPathAndType(poInFld, false);
        std::string sentTo;
        for (const auto& comp : g_.gaComputers) {
          if (!comp) continue;
          // One of the three is enough. When Team goes from the synced Calendar to an Archive
          // nobody syncs, the partners of Calendar are still told. The receiving side is stricter
          // and moves only when both source and target are synced with the sender.
          if (!IsSyncedWithComp(poFldAdded, *comp) && !IsSyncedWithComp(prevParent, *comp) &&
              !IsSyncedWithComp(poInFld, *comp))
            continue;
          protocol->CreateMsgOrOwe("FLDMOV", data, *comp);
          sentTo += comp->Name() + ", ";
        }
        Log("clsFolderMonitor.ProcessFldAdd: FLDMOV message sent to computers " + sentTo);
      }
      // Done for a move that was not sent as well. Otherwise the next move would be judged against
      // a parent the folder had already left, and its message would name a path that is out of
      // date.
      if (const auto moved = GetFldWrapper(poFldAdded, true)) moved->RefreshHidFldPath(true);
    } else if (kind == Kind::kCopy) {
      Log("clsFolderMonitor.ProcessFldAdd: folder " + name + " ID: " + GetFldID(poFldAdded) +
          " is COPIED to folder " + parentName);
      // The copy brought the folder ID of its original along, and so did its sub-folders. Two
      // folders would answer to one ID if they stayed. The log line above reads the ID before it
      // goes.
      DelCopiedFldID(poFldAdded, true);
      RemoveFldSyncIndicator(poFldAdded);
      Log("clsFolderMonitor.ProcessFldAdd: all itemID's will be deleted");
      // The program's own writes to the copy's items are no changes of the
      // person's.
      if (g_.goManager) g_.goManager->StopMonitoring(false);
      // Includes the sub-folders: their items were copied with the item IDs of the originals too.
      RemoveIDsFromFld(poFldAdded, true);
      if (g_.goManager) g_.goManager->StartMonitoring(false);
      // Only a synced target is worth a message, since there the person may expect the copy to be
      // synced as well. A copy into an unsynced folder is made without a word.
      if (IsSynced(poInFld)) {
        if (!g_.lang) Raise(kNoObject, "clsFolderMonitor.ProcessFldAdd", "no language texts");
        const std::string copy = os::text::Upper(RemoveSyncSuffix(poFldAdded.Name()));
        g_.ShowMsgBox(
            g_.lang->GetStr(652, copy, os::text::Upper(RemoveSyncSuffix(parentName)), copy));
      }
      // Comes after the IDs are gone, so the new wrapper does not start with the original's
      // identity.
      if (!hadWrapper) CreateFldWrap(poFldAdded, true, true);
    } else if (kind == Kind::kNew) {
      // Wrapped even when nothing is sent, so that a later move or rename has stored values to be
      // compared with.
      if (!hadWrapper) wrapper = CreateFldWrap(poFldAdded, false, true);
      if (!IsSynced(poInFld)) {
        Log("clsFolderMonitor.ProcessFldAdd: no FLDNEW msg because folder " + parentName +
            " is NOT synced");
      } else if (IsFldReadOnly(poInFld)) {
        Log("clsFolderMonitor.ProcessFldAdd: New folder in folder. " + parentName +
            " is ReadOnly, No FLDNEW message created!");
      } else {
        if (!wrapper) wrapper = GetFldWrapper(poFldAdded, true);
        if (!wrapper) Raise(kNoObject, "clsFolderMonitor.ProcessFldAdd", "no folder wrapper");
        if (!protocol) Raise(kNoObject, "clsFolderMonitor.ProcessFldAdd", "no message protocol");
        // Made once from the parent's partners, in the form LAPTOP#*rw#$OFFICE2#*RO. Each receiver
        // gets the same list and uses it to mark the other computers as synced.
        const std::string others = CreateOtherSyncCompsStr(poInFld, "");
        const std::string parentPath = CreateFolderPathAndType(poInFld, false);
        // The name is free text set between separators, so it is made fit for a header field;
        // pmsgCreateNewFolder passes it through folderpath::Unescaped. The sync suffix is taken
        // off because it is this computer's own marking and no part of the name.
        const std::string safeName = ItemGeneral::MakeSafe(RemoveSyncSuffix(poFldAdded.Name()),
                                                           ItemGeneral::SafeFor::kHeaderField);
        const std::string type = std::to_string(poFldAdded.DefaultItemType());
        std::string sentTo;
        for (const auto& comp : g_.gaComputers) {
          if (!comp || !IsSyncedWithComp(poInFld, *comp)) continue;
          // The new folder takes over the parent's flag for each partner separately: one partner
          // can get it read-write and the next read-only in the same loop.
          const bool readOnly = IsSyncedROWithComp(poInFld, *comp);
          const std::string fldID = wrapper->GetFldIDforSyncing();
          // This side records the folder as synced with the partner before the message is made,
          // under the ID that the message carries.
          SyncFldInitOnThis(poFldAdded, *comp, readOnly);
          // Two levels of separators: #% parts the parent path, the folder and the other
          // computers, and #* parts the four fields of the folder. A calendar folder Plans gives
          // path#%Plans#*1#*ID#*rw#%others. The receiver compares the flag with RO exactly and
          // takes anything else for read-write.
          protocol->CreateMsgOrOwe("FLDNEW",
                                   parentPath + "#%" + safeName + "#*" + type + "#*" + fldID + "#*" +
                                       (readOnly ? "RO" : "rw") + "#%" + others,
                                   *comp);
          sentTo += comp->Name() + ", ";
        }
        Log("clsFolderMonitor.ProcessFldAdd: FLDNEW msg sent to computers " + sentTo);
      }
    }

    // Reached for each kind, kNone too. From here on the parent's list knows the folder, and its
    // sub-folder check does not report it a second time.
    if (const auto parent = GetFldWrapper(poInFld, false)) parent->RefreshHidSubFldNames();
  } catch (const Error& e) {
    Log("clsFolderMonitor.ProcessFldAdd: error# (ns) " + std::to_string(e.Number()) + " " +
        e.Description());
  }
}

void clsFolderMonitor::DelCopiedFldID(const ol::mapi::Folder& poFld, bool pbRecursive) {
  try {
    // Comes before the test for an own ID, because a folder without one may still hold sub-folders
    // that have one.
    if (pbRecursive)
      for (const ol::mapi::Folder& sub : poFld.Folders()) DelCopiedFldID(sub, true);
    if (GetFldID(poFld).empty()) return;
    if (const auto wrapper = GetFldWrapper(poFld, false)) {
      wrapper->DelHiddenMsg("TovimerFolderID");
    } else {
      // Every copy of the item: the copy carries no ID of the original.
      const ol::mapi::Items hidden = poFld.HiddenItems();
      // Looked up afresh after each deletion until none is found, so no position in a shrinking
      // list has to be kept.
      for (ol::mapi::Message item = hidden.Item("TovimerFolderID"); !item.IsNothing();
           item = hidden.Item("TovimerFolderID"))
        item.Delete();
    }
    Log("clsFolderMonitor.DelCopiedFldID: folderID of copied folder " + poFld.Name() +
        " is deleted");
  } catch (const Error&) {
    // Caught on each level of the recursion: a sub-folder that fails does not keep its siblings or
    // its parent from losing their IDs.
    Report("clsFolderMonitor.DelCopiedFldID");
  }
}

// ---------------------------------------------------------------------------
// Receiving

void clsFolderMonitor::pmsgRenameFolder(const std::string& psData, clsComputer& poComp) {
  try {
    // The data is ID, old name and new name, as in PC10007#%Team#%Crew. The folder is found by the
    // ID; the old name serves the log alone, so it need not match the name used here.
    const std::vector<std::string> fields = kxSplit(g_, psData, "#%");
    const char* proc = "clsFolderMonitor.pmsgRenameFolder";
    const std::string& fldID = Field(fields, 0, proc);
    const std::string& oldName = Field(fields, 1, proc);
    const std::string& newName = Field(fields, 2, proc);
    Log("clsFolderMon.pmsgRenameFolder: msgdata: " + psData + " from computer: " + poComp.Name());

    const ol::mapi::Folder folder = GetFldByID(fldID);
    if (folder.IsNothing()) {
      Log("clsFoderMon.pmsgRenameFolder: folder to rename not found " + psData);
      return;
    }
    if (!IsWrappable(folder)) {
      Log("clsFolderMon.pmsgRenameFolder: rename msg received for folder " + folder.Name() +
          " but this folder is not wrappable");
      return;
    }
    // A partner renames only what it syncs with this computer.
    if (!IsSyncedWithComp(folder, poComp)) {
      Log("clsFolderMon.pmsgRenameFolder: folder " + folder.Name() +
          " is not synced with computer " + poComp.Name() + "; rename ignored");
      return;
    }
    const std::shared_ptr<clsFolder> wrapper = GetFldWrapper(folder, true);
    if (!wrapper) Raise(kNoObject, proc, "no folder wrapper");

    // The folder goes by one name here and another at the partner. A rename there changes just the
    // remembered other name: with Mine here and Theirs there, a rename to Theirs2 leaves Mine as
    // it is.
    if (!wrapper->AltFldNameOnOther().empty()) {
      Log("clsFolderMon.pmsgRenameFolder: folder " + folder.Name() + " with ID: " + fldID +
          " has NOT BEEN RENAMED by tovimer because alternative foldername " +
          wrapper->AltFldNameOnOther() + " is used on " + poComp.Name());
      wrapper->AltFldNameOnOther(newName);
      return;
    }

    wrapper->FolderName(newName);
    // The rename set the bare new name, so the indicator has to be put on again. What the call
    // leaves in readOnly is not used.
    if (g_.settings.UseSyncFldSuffix) {
      bool readOnly = false;
      AddFldSyncIndicator(folder, readOnly);
    }
    // Opened anew by its IDs and handed to the wrapper, so that the path and the parent below come
    // from a reference taken after the rename.
    const ol::mapi::Folder fresh = Session().GetFolderFromID(folder.EntryID(), folder.StoreID());
    wrapper->SetFolderRef(fresh);
    Log("clsFolderMon.pmsgRenameFolder: folder " + oldName + " renamed in " + newName);

    // Three records have to agree with the new name: this one for the rename check, the stored
    // path for ProcessFldAdd, and the parent's list for its sub-folder check. With one left out,
    // that check would see a difference.
    wrapper->SetHiddenMsgValue("kxFldName", newName, false);
    wrapper->RefreshHidFldPath(true);
    if (const auto parent = GetFldWrapper(fresh.Parent(), true)) parent->RefreshHidSubFldNames();
  } catch (const Error&) {
    Report("clsFolderMonitor.pmsgRenameFolder");
  }
}

void clsFolderMonitor::pmsgMoveFolder(const std::string& psAction, const std::string& psMsgData,
                                      clsComputer& poComp) {
  try {
    Log("clsFoldermonitor.pmsgMoveFolder: " + psAction + " msg received: " + psMsgData);
    const std::vector<std::string> fields = kxSplit(g_, psMsgData, "#%");
    const char* proc = "clsFolderMonitor.pmsgMoveFolder";
    const std::string& sourcePath = Field(fields, 0, proc);
    const std::string& targetPath = Field(fields, 1, proc);

    // Both ends are looked up before anything is changed, so a missing source or target leaves the
    // folders as they are.
    const ol::mapi::Folder source = GetFldFromFldPath(sourcePath, false, false, false);
    if (source.IsNothing()) {
      Log("clsFoldermonitor.pmsgMoveFolder: sourceFolder not found: " + sourcePath);
      return;
    }
    const ol::mapi::Folder target = GetFldFromFldPath(targetPath, false, false, false);
    if (target.IsNothing()) {
      Log("clsFoldermonitor.pmsgMoveFolder: targetFolder not found: " + targetPath);
      return;
    }
    // A partner moves only a folder it syncs here, and only into one.
    if (!IsSyncedWithComp(source, poComp) || !IsSyncedWithComp(target, poComp)) {
      Log("clsFoldermonitor.pmsgMoveFolder: folder " + source.Name() + " or folder " +
          target.Name() + " is not synced with computer " + poComp.Name() + "; move ignored");
      return;
    }

    // Name, old parent and both wrappers are taken before MoveTo; afterwards the source's parent
    // no longer tells where it came from.
    const std::string name = source.Name();
    const ol::mapi::Folder oldParent = source.Parent();
    const std::string oldParentName = NameOf(oldParent);
    const std::shared_ptr<clsFolder> wrapper = GetFldWrapper(source, false);
    const std::shared_ptr<clsFolder> oldParentWrapper =
        oldParent.IsNothing() ? nullptr : GetFldWrapper(oldParent, false);
    source.MoveTo(target);
    if (wrapper) {
      // The wrapper still holds the reference from before the move. The folder is found again by
      // its full name among the target's sub-folders, and the first match is taken.
      for (const ol::mapi::Folder& sub : target.Folders()) {
        if (sub.Name() == name) {
          wrapper->Folder(sub);
          break;
        }
      }
    }

    // The old parent has to forget the name and the new one has to know it before DoEvents below
    // lets the folder events in; with the lists already right, those events find no added folder.
    if (oldParentWrapper) oldParentWrapper->RefreshHidSubFldNames();
    if (const auto targetWrapper = GetFldWrapper(target, false))
      targetWrapper->RefreshHidSubFldNames();

    os::MessageLoop& loop = g_.machine().loop();
    loop.DoEvents();
    loop.Sleep(kMoveSettleMs);
    // Comes last, after the events have had their time, and makes the new place the one that the
    // next move is compared with.
    if (wrapper) wrapper->RefreshHidFldPath(true);
    Log("clsFoldermonitor.pmsgMoveFolder: folder: " + name + " MOVED from " + oldParentName +
        " to: " + target.Name());
  } catch (const Error& e) {
    // These two errors are left to the caller and not reported here. For others the number and
    // description are handed to errHandler before Report is called.
    if (e.Number() == kExcluded || e.Number() == kStoreMissing) throw;
    if (g_.errHandler) {
      g_.errHandler->ErrorNumber(e.Number());
      g_.errHandler->ErrorDescription(e.Description());
    }
    Report("clsFolderMonitor.pmsgMoveFolder");
  }
}

void clsFolderMonitor::pmsgCreateNewFolder(const std::string& psMsgData, clsComputer& poComp) {
  try {
    const char* proc = "clsFolderMonitor.pmsgCreateNewFolder";
    const std::vector<std::string> fields = kxSplit(g_, psMsgData, "#%");
    const std::string& parentPath = Field(fields, 0, proc);
    const std::vector<std::string> fresh = kxSplit(g_, Field(fields, 1, proc), "#*");
    // The list of other computers may be missing or empty; then the folder is synced with the
    // sender alone. The parts before it are required, and Field raises when one is not there.
    const std::string others = fields.size() > 2 ? fields[2] : std::string();
    const std::string name = folderpath::Unescaped(Field(fresh, 0, proc));
    const std::string& typeText = Field(fresh, 1, proc);
    const std::string& fldID = Field(fresh, 2, proc);
    const bool readOnly = Field(fresh, 3, proc) == "RO";

    // The ID is what ties this folder to the partner's. Testing it before CreateNewFld means a
    // message without one leaves no unsynced folder behind.
    if (fldID.empty() || fldID == "--") {
      Log("clsFolderMonitor.pmsgCreateNewFolder: folder ID is not valid. Processing ended. " +
          psMsgData);
      return;
    }
    ol::mapi::Folder parent;
    try {
      parent = GetFldFromFldPath(parentPath, false, false, false);
    } catch (const Error&) {
    }
    // The first search, whose errors are swallowed, found nothing. This one goes by names, for a
    // partner that knows the parent under another ID. An error here goes to the handler below.
    if (parent.IsNothing()) parent = GetFldFromFldPath(parentPath, false, true, false);
    if (parent.IsNothing()) {
      Log("clsFolderMonitor.pmsgCreateNewFolder: new folder could not be created; existing "
          "folder NOT found: " +
          parentPath);
      return;
    }
    // Text that is no whole number becomes -1, for which no folder type is asked, and the new
    // folder holds what its parent holds.
    const auto type = ParseWholeNumber(typeText);
    // Returns a sub-folder of that name if there is one, so a repeated message makes no second
    // folder; the existing one then takes the ID and the flag from the message.
    const ol::mapi::Folder made = CreateNewFld(parent, name, type ? *type : -1);
    // The folder takes the sender's ID, not a new one of its own, so both computers know it by the
    // same ID. The others are marked afterwards under that ID.
    SyncFldInitSameAsOther(made, poComp, fldID, readOnly);
    if (!others.empty()) MarkOtherCompsSynced(made, fldID, others, poComp);
  } catch (const Error& e) {
    Report("clsFolderMonitor.pmsgCreateNewFolder");
    // Too few fields means that the sender writes the message in another form, so the person gets
    // this explanation on top of the report.
    if (e.Number() == kFewerFields && g_.lang) g_.ShowMsgBox(g_.lang->GetStr(536));
  }
}

void clsFolderMonitor::pmsgDeleteFolder(const std::string& psMsgData, clsComputer& poComp) {
  try {
    // There is no second search by names as in pmsgCreateNewFolder: a folder that merely has the
    // same name must not be deleted.
    const ol::mapi::Folder folder = GetFldFromFldPath(psMsgData, false, false, false);
    if (folder.IsNothing()) {
      Log("clsFolderMonitor.pmsgDeleteFolder: folder to delete not found: " + psMsgData);
      return;
    }
    const std::string name = folder.Name();
    const std::string entryID = folder.EntryID();
    // The default folders are compared by entry ID, so a renamed one is still recognized. Notes
    // and journal stand in the list only while they are monitored; otherwise their place holds a
    // null pointer that the loop skips. The test comes before the sync check and so holds for
    // synced default folders too.
    for (const ol::mapi::Folder* fixed :
         {&g_.goInboxFld, &g_.goCalendarFld, &g_.goContactsFld, &g_.goTasksFld, &g_.goSentMailFld,
          &g_.goOutboxFld, &g_.goDraftsFld, g_.gbMonNotes ? &g_.goNotesFld : nullptr,
          g_.gbMonJournal ? &g_.goJournalFld : nullptr}) {
      if (!fixed || fixed->IsNothing() || fixed->EntryID() != entryID) continue;
      if (g_.syncLog)
        g_.syncLog->WriteToLog("clsFoldermonitor.pmsgDeleteFolder: default FOLDER " + name +
                               " will NOT be DELETED although FldDel msg is received from "
                               "computer " +
                               poComp.Name());
      return;
    }
    // A partner deletes only a folder it syncs with this computer.
    if (!IsSyncedWithComp(folder, poComp)) {
      Log("clsFolderMonitor.pmsgDeleteFolder: folder " + name + " is not synced with computer " +
          poComp.Name() + "; deletion ignored");
      return;
    }

    // With the question switched off in the settings, the deletion goes ahead unasked.
    bool allowed = true;
    if (g_.settings.AskFldDelConfirmation) {
      if (!g_.lang) Raise(kNoObject, "clsFolderMonitor.pmsgDeleteFolder", "no language texts");
      clsMsg msg(g_);
      msg.Message = g_.lang->GetStr(428, poComp.Name(), name);
      // Names the registry value behind the message's tick box. It is read back below to learn
      // whether the box was ticked.
      msg.DontShowAgainVar("AskFldDelConfirmation");
      msg.TimeOutMinutes(g_.settings.DialogTimeOutMinutes);
      // Only a yes deletes: a time-out or a suppressed question is no consent.
      allowed = msg.ShowYesNoMsg() == kMsgYes;
      // The setting lives in the registry and in g_.settings, and both have to agree after either
      // answer. With the box ticked, a yes leaves 0 and false, and a no leaves 1 and true.
      if (!g_.registry) Raise(kNoObject, "clsFolderMonitor.pmsgDeleteFolder", "no registry");
      if (g_.registry->GetLongValue(os::HKEY_CURRENT_USER, g_.settingsKey, "AskFldDelConfirmation",
                                    true) == 0) {
        // The ticked box switches the question off only for a yes: after a
        // no the next deletion asks again.
        if (allowed)
          g_.settings.AskFldDelConfirmation = false;
        else
          g_.registry->SetLongValue(os::HKEY_CURRENT_USER, g_.settingsKey, "AskFldDelConfirmation",
                                    1);
      }
    }

    if (!allowed) {
      if (g_.syncLog)
        g_.syncLog->WriteToLog("clsFoldermonitor.pmsgDeleteFolder: Syncing of FOLDER " + name +
                               " is stopped due to FldDel msg from computer " + poComp.Name() +
                               " User did NOT allow folder deletion!");
      // Passing the computer ends the syncing with this partner alone, sub-folders included. The
      // folder stays here and goes on syncing with the others.
      StopFldAndSubfldsSyncing(folder, false, &poComp);
      Log("clsFolderMonitor.pmsgDeleteFolder: User didn't allow deleting of folder: " + name +
          " msg from comp: " + poComp.Name());
      return;
    }

    // Taken before the deletion, since a deleted folder moves to Deleted Items and would then name
    // that as its parent.
    const ol::mapi::Folder parent = folder.Parent();
    const std::shared_ptr<clsFolder> parentWrapper =
        parent.IsNothing() ? nullptr : GetFldWrapper(parent, false);
    // The null computer stands for all partners, unlike the refusal above. This happens before
    // Delete, while the folder is still in its place.
    if (IsSynced(folder))
      StopFldAndSubfldsSyncing(folder, true, nullptr);
    else
      DeleteFldWrapper(folder);
    if (g_.syncLog)
      g_.syncLog->WriteToLog("clsFoldermonitor.pmsgDeleteFolder: FOLDER " + name +
                             " is DELETED due to FldDel msg from computer " + poComp.Name());
    // Entries stand between semicolons. Taking B out of ;A;B;C; leaves ;A;C; because one semicolon
    // is put back. Each pass searches from the front again and shortens the text, so repeated
    // entries go too and the loop ends.
    for (size_t p; (p = g_.gsFldsToInspect.find(";" + entryID + ";")) != std::string::npos;)
      g_.gsFldsToInspect.replace(p, entryID.size() + 2, ";");
    // Has to be on the folder before Delete, because the mark travels with it to Deleted Items and
    // shows there that the program did it.
    MarkFldDelByTovi(folder);
    folder.Delete();
    g_.machine().loop().DoEvents();
    Log("clsFolderMonitor.pmsgDeleteFolder: folder deleted: " + name +
        " msg from comp: " + poComp.Name());
    // After the deletion and its events, so the list that is stored no longer names the folder.
    if (parentWrapper) parentWrapper->RefreshHidSubFldNames();
  } catch (const Error& e) {
    if (e.Number() == kExcluded || e.Number() == kStoreMissing) throw;
    if (g_.errHandler) {
      g_.errHandler->ErrorNumber(e.Number());
      g_.errHandler->ErrorDescription(e.Description());
    }
    Report("clsFolderMonitor.pmsgDeleteFolder");
  }
}

}  // namespace tov
