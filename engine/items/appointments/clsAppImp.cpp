/*
 * Applies one received appointment or task message to a local folder. ImportAppData drives the
 * run: ParseHeader splits the header, GetAppFolder picks the folder, an existing item is looked up
 * by ID or by start, end and subject, and then either a message file becomes a fresh copy or
 * property lines are written one at a time through UpdateProperty. The IDs are stamped last and
 * FinalSave stores the result. The steps share moItem (the item being written), moItemFound (an
 * earlier item it may replace) and moSafeItem, which must point at moItem before fields are set.
 * Which of the first two is filled tells the error handling what it may delete.
 */
#include "engine/items/appointments/clsAppImp.h"

#include <algorithm>
#include <initializer_list>

#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsManager.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/appointments/AllDayDates.h"
#include "engine/items/appointments/AppointmentText.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/general/ItemImport.h"
#include "engine/items/general/clsUDFs.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/protocol/clsRemDataProcessor.h"

#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {
namespace {

// The partner's prefix as a subject may carry it: an older version let
// "#", "[", "]" and control characters in, which break the brackets.
std::string UsablePrefix(const std::string& text) {
  // Bytes from 0x80 up pass untouched, so letters outside ASCII are not cut apart. "[Desk#1]"
  // comes out as "Desk1"; a prefix made only of dropped characters comes out empty, and
  // ImportAppData then adds no brackets at all.
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80 || (c >= 32 && c != 127 && c != '#' && c != '[' && c != ']')) out += ch;
  }
  return Trim(out);
}

// Named-property forms of the folder monitor.
constexpr int32_t kText = 0;
constexpr int32_t kLong = 4;
// 1 January 4501: no date.
constexpr double kNoDate = 949998;


int32_t ToLong(const std::string& text) { return ImportLong(text, "clsAppImp"); }
bool ToBoolean(const std::string& text) { return ImportBoolean(text, "clsAppImp"); }

// IsRecurring is left out because UpdateProperty tests for it separately and it must not open the
// pattern. A key added here also needs its own branch in ApplyRecurrenceKey, or its line opens the
// pattern and changes nothing.
bool IsRecurrenceKey(const std::string& key) {
  static const char* const kKeys[] = {
      "RecurrenceType", "DayOfWeekMask",    "DayOfMonth",    "Instance",  "Interval",
      "MonthOfYear",    "Occurrences",      "Regenerate",    "NoEndDate", "StartTime",
      "EndTime",        "PatternStartDate", "PatternEndDate"};
  for (const char* k : kKeys)
    if (key == k) return true;
  return false;
}

bool OneOf(const std::string& key, std::initializer_list<const char*> keys) {
  return KeyIn(key, keys);
}

}  // namespace

// ---------------------------------------------------------------------------

clsAppProcessor& AppImportMembers::Proc() const {
  // A processor handed to this object wins over the one in the globals; with neither, the call
  // fails with 91 instead of dereferencing null.
  clsAppProcessor* proc = proc_ ? proc_ : g_.goAppProc.get();
  if (!proc) Raise(91, "clsAppImp", "no appointment processor");
  return *proc;
}
void AppImportMembers::ImportLinks(const ol::Object& poItem, const std::string& psLinks) {
  ItemGeneral::ImportLinks(g_, poItem, psLinks);
}
std::string AppImportMembers::GetLinksNamedProp(const ol::Object& poItem) {
  return ItemGeneral::GetLinksNamedProp(g_, poItem);
}
void AppImportMembers::UpdFlagInfo(const ol::Object& poItem, const std::string& psKey,
                                   const std::string& psValue) {
  // The helper hands back the value as applied; the line is done with it.
  std::string value = psValue;
  ItemGeneral::UpdFlagInfo(g_, poItem, psKey, value);
}
void AppImportMembers::UpdReminderFields(const ol::Object& poItem, const std::string& psKey,
                                         const std::string& psValue) {
  ItemGeneral::UpdReminderFields(g_, poItem, psKey, psValue);
}
void AppImportMembers::DisableReminders(const ol::Object& poItem) {
  ItemGeneral::DisableReminders(g_, poItem);
}
bool AppImportMembers::CheckBody(const std::string& psBodyLMT,
                                 const ol::mapi::SafeAppointmentItem& poOld,
                                 const ol::mapi::SafeAppointmentItem& poNew, clsComputer& poComp,
                                 bool& pbResend) {
  // A received body the user accepted over a later one here must reach the
  // other partners too: that is the resend.
  return ItemGeneral::CheckBody(g_, psBodyLMT, poOld, poNew.Item(), poComp, pbResend);
}
void AppImportMembers::SetPropsInNamedProps(const ol::Object& poItem, bool pbIsTask) {
  Proc().SetPropsInNamedProps(poItem, pbIsTask);
}
int32_t AppImportMembers::GetAppLabelColor(const ol::Object& poItem) {
  return Proc().GetAppLabelColor(poItem);
}
void AppImportMembers::SetLabelColor(const ol::Object& poItem, int32_t plColor) {
  Proc().SetLabelColor(poItem, plColor);
}
ol::mapi::Message AppImportMembers::FindAppOnLogicalID(const ol::mapi::Folder& poFld,
                                                       const std::string& psStart,
                                                       const std::string& psEnd,
                                                       const std::string& psLocation,
                                                       const std::string& psSubject) {
  // Only the user's items without an ID may be adopted; the subject counts.
  std::string subject = psSubject;
  // The duplicates flag stays here: the caller gets the item the search returns and no sign of
  // whether others matched as well.
  bool duplicates = false;
  return Proc()
      .FindAppOnLogicalID(poFld, psStart, psEnd, psLocation, subject, duplicates, true, false,
                          false)
      .item;
}
// For a task the third part of the logical ID is its status. The caller holds that part in
// msLocation for both kinds, so it passes msLocation here.
ol::mapi::Message AppImportMembers::FindTaskOnLogicalID(const ol::mapi::Folder& poFld,
                                                        const std::string& psStart,
                                                        const std::string& psEnd,
                                                        const std::string& psStatus,
                                                        const std::string& psSubject) {
  std::string subject = psSubject;
  bool duplicates = false;
  return Proc()
      .FindTaskOnLogicalID(poFld, psStart, psEnd, psStatus, subject, duplicates, true, false)
      .item;
}
void AppImportMembers::SetAppIdInCnt(const ol::Object& poItem, const std::string& psItemID) {
  Proc().SetAppIdInCnt(poItem, psItemID);
}
clsFolderMonitor& AppImportMembers::FldMon() const {
  if (!g_.gofldmon) Raise(91, "clsAppImp", "no folder monitor");
  return *g_.gofldmon;
}
void AppImportMembers::HandleItemNotFound(const ol::mapi::Folder& poFld, const std::string& psLMT,
                                          const std::string& psItemID, bool& pbDelFiles,
                                          const std::string& psProc) {
  FldMon().HandleItemNotFound(poFld, psLMT, psItemID, pbDelFiles, psProc, ol::mapi::Folder());
}
void AppImportMembers::CreateItemChangedMsg(const ol::mapi::Message& poItem,
                                            const ol::mapi::Folder& poFld) {
  FldMon().CreateItemChangedMsg(poItem, poFld);
}

// A null services pointer makes the object build its own AppImportMembers on the same globals, so
// services_ can be used without a null test.
clsAppImp::clsAppImp(SrvGlobals& g, std::shared_ptr<AppImportServices> services)
    : g_(g), services_(services ? std::move(services) : std::make_shared<AppImportMembers>(g)) {}

// ImportAppData gave moReminders a reference to this object, so that link is dropped before the
// members it could reach are destroyed.
clsAppImp::~clsAppImp() {
  moReminders.Reset();
  mDataFile.reset();
}

// Must be called before ImportAppData, which returns at once while msMsgFile is empty. Both paths
// are set together, since the header's kind decides later which of the two files supplies the
// fields.
void clsAppImp::File(const std::string& psFile) {
  msFile = psFile;
  msMsgFile = ItemGeneral::ItemFilePath(psFile);
}

// Logical-ID matching and duplicate questions, and StopSharing: in
// clsAppImp_Match.cpp and clsAppImp_Sharing.cpp; the compare in
// clsAppImp_Compare.cpp and clsAppImp_Recurrence.cpp.

