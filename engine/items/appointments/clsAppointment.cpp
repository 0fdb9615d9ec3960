#include "engine/items/appointments/clsAppointment.h"

#include <functional>
#include <optional>
#include <tuple>
#include <vector>

#include "engine/control/SrvGlobals.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/general/clsUDFs.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/MapiErrors.h"

namespace tov {
namespace {

constexpr int16_t kTextAppointment = 297;
constexpr int16_t kTextTask = 298;
constexpr int32_t kPrivate = 2;
constexpr const char* kIDcounter = "LastAppointmentID";
constexpr const char* kCreateIDSwitch = "appCreateID";

std::string Bool(bool b) { return b ? "True" : "False"; }
std::string Num(int32_t n) { return std::to_string(n); }
std::string ErrText(const Error& e) { return Num(e.Number()) + " " + e.Description(); }

std::string WithoutCrLf(std::string text) {
  for (size_t p; (p = text.find("\r\n")) != std::string::npos;) text.erase(p, 2);
  return text;
}

[[noreturn]] void NotBuilt(const std::string& name) {
  Raise(999, "clsAppointment", name + " is not available in this build");
}

}  // namespace

clsAppointment::clsAppointment(SrvGlobals& g) : g_(g) {}

clsAppointment::~clsAppointment() {
  if (g_.mainLog) g_.mainLog->WriteToLog("clsApp.Class_Terminate for item " + msSCid);
}

void clsAppointment::Log(const std::string& line) const {
  if (g_.mainLog) g_.mainLog->WriteToLog(line);
}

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
  if (!g_.goredUtil) Raise(91, "clsAppointment", "Object variable or With block variable not set");
  return os::date::FormatFixed(g_.goredUtil->utils.LocalToGMT(local.ToDate()));
}

