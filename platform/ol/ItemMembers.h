// The collections of an item and its recurrence pattern: user properties,
// links, attachments, recipients, the pattern and its exceptions. Each is a
// handle on the item's live object, so what one assigns every handle of the
// item reads, and the item's Save writes it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Date.h"
#include "platform/core/Variant.h"
#include "platform/ol/ItemParts.h"
#include "platform/ol/ProfileStore.h"

namespace tov::ol {

class Item;
class Object;

// User property types.
inline constexpr int32_t olText = 1;
inline constexpr int32_t olNumber = 3;
inline constexpr int32_t olDateTime = 5;
inline constexpr int32_t olYesNo = 6;
inline constexpr int32_t olInteger = 11;
inline constexpr int32_t olCurrency = 14;

// Shared state of the part handles: the item and, for one row, its position.
class PartHandle {
 public:
  bool IsNothing() const { return live_ == nullptr; }

 protected:
  PartHandle() = default;
  PartHandle(std::shared_ptr<LiveObject> live, int32_t index = 0)
      : live_(std::move(live)), index_(index) {}
  LiveObject& Live(const std::string& member) const;
  ItemParts Parts(const std::string& member) const;
  void Store(const ItemParts& parts, const std::string& member) const;

  std::shared_ptr<LiveObject> live_;
  int32_t index_ = 0;  // 1-based row
};

class UserProperty : public PartHandle {
 public:
  UserProperty() = default;
  UserProperty(std::shared_ptr<LiveObject> live, int32_t index)
      : PartHandle(std::move(live), index) {}
  std::string Name() const;
  int32_t Type() const;
  // Empty, 0, False or the no-date when never set; dates in local time.
  Variant Value() const;
  void Value(const Variant& v) const;
};

class UserProperties : public PartHandle {
 public:
  explicit UserProperties(std::shared_ptr<LiveObject> live) : PartHandle(std::move(live)) {}
  int32_t Count() const;
  // A position from 1 (9 out of range), or a name (case ignored; nothing
  // when absent).
  UserProperty Item(const Variant& index_or_name) const;
  // The one of that name when present, else nothing.
  UserProperty Find(std::string_view name) const;
  // A present name of the same type is handed back; 5 for an unknown type.
  UserProperty Add(const std::string& name, int32_t type, bool add_to_folder_fields = false) const;
  // Removes the definition and its value.
  void Remove(int32_t index) const;
};

class Link : public PartHandle {
 public:
  Link(std::shared_ptr<LiveObject> live, int32_t index) : PartHandle(std::move(live), index) {}
  std::string Name() const;
  // The linked contact; 0x8004010A when it is gone (the link keeps its name).
  ol::Item Item() const;
};

class Links : public PartHandle {
 public:
  explicit Links(std::shared_ptr<LiveObject> live) : PartHandle(std::move(live)) {}
  int32_t Count() const;
  Link Item(int32_t index) const;
  // Named by the contact's FileAs, else its Subject.
  Link Add(const Object& contact) const;
  void Remove(int32_t index) const;
};

class Attachment : public PartHandle {
 public:
  Attachment(std::shared_ptr<LiveObject> live, int32_t index)
      : PartHandle(std::move(live), index) {}
  int32_t Type() const;
  int32_t Position() const;
  // Where the attachment stands in the body; the item's Save keeps it.
  void Position(int32_t value) const;
  std::string FileName() const;
  std::string DisplayName() const;
  // Attachments by value have none.
  std::string PathName() const { return {}; }
  int32_t Size() const;
  void SaveAsFile(std::string_view path) const;
  int32_t Index() const { return index_; }
};

class Attachments : public PartHandle {
 public:
  explicit Attachments(std::shared_ptr<LiveObject> live) : PartHandle(std::move(live)) {}
  int32_t Count() const;
  Attachment Item(int32_t index) const;
  // By value only (type 1): the file's bytes, FileName from the last part of
  // the path, DisplayName the given one or the file name.
  Attachment Add(std::string_view path, int32_t type = 1, int32_t position = 0,
                 const std::string& display_name = {}) const;
};

class Recipient : public PartHandle {
 public:
  Recipient(std::shared_ptr<LiveObject> live, int32_t index) : PartHandle(std::move(live), index) {}
  std::string Name() const;
  std::string Address() const;
  std::string AddressType() const;
  int32_t Type() const;
  void Type(int32_t type) const;
  bool Resolved() const;
  // No address book here: a name that is an address resolves to it.
  bool Resolve() const;
};

class Recipients : public PartHandle {
 public:
  explicit Recipients(std::shared_ptr<LiveObject> live) : PartHandle(std::move(live)) {}
  int32_t Count() const;
  Recipient Item(int32_t index) const;
  // A To (required) row, unresolved.
  Recipient Add(const std::string& name) const;
  void Remove(int32_t index) const;
  bool ResolveAll() const;
};

// A distribution-list member as the MAPI view's member collection shows it.
// Reading its name is a read of its contact's entry, a one-off's of the list
// (Faults on Op::Read).
class ListMember : public PartHandle {
 public:
  ListMember(std::shared_ptr<LiveObject> live, int32_t index)
      : PartHandle(std::move(live), index) {}
  std::string Name() const;
  std::string Address() const;
  std::string AddressType() const;
  // The contact behind the member; nothing for a one-off (and for a
  // contact of another store), 0x8004010A when the contact is gone.
  ol::Item GetContact() const;
};

class ListMembers : public PartHandle {
 public:
  explicit ListMembers(std::shared_ptr<LiveObject> live) : PartHandle(std::move(live)) {}
  int32_t Count() const;
  ListMember Item(int32_t index) const;
  // A contact of the list's store by its address index: 0-2 one of its
  // e-mail addresses (that address's display name, address and type), 3-5
  // its business, home or other fax as "<FullName> (Business Fax)" with the
  // number and type "FAX". 5 for another index.
  ListMember AddContact(const Object& contact, int32_t address_index) const;
  // A member without a contact; the type is "SMTP" or "FAX" (5 otherwise).
  ListMember AddOneOff(const std::string& name, const std::string& address,
                       const std::string& address_type) const;
  void Remove(int32_t index) const;
};

class Exception : public PartHandle {
 public:
  Exception(std::shared_ptr<LiveObject> live, int32_t index) : PartHandle(std::move(live), index) {}
  bool Deleted() const;
  Date OriginalDate() const;
  // The changed occurrence, an item in no folder; 0x8004010F for a deleted one.
  ol::Item AppointmentItem() const;
};

// Read-only: exceptions come from the fixture and from item files.
class Exceptions : public PartHandle {
 public:
  explicit Exceptions(std::shared_ptr<LiveObject> live) : PartHandle(std::move(live)) {}
  int32_t Count() const;
  Exception Item(int32_t index) const;
};

class RecurrencePattern : public PartHandle {
 public:
  using R = RecurrenceRow;
  explicit RecurrencePattern(std::shared_ptr<LiveObject> live) : PartHandle(std::move(live)) {}

