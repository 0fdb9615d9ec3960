/*
 * Copies appointments and tasks, strips computer prefixes from subjects, picks a target folder,
 * and keeps the calendar table in step with items that come and go. State comes from the shared
 * SrvGlobals object: folder monitor, protocol processor, default folders, log and error handler.
 * The metadata path starts in FillMetaDataObjForNew, whose record feeds both the duplicate lookup
 * and the insert, while CreateAppDelMsg announces a deletion and then removes the record. Failures
 * go two ways: some methods hand an Error to the error handler and return an empty or false
 * result, while the direct table changes log it and raise it again for the caller.
 */
#include "engine/items/appointments/clsAppProcessor.h"

#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/items/appointments/AppointmentText.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/protocol/clsAppMD.h"
#include "engine/protocol/clsMetaData.h"
#include "engine/protocol/clsProtocolProc.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {
namespace {

// Turns a missing folder monitor into error 91 under the caller's name, so callers can use the
// result without a null test. The returned shared pointer keeps the monitor alive for the caller's
// whole run, even if the global is reset meanwhile.
std::shared_ptr<clsFolderMonitor> FolderMonitor(SrvGlobals& g, const std::string& proc) {
  std::shared_ptr<clsFolderMonitor> fldmon = g.gofldmon;
  if (!fldmon) Raise(91, proc, "Object variable or With block variable not set");
  return fldmon;
}


// The 1-based UTF-16 position of the first "]", 0 when none.
int32_t BracketAt(std::string_view s) {
  const size_t at = s.find(']');
  return at == std::string_view::npos ? 0 : os::text::Len16(s.substr(0, at)) + 1;
}

}  // namespace

// Without a main log the line is dropped silently, so callers may log at any time.
void clsAppProcessor::Log(const std::string& line) const {
  if (g_.mainLog) g_.mainLog->WriteToLog(line);
}

// Works in two stages: a new item is filled and saved in the target folder, then reopened and
// given its body, general fields and IDs before a second save. An Error at any point goes to the
// error handler and yields an empty Item, which callers must test for.
ol::Item clsAppProcessor::CloneApp(const ol::Object& poApp, const ol::mapi::Folder& poFld) {
  try {
    const auto fldmon = FolderMonitor(g_, "clsappProcessor.CloneApp");
    const ol::mapi::Message source = ol::mapi::Message::From(poApp);
    const std::string id = fldmon->GetItemID(source);
    Log("clsappProcessor.CloneApp: app " + id + " will be cloned. Subject = " + source.Subject());

    // The wrappers are declared out here because safe_source is bound inside the branches but read
    // again later for the body.
    ol::mapi::SafeAppointmentItem safe_source;
    ol::mapi::SafeAppointmentItem safe_copy;
    ol::mapi::Message copy;
    auto take = [&](std::string_view name) { copy.Set(name, source.Get(name)); };
    // Whatever is not an appointment is treated as a task. The numbers given to Add are Outlook's
    // item types, 1 for an appointment and 3 for a task.
    if (ItemGeneral::IsAppointmentItem(poApp)) {
      copy = poFld.Items().Add(Variant(int32_t{1}));
      safe_source.Item(source);
      for (const char* name : {"Start", "End", "Location", "AllDayEvent"}) take(name);
      copy.Set("RequiredAttendees", Variant(safe_source.RequiredAttendees()));
    } else {
      copy = poFld.Items().Add(Variant(int32_t{3}));
      safe_source.Item(source);
      // Complete, Status and PercentComplete move together: the flag first,
      // so that it does not reset the status of a task in progress.
      for (const char* name : {"StartDate", "DueDate", "Complete", "Status", "PercentComplete",
                               "DateCompleted", "ActualWork", "TotalWork"})
        take(name);
    }
    // The first save must come before the reopening below, since a new item has no entry ID to be
    // found by until it is stored.
    copy.Save();

    ol::Item clone;
    const std::string type = copy.TypeName();
    // Appointments and tasks are fetched again through the Outlook namespace, so the remaining
    // fields are set on Outlook's own object; any other type continues with the copy itself.
    if (type == "RDOAppointmentItem" || type == "RDOTaskItem")
      clone = ItemGeneral::OutlookNS(g_).GetItemFromID(copy.EntryID(), poFld.StoreID());
    else
      clone = ol::Item::From(copy);
    // The wrapper must be bound to the clone before the body can be written through it.
    safe_copy.Item(clone);
    safe_copy.RTFBody(safe_source.RTFBody());
    for (const char* name : {"Subject", "Sensitivity", "Companies", "Categories", "Importance"})
      clone.Set(name, source.Get(name));
    // The pattern is not copied, so a recurring source gives a single item; this is only logged
    // and does not stop the cloning.
    if (source.Get("IsRecurring").ToBool())
      Log("clsappProcessor.CloneApp: recurrancepattern of app to clone is lost!");

    const ol::mapi::Message clone_msg = ol::mapi::Message::From(clone);
    fldmon->SetIDsInNamedProps(clone_msg, id, fldmon->GetFldID(poFld));
    const std::string message_class = source.MessageClass();
    // The copy was created with a standard class, so a custom one such as "IPM.Appointment.Custom"
    // is kept in a named property instead of being lost.
    if (message_class != "IPM.Appointment" && message_class != "IPM.Task")
      fldmon->SetNamedProp(clone_msg, "kxOrgMsgcls", Variant(message_class), 0);
    clone.Save();
    return clone;
  } catch (const Error&) {
    if (g_.errHandler) {
      std::string none;
      g_.errHandler->HandleError("clsappProcessor.CloneApp", none, 0);
    }
    return ol::Item();
  }
}

