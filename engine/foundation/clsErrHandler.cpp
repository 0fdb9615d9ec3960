/*
 * Turns a caught exception, or an error the caller set beforehand, into a log line, a recovery
 * attempt and a message box. HandleError drives it: it settles number and description, logs them,
 * lets HandleGeneralTovimerErr try a remedy or find advice, and then shows or holds the message.
 * The remedy steers the rest through carry_on_ and display_. Call it from within a catch block,
 * since the exception is taken from the one being handled. While messages are held they pile up
 * until the outermost ReleaseMessages shows one box for all.
 */
#include "engine/foundation/clsErrHandler.h"

#include <exception>
#include <new>

#include "engine/foundation/clsLogging.h"
#include "lang/clsAddinLang.h"
#include "platform/core/Error.h"
#include "platform/os/FileErrors.h"

namespace tov {
namespace {

constexpr int32_t kObjectErrorShift = 2147221504;  // removes the object-error base 0x80040000

// The failure being handled, as number and description; 0 when none.
std::pair<int32_t, std::string> PendingError() {
  std::exception_ptr pending = std::current_exception();
  if (!pending) return {0, {}};
  try {
    std::rethrow_exception(pending);
  } catch (const Error& e) {
    return {e.Number(), e.Description()};
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, its base class, which would turn it into an invalid call.
    return {err::kOutOfMemory, StandardErrorText(err::kOutOfMemory)};
  } catch (const std::exception& e) {
    return {err::kInvalidCall, e.what()};
  } catch (...) {
    return {err::kInvalidCall, StandardErrorText(err::kInvalidCall)};
  }
}

}  // namespace

// For these numbers HandleGeneralTovimerErr tries local mode instead of giving advice.
bool clsErrHandler::IsReadError(int32_t lErr) {
  return lErr == 52 || lErr == 53 || lErr == 75 || lErr == 76;
}

// Silent numbers are kept out of the message box only; they are still logged and still get their
// remedy.
bool clsErrHandler::IsSilent(int32_t number) {
  switch (number) {
    case 875:
    case 876:
    case 888:
    case 889:
    case 890:
    case 900:
    case 910:
    case 995:
    case 996:
    case 997:
    case 998:
    case 999:
      return true;
    default:
      return false;
  }
}

void clsErrHandler::Log(const std::string& line) const {
  if (ctx_.mainLog) ctx_.mainLog->WriteToLog(line);
}

// Returns true when a remedy lets the caller carry on. psUserActionToTake works both ways: an
// empty text is filled with advice, while a text passed in goes to the box and skips the remedies
// altogether.
bool clsErrHandler::HandleError(const std::string& psProc, std::string& psUserActionToTake,
                                int16_t piLineNr) {
  if (ctx_.gbTerminating) return false;

  // What the caller set in its catch is what it means to tell: the
  // exception being caught may be the one it translated.
  auto [number, description] = PendingError();
  // A preset number wins over the caught one. The caught description is kept unless the caller
  // preset one too or it is empty.
  if (preset_ || number == 0) {
    number = error_number_;
    if (description_preset_ || description.empty()) description = error_description_;
  }
  // Used up here, so that the next failure is not reported with these values.
  preset_ = description_preset_ = false;
  int32_t raw = 0;
  // Example: -2147221231 becomes 273, which the switch on advice knows. A number off that base
  // stays odd, as -2147467259 gives -245755, so the raw number is logged as well. -1 is left
  // alone.
  if (number < -1) {
    raw = number;
    number = static_cast<int32_t>(static_cast<uint32_t>(number) +
                                  static_cast<uint32_t>(kObjectErrorShift));
  }
  // 0 means that no line was passed; one set earlier then stands.
  if (piLineNr != 0) line_number_ = piLineNr;

  // A link refused in a share or a data folder: the file system logged it
  // once for its folder; the person is told once of each link in this run.
  const bool link = number == os::kLinkOnPath;
  // The description is the key: a repeated one ends here, with no log line and no box.
  if (link && !links_told_.insert(description).second) {
    line_number_ = 0;
    return false;
  }

  if (ctx_.mainLog && log_ && !link) {
    std::string line =
        "error# " + std::to_string(number) + " in proc: " + psProc + ". " + description + " ";
    if (raw != 0) line += " object errorcode: " + std::to_string(raw);
    if (line_number_ > 0) line += " LineNumber: " + std::to_string(line_number_);
    Log(line);
  }

  // Must run before the display test below, because it may set carry_on_ or clear display_.
  if (psUserActionToTake.empty()) psUserActionToTake = HandleGeneralTovimerErr(number, description);

  if (display_ && !carry_on_ && !IsSilent(number)) {
    std::string msg = GetErrText(7) + "\r\n" + description + "\r\n\r\n" + GetErrText(8) +
                      std::to_string(number) + "\r\n" + "Procedure: " + psProc + "\r\n\r\n";
    if (!psUserActionToTake.empty())
      msg += psUserActionToTake;
    else
      msg += GetErrText(9) + "\r\n" + GetErrText(10);
    if (!item_subject_.empty() && !item_type_.empty())
      msg += "\r\n\r\n" + GetErrText(248) + item_type_ + " " + item_subject_;
    // Kept for ReleaseMessages while at least one hold is open.
    if (holds_ > 0)
      held_.push_back(std::move(msg));
    else
      ctx_.MsgBox(msg, vbInformation | vbOKOnly);
  }

  line_number_ = 0;
  // Valid for this error only, so it is reset before returning.
  if (carry_on_) {
    carry_on_ = false;
    return true;
  }
  return false;
}

// Holds nest: only the call that brings the count to 0 shows anything, and a call without a hold
// does nothing. Of three held messages the first is shown in full, followed by "2 more errors
// occurred".
void clsErrHandler::ReleaseMessages() {
  if (holds_ == 0 || --holds_ > 0 || held_.empty()) return;
  std::string msg = held_.front();
  if (held_.size() > 1)
    msg += "\r\n\r\n" + std::to_string(held_.size() - 1) +
           " more errors occurred in the same run; the log holds each of them.";
  held_.clear();
  if (!ctx_.gbTerminating) ctx_.MsgBox(msg, vbInformation | vbOKOnly);
}

// Without a language object only texts 7, 8 and 9 exist in English; others, such as 10, 20 and
// 248, come back empty.
std::string clsErrHandler::GetErrText(int16_t number) const {
  if (use_languages_ && ctx_.lang) return ctx_.lang->GetStr(number);
  switch (number) {
    case 7:
      return "The following error occurred: ";
    case 8:
      return "Error number: ";
    case 9:
      return "For more information see the technical support page (" + ctx_.techSupportPage + ").";
    default:
      return {};
  }
}

// Returns advice for the message box, or an empty text when there is none. Remedies act through
// the flags: carry_on_ suppresses the box and makes HandleError return true.
std::string clsErrHandler::HandleGeneralTovimerErr(int32_t number, const std::string& description) {
  if (ctx_.isAddin && IsMapiLibraryErr(number, description)) {
    Log("clsErrHandler.HandleGeneralTovimerErr: reregistering kxMoreUtils dll, error not shown");
    ctx_.ReRegisterDlls();
    carry_on_ = true;
    return {};
  }
  // The add-in has no local mode to fall back on.
  if (!ctx_.isAddin && IsReadError(number)) {
    if ((ctx_.geConnectMode == 0 || ctx_.geConnectMode == 2) && !ctx_.gbLocalModeLAN) {
      try {
        ctx_.ApplyLocalMode();
      } catch (const Error& e) {
        // A failed switch is only logged, so that handling of the read error itself goes on.
        Log("clsErrHandler.HandleGeneralTovimerErr: error# (NS) " + std::to_string(e.Number()) +
            " " + e.Description() + " while switching to local mode");
      }
    }
    // No box for read errors. HandleError resets carry_on_ itself but not display_.
    display_ = false;
    return {};
  }
  std::string hint;
  switch (number) {
    case 6:
      hint =
          "This error could be caused because there are to many items in a folder.\r\n"
          "If you get this error for items in the in the Deleted Items folder then please empty "
          "the Deleted Items folder.\r\n"
          "For other folders: if there are very much items in the folder then archive the folder";
      break;
    case 7:
    case 28:
      hint =
          "There is not enough memory to complete the current operation. Please close and "
          "restart Outlook!";
      break;
    case 61:
      hint =
          "Tovimer is unable to create temporary data files because your disk is full. Please "
          "create some free disk space by deleting some old data.";
      break;
    case 266:
      Log("clsErrHandler.HandleGeneralTovimerErr: error# (NS) 266: The item has been moved or "
          "deleted. Continuing.");
      carry_on_ = true;
      break;
    case 273:
      // The add-in does not log on again; the error goes on to the message box.
      if (ctx_.isAddin) break;
      Log("clsErrHandler.HandleGeneralTovimerErr: error# (NS) 273: IMAPISession.OpenMsgStore: "
          "MAPI_E_LOGON_FAILED. Trying to logon again!");
      // Only a successful logon lets the caller carry on; otherwise the error is shown.
      if (ctx_.RDOSessionLogin()) {
        Log("clsErrHandler.HandleGeneralTovimerErr: successfully logged on to new RDOsession. "
            "Continuing.");
        carry_on_ = true;
      } else {
        Log("clsErrHandler.HandleGeneralTovimerErr: new RDOsessionLogin was UNSUCCESFUL");
      }
      break;
    case 401:
      hint =
          "Tovimer cannot show a window because another Outlook window is still open.\r\n"
          "Close all other Outlook windows and retry.";
      break;
    case 462:
      hint = "Tovimer has not been initialized correctly. Please close and restart Outlook!";
      break;
    default:
      break;
  }
  return WithUnsentHint(hint, description);
}

bool clsErrHandler::IsMapiLibraryErr(int32_t number, const std::string& description) const {
  auto begins = [&](const std::string& prefix) {
    // An empty prefix, from a missing language text, would match every description.
    return !prefix.empty() && description.compare(0, prefix.size(), prefix) == 0;
  };
  // A lookup that throws counts as no text, so that handling one error does not raise another.
  auto text = [&](int16_t n, size_t chars) {
    try {
      return ctx_.lang ? ctx_.lang->GetStr(n).substr(0, chars) : std::string();
    } catch (...) {
      return std::string();
    }
  };
  // Texts 630 and 634 are compared beside the fixed English ones, cut to 30 and 16 characters.
  const std::string automation = text(634, 16);
  return number == 265 || begins("The message interface has retu") || begins(text(630, 30)) ||
         begins("Method '~' of object '~' faile") ||
         (!automation.empty() && description.substr(0, 16) == automation);
}

// The unsent-message advice applies only when the switch found none. An empty result makes
// HandleError fall back on texts 9 and 10.
std::string clsErrHandler::WithUnsentHint(std::string hint, const std::string& description) const {
  if (hint.empty() && description.rfind("An unsent message cannot be fl", 0) == 0)
    hint =
        "Please read 'Error nr: -2147467259: An unsent message cannot be flagged complete' on the "
        "technical support page (" +
        ctx_.techSupportPage + ").";
  if (hint.empty()) return {};
  return hint + "\r\n\r\n" + GetErrText(20) + "\r\n" + GetErrText(10);
}

}  // namespace tov
