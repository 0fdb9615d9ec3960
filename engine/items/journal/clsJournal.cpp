#include "engine/items/journal/clsJournal.h"

#include "engine/computers/clsComputer.h"
#include "engine/control/SharedGlobals.h"
#include "engine/control/SrvGlobals.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/general/PartnerSend.h"
#include "engine/items/journal/clsJournalProcessor.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/syncdata/clsCreateSyncData.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {
namespace {

constexpr int16_t kTextInvalidFldID = 1083;
constexpr int16_t kTextJournalEntry = 1136;
constexpr const char* kIDcounter = "LastAppointmentID";
constexpr const char* kDel = "@DEL@";

std::string Num(int32_t n) { return std::to_string(n); }

clsFolderMonitor& Fldmon(SrvGlobals& g) {
  if (!g.gofldmon) Raise(91, "clsJournal", "Object variable or With block variable not set");
  return *g.gofldmon;
}

std::string HeaderSafe(std::string_view v) {
  return ItemGeneral::MakeSafe(v, ItemGeneral::SafeFor::kHeaderField);
}

std::string Line(const std::string& key, const std::string& value) {
  return "\r\n" + key + " #$# " + ItemGeneral::MakeSafe(value, ItemGeneral::SafeFor::kKeyLine);
}

std::string OrDel(const std::string& value) { return value.empty() ? kDel : value; }

std::string Version() { return Num(kVersionMajor) + Num(kVersionMinor) + Num(kVersionRevision); }

}  // namespace

std::string JournalItemFilePath(const std::string& psTxtPath) {
  return ItemGeneral::ItemFilePath(psTxtPath);
}

clsJournal::~clsJournal() {
  if (g_.mainLog && g_.IsDetailLogging()) g_.mainLog->WriteToLog("clsJournal.Class_Terminate ");
}

void clsJournal::Log(const std::string& line) const {
  if (g_.mainLog) g_.mainLog->WriteToLog(line);
}

MirrorWriter& clsJournal::Mirrors() {
  if (!mMirrors) mMirrors.emplace(Fldmon(g_), moJournal);
  return *mMirrors;
}

std::string clsJournal::MsgType(int32_t peAction) {
  switch (peAction) {
    case kNew:
      return "JOUNEW";
    case kUpdate:
      return "JOUUPD";
    case kSyncData:
      return "SYNJOU";
    case kSyncMerge:
      return "SYNWJO";
    default:
      return "";
  }
}

void clsJournal::SetJournalItem(const ol::Object& poJournal, const ol::mapi::Folder& poFld) {
  try {
    clsFolderMonitor& fldmon = Fldmon(g_);
    const ol::mapi::Message given = ol::mapi::Message::From(poJournal);
    msSCid = fldmon.GetItemID(given);
    mbIsNew = msSCid.empty();
    // An object-model entry, or one about to get its ID, is read afresh
    // from the store.
    if (poJournal.TypeName() != "RDOJournalItem" || mbIsNew) {
      if (!g_.goRDOSession)
        Raise(91, "clsJournal.SetJournalItem", "Object variable or With block variable not set");
      moJournal = g_.goRDOSession->GetMessageFromID(given.EntryID(), given.Parent().StoreID());
    } else {
      moJournal = given;
    }
    mMirrors.reset();
    moFolder = poFld.IsNothing() ? moJournal.Parent() : poFld;
    mbIsSynced = fldmon.IsSynced(moFolder);
    if (g_.IsDetailLogging())
      Log("clsJournal:SetJournalItem: " + msSCid + " " + moJournal.Subject() +
          " isnew: " + (mbIsNew ? "True" : "False"));
  } catch (const Error& e) {
    Log("clsJournal.SetJournalItem: error raised: " + Num(e.Number()) + " " + e.Description());
    throw Error(e.Number(), "clsJournal.SetJournalItem", e.Description());
  }
}

std::string clsJournal::CreateID() {
  try {
    clsFolderMonitor& fldmon = Fldmon(g_);
    const std::string id = fldmon.GetNextItemID(moFolder, kIDcounter, 1);
    fldmon.SetItemID(moJournal, id);
    moJournal.Save();
    Log("clsJournal:CreateID: " + id + " created for:" + moJournal.Subject());
    return id;
  } catch (const Error&) {
    if (g_.errHandler) {
      if (g_.lang) g_.errHandler->ItemType(g_.lang->GetStr(kTextJournalEntry));
      g_.errHandler->HandleError("clsJournal.CreateID");
    }
    return "";
  }
}

