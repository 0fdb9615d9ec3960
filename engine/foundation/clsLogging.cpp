/*
 * Writes time-stamped lines to a log file through an append handle that stays open between writes.
 * An entry is cut to length, gathered in pending_ by Put and sent to disk by WriteOut, at once or
 * at the barrier of a grouped turn. LogFile has to bind the log first: it sets the path, joins the
 * commit group and takes a slot in g_slots, the table walked on a fatal signal and by DropFiles. A
 * failed write closes the handle and shows a message box instead of throwing. CopyLogToServer
 * works apart from this path, on the log kept from the previous run.
 */
#include "engine/foundation/clsLogging.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/os/FileErrors.h"
#include "platform/os/FileFaults.h"
#include "platform/os/Machine.h"
#include "platform/os/MessageLoop.h"
#include "platform/os/TextFile.h"

namespace tov {
namespace {

// Lines wait for the turn's barrier up to this many bytes.
constexpr size_t kBufferBytes = 64 * 1024;
// Between a turn's barriers a log deleted or replaced under its open handle
// is looked for at most this often; a barrier and an error line look at once.
constexpr int64_t kCheckEveryMs = 1000;

// The bound logs, for the crash handler: a fixed table it can walk
// without a lock.
constexpr int kSlots = 64;
std::atomic<clsLogging*> g_slots[kSlots];

// A line that tells of a failure is written at once: it is what a crash
// right after must not take.
bool TellsOfError(const std::string& line) {
  // Writing the bound as i + 5 <= size avoids the unsigned wrap that size - 5 would give for short
  // lines. Or-ing 0x20 folds ASCII capitals, so "Error#" and "errors" both match.
  for (size_t i = 0; i + 5 <= line.size(); ++i) {
    if ((line[i] | 0x20) == 'e' && (line[i + 1] | 0x20) == 'r' && (line[i + 2] | 0x20) == 'r' &&
        (line[i + 3] | 0x20) == 'o' && (line[i + 4] | 0x20) == 'r')
      return true;
  }
  return false;
}

// write may take only part of the data, so the loop goes on from where it stopped, and an
// interrupted call is repeated. On false, errno still holds the cause, which WriteOut reads, and
// part of the data may already be in the file. The crash handler calls this too, so it must keep
// to async-signal-safe calls.
bool WriteAll(int fd, const char* data, size_t size) {
  for (size_t done = 0; done < size;) {
    const ssize_t put = ::write(fd, data + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

bool EndsWithFolded(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         os::text::Fold(text.substr(text.size() - tail.size())) == os::text::Fold(tail);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// "Dec 15" as a date in the given year; the day tags are always English.
std::optional<Date> ParseMonthDay(const std::string& text, int year) {
  static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
  if (text.size() != 6 || text[3] != ' ') return std::nullopt;
  const std::string month = os::text::Fold(text.substr(0, 3));
  const std::string day = text.substr(4);
  // Letters and blank text have to be turned away here, because std::stoi throws
  // std::invalid_argument when it finds no number.
  if (day.find_first_not_of("0123456789 ") != std::string::npos || Trim(day).empty())
    return std::nullopt;
  for (int m = 0; m < 12; ++m) {
    if (month != kMonths[m]) continue;
    try {
      return Date::FromParts(year, m + 1, std::stoi(day));
    } catch (const Error&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

// CopyLogToServer reads this stamp back from the previous log with the same locale; a new format
// here needs a matching parser there.
std::string clsLogging::Stamp() const {
  return os::date::FormatUser(ctx_.machine().clock().Now(), os::date::UserForm::GeneralDate,
                              ctx_.machine().Locale());
}

void clsLogging::WriteToLogSpaced(const std::string& psEntry) {
  WriteEmptyLine();
  WriteToLog(psEntry);
  WriteEmptyLine();
}

std::string clsLogging::CutLongLine(const std::string& psText) {
  // A text never has more characters than bytes, so one that fits by bytes needs no counting.
  if (psText.size() <= kMaxLineChars) return psText;
  // Characters of UTF-8: a byte that continues one is not counted.
  size_t chars = 0, cut = psText.size();
  for (size_t i = 0; i < psText.size(); ++i) {
    if ((static_cast<unsigned char>(psText[i]) & 0xC0) == 0x80) continue;
    // At this point i is the first byte of the first character over the limit, so the cut never
    // splits a character. With a limit of 3, "abcde" would set cut to 3, count on to 5 and give
    // "abc... [cut, 5 characters]".
    if (chars == kMaxLineChars) cut = std::min(cut, i);
    ++chars;
  }
  if (chars <= kMaxLineChars) return psText;
  return psText.substr(0, cut) + "... [cut, " + std::to_string(chars) + " characters]";
}

void clsLogging::WriteToLog(const std::string& psEntryWhole) {
  if (!print_to_log_) return;
  const std::string psEntry = CutLongLine(psEntryWhole);
  const std::string line = Stamp() + "  " + psEntry;
  if (print_to_debug_) std::fprintf(stderr, "%s\n", line.c_str());
  // An unbound log shows a box here, whereas WriteLine raises an error in the same state.
  if (full_path_.empty()) {
    ctx_.MsgBox("Writing of an entry in the errorlogfile '' has failed\r\n\r\n"
                "The following entry could not be written:\r\n" +
                    psEntry,
                vbCritical);
    return;
  }
  Put(line, TellsOfError(psEntry));
}

void clsLogging::WriteEmptyLine() { WriteLine(""); }

void clsLogging::WriteLine(const std::string& psText) {
  if (!print_to_log_) return;
  if (full_path_.empty()) Raise(err::kPathNotFound, "Open");
  // Plain lines are not searched for "error", so inside a grouped turn they wait for the barrier
  // or a full buffer.
  Put(CutLongLine(psText), false);
}

clsLogging::~clsLogging() {
  // Unlike WriteOut, this neither opens a file nor shows a box: lines pending without an open
  // handle are dropped.
  if (fd_ >= 0 && !pending_.empty()) WriteAll(fd_, pending_.data(), pending_.size());
  pending_.clear();
  CloseFile();
  if (group_) group_->Leave(this);
  // Emptying the slot keeps the crash handler from following a pointer to a destroyed log.
  if (slot_ >= 0) g_slots[slot_].store(nullptr);
}

void clsLogging::Put(const std::string& line, bool now) {
  // The line end belongs to the buffered text, and WriteOut counts on it when it strips the last
  // two characters for its message.
  pending_.append(line).append("\r\n");
  // Outside a grouped turn no barrier follows: the line goes now.
  if (now || !group_ || !group_->InTurn() || pending_.size() >= kBufferBytes) WriteOut(now);
}

void clsLogging::CloseFile() noexcept {
  if (fd_ >= 0) ::close(fd_);
  // With -1 a second close does nothing, and the next WriteOut opens the file by its path again.
  fd_ = -1;
}

void clsLogging::Flush() { WriteOut(true); }

void clsLogging::WriteOut(bool check) {
  if (pending_.empty()) return;
  std::string lines;
  // The lines leave pending_ before the attempt, so a failed write is reported once and not tried
  // again with the next line.
  lines.swap(pending_);
  try {
    if (fd_ >= 0) {
      const int64_t now = ctx_.machine().clock().TickMs();
      // After a look at 5000 ms, a write at 5400 does not look again unless asked to, while one at
      // 6000 does.
      if (now - checked_ms_ >= kCheckEveryMs) check = true;
      // A link count of 0 means the name is gone while the handle lives on. A log that was only
      // renamed keeps its count and goes on being written through this handle.
      struct stat st;
      // A log deleted or replaced under the open handle is opened afresh.
      if (check && (::fstat(fd_, &st) != 0 || st.st_nlink == 0)) CloseFile();
      if (check) checked_ms_ = now;
    }
    if (fd_ < 0) Open();
    os::FileFaults::Check(os::FileOp::kWrite, native_, "Print");
    // One write for the lot, so appending writers interleave whole lines.
    if (!WriteAll(fd_, lines.data(), lines.size())) os::RaiseFileError(errno, "Print");
  } catch (const Error&) {
    CloseFile();
    if (lines.size() >= 2) lines.resize(lines.size() - 2);
    ctx_.MsgBox("Writing of an entry in the errorlogfile '" + full_path_ + "' has failed\r\n\r\n" +
                    "The following entry could not be written:\r\n" + lines,
                vbCritical);
  }
}

void clsLogging::Open() {
  const os::FileSystem::Place place = ctx_.machine().files().Locate(full_path_, true, "Open");
  struct stat st;
  const bool exists = ::fstatat(place.dir(), place.name(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  // The owner's write bit is tested explicitly, since openat alone would let a privileged user
  // write to a read-only log.
  if (exists && (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR)))
    Raise(err::kPathFileAccess, "Open");
  // A log in a shared folder: a link planted under its name is not written through.
  fd_ = ::openat(place.dir(), place.name(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                 0666);
  if (fd_ < 0) {
    // errno is saved first because the stat below may overwrite it. The stat then tells a missing
    // folder from other causes of ENOENT.
    const int errnum = errno;
    struct stat parent;
    const bool folder = ::stat(place.native.parent_path().c_str(), &parent) == 0 &&
                        S_ISDIR(parent.st_mode);
    os::RaiseFileError(errnum, "Open", errnum == ENOENT && !folder);
  }
  native_ = place.native.string();
  // A freshly opened handle counts as just checked, so the next timed look is a full interval
  // away.
  checked_ms_ = ctx_.machine().clock().TickMs();
}

void clsLogging::FlushAllForCrash() noexcept {
  for (std::atomic<clsLogging*>& slot : g_slots) {
    clsLogging* log = slot.load();
    if (!log || log->fd_ < 0 || log->pending_.empty()) continue;
    WriteAll(log->fd_, log->pending_.data(), log->pending_.size());
    // Clearing keeps the same lines from going out twice if another fatal signal follows.
    log->pending_.clear();
  }
}

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_before[std::size(kFatalSignals)];

// The earlier handler is put back before returning, so the signal ends up where it would have gone
// without the log. A raised abort stays blocked while this handler runs and is delivered on
// return.
void OnFatalSignal(int sig) {
  clsLogging::FlushAllForCrash();
  for (size_t i = 0; i < std::size(kFatalSignals); ++i)
    if (kFatalSignals[i] == sig) ::sigaction(sig, &g_before[i], nullptr);
  // A fault comes again on return and meets the handler it had before; an
  // abort is raised anew.
  if (sig == SIGABRT) ::raise(sig);
}

}  // namespace

// Meant to be called once: a second call would store OnFatalSignal itself in g_before, and the
// handler would then restore itself.
void clsLogging::FlushOnFatalSignals() {
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    struct sigaction on {};
    on.sa_handler = OnFatalSignal;
    sigemptyset(&on.sa_mask);
    // The signal falls back to its default action on entry, so this handler is not entered again
    // for the same signal while it is flushing.
    on.sa_flags = SA_RESETHAND;
    ::sigaction(kFatalSignals[i], &on, &g_before[i]);
  }
}

// Pending lines of the given machine's logs are thrown away, not written. The logs stay bound, and
// the next line opens the file again.
void clsLogging::DropFiles(const os::Machine& machine) noexcept {
  for (std::atomic<clsLogging*>& slot : g_slots) {
    clsLogging* log = slot.load();
    if (!log || &log->ctx_.machine() != &machine) continue;
    log->pending_.clear();
    log->CloseFile();
  }
}

void clsLogging::LogFile(const std::string& psLogFilePath, const std::string& pslogfileName,
                         const std::string& psFirstLine, bool pbAppendToLog) {
  // What this run wrote belongs to the file it was bound to.
  Flush();
  CloseFile();
  if (!group_) {
    group_ = &ctx_.machine().loop().commits();
    group_->Join(this, os::CommitGroup::kLogs);
  }
  // A log keeps its first slot when it is bound again. If all 64 are taken it still logs normally,
  // but FlushAllForCrash and DropFiles do not reach it. The expected null is set anew each round
  // because a failed exchange overwrites it.
  for (int i = 0; i < kSlots && slot_ < 0; ++i) {
    clsLogging* empty = nullptr;
    if (g_slots[i].compare_exchange_strong(empty, this)) slot_ = i;
  }
  full_path_ = psLogFilePath + "\\" + pslogfileName;
  file_name_ = pslogfileName;
  os::FileSystem& fs = ctx_.machine().files();
  try {
    if (!fs.FolderExists(psLogFilePath)) fs.MkDir(psLogFilePath);
    const bool exists = fs.FileExists(full_path_);
    std::optional<os::TextFile> file;
    if (pbAppendToLog && exists) {
      // The limit counts in units of 1,000,000 bytes: a logMaxSize of 5 allows 5,000,000. A file
      // of exactly that size is still appended to, a larger one starts empty. Widening before the
      // multiplication avoids integer overflow.
      const int64_t limit = static_cast<int64_t>(ctx_.logMaxSize) * 1000000;
      if (fs.FileLen(full_path_) > limit) {
        file.emplace(fs, full_path_, os::TextFile::Mode::Output, false);
      } else {
        file.emplace(fs, full_path_, os::TextFile::Mode::Append, false);
        if (EndsWithFolded(pslogfileName, "zoraddin.log") ||
            EndsWithFolded(pslogfileName, "ftp.log")) {
          file->Print(Quoted(""));
          file->Print(Quoted(""));
        }
      }
    } else {
      // The old log is copied before Output mode empties it; CopyLogToServer later reads a copy
      // under such a "Previous_" name.
      if (exists && ctx_.keepPreviousLog) {
        const std::string copy = psLogFilePath + "\\Previous_" + pslogfileName;
        try {
          fs.Kill(copy);
        } catch (const Error&) {
          // No copy yet, or it cannot go: the copy below still tries.
        }
        fs.FileCopy(full_path_, copy);
      }
      file.emplace(fs, full_path_, os::TextFile::Mode::Output, false);
    }
    if (!psFirstLine.empty()) file->Print(Quoted(psFirstLine));
    file->Close();
    try {
      Open();
    } catch (const Error&) {
      // The first line that cannot be written tells it.
    }
  } catch (const Error& e) {
    if (ctx_.osVersionName == "Vista") {
      ctx_.ShowInfoWithLink(
          "Windows Vista security settings prohibit Tovimer from creating a log file. Tovimer "
          "cannot run!\r\n\r\nTo solve this mark Outlook to run with administrator priviliges. "
          "Click the link to learn how to do this.",
          "Goto Quenby's techical support page", ctx_.logHelpLink);
      return;
    }
    // The caller gets the same number and description, with only the source replaced.
    throw Error(e.Number(), "clsLogging.Logfile", e.Description());
  }
}

std::string clsLogging::GetUniqueLogFileName(const std::string& path) const {
  os::FileSystem& fs = ctx_.machine().files();
  if (!fs.FileExists(path)) return path;
  // Takes off four characters, so the path is expected to end in ".log". If
  // "PC1_Tovimer_Dec15.log" exists, the next tries are "PC1_Tovimer_Dec15_2.log" and then "_3".
  const std::string stem = path.substr(0, path.size() >= 4 ? path.size() - 4 : 0);
  for (int16_t counter = 2;; ++counter) {
    std::string candidate = stem + "_" + std::to_string(counter) + ".log";
    if (!fs.FileExists(candidate)) return candidate;
    // Tested before the increment, so the 16-bit counter stops at 32767 instead of overflowing.
    if (counter == INT16_MAX) Raise(err::kOverflow, "clsLogging.GetUniqueLogFileName");
  }
}

void clsLogging::CopyLogToServer() {
  if (!ctx_.logCopyOnServer) return;
  os::FileSystem& fs = ctx_.machine().files();
  const std::string source = ctx_.logFolder + "\\Previous_" + ctx_.computerName + "_Tovimer.log";
  const std::string stem = ctx_.computerName + "_Tovimer";
  try {
    const Date now = ctx_.machine().clock().Now();
    Date day = now.DatePart();
    {
      os::TextFile in(fs, source, os::TextFile::Mode::Input);
      bool read = false;
      std::string second;
      try {
        // The date is taken from the second line, since a first line given to LogFile is written
        // without a stamp. If only the second line fails, read is already true and an empty text
        // goes on to the date parser.
        in.LineInput();
        read = true;
        second = in.LineInput();
      } catch (const Error&) {
        if (!read)
          WriteToLog(
              "clsLogging.CopyLogToServer: first line could not be read so usings today date for "
              "the copy filename");
      }
      if (read) {
        const std::string head = os::text::Left16(second, os::text::Len16(Stamp()));
        if (auto d = os::date::ParseUser(head, ctx_.machine().Locale())) {
          day = d->DatePart();
        } else {
          WriteToLog("clsLogging.CopyLogToServer: invalid date " + head +
                     " so usings today date for the copy filename");
        }
      }
      in.Close();
    }
    const std::string tag = os::date::Format(day, "mmmdd", os::date::Style::Fixed);

    // In local mode the copy stays in the local log folder under an "_lm_" name, for the loop
    // below to move to the server on a later call outside local mode.
    if (ctx_.gbLocalModeLAN) {
      fs.FileCopy(source,
                  GetUniqueLogFileName(ctx_.logFolder + "\\" + stem + "_lm_" + tag + ".log"));
      return;
    }

    const std::string target = ctx_.CSsrvPath() + "\\Logs";
    if (!fs.FolderExists(target)) fs.MkDir(target);

    // The search starts afresh each round because the file just found has been deleted. If a copy
    // fails, the error leaves the loop before Kill, so the local file is kept.
    for (std::string found = fs.Dir(ctx_.logFolder + "\\" + stem + "_lm_*.*"); !found.empty();
         found = fs.Dir(ctx_.logFolder + "\\" + stem + "_lm_*.*")) {
      fs.FileCopy(ctx_.logFolder + "\\" + found,
                  GetUniqueLogFileName(target + "\\" + stem + "_" + tag + ".log"));
      fs.Kill(ctx_.logFolder + "\\" + found);
    }

    for (const auto& name : fs.List(target + "\\" + stem + "*.*")) {
      // For the stem "PC1_Tovimer", the name "PC1_Tovimer_Dec15.log" leaves "Dec15.log", then
      // "Dec15", which becomes "Dec 15" for ParseMonthDay.
      std::string after = name.size() > stem.size() + 1 ? name.substr(stem.size() + 1) : "";
      after = after.substr(0, 5);
      std::string as_date =
          after.substr(0, 3) + " " + (after.size() >= 2 ? after.substr(after.size() - 2) : after);
      std::optional<Date> d = ParseMonthDay(as_date, now.Year());
      // A copy tagged Dec15 stays on Dec 22, with a difference of 7, and goes on Dec 23. Names
      // that match the stem but give no date are deleted as well.
      if (!d || now.DatePart().Serial() - d->Serial() > 7) fs.Kill(os::JoinName(target, name));
    }

    // Copied after the clean-up, so a previous log already older than seven days is not deleted in
    // the same call.
    fs.FileCopy(source, GetUniqueLogFileName(target + "\\" + stem + "_" + tag + ".log"));
  } catch (const Error& e) {
    // A failed copy does not reach the caller. The entry contains "error", so Put writes it at
    // once.
    WriteToLog("clsLogToCopyging.CopyLogToServer: error#(NS) " + std::to_string(e.Number()) +
               " while copying previous log to server. Error= " + e.Description());
  }
}

void WriteToLogAndCmpLog(FoundationContext& ctx, clsLogging* compare_log,
                         const std::string& entry) {
  // Either log may be null and is then skipped.
  if (ctx.mainLog) ctx.mainLog->WriteToLog(entry);
  if (compare_log) compare_log->WriteToLog(entry);
}

}  // namespace tov
