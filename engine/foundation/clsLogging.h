// One log file, held open for appending. Inside a turn of the message loop
// lines wait in a buffer, written out after the stores' commit at each of
// the turn's barriers and at its end; an error line, a line outside a turn,
// a full buffer, the end of the program and a crash write them at once.
#pragma once

#include <string>

#include "engine/foundation/FoundationContext.h"
#include "platform/os/CommitGroup.h"

namespace tov {

class clsLogging final : private os::CommitGroup::Member {
 public:
  explicit clsLogging(FoundationContext& ctx) : ctx_(ctx) {}
  ~clsLogging();
  clsLogging(const clsLogging&) = delete;
  clsLogging& operator=(const clsLogging&) = delete;

  void WriteToLogSpaced(const std::string& psEntry);
  // One line: the date and time as a general date, two blanks, the entry.
  // A failed write shows a message box and is not passed on.
  void WriteToLog(const std::string& psEntry);
  void WriteEmptyLine();
  // A line as it is, without the date and time.
  void WriteLine(const std::string& psText);
  // Entries and lines are cut at this many characters, their length shown:
  // what they quote of a partner's or a server's input may be of any size.
  static constexpr size_t kMaxLineChars = 1000;
  static std::string CutLongLine(const std::string& psText);
  // Binds the object to folder\name and opens the file for this run,
  // continuing it or starting afresh (keeping a "Previous_" copy).
  void LogFile(const std::string& psLogFilePath, const std::string& pslogfileName,
               const std::string& psFirstLine, bool pbAppendToLog);
  void PrintToDebugWindow(bool poDebug) { print_to_debug_ = poDebug; }
  void PrintToLogFile(bool poLog) { print_to_log_ = poLog; }
  const std::string& LogFileName() const { return file_name_; }
  // Copies the previous main log into "Logs" on the LAN server.
  void CopyLogToServer();

  // Writes the waiting lines out; a failure shows them in a message box.
  void Flush();
  // From a fatal signal's handler: every log's waiting lines, as they stand.
  static void FlushAllForCrash() noexcept;
  // A program's crash handler: on a fatal signal the logs are written out,
  // then the signal takes its course as before.
  static void FlushOnFatalSignals();
  // The machine's process died: its logs' waiting lines die with it and
  // their files close.
  static void DropFiles(const os::Machine& machine) noexcept;

 private:
  void CommitOpenGroup() override { Flush(); }
  void Put(const std::string& line, bool now);
  // check: look first whether the open file is still the log's.
  void WriteOut(bool check);
  void Open();
  void CloseFile() noexcept;
  std::string GetUniqueLogFileName(const std::string& path) const;
  std::string Stamp() const;

  FoundationContext& ctx_;
  std::string full_path_;
  std::string file_name_;
  bool print_to_debug_ = false;
  bool print_to_log_ = true;
  int fd_ = -1;                       // the log, open for appending
  std::string native_;                // its native path while open
  int64_t checked_ms_ = 0;            // when the open file was last found to be the log
  std::string pending_;               // lines not yet written, each with its CR LF
  os::CommitGroup* group_ = nullptr;  // joined while bound
  int slot_ = -1;                     // in the table the crash handler walks
};

// Writes the entry to the main log and, once a compare run has made it, to
// the compare log.
void WriteToLogAndCmpLog(FoundationContext& ctx, clsLogging* compare_log, const std::string& entry);

}  // namespace tov
