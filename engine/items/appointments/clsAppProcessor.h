// The appointment and task processor, as engine control knows it: the start-up makes the
// one instance when its item kind is monitored and the shutdown releases it.
#pragma once

namespace tov {

class clsAppProcessor {
 public:
  virtual ~clsAppProcessor() = default;
};

}  // namespace tov
