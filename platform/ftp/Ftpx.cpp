/*
 * Carries out an FTP component's actions over libcurl, one at a time, on a connection held in
 * session_. Run admits an action and calls its body, which usually fills a Request and hands it to
 * Launch; Setup puts it on the curl handle, Poll drives it, and Conclude turns the result into
 * last_error_ before the action's continuation runs. A blocking component does all this inside the
 * call and raises on failure. A non-blocking one parks the transfer in pending_, and Pump moves it
 * on through Step until EndAction reports it.
 */
#include "platform/ftp/Ftpx.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>

#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ftp/FtpPowerCut_testing.h"
#include "platform/os/Machine.h"
#include "platform/os/MessageLoop.h"

namespace tov::os::ftp {
namespace {

// mkstemp in the folder open as dir (AT_FDCWD: name is a path): the
// trailing "XXXXXX" of name made into a fresh file's, never through a link.
int MakeTempAt(int dir, std::string& name) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // One generator for each thread, seeded at its first use, so no lock is needed.
  static thread_local std::mt19937_64 bits{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint64_t draw = bits();
    // One draw gives all six characters as base-62 digits, since 62 to the sixth is about 57
    // billion and fits easily in 64 bits. The name must have at least six characters, or the start
    // index would wrap round.
    for (size_t i = name.size() - 6; i < name.size(); ++i, draw /= 62) name[i] = kChars[draw % 62];
    const int fd =
        ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Just a name already taken is worth another draw; other errors go to the caller at once with
    // errno as openat set it.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

constexpr const char* kSource = "Ftpx";
constexpr const char* kMask = "****";

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

Slist MakeSlist(const std::vector<std::string>& items) {
  curl_slist* list = nullptr;
  for (const auto& item : items) {
    curl_slist* next = curl_slist_append(list, item.c_str());
    // A failed append leaves the old list as it was and still owned here, so it has to be freed
    // before throwing.
    if (next == nullptr) {
      curl_slist_free_all(list);
      throw std::bad_alloc();
    }
    list = next;
  }
  return Slist(list);
}

std::vector<std::string> Segments(const std::string& path) {
  std::vector<std::string> out;
  // Empty pieces are dropped, so "/a//b/" gives "a" and "b", and "/" gives nothing.
  for (auto& seg : tov::SplitAll(path, "/"))
    if (!seg.empty()) out.push_back(std::move(seg));
  return out;
}

// Host names as a URL may carry them: no user part, path or blanks.
bool IsPlainHost(const std::string& host) {
  // 253 characters is the longest a DNS name can be. The colon let through below is for IPv6
  // addresses, which UrlOf puts in brackets.
  if (host.empty() || host.size() > 253) return false;
  return std::all_of(host.begin(), host.end(), [](unsigned char c) {
    return std::isalnum(c) != 0 || c == '.' || c == '-' || c == '_' || c == ':';
  });
}

// The sockets of every machine's FTP components that curl has not closed
// yet. Never freed: a dead machine's components live on, never run again.
std::map<const Machine*, std::set<int>>& OpenSockets() {
  // A map's elements stay where they are when others are added, so a Session can keep a pointer to
  // its machine's set.
  static auto* open = new std::map<const Machine*, std::set<int>>();
  return *open;
}

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool IsNetworkError(int32_t number) {
  return number == ftperr::kReset || number == ftperr::kTimedOut ||
         number == ftperr::kTimedOutConnect;
}

}  // namespace

// One transfer: what to do, and what its callbacks have seen so far. Setup gives curl raw pointers
// to its members, so a Request must stay at its address until Conclude has run.
struct Ftpx::Request {
  std::string url;
  bool nobody = true;
  bool connecting = false;
  bool progress = false;
  std::vector<std::string> quote;
  std::vector<std::string> postquote;
  std::function<size_t(const char*, size_t)> sink;
  std::function<size_t(char*, size_t)> source;
  int64_t upload_size = -1;
  int64_t max_size = 0;  // a download's bound, 0 none
  // The byte count last told to Progress, so that a callback with nothing new stays silent.
  int64_t reported = 0;
  // The low-speed watch: when and at how many bytes the window began.
  int64_t mark_ms = -1;
  int64_t mark_bytes = 0;
  // The bound that stopped the transfer, 0 none.
  int32_t stopped_by = 0;
  Ftpx* owner = nullptr;
  // curl does not copy the command lists, so they live as long as the request.
  Slist quote_list;
  Slist postquote_list;
};

// The non-blocking transfer in flight with its continuation. While pending_ holds one, the
// component is busy.
struct Ftpx::Pending {
  std::unique_ptr<Request> request;
  std::function<void(bool)> then;
};

// Moves the transfers of a non-blocking component on through the loop.
class Ftpx::Pump : public IoSource {
 public:
  Pump(MessageLoop& loop, Ftpx& owner) : IoSource(loop), owner_(owner) {}
  void Complete() override { owner_.Step(false); }
  void Finish() override { owner_.FinishAll(); }
  // The loop wakes when a socket of the transfer in flight is ready, not
  // at its next tick: every reply of the server would wait for one.
  void AddPollFds(std::vector<pollfd>& fds) const override;
  // curl's own next deadline; and a short one still, as curl does not
  // always wake up for a data connection just accepted.
  int PollTimeoutMs() const override;

