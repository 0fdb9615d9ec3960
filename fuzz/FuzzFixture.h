// What the targets that drive the test fixtures share: the fixtures report
// through gtest, which is not running here. An unscripted dialog is expected
// from hostile input (the fixture closes it and goes on) and stays quiet; an
// error no one caught in a loop callback is a fault and stops the run.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace tov::fuzz {

inline void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz: check failed: %s\n", what);
  std::abort();
}

class FixtureFailures : public ::testing::EmptyTestEventListener {
 public:
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    const std::string text = result.message();
    if (text.find("uncaught") == std::string::npos) return;
    std::fprintf(stderr, "fuzz: %s\n", text.c_str());
    std::abort();
  }
};

// Once, before the first fixture.
inline void QuietFixtures() {
  static bool done = false;
  if (done) return;
  done = true;
  ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
  delete listeners.Release(listeners.default_result_printer());
  listeners.Append(new FixtureFailures);
}

}  // namespace tov::fuzz
