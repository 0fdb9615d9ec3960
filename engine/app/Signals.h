// SIGINT and SIGTERM as a descriptor the programs' loops poll, so that a
// stop request ends the run the way the person closing it would.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/forms/Form.h"
#include "platform/forms/Headless.h"
#include "platform/forms/Ui.h"
#include "platform/os/MessageLoop.h"

namespace tov::app {

class Signals {
 public:
  Signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  }
  ~Signals() {
    if (fd_ >= 0) close(fd_);
  }
  Signals(const Signals&) = delete;
  Signals& operator=(const Signals&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Waits up to ms for a signal; true when one came.
  bool Wait(int ms) const {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    signalfd_siginfo info;
    return read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info);
  }

 private:
  int fd_ = -1;
};

// The signals heard inside every wait of the machine's loop, a window's
// wait too. The first one ends each modal wait, and every shown window takes
// the answer nobody gives (a later one returns at once); it stays noted for
// the program's own loop, which then closes as on "quit".
class StopOnSignal : public os::IoSource {
 public:
  StopOnSignal(os::MessageLoop& loop, forms::Ui& ui, const Signals& signals,
               std::function<void()> on_stop = {})
      : IoSource(loop), loop_(loop), ui_(ui), signals_(signals), on_stop_(std::move(on_stop)) {}

  void Complete() override {
    if (!stopped_ && signals_.Wait(0)) Stop();
  }
  void Finish() override { Complete(); }
  void AddPollFds(std::vector<pollfd>& fds) const override {
    if (!stopped_) fds.push_back({signals_.fd(), POLLIN, 0});
  }

  // The program is to close; true from then on.
  void Stop() {
    if (stopped_) return;
    stopped_ = true;
    loop_.Quit();
    if (on_stop_) on_stop_();
    // The windows that wait for the person: each as an unattended run
    // answers it (a busy window stays for its owner to close).
    forms::Ui& ui = ui_;
    ui_.Post([&ui] {
      std::vector<forms::FormRef> shown;
      for (forms::Form* form : ui.Forms())
        if (form->IsShown()) shown.push_back(form->Ref());
      for (const forms::FormRef& ref : shown) {
        forms::Form* form = ref.get();
        if (!form || !form->IsShown()) continue;
        const forms::Answer answer = form->UnattendedAnswer();
        if (answer.kind == forms::Answer::Kind::kLeaveOpen) continue;
        // Told before: a property read after the unload would load it again.
        const std::string what = "closing: " + form->Name() + " \"" + form->Caption() + "\" ";
        const bool done = forms::ApplyAnswer(*form, answer);
        ui.Log(what +
               (done ? forms::DescribeAnswer(answer) : std::string("could not be answered")));
      }
    });
  }
  bool stopped() const { return stopped_; }
  // Waits up to ms between the program's turns; true once it is to close.
  bool Wait(int ms) {
    if (!stopped_ && signals_.Wait(ms)) Stop();
    return stopped_;
  }

 private:
  os::MessageLoop& loop_;
  forms::Ui& ui_;
  const Signals& signals_;
  std::function<void()> on_stop_;
  bool stopped_ = false;
};

}  // namespace tov::app
