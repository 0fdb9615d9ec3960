#include "platform/ol/Catalogue.h"

#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/Props.h"

namespace tov::ol {
namespace {

constexpr ClassInfo kMailClass = {43, "IPM.Note", "MailItem", "RDOMail", kind::kMail};
constexpr ClassInfo kClasses[] = {
    {26, "IPM.Appointment", "AppointmentItem", "RDOAppointmentItem", kind::kAppointment},
    {40, "IPM.Contact", "ContactItem", "RDOContactItem", kind::kContact},
    {42, "IPM.Activity", "JournalItem", "RDOJournalItem", kind::kJournal},
    {44, "IPM.StickyNote", "NoteItem", "RDONoteItem", kind::kNote},
    {45, "IPM.Post", "PostItem", "RDOPostItem", kind::kPost},
    {46, "REPORT.", "ReportItem", "RDOReportItem", kind::kReport},
    {47, "IPM.Remote", "RemoteItem", "RDOMail", kind::kRemote},
    {48, "IPM.Task", "TaskItem", "RDOTaskItem", kind::kTask},
    {53, "IPM.Schedule.Meeting", "MeetingItem", "RDOMeetingItem", kind::kMeeting},
    {69, "IPM.DistList", "DistListItem", "RDODistListItem", kind::kDistList},
};

constexpr uint32_t kMailLike = kind::kMail | kind::kPost;

constexpr uint32_t kApp = kind::kAppointment;
constexpr uint32_t kTask = kind::kTask;
constexpr uint32_t kContact = kind::kContact;
constexpr uint32_t kNotTask = kind::kAll & ~kind::kTask;

// A named property by long ID: the ID in the upper 16 bits, the type below.
constexpr uint32_t Lid(uint32_t lid, uint16_t type) { return lid << 16 | type; }

constexpr uint16_t kStr = pt::kString8;
constexpr uint16_t kLong = pt::kLong;
constexpr uint16_t kBool = pt::kBoolean;
constexpr uint16_t kTime = pt::kSysTime;

constexpr Member kMembers[] = {
    {"Subject", kind::kAll, tag::kSubject, {}},
    {"Body", kind::kAll, tag::kBody, {}},
    {"RTFBody", kind::kAll, tag::kRtfBody, {}, Computed::RtfBody},
    {"MessageClass", kind::kAll, tag::kMessageClass, {}},
    {"Sensitivity", kind::kAll, tag::kSensitivity, {}},
    {"Importance", kind::kAll, tag::kImportance, {}},
    {"Categories", kind::kAll, pt::kMvString8, kPsPublicStrings, Computed::None, false, "Keywords"},
    {"Mileage", kind::kAll, Lid(0x8534, kStr), kPsCommon},
    {"BillingInformation", kind::kAll, Lid(0x8535, kStr), kPsCommon},
    {"Companies", kind::kAll, Lid(0x8539, kStr), kPsCommon},
    {"NoAging", kind::kAll, Lid(0x850E, kBool), kPsCommon},
    {"ReminderSet", kind::kAll, Lid(0x8503, kBool), kPsCommon},
    {"ReminderTime", kApp, Lid(0x8502, kTime), kPsCommon, Computed::ReminderTime},
    {"ReminderTime", kind::kAll, Lid(0x8502, kTime), kPsCommon},
    {"ReminderPlaySound", kind::kAll, Lid(0x851E, kBool), kPsCommon},
    {"ReminderOverrideDefault", kind::kAll, Lid(0x851C, kBool), kPsCommon},
    {"ReminderSoundFile", kind::kAll, Lid(0x851F, kStr), kPsCommon},
    {"FlagStatus", kind::kAll, 0x10900003, {}},
    {"FlagCompleteTime", kind::kAll, 0x10910040, {}},
    {"FlagIcon", kind::kAll, 0x10950003, {}},
    {"FlagRequest", kind::kAll, Lid(0x8530, kStr), kPsCommon},
    {"FlagDueBy", kind::kAll, Lid(0x8560, kTime), kPsCommon},
    {"ToDoTaskOrdinal", kind::kAll, Lid(0x85A0, kTime), kPsCommon},
    {"TaskSubject", kind::kAll, Lid(0x85A4, kStr), kPsCommon},
    {"TaskStartDate", kNotTask, Lid(0x8104, kTime), kPsTask},
    {"TaskDueDate", kNotTask, Lid(0x8105, kTime), kPsTask},
    {"ReplyTime", kApp, 0x00300040, {}},
    {"ResponseRequested", kApp, 0x0063000B, {}},
    {"SentOn", kind::kMail | kind::kPost, 0x00390040, {}},
    {"SenderName", kMailLike, tag::kSenderName, {}, Computed::None, true},
    {"ReceivedTime", kMailLike, tag::kDeliveryTime, {}, Computed::None, true},
    {"UnRead", kind::kAll, tag::kMessageFlags, {}, Computed::UnRead},
    {"EntryID", kind::kAll, tag::kEntryId, {}, Computed::EntryID, true},
    {"CreationTime", kind::kAll, tag::kCreationTime, {}, Computed::CreationTime, true},
    {"LastModificationTime",
     kind::kAll,
     tag::kLastModificationTime,
     {},
     Computed::LastModificationTime,
     true},
    {"Class", kind::kAll, 0x00000003, {}, Computed::Class, true},

    // Appointments.
    {"Start", kApp, Lid(0x820D, kTime), kPsAppointment},
    {"End", kApp, Lid(0x820E, kTime), kPsAppointment},
    {"Location", kApp, Lid(0x8208, kStr), kPsAppointment},
    {"IsRecurring", kApp, Lid(0x8223, kBool), kPsAppointment, Computed::None, true},
    {"LabelColor", kApp, Lid(0x8214, kLong), kPsAppointment},
    {"AllDayEvent", kApp, Lid(0x8215, kBool), kPsAppointment},
    {"BusyStatus", kApp, Lid(0x8205, kLong), kPsAppointment},
    {"MeetingStatus", kApp, Lid(0x8217, kLong), kPsAppointment},
    {"RecurrenceState", kApp, Lid(0x8232, kLong), kPsAppointment, Computed::RecurrenceState, true},
    {"Organizer", kApp, Lid(0x8250, kStr), kPsAppointment},
    {"IsOnlineMeeting", kApp, Lid(0x8240, kBool), kPsAppointment},
    {"NetMeetingType", kApp, Lid(0x8241, kLong), kPsAppointment},
    {"NetMeetingServer", kApp, Lid(0x8242, kStr), kPsAppointment},
    {"NetMeetingOrganizerAlias", kApp, Lid(0x8243, kStr), kPsAppointment},
    {"NetMeetingAutoStart", kApp, Lid(0x8244, kBool), kPsAppointment},
    {"ConferenceServerAllowExternal", kApp, Lid(0x8246, kBool), kPsAppointment},
    {"NetMeetingDocPathName", kApp, Lid(0x8247, kStr), kPsAppointment},
    {"NetShowURL", kApp, Lid(0x8248, kStr), kPsAppointment},
    {"ConferenceServerPassword", kApp, Lid(0x8249, kStr), kPsAppointment},
    {"ReminderMinutesBeforeStart", kApp | kTask, Lid(0x8501, kLong), kPsCommon},
    {"RequiredAttendees", kApp, 1u << 16 | kStr, {}, Computed::Recipients},
    {"OptionalAttendees", kApp, 2u << 16 | kStr, {}, Computed::Recipients},
    {"Resources", kApp, 3u << 16 | kStr, {}, Computed::Recipients},

    // Tasks.
    {"Status", kTask, Lid(0x8101, kLong), kPsTask},
    {"PercentComplete", kTask, Lid(0x8102, kLong), kPsTask},
    {"TeamTask", kTask, Lid(0x8103, kBool), kPsTask},
    {"StartDate", kTask, Lid(0x8104, kTime), kPsTask},
    {"DueDate", kTask, Lid(0x8105, kTime), kPsTask},
    {"DateCompleted", kTask, Lid(0x810F, kTime), kPsTask},
    {"ActualWork", kTask, Lid(0x8110, kLong), kPsTask},
    {"TotalWork", kTask, Lid(0x8111, kLong), kPsTask},
    {"Complete", kTask, Lid(0x811C, kBool), kPsTask},
    {"Owner", kTask, Lid(0x811F, kStr), kPsTask},
    {"IsRecurring", kTask, Lid(0x8126, kBool), kPsTask, Computed::None, true},
    {"Role", kTask, Lid(0x8127, kStr), kPsTask},
    {"DelegationState", kTask, Lid(0x812A, kLong), kPsTask},
    {"CardData", kTask, Lid(0x812B, kStr), kPsTask},
    {"StatusOnCompletionRecipients", kTask, Lid(0x812D, kStr), kPsTask},
    {"StatusUpdateRecipients", kTask, Lid(0x812E, kStr), kPsTask},
    {"ContactNames", kTask | kind::kJournal, Lid(0x853A, kStr), kPsCommon},

    // Contacts, as far as calendars and tasks read them.
    {"FirstName", kContact, 0x3A06001E, {}},
    {"LastName", kContact, 0x3A11001E, {}},
    {"CompanyName", kContact, 0x3A16001E, {}},
    {"Anniversary", kContact, 0x3A410040, {}},
    {"Birthday", kContact, 0x3A420040, {}},
    {"FileAs", kContact, Lid(0x8005, kStr), kPsAddress},
    {"Email1Address", kContact, Lid(0x8083, kStr), kPsAddress},
    {"Email2Address", kContact, Lid(0x8093, kStr), kPsAddress},
    {"Email3Address", kContact, Lid(0x80A3, kStr), kPsAddress},

    // Notes.
    {"Color", kind::kNote, Lid(0x8B00, kLong), kPsNote},

    // Journal entries.
    {"Type", kind::kJournal, Lid(0x8700, kStr), kPsLog},
    {"Start", kind::kJournal, Lid(0x8706, kTime), kPsLog},
    {"Duration", kind::kJournal, Lid(0x8707, kLong), kPsLog},
    {"End", kind::kJournal, Lid(0x8708, kTime), kPsLog},
};

bool StartsWithFolded(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return os::text::EqualsFolded(text.substr(0, prefix.size()), prefix);
}

}  // namespace

const ClassInfo& ClassOf(std::string_view message_class) {
  for (const auto& c : kClasses) {
    if (!StartsWithFolded(message_class, c.prefix)) continue;
    // A prefix ending in "." already marks the boundary.
    if (c.prefix.back() == '.' || message_class.size() == c.prefix.size() ||
        message_class[c.prefix.size()] == '.')
      return c;
  }
  return kMailClass;
}

std::string MessageClassOfType(int32_t item_type) {
  switch (item_type) {
    case 0:
      return "IPM.Note";
    case 1:
      return "IPM.Appointment";
    case 2:
      return "IPM.Contact";
    case 3:
      return "IPM.Task";
    case 4:
      return "IPM.Activity";
    case 5:
      return "IPM.StickyNote";
    case 6:
      return "IPM.Post";
    case 7:
      return "IPM.DistList";
    default:
      Raise(err::kInvalidCall, "ol.Items.Add");
  }
}

const Member* FindMember(std::string_view name) {
  for (const auto& m : kMembers)
    if (os::text::EqualsFolded(m.name, name)) return &m;
  return nullptr;
}

const Member* FindMember(std::string_view name, uint32_t kind) {
  for (const auto& m : kMembers)
    if ((m.kinds & kind) && os::text::EqualsFolded(m.name, name)) return &m;
  return nullptr;
}

uint16_t TypeOf(const Member& m) {
  if (m.computed == Computed::UnRead) return pt::kBoolean;
  if (m.computed == Computed::Class) return pt::kLong;
  if (m.computed == Computed::RecurrenceState) return pt::kLong;
  return PropType(m.tag);
}

Variant DefaultOf(const Member& m) {
  switch (TypeOf(m)) {
    case pt::kShort:
      return int16_t{0};
    case pt::kLong:
      return int32_t{0};
    case pt::kDouble:
    case pt::kCurrency:
      return 0.0;
    case pt::kBoolean:
      return false;
    case pt::kAppTime:
    case pt::kSysTime:
      return Date::NoDate();
    default:
      return std::string();
  }
}

}  // namespace tov::ol