 private:
  // The owner holds the pump and destroys it before anything else, so this reference stays good.
  Ftpx& owner_;
};

// One curl easy handle driven through a multi handle, which keeps the logged-in connection from
// one transfer to the next. The rest of the code takes a session that exists as being connected,
// so a failed connect has to reset it.
struct Ftpx::Session {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  char errors[CURL_ERROR_SIZE] = {};
  explicit Session(const Machine& on) : easy(curl_easy_init()), multi(curl_multi_init()) {
    // A constructor that throws does not run its destructor, so whichever handle was made is freed
    // here.
    if (easy == nullptr || multi == nullptr) {
      if (easy != nullptr) curl_easy_cleanup(easy);
      if (multi != nullptr) curl_multi_cleanup(multi);
      throw std::bad_alloc();
    }
    // The sockets curl opens (control and passive data connections) are
    // known by machine, so that a machine going down can cut them.
    sockets = &OpenSockets()[&on];
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, sockets);
    curl_easy_setopt(
        easy, CURLOPT_OPENSOCKETFUNCTION,
        +[](void* user, curlsocktype, curl_sockaddr* address) -> curl_socket_t {
          const int fd = ::socket(address->family, address->socktype, address->protocol);
          if (fd >= 0) static_cast<std::set<int>*>(user)->insert(fd);
          return fd >= 0 ? fd : CURL_SOCKET_BAD;
        });
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, sockets);
    curl_easy_setopt(
        easy, CURLOPT_CLOSESOCKETFUNCTION, +[](void* user, curl_socket_t fd) -> int {
          // Taken out of the set before the close, since the kernel may give the same number to
          // another socket right after it.
          static_cast<std::set<int>*>(user)->erase(fd);
          return ::close(fd);
        });
  }
  ~Session() {
    curl_easy_cleanup(easy);
    // Connections still kept are closed by now at the latest, through the callback above; the set
    // it changes is never freed and so outlives the session.
    curl_multi_cleanup(multi);
  }
  void Start() {
    curl_multi_add_handle(multi, easy);
    added = true;
  }
  void Stop() {
    // The flag lets Stop be called whether or not a transfer is running; removing the handle
    // midway breaks the transfer off.
    if (added) curl_multi_remove_handle(multi, easy);
    added = false;
  }
  // The transfer's result once it has ended; with `block` it waits for
  // that. The wait is short: curl does not always wake up for a data
  // connection that has just been accepted.
  std::optional<CURLcode> Poll(bool block) {
    while (true) {
      int running = 0;
      // A failure of the multi handle itself has no transfer result, so it is reported as out of
      // memory whatever its own code was.
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        Stop();
        return CURLE_OUT_OF_MEMORY;
      }
      int queued = 0;
      std::optional<CURLcode> result;
      // The result is copied out because the message is no longer valid once Stop removes the
      // handle.
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) result = msg->data.result;
      }
      if (result) {
        // Off the multi handle before the result is used, so that a continuation can set up and
        // start the next transfer on the same easy handle.
        Stop();
        return result;
      }
      if (!block) return std::nullopt;
      curl_multi_poll(multi, nullptr, 0, 5, nullptr);
    }
  }
  bool added = false;
  std::set<int>* sockets = nullptr;  // the machine's, in OpenSockets
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
};

void Ftpx::Pump::AddPollFds(std::vector<pollfd>& fds) const {
  if (!owner_.pending_ || owner_.session_ == nullptr) return;
  fd_set read, write, except;
  FD_ZERO(&read);
  FD_ZERO(&write);
  FD_ZERO(&except);
  int max = -1;
  // With no socket to name, curl leaves max at -1 and the loop below adds nothing; the short
  // timeout of PollTimeoutMs then keeps the transfer moving.
  if (curl_multi_fdset(owner_.session_->multi, &read, &write, &except, &max) != CURLM_OK) return;
  // An fd_set has no room for descriptors from FD_SETSIZE upwards, and testing one would read past
  // its end.
  for (int fd = 0; fd <= max && fd < FD_SETSIZE; ++fd) {
    short events = 0;
    if (FD_ISSET(fd, &read)) events |= POLLIN;
    if (FD_ISSET(fd, &write)) events |= POLLOUT;
    if (FD_ISSET(fd, &except)) events |= POLLPRI;
    if (events != 0) fds.push_back({fd, events, 0});
  }
}

int Ftpx::Pump::PollTimeoutMs() const {
  // With nothing in flight there is no deadline to ask for.
  if (!owner_.pending_) return -1;
  constexpr long kLongest = 5;
  long ms = -1;
  if (owner_.session_ == nullptr || curl_multi_timeout(owner_.session_->multi, &ms) != CURLM_OK)
    return kLongest;
  // curl's wish is capped at 5 ms: 200 becomes 5, 2 stays 2, 0 means at once, and -1 (no wish)
  // becomes 5.
  return static_cast<int>(ms < 0 ? kLongest : std::min(ms, kLongest));
}

namespace {

size_t WriteTrampoline(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<std::function<size_t(const char*, size_t)>*>(user);
  // Without a sink the data is dropped but counted as taken; a smaller count would make curl fail
  // the transfer with a write error.
  return *sink ? (*sink)(data, size * count) : size * count;
}

size_t ReadTrampoline(char* data, size_t size, size_t count, void* user) {
  auto* source = static_cast<std::function<size_t(char*, size_t)>*>(user);
  // Without a source, 0 tells curl that the upload has ended.
  return *source ? (*source)(data, size * count) : 0;
}

}  // namespace

Ftpx::Ftpx(Machine& machine)
    : machine_(machine),
      client_(std::make_unique<LoopClient>(machine.loop(), "Ftpx")),
      pump_(std::make_unique<Pump>(machine.loop(), *this)) {
  GlobalInit();
  timeout_ms_ = 60 * SecondMs();
}

bool Ftpx::PastDeadline() const {
  // A deadline of 0 means none is set.
  return deadline_tick_ > 0 && machine_.clock().TickMs() >= deadline_tick_;
}

// The machine decides how many milliseconds a timeout second lasts; at least 1, since TimeOut
// divides by it.
int32_t Ftpx::SecondMs() const { return std::max<int32_t>(1, machine_.TimeOutSecondMs()); }

// Rounded up, so a timeout set in milliseconds never reads as 0: 1500 with a second of 1000 gives
// (1500 + 999) / 1000 = 2.
int32_t Ftpx::TimeOut() const { return (timeout_ms_ + SecondMs() - 1) / SecondMs(); }

Ftpx::~Ftpx() {
  // The order matters: first the loop can no longer step this object, then curl lets go of the
  // transfer, and then the request that curl pointed into is freed. The continuation of a transfer
  // still pending does not run.
  pump_.reset();
  if (pending_ && session_) session_->Stop();
  pending_.reset();
}

void Ftpx::TransferType(int16_t value) {
  if (value != 0 && value != 1) Raise(380, kSource, "Invalid property value");
  // Takes effect at the next connect, as ConnectSession is what passes it to curl; 0 is text, 1 is
  // binary.
  transfer_type_ = value;
}