void clsAppImp::Log(const std::string& line) const {
  if (g_.mainLog) g_.mainLog->WriteToLog(line);
}
void clsAppImp::SyncLog(const std::string& line) const {
  if (g_.syncLog) g_.syncLog->WriteToLog(line);
}
std::string clsAppImp::Text(int16_t number, const std::string& v1, const std::string& v2,
                            const std::string& v3) const {
  if (!g_.lang) Raise(91, "clsAppImp", "the language library is not loaded");
  return g_.lang->GetStr(number, v1, v2, v3);
}

// The monitor is taken from the globals on first use and then kept, so a later change of
// g_.gofldmon does not reach an import already under way.
clsFolderMonitor& clsAppImp::FldMon() {
  if (!fldmon_) fldmon_ = g_.gofldmon;
  if (!fldmon_) Raise(91, "clsAppImp", "Object variable or With block variable not set");
  return *fldmon_;
}

// Depends on mbIsTask, so the answer means something only after ParseHeader has read the kind of
// item.
bool clsAppImp::RemindersSynced() const {
  return mbIsTask ? g_.settings.SyncTaskReminders : g_.settings.SyncAppReminders;
}

// ---------------------------------------------------------------------------
// The header

bool clsAppImp::ParseHeader() {
  // Holds the stage reached; the catch below writes it to the log, which is the quickest way to
  // see which part of the header could not be read.
  int16_t step = 0;
  try {
    mbSyncImport = msMsgType == "SYNAPP";
    mAllDayDates.reset();
    mbAllDayDatesAfterHeader = false;
    Log("clsAppImp.ParseHeader: MsgType: " + msMsgType + " Header: " + msMsgData);
    // Stays true until the whole header has been handled, so an error raised anywhere in between
    // is reported by ErrorPath as a header error.
    mbErrInHeader = true;

    const std::vector<std::string> fields = kxSplit(g_, msMsgData, "#%");
    // Fields 7 to 13 came later; a header longer than fourteen fields has
    // its fields shifted, and reading on would put values in wrong places.
    if (fields.size() > 14)
      Raise(err::kSubscript, "clsAppImp.ParseHeader", "Subscript out of range");
    // Fields 0 to 3 are required, and 4 and 5 too for an appointment; asking for one that is
    // absent raises a subscript error. The later fields are read directly after a size test,
    // because a shorter header is valid.
    auto field = [&](size_t n) -> const std::string& {
      if (n >= fields.size())
        Raise(err::kSubscript, "clsAppImp.ParseHeader", "Subscript out of range");
      return fields[n];
    };
    step = 1;
    // The first field has parts of its own. "X#$ID1#$A#$M#$573" gives item ID "ID1", an
    // appointment, its content in a message file, sent by version 573. The fourth and fifth parts
    // may be absent.
    const std::vector<std::string> f0 = kxSplit(g_, field(0), "#$");
    if (f0.size() < 3) Raise(err::kSubscript, "clsAppImp.ParseHeader", "Subscript out of range");
    mbIsShared = f0[0].rfind("SHA", 0) == 0;
    msItemID = f0[1];
    // Only "A" means appointment; any other text in this part makes the item a task.
    mbIsTask = f0[2] != "A";
    // A header without the fourth part counts as one with a message file, the same as an explicit
    // "M".
    mbFromMsgFile = f0.size() < 4 || f0[3] == "M";
    miVersion = 0;
    if (f0.size() > 4 && !f0[4].empty()) {
      const int32_t v = ToLong(f0[4]);
      // Without the range check the cast would wrap: 70000 would become 4464, pass the tests for
      // versions above 572 and have its times shifted wrongly.
      if (v < -32768 || v > 32767) Raise(err::kOverflow, "clsAppImp.ParseHeader", "Overflow");
      miVersion = static_cast<int16_t>(v);
    }
    step = 2;
    std::string lmt = field(1);
    mdLMT = kxCDate(g_, lmt);
    // Versions above 572 send this time in GMT. For 572 and below, and for 0 when no version was
    // sent, the text is taken as local time already.
    if (miVersion > 572) mdLMT = ol::mapi::Utils(g_.machine()).GMTToLocal(mdLMT);
    step = 3;
    msLogicalID = field(2);
    // The logical ID is start, end, location and subject. It identifies an item that carries no ID
    // yet, so the subject is stored without a prefix; otherwise a prefix added by an earlier
    // import would spoil the comparison.
    const std::vector<std::string> lid = kxSplit(g_, msLogicalID, "#$");
    if (lid.size() < 4) Raise(err::kSubscript, "clsAppImp.ParseHeader", "Subscript out of range");
    msStart = lid[0];
    msEnd = lid[1];
    msLocation = lid[2];
    msSubject = clsAppProcessor::RemovePrefix(lid[3]);
    step = 4;
    msFldPath = field(3);
    // The path field ends in the folder ID after "#*". The whole field is used to find the folder,
    // while the ID alone is stamped on the item and checked against the open sync folder.
    const std::vector<std::string> path = kxSplit(g_, msFldPath, "#*");
    if (path.size() < 2) Raise(err::kSubscript, "clsAppImp.ParseHeader", "Subscript out of range");
    msFldID = path[1];
    step = 5;
    if (!mbIsTask) {
      // The attendee field doubles as a flag: "*SB*" means that only the busy time is shared, and
      // ImportAppData then blanks the item's details.
      if (field(4) == "*SB*")
        mbBusy = true;
      else
        msAttendees = field(4);
      mlLabelColor = ToLong(field(5));
    }
    step = 7;
    // From here on a short header simply leaves members as they were. In fields 8 to 11 a lone "-"
    // likewise means that nothing was sent.
    if (fields.size() > 7) mbNoLogicalIDMatch = ToBoolean(fields[7]);
    if (fields.size() > 8 && fields[8] != "-") {
      std::string sent = fields[8];
      kxCDate(g_, sent);
    }
    if (fields.size() > 9 && fields[9] != "-") msContactLink = fields[9];
    if (fields.size() > 10 && fields[10] != "-") msLinks = fields[10];
    if (fields.size() > 11 && fields[11] != "-") msBodyLMT = fields[11];
    if (fields.size() > 12) mlMeetingStatus = ToLong(fields[12]);
    if (fields.size() > 13) msOrgLogicalID = fields[13];
    // These three types change an item that should exist here already. Every other type takes the
    // route for new items, where the logical ID is also tried.
    mbIsUpdate = msMsgType == "CPUPAP" || msMsgType == "APPUPD" || msMsgType == "CMPAPP";

    // Item sharing is off in this system.
    if (mbIsShared) {
      // Tested after the fields are read, so a malformed header of a shared item still raises. A
      // well-formed one returns false, which ends ImportAppData without an error.
      Log("clsAppImp.ParseHeader: shared app not imported; Sharing has been disabled!");
      return false;
    }
    step = 8;
    msKind = Text(mbIsTask ? 298 : 297);

    step = 9;
    if (mbFromMsgFile) {
      if (!g_.machine().files().FileExists(msMsgFile)) {
        // Outside a reading run nobody can tell whether it is still coming.
        if (!g_.goRemDataProc)
          Raise(890, "clsAppImp.ParseHeader", "msg file missing: " + msMsgFile);
        g_.goRemDataProc->HandleMsgFileMissing(msFile);
      }
      // Read once the item shows it is an all-day event, which most are not.
      mbAllDayDatesAfterHeader = !mbIsTask;
    } else {
      // The file stays open in mDataFile, standing just past its header line, so that
      // ImportDataLines can start at the first property. For message files it is never opened, and
      // ImportDataLines would do nothing.
      mDataFile.emplace(g_.machine().files(), msFile, os::TextFile::Mode::Input);
      // The header line is not a property line.
      if (!mDataFile->Eof()) mDataFile->LineInput();
    }
    mbErrInHeader = false;
    Log("clsAppImp.ParseHeader: app: " + msSubject + " from file: " + msFile);
    return true;
  } catch (const Error& e) {
    // Closes the text file before the error travels on, so code that deals with msFile afterwards
    // does not meet a handle still open here.
    mDataFile.reset();
    mbErrInHeader = true;
    Log("clsAppImp.ParseHeader: error in header: " + std::to_string(e.Number()) + " " +
        e.Description() + " Linenr: " + std::to_string(step));
    throw;
  }
}

// ---------------------------------------------------------------------------
// The folder

