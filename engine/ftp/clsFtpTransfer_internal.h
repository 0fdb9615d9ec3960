// What the FTP transfer's files share: its names' marks, small tests of a
// name, and the step that ends the run on what it raises.
#pragma once

#include "engine/ftp/clsFtpTransfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsManager.h"
#include "engine/control/kxTimers.h"
#include "engine/dialogs/frmProgress.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/foundation/clsEncrypt.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/ftp/clsFTPutils.h"
#include "engine/protocol/clsProtocolProc.h"
#include "lang/clsAddinLang.h"
#include "platform/core/Date.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/forms/Control.h"
#include "platform/forms/Ui.h"
#include "platform/ftp/Ftpx.h"
#include "platform/os/FileFaults.h"
#include "platform/os/Syncs.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Machine.h"
#include "platform/os/MessageLoop.h"
#include "platform/os/PartFile.h"
#include "platform/zip/Zip.h"

namespace tov::ftp_internal {

namespace fs = std::filesystem;
constexpr os::HKEY kHkcu = os::HKEY_CURRENT_USER;
constexpr int32_t kMaxSeqNr = 999999;
constexpr const char* kClaimMark = ".claim-";
// The hidden folder of one archive's files while it is made or unpacked.
constexpr const char* kZipStagingPrefix = ".files.";
// The setting "WinzipPsw"'s default, shared by every installation so that
// computers where nobody chose a password read each other's archives.
constexpr const char* kDefaultZipPsw = "Plumtex";
// The window naming what a run set aside.
constexpr int16_t kSetAsideText = 1258;

inline bool IsDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

inline bool IsLetters(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalpha(c); });
}

inline bool IsAlnum(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c); });
}

// Six digits, ".", three letters.
inline bool IsMessageName(std::string_view name) {
  return name.size() == 10 && IsDigits(name.substr(0, 6)) && name[6] == '.' &&
         IsLetters(name.substr(7));
}

inline int32_t SeqNrOf(const std::string& name) { return std::stoi(name.substr(0, 6)); }

inline std::string SixDigits(int32_t number) {
  std::string text = std::to_string(number);
  return std::string(text.size() < 6 ? 6 - text.size() : 0, '0') + text;
}

inline bool EndsWithI(const std::string& text, std::string_view tail) {
  return text.size() >= tail.size() &&
         os::text::Lower(text.substr(text.size() - tail.size())) == os::text::Lower(tail);
}

}  // namespace tov::ftp_internal

namespace tov {

// One step of the run: what it raises ends the run through HandleErr.
template <typename Body>
void clsFtpTransfer::Step(const char* psProc, Body&& body) {
  try {
    body();
  } catch (const Error& e) {
    mlErrNr = e.Number();
    msErrText = e.Description();
    HandleErr(psProc);
  } catch (const std::filesystem::filesystem_error& e) {
    mlErrNr = 75;  // path/file access error
    msErrText = e.what();
    HandleErr(psProc);
  } catch (const std::exception& e) {
    mlErrNr = err::kOutOfMemory;
    msErrText = e.what();
    HandleErr(psProc);
  }
}

}  // namespace tov
