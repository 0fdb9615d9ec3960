// The compare road of the appointment importer: a partner's CMPAPP against
// the item here, its first difference settled by the partner's rule, the
// run's answer or the user, and carried out.
#include <cmath>
#include <utility>

#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsManager.h"
#include "engine/dialogs/frmAppDiffProp.h"
#include "engine/dialogs/frmDelOrCreate.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/appointments/AppointmentText.h"
#include "engine/items/appointments/clsAppImp.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/appointments/clsAppointment.h"
#include "engine/items/general/CompareRule.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/syncdata/clsCompareRun.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/Props.h"
#include "platform/ol/Restriction.h"

namespace tov {
namespace {

// Answers are plain numbers: 0 takes the partner's version here, 1 acts on the other computers, 2
// skips, 9 stops the folder's compare. The standing answers use 9 too, but there it means that
// nothing is settled yet, so a stored 9 leads to a question and not to a stop.
constexpr int16_t kSkip = 2;
constexpr int16_t kStop = 9;
// Outlook's numbers for the default calendar and tasks folders, as GetDefaultFolder takes them.
constexpr int32_t kCalendarFolder = 9;
constexpr int32_t kTasksFolder = 13;

std::string Num64(int64_t n) { return std::to_string(n); }

// DateDiff("h"): the hour boundaries between two times.
int64_t HourBoundaries(Date from, Date to) {
  // A serial counts days, so times 24 gives hours, and floor keeps the hour a time falls in. From
  // 09:59 to 10:01 is therefore 1, and from midnight to the next midnight 24. The 1e-7 lifts a
  // whole hour that the double holds a hair too low, which floor would otherwise put in the hour
  // before.
  const auto hours = [](Date d) {
    return static_cast<int64_t>(std::floor(d.Serial() * 24.0 + 1e-7));
  };
  return hours(to) - hours(from);
}

std::string Lower(const std::string& s) { return os::text::Lower(s); }

std::string WithoutApostropheS(std::string s) {
  for (size_t at; (at = s.find("'s")) != std::string::npos;) s.erase(at, 2);
  return s;
}

}  // namespace

// A key matches at the start of an entry, since both sides get a ";" in front. It need not fill
// the entry: "F-PC_000001" is found in "F-PC_000001Subject;", so a question asked about one
// property also counts when ProcessAppNotFound looks the bare item up.
bool IsKeyInAnswerList(const std::string& psKey, const std::string& psList) {
  return (";" + psList).find(";" + psKey) != std::string::npos;
}

// ---------------------------------------------------------------------------
// Small helpers

void clsAppImp::CmpLog(const std::string& line) const {
  const std::shared_ptr<clsCompareRun> run = g_.goCompareRun;
  WriteToLogAndCmpLog(g_, run ? run->CompareLog() : nullptr, line);
}

// The error ends here: it goes to the error handler and is not raised again, so the calling
// compare step returns normally.
void clsAppImp::Report(const Error& e, const std::string& psProc, int16_t piStep) const {
  if (!g_.errHandler) return;
  g_.errHandler->ErrorNumber(e.Number());
  g_.errHandler->ErrorDescription(e.Description());
  std::string none;
  g_.errHandler->HandleError(psProc, none, piStep);
}

clsAppProcessor& clsAppImp::AppProc() const {
  if (!g_.goAppProc) Raise(91, "clsAppImp", "no appointment processor");
  return *g_.goAppProc;
}

// The partners that an item changed or made here is passed on to. The sender is left out because
// it already has this version, and so is a partner that does not sync moFld. moFld must be set
// first.
std::vector<std::shared_ptr<clsComputer>> clsAppImp::OtherSyncedComps() {
  std::vector<std::shared_ptr<clsComputer>> out;
  clsFolderMonitor& fldmon = FldMon();
  for (const auto& comp : g_.gaComputers)
    if (comp && comp->ID() != comp_->ID() && fldmon.IsSyncedWithComp(moFld, *comp))
      out.push_back(comp);
  return out;
}

// Can be called more than once: the members are cleared at the end, so a second call finds nothing
// to delete. A copy opened from an item file was never saved and is just released. A failed delete
// is logged and not raised, because this also runs inside catch blocks, where a new error would
// hide the first.
void clsAppImp::DeleteReceivedCopy() {
  if (!moItem.IsNothing() && mbCopySaved) {
    try {
      FldMon().DeleteItem(moItem, true);
    } catch (const Error& e) {
      Log("clsAppImp.CompareAppMsg: error#(NS) " + Num64(e.Number()) +
          " while deleting the received copy: " + e.Description());
    }
  }
  moItem = ol::mapi::Message();
  mbCopySaved = false;
}

void clsAppImp::RemoveReceivedCopiesLeft(SrvGlobals& g) {
  if (!g.gofldmon || !g.goRDOSession) return;
  clsFolderMonitor& fldmon = *g.gofldmon;
  for (const int32_t number : {kCalendarFolder, kTasksFolder}) {
    // Caught per folder, so that trouble in the calendar does not keep the tasks from being
    // cleared.
    try {
      const ol::mapi::Folder folder = g.goRDOSession->GetDefaultFolder(number);
      if (folder.IsNothing()) continue;
      const int32_t tag = fldmon.GetNamedPropTag(folder, "kxImportOpen", kBoolean);
      if (tag == 0) continue;
      const ol::mapi::Table table = folder.Items().MAPITable();
      table.Filter().Clear();
      table.Filter().Set(
          ol::Restriction::Property(static_cast<uint32_t>(tag), ol::RELOP_EQ, Variant(true)));
      table.Columns({ol::tag::kEntryId});
      table.Restrict();
      table.GoToFirst();
      // The copies are gathered before the first one is deleted, since deleting while the table is
      // being read could shift the rows still to come.
      std::vector<ol::mapi::Message> left;
      for (ol::mapi::Table::Row row = table.GetRow(); !row.empty(); row = table.GetRow())
        left.push_back(
            g.goRDOSession->GetMessageFromID(ol::ToHex(row[0].ToString()), folder.StoreID()));
      for (const ol::mapi::Message& copy : left) {
        // An import's unfinished copy carries its item ID: the next
        // reading of its message finishes it.
        if (!fldmon.GetItemID(copy).empty()) continue;
        WriteToLogAndCmpLog(
            g, g.compareLog.get(),
            "clsAppImp.RemoveReceivedCopiesLeft: received copy left by a stop removed: " +
                copy.Subject());
        fldmon.DeleteItem(copy, true);
      }
    } catch (const Error& e) {
      WriteToLogAndCmpLog(g, g.compareLog.get(),
                          "clsAppImp.RemoveReceivedCopiesLeft: error#(NS) " + Num64(e.Number()) +
                              " " + e.Description());
    }
  }
}

// ---------------------------------------------------------------------------
// The entry point

void clsAppImp::CompareAppMsg() {
  if (msMsgFile.empty()) return;
  // The step number goes to the error handler with a failure and tells how far the compare got.
  int16_t step = 0;
  try {
    if (!ParseHeader()) return;
    moReminders.Set(ItemGeneral::OutlookApp(g_).Reminders(), *this);
    Log("clsAppImp.CompareAppMsg: started. Processing file " + msFile);
    step = 1;
    // Every item the partner listed counts for the folder's end check.
    if (g_.goManager) g_.goManager->AddCompareID(msItemID);
    step = 2;
    // The local pointer keeps the run alive to the end of this call, even if g_.goCompareRun is
    // replaced while a dialog handles events.
    const std::shared_ptr<clsCompareRun> run = g_.goCompareRun;
    if (!run) {
      Log("clsAppImp.CompareAppMsg: no compare run; nothing compared");
      return;
    }
    moFld = run->Folder(msFldPath);
    if (moFld.IsNothing()) return;
    step = 3;
    if (!g_.gfrmProgressComp) run->ShowProgressForm(moFld.Name(), 0);
    clsFolderMonitor& fldmon = FldMon();
    step = 4;
    mbFldReadOnly = fldmon.IsFldReadOnly(moFld);
    if (mbFldReadOnly) {
      // The partner's version wins: updated in place, or made here. Never
      // as sync data, which is bound to the folder of a running sync.
      const std::string type = GetAppItem().IsNothing() ? "CPNWAP" : "CPUPAP";
      Log("clsAppImp.CompareAppMsg: folder is READ-ONLY: item imported as " + type);
      mDataFile.reset();
      AppProc().pmsgImportMsgFile(type, msMsgData, msFile, *comp_, true);
      return;
    }
    step = 5;
    moItemFound = GetAppItem();
    if (moItemFound.IsNothing()) {
      CmpLog("clsAppImp.CompareAppMsg: no existing app found");
      ProcessAppNotFound(msFldPath);
      DeleteReceivedCopy();
      return;
    }
    step = 6;
    std::string prev = run->PrevCompareDate();
    // Without a previous compare the limit is serial 2, the first day of 1900, so items with real
    // change times are not older and get compared.
    const Date limit = prev.empty() ? Date(2) : kxCDate(g_, prev);
    // Both sides must be older, for a change on either side is enough to make a difference. With a
    // previous compare at 09:30, an item changed here at 10:00 is compared although the partner's
    // dates from 09:00. A time equal to the limit is compared too.
    if (moItemFound.LastModificationTime() < limit && mdLMT < limit) {
      Log("clsAppImp.CompareAppMsg: appitem found in expected folder but LMTs are older then "
          "previous compare: no compare is needed");
      return;
    }
    step = 7;
    Log("clsAppImp.CompareAppMsg: appitem " + moItemFound.Subject() + " found in expected folder");
    // The received data becomes a real item first, so that both sides are read through the same
    // properties. It has to go again after CompareApps, whatever the outcome.
    ImportAppToCompare();
    step = 8;
    CompareApps();
    DeleteReceivedCopy();
  } catch (const Error& e) {
    // Left in the default folder the copy would travel as a new item.
    DeleteReceivedCopy();
    const int32_t n = e.Number();
    if (n == 888 || n == 900) throw;
    // What the store cannot take now waits, compare file and all: a full
    // store ends this partner's reading, a refused save keeps the file for
    // the next one. Told the first time.
    const bool store_wide = clsProtocolProc::IsStoreWideFailure(n);
    if (store_wide || n == clsProtocolProc::kKeptUnapplied || n == 890) {
      if (store_wide && !g_.compareErrorReported &&
          (!g_.goProtProc || g_.goProtProc->FirstFailure(msFile, n))) {
        if (g_.goManager)
          g_.goManager->TellKept(n, e.Description(), "clsAppImport.CompareAppMsg", std::string(),
                                 msSubject);
        g_.compareErrorReported = true;
      }
      // A store-wide number is turned into kKeptUnapplied, so the caller has one number to look
      // for; 890 and kKeptUnapplied itself pass with their own number.
      Raise(store_wide ? clsProtocolProc::kKeptUnapplied : n, "clsAppImp.CompareAppMsg",
            e.Description());
    }
    // After the first report, later failures return normally without a word, so that one cause
    // does not bring up a message for each item.
    if (g_.compareErrorReported) return;
    std::string description = e.Description();
    if (n == 9 || (n == 13 && mbErrInHeader)) description += "\r\n\r\n" + Text(136);
    if (g_.errHandler) {
      g_.errHandler->ErrorNumber(n);
      g_.errHandler->ErrorDescription(description);
      std::string none;
      g_.errHandler->HandleError("clsAppImport.CompareAppMsg", none, step);
    }
    g_.compareErrorReported = true;
  }
}

void clsAppImp::ImportAppToCompare() {
  try {
    const ol::Application app = ItemGeneral::OutlookApp(g_);
    if (mbFromMsgFile) {
      moItem = ol::mapi::Message::From(app.CreateItemFromTemplate(msMsgFile));
      // Nothing is in the store on this road, so DeleteReceivedCopy must not try to delete it
      // there.
      mbCopySaved = false;
      if (!mbIsTask) KeepAllDayDates();
      return;
    }
    const ol::Item made = app.CreateItem(mbIsTask ? 3 : 1);
    moItem = ol::mapi::Message::From(made);
    // Marked from its first save: a stop while it lives (a question open,
    // say) leaves it for the next run to remove, and the folder monitor
    // never takes it for the person's new item.
    FldMon().SetNamedPropUnsaved(moItem, "kxImportOpen", Variant(true), kBoolean);
    SaveCopy();
    // Set after the save has gone through and before the lines are read: if a line fails, for
    // example on a start that is no date, DeleteReceivedCopy knows there is a stored copy to
    // remove.
    mbCopySaved = true;
    moSafeItem.Item(moItem);
    ImportDataLines();
    if (!mbIsTask) KeepAllDayDates();
    // A pattern applied by the lines counts once saved.
    SaveCopy();
  } catch (const Error& e) {
    Log("clsAppImp.ImportAppToCompare: error#(NS) " + Num64(e.Number()) + " " + e.Description());
    // The number is kept, since CompareAppMsg decides by it whether the file waits or the failure
    // is reported.
    Raise(e.Number(), "clsAppImp.ImportAppToCompare", e.Description());
  }
}

void clsAppImp::SaveCopy() {
  try {
    moItem.Save();
  } catch (const Error& e) {
    // The compare file waits for the next reading like any message whose
    // save the store refused; the copy goes with the error path.
    KeepAfterSaveFailure(e, msSubject);
  }
}

bool clsAppImp::CompareApps() {
  // True means a difference was found and dealt with. The checks go from the plain properties to
  // the pattern and then the exceptions, and the first that finds something keeps the later ones
  // from running. Tasks skip the exceptions. An error that reaches this catch is reported and
  // counts as nothing found.
  try {
    bool handled = CheckAppProperties(moItemFound, moItem, false);
    // The series is looked at only when it is one: reading a pattern makes
    // one.
    if (!handled && moItemFound.Get("IsRecurring").ToBool()) {
      handled = CheckAppRecPattern();
      if (!handled && !mbIsTask) handled = CheckAppExceptions();
    }
    return handled;
  } catch (const Error& e) {
    Report(e, "clsAppImpessor.CompareApps", 0);
    return false;
  }
}

// ---------------------------------------------------------------------------
// The properties

bool clsAppImp::CheckAppProperties(const ol::mapi::Message& poThis,
                                   const ol::mapi::Message& poOther, bool pbException) {
  // Compares the two items in a fixed order and stops at the first difference, which differs hands
  // to ProcessPropDiff. Occurrences of a series are compared here too, with pbException set, and
  // get a shorter list.
  bool handled = false;
  try {
    Log(std::string("clsAppImp.CheckAppProperties runs") +
        (pbException ? "; comparing exception properties" : ""));
    auto differs = [&](int16_t label, const Variant& here, const Variant& there,
                       const std::string& expl) {
      // ProcessPropDiff reads msExplDiff when it fills the dialog. handled is set before that
      // call, so an error on the way still returns true from the catch and CompareApps does not go
      // on to look for a second difference.
      msExplDiff = expl;
      handled = true;
      ProcessPropDiff(poThis, poOther, Text(label), here, there, 0);
      return true;
    };
    const std::string changed = Text(715);

    if (!pbException) {
      // Settled before anything else, because CompareApps looks at the pattern when the item here
      // is a series, and a series against a single item has no two patterns to compare. Two bools
      // that differ are opposites, hence !here for the partner's value.
      const bool here = poThis.Get("IsRecurring").ToBool();
      if (here != poOther.Get("IsRecurring").ToBool())
        return differs(764, Variant(here), Variant(!here), Text(here ? 765 : 766, msKind, msKind));
    }
    if (!(pbException && poOther.Subject().empty())) {
      std::string here = Lower(clsAppProcessor::RemovePrefix(poThis.Subject()));
      std::string there = Lower(clsAppProcessor::RemovePrefix(poOther.Subject()));
      // Birthday subjects may be written with or without the 's, so "John's Birthday" equals "John
      // Birthday"; for other items "John's party" and "John party" differ.
      if (AppProc().IsBirthdayOrAnniv(poThis, false)) {
        here = WithoutApostropheS(here);
        there = WithoutApostropheS(there);
      }
      if (here != there) return differs(706, Variant(here), Variant(there), changed);
    }
    const int32_t imp_here = poThis.Get("Importance").ToInt32();
    const int32_t imp_there = poOther.Get("Importance").ToInt32();
    if (imp_here != imp_there)
      return differs(758, Variant(AppProc().GetImportance(imp_here)),
                     Variant(AppProc().GetImportance(imp_there)), changed);

    if (ItemGeneral::IsAppointmentItem(poThis)) {
      const bool all_day = poThis.Get("AllDayEvent").ToBool();
      const bool all_day_there = poOther.Get("AllDayEvent").ToBool();
      if (all_day != all_day_there) {
        // 00:00 to 00:00 the next day is the same day as an all-day event.
        const ol::mapi::Message& timed = all_day ? poOther : poThis;
        // From 5 March 00:00 to 6 March 00:00 gives 24 and passes; 00:00 to 12:00 gives 12 and is
        // a difference.
        if (HourBoundaries(timed.Get("Start").ToDate(), timed.Get("End").ToDate()) != 24)
          return differs(734, Variant(all_day), Variant(all_day_there), Text(716));
      }
      if (!all_day) {
        const std::pair<const char*, int16_t> times[] = {{"Start", 707}, {"End", 708}};
        for (const auto& [name, label] : times) {
          const Variant here = poThis.Get(name), there = poOther.Get(name);
          if (here.ToDate() != there.ToDate()) return differs(label, here, there, changed);
        }
      }
      // For an occurrence the compare ends with its times; location and attendees are not looked
      // at.
      if (pbException) return false;
      const Variant loc_here = poThis.Get("Location"), loc_there = poOther.Get("Location");
      if (loc_here.ToString() != loc_there.ToString())
        return differs(737, loc_here, loc_there, changed);
      ol::mapi::SafeAppointmentItem safe;
      safe.Item(poThis);
      // The partner's attendees come from msAttendees and not from the copy. Both texts are
      // trimmed, so a lone blank equals no attendees.
      const std::string attendees = safe.RequiredAttendees();
      if (Trim(attendees) != Trim(msAttendees)) {
        differs(738, Variant(attendees), Variant(msAttendees), changed);
        if (g_.goredUtil) g_.goredUtil->utils.Cleanup();
        return true;
      }
      return false;
    }

    const std::pair<const char*, int16_t> dates[] = {
        {"DueDate", 756}, {"StartDate", 735}, {"DateCompleted", 736}};
    for (const auto& [name, label] : dates) {
      const Variant here = poThis.Get(name), there = poOther.Get(name);
      // Two dates that both mean "none" are no difference.
      if (here.ToDate() != there.ToDate() &&
          (IsValidDateTime(g_, here) || IsValidDateTime(g_, there)))
        return differs(label, here, there, changed);
    }
    const int32_t status = poThis.Get("Status").ToInt32();
    const int32_t status_there = poOther.Get("Status").ToInt32();
    if (status != status_there)
      return differs(757, Variant(AppProc().GetStatus(status)),
                     Variant(AppProc().GetStatus(status_there)), changed);
    const std::pair<const char*, int16_t> amounts[] = {
        {"PercentComplete", 759}, {"ActualWork", 760}, {"TotalWork", 761}};
    for (const auto& [name, label] : amounts) {
      const Variant here = poThis.Get(name), there = poOther.Get(name);
      if (here.ToInt32() != there.ToInt32()) return differs(label, here, there, changed);
    }
    const Variant done = poThis.Get("Complete"), done_there = poOther.Get("Complete");
    if (done.ToBool() != done_there.ToBool()) return differs(762, done, done_there, changed);
    const int32_t del = poThis.Get("DelegationState").ToInt32();
    const int32_t del_there = poOther.Get("DelegationState").ToInt32();
    if (del != del_there)
      return differs(763, Variant(AppProc().GetDelegation(del)),
                     Variant(AppProc().GetDelegation(del_there)), changed);
    return false;
  } catch (const Error& e) {
    Report(e, "clsAppImpessor.CheckAppProperties", 0);
    return handled;
  }
}

// ---------------------------------------------------------------------------
// One difference

void clsAppImp::ProcessPropDiff(const ol::mapi::Message& poThis, const ol::mapi::Message& poOther,
                                const std::string& psLabel, const Variant& pvThis,
                                const Variant& pvOther, int32_t peExceptionCode) {
  // For the subject of item PC2_000042 this gives "L001_F000003-PC2_000042Subject". With an empty
  // label, as for an exception, the key is the bare item and matches an entry for any of its
  // properties.
  const std::string key = msFldID + "-" + msItemID + psLabel;
  const std::shared_ptr<clsCompareRun> run = g_.goCompareRun;
  int16_t step = 0;
  try {
    auto shown = [](const Variant& v) { return v.IsEmpty() || v.IsNull() ? "" : v.ToString(); };
    if (g_.IsDetailLogging())
      CmpLog("clsAppImp.ProcessPropDiff: Prop: " + psLabel + " = " + shown(pvOther) + " on " +
             comp_->Name() + "; " + shown(pvThis) + " on this comp.");
    if (run && IsKeyInAnswerList(key, run->ComparedItemsInRun)) {
      CmpLog("clsAppImp.ProcessPropDiff: choice dialog for property " + psLabel +
             " for this app was already shown during comparerun " + run->CompareSeqNr() +
             " so skipping it now");
      return;
    }
    step = 1;
    ol::mapi::Message here = poThis;
    // State 3 is an exception in Outlook. An occurrence is stored inside its series, so the folder
    // is looked up from the series.
    if (ItemGeneral::IsAppointmentItem(here) && here.Get("RecurrenceState").ToInt32() == 3) {
      CmpLog("clsAppImp.ProcessPropDiff: itemThis = exception");
      here = ol::mapi::Message::From(ol::Item::From(here).Series());
    }
    const ol::mapi::Folder folder = ItemGeneral::GetParentRDOFolder(g_, here);
    if (folder.IsNothing()) CmpLog("clsAppImp.ProcessPropDiff: ordoFld is nothing");

    step = 2;
    int32_t answer = g_.compareAnswers.appDiffers;
    const int32_t rule = comp_->ChoiceAppDiffProp();
    CmpLog("clsAppImp.ProcessPropDiff: moComp.ChoiceAppDiffProp = " + Num64(rule));
    // The dates are passed as a function, so the folder wrapper is looked up only if RuleOnDiff
    // calls for them. They are the change here, the change there and the folder's last compare;
    // without a wrapper the first and the last are NoDate.
    const DiffRuling ruling = RuleOnDiff(rule, [&]() -> DiffDates {
      const std::shared_ptr<clsFolder> wrapper = FldMon().GetFldWrapper(folder, false);
      if (!wrapper) {
        CmpLog("clsAppImp.ProcessPropDiff: oFldWrap is nothing");
        return {Date::NoDate(), mdLMT, Date::NoDate()};
      }
      const Date compared = wrapper->GetDateCompared();
      const Date local = moItemFound.LastModificationTime();
      const std::string& locale = g_.machine().Locale();
      auto text = [&](Date d) {
        return os::date::FormatUser(d, os::date::UserForm::GeneralDate, locale);
      };
      CmpLog("clsAppImp.ProcessPropDiff: other.lmt: " + text(mdLMT) + "  this.lmt:" + text(local) +
             " lstcompared: " + text(compared));
      return {local, mdLMT, compared};
    });
    const bool ask = ruling == DiffRuling::kAsk;
    // When ours wins the others are updated, answer 1; otherwise the partner's version comes here,
    // answer 0.
    if (ruling != DiffRuling::kAsk) answer = ruling == DiffRuling::kOurs ? 1 : 0;

    step = 3;
    // The run's answer comes before the dialog but after the partner's rule: a rule that decides
    // is followed even when the run has another answer.
    if (ask && g_.compareAnswers.appDiffers == kAsk) {
      auto form = std::make_shared<frmAppDiffProp>(g_);
      form->CompName = comp_->Name();
      CmpLog("clsAppImp.ProcessPropDiff: ordoFld = " + folder.Name());
      form->FolderName = folder.Name();
      form->ImportMode = mbImporting;
      const bool is_app = ItemGeneral::IsAppointmentItem(poThis);
      form->DisplayItem = is_app ? 1 : 2;
      CmpLog("clsAppImp.ProcessPropDiff: peExceptionCode = " + Num64(peExceptionCode));
      // Codes 1 to 6 mark questions about an exception. Any other code, such as the 0 from
      // CheckAppProperties, is a property question and needs the item's own subject, times and
      // label.
      if (peExceptionCode < 1 || peExceptionCode > 6) {
        const std::string& locale = g_.machine().Locale();
        auto text = [&](const char* name) {
          return os::date::FormatUser(poThis.Get(name).ToDate(), os::date::UserForm::GeneralDate,
                                      locale);
        };
        form->Subject = clsAppProcessor::RemovePrefix(poThis.Subject());
        form->StartTime = text(is_app ? "Start" : "StartDate");
        form->EndTime = text(is_app ? "End" : "DueDate");
        form->PropName = psLabel;
        form->ExplDiff = msExplDiff;
      }
      if (peExceptionCode == 1 || peExceptionCode == 6) form->Master = poOther;
      if (peExceptionCode >= 2 && peExceptionCode <= 5) form->Master = poThis;
      form->ExceptionCode = peExceptionCode;
      form->PropThis = pvThis;
      form->PropOther = pvOther;
      answer = form->Ask(g_.compareAnswers.appDiffers);
      if (g_.IsDetailLogging())
        CmpLog("clsAppImp.ProcessPropDiff: form frmPropDiff shown; Choice made = " + Num64(answer));
    } else if (ask) {
      answer = g_.compareAnswers.appDiffers;
    }

    step = 4;
    switch (answer) {
      case 0: {
        CmpLog("clsAppImp.ProcessPropDiff: app will be updated on THIS computer");
        mDataFile.reset();
        AppProc().pmsgImportMsgFile("APPUPD", msMsgData, msFile, *comp_, true);
        // Passed on only where the folder is shared: any other partner
        // would refuse an item of a folder it does not have.
        const auto others = OtherSyncedComps();
        // The import has to run before this, because UpdateAppOnOtherComps sends the item as it
        // then stands in the folder.
        if (!others.empty()) UpdateAppOnOtherComps(psLabel, &others);
        break;
      }
      case 1:
        CmpLog("clsAppImp.ProcessPropDiff: app will be updated on OTHER computers");
        // With nullptr no list of receivers is set, so the sender is not left out and gets this
        // version as well.
        UpdateAppOnOtherComps(psLabel, nullptr);
        break;
      case kSkip:
        CmpLog("clsAppImp.ProcessPropDiff: user skips this app now");
        break;
      case kStop:
        CmpLog("clsAppImp.ProcessPropDiff: user cancels comparing apps");
        if (run) run->StopFldComparing();
        g_.machine().loop().DoEvents();
        break;
      default:
        break;
    }
    // Recorded for a stop as well, but not after an error: the catch is then entered before this
    // line, and the question can come up again.
    if (run) run->ComparedItemsInRun += key + ";";
  } catch (const Error& e) {
    Report(e, "clsAppImp.ProcessPropDiff", step);
  }
}

// ---------------------------------------------------------------------------
// Carrying an answer out

void clsAppImp::UpdateAppOnOtherComps(const std::string& psPropName,
                                      const std::vector<std::shared_ptr<clsComputer>>* pcolComps) {
  Log("clsAppImp.UpdateAppOnOtherComps: updating app on OTHER computers");
  try {
    clsFolderMonitor& fldmon = FldMon();
    bool dups = false;
    // The item is fetched anew by its ID, since an import may have changed it after moItemFound
    // was read. A missing item is an error here, as there would be nothing to send.
    const ol::mapi::Message item = fldmon.FindItemInFolder(msItemID, moFld, dups);
    if (item.IsNothing()) Raise(91, "clsAppImp", "the item " + msItemID + " is not in the folder");
    clsAppointment app(g_);
    app.AppItem(item, moFld);
    app.EventSource(clsAppointment::kCompareUpdate);
    if (pcolComps) app.MsgsForComps(std::make_shared<PartnerList>(*pcolComps));
    if (!psPropName.empty()) {
      const std::string mirror = psPropName.rfind("UDF", 0) == 0 ? "kxUserProperties"
                                 : psPropName == "Body"          ? "kxBodyCheckSum"
                                                                 : "kx" + psPropName;
      fldmon.SetNamedProp(item, mirror, Variant(std::string()), 0);
    }
    app.CreateAppData();
  } catch (const Error& e) {
    Log("clsAppImp.UpdateAppOnOtherComps: error " + Num64(e.Number()) + " " + e.Description());
    Raise(e.Number(), "UpdateAppOnOtherComps", "UpdateAppOnOtherComps: " + e.Description());
  }
}

// Settles an item that the partner has and this computer lacks. The partner's standing answer
// comes first, then the run's, then the window. The key has no label, so an earlier property
// question about the item counts as asked too.
void clsAppImp::ProcessAppNotFound(const std::string& psFolderPath) {
  const std::string key = msFldID + "-" + msItemID;
  const std::shared_ptr<clsCompareRun> run = g_.goCompareRun;
  try {
    if (run && IsKeyInAnswerList(key, run->ComparedItemsInRun)) {
      CmpLog(
          "clsAppImp.ProcessAppNotFound: choice dialog for this item was already shown so "
          "skipping it now");
      return;
    }
    int32_t answer = comp_->ChoiceAppNotFound();
    if (answer == kAsk) answer = g_.compareAnswers.appNotHere;
    if (answer == kAsk) {
      // The copy is made just for the window, which shows its subject and times; a standing answer
      // needs none.
      ImportAppToCompare();
      const std::string name = clsAppProcessor::RemovePrefix(moItem.Subject());
      const std::shared_ptr<frmDelOrCreate> window =
          g_.machine().Service<DelOrCreateWindows>().New(g_);
      window->CompName = comp_->Name();
      window->FldPathOther = FldMon().CreateFldDisplayPath(psFolderPath);
      window->ItemDisplayName = name;
      window->RunMode = 1;
      window->DisplayItem = mbIsTask ? 2 : 1;
      if (!mbIsTask) {
        const std::string& locale = g_.machine().Locale();
        using os::date::UserForm;
        const Date start = moItem.Get("Start").ToDate(), end = moItem.Get("End").ToDate();
        window->ItemDisplayNameLong =
            name + "\r\n" + Text(1219) + "  " +
            os::date::FormatUser(start, UserForm::ShortDate, locale) + "  " + Text(1220) + " " +
            os::date::FormatUser(start, UserForm::ShortTime, locale) + "  " + Text(1221) + "  " +
            os::date::FormatUser(end, UserForm::ShortTime, locale);
      }
      CmpLog("clsAppImp.ProcessAppNotFound: frmDelOrCr shown for app: " + moItem.Subject() +
             " with ID: " + msItemID);
      g_.ShowToviWindow(*window, WindowWait::kNo, WindowOnTop::kBriefly);
      // The window was shown without waiting, so this loop keeps events running until the user
      // closes it or it is unloaded, looking again every half second.
      while (!window->UserClosedDialog && window->IsLoaded()) {
        g_.machine().loop().DoEvents();
        g_.machine().loop().Sleep(500);
      }
      answer = window->Choice;
      // The two ticks are independent: one keeps the answer for this run, the other stores it with
      // the partner.
      if (window->ChoiceDiffNow == 1) g_.compareAnswers.appNotHere = answer;
      if (window->ChoiceDiffAlways == 1) comp_->ChoiceAppNotFound(answer);
      if (window->IsLoaded()) window->Unload();
      // The copy goes before the answer is carried out, so it does not stand beside the item that
      // APPNEW makes.
      DeleteReceivedCopy();
    }

    switch (answer) {
      case 0: {
        CmpLog("clsAppImp.ProcessAppNotFound: App " + msItemID +
               " NOT FOUND on this while on other: app created on THIS machine AND send to other "
               "computers");
        mDataFile.reset();
        AppProc().pmsgImportMsgFile("APPNEW", msMsgData, msFile, *comp_, true);
        bool dups = false;
        // The import returns no result, so the folder is searched to see whether the item was
        // made. It is passed on if it was and another partner shares the folder.
        const ol::mapi::Message made = FldMon().FindItemInFolder(msItemID, moFld, dups);
        const auto others = OtherSyncedComps();
        if (!made.IsNothing() && !others.empty()) {
          clsAppointment app(g_);
          app.AppItem(made, moFld);
          app.CreateDuplicate(true);
          app.EventSource(clsAppointment::kCompareCreate);
          app.MsgsForComps(std::make_shared<PartnerList>(others));
          app.CreateAppData();
        }
        break;
      }
      case 1:
        CmpLog("clsAppImp.ProcessAppNotFound: App " + msItemID +
               " NOT FOUND on this while on other: APPDEL msg created for other computers");
        if (!g_.goProtProc) Raise(91, "clsAppImp", "no protocol processor");
        g_.goProtProc->CreateMsgForAllSynced("APPDEL", msItemID + "#%" + psFolderPath, &moFld);
        break;
      case kSkip:
        CmpLog("clsAppImp.ProcessAppNotFound: App " + msItemID +
               " NOT FOUND on this while on other: app skipped");
        break;
      case kStop:
        if (run) run->StopFldComparing();
        g_.machine().loop().DoEvents();
        // Leaves before the key is recorded, so a stopped item can be asked about again in a later
        // compare.
        return;
      default:
        break;
    }
    if (run) run->ComparedItemsInRun += key + ";";
  } catch (const Error& e) {
    // The failure may have come while the window's copy was in the store. 900 passes as it is;
    // other errors keep their number, so CompareAppMsg can still tell a file that waits from an
    // error to report.
    DeleteReceivedCopy();
    if (e.Number() == 900) throw;
    CmpLog("clsAppImp.ProcessAppNotFound: error " + Num64(e.Number()) + " " + e.Description());
    Raise(e.Number(), "ProcessAppNotFound", "ProcessAppNotFound: " + e.Description());
  }
}

}  // namespace tov