void clsAppImp::GetAppFolder() {
  // Sync data goes into the folder whose sync is open, SYNWAP resolves the path and then has the
  // folder checked, and the other types ask for the folder synced with the sender. No folder is
  // not an error here: moFld stays empty and ImportAppData stops.
  try {
    clsFolderMonitor& fldmon = FldMon();
    if (mbSyncImport) {
      if (g_.goSyncFld.IsNothing()) {
        // The engine restarted in the middle of a folder's sync data.
        g_.goSyncFld = fldmon.GetSyncFolder(msFldPath, true, *comp_);
        if (!g_.goSyncFld.IsNothing()) {
          const std::string line = "CONTINUING import of SYNC DATA FROM COMPUTER " + comp_->Name() +
                                   " IN FOLDER " + g_.goSyncFld.Name() + " ID: " + msFldID;
          SyncLog(line);
          Log("clsAppImp.GetAppFolder: " + line);
        }
      }
      moFld = g_.goSyncFld;
      // The folder of the open sync data is the sender's only when its own
      // SYNFLB opened it.
      if (!moFld.IsNothing() && !fldmon.MaySyncDataLand(moFld, msFldID, *comp_)) {
        Log("clsAppImp.GetAppFolder: sync data from computer " + comp_->Name() + " for folder " +
            moFld.Name() + " with ID " + msFldID +
            " refused: the folder is not synced with that computer");
        Raise(910, "clsAppImp.GetAppFolder");
      }
    } else if (msMsgType != "SYNWAP") {
      moFld = fldmon.GetSyncFolder(msFldPath, false, *comp_);
    } else {
      moFld = fldmon.GetFldFromFldPath(msFldPath, false, false, false);
      // The path lookup above is not told who the sender is, so the folder it returns still has to
      // be checked against this computer.
      CheckMergeFolder(g_, fldmon, moFld, *comp_, 1, "clsAppImp.GetAppFolder");
    }
    if (moFld.IsNothing()) {
      Log("clsAppImp.GetAppFolder: folder to import in NOT found");
      return;
    }
    // Read by ImportAppData later: in a read-only folder the notes are not compared with the
    // user's and the item is not marked unread.
    mbFldReadOnly = fldmon.IsFldReadOnly(moFld);
    Log("clsAppImp.GetAppFolder: folder to import in: " + moFld.Name() +
        (mbFldReadOnly ? " READ-ONLY" : ""));
  } catch (const Error& e) {
    const int32_t n = e.Number();
    // These numbers pass unchanged, source and text included. Others are logged and raised again
    // with the same number but with "GetAppFolder: " before the text.
    if (n == 887 || n == 888 || n == 890 || n == 910 || n == 920) throw;
    Log("clsAppImp.GetAppFolder: error# " + std::to_string(n) + " " + e.Description());
    Raise(n, "GetAppFolder", "GetAppFolder: " + e.Description());
  }
}

// ---------------------------------------------------------------------------
// The item by its ID

ol::mapi::Message clsAppImp::GetAppItem() {
  try {
    clsFolderMonitor& fldmon = FldMon();
    bool dups = false;
    // The lookup is given RemoveUnfinishedCopies as a callback, so that copies left by an
    // interrupted import can be cleared and the one worth keeping used instead.
    ol::mapi::Message item =
        FindItemOrKeptCopy(fldmon, msItemID, moFld, dups, [&] { return RemoveUnfinishedCopies(); });
    if (dups) {
      if (mbIsTask) {
        // Completed copies of a recurring task pile up under one ID; they
        // go to Deleted Items, where the user can still find them.
        std::vector<ol::mapi::Message> copies;
        // The copies are collected first and deleted in a second loop, because deleting while
        // walking the folder would shift the items under the iteration. Only tasks with this ID
        // that are both recurring and complete qualify; an open one is kept.
        for (const ol::mapi::Message m : moFld.Items()) {
          if (!ItemGeneral::IsTaskItem(m)) continue;
          if (fldmon.GetItemID(m) != msItemID) continue;
          if (m.Get("IsRecurring").ToBool() && m.Get("Complete").ToBool()) copies.push_back(m);
        }
        for (const auto& m : copies) fldmon.DeleteItem(m, false);
        // The first item found may have been one of them.
        if (!copies.empty()) item = fldmon.FindItemInFolder(msItemID, moFld, dups);
      } else {
        // Nothing here can tell which of two appointments is the right one, so neither is touched:
        // the user is told and the import fails with 900.
        if (g_.goManager) g_.goManager->ShowDupIDsFndMsg(moFld.Name(), msItemID, msSubject);
        Raise(900, "GetAppItem", "two or more appointments carry the ID " + msItemID);
      }
    }
    if (item.IsNothing() && mbIsShared && mbIsUpdate && !g_.settings.CreateInDefFlds)
      item = SearchAppInOtherFlds();
    if (item.IsNothing()) return item;
    if (ItemGeneral::IsTaskOrAppointment(item)) {
      Log("clsAppImp.GetAppItem: item found on kxSCid " + msItemID +
          ", subject: " + item.Subject());
      return item;
    }
    // An item of another class counts as not found. The caller then treats the appointment or task
    // as absent and does not write its fields into something else.
    Log("clsAppImp.GetAppItem: item found on kxSCid but with other class: " + item.TypeName());
    return ol::mapi::Message();
  } catch (const Error& e) {
    Log("clsAppImp.GetAppItem: error " + std::to_string(e.Number()) + " " + e.Description());
    Raise(e.Number(), "GetAppItem", "GetAppItem: " + e.Description());
  }
}

// The first folder holding the ID wins, and moFld is switched to it so that the following steps
// work where the item is. Errors are reported here and end as not found rather than stopping the
// import.
ol::mapi::Message clsAppImp::SearchAppInOtherFlds() {
  try {
    clsFolderMonitor& fldmon = FldMon();
    const std::optional<FolderList> folders =
        fldmon.GetAllMonFolders(false, mbIsTask ? 3 : 1, false);
    if (folders) {
      for (const ol::mapi::Folder& folder : *folders) {
        bool dups = false;
        const ol::mapi::Message item = fldmon.FindItemInFolder(msItemID, folder, dups);
        if (item.IsNothing()) continue;
        moFld = folder;
        Log("clsAppImp.SearchAppInOtherFlds: item found in folder: " + folder.Name());
        return item;
      }
    }
    if (g_.IsDetailLogging())
      Log("clsAppImp.SearchAppInOtherFlds: item not found in other folders");
  } catch (const Error& e) {
    if (g_.errHandler) {
      g_.errHandler->ErrorNumber(e.Number());
      g_.errHandler->ErrorDescription(e.Description());
      std::string none;
      g_.errHandler->HandleError("clsAppImpessor.SearchAppInOtherFlds", none, 0);
    }
  }
  return ol::mapi::Message();
}

// ---------------------------------------------------------------------------
// Property lines

void clsAppImp::ImportDataLines() {
  // Without an open text file there is nothing to apply. Rows are applied in the order given,
  // which matters because later lines may build on earlier ones; an exception from one row leaves
  // the remaining rows unapplied.
  if (!mDataFile) return;
  bool has_data = false;
  const std::vector<ItemGeneral::TxtDataRow> rows =
      ItemGeneral::ImportTxtData(g_, *mDataFile, has_data);
  if (!has_data) return;
  for (const auto& row : rows) UpdateProperty(row.key, row.value);
}

