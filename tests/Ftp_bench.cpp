// How fast message files travel through an FTP server: PCA's transfer
// uploads N messages waiting for PCB to the loopback server (mode 0), then
// PCB's transfer downloads them (mode 1). The mix: ".txt" files of 0.5 to
// 3 KB, every fifth with a ".msg" of 10 to 40 KB and an ".rtf". The floor,
// in the same run on the same server: Python's ftplib (ftp_floor.py beside
// this file) sending the same commands on one connection: each file stored
// under a temporary name and renamed, then one listing and each file
// claimed by a rename, its size asked, fetched and deleted. Zip mode on
// lines of its own.
//
//   tov_ftp_bench            N = 1,000 and N = 10,000
//   tov_ftp_bench --quick    N = 1,000 only
//   tov_ftp_bench --n N      N messages only
//   tov_ftp_bench --plain    without zip mode
//
// The engines run on the manual clock; the server and ftplib on the real one.
// Beside them the FTP component alone, as the program drives it on the real
// clock: its loop's waits between the server's replies show there only.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/control/clsManager.h"
#include "platform/ftp/FtpServer_testing.h"
#include "platform/ftp/Ftpx.h"
#include "platform/os/Machine.h"
#include "platform/os/MessageLoop.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;

double Seconds(const timeval& tv) {
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
}

// This process's CPU in the kernel so far.
double SystemCpu() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return Seconds(ru.ru_stime);
}

// The CPU seconds a live process has spent so far (user and kernel), 0 when
// it cannot be read.
double ProcessCpu(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text{std::istreambuf_iterator<char>(in), {}};
  // The fields after the command's closing parenthesis: utime and stime are
  // the 12th and 13th of them.
  const size_t paren = text.rfind(')');
  if (paren == std::string::npos) return 0;
  std::istringstream fields(text.substr(paren + 1));
  std::string field;
  double ticks = 0;
  for (int i = 1; i <= 13 && fields >> field; ++i)
    if (i >= 12) ticks += std::atof(field.c_str());
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Clock {
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
  double cpu = Cpu();
  double sys = SystemCpu();
  pid_t server = -1;
  double server_cpu = 0;

  explicit Clock(pid_t server_pid = -1) : server(server_pid) {
    if (server > 0) server_cpu = ProcessCpu(server);
  }
  static double Cpu() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
  }
  double Wall() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
  }
  double CpuSpent() const { return Cpu() - cpu; }
};

struct Spent {
  double wall = 0, cpu = 0;
  double sys = 0;     // of cpu, in the kernel
  double server = 0;  // the loopback server's CPU meanwhile
};

Spent Since(const Clock& c) {
  return {c.Wall(), c.CpuSpent(), SystemCpu() - c.sys,
          c.server > 0 ? ProcessCpu(c.server) - c.server_cpu : 0};
}

// The CPU seconds of the children reaped so far.
double ChildCpu() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

// The mix of N messages: the name and the bytes of each file.
std::vector<std::pair<std::string, std::string>> Mix(int n) {
  std::vector<std::pair<std::string, std::string>> files;
  char name[16];
  for (int i = 1; i <= n; ++i) {
    std::snprintf(name, sizeof name, "%06d", i);
    const size_t txt = 512 + static_cast<size_t>(i * 7919) % 2560;
    std::string header = "APPNEW#$" + std::to_string(i) + "#%";
    header.resize(txt, static_cast<char>('a' + i % 26));
    files.emplace_back(std::string(name) + ".txt", header);
    if (i % 5 != 0) continue;
    const size_t msg = 10240 + static_cast<size_t>(i * 104729) % 30720;
    std::string item(msg, '\0');
    for (size_t k = 0; k < item.size(); ++k) item[k] = static_cast<char>((k * 31 + i) >> 2);
    files.emplace_back(std::string(name) + ".msg", item);
    files.emplace_back(std::string(name) + ".rtf", "{\\rtf1 message " + std::to_string(i) + "}");
  }
  return files;
}

