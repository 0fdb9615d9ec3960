// The classes of items and the property catalogue: every by-name member of
// both views with its storage. Views, Get/Set and the filter parser read
// these tables; an item kind grows by adding rows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Variant.h"

namespace tov::ol {

enum class View { Outlook, Mapi };

struct ClassInfo {
  int32_t number;           // the object model's Class
  std::string_view prefix;  // message class prefix
  std::string_view type_name;
  std::string_view mapi_type_name;
  uint32_t kind;  // one of the Kind bits below
};

// The class of a message class: the row whose prefix it is (case ignored,
// "IPM.Contact.Sales" is a contact), mail for anything else.
const ClassInfo& ClassOf(std::string_view message_class);
// The message class Items.Add gives an item type (0 mail ... 7 list); raises
// 5 for other numbers.
std::string MessageClassOfType(int32_t item_type);

namespace kind {
inline constexpr uint32_t kMail = 1u << 0;
inline constexpr uint32_t kPost = 1u << 1;
inline constexpr uint32_t kAppointment = 1u << 2;
inline constexpr uint32_t kContact = 1u << 3;
inline constexpr uint32_t kTask = 1u << 4;
inline constexpr uint32_t kJournal = 1u << 5;
inline constexpr uint32_t kNote = 1u << 6;
inline constexpr uint32_t kReport = 1u << 7;
inline constexpr uint32_t kRemote = 1u << 8;
inline constexpr uint32_t kMeeting = 1u << 9;
inline constexpr uint32_t kDistList = 1u << 10;
inline constexpr uint32_t kAll = (1u << 11) - 1;
}  // namespace kind

enum class Computed {
  None,
  EntryID,
  CreationTime,
  LastModificationTime,
  UnRead,
  Class,
  // Appointments: Start less ReminderMinutesBeforeStart.
  ReminderTime,
  // The plain text of the RTF body, or a wrapper of the plain body.
  RtfBody,
  // The names of the recipient rows of one type (the tag's upper 16 bits).
  Recipients,
  // 0 single, 1 master, 3 exception.
  RecurrenceState,
  // Contacts: the stored name, else the first, middle and last name.
  FullName,
  // Contacts: an attachment carries the contact-picture flag.
  HasPicture,
  // Lists: the number of member rows.
  MemberCount,
};

struct Member {
  std::string_view name;
  uint32_t kinds;
  // A plain tag, or for a named property the long ID and type (lid << 16 | type).
  uint32_t tag;
  std::string_view set;  // the named property's set; empty for a plain tag
  Computed computed = Computed::None;
  bool read_only = false;
  // A named property by name in `set` (the tag then holds only the type).
  std::string_view prop_name = {};
};

// The member of that name, case ignored; null when there is none.
const Member* FindMember(std::string_view name);
// The member of that name for one kind (Start differs between appointments
// and journal items); null when the kind lacks it.
const Member* FindMember(std::string_view name, uint32_t kind);
// Every member one kind has, in catalogue order, each name once (the
// kind's own row where two rows share a name).
std::vector<const Member*> MembersOf(uint32_t kind);
// The MAPI type of the member's value.
uint16_t TypeOf(const Member& m);
// What a member reads when its property is absent: "", 0, False or the no-date.
Variant DefaultOf(const Member& m);

}  // namespace tov::ol
