// The add-in's model of the folder the person is looking at: whether it can
// be synchronised, is monitored, excluded, synced or read-only, its folder
// ID and alternative name, read from the folder, the settings and the
// engine's hidden folder-info item; the partner list is asked of the engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ol/ObjectModel.h"

namespace tov::addin {

class AddinGlobals;

class clsFldCurrent : public std::enable_shared_from_this<clsFldCurrent> {
 public:
  explicit clsFldCurrent(AddinGlobals& g) : g_(g) {}

  void SetFld(const ol::MAPIFolder& poFld);
  const ol::MAPIFolder& Fld() const { return fld_; }
  void RefreshFLdInfo();
  bool IsReadOnly() const { return is_read_only_; }
  bool IsSynced() const { return is_synced_; }
  bool IsMonitored() const { return is_monitored_; }
  int32_t FldDfldItemType() const { return item_type_; }
  bool IsSupported() const { return is_supported_; }
  const std::string& FldName() const { return fld_name_; }
  const std::string& FldID() const { return fld_id_; }
  const std::string& EntryID() const { return entry_id_; }
  std::string StoreID() const { return fld_.StoreID(); }
  bool IsTopLevel() const;
  const std::string& AltFldName() const { return alt_fld_name_; }
  // Asked of the engine when not known yet; empty when no answer came.
  std::string SyncComps();
  void SyncComps(const std::string& psInfo);
  bool IsExcluded() const { return is_excluded_; }
  void SendCurFldID();

 private:
  void GetFldInfo();
  bool IsMonitoredType() const;

  AddinGlobals& g_;
  ol::MAPIFolder fld_;
  std::string sync_comps_;
  bool answered_ = false;  // an answer was stored since the last reading
  bool is_synced_ = false;
  bool is_monitored_ = false;
  bool is_excluded_ = false;
  bool is_read_only_ = false;
  bool is_supported_ = false;
  std::string fld_name_;
  std::string entry_id_;
  std::string fld_id_;
  int32_t item_type_ = 0;
  std::string alt_fld_name_;
};

}  // namespace tov::addin
