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

}  // namespace

clsAppointment::clsAppointment(SrvGlobals& g) : g_(g) {}

clsAppointment::~clsAppointment() {
  if (g_.mainLog) g_.mainLog->WriteToLog("clsApp.Class_Terminate for item " + msSCid);
}

void clsAppointment::Log(const std::string& line) const {
  if (g_.mainLog) g_.mainLog->WriteToLog(line);
}

MirrorWriter& clsAppointment::Mirrors() {
  if (!mMirrors) mMirrors.emplace(*Fldmon(), Msg());
  return *mMirrors;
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

void clsAppointment::SetAsNew() {
  mbIsNew = true;
  mbUpdMetaData = false;
  msMsgType = "APPNEW";
  mbAllProps = true;
}

// ---------------------------------------------------------------------------
// The item ID

std::string clsAppointment::NewID(MirrorWriter* poWriter) {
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

void clsAppointment::WriteID(const std::string& id, MirrorWriter* poWriter) {
  const auto fldmon = Fldmon();
  const std::string message_class = moOLitem.MessageClass();
  if (message_class != "IPM.Appointment" && message_class != "IPM.Task")
    WriteMirror(*fldmon, Msg(), poWriter, "kxOrgMsgcls", Variant(message_class), 0);
  WriteMirror(*fldmon, Msg(), poWriter, "kxSCid", Variant(id), 0);
  if (!mbIsTask) SaveOrgLogicalID(poWriter);
}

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
        [&] { Mirrors().Set(mirror, Variant(current()), 0); });
  };
  auto plain_text = [&](const std::string& name) {
    text(name, [&] { return value(name).ToString(); });
  };
  auto boolean = [&](const std::string& name) {
    const std::string mirror = "kx" + name;
    check.Step(
        name, [&] { return value(name).ToBool() != fldmon->GetNamedProp(msg, mirror, 2).ToBool(); },
        [&] { Mirrors().Set(mirror, Variant(value(name).ToBool()), 2); });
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
        Mirrors().Set("kxCategories",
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
          return moUDFs->HasUDFsChanged(&Mirrors());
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
      [&] { Mirrors().Set("kxIsRecurring", Variant(moOLitem.Get("IsRecurring").ToBool()), 2); });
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
        [&] { Mirrors().Set("kxInterval", Variant(rp().Interval()), 4); });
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
  if (found.size() <= 1) return 0;

  const auto fldmon = Fldmon();
  const std::string own_entry = moOLitem.EntryID();
  bool survives = false;
  bool linked = false;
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
// The data file

namespace {

constexpr int16_t kTextInvalidFldID = 1083;
constexpr int16_t kTextBusy = 1060;

std::string Version() {
  return std::to_string(kVersionMajor) + std::to_string(kVersionMinor) +
         std::to_string(kVersionRevision);
}

std::string HeaderSafe(std::string_view v) {
  return ItemGeneral::MakeSafe(v, ItemGeneral::SafeFor::kHeaderField);
}

bool IsNewType(const std::string& type) {
  return type == "APPNEW" || type == "SYNAPP" || type == "SYNWAP" || type == "CPNWAP" ||
         type == "CMPAPN";
}

std::string Names(const PartnerList& comps) {
  std::string out;
  for (const auto& c : comps)
    if (c) out += c->Name() + ", ";
  return out;
}

}  // namespace

