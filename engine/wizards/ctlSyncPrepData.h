// The folder-sync wizard's data page as the sync-data job sees it: the
// page makes the job, shows its progress and is told once when the job
// has ended without being cancelled.
#pragma once

#include <string>

namespace tov {

class ctlSyncPrepData {
 public:
  virtual ~ctlSyncPrepData() = default;
  // The page lets go of the job here.
  virtual void SyncReady(bool pbSyncErrOccured, const std::string& psResAll) = 0;
};

}  // namespace tov