void clsJournal::CreateDataFiles(int32_t peAction) {
  try {
    if (!mbIsSynced) return;
    clsFolderMonitor& fldmon = Fldmon(g_);
    if (fldmon.IsFldReadOnly(moFolder)) {
      Log("clsJournal.CreateDataFiles: " + msSCid + " folder is READ-ONLY");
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
    if (g_.errHandler) {
      if (g_.lang) g_.errHandler->ItemType(g_.lang->GetStr(kTextJournalEntry));
      g_.errHandler->HandleError("clsJournal.CreateDataFiles");
    }
  }
}

bool clsJournal::HasJournalChanged() {
  MirrorWriter& mirrors = Mirrors();
  mChanged = Changes{};
  std::string list;
  // The monitor reads a text mirror without its line breaks: the field is
  // compared the same way, or a subject over two lines would always differ.
  auto text = [&](const char* mirror, const std::string& value, bool& flag, const char* name) {
    const std::string flat = Replace(value, "\r\n", "");
    if (mirrors.Get(mirror, 0).ToString() == flat) return;
    mirrors.Set(mirror, Variant(value), 0);
    flag = true;
    list += std::string(" ") + name;
  };
  auto field = [&](const char* name) { return moJournal.Get(name).ToString(); };

  std::string cats = moJournal.Categories();
  bool removed = false;
  const std::string own_cats = ItemGeneral::RemoveTovimerCats(g_, cats, removed);
  msPrevCats = mirrors.Get("kxCategories", 0).ToString();
  text("kxCategories", own_cats, mChanged.categories, "Categories");
  text("kxSubject", moJournal.Subject(), mChanged.subject, "Subject");
  if (g_.outlookYear < 2013 && moJournal.Links().Count() > 0)
    text("kxLinks", ItemGeneral::GetLinksNamedProp(g_, moJournal), mChanged.links, "Links");
  text("kxMileage", field("Mileage"), mChanged.mileage, "Mileage");
  text("kxBillingInformation", field("BillingInformation"), mChanged.billing, "BillingInformation");
  text("kxCompanies", field("Companies"), mChanged.companies, "Companies");
  auto flagged = [&](bool changed, bool& flag, const char* name) {
    if (!changed) return;
    flag = true;
    list += std::string(" ") + name;
  };
  flagged(ItemGeneral::HasLongFieldChanged(g_, moJournal, moJournal.Sensitivity(), "kxSensitivity",
                                           &mirrors),
          mChanged.sensitivity, "Sensitivity");
  flagged(ItemGeneral::HasLongFieldChanged(g_, moJournal, moJournal.Get("Importance").ToInt32(),
                                           "kxImportance", &mirrors),
          mChanged.importance, "Importance");
  flagged(ItemGeneral::HasDateFieldChanged(g_, moJournal, moJournal.Get("Start").ToDate(),
                                           "kxStart", &mirrors),
          mChanged.start, "Start");
  flagged(ItemGeneral::HasDateFieldChanged(g_, moJournal, moJournal.Get("End").ToDate(), "kxEnd",
                                           &mirrors),
          mChanged.end, "End");
  text("kxContactNames", field("ContactNames"), mChanged.contactNames, "ContactNames");
  text("kxType", field("Type"), mChanged.type, "Type");
  flagged(ItemGeneral::HasBodyChanged(g_, moJournal, &mirrors), mChanged.body, "Body");
  const bool any = !list.empty();
  Log(any ? "clsJournalHasAppChanged: TRUE; changes = " + list : "clsJournalHasAppChanged: FALSE");
  return any;
}

std::string clsJournal::Header(bool pbWhole, const std::string& psStartGMT,
                               const std::string& psEndGMT, const std::string& psType) {
  clsFolderMonitor& fldmon = Fldmon(g_);
  if (!g_.goredUtil) Raise(91, "clsJournal.CreateMsgData", "no MAPI utilities");
  const std::string modified =
      os::date::FormatFixed(g_.goredUtil->utils.LocalToGMT(moJournal.LastModificationTime()));
  std::string path;
  if (psType == "SYNJOU") {
    if (!g_.goCreateSyncData)
      Raise(91, "clsJournal.CreateMsgData", "sync data is written outside a sync-data job");
    path = g_.goCreateSyncData->FldPathAndType();
  } else {
    path = fldmon.CreateFolderPathAndType(moFolder, false);
  }
  std::string links = "-";
  if (g_.outlookYear < 2013 && moJournal.Links().Count() > 0)
    links = ItemGeneral::GetLinksStr(g_, moJournal);
  return "SYN#$" + HeaderSafe(msSCid) + "#$" + (pbWhole ? "M" : "-") + "#$" + Version() + "#%" +
         modified + "#%" + HeaderSafe(psStartGMT) + "#$" + HeaderSafe(psEndGMT) + "#$" +
         HeaderSafe(Replace(moJournal.Subject(), "\r\n", " CrLf ")) + "#%" + path + "#%" +
         HeaderSafe(links);
}

std::string clsJournal::Lines(const std::string& psStartGMT, const std::string& psEndGMT) {
  auto field = [&](const char* name) { return moJournal.Get(name).ToString(); };
  auto number = [&](int32_t v) { return v == 0 ? std::string(kDel) : Num(v); };
  std::string data;
  if (mChanged.subject) data += Line("Subject", moJournal.Subject());
  if (mChanged.type) data += Line("Type", OrDel(field("Type")));
  if (mChanged.mileage) data += Line("Mileage", OrDel(field("Mileage")));
  if (mChanged.billing) data += Line("BillingInformation", OrDel(field("BillingInformation")));
  if (mChanged.companies) data += Line("Companies", OrDel(field("Companies")));
  if (mChanged.sensitivity) data += Line("Sensitivity", number(moJournal.Sensitivity()));
  if (mChanged.importance)
    data += Line("Importance", number(moJournal.Get("Importance").ToInt32()));
  if (mChanged.start)
    data += Line("Start", IsValidDateTime(g_, moJournal.Get("Start")) ? psStartGMT : kDel);
  if (mChanged.end || mChanged.start) {
    const bool cleared = mChanged.end && !IsValidDateTime(g_, moJournal.Get("End"));
    data += Line("End", cleared ? std::string(kDel) : psEndGMT);
  }
  if (mChanged.categories) {
    std::string prev = msPrevCats;
    std::string cats = moJournal.Categories();
    bool removed = false;
    const std::string own = ItemGeneral::RemoveTovimerCats(g_, cats, removed);
    ItemGeneral::ProcessCategoryChanges(g_, data, prev, own, false);
  }
  return data;
}

void clsJournal::CreateMsgData(const PartnerList& pcolComps, int32_t peAction,
                               std::string* psSyncError) {
  std::string type = MsgType(peAction);
  std::string fld_id;
  auto cleanup = [&] {
    if (g_.goredUtil) g_.goredUtil->utils.Cleanup();
  };
  // The mirrors a change test assigned are saved with the stamp.
  auto stamp = [&] {
    try {
      Fldmon(g_).SetToviLMTandFldID(moJournal, fld_id);
      if (mMirrors)
        mMirrors->Commit();
      else
        moJournal.Save();
    } catch (const Error& e) {
      Log("clsJournal.CreateMsgData: error#(NS) while saving: " + Num(e.Number()) + " " +
          e.Description());
    }
    cleanup();
  };
  try {
    clsFolderMonitor& fldmon = Fldmon(g_);
    fld_id = fldmon.GetFldID(moFolder);
    if (fld_id.empty() || fld_id == "--") {
      const std::string folder = moFolder.IsNothing() ? std::string() : moFolder.Name();
      Log("clsJournal.CreateMsgData: FolderID for folder " + folder + " is Invalid:" + fld_id +
          "! NO DATA IS CREATED!");
      if (!mbFldIDNoticeShown && g_.lang) {
        mbFldIDNoticeShown = true;
        g_.ShowMsgBox(g_.lang->GetStr(kTextInvalidFldID, moJournal.Subject(), folder));
      }
      stamp();
      return;
    }
    if (msSCid.empty()) msSCid = CreateID();
    if (msSCid.empty())
      Raise(5, "clsJournal.CreateMsgData", "the journal entry's item ID could not be saved");

    if (!g_.settings.SyncPrivateJournal) {
      const int32_t sensitivity = moJournal.Sensitivity();
      if (sensitivity == 2) {
        if (type == "JOUUPD" &&
            ItemGeneral::HasLongFieldChanged(g_, moJournal, 2, "kxSensitivity", &Mirrors())) {
          Log("clsJournal:CreateMsgData: journal entry is set to Private: DEL msgs will be "
              "created for other computers");
          fldmon.CreateItemDelMsg(msSCid, moFolder, nullptr, false);
        }
        Log("clsJournal:CreateMsgData: NO datafiles created, journal entry is Private");
        stamp();
        return;
      }
      if (sensitivity == 0 && type == "JOUUPD" &&
          fldmon.GetNamedProp(moJournal, "kxSensitivity", 4).ToInt32() == 2) {
        Log("clsJournal:CreateMsgData: journal entry  sensitivity is set back to NORMAL: entry "
            "will be created on other computers");
        type = "JOUNEW";
        // The mirror follows, or the entry made private again would not be
        // withdrawn, and every change until then would go as new.
        ItemGeneral::HasLongFieldChanged(g_, moJournal, 0, "kxSensitivity", &Mirrors());
      }
    }

    bool whole = true;
    if (type != "JOUUPD") {
      if (!g_.goJournalProc) Raise(91, "clsJournal.CreateMsgData", "no journal processor");
      g_.goJournalProc->SetPropsInNamedProps(moJournal);
    } else if (!HasJournalChanged()) {
      Log("clsJournal.CreateMsgData: Journalitem has NOT changed; NO data is created");
      if (fldmon.GetNamedProp(moJournal, "kxFldID", 0).ToString() != fld_id)
        fldmon.SetNamedProp(moJournal, "kxFldID", Variant(fld_id), 0);
      cleanup();
      return;
    } else {
      whole = mChanged.body || mChanged.links || mChanged.contactNames;
    }

    if (peAction == kNew) fldmon.SendSyncCompsMsgs(moFolder, false);
    if ((type == "JOUNEW" || type == "JOUUPD") && g_.settings.UseTovimerCats) {
      std::string cats = moJournal.Categories();
      bool changed = false;
      const std::string stripped = ItemGeneral::RemoveTovimerCats(g_, cats, changed);
      if (changed) {
        moJournal.Categories(stripped);
        moJournal.Save();
      }
    }

    std::string start, end;
    if (!g_.goJournalProc) Raise(91, "clsJournal.CreateMsgData", "no journal processor");
    g_.goJournalProc->GetGMTstartEndTimes(moJournal, start, end);
    const std::string header = Header(whole, start, end, type);
    Log("clsJournal.CreateMsgData: header created: " + header);

    if (!g_.goProtProc) Raise(91, "clsJournal.CreateMsgData", "no protocol processor");
    bool failed = false;
    if (whole) {
      // The item file first: the header makes the message.
      const PartnerSendResult sent =
          SendToPartners(g_, pcolComps, type, header, [&](const std::string& header_path) {
            moJournal.SaveAs(JournalItemFilePath(header_path), ol::ItemBase::kSaveAsMsg);
          });
      failed = sent.failed;
      Log("clsJournal.CreateMsgData: (msg) " + type + " " + msSCid + ": " + moJournal.Subject() +
          " for computers " + sent.names);
    } else {
      const PartnerSendResult sent = SendToPartners(g_, pcolComps, type, header + Lines(start, end));
      failed = sent.failed;
      Log("clsJournal.CreateMsgData: for journal " + msSCid + " " + moJournal.Subject() +
          " for computers: " + sent.names);
    }
    if (mbIsNew) fldmon.AddIDtoItemIDs(moFolder, msSCid);
    if (!failed) {
      stamp();
      return;
    }
    // A partner missed it: the mirrors stay as the partners last had them,
    // unstamped and marked, and the next inspection sends it again, to all.
    if (mMirrors) mMirrors->Restore();
    try {
      fldmon.KeepForNextInspection(moJournal, fld_id);
      moJournal.Save();
    } catch (const Error& e) {
      Log("clsJournal.CreateMsgData: error#(NS) while saving: " + Num(e.Number()) + " " +
          e.Description());
    }
    cleanup();
  } catch (const Error& e) {
    // The next inspection finds the same changes again.
    if (mMirrors) mMirrors->Restore();
    cleanup();
    if (!g_.errHandler) throw;
    g_.errHandler->ErrorNumber(e.Number());
    g_.errHandler->ErrorDescription(e.Description());
    if (g_.lang) g_.errHandler->ItemType(g_.lang->GetStr(kTextJournalEntry));
    std::string subject;
    try {
      subject = moJournal.Subject();
    } catch (const Error&) {
    }
    g_.errHandler->ItemSubject(subject);
    if (type == "SYNJOU") {
      g_.errHandler->DisplayErrMsg(false);
      g_.errHandler->HandleError("clsJournal.CreateMsgData");
      g_.errHandler->DisplayErrMsg(true);
      const std::string text = "Error during creation of sync data for journal: " + subject +
                               "\r\nkxSCid: " + msSCid + "\r\nError nr: " + Num(e.Number()) + ": " +
                               e.Description();
      if (psSyncError) *psSyncError = text;
      if (g_.syncLog) g_.syncLog->WriteToLog(text);
      Raise(920, "clsJournal.CreateMsgData", "creating messagedata failed");
    }
    g_.errHandler->HandleError("clsJournal.CreateMsgData");
  }
}

}  // namespace tov
