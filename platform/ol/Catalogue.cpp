/*
 * Maps message classes to item kinds and property names to their storage, from two constant
 * tables. A caller typically takes the kind bit from the row ClassOf picks and passes it to
 * FindMember, which returns a pointer to a catalogue row; TypeOf and DefaultOf then read that row
 * to tell the value's type and its value when absent. Name lookups share one hash index, built on
 * the first lookup and constant afterwards, with a walk of the table for names that are not ASCII.
 * Row order matters throughout: where rows share a name, the first that fits the kind wins.
 */
#include "platform/ol/Catalogue.h"

#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/Props.h"

namespace tov::ol {
namespace {

// Kept out of the table below because it is the fallback: "IPM.Note" itself matches no row there
// and reaches this entry the same way an unknown class does.
constexpr ClassInfo kMailClass = {43, "IPM.Note", "MailItem", "RDOMail", kind::kMail};
// ClassOf takes the first row that matches. At present no prefix here is a dotted extension of
// another, so the order is free; a more specific class, such as one below IPM.Contact, would have
// to stand before the shorter prefix. Prefixes must not be empty, since ClassOf looks at their
// last character.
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

// Reports, remote items and meeting items are outside this mask, so looking up SenderName or To
// for those kinds finds nothing.
constexpr uint32_t kMailLike = kind::kMail | kind::kPost;

constexpr uint32_t kApp = kind::kAppointment;
constexpr uint32_t kTask = kind::kTask;
constexpr uint32_t kContact = kind::kContact;
// All eleven kind bits but the task bit: 0x7FF without 0x010 is 0x7EF. TaskStartDate and
// TaskDueDate use it because a task exposes the same two properties, 0x8104 and 0x8105, as
// StartDate and DueDate.
constexpr uint32_t kNotTask = kind::kAll & ~kind::kTask;

// A named property by long ID: the ID in the upper 16 bits, the type below.
constexpr uint32_t Lid(uint32_t lid, uint16_t type) { return lid << 16 | type; }

// Short names for the type half of a tag. With Lid they make a full tag: Lid(0x8534, kStr) is
// 0x8534001E, the same layout as a plain tag such as 0x3A06001E for FirstName.
constexpr uint16_t kStr = pt::kString8;
constexpr uint16_t kLong = pt::kLong;
constexpr uint16_t kBool = pt::kBoolean;
constexpr uint16_t kTime = pt::kSysTime;

// Rows that share a name are told apart by kind, and the earlier one wins where both fit.
// ReminderTime relies on this: the computed appointment row must stay ahead of the row for all
// kinds, or appointments would get the stored value. Some tags are not property tags: Recipients
// rows hold a recipient type in the upper half (To is 1, CC is 2, BCC is 3), Class holds only a
// type, and Categories holds only a type because its property is found by the name "Keywords".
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
    {"To", kMailLike, 1u << 16 | kStr, {}, Computed::Recipients},
    {"CC", kMailLike, 2u << 16 | kStr, {}, Computed::Recipients},
    {"BCC", kMailLike, 3u << 16 | kStr, {}, Computed::Recipients},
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

