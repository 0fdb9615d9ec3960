// The event interfaces of item, folder and store collections, and the
// WithEvents member that holds one subscription. Events arrive through the
// machine's message loop, never inside the call that caused them.
#pragma once

#include <memory>
#include <string>

#include "platform/ol/ProfileStore.h"

namespace tov::ol {

template <class ItemT>
class ItemsEventsOf {
 public:
  virtual ~ItemsEventsOf() = default;
  virtual void ItemAdd(const ItemT& /*item*/) {}
  virtual void ItemChange(const ItemT& /*item*/) {}
  virtual void ItemRemove(const std::string& /*instance_key*/) {}
};

template <class FolderT>
class FoldersEventsOf {
 public:
  virtual ~FoldersEventsOf() = default;
  virtual void FolderAdd(const FolderT& /*folder*/) {}
  virtual void FolderChange(const FolderT& /*folder*/) {}
  virtual void FolderRemove(const std::string& /*instance_key*/) {}
};

template <class StoreT>
class StoresEventsOf {
 public:
  virtual ~StoresEventsOf() = default;
  virtual void StoreAdd(const StoreT& /*store*/) {}
  // The store was closed: its ID, as the store itself is gone.
  virtual void StoreRemove(const std::string& /*store_id*/) {}
};

// A VB WithEvents variable: Set replaces the subscription, Reset or
// destruction ends it. Source is a collection with a Sink type and
// Subscribe(Sink&).
template <class Source>
class WithEvents {
 public:
  using Sink = typename Source::Sink;

  void Set(const Source& source, Sink& sink) { subscription_ = source.Subscribe(sink); }
  void Reset() { subscription_.reset(); }
  bool IsSet() const { return subscription_ != nullptr; }

 private:
  std::shared_ptr<Subscription> subscription_;
};

}  // namespace tov::ol