// Writes one property to the item and usually its mirror, a named property called "kx" plus the
// key. A failed line is normally logged and skipped so that the rest of the item still arrives;
// the catch below decides which failures end the import.
void clsAppImp::UpdateProperty(const std::string& psKey, std::string psValue) {
  const std::string& key = psKey;
  try {
    clsFolderMonitor& fldmon = FldMon();
    const ol::mapi::SafeAppointmentItem& safe = moSafeItem;
    const ol::mapi::Message& item = moItem;
    // The delete marker becomes an empty value, which the branches below turn into each property's
    // neutral setting. Categories and UDF keep the raw text, because the functions that apply
    // their changes receive the line as it was sent.
    if (psValue == "@DEL@" && key != "Categories" && key != "UDF") psValue.clear();
    const std::string& value = psValue;

    auto mirror = [&](const std::string& name, const Variant& v, int32_t type) {
      fldmon.SetNamedProp(item, name, v, type);
    };

    // Dates first.
    Date date;
    std::string date_text;
    if (OneOf(key, {"Start", "End", "ReplyTime", "StartDate", "DueDate", "DateCompleted"})) {
      if (value.empty()) {
        // An emptied date becomes 1 January 4501 on the item, while date_text stays empty, so the
        // mirror says "none" and not that year.
        date = Date::FromSerial(kNoDate);
      } else {
        std::string text = value;
        const Date read = kxCDate(g_, text);
        // A date that cannot be read fails its line rather than landing
        // the item in 1899.
        if (read.Serial() == 0) Raise(err::kTypeMismatch, "clsAppImp", "Type mismatch");
        date = read;
        // Only these three are moments in time. StartDate, DueDate and DateCompleted are days and
        // stay as sent: midnight on 5 May shifted to a zone five hours behind GMT would turn into
        // 19:00 on 4 May.
        if (miVersion > 572 && OneOf(key, {"Start", "End", "ReplyTime"}))
          date = ol::mapi::Utils(g_.machine()).GMTToLocal(read);
        date_text =
            os::date::FormatUser(date, os::date::UserForm::GeneralDate, g_.machine().Locale());
        if (key == "Start" && g_.gbEXLOG)
          Log("clsAppProc.UpdateProperty: GMT starttime " + value + " converted to localtime " +
              date_text + "  kxcdate = " +
              os::date::FormatUser(read, os::date::UserForm::GeneralDate, g_.machine().Locale()));
      }
    }

    if (OneOf(key, {"Subject", "Location", "Mileage", "BillingInformation", "Companies",
                    "Organizer", "OptionalAttendees", "Resources", "NetMeetingDocPathName",
                    "NetMeetingOrganizerAlias", "NetMeetingServer", "NetShowURL", "ContactNames",
                    "CardData", "Owner", "Role", "StatusOnCompletionRecipients",
                    "StatusUpdateRecipients"})) {
      safe.Set(key, value);
      mirror("kx" + key, Variant(value), kText);
    } else if (key == "ConferenceServerPassword") {
      safe.Set(key, value);
      // Only its checksum is kept: the mirror is readable by anyone.
      mirror("kx" + key, Variant(std::to_string(kxStrChecksum(value))), kText);
    } else if (key == "RequiredAttendees") {
      // "A;B" adds two recipients, which are then resolved together. An empty value adds none and
      // only clears the text property below.
      if (!value.empty()) {
        const ol::Recipients recipients = item.Recipients();
        for (const std::string& name : kxSplit(g_, value, ";")) recipients.Add(name);
        recipients.ResolveAll();
      }
      safe.Set(key, value);
      mirror("kxRequiredAttendees", Variant(value), kText);
    } else if (key == "MessageClass") {
      safe.Set(key, value);
    } else if (OneOf(key, {"Sensitivity", "Importance", "BusyStatus", "MeetingStatus",
                           "NetMeetingType", "PercentComplete", "ActualWork", "TotalWork"})) {
      if (value.empty()) {
        // An empty value resets to the default, which is 1 (normal) for Importance and 0 for the
        // other properties in this branch.
        safe.Set(key, int32_t{key == "Importance" ? 1 : 0});
      } else {
        const int32_t n = ToLong(value);
        safe.Set(key, n);
        mirror("kx" + key, Variant(n), kLong);
      }
    } else if (key == "ReminderMinutesBeforeStart") {
      // Dropped for tasks, and for appointments when reminders are not synced; in both cases the
      // item keeps the reminder it has.
      if (!mbIsTask && g_.settings.SyncAppReminders) {
        if (value.empty()) {
          safe.Set(key, int32_t{0});
        } else {
          const int32_t n = ToLong(value);
          safe.Set(key, n);
          mirror("kx" + key, Variant(n), kLong);
        }
      }
    } else if (key == "Status") {
      // The mirror is filled from the value read back, so it records what the item accepted and
      // not what the line asked for.
      item.Set("Status", value.empty() ? 0 : ToLong(value));
      if (value.empty()) safe.Save();
      mirror("kxStatus", Variant(item.Get("Status").ToInt32()), kLong);
    } else if (key == "AllDayEvent") {
      const bool b = ToBoolean(value);
      // Nothing is written when the flag already agrees, so a line that merely repeats the current
      // state leaves both item and mirror alone.
      if (b != safe.Get(key).ToBool()) {
        safe.Set(key, b);
        mirror("kxAllDayEvent", Variant(safe.Get(key).ToBool()), kBoolean);
      }
    } else if (OneOf(key, {"NoAging", "ConferenceServerAllowExternal", "IsOnlineMeeting",
                           "NetMeetingAutoStart", "ResponseRequested", "Complete", "TeamTask"})) {
      safe.Set(key, ToBoolean(value));
      mirror("kx" + key, Variant(safe.Get(key).ToBool()), kBoolean);
    } else if (OneOf(key, {"Start", "End", "ReplyTime", "StartDate", "DueDate", "DateCompleted"})) {
      safe.Set(key, date);
      mirror("kx" + key, Variant(date_text), kText);
      // A task without a completion date cannot stay completed, so its status goes back to 0, not
      // started.
      if (key == "DateCompleted" && value.empty()) item.Set("Status", int32_t{0});
    } else if (key == "CatAll") {
      // CatAll replaces the whole list with the sender's, whereas Categories below carries a
      // change that is worked into the list present here.
      item.Categories(value);
      Log("clsAppProc.UpdateProperty: all categories imported: " + item.Categories());
      mirror("kxCategories", Variant(value), kText);
    } else if (key == "Categories") {
      item.Categories(ItemGeneral::ImportCategoryChange(g_, item.Categories(), value));
      mirror("kxCategories", Variant(item.Categories()), kText);
    } else if (key == "UDF") {
      // The helper is created at the first UDF line and reused for later ones. The changes reach
      // the named properties only when ImportAppData calls SaveUDFsInNamedProps after the last
      // line, which it does only if mbUDFsChanged is set.
      if (!moUDFs) {
        moUDFs = std::make_shared<clsUDFs>(g_);
        moUDFs->ObjToMonitor(item);
      }
      moUDFs->ImportUDFchanges(value);
      mbUDFsChanged = true;
    } else if (key == "Links") {
      // The header carries the links; the line only says they changed.
      services_->ImportLinks(item, msLinks);
      mirror("kxLinks", Variant(services_->GetLinksNamedProp(item)), kText);
    } else if (key == "LabelColor") {
      SetLabelColorLine(value);
    } else if (OneOf(key, {"FlagRequest", "FlagStatus", "FlagCompleteTime", "FlagColor",
                           "TaskStartDate", "TaskDueDate", "ToDoTaskOrdinal"})) {
      services_->UpdFlagInfo(item, key, value);
    } else if (key == "FlagDueBy") {
      // The due time of a flag counts as a reminder here and so obeys the reminder setting, unlike
      // the other flag fields above.
      if (RemindersSynced()) services_->UpdFlagInfo(item, key, value);
    } else if (OneOf(key, {"ReminderSet", "ReminderSoundFile", "ReminderPlaySound",
                           "ReminderOverrideDefault", "ReminderTime"})) {
      if (RemindersSynced()) services_->UpdReminderFields(item, key, value);
    } else if (key == "IsRecurring" || IsRecurrenceKey(key)) {
      ApplyRecurrenceKey(key, value);
    } else if (key == alldaydates::kKey) {
      // Only remembered at this point: Start, End and AllDayEvent may still follow, so
      // KeepAllDayDates uses the days after all lines are in.
      if (!mbIsTask) TakeAllDayDates(value);
    }

    // The override flag follows from other reminder lines too.
    const bool override_mirror =
        fldmon.GetNamedProp(item, "kxReminderOverrideDefault", kBoolean).ToBool();
    const bool override_now = safe.Get("ReminderOverrideDefault").ToBool();
    if (override_now != override_mirror)
      mirror("kxReminderOverrideDefault", Variant(override_now), kBoolean);
  } catch (const Error& e) {
    // Nothing of the item can be saved: the import ends here and the
    // message waits; the import tells it.
    if (clsProtocolProc::IsStoreWideFailure(e.Number()))
      Raise(e.Number(), "clsAppImp.UpdateProperty", e.Description());
    // The conference password is masked so that a failing line does not put it in the log.
    const std::string shown = key == "ConferenceServerPassword" ? "***" : psValue;
    Log("clsAppImp.UpdateProperty: error#(NS) for property " + key + ": " +
        std::to_string(e.Number()) + " " + e.Description() + " property value = " + shown);
    // Without these the item would be wrong where the user looks first.
    static const std::string kMustApply =
        "Location Start End StartDate DueDate DateCompleted AllDayEvent Complete DateCompleted";
    // This is a substring search, so a new key that is part of a listed name would count as
    // required too. For a key that is not found the failure ends with the log line above, and the
    // next property is tried.
    if (kMustApply.find(key) != std::string::npos)
      Raise(e.Number(), "clsAppImp.UpdateProperty", e.Description());
  }
}