    // Contacts. Tags the engine never names are ours, in the Address set
    // from 0x8C00.
    {"FirstName", kContact, 0x3A06001E, {}},
    {"LastName", kContact, 0x3A11001E, {}},
    {"CompanyName", kContact, 0x3A16001E, {}},
    {"Anniversary", kContact, 0x3A410040, {}},
    {"Birthday", kContact, 0x3A420040, {}},
    {"FileAs", kContact, Lid(0x8005, kStr), kPsAddress},
    {"Email1Address", kContact, Lid(0x8083, kStr), kPsAddress},
    {"Email2Address", kContact, Lid(0x8093, kStr), kPsAddress},
    {"Email3Address", kContact, Lid(0x80A3, kStr), kPsAddress},
    {"Email1AddressType", kContact, Lid(0x8082, kStr), kPsAddress},
    {"Email2AddressType", kContact, Lid(0x8092, kStr), kPsAddress},
    {"Email3AddressType", kContact, Lid(0x80A2, kStr), kPsAddress},
    {"Email1DisplayName", kContact, Lid(0x8080, kStr), kPsAddress},
    {"Email2DisplayName", kContact, Lid(0x8090, kStr), kPsAddress},
    {"Email3DisplayName", kContact, Lid(0x80A0, kStr), kPsAddress},
    {"IMAddress", kContact, Lid(0x8062, kStr), kPsAddress},
    {"NetMeetingServer", kContact, Lid(0x8C80, kStr), kPsAddress},
    // 0 unspecified, 1 female, 2 male.
    {"Gender", kContact, Lid(0x8C81, kLong), kPsAddress},
    // 0 none, 1 home, 2 business, 3 other.
    {"SelectedMailingAddress", kContact, Lid(0x8022, kLong), kPsAddress},
    // As stored, or the first, middle and last name when never set.
    {"FullName", kContact, Lid(0x8C82, kStr), kPsAddress, Computed::FullName},
    // An attachment with the contact-picture flag.
    {"HasPicture", kContact, Lid(0x8015, kBool), kPsAddress, Computed::HasPicture, true},
    // A list's name is its subject, as Outlook keeps them in step.
    {"DLName", kind::kDistList, tag::kSubject, {}},
    {"MemberCount", kind::kDistList, Lid(0x8055, kLong), kPsAddress, Computed::MemberCount, true},
    {"BusinessAddressCity", kContact, Lid(0x8C00, kStr), kPsAddress},
    {"BusinessAddressCountry", kContact, Lid(0x8C01, kStr), kPsAddress},
    {"BusinessAddressPostalCode", kContact, Lid(0x8C02, kStr), kPsAddress},
    {"BusinessAddressPostOfficeBox", kContact, Lid(0x8C03, kStr), kPsAddress},
    {"BusinessAddressState", kContact, Lid(0x8C04, kStr), kPsAddress},
    {"BusinessAddressStreet", kContact, Lid(0x8C05, kStr), kPsAddress},
    {"MiddleName", kContact, Lid(0x8C06, kStr), kPsAddress},
    {"Suffix", kContact, Lid(0x8C07, kStr), kPsAddress},
    {"Title", kContact, Lid(0x8C08, kStr), kPsAddress},
    {"AssistantName", kContact, Lid(0x8C09, kStr), kPsAddress},
    {"AssistantTelephoneNumber", kContact, Lid(0x8C0A, kStr), kPsAddress},
    {"Business2TelephoneNumber", kContact, Lid(0x8C0B, kStr), kPsAddress},
    {"BusinessFaxNumber", kContact, Lid(0x8C0C, kStr), kPsAddress},
    {"BusinessHomePage", kContact, Lid(0x8C0D, kStr), kPsAddress},
    {"BusinessTelephoneNumber", kContact, Lid(0x8C0E, kStr), kPsAddress},
    {"CallbackTelephoneNumber", kContact, Lid(0x8C0F, kStr), kPsAddress},
    {"CarTelephoneNumber", kContact, Lid(0x8C10, kStr), kPsAddress},
    {"Children", kContact, Lid(0x8C11, kStr), kPsAddress},
    {"CompanyMainTelephoneNumber", kContact, Lid(0x8C12, kStr), kPsAddress},
    {"ComputerNetworkName", kContact, Lid(0x8C13, kStr), kPsAddress},
    {"CustomerID", kContact, Lid(0x8C14, kStr), kPsAddress},
    {"Department", kContact, Lid(0x8C15, kStr), kPsAddress},
    {"FTPSite", kContact, Lid(0x8C16, kStr), kPsAddress},
    {"GovernmentIDNumber", kContact, Lid(0x8C17, kStr), kPsAddress},
    {"Hobby", kContact, Lid(0x8C18, kStr), kPsAddress},
    {"Home2TelephoneNumber", kContact, Lid(0x8C19, kStr), kPsAddress},
    {"HomeAddressCity", kContact, Lid(0x8C1A, kStr), kPsAddress},
    {"HomeAddressCountry", kContact, Lid(0x8C1B, kStr), kPsAddress},
    {"HomeAddressPostalCode", kContact, Lid(0x8C1C, kStr), kPsAddress},
    {"HomeAddressPostOfficeBox", kContact, Lid(0x8C1D, kStr), kPsAddress},
    {"HomeAddressStreet", kContact, Lid(0x8C1E, kStr), kPsAddress},
    {"HomeAddressState", kContact, Lid(0x8C1F, kStr), kPsAddress},
    {"HomeFaxNumber", kContact, Lid(0x8C20, kStr), kPsAddress},
    {"HomeTelephoneNumber", kContact, Lid(0x8C21, kStr), kPsAddress},
    {"InternetFreeBusyAddress", kContact, Lid(0x8C22, kStr), kPsAddress},
    {"ISDNNumber", kContact, Lid(0x8C23, kStr), kPsAddress},
    {"JobTitle", kContact, Lid(0x8C24, kStr), kPsAddress},
    {"Language", kContact, Lid(0x8C25, kStr), kPsAddress},
    {"MailingAddressCity", kContact, Lid(0x8C26, kStr), kPsAddress},
    {"MailingAddressCountry", kContact, Lid(0x8C27, kStr), kPsAddress},
    {"MailingAddressPostalCode", kContact, Lid(0x8C28, kStr), kPsAddress},
    {"MailingAddressPostOfficeBox", kContact, Lid(0x8C29, kStr), kPsAddress},
    {"MailingAddressState", kContact, Lid(0x8C2A, kStr), kPsAddress},
    {"MailingAddressStreet", kContact, Lid(0x8C2B, kStr), kPsAddress},
    {"ManagerName", kContact, Lid(0x8C2C, kStr), kPsAddress},
    {"MobileTelephoneNumber", kContact, Lid(0x8C2D, kStr), kPsAddress},
    {"NetMeetingAlias", kContact, Lid(0x8C2E, kStr), kPsAddress},
    {"NickName", kContact, Lid(0x8C2F, kStr), kPsAddress},
    {"OfficeLocation", kContact, Lid(0x8C30, kStr), kPsAddress},
    {"OrganizationalIDNumber", kContact, Lid(0x8C31, kStr), kPsAddress},
    {"OtherAddressCity", kContact, Lid(0x8C32, kStr), kPsAddress},
    {"OtherAddressCountry", kContact, Lid(0x8C33, kStr), kPsAddress},
    {"OtherAddressPostalCode", kContact, Lid(0x8C34, kStr), kPsAddress},
    {"OtherAddressPostOfficeBox", kContact, Lid(0x8C35, kStr), kPsAddress},
    {"OtherAddressState", kContact, Lid(0x8C36, kStr), kPsAddress},
    {"OtherAddressStreet", kContact, Lid(0x8C37, kStr), kPsAddress},
    {"OtherFaxNumber", kContact, Lid(0x8C38, kStr), kPsAddress},
    {"OtherTelephoneNumber", kContact, Lid(0x8C39, kStr), kPsAddress},
    {"PagerNumber", kContact, Lid(0x8C3A, kStr), kPsAddress},
    {"PersonalHomePage", kContact, Lid(0x8C3B, kStr), kPsAddress},
    {"PrimaryTelephoneNumber", kContact, Lid(0x8C3C, kStr), kPsAddress},
    {"Profession", kContact, Lid(0x8C3D, kStr), kPsAddress},
    {"RadioTelephoneNumber", kContact, Lid(0x8C3E, kStr), kPsAddress},
    {"ReferredBy", kContact, Lid(0x8C3F, kStr), kPsAddress},
    {"Spouse", kContact, Lid(0x8C40, kStr), kPsAddress},
    {"TelexNumber", kContact, Lid(0x8C41, kStr), kPsAddress},
    {"TTYTDDTelephoneNumber", kContact, Lid(0x8C42, kStr), kPsAddress},
    {"User1", kContact, Lid(0x8C43, kStr), kPsAddress},
    {"User2", kContact, Lid(0x8C44, kStr), kPsAddress},
    {"User3", kContact, Lid(0x8C45, kStr), kPsAddress},
    {"User4", kContact, Lid(0x8C46, kStr), kPsAddress},
    {"UserCertificate", kContact, Lid(0x8C47, kStr), kPsAddress},
    {"WebPage", kContact, Lid(0x8C48, kStr), kPsAddress},
    {"YomiCompanyName", kContact, Lid(0x8C49, kStr), kPsAddress},
    {"YomiFirstName", kContact, Lid(0x8C4A, kStr), kPsAddress},
    {"YomiLastName", kContact, Lid(0x8C4B, kStr), kPsAddress},
    {"BusinessCardLayoutXml", kContact, Lid(0x8C4C, kStr), kPsAddress},

