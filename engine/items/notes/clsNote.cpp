#include "engine/items/notes/clsNote.h"

#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/general/PartnerSend.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/syncdata/clsCreateSyncData.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {
namespace {

constexpr int16_t kTextInvalidFldID = 1083;
constexpr const char* kIDcounter = "LastAppointmentID";

std::string Num(int32_t n) { return std::to_string(n); }

clsFolderMonitor& Fldmon(SrvGlobals& g) {
  if (!g.gofldmon) Raise(91, "clsNote", "Object variable or With block variable not set");
  return *g.gofldmon;
}

std::string HeaderSafe(std::string_view v) {
  return ItemGeneral::MakeSafe(v, ItemGeneral::SafeFor::kHeaderField);
}

std::string Line(const std::string& key, const std::string& value) {
  return "\r\n" + key + " #$# " + ItemGeneral::MakeSafe(value, ItemGeneral::SafeFor::kKeyLine);
}

}  // namespace

clsNote::~clsNote() { Log("clsNote.Class_Terminate "); }

void clsNote::Log(const std::string& line) const {
  if (g_.mainLog) g_.mainLog->WriteToLog(line);
}

std::string clsNote::MsgType(int32_t peAction, bool pbIsNew) {
  switch (peAction) {
    case kNew:
      return "NTENEW";
    case kUpdate:
      return "NTEUPD";
    case kCompare:
      return pbIsNew ? "CMPNTN" : "CMPNTE";
    case kCmpNew:
      return "CPNWNT";
    case kSyncData:
      return "SYNNTE";
    case kSyncMerge:
      return "SYNWNT";
    default:
      return "";
  }
}

void clsNote::SetNoteItem(const ol::Object& poNote, const ol::mapi::Folder& poFld) {
  try {
    clsFolderMonitor& fldmon = Fldmon(g_);
    const ol::mapi::Message given = ol::mapi::Message::From(poNote);
    msSCid = fldmon.GetItemID(given);
    mbIsNew = msSCid.empty();
    // An object-model note, or one about to get its ID, is read afresh from
    // the store.
    if (poNote.TypeName() != "RDONoteItem" || mbIsNew) {
      if (!g_.goRDOSession)
        Raise(91, "clsNote.SetNoteItem", "Object variable or With block variable not set");
      moNote = g_.goRDOSession->GetMessageFromID(given.EntryID(), given.Parent().StoreID());
    } else {
      moNote = given;
    }
    moFolder = poFld.IsNothing() ? moNote.Parent() : poFld;
    mbIsSynced = fldmon.IsSynced(moFolder);
    if (g_.IsDetailLogging())
      Log("clsNote:SetNoteItem: " + msSCid + " " + moNote.Subject() +
          " isnew: " + (mbIsNew ? "True" : "False"));
  } catch (const Error& e) {
    Log("clsNote.SetNoteItem: error raised: " + Num(e.Number()) + " " + e.Description());
    throw Error(e.Number(), "clsNote.SetNoteItem", e.Description());
  }
}

std::string clsNote::CreateID() {
  try {
    clsFolderMonitor& fldmon = Fldmon(g_);
    const std::string id = fldmon.GetNextItemID(moFolder, kIDcounter, 1);
    fldmon.SetItemID(moNote, id);
    moNote.Save();
    Log("clsNote:CreateID: " + id + " created for:" + moNote.Subject());
    return id;
  } catch (const Error&) {
    if (g_.errHandler) g_.errHandler->HandleError("clsNote.CreateID");
    return "";
  }
}

void clsNote::CreateDataFiles(int32_t peAction) {
  try {
    if (!mbIsSynced) return;
    clsFolderMonitor& fldmon = Fldmon(g_);
    if (fldmon.IsFldReadOnly(moFolder)) {
      Log("clsNote.CreateDataFiles: " + msSCid + " folder is READ-ONLY");
      return;
    }
    PartnerList targets;
    if (mcolMsgsForComps) {
      targets = *mcolMsgsForComps;
    } else {
      for (const auto& comp : g_.gaComputers)
        if (comp && fldmon.IsSyncedWithComp(moFolder, *comp)) targets.push_back(comp);
    }
    CreateMsgData(targets, peAction);
  } catch (const Error&) {
    if (g_.errHandler) g_.errHandler->HandleError("clsNote.CreateDataFiles");
  }
}