// Looks only at where the first "]" stands, counted in UTF-16 units. For "[PC1] [PC2] Call" it is
// at 5, so six units go and "[PC2] Call" remains; that again has it at 5, and the recursive call
// returns "Call". A blank subject gives an empty string.
std::string clsAppProcessor::RemovePrefix(const std::string& psSubject) {
  if (Trim(psSubject).empty()) return {};
  std::string part = psSubject;
  const int32_t p = BracketAt(psSubject);
  // A "]" further back belongs to the subject itself: in "Plan [draft]" it stands at 12, so
  // nothing is removed.
  if (p >= 1 && p <= 7) {
    // The "]" and the blank after it go with everything before them.
    const std::string head = os::text::Left16(psSubject, p + 1);
    // The size test covers a subject that ends with its bracket, such as "[PC1]", where nothing is
    // left after the prefix.
    part = head.size() < psSubject.size() ? psSubject.substr(head.size()) : std::string();
    const int32_t q = BracketAt(part);
    if (q >= 1 && q <= 7) part = RemovePrefix(part);
  }
  return Trim(part);
}

// Has no handler of its own, so a missing folder monitor or a failing property write reaches the
// caller.
void clsAppProcessor::MarkPastApp(const ol::Object& poApp, const std::string& psFldID) {
  const auto fldmon = FolderMonitor(g_, "clsAppProc.MarkPastApp");
  const ol::mapi::Message item = ol::mapi::Message::From(poApp);
  fldmon->SetNamedProp(item, "kxFldID", Variant(psFldID), 0);
  fldmon->SetToviLMT(item);
  fldmon->SetItemID(item, "--");
}

