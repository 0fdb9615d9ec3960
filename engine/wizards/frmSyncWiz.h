// The folder-sync wizard as the folder monitor opens it: the folders it is
// to sync, and the step it starts at for one given folder (without one it
// starts at its welcome page).
#pragma once

#include <vector>

#include "platform/ol/Mapi.h"

namespace tov {
namespace forms {
class Form;
}

class frmSyncWiz {
 public:
  virtual ~frmSyncWiz() = default;
  virtual forms::Form& Window() = 0;
  // The folders to prepare, in order.
  virtual void SyncFolders(const std::vector<ol::mapi::Folder>& folders) = 0;
  // Start the sync of the given folder at its sub-folder step.
  virtual void StartWithSubFlds() = 0;
  // Add computers to the given synced folder.
  virtual void StartWithComputers() = 0;
  // Resync the given folder.
  virtual void StartWithReSync() = 0;
};

}  // namespace tov