void Ftpx::Port(int32_t value) {
  if (value < 1 || value > 65535) Raise(380, kSource, "Invalid property value");
  port_ = value;
}

void Ftpx::TimeOut(int32_t seconds) {
  if (seconds < 1 || seconds > 24 * 3600) Raise(380, kSource, "Invalid property value");
  // Within the range checked above the product fits 32 bits at an ordinary second: 86400 * 1000 =
  // 86,400,000.
  timeout_ms_ = seconds * SecondMs();
}

void Ftpx::TimeOutMs(int32_t ms) {
  if (ms < 1) Raise(380, kSource, "Invalid property value");
  timeout_ms_ = ms;
}

std::string Ftpx::DirLine(int32_t index) const {
  if (index < 0 || index >= DirCount()) return "";
  return lines_[static_cast<size_t>(index)];
}

void Ftpx::Fail(int32_t number, std::string text) {
  // Just records the error, and Fail(0, "") clears it. Whether it is raised or reported through
  // Done is decided in Run and EndAction.
  last_error_ = number;
  last_error_text_ = std::move(text);
}

void Ftpx::DropConnection(bool notify) {
  const bool was_connected = session_ != nullptr;
  // curl must let go of the request before the session goes. The pending entry itself stays with
  // the caller.
  if (pending_ && session_) session_->Stop();
  session_.reset();
  state_ = 0;
  // With notify false, or when there was no session, the program hears nothing. The handler is
  // copied before the call, so it may replace Disconnected while it runs.
  if (notify && was_connected)
    Emit([this] {
      if (const auto handler = Disconnected) handler();
    });
}

void Ftpx::Emit(std::function<void()> event) {
  // A blocking component's handlers run inside the call. Otherwise the event is posted and runs
  // later, so what it captures must be held by value, not by reference to locals.
  if (blocking_) {
    event();
  } else {
    client_->Post(std::move(event));
  }
}

void Ftpx::EmitDebug(std::string line) {
  // The command word is matched in either case and the rest of the line is masked, whatever
  // password was sent.
  if (os::text::Upper(line.substr(0, 5)) == "PASS ") line = "PASS " + std::string(kMask);
  if (line.rfind("Proxy-Authorization:", 0) == 0)
    line = "Proxy-Authorization: " + std::string(kMask);
  // The two passwords are masked anywhere else in a line too; an empty one is skipped, as there is
  // nothing to look for.
  for (const std::string* secret : {&password_, &firewall_.Password})
    if (!secret->empty()) line = tov::Replace(line, *secret, kMask);
  Emit([this, line] {
    if (const auto handler = Debug) handler(line);
  });
}

namespace {

bool ChangesServer(FtpAction action) {
  return action == kActionPutFile || action == kActionDelete || action == kActionRename ||
         action == kActionCreateDir || action == kActionDeleteDir;
}

}  // namespace

void Ftpx::Run(FtpAction action, bool needs_connection, const std::function<void()>& body) {
  // Also refuses a call made from a handler in the middle of a blocking action, when state_ is 2
  // or 3. EndAction sets state_ back before Done is emitted, so a Done handler can start the next
  // action.
  if (state_ >= 2 || pending_) Raise(ftperr::kBusy, kSource, "The component is busy");
  // Raised before last_error_ is touched and without a Done event. A blocking component lacking a
  // connection goes on instead, records the error, emits Done and raises at the end.
  if (!blocking_ && needs_connection && session_ == nullptr)
    Raise(ftperr::kNotLoggedIn, kSource, "Not connected to an FTP server");
  Fail(0, "");
  action_ = action;
  aborted_ = false;
  if (needs_connection && session_ == nullptr) {
    Fail(ftperr::kNotLoggedIn, "Not connected to an FTP server");
  } else if (action != kActionDisconnect && PastDeadline()) {
    // Disconnect is let past the deadline, so that a connection can still be closed when the time
    // is up.
    Fail(ftperr::kTimeLimit, "The transfer's time is up");
  } else {
    // The states: 0 not connected, 1 connected and idle, 2 connecting, 3 in another action.
    state_ = action == kActionConnect ? 2 : 3;
    try {
      // A change on the server may announce what the machine's stores hold:
      // that reaches the disk first.
      if (ChangesServer(action)) machine_.loop().commits().Barrier();
      body();
    } catch (const Error& e) {
      if (!blocking_ && !pending_) {
        // An argument refused: the call fails and nothing is posted.
        state_ = session_ != nullptr ? 1 : 0;
        throw;
      }
      Fail(e.Number(), e.Description());
    } catch (const std::bad_alloc&) {
      Fail(err::kOutOfMemory, StandardErrorText(err::kOutOfMemory));
    }
  }
  // The transfer goes on through the loop; Step or Abort will call EndAction when it is over.
  if (pending_) return;
  EndAction();
  if (blocking_ && last_error_ != 0) Raise(last_error_, kSource, last_error_text_);
}

void Ftpx::EndAction() {
  state_ = session_ != nullptr ? 1 : 0;
  // Copied, because a posted event may run after the next action has overwritten the members.
  const int16_t action = action_;
  const int32_t number = last_error_;
  const std::string text = last_error_text_;
  Emit([this, action, number, text] {
    if (const auto watch = machine_.Service<FtpWatch>().done) watch(action, number);
    // The watch took the machine down: the program never hears of it.
    if (machine_.loop().Halted()) return;
    if (const auto done = Done) done(action, number, text);
  });
}

void Ftpx::Launch(std::unique_ptr<Request> request, std::function<void(bool)> then) {
  Setup(*request);
  // Blocking, the result and the continuation are both dealt with before Launch returns. The
  // continuation may call Launch again, as the one in PutFile does.
  if (blocking_) {
    const std::optional<CURLcode> rc = session_->Poll(true);
    then(Conclude(*request, rc.value_or(CURLE_OUT_OF_MEMORY)));
    return;
  }
  // Moving the pointer leaves the Request at its address, so what Setup gave curl stays valid.
  pending_ = std::make_unique<Pending>(Pending{std::move(request), std::move(then)});
}

