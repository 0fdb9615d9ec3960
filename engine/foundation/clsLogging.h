// One log file. Every write opens the file, appends one line and closes it
// again, so the log is complete up to its last line whatever happens to the
// process.
#pragma once

#include <string>

#include "engine/foundation/FoundationContext.h"

namespace tov {

class clsLogging {
 public:
  explicit clsLogging(FoundationContext& ctx) : ctx_(ctx) {}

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

 private:
  std::string GetUniqueLogFileName(const std::string& path) const;
  std::string Stamp() const;

  FoundationContext& ctx_;
  std::string full_path_;
  std::string file_name_;
  bool print_to_debug_ = false;
  bool print_to_log_ = true;
};

// Writes the entry to the main log and, once a compare run has made it, to
// the compare log.
void WriteToLogAndCmpLog(FoundationContext& ctx, clsLogging* compare_log, const std::string& entry);

}  // namespace tov