void clsAppointment::CreateAppData() {
  if (g_.gbCleaningUp) return;
  Log("clsApp:CreateAppData: runs for " + msSCid + " IsNew=" + Bool(mbIsNew));
  try {
    const auto fldmon = Fldmon();
    if (moFolder.IsNothing()) {
      moFolder = AppProc()->GetFldForItem(mbIsTask);
      mbIsSynced = fldmon->IsSynced(moFolder);
      msFldID = fldmon->GetFldID(moFolder);
    }
    if (mbIsSynced) {
      if (fldmon->IsFldReadOnly(moFolder)) {
        Log("clsApp.CreateAppData: no datafiles created for " + msSCid + " folder is READ-ONLY");
        fldmon->SetToviLMTandFldID(Msg(), msFldID);
        return;
      }
      CreateAppMsgData(PartnersOf(g_, *fldmon, moFolder, mcolMsgsForComps.get()));
    } else if (mbIsShared) {
      Log("clsApp.CreateAppData: app is shared");
      PartnerList targets;
      for (const auto& comp : g_.gaComputers)
        if (comp && IsSharedWithComp(*comp)) targets.push_back(comp);
      CreateAppMsgData(targets);
    } else {
      Log("clsApp.CreateAppData: app NOT shared and folder not synced");
    }
  } catch (const Error&) {
    if (g_.errHandler) {
      g_.errHandler->ItemType(msItemType);
      g_.errHandler->ItemSubject(msSubject);
      std::string none;
      g_.errHandler->HandleError("clsApp.CreateAppData", none, 0);
    }
  }
}