void Ftpx::Step(bool block) {
  if (!pending_ || session_ == nullptr) return;
  const std::optional<CURLcode> rc = session_->Poll(block);
  if (!rc) return;
  // Emptied before the continuation runs, so that it can launch a follow-up transfer into
  // pending_.
  const std::unique_ptr<Pending> done = std::move(pending_);
  try {
    done->then(Conclude(*done->request, *rc));
  } catch (const Error& e) {
    Fail(e.Number(), e.Description());
  } catch (const std::bad_alloc&) {
    Fail(err::kOutOfMemory, StandardErrorText(err::kOutOfMemory));
  }
  // If the continuation launched another transfer, the action is not over yet and Done waits for
  // that one.
  if (!pending_) EndAction();
}

void Ftpx::FinishAll() {
  while (pending_ && session_ != nullptr) Step(true);
}

void Ftpx::Abort() {
  // With nothing in flight the error is recorded, but no Done event follows.
  if (!pending_) {
    Fail(ftperr::kAborted, "Aborted");
    return;
  }
  const std::unique_ptr<Pending> stopped = std::move(pending_);
  // A transfer cut off midway leaves its connection unusable: curl opens a
  // new one, logged in afresh, for the next action.
  if (session_ != nullptr) session_->Stop();
  // Tells the continuation of PutFile not to start its cleanup transfer.
  aborted_ = true;
  Fail(ftperr::kAborted, "Aborted");
  // The continuation still has to run, as it closes files and removes temporary ones. What it
  // throws is dropped, since the outcome is already settled.
  try {
    stopped->then(false);
  } catch (...) {
  }
  // A follow-up launched by the continuation is stopped as well, without running its own
  // continuation.
  if (pending_) {
    if (session_ != nullptr) session_->Stop();
    pending_.reset();
  }
  // Set again because the continuation may have recorded an error of its own.
  Fail(ftperr::kAborted, "Aborted");
  EndAction();
}

std::string Ftpx::Absolute(const std::string& path) const {
  // Paths are put into commands such as DELE as they are, where a line end would begin another
  // command. The explicit length 3 keeps the NUL in the set searched for.
  if (path.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
    Raise(err::kBadFileName, kSource, "Bad file name");
  std::vector<std::string> segs;
  // A relative path starts from the folder kept in cwd_: with "/a/b", the path "../c" gives
  // "/a/c". A ".." at the root stays at the root.
  if (path.empty() || path[0] != '/') segs = Segments(cwd_);
  for (const auto& seg : Segments(path)) {
    if (seg == ".") continue;
    if (seg == "..") {
      if (!segs.empty()) segs.pop_back();
      continue;
    }
    segs.push_back(seg);
  }
  std::string out;
  for (const auto& seg : segs) out += "/" + seg;
  return out.empty() ? "/" : out;
}

std::string Ftpx::UrlOf(const std::string& folder, const std::string& file) const {
  const auto escape = [this](const std::string& text) {
    // Escaping uses the session's handle, so UrlOf needs a session to exist.
    char* escaped = curl_easy_escape(session_->easy, text.c_str(), static_cast<int>(text.size()));
    if (escaped == nullptr) throw std::bad_alloc();
    std::string out(escaped);
    curl_free(escaped);
    return out;
  };
  const bool v6 = host_.find(':') != std::string::npos;
  // "%2F" makes the path count from the server's root instead of the login folder. Folder "/a/b c"
  // with file "x" ends as "/%2Fa/b%20c/x"; with no file the URL ends in a slash and stands for the
  // folder.
  std::string url =
      "ftp://" + (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_) + "/%2F";
  const auto segs = Segments(folder);
  for (size_t i = 0; i < segs.size(); ++i) url += (i == 0 ? "" : "/") + escape(segs[i]);
  url += "/";
  if (!file.empty()) url += escape(file);
  return url;
}

void Ftpx::Setup(Request& request) {
  CURL* h = session_->easy;
  // The same handle serves one action after another, so each option that differs between requests
  // is set every time, also to its neutral value.
  request.owner = this;
  request.quote_list = MakeSlist(request.quote);
  request.postquote_list = MakeSlist(request.postquote);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_UPLOAD, request.source ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_NOBODY, request.nobody ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_QUOTE, request.quote_list.get());
  curl_easy_setopt(h, CURLOPT_POSTQUOTE, request.postquote_list.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteTrampoline);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &request.sink);
  curl_easy_setopt(h, CURLOPT_READFUNCTION, &ReadTrampoline);
  curl_easy_setopt(h, CURLOPT_READDATA, &request.source);
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.upload_size));
  // The callback also watches the bounds; only transfers report progress.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  // Lets curl refuse a file whose announced size is too large; the sink in GetFile counts what
  // really arrives.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_size));
  // A file transfer's speed is watched here; curl's own watch keeps only
  // the other actions from hanging.
  const bool watched = request.progress && low_speed_bytes_ > 0;
  // A limit of 0 switches curl's own watch off.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, watched ? 0L : 1L);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &request);
  // Cleared so that Conclude cannot report the message or the reply of an earlier transfer.
  session_->errors[0] = '\0';
  last_reply_.clear();
  session_->Start();
}