size_t CountFiles(const fs::path& dir) {
  size_t count = 0;
  if (!fs::exists(dir)) return 0;
  for (const auto& entry : fs::directory_iterator(dir)) count += entry.is_regular_file();
  return count;
}

// Runs the floor script; false when it failed.
bool Floor(const std::vector<std::string>& args, const std::string& password) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    setenv("TOV_FTP_FLOOR_PASSWORD", password.c_str(), 1);
    std::vector<char*> argv;
    std::vector<std::string> all = {"/usr/bin/python3", TOVIMER_FTP_FLOOR_SCRIPT};
    all.insert(all.end(), args.begin(), args.end());
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Figures {
  int n = 0;
  size_t files = 0;
  Spent upload, download, floor_upload, floor_download;
  Spent real_upload, real_download;  // the component alone, real clock
  bool ok = true;
};

class FtpRun : public ScenarioTest {
 public:
  explicit FtpRun(Mode mode) : ScenarioTest(mode), zip_(mode == Mode::kFtpZip) {}
  void TestBody() override {}

  Figures Run(int n) {
    Figures f;
    f.n = n;
    // The loopback server lives for the whole run.
    ReplaceFtpServer({.lifetime_seconds = 3600});
    StartAll();
    RunUntilIdle();
    if (!Check("setup", f)) return f;
    const auto files = Mix(n);
    f.files = files.size();
    const fs::path out = FtpOut(A(), B());
    fs::create_directories(out);
    for (const auto& [name, bytes] : files) std::ofstream(out / name, std::ios::binary) << bytes;

    Clock upload(ftp_server()->pid());
    A().g().goManager->FTPtransferData(0, false);
    Transfer();
    f.upload = Since(upload);
    RunUntilIdle();
    if (CountFiles(out) != 0) Fail(f, std::to_string(CountFiles(out)) + " files left to upload");
    if (!Zip() && CountFiles(FtpFolder(A(), B())) != files.size())
      Fail(f, std::to_string(CountFiles(FtpFolder(A(), B()))) + " files on the server");
    if (!Check("upload", f)) return f;

    Clock download(ftp_server()->pid());
    B().g().goManager->FTPtransferData(1, false);
    Transfer();
    f.download = Since(download);
    // The files stay where the download put them: no reading run after it.
    B().g().timers().KillTimerForProc("startGetRemData");
    const fs::path in = FtpIn(B(), A());
    if (CountFiles(FtpFolder(A(), B())) != 0) Fail(f, "files left on the server");
    if (CountFiles(in) != files.size())
      Fail(f, std::to_string(CountFiles(in)) + " files downloaded");
    for (const auto& [name, bytes] : files) {
      std::ifstream got(in / name, std::ios::binary);
      if (std::string(std::istreambuf_iterator<char>(got), {}) != bytes) {
        Fail(f, name + " arrived changed");
        break;
      }
    }
    if (!Check("download", f)) return f;
    std::fprintf(stderr,
                 "N = %d, %zu files: upload %.3f s (%.3f s cpu, %.3f s of it system; server "
                 "%.3f s cpu), download %.3f s (%.3f s cpu, %.3f s system; server %.3f s)\n",
                 n, f.files, f.upload.wall, f.upload.cpu, f.upload.sys, f.upload.server,
                 f.download.wall, f.download.cpu, f.download.sys, f.download.server);
    Floor(files, f);
    if (!Zip()) RealClock(files, f);
    return f;
  }

 private:
  bool Zip() const { return zip_; }

  // The transfer against the server in real time, the manual clock
  // following it in steps of a millisecond.
  void Transfer() {
    lan_.Advance(1);
    while (FtpBusy()) {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      lan_.Advance(1);
    }
  }

