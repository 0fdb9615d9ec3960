// The appointment's change test against its mirrors (every synchronised
// field, the busy path, the series), and the birthday and private rules that
// decide whether a change goes out at all.
#include "engine/items/appointments/AppointmentText.h"
#include "engine/items/appointments/clsAppointment.h"

#include <functional>
#include <optional>
#include <tuple>
#include <vector>

#include "engine/computers/clsComputer.h"
#include "engine/control/SharedGlobals.h"
#include "engine/control/SrvGlobals.h"
#include "engine/foundation/kxGenFunctions.h"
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



// Erases each CR LF pair and searches again from the start, so a pair that forms when another is
// cut out goes too: "\r\r\n\n" becomes "\r\n", then "". A lone CR or LF stays.
std::string WithoutCrLf(std::string text) {
  for (size_t p; (p = text.find("\r\n")) != std::string::npos;) text.erase(p, 2);
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// Change detection

namespace {

// One check of HasAppChanged: its changed flag, its change list and the
// wrapper's change flags.
class ChangeCheck {
 public:
  // Keeps references to both arguments, so they must outlive the check. That is why the callers
  // hold the log function in a named variable: a lambda passed straight in would become a
  // temporary std::function, gone once the constructor returns.
  ChangeCheck(const std::function<void(const std::string&)>& log, std::set<std::string>& flags)
      : log_(log), flags_(flags) {}

  // The result and its list are open to the caller because one test can be spread over several
  // helpers: CheckAllProps lends them to HasReminderFieldsChanged by reference and passes them
  // through CheckRecurrence.
  bool changed = false;
  std::string changes;

  // Each name gets a leading space, so changes in Start and End give " Start End". The flag set
  // holds a name once, even when it is recorded again.
  void Record(const std::string& name) {
    flags_.insert(name);
    changed = true;
    changes += " " + name;
  }
  // A failure of the log itself is swallowed, so that it cannot break off the comparison of the
  // remaining fields.
  void LogError(const Error& e) const {
    try {
      log_("clsApp.HasAppChanged: error# not displayed " + ErrText(e));
    } catch (...) {
    }
  }
  // A comparison that fails counts as a change: the mirror write is tried
  // and the name recorded, so the update is sent.
  void Step(const std::string& name, const std::function<bool()>& differs,
            const std::function<void()>& write) {
    // Starts as true because an Error thrown by differs skips the assignment; the step then goes
    // on as for a real difference.
    bool diff = true;
    try {
      diff = differs();
    } catch (const Error& e) {
      LogError(e);
    }
    if (!diff) return;
    try {
      // write is empty for tests whose helper looks after the mirror by itself. A failed write is
      // only logged, and the name is still recorded below.
      if (write) write();
    } catch (const Error& e) {
      LogError(e);
    }
    Record(name);
  }
  // Runs a condition; a failing one lets the step run.
  bool When(const std::function<bool()>& condition) const {
    // Answering true on failure hands the decision to the guarded step, where a comparison that
    // fails as well counts as a change.
    try {
      return condition();
    } catch (const Error& e) {
      LogError(e);
      return true;
    }
  }

 private:
  const std::function<void(const std::string&)>& log_;
  std::set<std::string>& flags_;
};

}  // namespace

// Compares the item with its mirrors by one of two routes and keeps the answer in mbHasChanged.
// The names go into changed_, which CheckPrivateFlagChanges reads through Changed(), so this has
// to run before it.
bool clsAppointment::HasAppChanged() {
  bool changed = false;
  std::string changes;
  // For an item synced as busy only its start and end count: a new subject or body is no change
  // here, and the mirrors of those fields are left alone.
  if (mbSyncedBusy) {
    CheckBusyPath(changed, changes);
    mbHasChanged = changed;
    return changed;
  }
  CheckAllProps(changed, changes);
  try {
    if (changed)
      Log("clsApp.HasAppChanged: TRUE; changes = " + changes);
    else
      Log("clsApp.HasAppChanged: FALSE");
  } catch (...) {
  }
  mbHasChanged = changed;
  return changed;
}

// Compares Start and End with kxStart and kxEnd and overwrites both arguments with the result. No
// write is passed, since the mirror is left to HasDateFieldChanged.
void clsAppointment::CheckBusyPath(bool& changed, std::string& changes) {
  const std::function<void(const std::string&)> log = [this](const std::string& l) { Log(l); };
  ChangeCheck check(log, changed_);
  const ol::Object safe = moSafeItem.Item();
  for (const char* name : {"Start", "End"}) {
    check.Step(
        name,
        [&] { return HasDateFieldChanged(safe, std::string("kx") + name, moSafeItem.Get(name)); },
        nullptr);
  }
  changed = check.changed;
  changes = check.changes;
  if (changed)
    Log("clsApp.HasAppChanged: app synced as Bussy HAS CHANGED; changes = " + changes);
  else
    Log("clsApp.HasAppChanged: start and/or end time of app synced as Bussy has NOT changed");
}

// Builds one small helper for each kind of value, then runs the fields through them one by one. A
// failing field does not stop the others. Which fields take part depends on the kind of item, the
// host's year and the reminder settings; a field left out does not have its mirror refreshed here
// either.
void clsAppointment::CheckAllProps(bool& changed, std::string& changes) {
  const std::function<void(const std::string&)> log = [this](const std::string& l) { Log(l); };
  ChangeCheck check(log, changed_);
  const auto fldmon = Fldmon();
  const ol::mapi::Message msg = Msg();
  const ol::Object safe = moSafeItem.Item();
  const EngineSettings& set = g_.settings;

  auto value = [&](const std::string& name) { return moSafeItem.Get(name); };
  // Text test; the mirror reads back without CR LF pairs, so the value is
  // compared the same way.
  auto text = [&](const std::string& name, const std::function<std::string()>& current) {
    // The value is read once for the test and again for the write, and the write keeps its line
    // breaks: "a\r\nb" is compared as "ab" but assigned as "a\r\nb".
    const std::string mirror = "kx" + name;
    check.Step(
        name,
        [&] { return WithoutCrLf(current()) != fldmon->GetNamedProp(msg, mirror, 0).ToString(); },
        [&] { Mirrors().Set(mirror, Variant(current()), 0); });
  };
  auto plain_text = [&](const std::string& name) {
    text(name, [&] { return value(name).ToString(); });
  };
  auto boolean = [&](const std::string& name) {
    const std::string mirror = "kx" + name;
    // The number given to GetNamedProp and Set goes with the type read: 0 with text, 2 with
    // booleans, 4 with integers. The read and the write of one mirror use the same number.
    check.Step(
        name, [&] { return value(name).ToBool() != fldmon->GetNamedProp(msg, mirror, 2).ToBool(); },
        [&] { Mirrors().Set(mirror, Variant(value(name).ToBool()), 2); });
  };
  auto long_test = [&](const std::string& name, const std::function<int32_t()>& current) {
    // No write is given because HasLongFieldChanged puts the value into the mirror itself.
    check.Step(
        name, [&] { return HasLongFieldChanged(safe, "kx" + name, current()); }, nullptr);
  };
  auto number = [&](const std::string& name) {
    long_test(name, [&] { return value(name).ToInt32(); });
  };
  auto date = [&](const std::string& name, const std::function<Variant()>& current) {
    check.Step(
        name, [&] { return HasDateFieldChanged(safe, "kx" + name, current()); }, nullptr);
  };
  auto item_date = [&](const std::string& name) { date(name, [&] { return value(name); }); };
  // A due date removed while the mirror holds one is a change too.
  auto flag_due_by = [&] {
    date("FlagDueBy", [&] {
      std::string due = GetFlagDueBy(moOLitem);
      // An empty text is turned into NoDate instead of going through kxCDate, so the comparison
      // still takes place when the due date is gone.
      if (due.empty()) return Variant(Date::NoDate());
      return Variant(kxCDate(g_, due));
    });
  };

  try {
    // Must come before the Sensitivity test, which puts the new value into this mirror. Read
    // afterwards, an item going from 0 to 2 could look as if it had been private already, and
    // CheckPrivateFlagChanges would send no delete messages. If the read fails, the earlier value
    // stays.
    mlOldSensitivity = fldmon->GetNamedProp(msg, "kxSensitivity", 4).ToInt32();
  } catch (const Error& e) {
    check.LogError(e);
  }
  number("Sensitivity");
  check.Step(
      "Categories",
      [&] {
        // RemoveTovimerCats works on a local copy, and marker_changed is not used here. The list
        // is compared with msCategories, not with a fresh read of the mirror; the mirror is
        // assigned the same cleaned form.
        std::string cats = moOLitem.Categories();
        bool marker_changed = false;
        return ItemGeneral::RemoveTovimerCats(g_, cats, marker_changed) != msCategories;
      },
      [&] {
        std::string cats = moOLitem.Categories();
        bool marker_changed = false;
        Mirrors().Set("kxCategories",
                      Variant(ItemGeneral::RemoveTovimerCats(g_, cats, marker_changed)), 0);
      });
  // Compared and mirrored as RemovePrefix returns it, so a difference only in what that strips is
  // no change.
  text("Subject",
       [&] { return clsAppProcessor::RemovePrefix(moSafeItem.Get("Subject").ToString()); });
  // Links: also when the last one went while the mirror still names some.
  if (g_.outlookYear < 2013) {
    bool has_links = false;
    // The mirror is read only when the item has no links. If it still names a contact, the step
    // runs with "", records Links and empties the mirror; with both sides empty the step is
    // skipped.
    const bool run = check.When([&] {
      has_links = moOLitem.Links().Count() > 0;
      return has_links || !fldmon->GetNamedProp(msg, "kxLinks", 0).ToString().empty();
    });
    if (run)
      text("Links",
           [&] { return moOLitem.Links().Count() > 0 ? GetLinksNamedProp(moOLitem) : ""; });
  }
  plain_text("Mileage");
  plain_text("BillingInformation");
  plain_text("Companies");
  number("Importance");
  boolean("NoAging");

  if (!mbIsTask) {
    number("BusyStatus");
    number("MeetingStatus");
    number("NetMeetingType");
    // Both settings must be on; otherwise none of the reminder fields, the flag's due date
    // included, can cause a sending.
    if (set.SyncAppReminders && set.SyncAppRemChanges) {
      boolean("ReminderSet");
      boolean("ReminderPlaySound");
      boolean("ReminderOverrideDefault");
      number("ReminderMinutesBeforeStart");
      flag_due_by();
      plain_text("ReminderSoundFile");
    }
    if (g_.outlookYear > 2000)
      long_test("LabelColor", [&] { return AppProc()->GetAppLabelColor(moOLitem); });
    boolean("AllDayEvent");
    boolean("ConferenceServerAllowExternal");
    boolean("IsOnlineMeeting");
    boolean("NetMeetingAutoStart");
    boolean("ResponseRequested");
    item_date("Start");
    item_date("End");
    item_date("ReplyTime");
    // The mirror holds the password in the form PasswordMirror gives, so the current one must be
    // converted for the test as well as for the write.
    text("ConferenceServerPassword",
         [&] { return PasswordMirror(value("ConferenceServerPassword").ToString()); });
    for (const char* name : {"Location", "Organizer", "RequiredAttendees", "NetMeetingDocPathName",
                             "NetMeetingOrganizerAlias", "NetMeetingServer", "NetShowURL",
                             "OptionalAttendees", "Resources"})
      plain_text(name);
  } else {
    for (const char* name : {"Status", "PercentComplete", "ActualWork", "TotalWork"}) number(name);
    boolean("Complete");
    boolean("TeamTask");
    item_date("DueDate");
    item_date("StartDate");
    item_date("DateCompleted");
    if (g_.outlookYear > 2003) text("FlagRequest", [&] { return GetFlagRequest(moOLitem); });
    // The second setting works the other way round from the one for appointments: here it switches
    // the reminder changes off.
    if (set.SyncTaskReminders && !set.NoTaskRemChanges) {
      flag_due_by();
      try {
        // Adds to the same result, list and flags as the steps. Unlike in Step, a failure here
        // does not count as a change by itself; only what was recorded before it stands.
        HasReminderFieldsChanged(moOLitem, check.changed, check.changes, changed_);
      } catch (const Error& e) {
        check.LogError(e);
      }
    }
    for (const char* name : {"ContactNames", "CardData", "Owner", "Role",
                             "StatusOnCompletionRecipients", "StatusUpdateRecipients"})
      plain_text(name);
  }

  changed = check.changed;
  changes = check.changes;
  // CheckRecurrence continues from the values passed in. They are copied back into check
  // afterwards because the last lines of this method overwrite both arguments from check; without
  // that the changes of the series would be lost.
  CheckRecurrence(changed, changes);
  check.changed = changed;
  check.changes = changes;

  check.Step(
      "Body", [&] { return HasBodyChanged(safe); }, nullptr);
  if (check.When([&] { return moOLitem.UserProperties().Count() > 0; })) {
    check.Step(
        "UserProperty",
        [&] {
          // Made at the first need and kept in the wrapper. It is given the wrapper's own mirror
          // writer, like the other fields.
          if (!moUDFs) {
            moUDFs = std::make_shared<clsUDFs>(g_);
            moUDFs->ObjToMonitor(moOLitem);
          }
          return moUDFs->HasUDFsChanged(&Mirrors());
        },
        nullptr);
  }
  changed = check.changed;
  changes = check.changes;
}

// Goes on from the result so far, taking both arguments as input and output. Only IsRecurring is
// compared for a single item; the pattern fields and the exceptions follow for a series.
void clsAppointment::CheckRecurrence(bool& changed, std::string& changes) {
  const std::function<void(const std::string&)> log = [this](const std::string& l) { Log(l); };
  ChangeCheck check(log, changed_);
  check.changed = changed;
  check.changes = changes;
  const auto fldmon = Fldmon();
  const ol::mapi::Message msg = Msg();
  const ol::Object safe = moSafeItem.Item();

  check.Step(
      "IsRecurring",
      [&] {
        return moOLitem.Get("IsRecurring").ToBool() !=
               fldmon->GetNamedProp(msg, "kxIsRecurring", 2).ToBool();
      },
      [&] { Mirrors().Set("kxIsRecurring", Variant(moOLitem.Get("IsRecurring").ToBool()), 2); });
  // Asked before the pattern is fetched, because in Outlook's object model GetRecurrencePattern on
  // a single item starts a new pattern instead of failing.
  if (check.When([&] { return moOLitem.Get("IsRecurring").ToBool(); })) {
    std::optional<ol::RecurrencePattern> pattern;
    try {
      pattern = moOLitem.GetRecurrencePattern();
    } catch (const Error& e) {
      check.LogError(e);
    }
    auto rp = [&]() -> const ol::RecurrencePattern& {
      // When the pattern could not be read, each use raises this inside a step, and the step then
      // counts as a change. DayOfMonth, for example, is recorded although no value was compared,
      // so the series is sent instead of being passed over.
      if (!pattern) Raise(91, "clsApp.HasAppChanged", "no recurrence pattern");
      return *pattern;
    };
    auto number = [&](const std::string& name, const std::function<int32_t()>& current) {
      check.Step(
          name, [&] { return HasLongFieldChanged(safe, "kx" + name, current()); }, nullptr);
    };
    auto date = [&](const std::string& name, const std::function<Date()>& current) {
      check.Step(
          name, [&] { return HasDateFieldChanged(safe, "kx" + name, Variant(current())); },
          nullptr);
    };
    auto boolean = [&](const std::string& name, const std::function<bool()>& current) {
      const std::string mirror = "kx" + name;
      check.Step(
          name, [&] { return current() != fldmon->GetNamedProp(msg, mirror, 2).ToBool(); },
          [&] { Mirrors().Set(mirror, Variant(current()), 2); });
    };

    number("RecurrenceType", [&] { return rp().RecurrenceType(); });
    boolean("NoEndDate", [&] { return rp().NoEndDate(); });
    if (mbIsTask) {
      boolean("Regenerate", [&] { return rp().Regenerate(); });
    } else {
      date("StartTime", [&] { return rp().StartTime(); });
      date("EndTime", [&] { return rp().EndTime(); });
    }
    // A pattern ending after a number of occurrences moves its end date by
    // itself: only the occurrences count then.
    {
      // Not a Step, because a difference alone is not enough. The date test runs first and
      // whatever the occurrences are, so the mirror can follow the date. With 10 occurrences a
      // moved end is not recorded; with 0 it is.
      bool moved = true;
      try {
        moved = HasDateFieldChanged(safe, "kxPatternEndDate", Variant(rp().PatternEndDate()));
      } catch (const Error& e) {
        check.LogError(e);
      }
      if (moved && check.When([&] { return rp().Occurrences() == 0; }))
        check.Record("PatternEndDate");
    }
    date("PatternStartDate", [&] { return rp().PatternStartDate(); });
    number("DayOfMonth", [&] { return rp().DayOfMonth(); });
    number("DayOfWeekMask", [&] { return rp().DayOfWeekMask(); });
    number("Instance", [&] { return rp().Instance(); });
    // Between 0 and 1 there is no difference: both mean every period.
    check.Step(
        "Interval",
        [&] {
          const int32_t mirror = fldmon->GetNamedProp(msg, "kxInterval", 4).ToInt32();
          const int32_t now = rp().Interval();
          // Mirror 0 and value 1 differ, but both lie in 0 to 1, so nothing is recorded and the
          // mirror keeps its 0. Mirror 1 and value 2 is a change.
          return mirror != now && !(mirror <= 1 && mirror >= 0 && now <= 1 && now >= 0);
        },
        [&] { Mirrors().Set("kxInterval", Variant(rp().Interval()), 4); });
    number("MonthOfYear", [&] { return rp().MonthOfYear(); });
    number("Occurrences", [&] { return rp().Occurrences(); });

    if (!mbIsTask) {
      int32_t count = 0;
      try {
        // Read apart from the step below so that a failure leaves 0 and skips the two text
        // comparisons; the NrExceptions step then meets the failure itself and records it. When
        // the last exception has gone, NrExceptions alone shows it.
        count = rp().Exceptions().Count();
      } catch (const Error& e) {
        check.LogError(e);
      }
      number("NrExceptions", [&] { return rp().Exceptions().Count(); });
      if (count >= 1) {
        // One mark for each exception in the order of the collection, which counts from 1: three
        // exceptions with the second deleted give "0-10".
        auto deleted_text = [&] {
          std::string out;
          const ol::Exceptions exceptions = rp().Exceptions();
          for (int32_t i = 1; i <= exceptions.Count(); ++i)
            out += exceptions.Item(i).Deleted() ? "-1" : "0";
          return out;
        };
        auto exceptions_text = [&] {
          std::string out;
          const ol::Exceptions exceptions = rp().Exceptions();
          for (int32_t i = 1; i <= exceptions.Count(); ++i) {
            const ol::Exception ex = exceptions.Item(i);
            // A deleted occurrence has no appointment item to read in Outlook's object model, so
            // it shows only in DelExceptions.
            if (!ex.Deleted()) out += clsAppProcessor::CreateExceptionString(ex.AppointmentItem());
          }
          return out;
        };
        // The mirror name is listed beside the logged name because it cannot be derived from it:
        // DelExceptions is kept in kxDelExceps.
        for (const auto& entry :
             {std::tuple<std::string, std::string, std::function<std::string()>>{
                  "DelExceptions", "kxDelExceps", deleted_text},
              {"Exceptions", "kxExceptions", exceptions_text}}) {
          // Plain references: clang 14 cannot capture structured bindings.
          const std::string& name = std::get<0>(entry);
          const std::string& mirror = std::get<1>(entry);
          const std::function<std::string()>& current = std::get<2>(entry);
          check.Step(
              name,
              [&] {
                return WithoutCrLf(current()) != fldmon->GetNamedProp(msg, mirror, 0).ToString();
              },
              [&] { Mirrors().Set(mirror, Variant(current()), 0); });
        }
      }
    }
  }
  changed = check.changed;
  changes = check.changes;
}

// ---------------------------------------------------------------------------
// Birthday items and private items

int32_t clsAppointment::CheckBorA() {
  // Only a synced appointment sent with all its properties is looked at. mbIsBorA is set for a
  // changed item too, but duplicates are searched for and deleted only for a new one.
  if (!mbAllProps || !mbIsSynced || mbIsTask) return 0;
  const auto proc = AppProc();
  mbIsBorA = proc->IsBirthdayOrAnniv(moOLitem, false);
  if (!mbIsNew || !mbIsBorA) return 0;

  const std::string start = GMTText(moOLitem.Get("Start"));
  const std::string end = GMTText(moOLitem.Get("End"));
  const std::string location = moOLitem.Get("Location").ToString();
  std::string subject = moOLitem.Subject();
  bool duplicates = false;
  std::vector<ol::mapi::Message> found =
      proc->FindAppOnLogicalID(moFolder, start, end, location, subject, duplicates, false, true,
                               false)
          .items.value_or(std::vector<ol::mapi::Message>{});
  // A single match means there is no duplicate; a search without a result list is treated as an
  // empty one.
  if (found.size() <= 1) return 0;

  const auto fldmon = Fldmon();
  const std::string own_entry = moOLitem.EntryID();
  bool survives = false;
  bool linked = false;
  // Takes the first match that has a kxContact value out of the list, which saves it from the
  // deletion below; later matches are deleted even if they have one too. The break is needed
  // because erase makes the iterator invalid.
  for (auto it = found.begin(); it != found.end(); ++it) {
    if (fldmon->GetNamedProp(*it, "kxContact", 0).ToString().empty()) continue;
    linked = true;
    if (it->EntryID() == own_entry) survives = true;
    found.erase(it);
    break;
  }
  // Without a linked one the item being sent is kept, whether or not the
  // search found it.
  if (!linked) survives = true;
  for (const ol::mapi::Message& app : found) {
    // With no linked match the item being sent must be skipped by its entry ID, since it may still
    // be in the list.
    if (!linked && app.EntryID() == own_entry) continue;
    Log("clsAppointment:CheckBorA: BA-proc: Duplicate App will be deleted! " + app.Subject());
    app.Delete();
  }
  // Example: the item being sent has no kxContact and another match has one. That match is kept,
  // this item is deleted in the loop, survives stays false and the result is 1. The caller must
  // then leave the item alone.
  if (survives) {
    proc->SetAppIdInCnt(moOLitem, msSCid);
    return 0;
  }
  mbIsDeleted = true;
  return 1;
}

// Uses the item ID as it stands at the moment of the call, which is why the callers below run it
// before SetAsNew.
void clsAppointment::SendDelMsgs() { Fldmon()->CreateItemDelMsg(msSCid, moFolder, nullptr, false); }

// Sensitivity 2 is private; 0, 1 and 3 are all sent as normal items.
int32_t clsAppointment::CheckPrivateFlagChanges() {
  // Compares the present sensitivity with mlOldSensitivity, the one last mirrored. The message
  // type must already be chosen, and HasAppChanged must have run for an update, or the old value
  // and the change flags are not there to judge by.
  if (!mbIsSynced) return 0;
  const EngineSettings& set = g_.settings;
  auto sensitivity = [&] { return moOLitem.Sensitivity(); };
  // Only an update can have an earlier form on the other computers that has to be deleted or
  // replaced.
  const bool update = msMsgType == "APPUPD";

  const bool stay_home = mbIsTask ? !set.SyncPrivateTasks : !set.SyncPrivateAppointments;
  // The busy form below exists for appointments only, so a private task that may be synced goes
  // out like any other.
  if (mbIsTask && !stay_home) return 0;
  if (stay_home) {
    if (sensitivity() == kPrivate) {
      // From 0 to 2 the delete messages go out first; from 2 to 2 that was already done. Both end
      // with 2, so no data file is written.
      if (update && mlOldSensitivity != kPrivate) {
        Log("clsAppointment:CheckPrivateFlagChanges: app is set to Private: DEL msgs will be "
            "created for other computers");
        SendDelMsgs();
      }
      Log("clsAppointment:CheckPrivateFlagChanges: NO datafiles created, app is Private");
      return 2;
    }
    // While private the item was kept from the other computers, so an update would have nothing to
    // meet there; it is sent as new instead.
    if (update && mlOldSensitivity == kPrivate) {
      Log("clsAppointment:CheckPrivateFlagChanges: app sensitivity is set back from private to "
          "NORMAL: app will be created on other computers");
      SetAsNew();
    }
    return 0;
  }

  // Private appointments are sent; busy-only when so set.
  if (!set.SyncPrivAppsBussy) return 0;
  if (sensitivity() == kPrivate) {
    Log("clsApp.CheckPrivateFlagChanges: private appointment is synced as BUSY");
    // Set before the test for an update, so that a new private appointment goes out as busy too.
    mbSendAsBusy = true;
  }
  if (!update) return 0;
  if (Changed("Sensitivity")) {
    if (sensitivity() == kPrivate) {
      // The flag can be set without a real change, since a failed comparison counts as one;
      // private before and after needs no delete and no new sending.
      if (mlOldSensitivity == kPrivate) return 0;
      Log("clsAppointment:CheckPrivateFlagChanges: app is set to Private and should be synced as "
          "bussy: existing synced app will be DELETED and app will be synced again as being "
          "bussy");
      SendDelMsgs();
      SetAsNew();
      return 0;
    }
    // The others hold only the busy form, so it is deleted and the whole appointment sent as new.
    // A change such as 0 to 1 touches neither branch and goes out as a plain update.
    if (mlOldSensitivity == kPrivate) {
      Log("clsAppointment:CheckPrivateFlagChanges: app synced as bussy is set back from private "
          "to NORMAL: existing bussy app will be deleted and app will be normally synced again on "
          "other computers");
      SendDelMsgs();
      SetAsNew();
    }
    return 0;
  }
  // For the busy form only the times matter: if just the subject of a private appointment was
  // edited, nothing is sent.
  if (sensitivity() == kPrivate && !Changed("Start") && !Changed("End")) {
    Log("clsApp.CheckPrivateFlagChanges: private App synced as bussy Start or End time has not "
        "changed: No data is created");
    return 2;
  }
  return 0;
}

}  // namespace tov