void clsAppointment::CreateAppMsgData(const PartnerList& pcolComps, std::string* psSyncError) {
  if (g_.gbCleaningUp) return;
  int16_t step = 0;
  auto cleanup = [&] {
    if (g_.goredUtil) g_.goredUtil->utils.Cleanup();
  };
  // The mirrors the change test and the baseline assigned are saved with
  // the marks, after every message file is in place: nothing on disk says
  // the change went before its files did.
  bool new_id = false;
  auto mark_and_end = [&] {
    if (!mbIsDeleted) {
      try {
        Fldmon()->SetToviLMTandFldID(Msg(), msFldID);
        if (mMirrors)
          mMirrors->Commit();
        else
          moOLitem.Save();
      } catch (const Error& e) {
        Log("clsApp.CreateAppMsgData: error#(NS) while saving: " + ErrText(e));
        // The partners have the ID now: the item must keep it.
        if (new_id) SaveIDAgain(msSCid, e, true);
      }
    }
    cleanup();
  };
  // A partner missed the change: the mirrors go back so that the next
  // inspection finds the same differences and sends them again, to all. The
  // ID the others received stays on the item.
  auto keep_for_next_inspection = [&] {
    if (mMirrors) mMirrors->Restore();
    try {
      if (new_id) WriteID(msSCid, &Mirrors());
      Fldmon()->KeepForNextInspection(Msg(), msFldID);
      Mirrors().Commit();
    } catch (const Error& e) {
      Log("clsApp.CreateAppMsgData: error#(NS) while saving: " + ErrText(e));
      if (new_id) SaveIDAgain(msSCid, e, true);
    }
    cleanup();
  };
  try {
    const auto fldmon = Fldmon();
    const auto proc = AppProc();
    std::string marker;
    if (mbIsShared) {
      marker = "SHA" + msShareList;
      if (msFldID.empty()) fldmon->SetNewFolderID(moFolder);
    } else if (!msFldID.empty() && msFldID != "--") {
      marker = "SYN";
    } else {
      const std::string folder = moFolder.IsNothing() ? std::string() : moFolder.Name();
      Log("clsAppointment:CreateAppMsgData: FolderID for folder " + folder +
          " is Invalid:" + msFldID + "! NO DATA IS CREATED!");
      // Not marked: the change goes once the folder has a valid ID. The item
      // comes back at every inspection, so the user is told once a run.
      const std::string key = moFolder.IsNothing() ? std::string() : moFolder.EntryID();
      if (proc->InvalidFldIDsShown.insert(key).second && g_.lang)
        g_.MsgBox(g_.lang->GetStr(kTextInvalidFldID, msSubject, folder), vbInformation);
      cleanup();
      return;
    }

    step = 1;
    if (msSCid.empty() || msSCid == "--") {
      if (mbIsTask) {
        // Saved before its files: no record elsewhere would tell this ID
        // again after a stop between a partner's file and the mark. An ID
        // without the mark goes as new at the next inspection.
        msSCid = CreateID();
      } else {
        // Saved with the mirrors once the files are in place: an item a
        // crash stopped before them has no ID yet and is sent again, its
        // calendar record telling the ID it went under.
        msSCid = NewID(&Mirrors());
        new_id = !msSCid.empty();
      }
    }
    step = 2;
    if (msSCid.empty()) {
      Log("clsAppointment:CreateAppMsgData: ID could not be saved. No data is created");
      cleanup();
      return;
    }
    SetMsgType();
    mbAllProps = msMsgType != "APPUPD";
    if (CheckBorA() == 1) {
      cleanup();
      return;
    }
    if (msMsgType == "APPUPD") mbHasChanged = HasAppChanged();
    if (CheckPrivateFlagChanges() == 2) {
      mark_and_end();
      return;
    }

    if (mbIsNew && !mbIsTask && mbUpdMetaData) {
      std::string found = CheckAndInsertInMetadata();
      if (!found.empty() && new_id && IsOwnUnsentRecord(found)) {
        // This item's own record, whose message a stop cut off before its
        // file was in place: the item goes under the recorded ID.
        Log("clsApp.CreateAppMsgData: ID " + found +
            " was recorded by this computer for this app, which no item here holds: the app "
            "is sent with this ID");
        Mirrors().Set("kxSCid", Variant(found), 0);
        msSCid = found;
        found.clear();
      }
      if (!found.empty()) {
        Log("clsApp.CreateAppMsgData: no data files are created. ID " + msSCid +
            " of this app is reset to the found ID: " + found);
        fldmon->SetItemID(Msg(), found);
        msSCid = found;
        SaveOrgLogicalID();
        fldmon->SetToviLMTandFldID(Msg(), msFldID);
        proc->SetPropsInNamedProps(moOLitem, false);
        try {
          moOLitem.Save();
        } catch (const Error& e) {
          Log("clsApp.CreateAppMsgData: error#(NS) while saving: " + ErrText(e));
        }
        fldmon->AddIDtoItemIDs(moFolder, found);
        cleanup();
        return;
      }
    }

    if (IsNewType(msMsgType)) {
      proc->SetPropsInNamedProps(moOLitem, mbIsTask, &Mirrors());
    } else if (msMsgType == "APPUPD") {
      if (!mbHasChanged) {
        Log("clsApp.CreateAppMsgData: App/Task has NOT changed; NO data is created");
        if (fldmon->GetNamedProp(Msg(), "kxFldID", 0).ToString() != msFldID)
          fldmon->SetNamedProp(Msg(), "kxFldID", Variant(msFldID), 0);
        cleanup();
        return;
      }
      if (mbIsMeeting && (Changed("Subject") || Changed("Start") || Changed("End"))) {
        Log("clsApp.CreateAppMsgData: one or more logical ID fields of this meeting have changed");
        if (CheckIfMeetingUpdInMetaData()) {
          Log("clsApp.CreateAppMsgData: updated fields are already present in the metadata. NO "
              "APPUPD message will be send");
          mark_and_end();
          return;
        }
      }
      UpdateMetaData();
    }

    step = 5;
    if (mbIsSynced && mbIsNew) fldmon->SendSyncCompsMsgs(moFolder, false);
    if ((msMsgType == "APPNEW" || msMsgType == "APPUPD") && g_.settings.UseTovimerCats) {
      std::string cats = moOLitem.Categories();
      bool changed = false;
      const std::string stripped = ItemGeneral::RemoveTovimerCats(g_, cats, changed);
      if (changed) Mirrors().SetField("Categories", Variant(stripped));
    }

    step = 6;
    if (!mbSendAsBusy && ChooseItemForm()) mbSendMsgFile = true;

    std::string subject = clsAppProcessor::RemovePrefix(msSubject);
    if (msMsgType == "APPUPD" &&
        ((mbIsTask && g_.settings.PrefixTaskUpd) || (!mbIsTask && g_.settings.PrefixAppUpd)) &&
        moOLitem.Subject() != subject) {
      Mirrors().SetField("Subject", Variant(subject));
    }
    step = 8;
    if (mbSendAsBusy) subject = g_.lang ? g_.lang->GetStr(kTextBusy) : "Busy";

    const std::string header = CreateHeader(marker);
    Log("clsApp.CreateAppMsgData: header: " + msMsgType + " " + header);
    if (mbIsNew) fldmon->AddIDtoItemIDs(moFolder, msSCid);

    if (!g_.goProtProc)
      Raise(91, "clsAppointment", "Object variable or With block variable not set");
    bool failed = false;
    if (mbSendMsgFile) {
      // The item file first: the header makes the message.
      const PartnerSendResult sent =
          SendToPartners(g_, pcolComps, msMsgType, header, [&](const std::string& header_path) {
            moSafeItem.SaveAs(ItemGeneral::ItemFilePath(header_path), ol::ItemBase::kSaveAsMsg);
          });
      failed = sent.failed;
      Log("clsApp.CreateAppMsgData: (msg) " + msMsgType + " " + msSCid + ": " + moOLitem.Subject() +
          " for computers " + Names(pcolComps) + " in folders like " +
          (sent.last.empty() ? sent.last : ItemGeneral::ItemFilePath(sent.last)));
      if (g_.IsDetailLogging()) proc->LogRecurrance(moOLitem, mbIsTask);
    } else {
      const std::string lines = CreateKeyLines(subject);
      if (os::text::Len16(lines) < 3) {
        Log("clsApp.CreateAppMsgData: NO DATA TO SAVE for " + msSCid + ": " + moOLitem.Subject());
      } else {
        const PartnerSendResult sent = SendToPartners(g_, pcolComps, msMsgType, header + lines);
        failed = sent.failed;
        Log("clsApp.CreateAppMsgData: (txt) for " + msSCid + ": " + moOLitem.Subject() +
            " for computers " + Names(pcolComps) + " in folders like " + sent.last);
      }
    }
    if (failed)
      keep_for_next_inspection();
    else
      mark_and_end();
  } catch (const Error& e) {
    // Not sent: the next change test finds the same differences.
    if (mMirrors) mMirrors->Restore();
    cleanup();
    if (!g_.errHandler) throw;
    g_.errHandler->ErrorNumber(e.Number());
    g_.errHandler->ErrorDescription(e.Description());
    g_.errHandler->LineNumber(step);
    g_.errHandler->ItemType(msItemType);
    g_.errHandler->ItemSubject(msSubject);
    std::string none;
    if (msMsgType == "SYNAPP") {
      g_.errHandler->DisplayErrMsg(false);
      g_.errHandler->HandleError("clsAppointment.CreateAppMsgData", none, 0);
      g_.errHandler->DisplayErrMsg(true);
      std::string subject;
      try {
        subject = clsAppProcessor::RemovePrefix(moOLitem.Subject());
      } catch (const Error&) {
      }
      const std::string text =
          "Error during creation of sync data for appointment/task: " + subject +
          "\r\nkxSCid: " + msSCid + "\r\nError nr: " + Num(e.Number()) + ": " + e.Description();
      if (psSyncError) *psSyncError = text;
      if (g_.syncLog) g_.syncLog->WriteToLog(text);
      Raise(920, "clsAppointment.CreateAppMsgData", "creating messagedata failed");
    }
    g_.errHandler->HandleError("clsAppointment.CreateAppMsgData", none, 0);
    if (msMsgType == "CMPAPP")
      Raise(e.Number(), "clsAppointment.CreateAppMsgData", e.Description());
  }
}