void clsAppointment::AppItem(const ol::Object& poAppItem, const ol::mapi::Folder& poFld) {
  int stage = 0;
  try {
    const auto fldmon = Fldmon();
    msSCid = fldmon->GetItemID(ol::mapi::Message::From(poAppItem));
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
    return;
  }
  // The mirrors hold local time; the logical ID travels in GMT.
  auto gmt = [&](std::string text) {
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

void clsAppointment::SetMsgType() {
  switch (meEventSource) {
    case kItemEvent:
      msMsgType = mbIsNew ? "APPNEW" : "APPUPD";
      mbUpdMetaData = true;
      break;
    case kNewItem:
      msMsgType = "APPNEW";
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

void clsAppointment::SaveOrgLogicalID() {
  try {
    const std::string value = os::date::FormatFixed(moOLitem.Get("Start").ToDate()) +
                              os::date::FormatFixed(moOLitem.Get("End").ToDate()) +
                              os::text::Left16(moOLitem.Get("Location").ToString(), 20) +
                              os::text::Left16(moOLitem.Subject(), 20);
    Fldmon()->SetNamedProp(Msg(), "kxOrgLogicalID", Variant(value), 0);
  } catch (const Error& e) {
    Log("clsApp.SaveOrgLogicalID: error#(ns) " + ErrText(e));
  }
}

void clsAppointment::SetAsNew() {
  mbIsNew = true;
  mbUpdMetaData = false;
  msMsgType = "APPNEW";
  mbAllProps = true;
}

// ---------------------------------------------------------------------------
// The item ID

std::string clsAppointment::CreateID() {
  std::string id;
  try {
    const auto fldmon = Fldmon();
    id = fldmon->GetNextItemID(moFolder, kIDcounter, meEventSource);
    const std::string message_class = moOLitem.MessageClass();
    if (message_class != "IPM.Appointment" && message_class != "IPM.Task")
      fldmon->SetNamedProp(Msg(), "kxOrgMsgcls", Variant(message_class), 0);
    fldmon->SetItemID(Msg(), id);
    Log("clsApp:CreateID: " + id + " created for:" + msSubject);
    if (!mbIsTask) SaveOrgLogicalID();
  } catch (const Error&) {
    if (g_.errHandler) {
      g_.errHandler->ItemType(msItemType);
      g_.errHandler->ItemSubject(msSubject);
      std::string none;
      g_.errHandler->HandleError("clsAppointment.CreateID", none, 0);
    }
    return "";
  }

  try {
    moOLitem.Save();
    return id;
  } catch (const Error& e) {
    Log("clsApp.CreateID: item.save failed; retrying. Error#(NS) " + ErrText(e));
    if (e.Number() == ol::hr::kObjectChanged) {
      // The ID is on the item already: without it the item goes as new at
      // its next inspection, not as an update no partner can place.
      try {
        Fldmon()->SetItemID(Msg(), "");
      } catch (const Error& e2) {
        Log("clsApp.CreateID: ID not removed. Error#(NS) " + ErrText(e2));
      }
      return "";
    }
  }

  std::string entry_id;
  try {
    entry_id = moOLitem.EntryID();
  } catch (const Error&) {
  }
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
    Fldmon()->SetItemID(Msg(), id);
    moOLitem.Save();
    Log("clsApp.CreateID: 2e try to save succesful!");
    MakeSafeItem();
    return id;
  } catch (const Error&) {
  }
  return SaveIDOnCopy(id);
}

std::string clsAppointment::SaveIDOnCopy(const std::string& psID) {
  Log("clsApp.CreateID: 2e try; failed; trying to clone app ");
  const ol::Item original = moOLitem;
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
      moOLitem = copy;
      if (!mbIsTask) SaveOrgLogicalID();
      copy.Save();
      Log("clsApp:CreateID: cloned app is sucessfully saved; old app will be deleted!");
      // Into Deleted Items, marked as the program's own deletion, so that no
      // partner is told to delete the item that now lives on as the copy.
      fldmon->DeleteItem(ol::mapi::Message::From(original), false);
      MakeSafeItem();
      return psID;
    } catch (const Error& e) {
      Log("clsApp:CreateID: cloned app not saved; ID is left empty. Error#(NS): " + ErrText(e));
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
// Change detection

namespace {

// One check of HasAppChanged: its changed flag, its change list and the
// wrapper's change flags.
class ChangeCheck {
 public:
  ChangeCheck(const std::function<void(const std::string&)>& log, std::set<std::string>& flags)
      : log_(log), flags_(flags) {}

  bool changed = false;
  std::string changes;

  void Record(const std::string& name) {
    flags_.insert(name);
    changed = true;
    changes += " " + name;
  }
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
    bool diff = true;
    try {
      diff = differs();
    } catch (const Error& e) {
      LogError(e);
    }
    if (!diff) return;
    try {
      if (write) write();
    } catch (const Error& e) {
      LogError(e);
    }
    Record(name);
  }
  // Runs a condition; a failing one lets the step run.
  bool When(const std::function<bool()>& condition) const {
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

bool clsAppointment::HasAppChanged() {
  bool changed = false;
  std::string changes;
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
    const std::string mirror = "kx" + name;
    check.Step(
        name,
        [&] { return WithoutCrLf(current()) != fldmon->GetNamedProp(msg, mirror, 0).ToString(); },
        [&] { fldmon->SetNamedProp(msg, mirror, Variant(current()), 0); });
  };
  auto plain_text = [&](const std::string& name) {
    text(name, [&] { return value(name).ToString(); });
  };
  auto boolean = [&](const std::string& name) {
    const std::string mirror = "kx" + name;
    check.Step(
        name, [&] { return value(name).ToBool() != fldmon->GetNamedProp(msg, mirror, 2).ToBool(); },
        [&] { fldmon->SetNamedProp(msg, mirror, Variant(value(name).ToBool()), 2); });
  };
  auto long_test = [&](const std::string& name, const std::function<int32_t()>& current) {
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
      if (due.empty()) return Variant(Date::NoDate());
      return Variant(kxCDate(g_, due));
    });
  };

  try {
    mlOldSensitivity = fldmon->GetNamedProp(msg, "kxSensitivity", 4).ToInt32();
  } catch (const Error& e) {
    check.LogError(e);
  }
  number("Sensitivity");
  check.Step(
      "Categories",
      [&] {
        std::string cats = moOLitem.Categories();
        bool marker_changed = false;
        return ItemGeneral::RemoveTovimerCats(g_, cats, marker_changed) != msCategories;
      },
      [&] {
        std::string cats = moOLitem.Categories();
        bool marker_changed = false;
        fldmon->SetNamedProp(msg, "kxCategories",
                             Variant(ItemGeneral::RemoveTovimerCats(g_, cats, marker_changed)), 0);
      });
  text("Subject",
       [&] { return clsAppProcessor::RemovePrefix(moSafeItem.Get("Subject").ToString()); });
  // Links: also when the last one went while the mirror still names some.
  if (g_.outlookYear < 2013) {
    bool has_links = false;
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
    if (set.SyncTaskReminders && !set.NoTaskRemChanges) {
      flag_due_by();
      try {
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
  CheckRecurrence(changed, changes);
  check.changed = changed;
  check.changes = changes;

  check.Step(
      "Body", [&] { return HasBodyChanged(safe); }, nullptr);
  if (check.When([&] { return moOLitem.UserProperties().Count() > 0; })) {
    check.Step(
        "UserProperty",
        [&] {
          if (!moUDFs) {
            moUDFs = std::make_shared<clsUDFs>(g_);
            moUDFs->ObjToMonitor(moOLitem);
          }
          return moUDFs->HasUDFsChanged();
        },
        nullptr);
  }
  changed = check.changed;
  changes = check.changes;
}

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
      [&] {
        fldmon->SetNamedProp(msg, "kxIsRecurring", Variant(moOLitem.Get("IsRecurring").ToBool()),
                             2);
      });
  if (check.When([&] { return moOLitem.Get("IsRecurring").ToBool(); })) {
    std::optional<ol::RecurrencePattern> pattern;
    try {
      pattern = moOLitem.GetRecurrencePattern();
    } catch (const Error& e) {
      check.LogError(e);
    }
    auto rp = [&]() -> const ol::RecurrencePattern& {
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
          [&] { fldmon->SetNamedProp(msg, mirror, Variant(current()), 2); });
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
          return mirror != now && !(mirror <= 1 && mirror >= 0 && now <= 1 && now >= 0);
        },
        [&] { fldmon->SetNamedProp(msg, "kxInterval", Variant(rp().Interval()), 4); });
    number("MonthOfYear", [&] { return rp().MonthOfYear(); });
    number("Occurrences", [&] { return rp().Occurrences(); });

    if (!mbIsTask) {
      int32_t count = 0;
      try {
        count = rp().Exceptions().Count();
      } catch (const Error& e) {
        check.LogError(e);
      }
      number("NrExceptions", [&] { return rp().Exceptions().Count(); });
      if (count >= 1) {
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
            if (!ex.Deleted()) out += clsAppProcessor::CreateExceptionString(ex.AppointmentItem());
          }
          return out;
        };
        for (const auto& [name, mirror, current] :
             {std::tuple<std::string, std::string, std::function<std::string()>>{
                  "DelExceptions", "kxDelExceps", deleted_text},
              {"Exceptions", "kxExceptions", exceptions_text}}) {
          check.Step(
              name,
              [&] {
                return WithoutCrLf(current()) != fldmon->GetNamedProp(msg, mirror, 0).ToString();
              },
              [&] { fldmon->SetNamedProp(msg, mirror, Variant(current()), 0); });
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
  if (!mbAllProps || !mbIsSynced || mbIsTask) return 0;
  const auto proc = AppProc();
  mbIsBorA = proc->IsBirthdayOrAnniv(moOLitem, false);
  if (!mbIsNew || !mbIsBorA) return 0;

  const std::string start = GMTText(moOLitem.Get("Start"));
  const std::string end = GMTText(moOLitem.Get("End"));
  const std::string location = moOLitem.Get("Location").ToString();
  std::string subject = moOLitem.Subject();
  bool duplicates = false;
  std::vector<ol::Item> found = proc->FindAppOnLogicalID(moFolder, start, end, location, subject,
                                                         duplicates, false, true, false);
  if (found.size() <= 1) return 0;

  const auto fldmon = Fldmon();
  const std::string own_entry = moOLitem.EntryID();
  bool survives = false;
  bool linked = false;
  for (auto it = found.begin(); it != found.end(); ++it) {
    if (fldmon->GetNamedProp(ol::mapi::Message::From(*it), "kxContact", 0).ToString().empty())
      continue;
    linked = true;
    if (it->EntryID() == own_entry) survives = true;
    found.erase(it);
    break;
  }
  // Without a linked one the item being sent is kept, whether or not the
  // search found it.
  if (!linked) survives = true;
  for (const ol::Item& app : found) {
    if (!linked && app.EntryID() == own_entry) continue;
    Log("clsAppointment:CheckBorA: BA-proc: Duplicate App will be deleted! " + app.Subject());
    app.Delete();
  }
  if (survives) {
    proc->SetAppIdInCnt(moOLitem, msSCid);
    return 0;
  }
  mbIsDeleted = true;
  return 1;
}

void clsAppointment::SendDelMsgs() { Fldmon()->CreateItemDelMsg(msSCid, moFolder, nullptr, false); }

// Sensitivity 2 is private; 0, 1 and 3 are all sent as normal items.
int32_t clsAppointment::CheckPrivateFlagChanges() {
  if (!mbIsSynced) return 0;
  const EngineSettings& set = g_.settings;
  auto sensitivity = [&] { return moOLitem.Sensitivity(); };
  const bool update = msMsgType == "APPUPD";

  const bool stay_home = mbIsTask ? !set.SyncPrivateTasks : !set.SyncPrivateAppointments;
  if (mbIsTask && !stay_home) return 0;
  if (stay_home) {
    if (sensitivity() == kPrivate) {
      if (update && mlOldSensitivity != kPrivate) {
        Log("clsAppointment:CheckPrivateFlagChanges: app is set to Private: DEL msgs will be "
            "created for other computers");
        SendDelMsgs();
      }
      Log("clsAppointment:CheckPrivateFlagChanges: NO datafiles created, app is Private");
      return 2;
    }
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
    mbSendAsBusy = true;
  }
  if (!update) return 0;
  if (Changed("Sensitivity")) {
    if (sensitivity() == kPrivate) {
      if (mlOldSensitivity == kPrivate) return 0;
      Log("clsAppointment:CheckPrivateFlagChanges: app is set to Private and should be synced as "
          "bussy: existing synced app will be DELETED and app will be synced again as being "
          "bussy");
      SendDelMsgs();
      SetAsNew();
      return 0;
    }
    if (mlOldSensitivity == kPrivate) {
      Log("clsAppointment:CheckPrivateFlagChanges: app synced as bussy is set back from private "
          "to NORMAL: existing bussy app will be deleted and app will be normally synced again on "
          "other computers");
      SendDelMsgs();
      SetAsNew();
    }
    return 0;
  }
  if (sensitivity() == kPrivate && !Changed("Start") && !Changed("End")) {
    Log("clsApp.CheckPrivateFlagChanges: private App synced as bussy Start or End time has not "
        "changed: No data is created");
    return 2;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Helpers of the shared item module

bool clsAppointment::HasLongFieldChanged(const ol::Object&, const std::string&, int32_t) {
  NotBuilt("HasLongFieldChanged");
}
bool clsAppointment::HasDateFieldChanged(const ol::Object&, const std::string&, const Variant&) {
  NotBuilt("HasDateFieldChanged");
}
std::string clsAppointment::GetLinksNamedProp(const ol::Object&) { NotBuilt("GetLinksNamedProp"); }
std::string clsAppointment::GetFlagDueBy(const ol::Object&) { NotBuilt("GetFlagDueBy"); }
std::string clsAppointment::GetFlagRequest(const ol::Object&) { NotBuilt("GetFlagRequest"); }
void clsAppointment::HasReminderFieldsChanged(const ol::Object&, bool&, std::string&,
                                              std::set<std::string>&) {
  NotBuilt("HasReminderFieldsChanged");
}
bool clsAppointment::HasBodyChanged(const ol::Object&) { NotBuilt("HasBodyChanged"); }
std::string clsAppointment::PasswordMirror(const std::string&) { NotBuilt("PasswordMirror"); }

}  // namespace tov