// Handles IsRecurring and the pattern keys. Errors rise to UpdateProperty, which does not list any
// of these keys as required, so a bad pattern line is logged and skipped unless the store itself
// refuses changes.
void clsAppImp::ApplyRecurrenceKey(const std::string& key, const std::string& value) {
  clsFolderMonitor& fldmon = FldMon();
  const ol::mapi::Message& item = moItem;
  if (key == "IsRecurring") {
    // Turning recurrence off clears the pattern. Turning it on only sets the mirror, because the
    // series comes into being when the first pattern key opens the pattern below.
    const bool wanted = ToBoolean(value);
    const bool now = item.Get("IsRecurring").ToBool();
    if (!wanted && now) {
      moSafeItem.ClearRecurrencePattern();
      fldmon.SetNamedProp(item, "kxIsRecurring", Variant(false), kBoolean);
    } else if (wanted && !now) {
      fldmon.SetNamedProp(item, "kxIsRecurring", Variant(true), kBoolean);
    }
    return;
  }
  // The pattern is fetched once and kept, so that all lines edit the same object. In Outlook,
  // fetching it from a single appointment makes that appointment recurring, so only real pattern
  // keys may get this far.
  if (!moRecPattern) moRecPattern = item.GetRecurrencePattern();
  const ol::RecurrencePattern& rp = *moRecPattern;
  // Sets a number and its mirror. An empty value sets 0 on the pattern and leaves the mirror as it
  // is.
  auto number = [&](auto set) {
    if (value.empty()) {
      set(0);
    } else {
      const int32_t n = ToLong(value);
      set(n);
      fldmon.SetNamedProp(item, "kx" + key, Variant(n), kLong);
    }
  };
  // The date counterpart. An empty value sets the no-date day, an unreadable one raises before
  // anything is set, and the mirror keeps the sender's text rather than a reformatted date.
  auto date = [&](auto set) {
    if (value.empty()) {
      set(Date::FromSerial(kNoDate));
    } else {
      std::string text = value;
      const Date d = kxCDate(g_, text);
      if (d.Serial() == 0) Raise(err::kTypeMismatch, "clsAppImp", "Type mismatch");
      set(d);
      fldmon.SetNamedProp(item, "kx" + key, Variant(value), kText);
    }
  };
  if (key == "RecurrenceType") {
    const int32_t n = ToLong(value);
    rp.RecurrenceType(n);
    fldmon.SetNamedProp(item, "kxRecurrenceType", Variant(n), kLong);
  } else if (key == "DayOfWeekMask") {
    // The mask needs a weekly pattern; a later RecurrenceType line may
    // change the type again.
    rp.RecurrenceType(1);
    number([&](int32_t n) { rp.DayOfWeekMask(n); });
  } else if (key == "DayOfMonth") {
    number([&](int32_t n) { rp.DayOfMonth(n); });
  } else if (key == "Instance") {
    number([&](int32_t n) { rp.Instance(n); });
  } else if (key == "Interval") {
    number([&](int32_t n) { rp.Interval(n); });
  } else if (key == "MonthOfYear") {
    number([&](int32_t n) { rp.MonthOfYear(n); });
  } else if (key == "Occurrences") {
    number([&](int32_t n) { rp.Occurrences(n); });
  } else if (key == "Regenerate") {
    rp.Regenerate(ToBoolean(value));
    fldmon.SetNamedProp(item, "kxRegenerate", Variant(rp.Regenerate()), kBoolean);
  } else if (key == "NoEndDate") {
    rp.NoEndDate(ToBoolean(value));
    fldmon.SetNamedProp(item, "kxNoEndDate", Variant(rp.NoEndDate()), kBoolean);
  } else if (key == "StartTime") {
    date([&](Date d) { rp.StartTime(d); });
  } else if (key == "EndTime") {
    date([&](Date d) { rp.EndTime(d); });
  } else if (key == "PatternStartDate") {
    date([&](Date d) { rp.PatternStartDate(d); });
  } else if (key == "PatternEndDate") {
    date([&](Date d) { rp.PatternEndDate(d); });
  }

  // The mirrors follow what the pattern made of the line.
  auto text_of = [&](Date d) {
    return os::date::FormatUser(d, os::date::UserForm::GeneralDate, g_.machine().Locale());
  };
  if (IsValidDateTime(g_, Variant(rp.PatternStartDate())) &&
      fldmon.GetNamedProp(item, "kxPatternStartDate", kText).ToString().empty())
    fldmon.SetNamedProp(item, "kxPatternStartDate", Variant(text_of(rp.PatternStartDate())), kText);
  if (IsValidDateTime(g_, Variant(rp.PatternEndDate())) &&
      fldmon.GetNamedProp(item, "kxPatternEndDate", kText).ToString().empty())
    fldmon.SetNamedProp(item, "kxPatternEndDate", Variant(text_of(rp.PatternEndDate())), kText);
  // Compared after each key and not only for its own line, because setting an end date or a number
  // of occurrences can change this flag on the pattern by itself. The mirrors around it are filled
  // only while they are empty or zero.
  if (fldmon.GetNamedProp(item, "kxNoEndDate", kBoolean).ToBool() != rp.NoEndDate())
    fldmon.SetNamedProp(item, "kxNoEndDate", Variant(rp.NoEndDate()), kBoolean);
  if (fldmon.GetNamedProp(item, "kxOccurrences", kLong).ToInt32() == 0 && rp.Occurrences() != 0)
    fldmon.SetNamedProp(item, "kxOccurrences", Variant(rp.Occurrences()), kLong);
}

// Does nothing where outlookYear is 2000 or lower, or when the colour already matches. An empty
// value means colour 0. A colour that cannot be set is logged and never fails the import.
void clsAppImp::SetLabelColorLine(const std::string& psValue) {
  if (g_.outlookYear <= 2000) return;
  const int32_t colour = ToLong(psValue.empty() ? std::string("0") : psValue);
  if (colour == services_->GetAppLabelColor(moItem)) return;
  // An item that is not an update is saved before its label is set. If that save fails, the label
  // is still tried, since the import saves the item again at its end.
  if (!mbIsUpdate) {
    try {
      moSafeItem.Save();
    } catch (const Error& e) {
      Log("clsAppProc.UpdateProperty: error#(ns) " + std::to_string(e.Number()) +
          " while trying to save app prior to setting labelcolor. Descr: " + e.Description());
    }
  }
  try {
    services_->SetLabelColor(moItem, colour);
  } catch (const Error& e) {
    Log("clsAppProc.UpdateProperty: error#(ns) " + std::to_string(e.Number()) +
        " while trying to set labelcolor to value " + psValue);
  }
}

void clsAppImp::LogRecurrance() {
  if (moItem.IsNothing()) return;
  try {
    auto text_of = [&](Date d) {
      return os::date::FormatUser(d, os::date::UserForm::GeneralDate, g_.machine().Locale());
    };
    // 1 is the master of a recurring series. Anything else, single occurrences included, is logged
    // with its own start and end in the other branch.
    if (moItem.Get("RecurrenceState").ToInt32() == 1) {
      const ol::RecurrencePattern rp = moItem.GetRecurrencePattern();
      Log("clsAppImp.LogRecurrance: Recurrance StartTime  = " + text_of(rp.StartTime()) +
          " EndTime = " + text_of(rp.EndTime()));
      const ol::Exceptions exceptions = rp.Exceptions();
      if (exceptions.Count() > 0) {
        Log("clsAppImp.LogRecurrance: Number of execptions: " + std::to_string(exceptions.Count()));
        for (int32_t i = 1; i <= exceptions.Count(); ++i) {
          // Each exception of the series has its own catch, so one that cannot be opened is passed
          // over and the others are still logged.
          try {
            const ol::Exception ex = exceptions.Item(i);
            if (ex.Deleted()) continue;
            const ol::Item app = ex.AppointmentItem();
            Log("clsAppImp.LogRecurrance: Exception Orginal date = " + text_of(ex.OriginalDate()) +
                " Start = " + app.Get("Start").ToString() + " End = " + app.Get("End").ToString());
          } catch (const Error&) {
          }
        }
      }
    } else {
      Log("clsAppImp.LogRecurrance: Start = " + moItem.Get("Start").ToString() +
          " End = " + moItem.Get("End").ToString() +
          " AlldayEvent? = " + Bool(moItem.Get("AllDayEvent").ToBool()));
    }
  } catch (const Error& e) {
    Log("clsAppImp.LogRecurrance: error# not shown: " + std::to_string(e.Number()) + " " +
        e.Description());
  }
}

// ---------------------------------------------------------------------------
// The import