bool Ftpx::Conclude(Request& request, int result) {
  const auto rc = static_cast<CURLcode>(result);
  CURL* h = session_->easy;
  // The lists belong to the request, which is freed soon after; the handle must not keep pointing
  // at them.
  curl_easy_setopt(h, CURLOPT_QUOTE, nullptr);
  curl_easy_setopt(h, CURLOPT_POSTQUOTE, nullptr);
  if (rc == CURLE_OK) return true;
  // Checked before the result code: a transfer stopped by the progress callback comes back as
  // aborted, and stopped_by alone tells which bound was behind it.
  if (request.stopped_by == ftperr::kTooSlow) {
    Fail(ftperr::kTooSlow, "The transfer moved fewer than " + std::to_string(low_speed_bytes_) +
                               " bytes a second for " + std::to_string(low_speed_seconds_) +
                               " seconds");
    return false;
  }
  if (request.stopped_by == ftperr::kTimeLimit) {
    Fail(ftperr::kTimeLimit, "The transfer's time is up");
    return false;
  }
  if (rc == CURLE_FILESIZE_EXCEEDED) {
    Fail(ftperr::kTooLarge, "The file is larger than " + std::to_string(max_file_bytes_) + " bytes");
    return false;
  }

  long reply = 0;
  long os_errno = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply);
  curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
  const std::string detail =
      session_->errors[0] != '\0' ? session_->errors : curl_easy_strerror(rc);
  // The server's own words are preferred to curl's when there are any.
  const std::string server = last_reply_.empty() ? detail : last_reply_;
  const auto by_reply = [&](int32_t fallback, const std::string& text) {
    if (reply >= 400 && reply < 600) {
      // A refusal becomes 20000 plus the reply, so 550 gives 20550; 552 is reported like 452, as
      // 20452.
      const int32_t code = (reply == 552 ? 452 : static_cast<int32_t>(reply));
      Fail(20000 + code, server);
    } else {
      Fail(fallback, text);
    }
  };

  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      Fail(ftperr::kUnknownHost, "Host not found: " + detail);
      break;
    case CURLE_COULDNT_CONNECT:
      // curl gives one code for every failed connection, so the system's error number has to tell
      // an unreachable host and a timeout from a refusal.
      if (os_errno == ENETUNREACH || os_errno == EHOSTUNREACH)
        Fail(ftperr::kUnreachable, "Host unreachable: " + detail);
      else if (os_errno == ETIMEDOUT)
        Fail(request.connecting ? ftperr::kTimedOutConnect : ftperr::kTimedOut,
             "Timed out: " + detail);
      else
        Fail(ftperr::kRefused, "Connection refused: " + detail);
      break;
    case CURLE_OPERATION_TIMEDOUT:
      Fail(request.connecting ? ftperr::kTimedOutConnect : ftperr::kTimedOut,
           "Timed out: " + detail);
      break;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
      Fail(ftperr::kReset, "Connection reset: " + detail);
      break;
    // Means that a sink took less than it was given. GetDirList and GetFile put a more exact error
    // over this one when a bound was the cause.
    case CURLE_WRITE_ERROR:
      Fail(ftperr::kLocalCreate, "The local file cannot be written");
      break;
    case CURLE_READ_ERROR:
      Fail(ftperr::kLocalOpen, "The local file cannot be read");
      break;
    case CURLE_PEER_FAILED_VERIFICATION:
      Fail(ftperr::kCertificate, "The server's certificate is not trusted: " + detail);
      break;
    case CURLE_USE_SSL_FAILED:
      Fail(ftperr::kTlsUnavailable, "The server does not offer TLS: " + server);
      break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      Fail(ftperr::kTlsHandshake, "TLS failed: " + detail);
      break;
    case CURLE_ABORTED_BY_CALLBACK:
      Fail(ftperr::kAborted, "Aborted");
      break;
    case CURLE_FTP_WEIRD_SERVER_REPLY:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
      by_reply(ftperr::kReset, "Connection reset: " + detail);
      break;
    // Refused commands end here as well, so the server's reply decides the number when it is a 4xx
    // or 5xx.
    default:
      by_reply(ftperr::kFailed, detail);
      break;
  }
  // After these errors the connection is no longer usable. Continuations run after this, so they
  // must check session_ before using it. A connect that fails sends no Disconnected, as the
  // program never had the connection.
  if (IsNetworkError(last_error_) || last_error_ == ftperr::kRefused)
    DropConnection(!request.connecting);
  return false;
}

void Ftpx::Connect() {
  Run(kActionConnect, false, [this] { ConnectSession(); });
}

void Ftpx::Reinitialize(const std::string& user, const std::string& password) {
  Run(kActionReinitialize, true, [this, &user, &password] {
    // A new login on a new connection: servers that know no REIN are fine.
    user_ = user;
    password_ = password;
    DropConnection(false);
    // DropConnection has set it to 0; back to 3, so that the component counts as busy during the
    // new login.
    state_ = 3;
    ConnectSession();
  });
}

