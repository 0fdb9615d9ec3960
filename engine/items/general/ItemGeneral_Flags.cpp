// Follow-up flags and reminders: read from the item, written as body
// lines, tested against their mirrors and applied when received.
#include <algorithm>

#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/general/MirrorWriter.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/Props.h"

namespace tov::ItemGeneral {
namespace {

// The low 16 bits of a tag are its value type and the high 16 its id, so these full tags go
// straight to GetOneProp and HrSetOneProp.
constexpr uint32_t kFlagStatus = 0x10900003;
constexpr uint32_t kFlagCompleteTime = 0x10910040;
constexpr uint32_t kFlagIcon = 0x10950003;
constexpr uint32_t kReplyRequested = 0x0C17000B;
constexpr uint32_t kResponseRequested = 0x0063000B;
constexpr uint32_t kReplyTime = 0x00300040;
// Ids of named properties, not tags: CommonTag has to turn each into a tag before it can be read
// or written.
constexpr int32_t kFlagRequestId = 0x8530;
constexpr int32_t kFlagDueById = 0x8560;
constexpr int32_t kReminderSetId = 0x8503;
constexpr int32_t kCompletedId = 0x811C;

// Start of a field name by schema; SchemaName adds the set, a slash and the id with its type.
constexpr std::string_view kSchema = "http://schemas.microsoft.com/mapi/id/";

void FlagsLog(SrvGlobals& g, const std::string& line) {
  if (g.mainLog) g.mainLog->WriteToLog(line);
}

std::shared_ptr<clsFolderMonitor> FlagsFolderMonitor(SrvGlobals& g, const char* proc) {
  std::shared_ptr<clsFolderMonitor> fldmon = g.gofldmon;
  if (!fldmon) Raise(91, proc, "Object variable or With block variable not set");
  return fldmon;
}

// The reference points into g.goredUtil, so it holds good just as long as that object does.
const ol::mapi::Utils& Utils(SrvGlobals& g, const char* proc) {
  if (!g.goredUtil) Raise(91, proc, "Object variable or With block variable not set");
  return g.goredUtil->utils;
}

ol::mapi::Message FlagsMsg(const ol::Object& o) { return ol::mapi::Message::From(o); }

ol::Object FlagsParentOf(const ol::Object& item) {
  if (item.view() == ol::View::Mapi) return ol::mapi::Message::From(item).Parent();
  return ol::Item::From(item).Parent();
}

std::string DateText(Date d) { return Variant(d).ToString(); }
// An empty value becomes "", which the code below takes as "not set".
std::string ValueText(const Variant& v) { return v.IsEmpty() ? std::string() : v.ToString(); }

// A named property's tag of the common set: looked up on the item under
// Outlook 2000, on its folder otherwise, and made when missing.
uint32_t CommonTag(SrvGlobals& g, const ol::Object& item, const ol::Object& folder, int32_t id,
                   uint16_t type) {
  const ol::Object on = g.outlookYear == 2000 ? item : folder;
  // The lookup supplies the id part, and the type is set into the low bits. Reads and writes of
  // one property must pass the same type, or they would use different tags.
  return static_cast<uint32_t>(
             Utils(g, "ItemGeneral").GetIDsFromNames(on, ol::kPsCommon, id, true)) |
         type;
}

// For Outlook up to 2003 the task-flag dates are neither read, mirrored nor written, while the
// plain flag fields still are.
bool TaskFlagsKept(SrvGlobals& g) { return g.outlookYear > 2003; }

// The task-flag dates: fields of a library item by schema name, members of
// an object-model item.
struct TaskDate {
  // The name used in body lines and change lists, and the one UpdFlagInfo expects back.
  const char* key;
  const char* member;
  std::string_view set;
  // Id and type as eight hex digits: in "81050040" the id is 8105 and the type 0040.
  const char* id_type;
  // Named property holding the last known value as text, against which a change is found.
  const char* mirror;
};
constexpr TaskDate kTaskDue{"TaskDueDate", "TaskDueDate", ol::kPsTask, "81050040", "kxTaskDueDate"};
constexpr TaskDate kTaskStart{"TaskStartDate", "TaskStartDate", ol::kPsTask, "81040040",
                              "kxTaskStartDate"};
constexpr TaskDate kToDo{"ToDoTaskOrdinal", "ToDoTaskOrdinal", ol::kPsCommon, "85A00040",
                         "kxToDoTaskOrdinal"};

std::string SchemaName(const TaskDate& t) {
  return std::string(kSchema) + std::string(t.set) + "/" + t.id_type;
}

Date ReadTaskDate(const ol::Object& item, const TaskDate& t) {
  const Variant v = IsRDOItem(item) ? FlagsMsg(item).Fields(SchemaName(t)) : FlagsMsg(item).Get(t.member);
  // A missing field becomes NoDate, so callers have one validity test to make and no empty value
  // to handle.
  return v.IsEmpty() ? Date::NoDate() : v.ToDate();
}

void WriteTaskDate(const ol::Object& item, const TaskDate& t, Date d) {
  if (IsRDOItem(item))
    FlagsMsg(item).Fields(SchemaName(t), Variant(d));
  else
    FlagsMsg(item).Set(t.member, Variant(d));
}

// Serves the error log, so a failure here gives an empty subject instead of hiding the error being
// logged.
std::string SubjectOf(const ol::Object& item) {
  try {
    return FlagsMsg(item).Subject();
  } catch (const Error&) {
    return {};
  }
}

[[noreturn]] void LogAndRaise(SrvGlobals& g, const char* proc, const ol::Object& item,
                              const Error& e) {
  FlagsLog(g, std::string(proc) + ": error# " + std::to_string(e.Number()) + " for " + SubjectOf(item) +
             " error= " + e.Description());
  // Raised again with the same number and description, so callers can still tell errors apart; the
  // procedure named is the one that failed here.
  Raise(e.Number(), proc, e.Description());
}

void Line(std::string& data, std::string_view key, const std::string& value) {
  // The break comes first, so a line can be added to any text: status 2 adds a break and
  // "FlagStatus #$# 2".
  data.append("\r\n").append(key).append(" #$# ").append(value);
}

}  // namespace

// ---------------------------------------------------------------------------
// Follow-up flags

std::string GetFlagRequest(SrvGlobals& g, const ol::Object& poItem) {
  const uint32_t tag = CommonTag(g, poItem, FlagsParentOf(poItem), kFlagRequestId, ol::pt::kString8);
  const std::string text =
      ValueText(Utils(g, "ItemGeneral.GetFlagRequest").GetOneProp(poItem, tag));
  // The text "Follow up" reads as "", so a flag carrying it is neither mirrored nor sent as a text
  // of its own.
  return text == "Follow up" ? std::string() : text;
}

std::string GetFlagDueBy(SrvGlobals& g, const ol::Object& poItem) {
  const uint32_t tag = CommonTag(g, poItem, FlagsParentOf(poItem), kFlagDueById, ol::pt::kSysTime);
  const Variant v = Utils(g, "ItemGeneral.GetFlagDueBy").GetOneProp(poItem, tag);
  // A missing date and one that isn't valid both give "", so callers can't tell them apart.
  if (v.IsEmpty() || !IsValidDateTime(g, v)) return {};
  return v.ToString();
}

// Reads the five flag fields as text, with the status deciding whether the others are read at all.
// The strings aren't cleared at the start, so callers must pass them in empty.
void GetFlagInfo(SrvGlobals& g, const ol::Object& poItem, std::string& psRequest,
                 std::string& psDueBy, std::string& psStatus, std::string& psCompleteTime,
                 std::string& psColor) {
  try {
    const ol::mapi::Utils& utils = Utils(g, "ItemGeneral.GetFlagInfo");
    psStatus = ValueText(utils.GetOneProp(poItem, kFlagStatus));
    // Status 0 and no status are the same thing here. With neither present the other fields stay
    // empty, which is how a removed flag shows up as a change in each field that had a value.
    if (psStatus == "0") psStatus.clear();
    if (!psStatus.empty()) {
      psRequest = GetFlagRequest(g, poItem);
      psDueBy = GetFlagDueBy(g, poItem);
      // The completion time is read for status 2 on any item, but for status 1 on mail and posts
      // alone.
      if (psStatus == "2" || (psStatus == "1" && IsMailOrPost(poItem))) {
        psCompleteTime = ValueText(utils.GetOneProp(poItem, kFlagCompleteTime));
        // Without a valid due date the completion time is dropped, even if the item has one.
        if (psDueBy.empty()) psCompleteTime.clear();
      }
      psColor = ValueText(utils.GetOneProp(poItem, kFlagIcon));
      if (psColor == "0") psColor.clear();
    }
    utils.Cleanup();
  } catch (const Error&) {
    // An error ends here: it is reported with the values read so far, and the caller goes on with
    // those.
    FlagsLog(g, "ItemGeneral.GetFlagInfo: params: fr=" + psRequest + " fdb=" + psDueBy +
               " fs=" + psStatus + " fct=" + psCompleteTime + " fc=" + psColor);
    if (g.errHandler) {
      std::string none;
      g.errHandler->HandleError("ItemGeneral.GetFlagInfo", none, 0);
    }
  }
}

// Stores the present flag values as the mirrors that HasFlagFieldsChanged compares with later.
// Empty values are skipped, so an existing mirror isn't cleared by this call.
void SetTaskFlagFields(SrvGlobals& g, const ol::Object& poItem, MirrorWriter* poWriter) {
  constexpr const char* kProc = "ItemGeneral.SetTaskFlagFields";
  try {
    const auto fldmon = FlagsFolderMonitor(g, kProc);
    const ol::mapi::Message item = FlagsMsg(poItem);
    std::string request, due, status, complete, color;
    GetFlagInfo(g, poItem, request, due, status, complete, color);
    auto keep = [&](const char* mirror, const std::string& value) {
      if (!value.empty()) WriteMirror(*fldmon, item, poWriter, mirror, Variant(value), 0);
    };
    keep("kxFlagRequest", request);
    keep("kxFlagDueBy", due);
    keep("kxFlagStatus", status);
    keep("kxFlagCompleteTime", complete);
    keep("kxFlagColor", color);
    if (!TaskFlagsKept(g)) return;
    for (const TaskDate* t : {&kTaskDue, &kTaskStart, &kToDo}) {
      const Date d = ReadTaskDate(poItem, *t);
      if (IsValidDateTime(g, Variant(d)))
        WriteMirror(*fldmon, item, poWriter, t->mirror, Variant(DateText(d)), 0);
    }
  } catch (const Error& e) {
    LogAndRaise(g, kProc, poItem, e);
  }
}

// Compares each flag field with its mirror, writes the mirror on a difference and records the
// field in pFlags and in the change list. A second call without an edit in between thus finds
// nothing in these fields. SaveFlagDataToFile takes the same pFlags to decide which lines to
// write.
void HasFlagFieldsChanged(SrvGlobals& g, const ol::Object& poItem, bool& pbChanged,
                          std::string& psChangeList, FlagChanges& pFlags, MirrorWriter* poWriter) {
  constexpr const char* kProc = "ItemGeneral.HasFlagFieldsChanged";
  try {
    const auto fldmon = FlagsFolderMonitor(g, kProc);
    const ol::mapi::Message item = FlagsMsg(poItem);
    std::string request, due, status, complete, color;
    GetFlagInfo(g, poItem, request, due, status, complete, color);
    auto test = [&](const char* mirror, const std::string& value, bool& flag, const char* key) {
      // Compared as text, with "" for no value, so a flag that was taken off differs from its
      // mirror and is found.
      if (fldmon->GetNamedProp(item, mirror, 0).ToString() == value) return;
      WriteMirror(*fldmon, item, poWriter, mirror, Variant(value), 0);
      // These are set to true but not reset here, so the caller has to start them at false; other
      // tests can then add to the same pbChanged.
      flag = pbChanged = true;
      // Each name is added with a blank in front, so a status and colour change reads " FlagStatus
      // FlagColor".
      psChangeList += std::string(" ") + key;
    };
    test("kxFlagRequest", request, pFlags.request, "FlagRequest");
    test("kxFlagStatus", status, pFlags.status, "FlagStatus");
    test("kxFlagCompleteTime", complete, pFlags.completeTime, "FlagCompleteTime");
    test("kxFlagDueBy", due, pFlags.dueBy, "FlagDueBy");
    test("kxFlagColor", color, pFlags.color, "FlagColor");
    if (!TaskFlagsKept(g)) return;
    const std::pair<const TaskDate*, bool*> dates[] = {{&kTaskDue, &pFlags.taskDueDate},
                                                       {&kTaskStart, &pFlags.taskStartDate},
                                                       {&kToDo, &pFlags.toDoTaskOrdinal}};
    for (const auto& [t, flag] : dates) {
      // The mirror's name and the writer go to the shared date test, so no mirror is written in
      // this loop itself.
      if (!HasDateFieldChanged(g, poItem, ReadTaskDate(poItem, *t), t->mirror, poWriter)) continue;
      *flag = pbChanged = true;
      psChangeList += std::string(" ") + t->key;
    }
  } catch (const Error& e) {
    LogAndRaise(g, kProc, poItem, e);
  }
}

// Adds flag lines to psData: the fields that have a value when pbFull is set, plus those marked in
// pFlags. It doesn't touch the mirrors.
void SaveFlagDataToFile(SrvGlobals& g, const ol::Object& poItem, std::string& psData, bool pbFull,
                        const FlagChanges& pFlags) {
  constexpr const char* kProc = "ItemGeneral.SaveFlagDataToFile";
  try {
    std::string request, due, status, complete, color;
    // The item is read just when a flag line may be needed; a change in the task dates alone skips
    // it.
    if (pbFull || pFlags.request || pFlags.dueBy || pFlags.status || pFlags.completeTime ||
        pFlags.color)
      GetFlagInfo(g, poItem, request, due, status, complete, color);
    auto put = [&](const char* key, const std::string& value, bool changed) {
      // A changed field gets a line even when empty, and then carries "@DEL@" so the receiver
      // learns of the removal. An unchanged empty field gets no line, even in a full save.
      if ((pbFull && !value.empty()) || changed)
        Line(psData, key, value.empty() && changed ? "@DEL@" : value);
    };
    put("FlagStatus", status, pFlags.status);
    put("FlagRequest", request, pFlags.request);
    put("FlagCompleteTime", complete, pFlags.completeTime);
    put("FlagDueBy", due, pFlags.dueBy);
    put("FlagColor", color, pFlags.color);
    if (!TaskFlagsKept(g)) return;

    const ol::mapi::Utils& utils = Utils(g, kProc);
    // The task subject has no change flag of its own; it carries the flag's request text and goes
    // out along with it.
    if ((pbFull && !request.empty()) || pFlags.request)
      Line(psData, "TaskSubject", request.empty() ? "@DEL@" : request);
    const std::pair<const TaskDate*, bool> dates[] = {{&kTaskStart, pFlags.taskStartDate},
                                                      {&kTaskDue, pFlags.taskDueDate},
                                                      {&kToDo, pFlags.toDoTaskOrdinal}};
    for (const auto& [t, changed] : dates) {
      const Date d = ReadTaskDate(poItem, *t);
      const bool valid = IsValidDateTime(g, Variant(d));
      // These dates go out in GMT, and UpdFlagInfo turns them back into local time. A changed date
      // that is no longer valid is sent as "@DEL@".
      if ((pbFull && valid) || changed)
        Line(psData, t->key, valid ? DateText(utils.LocalToGMT(d)) : "@DEL@");
    }
  } catch (const Error& e) {
    LogAndRaise(g, kProc, poItem, e);
  }
}

// Applies one received field to the item and its mirror. An empty psValue means the field is to be
// cleared. Errors are reported and end here, so a caller going through several keys carries on
// with the next.
void UpdFlagInfo(SrvGlobals& g, const ol::Object& poItem, const std::string& psKey,
                 std::string& psValue) {
  static constexpr std::string_view kKeys[] = {
      "FlagRequest", "FlagDueBy",   "FlagStatus",      "FlagCompleteTime", "FlagColor",
      "TaskDueDate", "TaskSubject", "ToDoTaskOrdinal", "TaskStartDate"};
  // Other keys leave before anything is looked up, so a caller may offer a key without knowing
  // whose it is.
  if (std::find(std::begin(kKeys), std::end(kKeys), psKey) == std::end(kKeys)) return;
  try {
    constexpr const char* kProc = "ItemGeneral.UpdFlagInfo";
    const auto fldmon = FlagsFolderMonitor(g, kProc);
    const ol::mapi::Utils& utils = Utils(g, kProc);
    const ol::mapi::Message item = FlagsMsg(poItem);
    if (!g.goRDOSession) Raise(91, kProc, "Object variable or With block variable not set");
    // Fetched anew through the session by its id; CommonTag looks names up on this folder except
    // under Outlook 2000.
    const ol::mapi::Folder folder =
        g.goRDOSession->GetFolderFromID(ol::mapi::Folder::From(FlagsParentOf(poItem)).EntryID());

    const bool date_key = psKey == "FlagDueBy" || psKey == "FlagCompleteTime" ||
                          psKey == "TaskStartDate" || psKey == "TaskDueDate" ||
                          psKey == "ToDoTaskOrdinal";
    // An empty date value leaves d as NoDate and s as "", so the branches below clear the field
    // and the mirror without a case of their own.
    Date d = Date::NoDate();
    std::string s;
    if (date_key && !psValue.empty()) {
      // The conversion gets a copy, as psValue is still needed for the tests below and for the
      // log.
      std::string text = psValue;
      d = kxCDate(g, text);
      // The flag's own times travel as read; the task-flag dates in GMT.
      if (psKey != "FlagDueBy" && psKey != "FlagCompleteTime") d = utils.GMTToLocal(d);
      s = DateText(d);
    }
    // The mirror has to follow the item. Otherwise the next HasFlagFieldsChanged would take the
    // received value for a local change.
    auto mirror = [&](const char* name, const std::string& value) {
      fldmon->SetNamedProp(item, name, Variant(value), 0);
    };
    auto common = [&](int32_t id, uint16_t type) { return CommonTag(g, poItem, folder, id, type); };

    if (psKey == "FlagRequest") {
      utils.HrSetOneProp(poItem, common(kFlagRequestId, ol::pt::kString8), Variant(psValue), true);
      mirror("kxFlagRequest", psValue);
    } else if (psKey == "FlagDueBy") {
      // Stays false unless a date is given and still lies ahead. With a date already past, the
      // stored due date and its mirror are left as they are, while the four properties below are
      // still written.
      bool on = false;
      // The date travels as the store holds it, in UTC, so it is compared
      // as it came with the time in UTC.
      if (d > g.machine().clock().NowUtc()) {
        utils.HrSetOneProp(poItem, common(kFlagDueById, ol::pt::kSysTime), Variant(d), true);
        mirror("kxFlagDueBy", s);
        // The text is tested as well as the date, so that clearing the due date can't switch the
        // reminder on.
        on = !psValue.empty();
      }
      utils.HrSetOneProp(poItem, kReplyRequested, Variant(on), true);
      utils.HrSetOneProp(poItem, kResponseRequested, Variant(on), true);
      utils.HrSetOneProp(poItem, kReplyTime, Variant(d), true);
      utils.HrSetOneProp(poItem, common(kReminderSetId, ol::pt::kBoolean), Variant(on), true);
    } else if (psKey == "FlagStatus" || psKey == "FlagColor") {
      // These two properties hold numbers, so "clear" is written as 0. psValue is the caller's own
      // string and is changed with it.
      if (psValue.empty()) psValue = "0";
      const int32_t n = Variant(psValue).ToInt32();
      const bool status = psKey == "FlagStatus";
      utils.HrSetOneProp(poItem, status ? kFlagStatus : kFlagIcon, Variant(n), true);
      // No flag reads back as "", so the mirror holds "" for it.
      mirror(status ? "kxFlagStatus" : "kxFlagColor", psValue == "0" ? std::string() : psValue);
      // From Outlook 2007 on, status 1 also sets the completed property; other status values leave
      // it alone.
      if (status && psValue == "1" && g.outlookYear >= 2007)
        utils.HrSetOneProp(poItem, common(kCompletedId, ol::pt::kBoolean), Variant(true), true);
    } else if (psKey == "FlagCompleteTime") {
      utils.HrSetOneProp(poItem, kFlagCompleteTime, Variant(d), true);
      mirror("kxFlagCompleteTime", s);
    } else if (TaskFlagsKept(g)) {
      // Reached just when TaskFlagsKept holds, so under older Outlooks a task key passes the list
      // above and then changes nothing.
      if (psKey == "TaskDueDate") {
        WriteTaskDate(poItem, kTaskDue, d);
        mirror("kxTaskDueDate", s);
      } else if (psKey == "TaskStartDate") {
        // An object-model item is marked as a task before its start date is set. Clearing the date
        // or writing to a library item skips the marking.
        if (!IsRDOItem(poItem) && !s.empty()) item.MarkAsTask(4);
        WriteTaskDate(poItem, kTaskStart, d);
        mirror("kxTaskStartDate", s);
      } else if (psKey == "TaskSubject") {
        if (!IsRDOItem(poItem)) item.Set("TaskSubject", Variant(psValue));
        mirror("kxTaskSubject", psValue);
      } else if (psKey == "ToDoTaskOrdinal") {
        WriteTaskDate(poItem, kToDo, d);
        mirror("kxToDoTaskOrdinal", s);
      }
    }
    utils.Cleanup();
  } catch (const Error&) {
    // psValue may already read "0" here if an empty status or colour came in.
    FlagsLog(g, "ItemGeneral.UpdFlagInfo: param: " + psKey + " value = " + psValue);
    if (g.errHandler) {
      std::string none;
      g.errHandler->HandleError("ItemGeneral.UpdFlagInfo", none, 0);
    }
    // The cleanup at the end of the try was skipped by the error, so it is made up for here. The
    // pointer is tested because its absence may be the very error caught.
    if (g.goredUtil) g.goredUtil->utils.Cleanup();
  }
}

// ---------------------------------------------------------------------------
// Reminders

void HasReminderFieldsChanged(SrvGlobals& g, const ol::Object& poItem, bool& pbChanged,
                              std::string& psChangeList, ReminderChanges& pFlags,
                              MirrorWriter* poWriter) {
  // Reminder counterpart of HasFlagFieldsChanged: each difference updates the mirror, sets a flag
  // and adds a name to the list. pbChanged is set to true but not reset, so results of earlier
  // tests survive.
  constexpr const char* kProc = "ItemGeneral.HasReminderFieldsChanged";
  try {
    const auto fldmon = FlagsFolderMonitor(g, kProc);
    const ol::mapi::Message item = FlagsMsg(poItem);
    if (HasDateFieldChanged(g, poItem, item.Get("ReminderTime").ToDate(), "kxReminderTime",
                            poWriter)) {
      pFlags.time = pbChanged = true;
      psChangeList += " ReminderTime";
    }
    auto test_bool = [&](const char* member, const char* mirror, bool& flag) {
      const bool value = item.Get(member).ToBool();
      // Boolean mirrors are read and written with a last argument of 2 and text mirrors with 0.
      // The calls for one mirror must agree on it.
      if (fldmon->GetNamedProp(item, mirror, 2).ToBool() == value) return;
      WriteMirror(*fldmon, item, poWriter, mirror, Variant(value), 2);
      flag = pbChanged = true;
      psChangeList += std::string(" ") + member;
    };
    test_bool("ReminderSet", "kxReminderSet", pFlags.set);
    test_bool("ReminderPlaySound", "kxReminderPlaySound", pFlags.playSound);
    test_bool("ReminderOverrideDefault", "kxReminderOverrideDefault", pFlags.overrideDefault);
    const std::string file = item.Get("ReminderSoundFile").ToString();
    // An emptied file name counts as a change too, and SaveReminderDataToFile then sends it as
    // "@DEL@".
    if (fldmon->GetNamedProp(item, "kxReminderSoundFile", 0).ToString() != file) {
      WriteMirror(*fldmon, item, poWriter, "kxReminderSoundFile", Variant(file), 0);
      pFlags.soundFile = pbChanged = true;
      psChangeList += " ReminderSoundFile";
    }
  } catch (const Error& e) {
    LogAndRaise(g, kProc, poItem, e);
  }
}

void SaveReminderDataToFile(SrvGlobals& g, const ol::Object& poItem, std::string& psData,
                            const ReminderLines& pLines) {
  // Writes the lines chosen in pLines from the item's present values, without comparing or
  // updating mirrors.
  constexpr const char* kProc = "ItemGeneral.SaveReminderDataToFile";
  try {
    const ol::mapi::Message item = FlagsMsg(poItem);
    // These go out as "1" or "0" but ReminderSet as "True" or "False". UpdReminderFields reads
    // both forms through the same Boolean conversion.
    auto one_zero = [&](const char* member) { return item.Get(member).ToBool() ? "1" : "0"; };
    // One switch covers both lines, so a receiver gets the time together with the state and not
    // one without the other.
    if (pLines.timeAndSet) {
      const Date t = item.Get("ReminderTime").ToDate();
      // Sent in GMT, since the receiving computer may be in another time zone; UpdReminderFields
      // converts it to that computer's local time.
      Line(psData, "ReminderTime",
           IsValidDateTime(g, Variant(t)) ? DateText(Utils(g, kProc).LocalToGMT(t)) : "@DEL@");
      Line(psData, "ReminderSet", item.Get("ReminderSet").ToBool() ? "True" : "False");
    }
    if (pLines.playSound) Line(psData, "ReminderPlaySound", one_zero("ReminderPlaySound"));
    if (pLines.overrideDefault)
      Line(psData, "ReminderOverrideDefault", one_zero("ReminderOverrideDefault"));
    if (pLines.soundFile) {
      const std::string file = item.Get("ReminderSoundFile").ToString();
      Line(psData, "ReminderSoundFile", file.empty() ? "@DEL@" : file);
    }
  } catch (const Error& e) {
    LogAndRaise(g, kProc, poItem, e);
  }
}

// Takes the present reminder values as the baseline for HasReminderFieldsChanged. The three
// Booleans are stored whatever their value, the time just when valid and the sound file just when
// named.
void SetReminderFields(SrvGlobals& g, const ol::Object& poItem, MirrorWriter* poWriter) {
  constexpr const char* kProc = "ItemGeneral.SetReminderFields";
  try {
    const auto fldmon = FlagsFolderMonitor(g, kProc);
    const ol::mapi::Message item = FlagsMsg(poItem);
    const Date t = item.Get("ReminderTime").ToDate();
    if (IsValidDateTime(g, Variant(t)))
      WriteMirror(*fldmon, item, poWriter, "kxReminderTime", Variant(DateText(t)), 0);
    // The mirror names are put together from "kx" and the member, and must match those in
    // HasReminderFieldsChanged.
    for (const char* member : {"ReminderSet", "ReminderPlaySound", "ReminderOverrideDefault"})
      WriteMirror(*fldmon, item, poWriter, std::string("kx") + member,
                  Variant(item.Get(member).ToBool()), 2);
    const std::string file = item.Get("ReminderSoundFile").ToString();
    if (!file.empty())
      WriteMirror(*fldmon, item, poWriter, "kxReminderSoundFile", Variant(file), 0);
  } catch (const Error& e) {
    LogAndRaise(g, kProc, poItem, e);
  }
}

void UpdReminderFields(SrvGlobals& g, const ol::Object& poItem, const std::string& psKey,
                       const std::string& psValue) {
  // Applies one received reminder field and brings its mirror into line, so the value isn't taken
  // for a local change later. An unknown key does nothing. Unlike UpdFlagInfo, this one raises its
  // errors to the caller.
  constexpr const char* kProc = "ItemGeneral.UpdReminderFields";
  try {
    const auto fldmon = FlagsFolderMonitor(g, kProc);
    const ol::mapi::Message item = FlagsMsg(poItem);
    if (psKey == "ReminderTime") {
      Date t = Date::NoDate();
      std::string s;
      if (!psValue.empty()) {
        std::string text = psValue;
        // The line carries GMT. It is converted before the comparison below, which uses the local
        // clock.
        t = Utils(g, kProc).GMTToLocal(kxCDate(g, text));
        s = DateText(t);
      }
      // A time already past is ignored, and its mirror with it, so that the two still agree and no
      // reminder is set for a moment gone by.
      if (t > g.machine().clock().Now()) {
        item.Set("ReminderTime", Variant(t));
        fldmon->SetNamedProp(item, "kxReminderTime", Variant(s), 0);
      }
    } else if (psKey == "ReminderSet" || psKey == "ReminderPlaySound" ||
               psKey == "ReminderOverrideDefault") {
      const bool on = Variant(psValue).ToBool();
      item.Set(psKey, Variant(on));
      // Builds the same "kx" name that SetReminderFields uses, so key, member and mirror must keep
      // matching names.
      fldmon->SetNamedProp(item, "kx" + psKey, Variant(on), 2);
    } else if (psKey == "ReminderSoundFile") {
      item.Set("ReminderSoundFile", Variant(psValue));
      fldmon->SetNamedProp(item, "kxReminderSoundFile", Variant(psValue), 0);
    }
  } catch (const Error& e) {
    LogAndRaise(g, kProc, poItem, e);
  }
}

// Switches an item's reminder off without touching the mirrors, so a later
// HasReminderFieldsChanged still compares with the values from before.
void DisableReminders(SrvGlobals& g, const ol::Object& poItem) {
  constexpr const char* kProc = "ItemGeneral.DisableReminders";
  try {
    const ol::mapi::Message item = FlagsMsg(poItem);
    // An appointment's reminder is given in minutes before its start, so that lead is set to 0;
    // other items hold a time of their own, which is set to no date.
    if (IsAppointmentItem(poItem))
      item.Set("ReminderMinutesBeforeStart", Variant(int32_t{0}));
    else
      item.Set("ReminderTime", Variant(Date::NoDate()));
    item.Set("ReminderSet", Variant(false));
    // Makes the item's own reminder settings count instead of the user's defaults.
    item.Set("ReminderOverrideDefault", Variant(true));
  } catch (const Error& e) {
    LogAndRaise(g, kProc, poItem, e);
  }
}

}  // namespace tov::ItemGeneral
