// A long job as the timer dispatch drives it: writing compare data for a requesting computer; the
// step re-arms "CreateCompareData". The job lives in its global while it runs.
#pragma once

namespace tov {

class clsCreateCmpData {
 public:
  virtual ~clsCreateCmpData() = default;
  virtual bool Ready() = 0;
  virtual void ManageCmpDataCreation() = 0;
};

}  // namespace tov
