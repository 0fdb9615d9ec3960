// The part of a program's run-wide context that the foundation services
// read: the machine, the log settings and the main log, and the few
// services of higher layers they call. The engine's and the add-in's
// start-up own one (as part of their shared globals) and fill it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/Machine.h"

namespace tov {

class clsLogging;

// Message box styles and results, as the original's MsgBox took them.
inline constexpr int32_t vbOKOnly = 0;
inline constexpr int32_t vbOKCancel = 1;
inline constexpr int32_t vbYesNo = 4;
inline constexpr int32_t vbCritical = 16;
inline constexpr int32_t vbQuestion = 32;
inline constexpr int32_t vbExclamation = 48;
inline constexpr int32_t vbInformation = 64;
inline constexpr int32_t vbOK = 1;
inline constexpr int32_t vbCancel = 2;
inline constexpr int32_t vbYes = 6;
inline constexpr int32_t vbNo = 7;

class FoundationContext {
 public:
  explicit FoundationContext(os::Machine& machine) : machine_(machine) {}
  FoundationContext(const FoundationContext&) = delete;
  FoundationContext& operator=(const FoundationContext&) = delete;
  virtual ~FoundationContext() = default;

  os::Machine& machine() const { return machine_; }

  // A message box with the program's default title; the button pressed.
  virtual int32_t MsgBox(const std::string& prompt, int32_t buttons) = 0;
  // An information message with a link and no cancel button.
  virtual void ShowInfoWithLink(const std::string& text, const std::string& link_caption,
                                const std::string& link) = 0;
  // The LAN server folder of the client-server modes ("CSsrvPath").
  virtual std::string CSsrvPath() const = 0;

  // Shared log settings, kept by the shared start-up.
  std::string logFolder;
  std::string computerName;  // upper case; the alternative name when one is set
  int16_t logMaxSize = 1;    // megabytes of 1,000,000 bytes
  bool keepPreviousLog = true;
  bool logCopyOnServer = false;
  std::string osVersionName;
  std::string tempDir;  // ends with the separator
  bool gbLocalModeLAN = false;
  // The address behind the help link of a log that cannot be created.
  std::string logHelpLink = "https://www.tovimer.example/support#vista";

  // The main log, owned by the start-up; null until it is made.
  clsLogging* mainLog = nullptr;

 private:
  os::Machine& machine_;
};

}  // namespace tov