  // ftplib on the same server: one connection up, one down with a claim
  // before and a DELE after each file.
  void Floor(const std::vector<std::pair<std::string, std::string>>& files, Figures& f) {
    const fs::path local = tmp_.path() / "floor_local";
    const fs::path back = tmp_.path() / "floor_back";
    fs::create_directories(local);
    fs::create_directories(back);
    fs::create_directories(ftp_server()->root() / "floor");
    for (const auto& [name, bytes] : files) std::ofstream(local / name, std::ios::binary) << bytes;
    const std::vector<std::string> server = {"127.0.0.1", std::to_string(ftp_server()->port()),
                                             ftp_server()->options().user, "-", "/floor"};
    const std::string& password = ftp_server()->options().password;
    std::vector<std::string> up = {"up"}, down = {"down"};
    up.insert(up.end(), server.begin(), server.end());
    up.push_back(local.string());
    down.insert(down.end(), server.begin(), server.end());
    down.push_back(back.string());
    const double child = ChildCpu();
    Clock up_clock(ftp_server()->pid());
    if (!tov::scenario::Floor(up, password)) Fail(f, "ftplib's upload failed");
    f.floor_upload = Since(up_clock);
    const double child_up = ChildCpu();
    f.floor_upload.cpu += child_up - child;
    if (CountFiles(ftp_server()->root() / "floor") != files.size())
      Fail(f, "ftplib's upload left other files");
    Clock down_clock(ftp_server()->pid());
    if (!tov::scenario::Floor(down, password)) Fail(f, "ftplib's download failed");
    f.floor_download = Since(down_clock);
    f.floor_download.cpu += ChildCpu() - child_up;
    if (CountFiles(back) != files.size() || CountFiles(ftp_server()->root() / "floor") != 0)
      Fail(f, "ftplib's download left other files");
  }

  // The component on a machine of the real clock, as the program drives it:
  // each file put (stored under its temporary name and renamed), then each
  // fetched and deleted, every action awaited on the machine's loop.
  void RealClock(const std::vector<std::pair<std::string, std::string>>& files, Figures& f) {
    const fs::path local = tmp_.path() / "floor_local";
    const fs::path back = tmp_.path() / "real_back";
    fs::create_directories(back);
    fs::create_directories(ftp_server()->root() / "real");
    os::Machine machine({.name = "PCR", .home = tmp_.path() / "real_home"});
    os::ftp::Ftpx ftp(machine);
    ftp.HostName("127.0.0.1");
    ftp.Port(ftp_server()->port());
    ftp.UserName(ftp_server()->options().user);
    ftp.Password(ftp_server()->options().password);
    ftp.Blocking(false);
    bool done = false;
    int32_t error = 0;
    ftp.Done = [&](int16_t, int32_t number, const std::string&) {
      done = true;
      error = number;
    };
    const auto run = [&](const std::function<void()>& action) {
      done = false;
      action();
      machine.loop().RunModal([&] { return done; });
      return error == 0;
    };
    if (!run([&] { ftp.Connect(); }) || !run([&] { ftp.ChangeDir("/real"); })) {
      Fail(f, "the component on the real clock cannot connect: " + std::to_string(error));
      return;
    }
    Clock up(ftp_server()->pid());
    for (const auto& [name, bytes] : files) {
      if (run([&] { ftp.PutFile((local / name).string(), name); })) continue;
      Fail(f, "the component on the real clock failed to put " + name);
      return;
    }
    f.real_upload = Since(up);
    Clock down(ftp_server()->pid());
    for (const auto& [name, bytes] : files) {
      if (run([&] { ftp.GetFile(name, (back / name).string()); }) &&
          run([&] { ftp.Delete(name); }))
        continue;
      Fail(f, "the component on the real clock failed to fetch " + name);
      return;
    }
    f.real_download = Since(down);
    run([&] { ftp.Disconnect(); });
    if (CountFiles(back) != files.size() || CountFiles(ftp_server()->root() / "real") != 0)
      Fail(f, "the component on the real clock left other files");
  }

  static void Fail(Figures& f, const std::string& why) {
    std::fprintf(stderr, "tov_ftp_bench: %s\n", why.c_str());
    f.ok = false;
  }
  bool Check(const char* phase, Figures& f) {
    if (HasFailure()) Fail(f, std::string("failures in ") + phase);
    return f.ok;
  }

  const bool zip_;
};

