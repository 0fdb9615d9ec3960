// A long job as the timer dispatch drives it: writing initial or resync data; the step re-arms
// "CreateSyncData". The job lives in its global while it runs.
#pragma once

#include <string>

namespace tov {

class clsCreateSyncData {
 public:
  virtual ~clsCreateSyncData() = default;
  virtual bool Ready() = 0;
  virtual void ManageSyncDataCreation() = 0;
  // The path-and-type string of the folder the job is processing, with "#*"
  // and the job's folder ID.
  virtual std::string FldPathAndType() const = 0;
};

}  // namespace tov
