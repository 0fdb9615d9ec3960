#include "engine/items/appointments/clsAppProcessor.h"

#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/items/general/ItemGeneral.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {
namespace {

std::shared_ptr<clsFolderMonitor> FolderMonitor(SrvGlobals& g, const std::string& proc) {
  std::shared_ptr<clsFolderMonitor> fldmon = g.gofldmon;
  if (!fldmon) Raise(91, proc, "Object variable or With block variable not set");
  return fldmon;
}

std::string Bool(bool b) { return b ? "True" : "False"; }

// The 1-based UTF-16 position of the first "]", 0 when none.
int32_t BracketAt(std::string_view s) {
  const size_t at = s.find(']');
  return at == std::string_view::npos ? 0 : os::text::Len16(s.substr(0, at)) + 1;
}

}  // namespace

void clsAppProcessor::Log(const std::string& line) const {
  if (g_.mainLog) g_.mainLog->WriteToLog(line);
}

ol::Item clsAppProcessor::CloneApp(const ol::Object& poApp, const ol::mapi::Folder& poFld) {
  try {
    const auto fldmon = FolderMonitor(g_, "clsappProcessor.CloneApp");
    const ol::mapi::Message source = ol::mapi::Message::From(poApp);
    const std::string id = fldmon->GetItemID(source);
    Log("clsappProcessor.CloneApp: app " + id + " will be cloned. Subject = " + source.Subject());

    ol::mapi::SafeAppointmentItem safe_source;
    ol::mapi::SafeAppointmentItem safe_copy;
    ol::mapi::Message copy;
    auto take = [&](std::string_view name) { copy.Set(name, source.Get(name)); };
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
    copy.Save();

    ol::Item clone;
    const std::string type = copy.TypeName();
    if (type == "RDOAppointmentItem" || type == "RDOTaskItem")
      clone = ItemGeneral::OutlookNS(g_).GetItemFromID(copy.EntryID(), poFld.StoreID());
    else
      clone = ol::Item::From(copy);
    safe_copy.Item(clone);
    safe_copy.RTFBody(safe_source.RTFBody());
    for (const char* name : {"Subject", "Sensitivity", "Companies", "Categories", "Importance"})
      clone.Set(name, source.Get(name));
    if (source.Get("IsRecurring").ToBool())
      Log("clsappProcessor.CloneApp: recurrancepattern of app to clone is lost!");

    const ol::mapi::Message clone_msg = ol::mapi::Message::From(clone);
    fldmon->SetIDsInNamedProps(clone_msg, id, fldmon->GetFldID(poFld));
    const std::string message_class = source.MessageClass();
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

std::string clsAppProcessor::RemovePrefix(const std::string& psSubject) {
  if (Trim(psSubject).empty()) return {};
  std::string part = psSubject;
  const int32_t p = BracketAt(psSubject);
  if (p >= 1 && p <= 7) {
    // The "]" and the blank after it go with everything before them.
    const std::string head = os::text::Left16(psSubject, p + 1);
    part = head.size() < psSubject.size() ? psSubject.substr(head.size()) : std::string();
    const int32_t q = BracketAt(part);
    if (q >= 1 && q <= 7) part = RemovePrefix(part);
  }
  return Trim(part);
}

void clsAppProcessor::MarkPastApp(const ol::Object& poApp, const std::string& psFldID) {
  const auto fldmon = FolderMonitor(g_, "clsAppProc.MarkPastApp");
  const ol::mapi::Message item = ol::mapi::Message::From(poApp);
  fldmon->SetNamedProp(item, "kxFldID", Variant(psFldID), 0);
  fldmon->SetToviLMT(item);
  fldmon->SetItemID(item, "--");
}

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
      folder = g_.goRDOSession->GetFolderFromID(current.EntryID(), current.StoreID());
      Log("clsAppProc.GetFldForItem: ActiveExplorer.CurrentFolder: " + folder.Name());
    }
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
  if (pbIsTask) {
    Log("LogRecurrance: Regenerate: " + Bool(rp.Regenerate()));
    Log("LogRecurrance: Completed?: " + Bool(item.Get("Complete").ToBool()));
  } else {
    Log("LogRecurrance: StartTime: " + date(rp.StartTime()));
    Log("LogRecurrance: EndTime: " + date(rp.EndTime()));
    Log("LogRecurrance: # Execptions: " + num(rp.Exceptions().Count()));
  }
}

std::string clsAppProcessor::CreateExceptionString(const ol::Object& poApp) {
  const ol::mapi::Message item = ol::mapi::Message::From(poApp);
  // Kept in a mirror, so the dates are in the fixed text form.
  return "#$" + Trim(item.Subject()) + "*" + item.Get("Start").ToString() + "*" +
         item.Get("End").ToString() + "*" + item.Get("Location").ToString();
}

namespace {
[[noreturn]] void NotBuilt(const std::string& name) {
  Raise(999, "clsAppProcessor", name + " is not available in this build");
}
}  // namespace

void clsAppProcessor::pmsgImportMsgFile(const std::string&, const std::string&,
                                        const std::string&, clsComputer&, bool) {
  NotBuilt("pmsgImportMsgFile");
}
void clsAppProcessor::pmsgStopSharing(const std::string&, clsComputer&) {
  NotBuilt("pmsgStopSharing");
}
void clsAppProcessor::pmsgAPPASK(clsComputer&, const std::string&) { NotBuilt("pmsgAPPASK"); }
void clsAppProcessor::pmsgCompareApp(const std::string&, const std::string&, clsComputer&) {
  NotBuilt("pmsgCompareApp");
}
void clsAppProcessor::DelAppFromMetaData(const std::string&) { NotBuilt("DelAppFromMetaData"); }

}  // namespace tov