void clsAppImp::ImportAppData(bool pbAlwaysImport) {
  if (msMsgFile.empty()) return;
  // More than a progress mark: the catch below treats a failure at 21 as a refused save. Keep 21
  // for the stretch that writes the subject and the IDs, and do not use it elsewhere.
  int16_t step = 0;
  bool resend = false;
  std::string subject;
  try {
    if (!ParseHeader()) return;
    moReminders.Set(ItemGeneral::OutlookApp(g_).Reminders(), *this);
    Log("clsAppImp.ImportAppData: started...");
    // Has to come after ParseHeader, which sets the same flag from the header and would overwrite
    // it.
    if (pbAlwaysImport) mbNoLogicalIDMatch = true;
    mbImporting = true;
    step = 1;
    if (msMsgType == "CMPAPN") {
      if (!g_.goManager) Raise(91, "clsAppImp.ImportAppData");
      // Recorded before the folder is looked up, so the compare knows of this ID even if the
      // import stops for want of a folder.
      g_.goManager->AddCompareID(msItemID);
    }
    GetAppFolder();
    if (moFld.IsNothing()) return;
    clsFolderMonitor& fldmon = FldMon();

    if (!mbSyncImport) {
      if (msMsgType == "CPNWAP")
        Log("clsAppImp.ImportAppData: importing APP found during compare on " + comp_->Name() +
            " that was not on this computer.");
      moItemFound = GetAppItem();
      // A new item whose ID is already here is checked to be the right one; otherwise an existing
      // item with the same logical ID is looked for, so that none is made twice. An update has
      // only its ID to go by.
      if (!mbIsUpdate) {
        // Without logical-ID matching the calendar metadata still records
        // the item.
        if (!moItemFound.IsNothing())
          CheckIfRightAppIsFound();
        else
          mbIsTask ? CheckIfTaskPresentOnLogicalID() : CheckIfAppPresentOnLogicalID();
      } else if (moItemFound.IsNothing()) {
        ItemToUpdateNotFound();
      }
      // The update would either write into the found item or delete it in favour of a fresh copy.
      // Neither may happen while the user has it open in a window, so the import stops here with
      // 889.
      if (mbIsUpdate && !moItemFound.IsNothing() &&
          ItemGeneral::IsItemInInspector(g_, moItemFound)) {
        step = 2;
        g_.ShowMsgBox(Text(768, msKind, msSubject, msKind));
        Raise(889, "clsAppImp.ImportAppData", "the item to update is open in a window");
      }
    } else if (moItemFound = GetAppItem(); !moItemFound.IsNothing()) {
      // Read a second time: its import was saved before a crash took the
      // file's deletion. The item is updated from it, never made twice.
      Log("clsAppImp.ImportAppData: sync item " + msItemID +
          " is already in this folder and is updated");
    } else if (!g_.gbSyncFldWasEmpty) {
      // Reached only when the flag says that the sync folder was not empty at the start; an empty
      // one cannot hold a copy of the user's own, and the search is spared.
      step = 3;
      const ol::mapi::Message found =
          mbIsTask ? services_->FindTaskOnLogicalID(moFld, msStart, msEnd, msLocation, msSubject)
                   : services_->FindAppOnLogicalID(moFld, msStart, msEnd, msLocation, msSubject);
      if (!found.IsNothing()) {
        // The user's own copy from before the sync: it takes the sender's
        // ID and stays as it is.
        moItemFound = found;
        fldmon.SetIDsInNamedProps(found, msItemID, msFldID);
        services_->SetPropsInNamedProps(found, mbIsTask);
        // The return below skips FinalSave, so the new IDs would be lost without this save.
        found.Save();
        Log("clsAppImp.ImportAppData: existing app/task " + found.Subject() +
            " found on logical ID; kxSCid set to " + msItemID);
        ++g_.giSyncItemsImported;
        return;
      }
    }

    // A change of the person's here is sent before the partner's lands on it.
    if (mbIsUpdate && !mbSyncImport && !moItemFound.IsNothing())
      fldmon.BeginImport(moItemFound, moFld);
    if (mbFromMsgFile) {
      step = 4;
      Log("clsAppImp.ImportAppData: new item will be imported from msg file");
      // 3 creates a task and 1 an appointment. The message file is then read into this item; the 3
      // given to Import is the format, not the kind of item.
      const ol::mapi::Message made = moFld.Items().Add(Variant(int32_t{mbIsTask ? 3 : 1}));
      made.Import(msMsgFile, 3);
      // Marked before the first save, so that if the program stops anywhere after that save, the
      // copy in the folder carries the ID and the open mark and can be recognised as unfinished by
      // a later run.
      MarkUnfinished(made, true);
      SaveMade(made);
      if (!ItemGeneral::IsRDOAppointment(made) && made.TypeName() != "RDOTaskItem") {
        // Not what the message announced: it must not stay behind.
        fldmon.DeleteItem(made, true);
        Raise(91, "clsAppImp.ImportAppData", "the item file holds no appointment or task");
      }
      moItem = made;
      // False when the copy is to replace an earlier item. Such a copy is removed by the first
      // branch of ErrorPath for as long as moItemFound is set, while one that replaces nothing is
      // removed through this flag.
      mbMadeNew = moItemFound.IsNothing();
      step = 6;
      // CheckBody and the body assignment further down work through this wrapper, so it has to be
      // pointed at the new copy first.
      moSafeItem.Item(moItem);
      // For a busy-only item the subject gives way to a fixed text, the listed details are
      // emptied, and the reminder and label are switched off. Header links and label colour belong
      // to the other branch and are not applied.
      if (mbBusy) {
        moItem.Subject(Text(1060));
        for (const char* p : {"Location", "Body", "Categories", "RequiredAttendees"})
          if (!moItem.Get(p).ToString().empty()) moItem.Set(p, std::string());
        if (moItem.ReminderSet()) moItem.ReminderSet(false);
        services_->SetLabelColor(moItem, 0);
      } else {
        if (!mbIsTask && mlLabelColor > 0 && g_.outlookYear > 2000)
          services_->SetLabelColor(moItem, mlLabelColor);
        step = 9;
        // Asks about the notes only where the user could lose something: an update of an item
        // present here, in a writable folder, outside a compare, and not a meeting (status 0 is a
        // plain appointment). This must run before the old item is deleted at step 101.
        if (!msBodyLMT.empty() && mbIsUpdate && !mbFldReadOnly && !moItemFound.IsNothing() &&
            !OneOf(msMsgType, {"CMPAPN", "CPUPAP", "CPNWAP"}) &&
            (mbIsTask || moItem.Get("MeetingStatus").ToInt32() == 0)) {
          ol::mapi::SafeAppointmentItem old_safe;
          old_safe.Item(moItemFound);
          if (!services_->CheckBody(msBodyLMT, old_safe, moSafeItem, *comp_, resend)) {
            Log("clsAppImp.ImportAppData: user cancels import of changed notes field");
            // The refused copy is already stored in the folder and has to be deleted. The user's
            // item has not been touched, and the return is a normal one, not an error.
            fldmon.DeleteItem(moItem, true);
            moItem = ol::mapi::Message();
            return;
          }
        }
        moSafeItem.RTFBody(moSafeItem.RTFBody());
        step = 10;
        // The old item is about to be replaced by the copy, so where reminders are not synced its
        // reminder is carried over. With 30 minutes here and 15 in the message, the copy is set to
        // 30; with 0 here, the copy's reminder is switched off.
        if (mbIsUpdate && !RemindersSynced() && !moItemFound.IsNothing()) {
          if (mbIsTask) {
            const Date keep = moItemFound.Get("ReminderTime").ToDate();
            if (moItem.Get("ReminderTime").ToDate() != keep) moItem.Set("ReminderTime", keep);
          } else {
            const int32_t keep = moItemFound.Get("ReminderMinutesBeforeStart").ToInt32();
            if (moItem.Get("ReminderMinutesBeforeStart").ToInt32() != keep)
              moItem.Set("ReminderMinutesBeforeStart", keep);
            if (keep == 0) moItem.ReminderSet(false);
          }
        }
        if (!msLinks.empty()) services_->ImportLinks(moItem, msLinks);
      }
      step = 101;
      if (!moItemFound.IsNothing()) {
        // The old item goes only now that the copy has passed every check. Clearing moItemFound
        // matters just as much: while it is set, ErrorPath takes moItem for a spare copy and
        // deletes it, and from here on moItem is the only one left.
        fldmon.DeleteItem(moItemFound, true);
        moItemFound = ol::mapi::Message();
      }
      if (!msContactLink.empty()) {
        fldmon.SetNamedProp(moItem, "kxContact", Variant(msContactLink), kText);
        services_->SetAppIdInCnt(moItem, msItemID);
      }
      step = 111;
      if (g_.IsDetailLogging() && !mbSyncImport && g_.goAppProc)
        g_.goAppProc->LogRecurrance(moItem, mbIsTask);
    } else {
      step = 12;
      if (moItemFound.IsNothing()) {
        if (msMsgType == "APPUPD") {
          // HandleItemNotFound can set this to false, which ends in 890 without a request. If it
          // stays true, the sender gets an APPASK carrying the item ID and the folder path, and no
          // item is made from the update.
          bool del_files = true;
          services_->HandleItemNotFound(moFld, os::date::FormatFixed(mdLMT), msItemID, del_files,
                                        mbIsTask ? "ImportTask" : "ImportApp");
          if (!del_files) Raise(890, "clsAppImp.ImportAppData", "APPUPD file not found");
          if (!g_.goProtProc) Raise(91, "clsAppImp.ImportAppData");
          g_.goProtProc->CreateMsg(
              "APPASK", msItemID + "#%" + fldmon.CreateFolderPathAndType(moFld, false), *comp_);
          Log("clsAppImp.ImportAppData: app not found; APPASK message created for  " + msItemID);
          return;
        }
        step = 13;
        const ol::mapi::Message made = moFld.Items().Add(Variant(int32_t{mbIsTask ? 3 : 1}));
        MarkUnfinished(made, true);
        SaveMade(made);
        moItem = made;
        mbMadeNew = true;
      } else {
        step = 14;
        // The found item is updated in place. It must not stay in moItemFound too, or ErrorPath
        // would delete the user's own item as if it were a copy.
        moItem = moItemFound;
        moItemFound = ol::mapi::Message();
      }
      step = 15;
      Log("clsAppImp.ImportAppData: item will be imported/updated from TXT file");
      // UpdateProperty sets most fields through this wrapper, so it has to refer to the item
      // before the first line is applied.
      moSafeItem.Item(moItem);
      ImportDataLines();
      if (mbUDFsChanged && moUDFs) moUDFs->SaveUDFsInNamedProps();
    }

    // Placed after both branches, because it needs the final Start, End and AllDayEvent whether
    // they came from the message file or from lines.
    if (!mbIsTask) KeepAllDayDates();
    // With reminders not synced, a new item must not bring the partner's along. For an update the
    // user's own reminder has been kept, so it is left alone.
    if (!mbIsUpdate && !RemindersSynced()) services_->DisableReminders(moItem);
    step = 151;
    // Comes after the field changes above, so that it works from the values the item ends up with.
    services_->SetPropsInNamedProps(moItem, mbIsTask);
    step = 17;
    if ((msMsgType == "APPNEW" || msMsgType == "APPUPD") && g_.settings.UseTovimerCats)
      ItemGeneral::SetNewOrChangedCat(g_, moItem, !mbIsUpdate);
    step = 18;
    // Saved with the IDs.
    fldmon.SetNamedPropUnsaved(
        moItem, "kxImpTime",
        Variant(os::date::FormatUser(g_.machine().clock().Now(), os::date::UserForm::GeneralDate,
                                     g_.machine().Locale())),
        kText);
    step = 19;
    const auto& s = g_.settings;
    const bool prefix_wanted = mbIsTask ? (mbIsUpdate ? s.PrefixTaskUpd : s.PrefixTaskNew)
                                        : (mbIsUpdate ? s.PrefixAppUpd : s.PrefixAppNew);
    if (!mbFldReadOnly && (mbIsTask ? s.MarkTaskUnread : s.MarkAppointmentUnread))
      moItem.UnRead(true);
    step = 20;
    // A prefix already on the subject is taken off first, so prefixes do not pile up as an item
    // travels: "[Desk] Lunch" under the prefix "Laptop" becomes "[Laptop] Lunch", and plain
    // "Lunch" if no prefix is wanted.
    subject = clsAppProcessor::RemovePrefix(moItem.Subject());
    step = 21;
    const std::string prefix = UsablePrefix(comp_->Prefix());
    if (prefix_wanted && !prefix.empty()) subject = "[" + prefix + "] " + subject;
    moItem.Subject(subject);
    // The mark last: its digest is of the item as this import leaves it.
    fldmon.SetIDsInNamedProps(moItem, msItemID, msFldID);
    if (mbBusy) fldmon.SetNamedProp(moItem, "kxSyncedBussy", Variant(true), kBoolean);
    // A copy an unfinished import left is finished now.
    if (mbMarkedUnfinished || FldMon().GetNamedProp(moItem, "kxImportOpen", kBoolean).ToBool())
      MarkUnfinished(moItem, false);
  } catch (const Error& e) {
    // The IDs' saves the store refused keep the message as the final
    // save's do; what this import made goes.
    if (step == 21 && !clsProtocolProc::IsStoreWideFailure(e.Number())) {
      if (mbMadeNew && !moItem.IsNothing()) {
        try {
          FldMon().DeleteItem(moItem, true);
        } catch (const Error&) {
        }
        moItem = ol::mapi::Message();
      }
      // This call ends in an exception, so ErrorPath below does not run for a save refused at step
      // 21.
      KeepAfterSaveFailure(e, subject);
    }
    // If ErrorPath returns, the failure has been reported without raising. The return then keeps
    // FinalSave from storing an item that was not completed or is already gone.
    ErrorPath(e.Number(), e.Description(), step);
    return;
  }

  // Stands outside the try on purpose of its errors: what it raises after a refused save goes
  // straight to the caller and is not reported a second time through ErrorPath.
  FinalSave(subject);

  // The item is in; what follows reports it and sends a merged body back.
  // A failure here undoes nothing, but it is told.
  const auto told = [this](const char* what, const Error& e) {
    Log(std::string("clsAppImp.ImportAppData: ") + what + ": error# " + std::to_string(e.Number()) +
        " " + e.Description());
  };
  if (mbSyncImport) ++g_.giSyncItemsImported;
  try {
    Log("clsAppImp.ImportAppData: kxToviLMT: " + FldMon().GetToviLMT(moItem));
  } catch (const Error& e) {
    told("the item's mark could not be read", e);
  }
  // Only an update from a message file that went through CheckBody can have set this. The merged
  // notes go out after the save, so the partners are sent what is really stored here.
  if (resend) {
    try {
      FldMon().SetNamedProp(moItem, "kxBodyCheckSum", Variant(std::string()), kText);
      services_->CreateItemChangedMsg(moItem, moFld);
    } catch (const Error& e) {
      told("the merged notes could not be sent back", e);
    }
  }
  try {
    Log("clsAppImp.ImportAppData: " + msItemID + " " + subject +
        " imported in fld: " + moFld.Name());
  } catch (const Error& e) {
    told("the folder's name could not be read", e);
  }
}

