// The loopback FTP server of the tests (tests/fixtures/ftp_server.py): one
// process on 127.0.0.1 and a free port, its root a folder of the test. It
// stops with the object, or by itself after its lifetime (a minute unless the options say).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tov::os::ftp::testing {

struct FtpServerOptions {
  std::string user = "user";
  std::string password = "s3cret-Pw";
  // Fault switches: "DELE=550x2", "STOR=452", "PASS=530x4@1" (after the
  // first); commands answered by a reset
  // ("RETR", "RETRx1"); commands whose connections drop after that many
  // data bytes ("STOR=65536x1").
  std::vector<std::string> fail;
  // The same by folder: "STOR /ToviServer/PCA/PCB=550" fails every STOR
  // into that folder or below it, however the client names the path.
  std::vector<std::string> fail_under;
  std::vector<std::string> reset;
  std::vector<std::string> cut;
  double slow_seconds = 0;  // the greeting waits this long
  int64_t size_answer = -1;  // every SIZE answered with it
  bool endless = false;      // every RETR goes on with zeros for ever
  int drip_bytes = 0;        // every RETR sends that many bytes a second
  bool tls = false;         // TLS required; cert_file() is its certificate
  // The server ends by itself this long after each start, whatever the test
  // does (it also ends when the test process goes); long enough for a slow
  // machine's longest test.
  int lifetime_seconds = 600;
};

class FtpServer {
 public:
  // Serves root (created when missing); fails the test when it cannot start.
  FtpServer(const std::filesystem::path& root, FtpServerOptions options = {});
  ~FtpServer();
  FtpServer(const FtpServer&) = delete;
  FtpServer& operator=(const FtpServer&) = delete;

  // The server gone, as a machine that went down; Start serves the same
  // root on the same port again, its fault switches fresh.
  void Stop();
  void Start();

  bool ok() const { return port_ > 0; }
  pid_t pid() const { return pid_; }
  int port() const { return port_; }
  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& cert_file() const { return cert_; }
  const FtpServerOptions& options() const { return options_; }

 private:
  std::filesystem::path root_;
  std::filesystem::path cert_;
  FtpServerOptions options_;
  void Launch(int port);

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int port_ = 0;
};

}  // namespace tov::os::ftp::testing
