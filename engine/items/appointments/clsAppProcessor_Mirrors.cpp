// The mirrors of an appointment or task: the baseline its next change test
// measures against, and the label colour that only MAPI shows.
#include <functional>

#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/appointments/AppointmentText.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/general/MirrorWriter.h"
#include "engine/items/general/clsUDFs.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/Props.h"

namespace tov {
namespace {

// The colour's number within Outlook's appointment property set. Each store maps it to a property
// ID of its own, so this value must not be used as a tag; LabelColorTag does the mapping.
constexpr int32_t kLabelColorId = 0x8214;


// Raises error 91 when the utilities are missing, so callers get a usable reference or an Error.
// The reference points into g.goredUtil and must not outlive it.
const ol::mapi::Utils& MirrorUtils(SrvGlobals& g, const char* proc) {
  if (!g.goredUtil) Raise(91, proc, "Object variable or With block variable not set");
  return g.goredUtil->utils;
}

// The item's own view picks the wrapper, so an item held through MAPI gets a MAPI folder and any
// other an Outlook one.
ol::Object MirrorParentOf(const ol::Object& item) {
  if (item.view() == ol::View::Mapi) return ol::mapi::Message::From(item).Parent();
  return ol::Item::From(item).Parent();
}

// 0 when the store has never met the name and it is not to be made: a
// write makes it, since a write to ID 0 would hit no label at all.
uint32_t LabelColorTag(SrvGlobals& g, const ol::Object& item, bool create) {
  // Outlook 2000 asks the item itself for the ID; later versions ask its folder, which stands for
  // the store the item lives in.
  const ol::Object on = g.outlookYear == 2000 ? item : MirrorParentOf(item);
  const int32_t id = MirrorUtils(g, "clsAppProc.LabelColor")
                         .GetIDsFromNames(on, ol::kPsAppointment, kLabelColorId, create);
  // A MAPI tag holds the property ID in its high word and the value type in its low word. A
  // missing ID must stay 0: joined with the type it would look like a tag and pass the callers'
  // test for 0.
  return id == 0 ? 0 : static_cast<uint32_t>(id) | ol::pt::kLong;
}

}  // namespace

// Gives a mark that changes with the password without holding its text: "abc" becomes "#294". An
// empty password gives an empty mirror, which SetPropsInNamedProps does not write.
std::string clsAppProcessor::PasswordMirror(const std::string& psPassword) {
  if (psPassword.empty()) return {};
  return "#" + std::to_string(kxStrChecksum(psPassword));
}

// Looks the name up without making it, so reading a colour leaves the store's names as they are. A
// store without the name and an item without the property both give 0. A missing goredUtil raises
// 91 to the caller.
int32_t clsAppProcessor::GetAppLabelColor(const ol::Object& poItem) {
  const ol::mapi::Utils& utils = MirrorUtils(g_, "clsAppProc.GetAppLabelColor");
  const uint32_t tag = LabelColorTag(g_, poItem, false);
  // With tag 0 there is nothing to ask for; the empty Variant then becomes colour 0 on the next
  // line.
  const Variant v = tag == 0 ? Variant() : utils.GetOneProp(poItem, tag);
  const int32_t color = v.IsEmpty() ? 0 : v.ToInt32();
  utils.Cleanup();
  if (g_.IsDetailLogging() && color > 0)
    Log("clsAppProc.GetAppLabelColor: appointment label color is: " + Num(color));
  return color;
}

// Writes the real label and then its mirror kxLabelColor, so that the next change test does not
// take the program's own write for a change by the person. Unlike SetPropsInNamedProps, a failure
// is logged and raised again with the operation's name in front.
void clsAppProcessor::SetLabelColor(const ol::Object& poItem, int32_t plLabelColor) {
  try {
    const ol::mapi::Utils& utils = MirrorUtils(g_, "clsAppProc.SetLabelColor");
    utils.HrSetOneProp(poItem, LabelColorTag(g_, poItem, true), Variant(plLabelColor), true);
    const std::shared_ptr<clsFolderMonitor> fldmon = g_.gofldmon;
    if (!fldmon) Raise(91, "clsAppProc.SetLabelColor");
    // 4 is the kind for whole numbers, the same one SetPropsInNamedProps gives this mirror; a
    // reader has to ask with the same kind.
    fldmon->SetNamedProp(ol::mapi::Message::From(poItem), "kxLabelColor", Variant(plLabelColor), 4);
    utils.Cleanup();
    Log("clsAppProc.SetLabelColor: appointment label color set to " + Num(plLabelColor));
  } catch (const Error& e) {
    Log("clsAppProc.SetLabelColor: error " + Num(e.Number()) + " " + e.Description());
    Raise(e.Number(), "SetLabelColor", "SetLabelColor: " + e.Description());
  }
}

// Reads the item's current values and stores them as kx-named properties. Common fields come
// first, then those of a task or an appointment, then recurrence, body and user fields. Without
// poWriter the mirrors are written to the item and saved once at the end; with one they go to the
// writer and this method does not save. Steps inside run log their failure and do not raise it.
void clsAppProcessor::SetPropsInNamedProps(const ol::Object& poApp, bool pbIsTask,
                                           MirrorWriter* poWriter) {
  // Goes into the failure log as "line#" to show which section was running. Raise it at the start
  // of every new section, or failures are logged under the section before.
  int32_t step = 1;
  std::string subject;
  // The subject serves the log texts alone, so an item that cannot give one is still mirrored.
  try {
    subject = ol::mapi::Message::From(poApp).Subject();
  } catch (const Error&) {
  }
  Log("clsAppProc.SetPropsInNamedProps: runs for " + subject);
  auto failed = [&](const Error& e) {
    Log("clsAppProc.SetPropsInNamedProps: error# " + Num(e.Number()) + " for " + subject +
        " error= " + e.Description() + " line#: " + Num(step));
  };
  // Each step on its own: a failure is logged and the next one goes on.
  auto run = [&](const std::function<void()>& f) {
    // Catches Error alone; an exception of another type leaves the method and ends the mirroring.
    try {
      f();
    } catch (const Error& e) {
      failed(e);
    }
  };

  const std::shared_ptr<clsFolderMonitor> fldmon = g_.gofldmon;
  ol::Item item;
  ol::mapi::SafeAppointmentItem safe;
  run([&] {
    if (!fldmon) Raise(91, "clsAppProc.SetPropsInNamedProps");
    // The steps below need Outlook members such as Links, UserProperties and GetRecurrencePattern.
    // An item that came through MAPI is therefore opened again by its entry and store IDs.
    if (ItemGeneral::IsRDOItem(poApp)) {
      const ol::mapi::Message m = ol::mapi::Message::From(poApp);
      item = ItemGeneral::OutlookNS(g_).GetItemFromID(m.EntryID(), m.Parent().StoreID());
    } else {
      item = ol::Item::From(poApp);
    }
    safe.Item(item);
  });
  // The MAPI view of the item that the steps read. The unsaved writes collect on this one object,
  // so the Save at the end has to be called on it too.
  const ol::mapi::Message target = ol::mapi::Message::From(item);

  // Written unsaved and committed together at the end: one commit per item
  // instead of one per mirror. Through a writer the caller commits them.
  bool wrote = false;
  // The single way out for the mirrors below. The kinds in use are 0 for text, 2 for a boolean and
  // 4 for a whole number. The wrote mark is set after the write, so a write that raises does not
  // by itself cause a save.
  auto set = [&](const char* name, const Variant& v, int32_t kind) {
    if (poWriter)
      poWriter->Set(name, v, kind);
    else
      fldmon->SetNamedPropUnsaved(target, name, v, kind);
    wrote = true;
  };
  // Mirrors a text field under its name with kx in front, Mileage as kxMileage. An empty text
  // writes nothing, and a mirror from an earlier run keeps its value.
  auto text = [&](const char* name) {
    run([&] {
      const std::string v = safe.Get(name).ToString();
      if (!v.empty()) set((std::string("kx") + name).c_str(), Variant(v), 0);
    });
  };
  // Pass always for a field where 0 has a meaning of its own; otherwise 0 writes nothing and the
  // earlier mirror stays.
  auto number = [&](const char* name, bool always) {
    run([&] {
      const int32_t v = safe.Get(name).ToInt32();
      if (always || v != 0) set((std::string("kx") + name).c_str(), Variant(v), 4);
    });
  };
  // False is written as well, so a flag that was cleared also clears its mirror.
  auto boolean = [&](const char* name) {
    run([&] { set((std::string("kx") + name).c_str(), Variant(safe.Get(name).ToBool()), 2); });
  };
  // Dates are stored as text, and an empty or invalid one writes nothing: a task without a due
  // date keeps its old kxDueDate. There is no run in here, so callers wrap the call in one.
  auto date = [&](const char* mirror, const Variant& v) {
    if (!v.IsEmpty() && IsValidDateTime(g_, v)) set(mirror, Variant(v.ToString()), 0);
  };
  auto date_of = [&](const char* name) {
    run([&] { date((std::string("kx") + name).c_str(), safe.Get(name)); });
  };

  // Common mirrors.
  step = 2;
  run([&] {
    // The year is tested first, so Links is not touched at all from Outlook 2013 on.
    if (g_.outlookYear >= 2013 || item.Links().Count() == 0) return;
    const std::string names = ItemGeneral::GetLinksNamedProp(g_, item);
    if (!names.empty()) set("kxLinks", Variant(names), 0);
  });
  step = 3;
  run([&] {
    // The mirror holds the subject without the program's prefix: "[PC2] Review" is stored as
    // "Review".
    const std::string bare = RemovePrefix(safe.Get("Subject").ToString());
    if (!bare.empty()) set("kxSubject", Variant(bare), 0);
  });
  step = 4;
  run([&] {
    // The test for empty looks at the raw list, before the program's own categories are taken out.
    // "TovimerNew; Blue" leaves " Blue", with the space kept. The call needs the changed flag, but
    // its value plays no part here.
    std::string cats = item.Categories();
    if (cats.empty()) return;
    bool changed = false;
    set("kxCategories", Variant(ItemGeneral::RemoveTovimerCats(g_, cats, changed)), 0);
  });
  step = 5;
  for (const char* name : {"Mileage", "BillingInformation", "Companies", "ReminderSoundFile"})
    text(name);
  step = 6;
  // Written whatever its value: a stale mark on an item made normal again
  // would run the private-item rules on its next update.
  number("Sensitivity", true);
  // 0 is Outlook's low importance, a real setting, so it has to be written as well.
  number("Importance", true);
  for (const char* name :
       {"NoAging", "ReminderSet", "ReminderPlaySound", "ReminderOverrideDefault"})
    boolean(name);
  run([&] { date("kxFlagDueBy", Variant(ItemGeneral::GetFlagDueBy(g_, item))); });

  if (pbIsTask) {
    step = 10;
    for (const char* name : {"DueDate", "StartDate", "DateCompleted", "ReminderTime"})
      date_of(name);
    step = 11;
    run([&] {
      // The flag request is mirrored for versions after 2003; for older ones the mirror is left
      // alone.
      if (g_.outlookYear <= 2003) return;
      const std::string request = ItemGeneral::GetFlagRequest(g_, item);
      if (!request.empty()) set("kxFlagRequest", Variant(request), 0);
    });
    step = 12;
    for (const char* name : {"Status", "PercentComplete", "ActualWork", "TotalWork"})
      number(name, false);
    for (const char* name : {"Complete", "TeamTask"}) boolean(name);
    step = 13;
    for (const char* name : {"ContactNames", "CardData", "Owner", "Role",
                             "StatusOnCompletionRecipients", "StatusUpdateRecipients"})
      text(name);
  } else {
    step = 20;
    for (const char* name : {"AllDayEvent", "ConferenceServerAllowExternal", "IsOnlineMeeting",
                             "NetMeetingAutoStart", "ResponseRequested"})
      boolean(name);
    number("BusyStatus", false);
    number("NetMeetingType", false);
    step = 21;
    run([&] {
      // The minutes count only while a reminder is set. With the reminder off, an item showing 15
      // leaves a mirror of 5 at 5.
      if (safe.Get("ReminderSet").ToBool())
        set("kxReminderMinutesBeforeStart",
            Variant(safe.Get("ReminderMinutesBeforeStart").ToInt32()), 4);
    });
    run([&] {
      // The colour comes through GetAppLabelColor, since the Outlook item does not show it. 0 is
      // written too, so a removed label clears the mirror.
      if (g_.outlookYear > 2000) set("kxLabelColor", Variant(GetAppLabelColor(item)), 4);
    });
    run([&] {
      const int32_t status = safe.Get("MeetingStatus").ToInt32();
      if (g_.outlookYear > 2000 && status != 0) set("kxMeetingStatus", Variant(status), 4);
    });
    step = 22;
    for (const char* name : {"Start", "End", "ReplyTime"}) date_of(name);
    step = 23;
    run([&] {
      // The mirror takes the checksum mark, so the password itself is not copied into a named
      // property.
      const std::string mirror = PasswordMirror(safe.Get("ConferenceServerPassword").ToString());
      if (!mirror.empty()) set("kxConferenceServerPassword", Variant(mirror), 0);
    });
    for (const char* name : {"Location", "Organizer", "RequiredAttendees", "NetMeetingDocPathName",
                             "NetMeetingOrganizerAlias", "NetMeetingServer", "NetShowURL",
                             "OptionalAttendees", "Resources"})
      text(name);
  }

  step = 25;
  bool recurring = false;
  run([&] {
    // Assigned before the mirror is written: if only the write fails, the recurrence section still
    // runs. If the read fails, the flag stays false and the section is skipped.
    recurring = item.Get("IsRecurring").ToBool();
    set("kxIsRecurring", Variant(recurring), 2);
  });
  if (recurring) {
    step = 26;
    run([&] {
      const ol::RecurrencePattern rp = item.GetRecurrencePattern();
      // The inner run keeps a failed write from ending the section. The pattern's getters are
      // evaluated as arguments, outside that inner run, so one that raises ends the whole section
      // through the outer run.
      auto num = [&](const char* mirror, int32_t v, bool always) {
        run([&] {
          if (always || v != 0) set(mirror, Variant(v), 4);
        });
      };
      // 0 is Outlook's daily recurrence, so the type is written whatever its value. For the
      // numbers below, 0 writes nothing.
      num("kxRecurrenceType", rp.RecurrenceType(), true);
      num("kxDayOfMonth", rp.DayOfMonth(), false);
      num("kxDayOfWeekMask", rp.DayOfWeekMask(), false);
      num("kxInstance", rp.Instance(), false);
      num("kxInterval", rp.Interval(), false);
      num("kxMonthOfYear", rp.MonthOfYear(), false);
      num("kxOccurrences", rp.Occurrences(), false);
      if (!pbIsTask) {
        run([&] { date("kxStartTime", Variant(rp.StartTime())); });
        run([&] { date("kxEndTime", Variant(rp.EndTime())); });
      }
      run([&] { date("kxPatternEndDate", Variant(rp.PatternEndDate())); });
      run([&] { date("kxPatternStartDate", Variant(rp.PatternStartDate())); });
      run([&] { set("kxRegenerate", Variant(rp.Regenerate()), 2); });
      run([&] { set("kxNoEndDate", Variant(rp.NoEndDate()), 2); });
      // Tasks stop here; the exception mirrors are for appointments.
      if (pbIsTask) return;

      step = 27;
      const ol::Exceptions exceptions = rp.Exceptions();
      const int32_t count = exceptions.Count();
      set("kxNrExceptions", Variant(count), 4);
      // The count has just been written as 0. The two texts below then keep what they held, so the
      // count tells whether they apply.
      if (count < 1) return;
      std::string deleted, strings;
      // Outlook counts exceptions from 1. Each adds "-1" when deleted or "0" when changed, in
      // order and without a separator: changed, deleted, changed gives "0-10".
      for (int32_t i = 1; i <= count; ++i) {
        const ol::Exception ex = exceptions.Item(i);
        const bool gone = ex.Deleted();
        deleted += gone ? "-1" : "0";
        // A deleted occurrence has no appointment to open, so only changed ones are asked for
        // theirs. The strings therefore number fewer than the marks when something was deleted.
        if (!gone) strings += CreateExceptionString(ex.AppointmentItem());
      }
      set("kxDelExceps", Variant(deleted), 0);
      set("kxExceptions", Variant(strings), 0);
    });
  }

  step = 30;
  run([&] {
    // The checksum is taken from the trimmed body, so "  notes " and "notes" give the same mirror
    // and blanks around the text do not count as a change.
    const std::string body = safe.Body();
    if (!body.empty()) set("kxBodyCheckSum", Variant(std::to_string(kxStrChecksum(Trim(body)))), 0);
  });
  step = 31;
  run([&] {
    if (item.UserProperties().Count() == 0) return;
    clsUDFs udfs(g_);
    udfs.ObjToMonitor(item);
    // The user fields get the same poWriter, so they follow the caller's choice between writer and
    // item.
    udfs.SaveUDFsInNamedProps(poWriter);
  });
  step = 32;
  // On disk before the caller composes or writes any message from them.
  run([&] {
    // Nothing is saved when no mirror was written. With a writer the commit belongs to the caller.
    if (wrote && !poWriter) target.Save();
  });
  Log("clsAppProc.SetPropsInNamedProps: ready");
  // Inside run because the utilities may be missing, which MirrorUtils raises; here that ends up
  // in the log.
  run([&] { MirrorUtils(g_, "clsAppProc.SetPropsInNamedProps").Cleanup(); });
}

}  // namespace tov
