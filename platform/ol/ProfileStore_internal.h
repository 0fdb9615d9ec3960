// What the profile store's files share: the file's page sizes, small
// readers of a property bag, and the parts of one change.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <limits>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/InternalProp.h"
#include "platform/ol/MapiErrors.h"
#include "platform/ol/ProfileStore.h"
#include "platform/ol/SaveHook.h"

namespace tov::ol::store_internal {

// Texts and binary values from this length on are kept in pages of this size.
constexpr size_t kPagedText = 8192;
constexpr size_t kPage = 4096;

inline bool IsUnread(const PropertyBag& bag) {
  const auto flags = Lookup(bag, tag::kMessageFlags);
  return !flags || (flags->value.ToInt32() & kMsgFlagRead) == 0;
}

inline std::string StringOf(const PropertyBag& bag, uint32_t t) {
  const auto v = Lookup(bag, t);
  return v ? v->value.ToString() : std::string();
}

inline bool SameUid(const std::array<uint8_t, 16>& uid, const std::string& bytes, size_t at) {
  for (size_t i = 0; i < uid.size(); ++i)
    if (uid[i] != static_cast<uint8_t>(bytes[at + i])) return false;
  return true;
}

inline bool IsComputed(uint16_t id) {
  return id == PropId(tag::kEntryId) || id == PropId(tag::kCreationTime) ||
         id == PropId(tag::kLastModificationTime);
}

}  // namespace tov::ol::store_internal

namespace tov::ol {

// ---------------------------------------------------------------------------
// Events of one commit: removals, then additions and changes, then the
// folders whose counts or properties changed.

struct ProfileStore::Batch {
  std::vector<StoreEvent> removals, additions;
  std::vector<int64_t> changed;
  void Changed(int64_t folder) {
    if (folder && std::find(changed.begin(), changed.end(), folder) == changed.end())
      changed.push_back(folder);
  }
};

// ---------------------------------------------------------------------------
// One change: a transaction of its own, or a savepoint of the open group.

class ProfileStore::Txn {
 public:
  explicit Txn(ProfileStore& ps) : Txn(ps, ps.EnterChange()) {}
  // A write that any open group may take, even from outside its turn: what
  // uses it is either in that group or, saved from outside, commits the
  // group first.
  struct JoinOpenGroup {};
  Txn(ProfileStore& ps, JoinOpenGroup) : Txn(ps, ps.group_open_ || ps.EnterChange()) {}
  ~Txn() {
    if (!open_) return;
    // What the file holds of a paged text written here is no longer known.
    for (const PropKey& key : ps_.paged_touched_) {
      ps_.paged_.erase(key);
      ps_.group_before_.erase(key);
    }
    ps_.paged_touched_.clear();
    try {
      db_.Exec(grouped_ ? "ROLLBACK TO change; RELEASE change" : "ROLLBACK");
    } catch (const sql::Failure&) {
      // A failed commit may already have rolled back.
    }
  }
  Txn(const Txn&) = delete;
  Txn& operator=(const Txn&) = delete;
  bool grouped() const { return grouped_; }
  void Commit() {
    db_.Exec(grouped_ ? "RELEASE change" : "COMMIT");
    open_ = false;
    ps_.paged_touched_.clear();
    if (!grouped_) ++ps_.disk_commits_;
  }

 private:
  sql::Database& db_;
  ProfileStore& ps_;
  Txn(ProfileStore& ps, bool grouped) : db_(*ps.db_), ps_(ps), grouped_(grouped) {
    db_.Exec(grouped_ ? "SAVEPOINT change" : "BEGIN IMMEDIATE");
  }

  const bool grouped_;
  bool open_ = true;
};

}  // namespace tov::ol
