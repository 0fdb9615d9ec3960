/*
 * Carries one item through its sending. Bind fills the item, folder, ID and flags, SendFromFolder
 * picks the partners and hands them to the kind's own writer, and MarkAfterFiles stamps or
 * re-marks the item once the files are done. The steps share those public fields, so they must be
 * filled before a later step reads them. Bind, EnsureID and ReportFailure can raise, while
 * CreateID, SendFromFolder, Stamp and KeepForNextInspection turn an Error into a log line or
 * report.
 */
#include "engine/items/general/ItemSending.h"

#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/general/MirrorWriter.h"
#include "engine/items/general/PartnerSend.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/syncdata/clsCreateSyncData.h"
#include "platform/core/Error.h"

namespace tov {
namespace {

constexpr int16_t kTextInvalidFldID = 1083;

std::string Num(int32_t n) { return std::to_string(n); }

}  // namespace

clsFolderMonitor& ItemSending::Fldmon() const {
  if (!g_.gofldmon) Raise(91, kind_.cls, "Object variable or With block variable not set");
  return *g_.gofldmon;
}

void ItemSending::Log(const std::string& line) const {
  if (g_.mainLog) g_.mainLog->WriteToLog(line);
}

void ItemSending::Cleanup() const {
  if (g_.goredUtil) g_.goredUtil->utils.Cleanup();
}

// Without an error handler the error goes no further, and the calling method still returns
// normally. A kind whose itemTypeText is 0 is reported without an item type.
void ItemSending::ReportError(const char* member) {
  if (!g_.errHandler) return;
  if (kind_.itemTypeText && g_.lang) g_.errHandler->ItemType(g_.lang->GetStr(kind_.itemTypeText));
  g_.errHandler->HandleError(Proc(member));
}

void ItemSending::Bind(const ol::Object& poItem, const ol::mapi::Folder& poFld) {
  const std::string binder = Proc(kind_.binder);
  try {
    clsFolderMonitor& fldmon = Fldmon();
    const ol::mapi::Message given = ol::mapi::Message::From(poItem);
    id = fldmon.GetItemID(given);
    // Taken before any ID is made, so isNew stays true after EnsureID has given the item one.
    isNew = id.empty();
    // A view of the kind's storeType that already has an ID binds without a store session; the
    // other cases need goRDOSession.
    if (poItem.TypeName() != kind_.storeType || isNew) {
      if (!g_.goRDOSession) Raise(91, binder, "Object variable or With block variable not set");
      item = g_.goRDOSession->GetMessageFromID(given.EntryID(), given.Parent().StoreID());
    } else {
      item = given;
    }
    // The folder is settled before IsSynced is asked, because a Nothing poFld stands for the
    // item's own parent.
    folder = poFld.IsNothing() ? item.Parent() : poFld;
    isSynced = fldmon.IsSynced(folder);
    if (g_.IsDetailLogging())
      Log(std::string(kind_.cls) + ":" + kind_.binder + ": " + id + " " + item.Subject() +
          " isnew: " + (isNew ? "True" : "False"));
  } catch (const Error& e) {
    Log(binder + ": error raised: " + Num(e.Number()) + " " + e.Description());
    throw Error(e.Number(), binder, e.Description());
  }
}

std::string ItemSending::CreateID() {
  // The new ID is returned only after Save succeeds. An Error from the counter, the property or
  // the save gives "", which EnsureID turns into error 5.
  try {
    clsFolderMonitor& fldmon = Fldmon();
    const std::string made = fldmon.GetNextItemID(folder, kind_.counter, 1);
    fldmon.SetItemID(item, made);
    item.Save();
    Log(std::string(kind_.cls) + ":CreateID: " + made + " created for:" + item.Subject());
    return made;
  } catch (const Error&) {
    ReportError("CreateID");
    return "";
  }
}

void ItemSending::EnsureID() {
  if (id.empty()) id = CreateID();
  if (id.empty())
    Raise(5, Proc("CreateMsgData"),
          std::string("the ") + kind_.noun + "'s item ID could not be saved");
}

void ItemSending::SendFromFolder(const std::shared_ptr<PartnerList>& pcolNamed,
                                 const std::function<void(const PartnerList&)>& psSend) {
  try {
    if (!isSynced) return;
    clsFolderMonitor& fldmon = Fldmon();
    if (fldmon.IsFldReadOnly(folder)) {
      Log(Proc("CreateDataFiles") + ": " + id + " folder is READ-ONLY");
      return;
    }
    // The kind's writer runs inside this try, so an Error it lets out is reported here as well and
    // does not reach the caller of CreateDataFiles.
    psSend(PartnersOf(g_, fldmon, folder, pcolNamed.get()));
  } catch (const Error&) {
    ReportError("CreateDataFiles");
  }
}

bool ItemSending::FolderIDUsable(std::string& psFldID) {
  psFldID = Fldmon().GetFldID(folder);
  // "--" counts as no folder ID, just like the empty text. The rejected value stays in psFldID, so
  // callers must go by the result.
  if (!psFldID.empty() && psFldID != "--") return true;
  const std::string name = folder.IsNothing() ? std::string() : folder.Name();
  Log(Proc("CreateMsgData") + ": FolderID for folder " + name + " is Invalid:" + psFldID +
      "! NO DATA IS CREATED!");
  // The notice is limited per ItemSending object, while the log line above is written on each
  // failed check. Without language texts the flag stays unset, so a later call can still show the
  // message.
  if (!mbFldIDNoticeShown && g_.lang) {
    mbFldIDNoticeShown = true;
    g_.ShowMsgBox(g_.lang->GetStr(kTextInvalidFldID, item.Subject(), name));
  }
  return false;
}

void ItemSending::StripTovimerCats() {
  if (!g_.settings.UseTovimerCats) return;
  std::string cats = item.Categories();
  bool changed = false;
  const std::string stripped = ItemGeneral::RemoveTovimerCats(g_, cats, changed);
  // An item that lost no category is not saved again.
  if (changed) {
    item.Categories(stripped);
    item.Save();
  }
}

std::string ItemSending::FolderPath(const std::string& psType) const {
  if (psType == kind_.syncType) {
    if (!g_.goCreateSyncData)
      Raise(91, Proc("CreateMsgData"), "sync data is written outside a sync-data job");
    return g_.goCreateSyncData->FldPathAndType();
  }
  return Fldmon().CreateFolderPathAndType(folder, false);
}

// The stamp is set before the save so that it is written too; with mirrors given, Commit takes the
// place of the plain Save. An Error is only logged, and Cleanup still runs after it.
void ItemSending::Stamp(const std::string& psFldID, MirrorWriter* poMirrors) {
  try {
    Fldmon().SetToviLMTandFldID(item, psFldID);
    if (poMirrors)
      poMirrors->Commit();
    else
      item.Save();
  } catch (const Error& e) {
    Log(Proc("CreateMsgData") + ": error#(NS) while saving: " + Num(e.Number()) + " " +
        e.Description());
  }
  Cleanup();
}

void ItemSending::KeepForNextInspection(const std::string& psFldID) {
  try {
    Fldmon().KeepForNextInspection(item, psFldID);
    item.Save();
  } catch (const Error& e) {
    Log(Proc("CreateMsgData") + ": error#(NS) while saving: " + Num(e.Number()) + " " +
        e.Description());
  }
  Cleanup();
}

// The callback holds references to the globals and to the SendingKind itself, not to this object,
// so both must outlive the wait for the files. The item, folder, ID and failed flag are copied
// now, and the mirrors are kept alive by the shared pointer.
void ItemSending::MarkAfterFiles(const PartnerSendResult& psSent, const std::string& psFldID,
                                 bool pbAddID, std::shared_ptr<MirrorWriter> poMirrors) {
  if (!g_.goProtProc) Raise(91, Proc("CreateMsgData"), "no protocol processor");
  // The sending object may be gone by then: the marks work on copies.
  g_.goProtProc->AfterFilesInPlace(
      psSent.since,
      [&g = g_, &kind = kind_, item = item, folder = folder, id = id, fld_id = psFldID, pbAddID,
       failed = psSent.failed, mirrors = std::move(poMirrors)](bool pbAllWritten) {
        // The fields are filled directly and not through Bind, which would look the item up again.
        // isNew and isSynced stay false, and the steps below do not read them.
        ItemSending later(g, kind);
        later.item = item;
        later.folder = folder;
        later.id = id;
        // The ID joins the list whichever way the sending went, before the outcome is looked at.
        if (pbAddID) later.Fldmon().AddIDtoItemIDs(folder, id);
        // Both signs must be good: with failed false but pbAllWritten false, the mirrors are
        // restored and the item is marked for the next inspection.
        if (!failed && pbAllWritten) {
          later.Stamp(fld_id, mirrors.get());
          return;
        }
        // The mirrors stay as the partners last had them.
        if (mirrors) mirrors->Restore();
        later.KeepForNextInspection(fld_id);
      });
}

void ItemSending::ReportFailure(const Error& e, const std::string& psType,
                                std::string* psSyncError) {
  Cleanup();
  // The bare throw passes on the exception being handled; called outside a catch block it would
  // end the program.
  if (!g_.errHandler) throw;
  g_.errHandler->ErrorNumber(e.Number());
  g_.errHandler->ErrorDescription(e.Description());
  if (kind_.itemTypeText && g_.lang) g_.errHandler->ItemType(g_.lang->GetStr(kind_.itemTypeText));
  std::string subject;
  // The item itself may be what failed, so an Error from reading its subject leaves the subject
  // empty and the first failure is still reported.
  try {
    subject = item.Subject();
  } catch (const Error&) {
  }
  g_.errHandler->ItemSubject(subject);
  const std::string proc = Proc("CreateMsgData");
  if (psType == kind_.syncType) {
    // DisplayErrMsg is off for this one report and then set to true, whatever it was before.
    g_.errHandler->DisplayErrMsg(false);
    g_.errHandler->HandleError(proc);
    g_.errHandler->DisplayErrMsg(true);
    const std::string text = std::string("Error during creation of sync data for ") +
                             kind_.syncNoun + ": " + subject + "\r\nkxSCid: " + id +
                             "\r\nError nr: " + Num(e.Number()) + ": " + e.Description();
    // The full text goes to the caller and the sync log before the raise, because error 920
    // carries only a general description.
    if (psSyncError) *psSyncError = text;
    if (g_.syncLog) g_.syncLog->WriteToLog(text);
    Raise(920, proc, "creating messagedata failed");
  }
  // For other message types the method returns after the report, so the caller carries on.
  g_.errHandler->HandleError(proc);
}

}  // namespace tov
