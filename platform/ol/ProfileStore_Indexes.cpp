// The profile store's folder indexes: kept up with the change log, they tell
// which items of a folder can hold a search's terms without reading them all.
#include "platform/ol/ProfileStore_internal.h"

namespace tov::ol {

using namespace store_internal;

// ---------------------------------------------------------------------------
// Indexes

namespace {
// Marks are unique in the process: one taken from another store, or from an
// index built again, never equals a later one.
uint64_t NextIndexMark() {
  static std::atomic<uint64_t> last{0};
  return ++last;
}
}  // namespace

void ProfileStore::LogChange(int64_t id) {
  if (text_indexes_.empty() && !log_places_given_) {
    ++log_era_;
    return;
  }
  // A save writes many properties of one record: it is logged once, unless
  // an index has read the log since.
  if (!log_tail_read_ && !change_log_.empty() && change_log_.back() == id) return;
  log_tail_read_ = false;
  // A log longer than the folders it serves costs more than reading them;
  // its length grows with the store's, so that reading them again costs
  // no more than the changes that led to it.
  if (change_log_.size() >= std::max<size_t>(200000, 4 * records_.size())) {
    change_log_.clear();
    ++log_era_;
    for (auto& [key, index] : text_indexes_) index.built = false;
  }
  change_log_.push_back(id);
}

ProfileStore::LogPlace ProfileStore::ChangeLogPlace() const {
  log_places_given_ = true;
  log_tail_read_ = true;
  return {log_era_, change_log_.size()};
}

std::optional<std::vector<int64_t>> ProfileStore::ChangedSince(const LogPlace& place) const {
  if (place.era != log_era_ || place.at > change_log_.size()) return std::nullopt;
  log_tail_read_ = true;
  return std::vector<int64_t>(change_log_.begin() + static_cast<std::ptrdiff_t>(place.at),
                              change_log_.end());
}

std::optional<std::vector<int64_t>> ProfileStore::TextMatches(int64_t folder, bool hidden,
                                                              uint32_t tag,
                                                              const std::string& folded) const {
  std::optional<std::vector<int64_t>> hits = IndexHits(folder, hidden, tag, folded);
  if (!hits) return std::nullopt;
  return InFolderOrder(folder, hidden, *hits);
}

std::optional<std::string> ProfileStore::IndexKey(const PropValue& value) {
  if (value.type == pt::kString8 || value.type == pt::kUnicode)
    return os::text::Fold(value.value.ToString());
  // Times compare by their exact value; the leading byte keeps them apart
  // from any text.
  if (value.type == pt::kSysTime) {
    const double at = value.value.ToDouble() + 0.0;  // -0 and 0 are one time
    return "\x01" + std::to_string(std::bit_cast<uint64_t>(at));
  }
  if (value.type == pt::kBoolean) return std::string("\x03") + (value.value.ToBool() ? "1" : "0");
  // A long (a note's colour) by its value; a leading byte of its own.
  if (value.type == pt::kLong) {
    const double n = value.value.ToDouble() + 0.0;
    return "\x02" + std::to_string(std::bit_cast<uint64_t>(n));
  }
  return std::nullopt;
}

ProfileStore::TextIndex& ProfileStore::UpToDate(int64_t folder, bool hidden, uint32_t tag) const {
  TextIndex& index = text_indexes_[{folder, hidden, tag}];
  const Record* f = Find(folder);
  if (!f) {
    index = TextIndex{};
    index.log_pos = change_log_.size();
    index.usable = false;
    return index;
  }
  const std::vector<int64_t>& members = hidden ? f->hidden : f->items;
  const RecordKind kind = hidden ? RecordKind::Hidden : RecordKind::Item;
  // The record's entry as it stands now, in arrival order (the folder's
  // order: a changed item keeps its place); false when it holds the
  // property as a kind without a key.
  const auto add = [&](const Record& r, bool last) {
    const auto v = ReadTag(r, tag);
    if (!v) {
      index.absent.insert(r.id);
      return true;
    }
    std::optional<std::string> k = IndexKey(*v);
    // Only a tag of the long type holds longs alone: under a tag of no type
    // a text's equality may hold for a long, which a key of its own would
    // miss. So for a yes or no.
    if (!k || (v->type == pt::kLong && PropType(tag) != pt::kLong) ||
        (v->type == pt::kBoolean && PropType(tag) != pt::kBoolean))
      return false;
    std::vector<int64_t>& list = index.ids[*k];
    const auto arrival_of = [&](int64_t id) {
      const Record* other = Find(id);
      return other ? other->arrival : 0;
    };
    if (last || list.empty() || arrival_of(list.back()) < r.arrival)
      list.push_back(r.id);
    else
      list.insert(std::partition_point(list.begin(), list.end(),
                                       [&](int64_t id) { return arrival_of(id) < r.arrival; }),
                  r.id);
    TextIndex::Held held{std::hash<std::string>{}(v->value.ToString()), r.arrival, 0};
    if (v->type == pt::kSysTime) {
      held.time = v->value.ToDouble() + 0.0;
      index.by_time.emplace(held.time, r.id);
    }
    index.held[r.id] = held;
    index.key_of[r.id] = std::move(*k);
    return true;
  };
  const auto unusable = [&] {
    index.usable = false;
    index.ids.clear();
    index.key_of.clear();
    index.absent.clear();
    index.by_time.clear();
    index.held.clear();
    index.history.clear();
  };
  const bool behind = index.log_pos < change_log_.size();
  if (!index.built || (!index.usable && behind)) {
    index = TextIndex{};
    index.log_pos = change_log_.size();
    index.built = true;
    index.mark = index.first_mark = NextIndexMark();
    for (const int64_t id : members) {
      const Record* r = Find(id);
      if (r && !add(*r, true)) {
        unusable();
        break;
      }
    }
  } else if (behind && index.usable) {
    std::unordered_set<int64_t> seen;
    std::vector<int64_t> changed;
    for (size_t i = index.log_pos; i < change_log_.size() && index.usable; ++i) {
      const int64_t id = change_log_[i];
      if (!seen.insert(id).second) continue;
      std::optional<TextIndex::Held> before;
      const bool was_absent = index.absent.erase(id) != 0;
      if (const auto old = index.key_of.find(id); old != index.key_of.end()) {
        auto& list = index.ids[old->second];
        list.erase(std::remove(list.begin(), list.end(), id), list.end());
        if (list.empty()) index.ids.erase(old->second);
        index.key_of.erase(old);
        const auto was = index.held.find(id);
        before = was->second;
        index.by_time.erase({was->second.time, id});
        index.held.erase(was);
      }
      const Record* r = Find(id);
      if (r && r->parent == folder && r->kind == kind && !add(*r, false)) index.usable = false;
      if (!index.usable) break;
      const auto now = index.held.find(id);
      const bool is_absent = index.absent.count(id) != 0;
      if (was_absent != is_absent || before.has_value() != (now != index.held.end()) ||
          (before && *before != now->second))
        changed.push_back(id);
    }
    index.log_pos = change_log_.size();
    if (!index.usable) {
      unusable();
    } else if (!changed.empty()) {
      index.mark = NextIndexMark();
      for (const int64_t id : changed) index.history.emplace_back(index.mark, id);
      // Kept to about the folder's size: a list further behind is read
      // again for less than its changes would cost.
      auto& history = index.history;
      if (history.size() > std::max<size_t>(64, index.held.size() + index.absent.size())) {
        size_t cut = history.size() / 2;
        while (cut < history.size() && history[cut].first == history[cut - 1].first) ++cut;
        index.first_mark = history[cut - 1].first;
        history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(cut));
      }
    }
  }
  index.log_pos = change_log_.size();
  log_tail_read_ = true;
  return index;
}