void Ftpx::ConnectSession() {
  if (firewall_.Type < 0 || firewall_.Type > 2) {
    Fail(ftperr::kBadFirewallType,
         "Firewall type " + std::to_string(firewall_.Type) + " is not supported");
    return;
  }
  if (!IsPlainHost(host_)) {
    Fail(ftperr::kUnknownHost, "Host not found: " + host_);
    return;
  }
  // Connecting again replaces the old session. The settings read below are fixed at this point, so
  // later changes to them wait for the next connect.
  session_.reset();
  session_ = std::make_unique<Session>(machine_);
  CURL* h = session_->easy;
  // These curl options take whole seconds: 1500 ms is rounded up to 2, and the result is at least
  // 1, as 0 would not mean a short wait.
  const long seconds = std::max<long>(1, (timeout_ms_ + 999) / 1000);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, session_->errors);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
  // curl is kept from using signals, which would reach into the whole process when several threads
  // run.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERNAME, user_.c_str());
  curl_easy_setopt(h, CURLOPT_PASSWORD, password_.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout_ms_));
  curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, seconds);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, seconds);
  // One CWD with the whole folder path instead of one for each level. With the next option at 0, a
  // missing folder is an error and is not created.
  curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
  curl_easy_setopt(h, CURLOPT_FTP_CREATE_MISSING_DIRS, 0L);
  // Every passive data connection puts the control connection's address
  // with its new port into curl's name cache, and each transfer walks the
  // whole cache: over a long run that grows with every file. Without a
  // firewall those addresses are numeric and cost nothing to take again;
  // through one, the proxy's name and port stay the same.
  curl_easy_setopt(h, CURLOPT_DNS_CACHE_TIMEOUT, firewall_.Type == 0 ? 0L : 60L);
  // "-" makes curl offer the machine's own address for active mode; null selects passive mode.
  curl_easy_setopt(h, CURLOPT_FTPPORT, active_mode_ ? "-" : nullptr);
  curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, transfer_type_ == 0 ? 1L : 0L);
  if (use_tls_) {
    // TLS is required for the control and the data connections; a server that does not offer it
    // fails the connect.
    curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(h, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    const auto& ca = machine_.TrustedCaFile();
    // Without a file of the machine's own, curl uses its default certificates.
    if (!ca.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
  }
  if (firewall_.Type != 0) {
    if (!IsPlainHost(firewall_.Host)) {
      // Dropped before returning, because a session left here would count as a connection.
      session_.reset();
      Fail(ftperr::kUnknownHost, "Firewall host not found: " + firewall_.Host);
      return;
    }
    curl_easy_setopt(h, CURLOPT_PROXY, firewall_.Host.c_str());
    curl_easy_setopt(h, CURLOPT_PROXYPORT, static_cast<long>(firewall_.Port));
    // Type 1 is SOCKS4; type 2 is SOCKS5, with the host name sent on for the proxy to look up.
    curl_easy_setopt(
        h, CURLOPT_PROXYTYPE,
        static_cast<long>(firewall_.Type == 1 ? CURLPROXY_SOCKS4 : CURLPROXY_SOCKS5_HOSTNAME));
    if (!firewall_.LogonName.empty()) {
      curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, firewall_.LogonName.c_str());
      curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, firewall_.Password.c_str());
    }
  }
  // curl calls the debug function when verbose output is on; it replaces the printing to stderr.
  curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(h, CURLOPT_DEBUGDATA, this);
  curl_easy_setopt(
      h, CURLOPT_DEBUGFUNCTION,
      +[](CURL*, curl_infotype type, char* data, size_t size, void* user) -> int {
        // Just the lines of the control connection are wanted, not file data or curl's remarks.
        if (type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT) return 0;
        auto* self = static_cast<Ftpx*>(user);
        for (auto& line : tov::SplitAll(std::string_view(data, size), "\n")) {
          if (!line.empty() && line.back() == '\r') line.pop_back();
          if (line.empty()) continue;
          // Kept unmasked for Conclude, which uses the last line the server sent as the error
          // text.
          if (type == CURLINFO_HEADER_IN) self->last_reply_ = line;
          self->EmitDebug(line);
        }
        return 0;
      });
  curl_easy_setopt(
      h, CURLOPT_XFERINFOFUNCTION,
      +[](void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) -> int {
        // Returning 1 from here makes curl abort the transfer; stopped_by is set first, so that
        // Conclude can name the reason.
        auto* request = static_cast<Request*>(user);
        const int64_t bytes = static_cast<int64_t>(down + up);
        Ftpx* self = request->owner;
        if (self->PastDeadline()) {
          request->stopped_by = ftperr::kTimeLimit;
          return 1;
        }
        if (request->progress && self->low_speed_bytes_ > 0) {
          const int64_t now = SteadyMs();
          // The window starts again whenever enough bytes have come. With 100 bytes a second over
          // 10 seconds, 1000 bytes restart it; if 10 seconds pass without them, the transfer is
          // stopped as too slow.
          if (request->mark_ms < 0 ||
              bytes - request->mark_bytes >= self->low_speed_bytes_ * self->low_speed_seconds_) {
            request->mark_ms = now;
            request->mark_bytes = bytes;
          } else if (now - request->mark_ms >=
                     int64_t{self->low_speed_seconds_} * self->SecondMs()) {
            request->stopped_by = ftperr::kTooSlow;
            return 1;
          }
        }
        if (request->progress && bytes != request->reported && bytes > 0) {
          request->reported = bytes;
          Ftpx* owner = request->owner;
          owner->Emit([owner, bytes] {
            if (const auto watch = owner->machine_.Service<FtpWatch>().progress) watch(bytes);
            if (const auto handler = owner->Progress) handler(bytes);
          });
        }
        return 0;
      });

  auto request = std::make_unique<Request>();
  request->url = UrlOf("/");
  // The login folder, not the server's root: no CWD at connect.
  request->url.resize(request->url.size() - std::string("%2F/").size());
  request->connecting = true;
  Launch(std::move(request), [this](bool ok) {
    // Without this reset, the failed session would make EndAction report the component as
    // connected.
    if (!ok) {
      session_.reset();
      return;
    }
    char* entry = nullptr;
    curl_easy_getinfo(session_->easy, CURLINFO_FTP_ENTRY_PATH, &entry);
    // curl remembers the folder the server named at login. Without an absolute path there, the
    // root is assumed.
    cwd_ = entry != nullptr && entry[0] == '/' ? Absolute(entry) : "/";
    current_dir_ = cwd_;
  });
}

void Ftpx::Disconnect() {
  // Works without a connection too, and sends no Disconnected event, as the program asked for it
  // itself.
  Run(kActionDisconnect, false, [this] { DropConnection(false); });
}

void Ftpx::ChangeDir() { ChangeDir(remote_dir_); }

void Ftpx::ChangeDir(const std::string& path) {
  Run(kActionChangeDir, true, [this, &path] {
    // The body runs before Run returns, so it may capture path by reference; the continuation may
    // run later and takes its own copy of the target.
    const std::string target = Absolute(path);
    auto request = std::make_unique<Request>();
    request->url = UrlOf(target);
    Launch(std::move(request), [this, target](bool ok) {
      // The folder changes once the server has accepted it; after a refusal the old one stays.
      if (ok) cwd_ = target;
    });
  });
}

void Ftpx::ParentDir() {
  Run(kActionParentDir, true, [this] {
    // At the root this gives "/" again, so the call is no error there.
    const std::string target = Absolute("..");
    auto request = std::make_unique<Request>();
    request->url = UrlOf(target);
    Launch(std::move(request), [this, target](bool ok) {
      if (ok) cwd_ = target;
    });
  });
}

namespace {

// Nothing is left to do after a plain command: Conclude has already recorded any error.
void Ignore(bool /*ok*/) {}

}  // namespace

void Ftpx::CreateDir(const std::string& name) {
  Run(kActionCreateDir, true, [this, &name] {
    auto request = std::make_unique<Request>();
    request->url = UrlOf(cwd_);
    // Sent as a raw command with an absolute path, so the result does not depend on which folder
    // the connection happens to be in.
    request->quote = {"MKD " + Absolute(name)};
    Launch(std::move(request), &Ignore);
  });
}

