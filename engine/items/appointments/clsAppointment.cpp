/*
 * Holds one appointment or task while a change to it is prepared for the partners. AppItem has to
 * come first: it binds the item and reads its ID, kind, folder and former identity, which the
 * other methods rely on. SetMsgType then turns the event source and the new or known state into a
 * message type and flags, and those flags decide whether UpdateMetaData does anything. CreateID
 * gives an item its ID and falls back step by step when the item cannot be saved. The metadata
 * methods compare the item with the calendar records and keep those records up to date.
 */
#include "engine/items/appointments/clsAppointment.h"

#include <functional>
#include <optional>
#include <tuple>
#include <vector>

#include "engine/computers/clsComputer.h"
#include "engine/control/SharedGlobals.h"
#include "engine/control/SrvGlobals.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/appointments/AppointmentText.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/general/PartnerSend.h"
#include "engine/items/general/clsUDFs.h"
#include "engine/protocol/clsAppMD.h"
#include "engine/protocol/clsMetaData.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/protocol/toDB.h"
#include "engine/syncdata/clsCreateSyncData.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/MapiErrors.h"

namespace tov {
namespace {

// Numbers of the language texts that name the item's kind. AppItem puts the chosen word into
// msItemType, which the notice to the user shows.
constexpr int16_t kTextAppointment = 297;
constexpr int16_t kTextTask = 298;
// Appointments and tasks draw their IDs from this same counter.
constexpr const char* kIDcounter = "LastAppointmentID";
constexpr const char* kCreateIDSwitch = "appCreateID";


}  // namespace

clsAppointment::clsAppointment(SrvGlobals& g) : g_(g) {}

clsAppointment::~clsAppointment() {
  if (g_.mainLog) g_.mainLog->WriteToLog("clsApp.Class_Terminate for item " + msSCid);
}

void clsAppointment::Log(const std::string& line) const {
  if (g_.mainLog) g_.mainLog->WriteToLog(line);
}

// The writer is made on first use from the message bound at that moment, and later calls get the
// same one back. The item must therefore be bound before the first field comparison.
MirrorWriter& clsAppointment::Mirrors() {
  if (!mMirrors) mMirrors.emplace(*Fldmon(), Msg());
  return *mMirrors;
}

// Returns a shared pointer of its own, so the monitor lives until the caller is done even if the
// global one is replaced meanwhile. With no monitor it raises error 91, so callers need not test
// for null.
std::shared_ptr<clsFolderMonitor> clsAppointment::Fldmon() const {
  std::shared_ptr<clsFolderMonitor> fldmon = g_.gofldmon;
  if (!fldmon) Raise(91, "clsAppointment", "Object variable or With block variable not set");
  return fldmon;
}

std::shared_ptr<clsAppProcessor> clsAppointment::AppProc() const {
  std::shared_ptr<clsAppProcessor> proc = g_.goAppProc;
  if (!proc) Raise(91, "clsAppointment", "Object variable or With block variable not set");
  return proc;
}

// Has to run again whenever moOLitem is replaced, or moSafeItem would go on wrapping the former
// item. It reads mbIsTask, so the kind must be known first.
void clsAppointment::MakeSafeItem() {
  moSafeItem = ol::mapi::SafeAppointmentItem();
  if (mbIsTask) {
    ol::mapi::SafeTaskItem task;
    task.Item(moOLitem);
    moSafeItem = task;
  } else {
    moSafeItem.Item(moOLitem);
  }
}

// A local date as the GMT text the logical ID carries.
std::string clsAppointment::GMTText(const Variant& local) const {
  // Without the converter this raises error 91. During initOldLogicalIDs that costs only the one
  // date, since each step there catches its own error.
  if (!g_.goredUtil) Raise(91, "clsAppointment", "Object variable or With block variable not set");
  return os::date::FormatFixed(g_.goredUtil->utils.LocalToGMT(local.ToDate()));
}

// Binds the object to an item and loads its state. The order matters: the kind must be known
// before the wrapper is made, and subject and kind before the old identity is worked out. An empty
// folder leaves the folder fields as they are. An error is logged and then passed on under this
// method's name.
void clsAppointment::AppItem(const ol::Object& poAppItem, const ol::mapi::Folder& poFld) {
  // Counts the steps so that the log can say where loading stopped. An error while the folder is
  // being read, for example, is logged with 5.
  int stage = 0;
  try {
    const auto fldmon = Fldmon();
    msSCid = fldmon->GetItemID(ol::mapi::Message::From(poAppItem));
    // Having no ID is what makes an item new. SetMsgType later turns this into APPNEW instead of
    // APPUPD.
    if (msSCid.empty()) mbIsNew = true;
    stage = 1;
    // Read everything from the object-model item, never from the library's.
    if (ItemGeneral::IsRDOItem(poAppItem))
      moOLitem =
          ItemGeneral::OutlookNS(g_).GetItemFromID(ol::mapi::Message::From(poAppItem).EntryID());
    else
      moOLitem = ol::Item::From(poAppItem);
    stage = 2;
    mbIsTask = !ItemGeneral::IsAppointmentItem(moOLitem);
    MakeSafeItem();
    stage = 3;
    msSubject = moOLitem.Subject();
    msItemType = g_.lang ? g_.lang->GetStr(mbIsTask ? kTextTask : kTextAppointment) : "";
    stage = 4;
    // Loading sets the source back to an item event, so any other source has to be set after
    // AppItem.
    meEventSource = kItemEvent;
    stage = 5;
    if (!poFld.IsNothing()) {
      moFolder = poFld;
      mbIsSynced = fldmon->IsSynced(moFolder);
      msFldID = fldmon->GetFldID(moFolder);
    }
    stage = 6;
    initOldLogicalIDs();
    stage = 7;
    const std::string shared_with = fldmon->GetNamedProp(Msg(), "kxSharedWith", 0).ToString();
    // A text of one character or none does not count as shared, and neither does any text while
    // sharing is switched off.
    mbIsShared = os::text::Len16(shared_with) > 1 && g_.gbItemSharing;
    if (!mbIsTask) {
      mbSyncedBusy = fldmon->GetNamedProp(Msg(), "kxSyncedBussy", 2).ToBool();
      mbIsMeeting = moOLitem.Get("MeetingStatus").ToInt32() > 0;
    }
    stage = 8;
    msCategories = fldmon->GetNamedProp(Msg(), "kxCategories", 0).ToString();
    if (g_.IsDetailLogging()) {
      Log("clsApp:AppItem: " + msSCid + " " + msSubject + " isnew: " + Bool(mbIsNew));
      if (!mbIsTask) {
        const int32_t state = moOLitem.Get("RecurrenceState").ToInt32();
        if (state != 0) Log("clsApp:olRecurrancestate of " + msSubject + " = " + Num(state));
      }
    }
    moReminders.Set(ItemGeneral::OutlookApp(g_).Reminders(), *this);
  } catch (const Error& e) {
    Log("clsApp.AppItem: error#(NS) on line " + Num(stage) + " raised: " + ErrText(e));
    throw Error(e.Number(), "clsApp.AppItem", e.Description());
  }
}

// Changes the folder and its synced state together. Unlike AppItem it leaves msFldID alone.
void clsAppointment::Folder(const ol::mapi::Folder& poFld) {
  moFolder = poFld;
  mbIsSynced = Fldmon()->IsSynced(moFolder);
}

void clsAppointment::initOldLogicalIDs() {
  const auto fldmon = Fldmon();
  auto step = [&](const std::function<void()>& run) {
    try {
      run();
    } catch (const Error& e) {
      Log("clsApp.initOldLogicalIDs: error#(NS) " + ErrText(e));
    }
  };
  auto mirror = [&](const char* name) { return fldmon->GetNamedProp(Msg(), name, 0).ToString(); };
  step([&] {
    msOldSubject = mirror("kxSubject");
    if (msOldSubject.empty()) msOldSubject = msSubject;
  });
  if (mbIsTask) {
    step([&] { msOldStart = mirror("kxStartDate"); });
    step([&] { msOldEnd = mirror("kxDueDate"); });
    step([&] {
      msOldStatus = mirror("kxStatus");
      if (msOldStatus.empty()) msOldStatus = moOLitem.Get("Status").ToString();
    });
    // A task's dates are used just as the mirrors hold them; the conversion below is for
    // appointments.
    return;
  }
  // The mirrors hold local time; the logical ID travels in GMT.
  auto gmt = [&](std::string text) {
    // An empty mirror stays empty, as there is no date to convert. On a computer one hour ahead of
    // GMT, a mirrored 10:00 AM becomes 9:00 AM.
    if (text.empty()) return text;
    return GMTText(Variant(kxCDate(g_, text)));
  };
  step([&] { msOldStart = gmt(mirror("kxStart")); });
  step([&] { msOldEnd = gmt(mirror("kxEnd")); });
  step([&] {
    msOldLocation = mirror("kxLocation");
    if (msOldLocation.empty()) msOldLocation = moOLitem.Get("Location").ToString();
  });
}

// Chooses the message type and decides whether the calendar record is to be updated.
// mbCreateDuplicate is only ever raised here, not lowered. A source outside the list changes
// nothing, so type and flags keep their former values.
void clsAppointment::SetMsgType() {
  switch (meEventSource) {
    case kItemEvent:
      msMsgType = mbIsNew ? "APPNEW" : "APPUPD";
      mbUpdMetaData = true;
      break;
    case kNewItem:
      msMsgType = "APPNEW";
      // For an item that already has an ID the flag is left as it was, not cleared.
      if (mbIsNew) mbUpdMetaData = true;
      break;
    case kChangedItem:
      msMsgType = "APPUPD";
      mbUpdMetaData = true;
      break;
    case kSyncData:
      msMsgType = "SYNAPP";
      mbUpdMetaData = true;
      break;
    case kSyncMerge:
      msMsgType = "SYNWAP";
      mbUpdMetaData = true;
      break;
    case kCompareData:
      // The comparison treats the two states quite differently. A new item goes as CMPAPN with its
      // record updated and a duplicate allowed; a known one goes as CMPAPP and its record is left
      // alone.
      if (mbIsNew) {
        msMsgType = "CMPAPN";
        mbUpdMetaData = true;
        mbCreateDuplicate = true;
      } else {
        msMsgType = "CMPAPP";
        mbUpdMetaData = false;
      }
      break;
    case kCompareUpdate:
      msMsgType = "CPUPAP";
      mbUpdMetaData = false;
      break;
    case kCompareCreate:
      msMsgType = "CPNWAP";
      mbUpdMetaData = true;
      mbCreateDuplicate = true;
      break;
    case kAskAnswer:
      msMsgType = "APPNEW";
      mbUpdMetaData = false;
      break;
    default:
      break;
  }
}

// Stores the identity the item has now, so that it can be found later even after its fields
// change. Start, end, location and subject are joined without a separator, the last two cut to 20
// characters: 10:00 to 11:00 on 4 March 2024 without a location gives "3/4/2024 10:00:00
// AM3/4/2024 11:00:00 AMReview". Searches compare this text, so another order or date format would
// no longer match items already marked. A failure is logged and does not stop the ID from being
// given.
void clsAppointment::SaveOrgLogicalID(MirrorWriter* poWriter) {
  try {
    const std::string value = os::date::FormatFixed(moOLitem.Get("Start").ToDate()) +
                              os::date::FormatFixed(moOLitem.Get("End").ToDate()) +
                              os::text::Left16(moOLitem.Get("Location").ToString(), 20) +
                              os::text::Left16(moOLitem.Subject(), 20);
    WriteMirror(*Fldmon(), Msg(), poWriter, "kxOrgLogicalID", Variant(value), 0);
  } catch (const Error& e) {
    Log("clsApp.SaveOrgLogicalID: error#(ns) " + ErrText(e));
  }
}

// Must follow SetMsgType, which would overwrite both the message type and the metadata flag set
// here.
void clsAppointment::SetAsNew() {
  mbIsNew = true;
  mbUpdMetaData = false;
  msMsgType = "APPNEW";
  mbAllProps = true;
}

// ---------------------------------------------------------------------------
// The item ID

std::string clsAppointment::NewID(MirrorWriter* poWriter) {
  // Takes the next ID for the folder and writes it on the item, but leaves saving the item to the
  // caller. An empty result means failure, which has then already gone to the error handler if
  // there is one.
  try {
    const auto fldmon = Fldmon();
    const std::string id = fldmon->GetNextItemID(moFolder, kIDcounter, meEventSource);
    WriteID(id, poWriter);
    Log("clsApp:CreateID: " + id + " created for:" + msSubject);
    return id;
  } catch (const Error&) {
    if (g_.errHandler) {
      g_.errHandler->ItemType(msItemType);
      g_.errHandler->ItemSubject(msSubject);
      std::string none;
      g_.errHandler->HandleError("clsAppointment.CreateID", none, 0);
    }
    return "";
  }
}

// A message class other than the two standard ones, such as IPM.Appointment.Custom, is remembered
// beside the ID. Tasks get no original identity.
void clsAppointment::WriteID(const std::string& id, MirrorWriter* poWriter) {
  const auto fldmon = Fldmon();
  const std::string message_class = moOLitem.MessageClass();
  if (message_class != "IPM.Appointment" && message_class != "IPM.Task")
    WriteMirror(*fldmon, Msg(), poWriter, "kxOrgMsgcls", Variant(message_class), 0);
  WriteMirror(*fldmon, Msg(), poWriter, "kxSCid", Variant(id), 0);
  if (!mbIsTask) SaveOrgLogicalID(poWriter);
}

// Writes the ID and saves the item at once. When the save fails, the result is whatever
// SaveIDAgain achieves, so an empty string means that the caller has no ID to work with.
std::string clsAppointment::CreateID() {
  const std::string id = NewID(nullptr);
  if (id.empty()) return "";
  try {
    moOLitem.Save();
    return id;
  } catch (const Error& e) {
    return SaveIDAgain(id, e, false);
  }
}

// Second attempt after a failed save. An item that was changed elsewhere gives up its ID at once,
// unless pbSent says otherwise. In the other cases the item is released, fetched again by its
// entry ID and saved with the same ID; if that fails too, SaveIDOnCopy has the last try.
std::string clsAppointment::SaveIDAgain(const std::string& id, const Error& e, bool pbSent) {
  Log("clsApp.CreateID: item.save failed; retrying. Error#(NS) " + ErrText(e));
  if (e.Number() == ol::hr::kObjectChanged && !pbSent) {
    // The ID is on the item already: without it the item goes as new at
    // its next inspection, not as an update no partner can place.
    try {
      Fldmon()->SetItemID(Msg(), "");
    } catch (const Error& e2) {
      Log("clsApp.CreateID: ID not removed. Error#(NS) " + ErrText(e2));
    }
    return "";
  }

  // The entry ID must be read before the item is released below, as it is the only way back to it.
  std::string entry_id;
  try {
    entry_id = moOLitem.EntryID();
  } catch (const Error&) {
  }
  // Both references go before the pause, so that the item fetched afterwards does not share a
  // reference held here with the one whose save failed.
  moOLitem = ol::Item();
  moSafeItem = ol::mapi::SafeAppointmentItem();
  g_.machine().loop().DoEvents();
  g_.machine().loop().Sleep(10);
  try {
    if (!entry_id.empty()) moOLitem = ItemGeneral::OutlookNS(g_).GetItemFromID(entry_id);
  } catch (const Error&) {
    moOLitem = ol::Item();
  }
  if (moOLitem.IsNothing()) {
    Log("clsApp.CreateID: item could not be created from entryID. ID is not saved, no data is "
        "created. EntryID: " +
        entry_id);
    ShowCannotSaveNotice();
    return "";
  }

  try {
    // The ID was never saved, so the newly fetched item has to be given it again.
    Fldmon()->SetItemID(Msg(), id);
    moOLitem.Save();
    Log("clsApp.CreateID: 2e try to save succesful!");
    MakeSafeItem();
    return id;
  } catch (const Error&) {
  }
  return SaveIDOnCopy(id);
}

// Last resort when the item itself cannot be saved: a copy takes over the ID and the original is
// deleted. On success moOLitem is the copy, so callers must not hold on to the former item.
// Otherwise the original stays bound, its ID is emptied, the user is told and the result is empty.
std::string clsAppointment::SaveIDOnCopy(const std::string& psID) {
  Log("clsApp.CreateID: 2e try; failed; trying to clone app ");
  const ol::Item original = moOLitem;
  // Starts as true so that an item whose recurrence cannot be read is treated as recurring and is
  // not copied.
  bool recurring = true;
  try {
    recurring = original.Get("IsRecurring").ToBool();
  } catch (const Error&) {
  }
  // A copy of a recurring item would not carry its pattern and exceptions.
  if (!recurring) {
    ol::Item copy;
    try {
      const auto fldmon = Fldmon();
      copy = original.Copy();
      const ol::mapi::Message msg = ol::mapi::Message::From(copy);
      fldmon->SetIDsInNamedProps(msg, psID, msFldID);
      const std::string message_class = copy.MessageClass();
      if (message_class != "IPM.Appointment" && message_class != "IPM.Task")
        fldmon->SetNamedProp(msg, "kxOrgMsgcls", Variant(message_class), 0);
      // The copy must be bound before SaveOrgLogicalID, which reads its values from moOLitem.
      moOLitem = copy;
      if (!mbIsTask) SaveOrgLogicalID();
      // The copy is saved before the original is deleted, so a failed save never costs the user
      // the appointment.
      copy.Save();
      Log("clsApp:CreateID: cloned app is sucessfully saved; old app will be deleted!");
      // Into Deleted Items, marked as the program's own deletion, so that no
      // partner is told to delete the item that now lives on as the copy.
      fldmon->DeleteItem(ol::mapi::Message::From(original), false);
      MakeSafeItem();
      return psID;
    } catch (const Error& e) {
      Log("clsApp:CreateID: cloned app not saved; ID is left empty. Error#(NS): " + ErrText(e));
      // Reached also when the copy was saved but the original could not be deleted. The original
      // is bound again and the copy is removed, so that the two do not stay side by side.
      moOLitem = original;
      if (!copy.IsNothing()) {
        try {
          Fldmon()->DeleteItem(ol::mapi::Message::From(copy), true);
        } catch (const Error&) {
        }
      }
    }
  } else {
    Log("clsApp.CreateID: recurring item is not cloned");
  }
  // Both the recurring item and the failed copy end here. Emptying the ID keeps the item from
  // looking as if it had been synced.
  try {
    Fldmon()->SetItemID(Msg(), "");
  } catch (const Error&) {
  }
  MakeSafeItem();
  ShowCannotSaveNotice();
  return "";
}

void clsAppointment::ShowCannotSaveNotice() {
  Log("clsApp.CreateID: unable to save notification will be shown");
  // The semicolons on both sides keep a switch from matching inside a longer name. The list must
  // therefore begin and end with one: it starts as ";appCreateID;", and a later entry adds only
  // its name and a closing semicolon.
  const std::string key = ";" + std::string(kCreateIDSwitch) + ";";
  if (g_.dontShowThisRun.find(key) != std::string::npos) return;
  const std::string text = "Tovimer is trying to sync " + msItemType + " '" + msSubject +
                           "'\r\nbut Tovimer is unable to save this " + msItemType +
                           "\r\n\r\nSome other application or Add-in might block Tovimer from "
                           "saving this " +
                           msItemType + "!";
  g_.ShowInfoWithLink(text, "If this happens more often please visit this help",
                      g_.techSupportPage + "#addins");
  // Once in a run: the item comes back at every inspection.
  if (g_.dontShowThisRun.empty())
    g_.dontShowThisRun = key;
  else
    g_.dontShowThisRun += std::string(kCreateIDSwitch) + ";";
}

// ---------------------------------------------------------------------------
// Calendar metadata records

std::unique_ptr<clsAppMD> clsAppointment::FillMetaDataObjForUpdate() {
  // Folder and item ID tell which record is meant. Start, end, location and subject are filled
  // only when they have changed, while the computer, the modification time and the two flags are
  // set every time.
  auto md = std::make_unique<clsAppMD>(g_);
  md->folderID = msFldID;
  md->toviID = msSCid;
  if (Changed("Start")) md->startDate(moOLitem.Get("Start").ToDate());
  if (Changed("End")) md->endDate(moOLitem.Get("End").ToDate());
  if (Changed("Location")) md->location(moOLitem.Get("Location").ToString());
  // Subjects go into the records without their bracket prefix. CheckIfMeetingUpdInMetaData strips
  // it the same way, or its comparison would fail.
  if (Changed("Subject")) md->Subject(clsAppProcessor::RemovePrefix(msSubject));
  md->modifiedBy = g_.compIDthis;
  md->lmt(moOLitem.LastModificationTime());
  md->isBorA(mbIsBorA);
  md->IsMeeting(mbIsMeeting);
  return md;
}

// Looks for a record with the same logical identity and inserts one if there is none. A result
// that is not empty is the ID already on record for this appointment, and nothing was inserted. An
// empty result does not prove an insertion: it also comes back when the item uses no metadata, in
// local LAN mode and when the ID is already recorded.
std::string clsAppointment::CheckAndInsertInMetadata() {
  int step = 1;
  try {
    if (!ItemGeneral::UsesCalendarMetaData(g_, moOLitem)) return "";
    const std::unique_ptr<clsAppMD> md =
        AppProc()->FillMetaDataObjForNew(moOLitem, msSCid, msFldID, mbIsBorA, mbIsMeeting);
    step = 2;
    if (g_.gbLocalModeLAN) return "";
    // The clause arrives with its parameters. Only the text in front is added, so placeholders and
    // values stay in step.
    os::db::Statement query = md->CreateLogicalIDwhereClause(mbCreateDuplicate);
    query.sql = "select toviID from calendar where " + query.sql;
    step = 3;
    Log("clsApp.CheckAndInsertInMetadata. query: " + toDB::Show(query));
    step = 4;
    clsMetaData db(g_);
    const Variant found = db.getField(query);
    step = 5;
    const std::string id = found.IsEmpty() || found.IsNull() ? std::string() : found.ToString();
    if (!id.empty()) {
      Log("clsApp.CheckAndInsertInMetadata: this appointment ALREADY EXISTS on logical ID in the "
          "MetaData. ID found = " +
          id);
      return id;
    }
    int32_t affected = 0;
    try {
      affected = db.InsertMetaData(*md);
    } catch (const Error& e) {
      // Error 933 is taken to mean that the record is already there and ends the method quietly.
      // Other errors go to the outer handler, which logs them and passes them on.
      if (e.Number() != 933) throw;
      Log("clsApp.CheckAndInsertInMetadata: duplicate index value in metaData so ID " + msSCid +
          " already exists in folder!");
      return "";
    }
    step = 6;
    if (affected > 0)
      Log("clsApp.CheckAndInsertInMetadata: metadata has been inserted for " + msSCid + ", " +
          msSubject);
    else
      Log("clsApp.CheckAndInsertInMetadata: no records affected; metadata has been NOT been "
          "inserted for " +
          msSCid + ", " + msSubject);
    return "";
  } catch (const Error& e) {
    Log("clsApp.CheckAndInsertInMetadata: error#(NS) " + ErrText(e) + " linenr: " + Num(step));
    throw Error(e.Number(), "clsApp.CheckAndInsertInMetadata", e.Description());
  }
}

// True only when this computer created the record and the folder holds no item with that ID. The
// folder is searched only after the first condition holds. An error counts as no, so a doubtful
// record is not claimed as this computer's own.
bool clsAppointment::IsOwnUnsentRecord(const std::string& psID) {
  try {
    const os::db::Statement query{
        "select createdBy from calendar where folderID = ? and toviID = ?",
        {Variant(msFldID), Variant(psID)}};
    const Variant by = clsMetaData(g_).getField(query);
    if (by.IsEmpty() || by.IsNull() || by.ToString() != g_.compIDthis) return false;
    bool several = false;
    return Fldmon()->FindItemInFolder(psID, moFolder, several).IsNothing();
  } catch (const Error& e) {
    Log("clsApp.IsOwnUnsentRecord: error#(NS) " + ErrText(e));
    return false;
  }
}

// Tells whether the records already hold this meeting's present folder, times, location and
// subject through another computer. With this computer as PC1, a record last changed by PC2 or by
// nobody counts, and one changed by PC1 does not. A location or subject that differs at all means
// no match.
bool clsAppointment::CheckIfMeetingUpdInMetaData() {
  try {
    if (!ItemGeneral::UsesCalendarMetaData(g_, moOLitem) || g_.gbLocalModeLAN) return false;
    // Start and end as the records keep them: midnight unconverted, so that
    // all-day meetings are found.
    clsAppMD md(g_);
    // The values pass through clsAppMD so that the query compares them in the form the records
    // use.
    md.folderID = msFldID;
    md.startDate(moOLitem.Get("Start").ToDate());
    md.endDate(moOLitem.Get("End").ToDate());
    md.location(moOLitem.Get("Location").ToString());
    md.Subject(clsAppProcessor::RemovePrefix(msSubject));
    // A record this computer changed last is its own update, which a crash
    // before its message left behind: that one still goes.
    const os::db::Statement query{
        "select toviID from calendar where folderID = ? and startDate = ? and endDate = ? and "
        "location = ? and subject = ? and (modifiedBy is null or modifiedBy <> ?)",
        {Variant(msFldID), toDB::DateParam(md.startDateGMT()), toDB::DateParam(md.endDateGMT()),
         Variant(md.location()), Variant(md.Subject()), Variant(g_.compIDthis)}};
    clsMetaData db(g_);
    const Variant found = db.getField(query);
    return !(found.IsEmpty() || found.IsNull() || found.ToString().empty());
  } catch (const Error& e) {
    Log("clsApp.CheckIfMeetingUpdInMetaData: error#(NS) " + ErrText(e));
    throw Error(e.Number(), "clsApp.CheckIfMeetingUpdInMetaData", e.Description());
  }
}

// Does nothing unless SetMsgType asked for an update and the item uses calendar metadata. In local
// LAN mode, or when metadata travels by text file, the update is appended as a query for the
// protocol side; otherwise it goes straight to the database. An update that touches no record is
// logged and is not an error.
void clsAppointment::UpdateMetaData() {
  try {
    if (!mbUpdMetaData || !ItemGeneral::UsesCalendarMetaData(g_, moOLitem)) return;
    const std::unique_ptr<clsAppMD> md = FillMetaDataObjForUpdate();
    if (g_.gbLocalModeLAN || ItemGeneral::MetaDataViaTxtFile()) {
      if (!g_.goProtProc) Raise(91, "clsApp.UpdateMetaData");
      g_.goProtProc->AppendToMetaDataTxtFile(md->CreateUpdateQuery());
      return;
    }
    clsMetaData db(g_);
    const int32_t affected = db.UpdateMetaData(*md);
    if (affected > 0)
      Log("clsApp.UpdateMetaData: metadata has been updated for " + msSCid + ", " + msSubject);
    else
      Log("clsApp.UpdateMetaData: metadata has been NOT been updated for " + msSCid + ", " +
          msSubject);
  } catch (const Error& e) {
    Log("clsApp.UpdateMetaData: error#(NS) " + ErrText(e));
    throw Error(e.Number(), "clsApp.UpdateMetaData", e.Description());
  }
}

// ---------------------------------------------------------------------------
// Helpers of the shared item module

bool clsAppointment::HasLongFieldChanged(const ol::Object& poItem, const std::string& psProp,
                                         int32_t plValue) {
  // This and the other change checks share the one mirror writer, so their updates go through the
  // same object.
  return ItemGeneral::HasLongFieldChanged(g_, poItem, plValue, psProp, &Mirrors());
}
// A value that holds no date (empty, null, text) stands for "no date", which
// clears a mirror that holds one.
bool clsAppointment::HasDateFieldChanged(const ol::Object& poItem, const std::string& psProp,
                                         const Variant& pvDate) {
  const Date d = pvDate.type() == Variant::Type::Date ? pvDate.ToDate() : Date::NoDate();
  return ItemGeneral::HasDateFieldChanged(g_, poItem, d, psProp, &Mirrors());
}
std::string clsAppointment::GetLinksNamedProp(const ol::Object& poItem) {
  return ItemGeneral::GetLinksNamedProp(g_, poItem);
}
std::string clsAppointment::GetFlagDueBy(const ol::Object& poItem) {
  return ItemGeneral::GetFlagDueBy(g_, poItem);
}
std::string clsAppointment::GetFlagRequest(const ol::Object& poItem) {
  return ItemGeneral::GetFlagRequest(g_, poItem);
}
// Turns the flags of the shared module into the names used by this class. Names are only added to
// the caller's set, so it has to be empty beforehand if it is to show this check alone.
void clsAppointment::HasReminderFieldsChanged(const ol::Object& poItem, bool& pbChanged,
                                              std::string& psChanges,
                                              std::set<std::string>& pcolFlags) {
  ItemGeneral::ReminderChanges flags;
  ItemGeneral::HasReminderFieldsChanged(g_, poItem, pbChanged, psChanges, flags, &Mirrors());
  if (flags.time) pcolFlags.insert("ReminderTime");
  if (flags.set) pcolFlags.insert("ReminderSet");
  if (flags.playSound) pcolFlags.insert("ReminderPlaySound");
  if (flags.overrideDefault) pcolFlags.insert("ReminderOverrideDefault");
  if (flags.soundFile) pcolFlags.insert("ReminderSoundFile");
}
bool clsAppointment::HasBodyChanged(const ol::Object& poSafeItem) {
  return ItemGeneral::HasBodyChanged(g_, poSafeItem, &Mirrors());
}
std::string clsAppointment::PasswordMirror(const std::string& psPassword) {
  return clsAppProcessor::PasswordMirror(psPassword);
}
std::string clsAppointment::GetLinksStr(const ol::Object& poItem) {
  return ItemGeneral::GetLinksStr(g_, poItem);
}

}  // namespace tov