// The whole item travels when text lines cannot carry what changed. The
// lines carry no body, so a message of every property (new, sync data,
// sync merge) with a body goes whole even when the body did not change.
bool clsAppointment::ChooseItemForm() {
  if (((mbIsNew || mbAllProps) && ItemGeneral::HasNotes(moSafeItem.Body())) || Changed("Body"))
    return true;
  if (moSafeItem.Attachments().Count() > 0) return true;
  if (Changed("NrExceptions") || Changed("DelExceptions") || Changed("Exceptions")) return true;
  if (moOLitem.Get("IsRecurring").ToBool()) {
    if (mbAllProps) return true;
    for (const char* name :
         {"DueDate", "StartDate", "DateCompleted", "PatternStartDate", "PatternEndDate",
          "Regenerate", "Occurrences", "NoEndDate", "RecurrenceType", "DayOfMonth", "DayOfWeekMask",
          "Instance", "Interval", "MonthOfYear", "EndTime", "StartTime"})
      if (Changed(name)) return true;
    return false;
  }
  if (mbIsTask) return moOLitem.Get("Status").ToInt32() == 2;
  return moOLitem.Get("MeetingStatus").ToInt32() > 0;
}

std::string clsAppointment::CreateHeader(const std::string& psSyncMarker) {
  try {
    const auto fldmon = Fldmon();
    const auto proc = AppProc();
    auto gmt = [&](Date local) {
      if (!g_.goredUtil) Raise(91, "clsApp.CreateHeader");
      return os::date::FormatFixed(g_.goredUtil->utils.LocalToGMT(local));
    };
    auto named = [&](const char* name) { return fldmon->GetNamedProp(Msg(), name, 0).ToString(); };
    std::vector<std::string> f(14);
    f[0] = psSyncMarker + "#$" + msSCid + "#$" + (mbIsTask ? "T" : "A") + "#$" +
           (mbSendMsgFile ? "M" : "-") + "#$" + Version();
    f[1] = gmt(moOLitem.LastModificationTime());
    std::string third;
    if (mbIsTask) {
      proc->GetGMTstartdueDates(moOLitem, msGMTstartDate, msGMTdueDate);
      if (msOldStart.empty()) msOldStart = msGMTstartDate;
      if (msOldEnd.empty()) msOldEnd = msGMTdueDate;
      third = msOldStatus;
    } else {
      proc->GetGMTstartEndTimes(moOLitem, msGMTstart, msGMTend);
      if (msOldStart.empty()) msOldStart = msGMTstart;
      if (msOldEnd.empty()) msOldEnd = msGMTend;
      third = msOldLocation;
    }
    f[2] =
        msOldStart + "#$" + msOldEnd + "#$" + HeaderSafe(third) + "#$" + HeaderSafe(msOldSubject);
    for (int i = 0; i < 3; ++i) f[i] = Replace(f[i], "\r\n", " CrLf ");
    if (msMsgType == "SYNAPP") {
      if (!g_.goCreateSyncData)
        Raise(91, "clsApp.CreateHeader", "sync data is written outside a sync-data job");
      f[3] = g_.goCreateSyncData->FldPathAndType();
    } else {
      f[3] = fldmon->CreateFolderPathAndType(moFolder, false);
    }
    if (mbIsTask) {
      f[4] = " ";
      f[5] = " ";
    } else {
      if (mbSendAsBusy) {
        f[4] = "*SB*";
      } else {
        f[4] = HeaderSafe(moSafeItem.RequiredAttendees());
        if (f[4].empty()) f[4] = " ";
      }
      mlLabelColor =
          (g_.outlookYear <= 2000 || mbSendAsBusy) ? 0 : proc->GetAppLabelColor(moOLitem);
      f[5] = Num(mlLabelColor);
    }
    f[6] = gmt(moOLitem.CreationTime());
    f[7] = (mbSendAsBusy || mbCreateDuplicate) ? "True" : "False";
    f[8] = "-";
    f[9] = mbIsTask ? "-" : HeaderSafe(named("kxContact"));
    f[10] = "-";
    if (g_.outlookYear < 2013 && moOLitem.Links().Count() > 0) {
      msLinks = GetLinksStr(moOLitem);
      f[10] = HeaderSafe(msLinks);
    }
    f[11] = named("kxBodyLMT");
    if (f[11].empty()) f[11] = "-";
    f[12] = mbIsTask ? "0" : Num(moOLitem.Get("MeetingStatus").ToInt32());
    f[13] = mbIsTask ? "-" : HeaderSafe(named("kxOrgLogicalID"));
    std::string header;
    for (size_t i = 0; i < f.size(); ++i) header += (i ? "#%" : "") + f[i];
    return header;
  } catch (const Error& e) {
    Log("clsApp.CreateHeader: error#(NS) " + ErrText(e));
    throw Error(e.Number(), "clsApp.CreateHeader", e.Description());
  }
}