// Switching on also writes the item ID, so that a copy left behind can be found by it; switching
// off leaves the ID in place. Neither change is saved here, so the caller must save the item
// afterwards.
void clsAppImp::MarkUnfinished(const ol::mapi::Message& poItem, bool pbOn) {
  clsFolderMonitor& fldmon = FldMon();
  if (pbOn) fldmon.SetNamedPropUnsaved(poItem, "kxSCid", Variant(msItemID), kText);
  fldmon.SetNamedPropUnsaved(poItem, "kxImportOpen", Variant(pbOn), kBoolean);
  mbMarkedUnfinished = pbOn;
}

ol::mapi::Message clsAppImp::RemoveUnfinishedCopies() {
  // The shared helper deletes the unfinished copies and returns the one it keeps, if there is one.
  // With a session available that copy is opened anew by its entry ID, so the caller works on a
  // fresh object.
  const ol::mapi::Message kept =
      ::tov::RemoveUnfinishedCopies(g_, FldMon(), msItemID, moFld, "clsAppImp.GetAppItem");
  if (kept.IsNothing()) return kept;
  if (g_.goRDOSession) return g_.goRDOSession->GetMessageFromID(kept.EntryID(), moFld.StoreID());
  return kept;
}

void clsAppImp::TakeAllDayDates(const std::string& psValue) {
  // Text that cannot be parsed leaves mAllDayDates empty, and KeepAllDayDates then works the days
  // out from the instants alone.
  mAllDayDates = alldaydates::Parse(psValue);
  if (!mAllDayDates)
    Log("clsAppImp.TakeAllDayDates: the all-day days '" + psValue +
        "' cannot be read; the days are told from start and end");
}