void clsNote::CreateMsgData(const PartnerList& pcolComps, int32_t peAction,
                            std::string* psSyncError) {
  std::string type = MsgType(peAction, mbIsNew);
  std::string fld_id;
  auto cleanup = [&] {
    if (g_.goredUtil) g_.goredUtil->utils.Cleanup();
  };
  auto stamp = [&] {
    try {
      Fldmon(g_).SetToviLMTandFldID(moNote, fld_id);
      moNote.Save();
    } catch (const Error& e) {
      Log("clsNote.CreateMsgData: error#(NS) while saving: " + Num(e.Number()) + " " +
          e.Description());
    }
    cleanup();
  };
  try {
    clsFolderMonitor& fldmon = Fldmon(g_);
    fld_id = fldmon.GetFldID(moFolder);
    if (fld_id.empty() || fld_id == "--") {
      const std::string folder = moFolder.IsNothing() ? std::string() : moFolder.Name();
      Log("clsNote.CreateMsgData: FolderID for folder " + folder + " is Invalid:" + fld_id +
          "! NO DATA IS CREATED!");
      if (!mbFldIDNoticeShown && g_.lang) {
        mbFldIDNoticeShown = true;
        g_.ShowMsgBox(g_.lang->GetStr(kTextInvalidFldID, moNote.Subject(), folder));
      }
      stamp();
      return;
    }
    if (msSCid.empty()) msSCid = CreateID();
    if (msSCid.empty()) Raise(5, "clsNote.CreateMsgData", "the note's item ID could not be saved");
    if (peAction == kNew) fldmon.SendSyncCompsMsgs(moFolder, false);
    if ((type == "NTENEW" || type == "NTEUPD" || type == "CMPNTN") && g_.settings.UseTovimerCats) {
      std::string cats = moNote.Categories();
      bool changed = false;
      const std::string stripped = ItemGeneral::RemoveTovimerCats(g_, cats, changed);
      if (changed) {
        moNote.Categories(stripped);
        moNote.Save();
      }
    }

    std::string path;
    if (type == "SYNNTE") {
      if (!g_.goCreateSyncData)
        Raise(91, "clsNote.CreateMsgData", "sync data is written outside a sync-data job");
      path = g_.goCreateSyncData->FldPathAndType();
    } else {
      path = fldmon.CreateFolderPathAndType(moFolder, false);
    }
    const std::string header = "SYN#$" + HeaderSafe(msSCid) + "#%" +
                               os::date::FormatFixed(moNote.CreationTime()) + "#%" +
                               os::date::FormatFixed(moNote.LastModificationTime()) + "#%" + path;
    Log("clsNote.CreateMsgData: header created: " + header);
    ol::mapi::SafeMailItem safe;
    safe.Item(moNote);
    const std::string cats = moNote.Categories();
    const std::string lines = Line("Color", Num(moNote.Get("Color").ToInt32())) +
                              Line("Categories", cats.empty() ? " " : cats) +
                              Line("Subject", moNote.Subject()) + Line("Body", safe.Body());

    if (!g_.goProtProc) Raise(91, "clsNote.CreateMsgData", "no protocol processor");
    const PartnerSendResult sent = SendToPartners(g_, pcolComps, type, header + lines);
    const bool failed = sent.failed;
    Log("clsNote.CreateMsgData: for note " + msSCid + " " + moNote.Subject() +
        " for computers: " + sent.names);
    if (mbIsNew) fldmon.AddIDtoItemIDs(moFolder, msSCid);
    if (!failed) {
      stamp();
      return;
    }
    // A partner missed it: unstamped and marked, the next inspection sends
    // the note again, to all.
    try {
      fldmon.KeepForNextInspection(moNote, fld_id);
      moNote.Save();
    } catch (const Error& e) {
      Log("clsNote.CreateMsgData: error#(NS) while saving: " + Num(e.Number()) + " " +
          e.Description());
    }
    cleanup();
  } catch (const Error& e) {
    cleanup();
    if (!g_.errHandler) throw;
    g_.errHandler->ErrorNumber(e.Number());
    g_.errHandler->ErrorDescription(e.Description());
    std::string subject;
    try {
      subject = moNote.Subject();
    } catch (const Error&) {
    }
    g_.errHandler->ItemSubject(subject);
    if (type == "SYNNTE") {
      g_.errHandler->DisplayErrMsg(false);
      g_.errHandler->HandleError("clsNote.CreateMsgData");
      g_.errHandler->DisplayErrMsg(true);
      const std::string text = "Error during creation of sync data for note: " + subject +
                               "\r\nkxSCid: " + msSCid + "\r\nError nr: " + Num(e.Number()) + ": " +
                               e.Description();
      if (psSyncError) *psSyncError = text;
      if (g_.syncLog) g_.syncLog->WriteToLog(text);
      Raise(920, "clsNote.CreateMsgData", "creating messagedata failed");
    }
    g_.errHandler->HandleError("clsNote.CreateMsgData");
    if (type == "CMPNTE") Raise(e.Number(), "clsNote.CreateMsgData", e.Description());
  }
}

}  // namespace tov
