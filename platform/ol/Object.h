// Handles: small nullable references to a live object, shared by both
// views. The members common to every item and every folder live here; the
// views add what differs (parents, collections, moves).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Date.h"
#include "platform/core/Variant.h"
#include "platform/ol/Catalogue.h"
#include "platform/ol/ItemMembers.h"
#include "platform/ol/ProfileStore.h"
#include "platform/ol/Restriction.h"

namespace tov::ol {

class Object {
 public:
  Object() = default;

  bool IsNothing() const { return live_ == nullptr; }
  // The view's type name ("MailItem", "RDOMail", "MAPIFolder", "RDOFolder2").
  std::string TypeName() const;
  View view() const { return view_; }
  bool IsFolder() const { return live_ && live_->kind() == RecordKind::Folder; }
  const std::shared_ptr<LiveObject>& live() const { return live_; }

  // The same live object: two handles of one record, in either view.
  friend bool operator==(const Object& a, const Object& b) { return a.live_ == b.live_; }

 protected:
  Object(std::shared_ptr<LiveObject> live, View view) : live_(std::move(live)), view_(view) {}
  // Raises 91 on a nothing handle.
  LiveObject& Checked(const std::string& member) const;

  std::shared_ptr<LiveObject> live_;
  View view_ = View::Outlook;
};

// An item's properties and parts as its reads showed them at one moment
// (unsaved changes included), but the named properties of one set, which
// their owner writes for itself.
class ItemTake {
 public:
  // About how much memory the take holds.
  size_t bytes() const { return bytes_; }

 private:
  friend class ItemBase;
  std::weak_ptr<ProfileStore> store_;
  int store_index_ = -1;
  std::string zone_;
  std::string own_set_;
  PropertyBag props_;
  size_t bytes_ = 0;
};

// Members of every item, in both views. Reads show local time.
class ItemBase : public Object {
 public:
  // What every read of the item but those of the set's own properties
  // rests on now: a later item that matches the take reads as it did then,
  // property and part, in the same time zone. Raises as a read does.
  ItemTake Take(std::string_view own_set) const;
  bool Matches(const ItemTake& take) const;

  std::string EntryID() const;
  std::string Subject() const { return Get("Subject").ToString(); }
  void Subject(const std::string& v) const { Set("Subject", v); }
  std::string Body() const { return Get("Body").ToString(); }
  void Body(const std::string& v) const { Set("Body", v); }
  std::string MessageClass() const { return Get("MessageClass").ToString(); }
  void MessageClass(const std::string& v) const { Set("MessageClass", v); }
  bool UnRead() const { return Get("UnRead").ToBool(); }
  void UnRead(bool v) const { Set("UnRead", v); }
  Date CreationTime() const { return Get("CreationTime").ToDate(); }
  Date LastModificationTime() const { return Get("LastModificationTime").ToDate(); }
  int32_t Sensitivity() const { return Get("Sensitivity").ToInt32(); }
  void Sensitivity(int32_t v) const { Set("Sensitivity", v); }
  bool ReminderSet() const { return Get("ReminderSet").ToBool(); }
  void ReminderSet(bool v) const { Set("ReminderSet", v); }

  // By-name members through the catalogue; 438 for a name the kind lacks, 13
  // for a value that does not convert.
  Variant Get(std::string_view name) const;
  void Set(std::string_view name, const Variant& value) const;

  std::string RTFBody() const { return Get("RTFBody").ToString(); }
  void RTFBody(const std::string& v) const { Set("RTFBody", v); }
  std::string Categories() const { return Get("Categories").ToString(); }
  void Categories(const std::string& v) const { Set("Categories", v); }

  ol::UserProperties UserProperties() const;
  ol::Links Links() const;
  ol::Attachments Attachments() const;
  ol::Recipients Recipients() const;
  // Appointments and tasks: the pattern, a weekly one made when the item
  // has none (it recurs from its next save).
  RecurrencePattern GetRecurrencePattern() const;
  // Flags the item for follow-up (4: no date).
  void MarkAsTask(int32_t interval) const;
  // The item file; 5 for a format other than 3.
  void SaveAs(std::string_view path, int32_t format = kSaveAsMsg) const;
  static constexpr int32_t kSaveAsMsg = 3;

