// The parts of an item beside its property bag: recipients, user property
// definitions, attachments, links, list members, the recurrence pattern and its
// exceptions. They live in one internal property of the bag, written in the
// item file's own record lines, so saves, copies, moves and the live object
// carry them like any property; by-tag access never sees it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Date.h"
#include "platform/ol/InternalProp.h"
#include "platform/ol/ProfileStore.h"
#include "platform/ol/Props.h"

namespace tov::ol {

struct RecipientRow {
  int32_t type = 1;  // 1 To or required, 2 CC or optional, 3 BCC or resource
  std::string name, address, address_type;
  bool resolved = false;
  friend bool operator==(const RecipientRow&, const RecipientRow&) = default;
};

struct UserPropRow {
  std::string name;
  int32_t type = 1;  // 1 text, 3 number, 5 date, 6 yes/no, 11 integer, 14 currency
  friend bool operator==(const UserPropRow&, const UserPropRow&) = default;
};

struct AttachmentRow {
  int32_t number = 0;
  int32_t method = 1;  // 1 by value, 5 embedded, 6 OLE
  int32_t position = 0;
  std::string file_name, display_name;
  bool picture = false;
  std::string bytes;
  friend bool operator==(const AttachmentRow&, const AttachmentRow&) = default;
};

struct LinkRow {
  std::string name;
  std::string entry_id;  // the contact's, or "" when it is not in this store
  friend bool operator==(const LinkRow&, const LinkRow&) = default;
};

// A distribution-list member: a contact of the store by its entry ID and
// address index (0-2 its e-mail addresses, 3-5 its fax numbers), or a
// one-off without a contact.
struct MemberRow {
  std::string name, address, address_type;
  std::string contact_entry_id;  // "" for a one-off, or a contact not in this store
  int32_t address_index = 0;
  friend bool operator==(const MemberRow&, const MemberRow&) = default;
};

struct RecurrenceRow {
  int32_t recurrence_type = 1;  // 0 daily, 1 weekly, 2 monthly, 3 month-nth, 5 yearly, 6 year-nth
  int32_t interval = 1;
  int32_t day_of_week_mask = 0;
  int32_t day_of_month = 0;
  int32_t instance = 0;
  int32_t month_of_year = 0;
  int32_t occurrences = 0;
  bool no_end_date = true;
  Date pattern_start_date = Date::NoDate();
  Date pattern_end_date = Date::NoDate();
  Date start_time;  // local, the time of day on 30 December 1899
  Date end_time;
  int32_t duration = 0;  // minutes
  bool regenerate = false;
  // Ends after `occurrences` (the end date follows), not on a date.
  bool counted = false;
  // The series' time zone (IANA): the dates and times above are its wall
  // clock. Empty in records written before zones were kept: the zone of
  // the computer that reads them.
  std::string zone;
  friend bool operator==(const RecurrenceRow&, const RecurrenceRow&) = default;
};

struct ExceptionRow {
  Date original_date;  // the series' wall clock
  bool deleted = false;
  // A changed occurrence: its item's prop lines, named properties by name.
  std::vector<std::string> lines;
  friend bool operator==(const ExceptionRow&, const ExceptionRow&) = default;
};

struct ItemParts {
  std::vector<RecipientRow> recipients;
  std::vector<UserPropRow> user_props;
  std::vector<AttachmentRow> attachments;
  std::vector<LinkRow> links;
  std::vector<MemberRow> members;
  std::optional<RecurrenceRow> recurrence;
  std::vector<ExceptionRow> exceptions;

  bool empty() const {
    return recipients.empty() && user_props.empty() && attachments.empty() && links.empty() &&
           members.empty() && !recurrence && exceptions.empty();
  }
};

// The record lines of the parts, in the item file's fixed order; the
// recurrence's end kind only with end_kind (the store's own records).
std::vector<std::string> EncodeParts(const ItemParts& parts, bool end_kind = true);
// Parses record lines (one record per line, exceptions nested); 0x8004011B
// for a line that is no record of the parts.
ItemParts DecodeParts(const std::vector<std::string>& lines, const std::string& member);
// Whether a line starts a record of the parts.
bool IsPartsRecord(std::string_view line);

// The parts of a live object as its handles see them, and their assignment
// (which makes it dirty).
ItemParts ReadParts(LiveObject& live, const std::string& member);
void WriteParts(LiveObject& live, const ItemParts& parts, const std::string& member);

// What every save of an appointment or task writes first: IsRecurring,
// True when the item has a pattern.
void PrepareSave(LiveObject& live, const std::string& member);

}  // namespace tov::ol