  int32_t RecurrenceType() const { return Row().recurrence_type; }
  void RecurrenceType(int32_t v) const;
  int32_t Interval() const { return Row().interval; }
  void Interval(int32_t v) const { Set("Interval", &R::interval, v); }
  int32_t DayOfWeekMask() const { return Row().day_of_week_mask; }
  void DayOfWeekMask(int32_t v) const { Set("DayOfWeekMask", &R::day_of_week_mask, v); }
  int32_t DayOfMonth() const { return Row().day_of_month; }
  void DayOfMonth(int32_t v) const { Set("DayOfMonth", &R::day_of_month, v); }
  int32_t Instance() const { return Row().instance; }
  void Instance(int32_t v) const { Set("Instance", &R::instance, v); }
  int32_t MonthOfYear() const { return Row().month_of_year; }
  void MonthOfYear(int32_t v) const { Set("MonthOfYear", &R::month_of_year, v); }
  // Setting Occurrences or PatternEndDate clears NoEndDate and computes the
  // other one, and so does any change of a counted or dated pattern;
  // NoEndDate True clears both.
  int32_t Occurrences() const { return Row().occurrences; }
  void Occurrences(int32_t v) const;
  bool NoEndDate() const { return Row().no_end_date; }
  void NoEndDate(bool v) const { Set("NoEndDate", &R::no_end_date, v); }
  Date PatternStartDate() const { return Row().pattern_start_date; }
  void PatternStartDate(Date v) const { Set("PatternStartDate", &R::pattern_start_date, v); }
  Date PatternEndDate() const { return Row().pattern_end_date; }
  void PatternEndDate(Date v) const;
  Date StartTime() const { return Row().start_time; }
  void StartTime(Date v) const { Set("StartTime", &R::start_time, v); }
  Date EndTime() const { return Row().end_time; }
  void EndTime(Date v) const { Set("EndTime", &R::end_time, v); }
  int32_t Duration() const { return Row().duration; }
  void Duration(int32_t v) const { Set("Duration", &R::duration, v); }
  bool Regenerate() const { return Row().regenerate; }
  void Regenerate(bool v) const { Set("Regenerate", &R::regenerate, v); }
  ol::Exceptions Exceptions() const { return ol::Exceptions(live_); }
  // Each planned occurrence's start in UTC (exceptions not applied), on the
  // series' own wall clock whatever this computer's zone: at most `limit`.
  std::vector<Date> OccurrenceStartsUtc(int32_t limit = 1000) const;

 private:
  RecurrenceRow Row() const;
  template <class F>
  void Change(const std::string& member, F&& f) const;
  // One field of the pattern changed, by the member of that name.
  void Set(const char* name, int32_t R::*field, int32_t v) const;
  void Set(const char* name, bool R::*field, bool v) const;
  void Set(const char* name, Date R::*field, Date v) const;
};

namespace detail {
// The pattern of the item, made (weekly, from its Start or StartDate) when it
// has none; the item recurs from its next save.
RecurrencePattern PatternOf(const std::shared_ptr<LiveObject>& live);
void ClearPattern(LiveObject& live, const std::string& member);
// The occurrence item of a changed exception, for tests and the fixture:
// the prop lines of an unsaved item's bag.
std::vector<std::string> OccurrenceLines(LiveObject& occurrence, const std::string& member);
}  // namespace detail

}  // namespace tov::ol
