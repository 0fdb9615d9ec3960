// Test helpers for the message loop.
#pragma once

#include "platform/os/MessageLoop.h"

namespace tov::os::testing {

// Makes an exception escaping any callback or event of the loop (from a
// client without a hook of its own) fail the running test.
void FailOnUncaught(MessageLoop& loop);

}  // namespace tov::os::testing