// Starts with an empty folder, takes the explorer's current one if there is one, and then checks
// its item type against the wanted kind. After an Error the result is an empty folder, not the
// default one.
ol::mapi::Folder clsAppProcessor::GetFldForItem(bool pbIsTask) {
  try {
    ol::mapi::Folder folder;
    // With no explorer open (the engine runs beside a hidden host) the
    // default folder of the kind is the answer, not a failure.
    const ol::Explorer explorer = ItemGeneral::OutlookApp(g_).ActiveExplorer();
    const ol::MAPIFolder current =
        explorer.IsNothing() ? ol::MAPIFolder() : explorer.CurrentFolder();
    if (!current.IsNothing()) {
      if (!g_.goRDOSession) Raise(91, "clsAppProc.GetFldForItem");
      // The explorer's folder is reopened through the RDO session by entry and store ID, because
      // the result is a mapi folder and not an Outlook one.
      folder = g_.goRDOSession->GetFolderFromID(current.EntryID(), current.StoreID());
      Log("clsAppProc.GetFldForItem: ActiveExplorer.CurrentFolder: " + folder.Name());
    }
    // With a calendar on screen (type 1) and a task wanted, 1 differs from 3 and the default task
    // folder is taken. The empty test must come first, as there is no type to ask for without a
    // folder.
    if (pbIsTask && (folder.IsNothing() || folder.DefaultItemType() != 3)) {
      folder = g_.goTasksFld;
      Log("clsAppProc.GetFldForItem: default task folder set");
    }
    if (!pbIsTask && (folder.IsNothing() || folder.DefaultItemType() != 1)) {
      folder = g_.goCalendarFld;
      Log("clsAppProc.GetFldForItem: default app folder set");
    }
    return folder;
  } catch (const Error&) {
    if (g_.errHandler) {
      std::string none;
      g_.errHandler->HandleError("clsAppProc.GetFldForItem", none, 0);
    }
    return ol::mapi::Folder();
  }
}

void clsAppProcessor::LogRecurrance(const ol::Object& poApp, bool pbIsTask) {
  const ol::mapi::Message item = ol::mapi::Message::From(poApp);
  const bool recurring = item.Get("IsRecurring").ToBool();
  Log("LogRecurrance: IsRecurring = " + Bool(recurring));
  // Leaving here also keeps single items away from GetRecurrencePattern, which in Outlook's object
  // model hands out a new pattern when the item has none.
  if (!g_.IsDetailLogging() || !recurring) return;
  const ol::RecurrencePattern rp = item.GetRecurrencePattern();
  auto date = [&](Date d) {
    return os::date::FormatUser(d, os::date::UserForm::GeneralDate, g_.machine().Locale());
  };
  auto num = [](int32_t n) { return std::to_string(n); };
  Log("LogRecurrance: DayOfMonth: " + num(rp.DayOfMonth()));
  Log("LogRecurrance: DayOfWeekMask: " + num(rp.DayOfWeekMask()));
  Log("LogRecurrance: Duration: " + num(rp.Duration()));
  Log("LogRecurrance: Instance: " + num(rp.Instance()));
  Log("LogRecurrance: Interval: " + num(rp.Interval()));
  Log("LogRecurrance: MonthOfYear: " + num(rp.MonthOfYear()));
  Log("LogRecurrance: NoEndDate: " + Bool(rp.NoEndDate()));
  Log("LogRecurrance: Occurrences: " + num(rp.Occurrences()));
  Log("LogRecurrance: PatternEndDate: " + date(rp.PatternEndDate()));
  Log("LogRecurrance: PatternStartDate: " + date(rp.PatternStartDate()));
  Log("LogRecurrance: RecurrenceType: " + num(rp.RecurrenceType()));
  // Regeneration and completion belong to tasks, while times of day and exceptions belong to
  // appointments, so each kind is asked only for its own.
  if (pbIsTask) {
    Log("LogRecurrance: Regenerate: " + Bool(rp.Regenerate()));
    Log("LogRecurrance: Completed?: " + Bool(item.Get("Complete").ToBool()));
  } else {
    Log("LogRecurrance: StartTime: " + date(rp.StartTime()));
    Log("LogRecurrance: EndTime: " + date(rp.EndTime()));
    Log("LogRecurrance: # Execptions: " + num(rp.Exceptions().Count()));
  }
}

// Only the subject is trimmed; a computer prefix in it stays. The shape is
// "#$Lunch*<start>*<end>*Room 2".
std::string clsAppProcessor::CreateExceptionString(const ol::Object& poApp) {
  const ol::mapi::Message item = ol::mapi::Message::From(poApp);
  // Kept in a mirror, so the dates are in the fixed text form.
  return "#$" + Trim(item.Subject()) + "*" + item.Get("Start").ToString() + "*" +
         item.Get("End").ToString() + "*" + item.Get("Location").ToString();
}

