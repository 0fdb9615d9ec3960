// A long job as the timer dispatch drives it: converting the data of an older version; the step
// re-arms "Convert". The job lives in its global while it runs.
#pragma once

namespace tov {

class clsConvert {
 public:
  virtual ~clsConvert() = default;
  virtual bool Ready() = 0;
  virtual void CnvSetFolderIDinItems() = 0;
};

}  // namespace tov
