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

// Common {00062008-...} long IDs.
constexpr uint32_t kReminderSet = 0x8503u << 16 | pt::kBoolean;

constexpr Member kMembers[] = {
    {"Subject", kind::kAll, tag::kSubject, {}},
    {"Body", kind::kAll, tag::kBody, {}},
    {"MessageClass", kind::kAll, tag::kMessageClass, {}},
    {"Sensitivity", kind::kAll, tag::kSensitivity, {}},
    {"ReminderSet", kind::kAll, kReminderSet, kPsCommon},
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

uint16_t TypeOf(const Member& m) {
  if (m.computed == Computed::UnRead) return pt::kBoolean;
  if (m.computed == Computed::Class) return pt::kLong;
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
