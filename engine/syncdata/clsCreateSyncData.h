// The sync-data run, as the appointment data writer asks it: the one object
// in goCreateSyncData while initial or resync data are made.
#pragma once

#include <string>

namespace tov {

class clsCreateSyncData {
 public:
  virtual ~clsCreateSyncData() = default;

  // The path-and-type string of the folder the run is processing, with "#*"
  // and the run's folder ID.
  virtual std::string FldPathAndType() const = 0;
};

}  // namespace tov
