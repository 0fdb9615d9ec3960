// The note processor, as engine control knows it: the start-up makes the
// one instance when its item kind is monitored and the shutdown releases it.
#pragma once

namespace tov {

class clsNoteProcessor {
 public:
  virtual ~clsNoteProcessor() = default;
};

}  // namespace tov