void Ftpx::GetCurrentDir() {
  // Asks the server nothing: the answer is the folder kept here since the connect or the last
  // accepted change.
  Run(kActionGetCurrentDir, true, [this] { current_dir_ = cwd_; });
}

std::string ListingName(const std::string& line) {
  // A line in long format has eight fields before the name, and the rest is the name, blanks
  // included: "- b c d e f g h my file" gives "my file".
  if (!line.empty() && std::string_view("-dlcbps").find(line[0]) != std::string_view::npos) {
    size_t pos = 0;
    int fields = 0;
    while (fields < 8 && pos < line.size()) {
      while (pos < line.size() && line[pos] == ' ') ++pos;
      while (pos < line.size() && line[pos] != ' ') ++pos;
      ++fields;
    }
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (fields == 8 && pos < line.size()) return line.substr(pos);
  }
  // Other lines give their last word. A bare name such as "data.txt" also comes here: it starts
  // with a "d" but has no eight fields before a name.
  const size_t blank = line.rfind(' ');
  return blank == std::string::npos ? line : line.substr(blank + 1);
}

int64_t ListingSize(const std::string& line) {
  if (line.empty() || std::string_view("-dlcbps").find(line[0]) == std::string_view::npos) return 0;
  std::vector<std::string> fields;
  for (auto& field : tov::SplitAll(line, " "))
    if (!field.empty()) fields.push_back(std::move(field));
  // The size is the fifth field, trusted to be there when the line has all nine, name included.
  if (fields.size() < 9) return 0;
  int64_t size = 0;
  for (const char c : fields[4]) {
    // The bound is tested before multiplying, so a huge number gives 0 instead of overflowing; a
    // field with anything but digits gives 0 too.
    if (c < '0' || c > '9' || size > (INT64_MAX - 9) / 10) return 0;
    size = size * 10 + (c - '0');
  }
  return size;
}

void Ftpx::GetDirList() {
  Run(kActionGetDirList, true, [this] {
    // Cleared before the transfer, so a listing that fails leaves no old entries behind.
    lines_.clear();
    records_ = RecordSet();
    struct Listing {
      std::string text;
      int64_t lines = 0;
      bool too_long = false;
    };
    // Shared by the sink and the continuation, which may both run after this body has returned.
    auto listing = std::make_shared<Listing>();
    auto request = std::make_unique<Request>();
    request->url = UrlOf(cwd_);
    request->nobody = false;
    // A server may send a listing without end: its size and its lines are
    // bounded as they arrive, its whole time by the transfer.
    request->sink = [this, listing](const char* data, size_t size) -> size_t {
      listing->lines += std::count(data, data + size, '\n');
      // Tested before the append, so the text never grows past its bound. Returning 0 makes curl
      // break off, and too_long tells the continuation why.
      if (static_cast<int64_t>(listing->text.size() + size) > list_max_bytes_ ||
          listing->lines > list_max_lines_) {
        listing->too_long = true;
        return 0;
      }
      listing->text.append(data, size);
      return size;
    };
    // Ten timeouts for the whole listing, worked out in 64 bits and capped to what curl's option
    // holds. The handle is reused, so the continuation takes the limit off again.
    curl_easy_setopt(session_->easy, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::min<int64_t>(int64_t{timeout_ms_} * 10, LONG_MAX)));
    Launch(std::move(request), [this, listing](bool ok) {
      if (session_ != nullptr) curl_easy_setopt(session_->easy, CURLOPT_TIMEOUT_MS, 0L);
      // Comes before the test of ok, as the broken-off transfer has been recorded as a local write
      // error.
      if (listing->too_long) {
        Fail(ftperr::kFailed, "The listing is longer than " + std::to_string(list_max_lines_) +
                                  " lines or " + std::to_string(list_max_bytes_) + " bytes");
        return;
      }
      if (!ok) return;
      // Each line's name and folded name taken once, not at every comparison.
      struct Keyed {
        std::string folded, name, line;
      };
      std::vector<Keyed> keyed;
      for (auto& line : tov::SplitAll(listing->text, "\n")) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::string name = ListingName(line);
        // Braces evaluate from left to right, so the name is folded before it is moved away.
        keyed.push_back({os::text::Fold(name), std::move(name), std::move(line)});
      }
      // Sorted without regard to case, then by exact name; lines with equal names keep the
      // server's order.
      std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return a.folded != b.folded ? a.folded < b.folded : a.name < b.name;
      });
      lines_.reserve(keyed.size());
      records_.rows_.reserve(keyed.size());
      for (Keyed& k : keyed) {
        // The size is read before the line is moved, and a row has the same index as its line.
        records_.rows_.push_back({k.name, ListingSize(k.line)});
        lines_.push_back(std::move(k.line));
      }
      // Events go out once lines_ and records_ are complete, in sorted order.
      for (const auto& line : lines_) {
        Emit([this, line] {
          if (const auto handler = DirItem) handler(line);
        });
      }
    });
  });
}