    // Notes.
    {"Color", kind::kNote, Lid(0x8B00, kLong), kPsNote},

    // Journal entries.
    {"Type", kind::kJournal, Lid(0x8700, kStr), kPsLog},
    {"Start", kind::kJournal, Lid(0x8706, kTime), kPsLog},
    {"Duration", kind::kJournal, Lid(0x8707, kLong), kPsLog},
    {"End", kind::kJournal, Lid(0x8708, kTime), kPsLog},
};

// A true result promises that text is at least as long as prefix, which ClassOf relies on when it
// looks at the character after the prefix.
bool StartsWithFolded(std::string_view text, std::string_view prefix) {
  // Rejects short text up front, because substr would quietly cut the count down to what is there
  // instead of failing.
  if (text.size() < prefix.size()) return false;
  return os::text::EqualsFolded(text.substr(0, prefix.size()), prefix);
}

}  // namespace

// A prefix counts only when it ends at a dot or at the end of the text. "IPM.Task.Sales" is a
// task, but "IPM.Tasks" has an "s" after the prefix and falls through to mail.
// "REPORT.IPM.Note.NDR" matches at once, as its prefix brings its own dot. An empty class is mail.
// The result refers to a constant table row, so it stays valid for the whole run.
const ClassInfo& ClassOf(std::string_view message_class) {
  for (const auto& c : kClasses) {
    // The tests that follow must come after this one and in their order: once the prefix matches
    // and the lengths differ, message_class is longer than the prefix, so the index
    // c.prefix.size() is in range.
    if (!StartsWithFolded(message_class, c.prefix)) continue;
    // A prefix ending in "." already marks the boundary.
    if (c.prefix.back() == '.' || message_class.size() == c.prefix.size() ||
        message_class[c.prefix.size()] == '.')
      return c;
  }
  return kMailClass;
}

