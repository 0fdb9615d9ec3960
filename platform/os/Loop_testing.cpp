/*
 * Gives a message loop an uncaught-exception hook that rethrows the exception to learn its type,
 * then records a test failure with an Error's number and description or a standard exception's
 * text.
 */
#include "platform/os/Loop_testing.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/core/Error.h"

namespace tov::os::testing {

void FailOnUncaught(MessageLoop& loop) {
  loop.SetUncaughtHook([](std::exception_ptr ep) {
    try {
      std::rethrow_exception(ep);
    } catch (const Error& e) {
      ADD_FAILURE() << "uncaught error " << e.Number()
                    << " in a loop callback: " << e.Description();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "uncaught exception in a loop callback: " << e.what();
    } catch (...) {
      ADD_FAILURE() << "uncaught exception in a loop callback";
    }
  });
}

}  // namespace tov::os::testing