  // Writes the changes in one transaction; nothing when clean. 0x80040109
  // after another program changed the item, 0x8004010A when it is gone.
  void Save() const;
  // Into Deleted Items, or for good from there.
  void Delete() const;

 protected:
  using Object::Object;
  int64_t MoveRecord(const Object& folder, const std::string& member) const;
  int64_t CopyRecord(const std::string& member) const;

 private:
  void SetMember(LiveObject& live, std::string_view name, const Variant& value,
                 const std::string& member) const;
};

// Members of every folder, in both views.
class FolderBase : public Object {
 public:
  std::string EntryID() const;
  std::string StoreID() const;
  std::string Name() const;
  int32_t DefaultItemType() const;
  // "\\" and the store name, then "\" and each name below the IPM root.
  std::string FolderPath() const;

 protected:
  using Object::Object;
  const Record& Folder(const std::string& member) const;
};

namespace detail {

// The tag of a member in the store; 0 for a named property the store has
// not met and create false.
uint32_t MemberTag(ProfileStore& ps, int store, const Member& m, bool create);
// Members whose value is not one stored property (Categories, attendees,
// the appointment's times and reminder, bodies, task state): nullopt or
// false when the generic path applies.
std::optional<Variant> GetSpecial(LiveObject& live, const Member& m, const std::string& member);
bool SetSpecial(LiveObject& live, const Member& m, const Variant& value, View view,
                const std::string& member);
// A contact keeps its subject, full name and file-as in step with its
// names, as Outlook does, each only while it is empty or still what the
// old names gave: taken before a write of one of its name members,
// followed after it. Nothing for other members and other kinds.
struct ContactNames {
  bool follows = false;
  // What the names give, and the full name as it reads.
  std::string full_name, file_as, shown;
};
ContactNames NamesBefore(LiveObject& live, std::string_view name, const std::string& member);
void FollowNames(LiveObject& live, std::string_view name, const ContactNames& before,
                 const std::string& member);

// The stored value of a member (system times in UTC), absent when missing.
std::optional<PropValue> ReadMember(ProfileStore& ps, int store, const Member& m,
                                    const TagReader& read);
bool FilterMatches(ProfileStore& ps, const Record& r, const ItemFilter& filter);

// The contents of one folder (normal or hidden), live or a snapshot.
struct ItemsState {
  std::shared_ptr<ProfileStore> ps;
  int64_t folder = 0;
  RecordKind kind = RecordKind::Item;
  std::shared_ptr<const std::vector<int64_t>> snapshot;  // null: live

  const std::vector<int64_t>& Ids(const std::string& member) const;
  int64_t At(int32_t position, const std::string& member) const;
  // The oldest item with the subject, case ignored; 0 when none.
  int64_t BySubject(std::string_view subject, const std::string& member) const;
  std::shared_ptr<LiveObject> Add(const std::string& message_class,
                                  const std::string& member) const;
  ItemsState Restrict(std::string_view filter, const std::string& member) const;
};

}  // namespace detail
}  // namespace tov::ol

namespace tov::ol {

// Walks a snapshot of record IDs, handing out handles of one view.
template <class H>
class HandleIterator {
 public:
  HandleIterator(std::shared_ptr<ProfileStore> ps, std::shared_ptr<const std::vector<int64_t>> ids,
                 size_t at)
      : ps_(std::move(ps)), ids_(std::move(ids)), at_(at) {}
  H operator*() const { return H::FromLive(ps_->Live((*ids_)[at_])); }
  HandleIterator& operator++() {
    ++at_;
    return *this;
  }
  bool operator==(const HandleIterator& o) const { return at_ == o.at_; }

 private:
  std::shared_ptr<ProfileStore> ps_;
  std::shared_ptr<const std::vector<int64_t>> ids_;
  size_t at_;
};

}  // namespace tov::ol