void Ftpx::GetFile(const std::string& remote, const std::string& local,
                   const FileSystem::Place* beside) {
  Run(kActionGetFile, true, [this, &remote, &local, beside] {
    const std::string source = Absolute(remote);
    // Absolute paths start with a slash, so one is found: "/a/b.txt" splits into "/a" and "b.txt".
    // The root leaves an empty file name, which is refused.
    const size_t slash = source.rfind('/');
    const std::string folder = source.substr(0, slash), file = source.substr(slash + 1);
    if (file.empty()) Raise(err::kBadFileName, kSource, "Bad file name");
    FileSystem::Place target;
    if (beside != nullptr) {
      const size_t cut = std::min(local.find_last_of("\\/"), local.size());
      target = machine_.files().LocateIn(*beside, std::string_view(local).substr(0, cut),
                                         cut < local.size() ? local.substr(cut + 1) : local,
                                         kSource);
    } else {
      target = machine_.files().Locate(local, true, kSource);
    }
    struct Download {
      int fd = -1;
      bool write_failed = false;
      bool too_large = false;
      int64_t bytes = 0;
      std::string temp;
    };
    auto download = std::make_shared<Download>();
    // The data goes to a hidden temporary file in the target's own folder, so that the final
    // rename stays on one file system and replaces the target in one step.
    download->temp = target.Sibling(
        "." + std::filesystem::path(target.name()).filename().string() + ".XXXXXX");
    download->fd = MakeTempAt(target.dir(), download->temp);
    if (download->fd < 0) {
      Fail(ftperr::kLocalCreate, "The local file cannot be created: " + local);
      return;
    }
    auto request = std::make_unique<Request>();
    request->url = UrlOf(folder, file);
    request->nobody = false;
    request->progress = true;
    request->max_size = max_file_bytes_;
    const int64_t max = max_file_bytes_;
    request->sink = [download, max](const char* data, size_t size) -> size_t {
      // A server that never ends the file, or says less than it sends.
      download->bytes += static_cast<int64_t>(size);
      if (max > 0 && download->bytes > max) {
        download->too_large = true;
        return 0;
      }
      size_t done = 0;
      // A write may take just part of the data, so it goes on until all of it is out; an
      // interrupted one is tried again.
      while (done < size) {
        const ssize_t n = ::write(download->fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          download->write_failed = true;
          return 0;
        }
        done += static_cast<size_t>(n);
      }
      return size;
    };
    Launch(std::move(request), [this, download, target, local, max](bool ok) {
      const bool closed = ::fchmod(download->fd, 0644) == 0 && ::close(download->fd) == 0;
      // Until this rename, an existing local file keeps its old content; after a failure the
      // temporary file goes and the old one stays.
      if (ok && closed &&
          ::renameat(target.dir(), download->temp.c_str(), target.dir(), target.name()) == 0)
        return;
      ::unlinkat(target.dir(), download->temp.c_str(), 0);
      // The sink's own reasons replace the general error of Conclude. When the transfer failed for
      // another cause, none of these branches applies and the recorded error stands.
      if (download->too_large)
        Fail(ftperr::kTooLarge, "The file is larger than " + std::to_string(max) + " bytes");
      else if (download->write_failed || (ok && !closed))
        Fail(ftperr::kLocalCreate, "The local file cannot be written: " + local);
      else if (ok)
        Fail(ftperr::kLocalCreate, "The local file cannot be created: " + local);
    });
  });
}

void Ftpx::PutFile(const std::string& local, const std::string& remote) {
  Run(kActionPutFile, true, [this, &local, &remote] {
    const std::string target = Absolute(remote);
    const size_t slash = target.rfind('/');
    const std::string folder = target.substr(0, slash), file = target.substr(slash + 1);
    if (file.empty()) Raise(err::kBadFileName, kSource, "Bad file name");
    const std::filesystem::path source = machine_.files().Resolve(local);
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    // A regular file is required, since its size is announced to curl as the length of the upload.
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      if (fd >= 0) ::close(fd);
      Fail(ftperr::kLocalOpen, "The local file cannot be opened: " + local);
      return;
    }
    // A name ending in "xxx" is one readers pass over already: written
    // under that name, with no rename of its own.
    const bool direct = file.size() >= 3 && os::text::Lower(file.substr(file.size() - 3)) == "xxx";
    // "/in/a.txt" goes up as "/in/a.txt.xxx" and is renamed when complete; "/in/a.XXX" is written
    // directly, as the ending is compared in lower case.
    const std::string partial = direct ? target : target + ".xxx";
    auto request = std::make_unique<Request>();
    request->url = UrlOf(folder, direct ? file : file + ".xxx");
    request->nobody = false;
    request->progress = true;
    request->upload_size = info.st_size;
    request->source = [fd](char* data, size_t size) -> size_t {
      while (true) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        return n < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(n);
      }
    };
    // curl sends these after the upload has succeeded, so a broken one is never renamed; a refused
    // rename fails the whole action.
    if (!direct) request->postquote = {"RNFR " + partial, "RNTO " + target};
    Launch(std::move(request), [this, fd, partial](bool ok) {
      ::close(fd);
      // Without a session the DELE could not be sent, and after an abort no new transfer may
      // start.
      if (ok || session_ == nullptr || aborted_) return;
      // A refused or broken upload leaves no partial file behind.
      const int32_t number = last_error_;
      const std::string text = last_error_text_;
      auto cleanup = std::make_unique<Request>();
      cleanup->url = UrlOf(cwd_);
      cleanup->quote = {"DELE " + partial};
      // The cleanup's own result is passed over and the upload's error put back. Non-blocking,
      // this is a second pending transfer, and Done waits until it has ended.
      Launch(std::move(cleanup), [this, number, text](bool) { Fail(number, text); });
    });
  });
}

void Ftpx::Delete(const std::string& name) {
  Run(kActionDelete, true, [this, &name] {
    auto request = std::make_unique<Request>();
    request->url = UrlOf(cwd_);
    request->quote = {"DELE " + Absolute(name)};
    Launch(std::move(request), &Ignore);
  });
}

void Ftpx::DeleteDir(const std::string& name) {
  Run(kActionDeleteDir, true, [this, &name] {
    auto request = std::make_unique<Request>();
    request->url = UrlOf(cwd_);
    request->quote = {"RMD " + Absolute(name)};
    Launch(std::move(request), &Ignore);
  });
}

void Ftpx::Rename(const std::string& from, const std::string& to) {
  Run(kActionRename, true, [this, &from, &to] {
    auto request = std::make_unique<Request>();
    request->url = UrlOf(cwd_);
    // Both commands go out in order, and curl stops at the first one refused, so a failed RNFR is
    // not followed by RNTO. Both names are resolved against the current folder.
    request->quote = {"RNFR " + Absolute(from), "RNTO " + Absolute(to)};
    Launch(std::move(request), &Ignore);
  });
}

void CutConnections(const Machine& machine) {
  // Closed under curl's feet: no QUIT, no further byte. The descriptors
  // stay open, as curl still names them, and nothing runs curl there again.
  const auto it = OpenSockets().find(&machine);
  // A machine that never opened a session has no entry, and there is nothing to cut.
  if (it == OpenSockets().end()) return;
  // Shutting down ends both directions at once but keeps the descriptor number taken, so it cannot
  // come to mean another file while curl still holds it.
  for (const int fd : it->second) ::shutdown(fd, SHUT_RDWR);
}

}  // namespace tov::os::ftp