// Each string returned here leads ClassOf back to the matching kind; type 0 does so through the
// mail fallback, the others through their rows. A new item type needs a case here as well as a
// class row.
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
      // No return follows, so this branch depends on Raise leaving by an exception or otherwise
      // not coming back.
      Raise(err::kInvalidCall, "ol.Items.Add");
  }
}

namespace {

// Decides whether a name may use the index. An empty name passes, and the index then simply has no
// entry for it.
bool IsAsciiName(std::string_view s) {
  // The cast is needed where char is signed: a byte such as 0xC3 would be negative there and never
  // compare as 0x80 or above.
  for (const char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Folds A to Z only and ignores the locale, so the hash and the equality below give the same
// answer whatever locale the process sets. Other bytes pass unchanged.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Must fold exactly as FoldedNameEqual does. If "Subject" and "SUBJECT" compared equal but hashed
// apart, a lookup could search the wrong bucket and miss.
struct FoldedNameHash {
  size_t operator()(std::string_view s) const {
    // The FNV-1a start value and, in the loop, its prime. The multiplication is meant to wrap,
    // which is well defined for the unsigned size_t.
    size_t h = 14695981039346656037ull;
    // The cast keeps a negative char from being sign-extended into the upper bits of the hash.
    for (const char c : s) h = (h ^ static_cast<unsigned char>(LowerAscii(c))) * 1099511628211ull;
    return h;
  }
};

// The length test comes first because the loop indexes both views by the length of a alone.
struct FoldedNameEqual {
  bool operator()(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
  }
};

using MemberIndex = std::unordered_map<std::string_view, std::vector<const Member*>, FoldedNameHash,
                                       FoldedNameEqual>;

// Members are looked up by name for every property an item reads or
// writes: the table is indexed once by its ASCII-folded names, each name's
// members in table order. Null when a name is not ASCII (it could fold in
// ways the index does not know); the lookups then walk the table.
const MemberIndex* IndexOfMembers() {
  // A function-local static is initialised once, on the first call, even when several threads
  // arrive together. Nothing changes the index later, so lookups need no lock. Keys and pointers
  // refer to kMembers and its string literals, which outlive it.
  static const std::unique_ptr<const MemberIndex> index = [] {
    auto built = std::make_unique<MemberIndex>();
    for (const auto& m : kMembers) {
      // Gives up the whole index, not just this row: FirstMemberOf treats a miss as final, so a
      // partly filled index would hide the rows left out.
      if (!IsAsciiName(m.name)) return std::unique_ptr<MemberIndex>();
      (*built)[m.name].push_back(&m);
    }
    return built;
  }();
  return index.get();
}

// Any kind's member when `kind` is null.
const Member* FirstMemberOf(std::string_view name, const uint32_t* kind) {
  const MemberIndex* index = IndexOfMembers();
  // Both sides must be ASCII: a null index means some catalogue name is not, and the second test
  // checks the name asked for. Otherwise the full table walk below decides.
  if (index && IsAsciiName(name)) {
    const auto hit = index->find(name);
    // A miss is final, with no walk afterwards, since a non-null index holds every row.
    if (hit == index->end()) return nullptr;
    // Tries the rows of that name in table order. For "Start" and a journal item, the appointment
    // row fails the mask and the journal row is returned. If no row fits the kind, the answer is
    // null even though the name exists.
    for (const Member* m : hit->second)
      if (!kind || (m->kinds & *kind)) return m;
    return nullptr;
  }
  // Keeps the same first-row-wins rule as the index path, so both paths pick the same row among
  // those sharing a name.
  for (const auto& m : kMembers)
    if ((!kind || (m.kinds & *kind)) && os::text::EqualsFolded(m.name, name)) return &m;
  return nullptr;
}

}  // namespace

// With no kind to choose by, a shared name gives its earliest row: "Start" and "IsRecurring" yield
// the appointment rows, and "ReminderTime" the computed one. Use the overload with a kind where
// the storage matters.
const Member* FindMember(std::string_view name) { return FirstMemberOf(name, nullptr); }

// The kind is a bit mask: a row fits when it shares at least one bit, and a kind of 0 fits
// nothing. The address passed on is needed only during the call.
const Member* FindMember(std::string_view name, uint32_t kind) {
  return FirstMemberOf(name, &kind);
}

// The pointers refer to the constant table and are not owned by the caller. A kind of 0 gives an
// empty list.
std::vector<const Member*> MembersOf(uint32_t kind) {
  std::vector<const Member*> out;
  // The second test drops shadowed rows by asking whether a lookup would return this very row. For
  // appointments both ReminderTime rows pass the mask, but FindMember returns the first, so the
  // second is skipped; for tasks the first fails the mask and the second is kept. Comparing
  // addresses needs m to be a reference into kMembers, not a copy.
  for (const auto& m : kMembers)
    if ((m.kinds & kind) && FindMember(m.name, kind) == &m) out.push_back(&m);
  return out;
}

// Gives the type of the value a reader sees, which can differ from the stored one. DefaultOf
// switches on this result, so a computed member whose value type is not the one in its tag needs a
// line here.
uint16_t TypeOf(const Member& m) {
  // The row's tag names the message flags, a whole set of bits, while the member itself is a
  // single yes or no.
  if (m.computed == Computed::UnRead) return pt::kBoolean;
  if (m.computed == Computed::Class) return pt::kLong;
  if (m.computed == Computed::RecurrenceState) return pt::kLong;
  if (m.computed == Computed::HasPicture) return pt::kBoolean;
  if (m.computed == Computed::MemberCount) return pt::kLong;
  // Also serves the remaining computed members: To has the tag 0x0001001E, whose low half makes it
  // a string although the upper half is a recipient type.
  return PropType(m.tag);
}

// Works from the type alone, so a computed member gets a default that fits its computed value:
// UnRead gives False, not a number.
Variant DefaultOf(const Member& m) {
  switch (TypeOf(m)) {
    case pt::kShort:
      // The explicit width keeps the short and long cases distinct; a bare 0 would be an int in
      // both.
      return int16_t{0};
    case pt::kLong:
      return int32_t{0};
    case pt::kDouble:
    // Currency shares the floating-point zero with double.
    case pt::kCurrency:
      return 0.0;
    case pt::kBoolean:
      return false;
    case pt::kAppTime:
    case pt::kSysTime:
      return Date::NoDate();
    // Takes strings and the types without a case of their own, among them the multi-valued string
    // of Categories, which therefore reads as an empty string rather than an empty list.
    default:
      return std::string();
  }
}

}  // namespace tov::ol