struct Row {
  std::string phase;
  int n;
  size_t files;
  Spent spent;
  double floor;  // 0: none
};

void PrintTable(const std::vector<Row>& rows) {
  std::printf("\n%-32s %7s %7s %9s %9s %9s %8s %9s %9s\n", "phase", "N", "files", "seconds",
              "cpu s", "files/s", "/floor", "10k/1k", "cpu 10k/1k");
  for (const Row& r : rows) {
    std::string ratio = "-", cpu_ratio = "-";
    for (const Row& other : rows)
      if (r.n == 10000 && other.n == 1000 && other.phase == r.phase && other.spent.wall > 0) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.1f", r.spent.wall / other.spent.wall);
        ratio = buf;
        if (other.spent.cpu > 0) {
          std::snprintf(buf, sizeof buf, "%.1f", r.spent.cpu / other.spent.cpu);
          cpu_ratio = buf;
        }
      }
    char floor[32] = "-";
    if (r.floor > 0) std::snprintf(floor, sizeof floor, "%.2f", r.spent.wall / r.floor);
    std::printf("%-32s %7d %7zu %9.3f %9.3f %9.0f %8s %9s %9s\n", r.phase.c_str(), r.n, r.files,
                r.spent.wall, r.spent.cpu, r.spent.wall > 0 ? r.files / r.spent.wall : 0.0, floor,
                ratio.c_str(), cpu_ratio.c_str());
  }
}

}  // namespace
}  // namespace tov::scenario

int main(int argc, char** argv) {
  using namespace tov::scenario;
  bool quick = false, plain = false;
  int only = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else if (std::strcmp(argv[i], "--plain") == 0) {
      plain = true;
    } else if (std::strcmp(argv[i], "--n") == 0 && i + 1 < argc) {
      only = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--quick] [--plain] [--n N]\n", argv[0]);
      return 2;
    }
  }
  ::testing::InitGoogleTest(&argc, argv);
  setenv("TOVIMER_UI", "headless", 0);
  std::vector<int> sizes = {1000};
  if (!quick) sizes.push_back(10000);
  if (only > 0) sizes = {only};
  std::vector<Row> rows;
  bool ok = true;
  for (const auto mode : {ScenarioTest::Mode::kFtp, ScenarioTest::Mode::kFtpZip}) {
    if (plain && mode == ScenarioTest::Mode::kFtpZip) continue;
    const std::string name = mode == ScenarioTest::Mode::kFtp ? "" : "zip, ";
    for (const int n : sizes) {
      std::fprintf(stderr, "%sN = %d ...\n", name.c_str(), n);
      Figures f;
      {
        FtpRun run(mode);
        f = run.Run(n);
      }
      if (!f.ok) {
        ok = false;
        continue;
      }
      // Zip mode has no bound: its floor is the plain transfer's.
      rows.push_back({name + "upload (A)", n, f.files, f.upload, f.floor_upload.wall});
      rows.push_back({name + "download (B)", n, f.files, f.download, f.floor_download.wall});
      rows.push_back({name + "floor: ftplib upload", n, f.files, f.floor_upload, 0});
      rows.push_back({name + "floor: ftplib download", n, f.files, f.floor_download, 0});
      if (f.real_upload.wall > 0) {
        rows.push_back({"component, real clock: put", n, f.files, f.real_upload,
                        f.floor_upload.wall});
        // Against the floor's download, which also claims and asks the size.
        rows.push_back({"component, real clock: get+del", n, f.files, f.real_download,
                        f.floor_download.wall});
      }
      std::fprintf(stderr,
                   "%sN = %d: upload %.3f s, download %.3f s; ftplib %.3f s and %.3f s (cpu %.3f "
                   "and %.3f; server %.3f and %.3f)\n",
                   name.c_str(), n, f.upload.wall, f.download.wall, f.floor_upload.wall,
                   f.floor_download.wall, f.floor_upload.cpu, f.floor_download.cpu,
                   f.floor_upload.server, f.floor_download.server);
    }
  }
  PrintTable(rows);
  return ok ? 0 : 1;
}