std::optional<std::vector<int64_t>> ProfileStore::IndexHits(int64_t folder, bool hidden,
                                                            uint32_t tag,
                                                            const std::string& key) const {
  if (!Find(folder)) return std::nullopt;
  const TextIndex& index = UpToDate(folder, hidden, tag);
  if (!index.usable) return std::nullopt;
  const auto hit = index.ids.find(key);
  if (hit == index.ids.end()) return std::vector<int64_t>{};
  return hit->second;
}

std::optional<size_t> ProfileStore::IndexHitCount(int64_t folder, bool hidden, uint32_t tag,
                                                  const std::string& key) const {
  if (!Find(folder)) return std::nullopt;
  const TextIndex& index = UpToDate(folder, hidden, tag);
  if (!index.usable) return std::nullopt;
  const auto hit = index.ids.find(key);
  return hit == index.ids.end() ? 0 : hit->second.size();
}

std::optional<ProfileStore::IndexKeys> ProfileStore::KeysOf(int64_t folder, bool hidden,
                                                            uint32_t tag) const {
  if (!Find(folder)) return std::nullopt;
  const TextIndex& index = UpToDate(folder, hidden, tag);
  if (!index.usable) return std::nullopt;
  return IndexKeys(index.key_of);
}

std::optional<std::vector<int64_t>> ProfileStore::IndexOthers(
    int64_t folder, bool hidden, uint32_t tag, const std::optional<std::string>& key) const {
  if (!Find(folder)) return std::nullopt;
  const TextIndex& index = UpToDate(folder, hidden, tag);
  if (!index.usable) return std::nullopt;
  // By key: a folder's items mostly share a few values (the folder's own
  // ID), so the others are found without a pass over every item.
  std::vector<int64_t> others;
  for (const auto& [k, ids] : index.ids)
    if (!key || k != *key) others.insert(others.end(), ids.begin(), ids.end());
  return others;
}