// Builds the record in memory and hands it to the caller; nothing reaches the database here.
std::unique_ptr<clsAppMD> clsAppProcessor::FillMetaDataObjForNew(const ol::Object& poApp,
                                                                 const std::string& psID,
                                                                 const std::string& psFldID,
                                                                 bool pbIsBorA, bool pbIsMeeting) {
  const ol::mapi::Message item = ol::mapi::Message::From(poApp);
  auto md = std::make_unique<clsAppMD>(g_);
  md->folderID = psFldID;
  md->toviID = psID;
  md->startDate(item.Get("Start").ToDate());
  md->endDate(item.Get("End").ToDate());
  md->location(item.Get("Location").ToString());
  // Stored without computer prefixes, so "[PC1] Lunch" and "Lunch" give the same subject in a
  // lookup and in an insert.
  md->Subject(RemovePrefix(item.Subject()));
  md->createdBy = g_.compIDthis;
  md->creationTime(item.CreationTime());
  md->isBorA(pbIsBorA);
  md->IsMeeting(pbIsMeeting);
  return md;
}

// The createdBy condition leaves the records other computers made for the same folder untouched.
// No matching record is not an error; the log then shows 0.
void clsAppProcessor::InitSyncDelMetaData(const std::string& psFldID) {
  try {
    const os::db::Statement query{"delete from calendar where folderID = ? and createdBy = ?",
                                  {Variant(psFldID), Variant(g_.compIDthis)}};
    const int32_t n = clsMetaData(g_).ActionQuery(query);
    Log("clsAppProc.InitSyncDelMetaData: " + std::to_string(n) +
        " records have been deleted from the metaData!");
  } catch (const Error& e) {
    Log("clsAppProc.InitSyncDelMetaData: error# (NS) " + std::to_string(e.Number()) + " " +
        e.Description());
    Raise(e.Number(), "InitSyncDelMetaData", "InitSyncDelMetaData: " + e.Description());
  }
}

// The data has the form "<item ID>#%<folder path and type>#%<time>". An Error from any step,
// including one raised again by DelAppFromMetaData, ends at the error handler, so the caller is
// not told.
void clsAppProcessor::CreateAppDelMsg(const ol::mapi::Folder& poDelFromFld,
                                      const std::string& psID) {
  try {
    const auto fldmon = FolderMonitor(g_, "clsAppProc.CreateAppDelMsg");
    const std::string data = psID + "#%" + fldmon->CreateFolderPathAndType(poDelFromFld, false) +
                             "#%" + os::date::FormatFixed(g_.machine().clock().Now());
    if (!g_.goProtProc) Raise(91, "clsAppProc.CreateAppDelMsg");
    g_.goProtProc->CreateMsgForAllSynced("APPDEL", data, &poDelFromFld);
    // Runs after the messages have been created: if that step raises, the record stays in the
    // table.
    if (ItemGeneral::UsesCalendarMetaData(g_, poDelFromFld)) DelAppFromMetaData(psID);
  } catch (const Error&) {
    if (g_.errHandler) {
      std::string none;
      g_.errHandler->HandleError("clsAppProc.CreateAppDelMsg", none, 0);
    }
  }
}

void clsAppProcessor::DelAppFromMetaData(const std::string& psID) {
  try {
    const os::db::Statement query{"delete from calendar where toviID = ?", {Variant(psID)}};
    // In these modes the statement is appended to the text file and the method returns at once,
    // since no row count is known yet.
    if (g_.gbLocalModeLAN || ItemGeneral::MetaDataViaTxtFile()) {
      if (!g_.goProtProc) Raise(91, "clsAppProc.DelAppFromMetaData");
      g_.goProtProc->AppendToMetaDataTxtFile(query);
      return;
    }
    if (clsMetaData(g_).ActionQuery(query) > 0)
      Log("clsAppProc.DelAppFromMetaData: ID has been deleted from metadata for " + psID);
    else
      Log("clsAppProc.DelAppFromMetaData: " + psID + " has NOT been deleted from the metadata!");
  } catch (const Error& e) {
    Log("clsAppProc.DelAppFromMetaData: error#(NS) " + std::to_string(e.Number()) + " " +
        e.Description());
    Raise(e.Number(), "clsAppProc.DelAppFromMetaData", e.Description());
  }
}

