// The number and text of the failure being handled, for the partner
// collection's log lines.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "platform/core/Error.h"

namespace tov::computers_internal {

struct Failure {
  int32_t number;
  std::string description;
};

// Call only inside a catch block.
inline Failure CurrentFailure() {
  try {
    throw;
  } catch (const Error& e) {
    return {e.Number(), e.Description()};
  } catch (const std::exception& e) {
    return {err::kInvalidCall, e.what()};
  } catch (...) {
    return {err::kInvalidCall, StandardErrorText(err::kInvalidCall)};
  }
}

}  // namespace tov::computers_internal
