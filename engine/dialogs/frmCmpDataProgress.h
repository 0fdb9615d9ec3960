// A progress window the compare-data creator may be given (the compare
// dialog's): its busy line, its bar, and its end.
#pragma once

namespace tov {
namespace forms {
class Label;
class ProgressBar;
}  // namespace forms

class frmCmpDataProgress {
 public:
  virtual ~frmCmpDataProgress() = default;
  virtual forms::Label& lblBusy() = 0;
  virtual forms::ProgressBar& ProgBar() = 0;
  // The creation has ended.
  virtual void Ready() = 0;
};

}  // namespace tov