std::optional<std::vector<int64_t>> ProfileStore::IndexAbsent(int64_t folder, bool hidden,
                                                              uint32_t tag) const {
  if (!Find(folder)) return std::nullopt;
  const TextIndex& index = UpToDate(folder, hidden, tag);
  if (!index.usable) return std::nullopt;
  return std::vector<int64_t>(index.absent.begin(), index.absent.end());
}

std::optional<std::vector<int64_t>> ProfileStore::IndexTimes(int64_t folder, bool hidden,
                                                             uint32_t tag, double from,
                                                             double to) const {
  if (!Find(folder)) return std::nullopt;
  const TextIndex& index = UpToDate(folder, hidden, tag);
  if (!index.usable) return std::nullopt;
  std::vector<int64_t> ids;
  for (auto it = index.by_time.lower_bound({from, std::numeric_limits<int64_t>::min()});
       it != index.by_time.end() && it->first <= to; ++it)
    ids.push_back(it->second);
  return ids;
}

std::optional<uint64_t> ProfileStore::IndexMark(int64_t folder, bool hidden, uint32_t tag) const {
  if (!Find(folder)) return std::nullopt;
  const TextIndex& index = UpToDate(folder, hidden, tag);
  if (!index.usable) return std::nullopt;
  return index.mark;
}

std::optional<std::vector<int64_t>> ProfileStore::IndexChangesSince(
    int64_t folder, bool hidden, uint32_t tag, std::optional<uint64_t> mark) const {
  if (!Find(folder)) return std::nullopt;
  const TextIndex& index = UpToDate(folder, hidden, tag);
  if (!index.usable) return std::nullopt;
  std::vector<int64_t> ids;
  if (!mark) {
    ids.reserve(index.held.size());
    for (const auto& [id, held] : index.held) ids.push_back(id);
    return ids;
  }
  if (*mark == index.mark) return ids;
  // Marks rise in the order they are given, across every index: one of
  // another index or store, or of this one before it was built again, is
  // not among this one's.
  const auto& history = index.history;
  const auto after =
      std::upper_bound(history.begin(), history.end(), *mark,
                       [](uint64_t m, const auto& entry) { return m < entry.first; });
  const bool given =
      *mark == index.first_mark ||
      (*mark > index.first_mark && after != history.begin() && std::prev(after)->first == *mark);
  if (!given) return std::nullopt;
  std::unordered_set<int64_t> seen;
  for (auto it = after; it != history.end(); ++it)
    if (seen.insert(it->second).second) ids.push_back(it->second);
  return ids;
}

std::vector<int64_t> ProfileStore::InFolderOrder(int64_t folder, bool hidden,
                                                 const std::vector<int64_t>& ids) const {
  const Record* f = Find(folder);
  if (!f) return {};
  const RecordKind kind = hidden ? RecordKind::Hidden : RecordKind::Item;
  // In the folder's order, whatever order the entries were added in: a
  // folder's members are in arrival order (each one attached takes the next
  // arrival), so the hits are placed by their arrival, not looked up in the
  // folder one by one. The index keeps them in that order mostly.
  std::vector<std::pair<int64_t, int64_t>> placed;
  placed.reserve(ids.size());
  bool in_order = true;
  for (const int64_t id : ids) {
    const Record* r = Find(id);
    if (!r || r->parent != folder || r->kind != kind) continue;
    if (!placed.empty() && placed.back().first > r->arrival) in_order = false;
    placed.emplace_back(r->arrival, id);
  }
  if (!in_order) std::sort(placed.begin(), placed.end());
  std::vector<int64_t> ordered;
  ordered.reserve(placed.size());
  for (const auto& [arrival, id] : placed) ordered.push_back(id);
  return ordered;
}

}  // namespace tov::ol