std::string clsAppointment::CreateKeyLines(const std::string& psSubject) {
  std::string data;
  const bool full = mbAllProps;
  auto line = [&](const std::string& key, const std::string& value) {
    data += "\r\n" + key + " #$# " + ItemGeneral::MakeSafe(value, ItemGeneral::SafeFor::kKeyLine);
  };
  auto text = [&](const std::string& key, const std::string& value, bool changed) {
    if (changed)
      line(key, value.empty() ? "@DEL@" : value);
    else if (full && !value.empty())
      line(key, value);
  };
  auto item_text = [&](const std::string& key) {
    text(key, moSafeItem.Get(key).ToString(), Changed(key));
  };
  auto number = [&](const std::string& key) {
    const int32_t n = moSafeItem.Get(key).ToInt32();
    if (Changed(key))
      line(key, n == 0 ? "@DEL@" : Num(n));
    else if (full && n != 0)
      line(key, Num(n));
  };
  auto yes_no = [&](const std::string& key) {
    if (full || Changed(key)) line(key, moSafeItem.Get(key).ToBool() ? "1" : "0");
  };
  auto as_is = [&](const std::string& key, const std::string& value, bool changed) {
    if (full || changed) line(key, value);
  };
  auto item_as_is = [&](const std::string& key) {
    const Variant v = moSafeItem.Get(key);
    as_is(key, v.type() == Variant::Type::Bool ? (v.ToBool() ? "True" : "False") : v.ToString(),
          Changed(key));
  };
  // The line of a date: the local date's text, or the GMT text given.
  auto date = [&](const std::string& key, const Variant& local, bool changed,
                  const std::function<std::string()>& gmt_text) {
    const bool valid = IsValidDateTime(g_, local);
    const std::string value =
        !valid ? std::string() : (gmt_text ? gmt_text() : os::date::FormatFixed(local.ToDate()));
    if (changed)
      line(key, valid ? value : "@DEL@");
    else if (full && valid)
      line(key, value);
  };
  auto to_gmt = [&](const Variant& local) {
    return [this, local] {
      if (!g_.goredUtil) Raise(91, "clsApp.CreateKeyLines");
      return os::date::FormatFixed(g_.goredUtil->utils.LocalToGMT(local.ToDate()));
    };
  };
  auto reminder_set = [&] {
    line("ReminderSet", moSafeItem.Get("ReminderSet").ToBool() ? "True" : "False");
  };

  if (mbSendAsBusy) {
    text("Subject", psSubject, Changed("Subject"));
    date("Start", moSafeItem.Get("Start"), Changed("Start"), [&] { return msGMTstart; });
    date("End", moSafeItem.Get("End"), Changed("End") || Changed("Start"),
         [&] { return msGMTend; });
    return data;
  }

  text("Subject", psSubject, Changed("Subject"));
  if (g_.outlookYear < 2013) {
    const bool has_links = moOLitem.Links().Count() > 0;
    if (Changed("Links"))
      line("Links", has_links ? msLinks : "@DEL@");
    else if (full && has_links)
      line("Links", msLinks);
  }
  for (const char* key : {"Mileage", "BillingInformation", "Companies", "ReminderSoundFile"})
    item_text(key);
  for (const char* key : {"NoAging", "ReminderPlaySound", "ReminderOverrideDefault"}) yes_no(key);
  {
    std::string due = GetFlagDueBy(moOLitem);
    const Variant local = due.empty() ? Variant(Date::NoDate()) : Variant(kxCDate(g_, due));
    date("FlagDueBy", local, Changed("FlagDueBy"), nullptr);
  }
  item_as_is("Sensitivity");
  item_as_is("Importance");

  if (mbIsTask) {
    if (full && moOLitem.MessageClass() != "IPM.Task")
      line("MessageClass", moOLitem.MessageClass());
    for (const char* key : {"ContactNames", "CardData", "Owner", "Role",
                            "StatusOnCompletionRecipients", "StatusUpdateRecipients"})
      item_text(key);
    yes_no("Complete");
    yes_no("TeamTask");
    for (const char* key : {"PercentComplete", "ActualWork", "TotalWork"}) number(key);
    if (g_.outlookYear > 2003)
      text("FlagRequest", GetFlagRequest(moOLitem), Changed("FlagRequest"));
    number("Status");
    for (const char* key : {"StartDate", "DueDate", "DateCompleted"})
      date(key, moSafeItem.Get(key), Changed(key), nullptr);
    const size_t before = data.size();
    date("ReminderTime", moSafeItem.Get("ReminderTime"), Changed("ReminderTime"),
         to_gmt(moSafeItem.Get("ReminderTime")));
    if (data.size() != before) reminder_set();
    if (Changed("ReminderSet") && !moSafeItem.Get("ReminderSet").ToBool()) reminder_set();
  } else {
    if (full && moOLitem.MessageClass() != "IPM.Appointment")
      line("MessageClass", moOLitem.MessageClass());
    for (const char* key : {"ConferenceServerPassword", "Location", "NetMeetingDocPathName",
                            "NetMeetingOrganizerAlias", "NetMeetingServer", "NetShowURL",
                            "OptionalAttendees", "Resources", "Organizer"})
      item_text(key);
    for (const char* key : {"AllDayEvent", "ConferenceServerAllowExternal", "IsOnlineMeeting",
                            "NetMeetingAutoStart", "ResponseRequested"})
      yes_no(key);
    item_as_is("BusyStatus");
    if (g_.outlookYear > 2000) {
      item_as_is("MeetingStatus");
      as_is("LabelColor", Num(mlLabelColor), Changed("LabelColor"));
    }
    item_as_is("NetMeetingType");
    item_as_is("ReminderMinutesBeforeStart");
    if (Changed("ReminderMinutesBeforeStart")) reminder_set();
    if (full || Changed("ReminderSet")) reminder_set();
    date("Start", moSafeItem.Get("Start"), Changed("Start"), [&] { return msGMTstart; });
    {
      const Variant end = moSafeItem.Get("End");
      const bool valid = IsValidDateTime(g_, end);
      if (Changed("End") || Changed("Start"))
        line("End", (!valid && Changed("End")) ? "@DEL@" : msGMTend);
      else if (full && valid)
        line("End", msGMTend);
    }
    date("ReplyTime", moSafeItem.Get("ReplyTime"), Changed("ReplyTime"),
         to_gmt(moSafeItem.Get("ReplyTime")));
  }

  yes_no("IsRecurring");
  ItemGeneral::SaveCategories(g_, moOLitem.Categories(), msCategories, data, full,
                              Changed("Categories"), mbIsShared);
  if (full || Changed("UserProperty")) ItemGeneral::AddUDFData(g_, moOLitem, moUDFs, full, data);
  return data;
}

