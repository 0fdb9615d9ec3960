// The generic progress window: a caption, an explanation line and a bar,
// with or without a Cancel button. Its owner moves the bar and unloads it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"

namespace tov {

class SrvGlobals;

class frmProgress : public forms::Form {
 public:
  explicit frmProgress(SrvGlobals& g);

  void NoCancel(bool value);
  void CaptionForm(const std::string& value) { Caption(value); }
  void LabelExplain(const std::string& value) { lblExplain.Caption(value); }
  // Values of 0 or less are ignored.
  void MaxNrInProgBar(int32_t value);
  // Ignored above the maximum.
  void NextProgBarPosition(int32_t value);
  // Called when the user cancels.
  std::function<void()> CancelProgress;

  forms::Label lblExplain;
  forms::ProgressBar ProgBar;
  forms::CommandButton cmdCancel;
};

}  // namespace tov
