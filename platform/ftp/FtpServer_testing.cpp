/*
 * Runs the Python FTP server as a child process and learns its port from the first line it prints.
 * The constructor asks for port 0, and Start after Stop passes the port learned then, so a
 * client's address stays valid across a restart.
 */
#include "platform/ftp/FtpServer_testing.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>

namespace tov::os::ftp::testing {

FtpServer::FtpServer(const std::filesystem::path& root, FtpServerOptions options)
    : root_(root), options_(std::move(options)) {
  std::filesystem::create_directories(root_);
  cert_ = root_.parent_path() / (root_.filename().string() + "-cert.pem");
  Launch(0);
}

void FtpServer::Start() {
  if (pid_ > 0) return;
  Launch(port_);
}

void FtpServer::Launch(int port) {
  std::vector<std::string> args = {"/usr/bin/python3", TOVIMER_FTP_SERVER_SCRIPT,
                                   "--root",           root_.string(),
                                   "--user",           options_.user,
                                   "--password",       options_.password,
                                   "--lifetime",       std::to_string(options_.lifetime_seconds),
                                   "--port",           std::to_string(port)};
  for (const auto& f : options_.fail) args.insert(args.end(), {"--fail", f});
  for (const auto& f : options_.fail_under) args.insert(args.end(), {"--fail-under", f});
  for (const auto& r : options_.reset) args.insert(args.end(), {"--reset", r});
  for (const auto& c : options_.cut) args.insert(args.end(), {"--cut", c});
  if (options_.slow_seconds > 0)
    args.insert(args.end(), {"--slow", std::to_string(options_.slow_seconds)});
  if (options_.size_answer >= 0)
    args.insert(args.end(), {"--size", std::to_string(options_.size_answer)});
  if (options_.endless) args.push_back("--endless");
  if (options_.drip_bytes > 0)
    args.insert(args.end(), {"--drip", std::to_string(options_.drip_bytes)});
  if (options_.tls) args.insert(args.end(), {"--tls", "--cert-out", cert_.string()});

  int in[2], out[2];
  // Close-on-exec keeps the parent's ends out of the child; dup2 clears the flag on the copies at
  // 0 and 1.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe";
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    // Reached when execv fails; leaves without running the test process's exit handlers in the
    // child.
    std::_Exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // Kept open while the server runs: when the test process goes, the kernel closes it and the
  // child's input ends.
  stdin_fd_ = in[1];
  std::string text;
  char buffer[256];
  pollfd p{out[0], POLLIN, 0};
  // The 20 seconds count for each wait, not for the whole line; a child that exits closes the pipe
  // and ends the loop through a read of 0.
  while (text.find('\n') == std::string::npos && ::poll(&p, 1, 20000) > 0) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(out[0]);
  if (std::sscanf(text.c_str(), "PORT %d", &port_) != 1) {
    port_ = 0;
    ADD_FAILURE() << "the FTP server did not start: " << text;
  }
}

FtpServer::~FtpServer() { Stop(); }

void FtpServer::Stop() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  stdin_fd_ = -1;
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  // Makes a second Stop do nothing and lets Start launch again; port_ is kept for that.
  pid_ = -1;
}

}  // namespace tov::os::ftp::testing