// With a message file the text file was never opened for property lines, so it is opened here just
// for the all-day days. Reading stops at the first such line; a missing line or an unreadable file
// leaves mAllDayDates as it was.
void clsAppImp::ReadAllDayDatesAfterHeader() {
  try {
    os::TextFile file(g_.machine().files(), msFile, os::TextFile::Mode::Input);
    if (!file.Eof()) file.LineInput();
    while (!file.Eof()) {
      std::string key, value;
      ItemGeneral::ProcesLine(file.LineInput(), key, value);
      if (key == alldaydates::kKey) return TakeAllDayDates(value);
    }
  } catch (const Error& e) {
    // The instants still tell the days for most zones.
    Log("clsAppImp.ReadAllDayDatesAfterHeader: error#(NS) " + std::to_string(e.Number()) + " " +
        e.Description() + " in " + msFile);
  }
}

void clsAppImp::KeepAllDayDates() {
  if (moItem.IsNothing() || !moItem.Get("AllDayEvent").ToBool()) return;
  if (mbAllDayDatesAfterHeader) {
    // Cleared before reading, so the file is read at most once for each header, even if the read
    // fails.
    mbAllDayDatesAfterHeader = false;
    ReadAllDayDatesAfterHeader();
  }
  const ol::mapi::Utils utils(g_.machine());
  // The sender's midnights arrive as instants. Its own date is taken where
  // it sent one and the instant is that date's midnight in some zone. Else
  // (an older sender) a local midnight anywhere from eleven hours behind
  // UTC to thirteen ahead lies within 13 hours before and 11 hours after
  // the UTC midnight of its date.
  auto day_of = [&](Date local, std::optional<Date> sent) {
    const Date instant = utils.LocalToGMT(local);
    if (sent && alldaydates::NamesInstant(*sent, instant)) return *sent;
    // A time that is already midnight here keeps its date. The shift below would be wrong in a
    // zone 14 hours ahead: midnight on 10 May there is 10:00 GMT on 9 May, and 13 hours later it
    // is still 9 May.
    if (local.TimeOfDay() == 0) return local;
    // Example: midnight on 10 May in a zone two hours ahead is 22:00 GMT on 9 May. Adding 13 hours
    // gives 11:00 on 10 May, and the date part is the day the sender meant, whatever the local
    // zone.
    return instant.AddSeconds(13 * 3600).DatePart();
  };
  const Date start = moItem.Get("Start").ToDate();
  const Date end = moItem.Get("End").ToDate();
  const Date first =
      day_of(start, mAllDayDates ? std::optional<Date>(mAllDayDates->first) : std::nullopt);
  // The end is the midnight after the last day, so an event on 10 May alone runs to 11 May. If
  // both ends resolve to the same day, the end is pushed on by one day and the event never has
  // zero length.
  const Date after = std::max(
      day_of(end, mAllDayDates ? std::optional<Date>(mAllDayDates->second) : std::nullopt),
      first.AddDays(1));
  if (first == start && after == end) return;
  Log("clsAppImp.KeepAllDayDates: all-day event moved to its dates here: " +
      os::date::FormatFixed(first) + " to " + os::date::FormatFixed(after));
  // Start goes first: in Outlook a new Start moves End along to keep the duration, so an End
  // written earlier would be shifted again.
  moItem.Set("Start", first);
  moItem.Set("End", after);
}

void clsAppImp::SaveMade(const ol::mapi::Message& poItem) {
  // Runs before moItem is set, so after a refused save the error handling finds no new copy to
  // delete.
  try {
    poItem.Save();
  } catch (const Error& e) {
    // The store refused the new item: nothing of it is there, and the
    // message stays. A store that takes nothing is the error path's.
    if (clsProtocolProc::IsStoreWideFailure(e.Number())) throw;
    KeepAfterSaveFailure(e, msSubject);
  }
}

void clsAppImp::FinalSave(const std::string& psSubject) {
  try {
    moItem.Save();
  } catch (const Error& e) {
    // Only an item this import made goes, never the user's own.
    if (mbMadeNew) {
      // A failed deletion is ignored, so that the error reported below is the one from the save,
      // which is what the user needs to know.
      try {
        FldMon().DeleteItem(moItem, true);
      } catch (const Error&) {
      }
    }
    KeepAfterSaveFailure(e, psSubject);
  }
}

// Does not return normally: it raises kKeptUnapplied when the store accepts no changes at all and
// 890 for other failures. Code after a call to it is therefore not reached.
void clsAppImp::KeepAfterSaveFailure(const Error& e, const std::string& psSubject) {
  // The message stays for the next run in every case. A run that meets the
  // same failure again reports nothing new: a full disk is told once, not at
  // every reading.
  const bool first = !g_.goProtProc || g_.goProtProc->FirstFailure(msFile, e.Number());
  if (first) {
    // 283 gets a message box that names the appointment and promises another try; other numbers go
    // to the general error handler, if there is one.
    if (e.Number() == 283) {
      g_.ShowMsgBox("Tovimer is unable to save the new or changed appointment " + psSubject +
                        ". Tovimer will try to import this appointment again the next time it "
                        "checks for changes",
                    "ShowAppSaveErr", true);
      Log(mbMadeNew ? "clsAppImp.ImportAppData: error# 283 not displayed: app could not be saved. "
                      "app is deleted and will be retried next time"
                    : "clsAppImp.ImportAppData: error# 283 not displayed: app could not be saved "
                      "and will be retried next time");
    } else if (g_.errHandler) {
      g_.errHandler->ErrorNumber(e.Number());
      g_.errHandler->ErrorDescription(e.Description());
      std::string none;
      g_.errHandler->HandleError("clsAppImp.ImportAppData", none, 22);
    }
  }
  // A store that takes no change at all takes none of the later messages
  // either: the reading waits at this one.
  if (clsProtocolProc::IsStoreWideFailure(e.Number()))
    Raise(clsProtocolProc::kKeptUnapplied, "clsAppImp.ImportAppData", e.Description());
  Raise(890, "clsAppImp.ImportAppData", e.Description());
}

// Cleans up first and reports afterwards. Failed deletions are swallowed, so that the original
// error is the one passed on. After a return the import must not save anything, because moItem may
// have been deleted.
void clsAppImp::ErrorPath(int32_t plErr, const std::string& psErr, int16_t piStep) {
  try {
    // An update's copy not yet in the item's place goes; the item here
    // stays as it was.
    if (!moItem.IsNothing() && mbIsUpdate && !moItemFound.IsNothing()) {
      FldMon().DeleteItem(moItem, true);
      moItem = ol::mapi::Message();
    }
  } catch (const Error&) {
  }
  // Has to run before a new item is deleted below, since it reads moItem. When the branch above
  // has already removed an update's copy, moItem is empty and nothing is logged.
  if (g_.IsDetailLogging() && !mbSyncImport && !mbIsTask) LogRecurrance();
  // A new item left half-made would go to every partner at the next
  // inspection.
  if (mbMadeNew && !moItem.IsNothing()) {
    try {
      FldMon().DeleteItem(moItem, true);
    } catch (const Error&) {
    }
    moItem = ol::mapi::Message();
  }
  // Without a manager nobody can report the failure, so the original number and text go to the
  // caller.
  if (!g_.goManager) Raise(plErr, "clsAppImp.ImportAppData", psErr);
  if (clsProtocolProc::IsStoreWideFailure(plErr)) {
    // The store takes no change now (its disk full, say): the message
    // waits, and later ones behind it. The person is told the first time,
    // not at every reading.
    if (!g_.goProtProc || g_.goProtProc->FirstFailure(msFile, plErr)) {
      try {
        g_.goManager->HandleImportError(plErr, psErr, msFile, msFldPath, msMsgData,
                                        "clsAppImp.ImportAppData", mbSyncImport, mbErrInHeader,
                                        msKind, msSubject + " " + msStart, piStep);
      } catch (const Error&) {
        // Reported; what it raises would delete the message.
      }
    }
    // Raised whether or not the person was told this time, because the message has to wait on
    // every run that meets the failure.
    Raise(clsProtocolProc::kKeptUnapplied, "clsAppImp.ImportAppData", psErr);
  }
  // Not wrapped in a try, unlike the call above: whatever the manager raises here reaches the
  // caller as the outcome of the import.
  g_.goManager->HandleImportError(plErr, psErr, msFile, msFldPath, msMsgData,
                                  "clsAppImp.ImportAppData", mbSyncImport, mbErrInHeader, msKind,
                                  msSubject + " " + msStart, piStep);
}

}  // namespace tov
