// The original's keyed collection: insertion order, positions from 1, and
// optional keys compared without regard to case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {

// Keeps values in a vector in the order they were added and, beside it, a map from folded keys to
// the zero-based slots of their values. A position or a key is first turned into a slot, by
// Checked or Find, which raise when there is none. Adding and removing must change both containers
// together, because a slot found in the map is used without a further check.
template <typename T>
class Collection {
 public:
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  bool Empty() const { return items_.empty(); }

  // Adds at the end; a key already present raises 457.
  void Add(T value, std::optional<std::string> key = std::nullopt) {
    if (key) {
      std::string folded = os::text::Fold(*key);
      if (index_.count(folded)) Raise(457, "Collection");
      // Taken before the push below, the size is the slot the new value will get: the third item
      // is indexed under 2.
      index_.emplace(std::move(folded), items_.size());
    }
    items_.push_back({std::move(value), std::move(key)});
  }

  // Position 1..Count; anything else raises 9.
  T& Item(int32_t position) { return items_[Checked(position)].value; }
  const T& Item(int32_t position) const { return items_[Checked(position)].value; }
  // A missing key raises 5.
  T& Item(std::string_view key) { return items_[Find(key)].value; }
  const T& Item(std::string_view key) const { return items_[Find(key)].value; }

  bool Exists(std::string_view key) const { return index_.count(os::text::Fold(key)) != 0; }

  void Remove(int32_t position) { Erase(Checked(position)); }
  void Remove(std::string_view key) { Erase(Find(key)); }
  void Clear() {
    items_.clear();
    index_.clear();
  }

  // Iteration over the values, in order.
  auto begin() const { return ValueIterator{items_.begin()}; }
  auto end() const { return ValueIterator{items_.end()}; }

 private:
  struct Entry {
    T value;
    std::optional<std::string> key;
  };
  struct ValueIterator {
    typename std::vector<Entry>::const_iterator it;
    const T& operator*() const { return it->value; }
    ValueIterator& operator++() {
      ++it;
      return *this;
    }
    bool operator==(const ValueIterator& o) const { return it == o.it; }
  };

  // Position 1 becomes slot 0; in an empty collection every position raises.
  size_t Checked(int32_t position) const {
    if (position < 1 || position > Count()) Raise(err::kSubscript, "Collection");
    return static_cast<size_t>(position - 1);
  }
  size_t Find(std::string_view key) const {
    auto hit = index_.find(os::text::Fold(key));
    if (hit == index_.end()) Raise(err::kInvalidCall, "Collection");
    return hit->second;
  }
  // Removing a value moves the later ones down a slot, so the map is built anew. With three keyed
  // items, removing position 1 turns slots 1 and 2 into 0 and 1. The cost grows with the number of
  // items left.
  void Erase(size_t at) {
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at));
    index_.clear();
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i].key) index_.emplace(os::text::Fold(*items_[i].key), i);
  }

  std::vector<Entry> items_;
  std::unordered_map<std::string, size_t> index_;
};

}  // namespace tov