// ---------------------------------------------------------------------------
// Calendar metadata records

std::unique_ptr<clsAppMD> clsAppointment::FillMetaDataObjForUpdate() {
  auto md = std::make_unique<clsAppMD>(g_);
  md->folderID = msFldID;
  md->toviID = msSCid;
  if (Changed("Start")) md->startDate(moOLitem.Get("Start").ToDate());
  if (Changed("End")) md->endDate(moOLitem.Get("End").ToDate());
  if (Changed("Location")) md->location(moOLitem.Get("Location").ToString());
  if (Changed("Subject")) md->Subject(clsAppProcessor::RemovePrefix(msSubject));
  md->modifiedBy = g_.compIDthis;
  md->lmt(moOLitem.LastModificationTime());
  md->isBorA(mbIsBorA);
  md->IsMeeting(mbIsMeeting);
  return md;
}

std::string clsAppointment::CheckAndInsertInMetadata() {
  int step = 1;
  try {
    if (!ItemGeneral::UsesCalendarMetaData(g_, moOLitem)) return "";
    const std::unique_ptr<clsAppMD> md =
        AppProc()->FillMetaDataObjForNew(moOLitem, msSCid, msFldID, mbIsBorA, mbIsMeeting);
    step = 2;
    if (g_.gbLocalModeLAN) return "";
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

bool clsAppointment::CheckIfMeetingUpdInMetaData() {
  try {
    if (!ItemGeneral::UsesCalendarMetaData(g_, moOLitem) || g_.gbLocalModeLAN) return false;
    // Start and end as the records keep them: midnight unconverted, so that
    // all-day meetings are found.
    clsAppMD md(g_);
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