// Fills a temporary record from the item and asks it for a match. False can also mean that the
// folder uses no calendar metadata, that LAN mode is on, or that the lookup failed; in those cases
// psID keeps its value.
bool clsAppProcessor::AppExistsInMDonLogicalID(const ol::Object& poApp, std::string& psID,
                                               const std::string& psFldID, bool pbCreatedByOthers) {
  try {
    if (!ItemGeneral::UsesCalendarMetaData(g_, poApp) || g_.gbLocalModeLAN) return false;
    const std::string found = FillMetaDataObjForNew(poApp, psID, psFldID, false, false)
                                  ->ExistsOnLogicalID(pbCreatedByOthers);
    if (!found.empty()) {
      Log("clsAppProc.AppExistsInMDonLogicalID: this appointment ALREADY EXISTS on logical ID in "
          "the MetaData.");
      psID = found;
      return true;
    }
    Log("clsAppProc.AppExistsInMDonLogicalID: this new appointment does NOT exist yet in the "
        "metadata");
    return false;
  } catch (const Error&) {
    if (g_.errHandler) {
      g_.errHandler->ItemType(ol::mapi::Message::From(poApp).TypeName());
      g_.errHandler->ItemSubject(ol::mapi::Message::From(poApp).Subject());
      std::string none;
      g_.errHandler->HandleError("clsAppProc.AppExistsInMDonLogicalID", none, 0);
    }
    return false;
  }
}

// Does nothing for an item without calendar metadata. Otherwise the record is either written out
// as an insert statement for the text file or inserted directly.
void clsAppProcessor::InsertIntoMetaData(const ol::Object& poApp, const std::string& psID,
                                         const std::string& psFldID, bool pbIsBorA,
                                         bool pbIsMeeting) {
  try {
    if (!ItemGeneral::UsesCalendarMetaData(g_, poApp)) return;
    const auto md = FillMetaDataObjForNew(poApp, psID, psFldID, pbIsBorA, pbIsMeeting);
    if (g_.gbLocalModeLAN || ItemGeneral::MetaDataViaTxtFile()) {
      if (!g_.goProtProc) Raise(91, "clsAppProc.InsertIntoMetaData");
      g_.goProtProc->AppendToMetaDataTxtFile(md->CreateInsertQuery());
      return;
    }
    const std::string subject = ol::mapi::Message::From(poApp).Subject();
    int32_t n = 0;
    try {
      n = clsMetaData(g_).InsertMetaData(*md);
    } catch (const Error& e) {
      // Error 933, a duplicate index value, means the record is already there, so it is logged and
      // accepted. Any other number is rethrown to the outer handler, which logs it and raises it
      // to the caller.
      if (e.Number() != 933) throw;
      Log("clsAppProc.InsertIntoMetaData: duplicate index value in metaData so ID " + psID +
          " already exists in folder!");
      return;
    }
    if (n > 0)
      Log("clsAppProc.InsertIntoMetaData: metadata has been inserted for " + psID + ", " + subject);
    else
      Log("clsAppProc.InsertIntoMetaData: no records affected; metadata has been NOT been "
          "inserted for " +
          psID + ", " + subject);
  } catch (const Error& e) {
    Log("clsAppProc.InsertIntoMetaData: error#(NS) " + std::to_string(e.Number()) + " " +
        e.Description());
    Raise(e.Number(), "clsAppProc.InsertIntoMetaData", e.Description());
  }
}

}  // namespace tov
