// The compare run's helpers for a calendar folder: the folder's
// appointments in the compare period, and the decision about one that only
// this computer has.
#include <memory>
#include <optional>
#include <vector>

#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/frmDelOrCreate.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsLogging.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/appointments/AppointmentText.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/appointments/clsAppointment.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/syncdata/clsCompareRun.h"
#include "platform/core/Error.h"
#include "platform/ol/Props.h"
#include "platform/ol/Restriction.h"

namespace tov {
namespace {



// Raises error 91 instead of handing out a missing object. The reference points into g.goredUtil,
// so it must not outlive that object.
const ol::mapi::Utils& CompareUtils(SrvGlobals& g, const char* proc) {
  if (!g.goredUtil) Raise(91, proc, "Object variable or With block variable not set");
  return g.goredUtil->utils;
}

}  // namespace

// Decides what happens to an item that only this computer has: send it to the others, delete it
// everywhere, skip it or stop the run. A stored answer is used before the user is asked. pbCancel
// is only ever set to true, so the caller has to start it as false.
void clsAppProcessor::CompareAppFound(const ol::Object& poItem, const ol::mapi::Folder& poFld,
                                      const std::string& psID, clsComputer& poComp,
                                      bool& pbCancel) {
  // The copies hold the monitor and the run while the dialog is open and while DoEvents runs other
  // work.
  const std::shared_ptr<clsFolderMonitor> fldmon = g_.gofldmon;
  const std::shared_ptr<clsCompareRun> run = g_.goCompareRun;
  if (!fldmon || !run)
    Raise(91, "clsAppProc.CompareAppFound", "Object variable or With block variable not set");
  clsLogging* const cmp_log = run->CompareLog();
  auto log = [&](const std::string& line) { WriteToLogAndCmpLog(g_, cmp_log, line); };
  const ol::mapi::Message item = ol::mapi::Message::From(poItem);

  // An item without an ID cannot be told again later: it is sent at once.
  int32_t answer = frmDelOrCreate::kCreate;
  // An item without an ID keeps this key. One with an ID gets folder ID, hyphen and item ID, such
  // as "PC1_F0002-PC1_000100", and is handled once per run.
  std::string key = "-";
  if (!psID.empty()) {
    key = fldmon->GetFldID(poFld) + "-" + psID;
    if (HoldsComparedEntry(run->ComparedItemsInRun, key)) {
      log("clsAppProc.CompareAppFound: choice dialog for this item was already shown so skipping "
          "it now");
      return;
    }
    // The lasting choice for this computer comes first, then the answer given for the present
    // compare, and the dialog only when both say kAsk.
    if (poComp.ChoiceAppFound() != kAsk) {
      answer = poComp.ChoiceAppFound();
    } else if (g_.compareAnswers.appOnlyHere != kAsk) {
      answer = g_.compareAnswers.appOnlyHere;
    } else {
      // Holds if no dialog can be made: without an answer nothing is sent or deleted.
      answer = frmDelOrCreate::kSkip;
      if (const auto dlg = g_.machine().Service<DelOrCreateWindows>().New(g_)) {
        const std::string locale = g_.machine().Locale();
        auto text = [&](int16_t nr) { return g_.lang ? g_.lang->GetStr(nr) : std::string(); };
        dlg->CompName = poComp.Name();
        dlg->ItemDisplayName = RemovePrefix(item.Subject());
        // Only appointments get the long name with date and times, because other items need not
        // have a Start and an End.
        if (ItemGeneral::IsAppointmentItem(poItem)) {
          const Date start = item.Get("Start").ToDate();
          const Date end = item.Get("End").ToDate();
          using os::date::UserForm;
          dlg->ItemDisplayNameLong =
              dlg->ItemDisplayName + "\r\n" + text(1219) + "  " +
              os::date::FormatUser(start, UserForm::ShortDate, locale) + "  " + text(1220) + " " +
              os::date::FormatUser(start, UserForm::ShortTime, locale) + "  " + text(1221) + "  " +
              os::date::FormatUser(end, UserForm::ShortTime, locale);
          dlg->DisplayItem = 1;
        } else {
          dlg->DisplayItem = 2;
        }
        dlg->FldPathOther =
            fldmon->CreateFldDisplayPath(fldmon->CreateFolderPathAndType(poFld, false));
        dlg->RunMode = 2;
        // Returns only after the window is closed, so Choice is final when it is read. It is read
        // before Unload.
        g_.ShowToviWindow(*dlg, WindowWait::kUntilClosed, WindowOnTop::kBriefly);
        answer = dlg->Choice;
        // The two flags are independent: one keeps the answer for this compare, the other stores
        // it with the computer, and both may be set.
        if (dlg->ChoiceDiffNow == 1) g_.compareAnswers.appOnlyHere = answer;
        if (dlg->ChoiceDiffAlways == 1) poComp.ChoiceAppFound(answer);
        if (dlg->IsLoaded()) dlg->Unload();
        log("clsAppProc.CompareAppFound: form frmDelOrCr shown");
      }
    }
  }

  const std::string head =
      "clsAppProc.CompareAppFound: app " + item.Subject() + " with ID: " + psID;
  // An item without an ID can only reach kCreate, since answer changes only inside the block
  // above. The deletion therefore has a psID to work with.
  switch (answer) {
    case frmDelOrCreate::kCreate:
      log(head + " on THIS FOUND that's not on other computer. CPNWAP msg will be created");
      CreateAppDataFiles(poItem, poFld, true, clsAppointment::kCompareCreate, nullptr);
      break;
    case frmDelOrCreate::kDelete:
      log(head +
          " on THIS FOUND that's not on other computer. APP will be deleted on THIS computer AND "
          "on all other computers");
      // The delete message for the other computers is made first, while the item still exists
      // here.
      fldmon->CreateItemDelMsg(psID, poFld, nullptr, false);
      fldmon->DeleteItem(item, false);
      // The program's own deletion sends no APPDEL, so the record goes here;
      // left, it would lend the deleted item's ID to the next appointment
      // with the same identity.
      if (ItemGeneral::UsesCalendarMetaData(g_, poFld)) DelAppFromMetaData(psID);
      break;
    case frmDelOrCreate::kSkip:
      log(head + " on THIS FOUND that's not on other computer: skipped");
      break;
    // The run is told to stop and the caller learns of it through pbCancel. DoEvents then lets
    // waiting events run before this method returns.
    case frmDelOrCreate::kStop:
      run->StopFldComparing();
      pbCancel = true;
      g_.machine().loop().DoEvents();
      break;
    default:
      break;
  }
  // Reached after every answer, including skip and stop, so the same item is not asked about again
  // in this run. The semicolon separates the entries.
  run->ComparedItemsInRun += key + ";";
}

// Collects the folder's appointments between two local dates, plus the recurring series still
// running. No value means that the folder is empty or has no appointment to take the property IDs
// from, while an empty vector means that nothing fell in the period. Errors are logged with the
// step reached and raised again with the same number.
std::optional<std::vector<ol::Item>> clsAppProcessor::GetAppsInRange(const ol::mapi::Folder& poFld,
                                                                     const std::string& psStart,
                                                                     const std::string& psUntil) {
  constexpr const char* kProc = "GetAppsInRange";
  // Marks the stage reached, because the catch block logs it as the line number.
  int32_t step = 0;
  try {
    const ol::mapi::Items items = poFld.Items();
    if (items.Count() == 0) return std::nullopt;

    step = 1;
    int32_t start_id = 0, recurring_id = 0;
    // For Outlook 2000 the IDs are taken from the first appointment found in the folder, otherwise
    // from the folder itself. If there is no appointment, start_id stays 0 and the check below
    // ends the method.
    if (g_.outlookYear == 2000) {
      for (const ol::mapi::Message& m : items) {
        if (!ItemGeneral::IsAppointmentItem(m)) continue;
        ol::mapi::SafeAppointmentItem safe;
        safe.Item(m);
        start_id = safe.GetIDsFromNames(ol::kPsAppointment, 0x820D);
        recurring_id = safe.GetIDsFromNames(ol::kPsAppointment, 0x8223);
        break;
      }
    } else {
      const ol::mapi::Utils& utils = CompareUtils(g_, kProc);
      start_id = utils.GetIDsFromNames(poFld, ol::kPsAppointment, 0x820D, false);
      recurring_id = utils.GetIDsFromNames(poFld, ol::kPsAppointment, 0x8223, false);
    }
    if (start_id == 0) {
      Log("clsAppProc.GetAppsInRange: hex tags in " + poFld.Name() +
          " not set: no appointmentitem in this folder found while #items = " + Num(items.Count()));
      return std::nullopt;
    }
    // A property tag is the ID in the upper 16 bits with the type in the lower ones: 0x80110000
    // with the time type 0x0040 gives 0x80110040. The filter needs the complete tag.
    const uint32_t start_tag = static_cast<uint32_t>(start_id) | ol::pt::kSysTime;
    const uint32_t recurring_tag = static_cast<uint32_t>(recurring_id) | ol::pt::kBoolean;

    step = 2;
    // The bounds are local dates; the stored start is in UTC.
    std::string start_text = psStart, until_text = psUntil;
    const Date first = kxCDate(g_, start_text);
    const Date last = kxCDate(g_, until_text);
    const ol::mapi::Utils& utils = CompareUtils(g_, kProc);
    const Date first_utc = utils.LocalToGMT(first);
    const Date last_utc = utils.LocalToGMT(last);

    step = 3;
    const ol::mapi::Table table = items.MAPITable();
    table.Filter().Clear();
    // Series pass whatever their start, because it may lie years before the period; step 4 sorts
    // out the ended ones. Single appointments must start strictly between the bounds, so one
    // starting exactly on a bound is left out.
    table.Filter().Set(ol::Restriction::Or(
        {ol::Restriction::Property(recurring_tag, ol::RELOP_EQ, Variant(true)),
         ol::Restriction::And(
             {ol::Restriction::Property(start_tag, ol::RELOP_GT, Variant(first_utc)),
              ol::Restriction::Property(start_tag, ol::RELOP_LT, Variant(last_utc))})}));
    // The entry ID is the only column, which is why the loop below reads row.at(0).
    table.Columns({ol::tag::kEntryId});
    table.Restrict();
    table.GoToFirst();

    step = 4;
    std::vector<ol::Item> found;
    const ol::NameSpace ns = ItemGeneral::OutlookNS(g_);
    for (ol::mapi::Table::Row row = table.GetRow(); !row.empty(); row = table.GetRow()) {
      // The table gives binary IDs, while Outlook opens items by their hex form together with the
      // store ID.
      const ol::Item item = ns.GetItemFromID(utils.HexFromBinary(row.at(0)), poFld.StoreID());
      if (!ItemGeneral::IsAppointmentItem(item)) continue;
      // With the setting off, private appointments are left out here and so never reach the
      // compare.
      if (!g_.settings.SyncPrivateAppointments && item.Sensitivity() == kPrivate) continue;
      if (item.Get("IsRecurring").ToBool()) {
        // A series counts while it runs on after the first bound: the
        // pattern's end date is a day, whose occurrences all lie before its
        // next midnight.
        const ol::RecurrencePattern rp = item.GetRecurrencePattern();
        // Compared with the local first, as pattern dates are local days. With a first bound of 10
        // March 0:00, a series ending on 9 March gives 10 March, which is not later, and is
        // dropped; one ending on 10 March gives 11 March and stays.
        if (!rp.NoEndDate() && !(rp.PatternEndDate().AddDays(1) > first)) continue;
      }
      found.push_back(item);
    }

    step = 5;
    Log("Next " + Num(static_cast<int32_t>(found.size())) + " items are included in the compare: ");
    const std::shared_ptr<clsFolderMonitor> fldmon = g_.gofldmon;
    for (const ol::Item& item : found) {
      // The ID is only logged here, so a missing monitor gives an empty text and no error.
      const std::string id = fldmon ? fldmon->GetItemID(ol::mapi::Message::From(item)) : "";
      Log("start: " + item.Get("Start").ToString() + "  ID: " + id + "  " + item.Subject() +
          "   isRecurring? = " + Bool(item.Get("IsRecurring").ToBool()));
    }
    // Clears the filter set in step 3 and cleans up the helper only now, since the loop above
    // still needed it for the hex IDs.
    table.Filter().Clear();
    utils.Cleanup();
    return found;
  } catch (const Error& e) {
    Log("clsAppProc.GetAppsInRange: error# (NS) " + Num(e.Number()) + " " + e.Description() +
        " linenumber: " + Num(step));
    Raise(e.Number(), kProc, std::string(kProc) + ": " + e.Description());
  }
}

}  // namespace tov
