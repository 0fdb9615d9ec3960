// The support mail of the advanced options: a draft to the maker's
// technical support with the logs attached, made only after asking when the
// logs hold no error.
#include <optional>
#include <vector>

#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/DialogCodes.h"
#include "engine/dialogs/frmAdvancedOptions.h"
#include "engine/foundation/clsErrHandler.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/forms/Ui.h"
#include "platform/os/TextFile.h"

namespace tov {
namespace {

// Decimal: a larger main log is left for the user to zip.
constexpr int64_t kSizeLimit = 5000000;
constexpr const char* kErrorMarker = "error#";
constexpr int32_t kMailItem = 0;
constexpr int32_t kByValue = 1;

}  // namespace

void frmAdvancedOptions::cmdEmail_Click() {
  try {
    Log("frmAdvancedOptions.cmdEmail_click: clicked");
    std::string shown;
    if (g_.machine().files().FileLen(main_log_) < kSizeLimit) {
      bool logged = false;
      {
        const struct Pointer {
          forms::Ui& ui;
          explicit Pointer(forms::Ui& u) : ui(u) { ui.screen().MousePointer = forms::vbHourglass; }
          ~Pointer() { ui.screen().MousePointer = forms::vbDefault; }
        } pointer(ui());
        logged = HasLoggedError(main_log_) || HasLoggedError(SiblingLog("_zoraddin.log"));
      }
      if (!logged) {
        const std::string none = g_.lang->GetStr(1173) + "\r\n\r\n";
        std::string result;
        if (g_.ShowYesNoMsgBox(none + g_.lang->GetStr(1174)) == kYes) {
          // A draft that could not be made leaves the result as it was.
          if (!CreateMail(true)) return;
          result = g_.lang->GetStr(1175);
        } else {
          result = g_.lang->GetStr(1176);
        }
        shown = none + result;
      } else {
        if (!CreateMail(true)) return;
        shown = g_.lang->GetStr(1177);
      }
    } else {
      if (!CreateMail(false)) return;
      shown = Replace(g_.lang->GetStr(1178), "#$", "tovimer.log");
    }
    lblResult.Caption(shown);
    lblResult.Visible(true);
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmAdvancedOptions.cmdEmail_Click");
  }
}

bool frmAdvancedOptions::HasLoggedError(const std::string& path) {
  std::optional<os::TextFile> file;
  try {
    file.emplace(g_.machine().files(), path, os::TextFile::Mode::Input, false);
  } catch (const Error& e) {
    Log("frmAdvancedOptions.HasLoggedError: error# (ns) and continuing " +
        std::to_string(e.Number()) + " could not read from file " + path + " " + e.Description());
    return false;
  }
  try {
    // The lines joined without separators: a marker may run over a line's
    // end, so the last characters of each line are kept for the next.
    const size_t keep = std::string(kErrorMarker).size() - 1;
    std::string carried;
    while (!file->Eof()) {
      const std::string text = carried + file->LineInput();
      if (text.find(kErrorMarker) != std::string::npos) return true;
      carried = text.size() > keep ? text.substr(text.size() - keep) : text;
    }
    file->Close();
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmAdvancedOptions.HasLoggedError");
  }
  return false;
}

bool frmAdvancedOptions::CreateMail(bool attach) {
  try {
    if (g_.goDraftsFld.IsNothing()) Raise(91, "frmAdvancedOptions.CreateMail", "no Drafts folder");
    const ol::mapi::Message mail = g_.goDraftsFld.Items().Add(Variant(kMailItem));
    if (mail.IsNothing()) {
      Log("frmAdvancedOptions.CreateMail: email could not be created in the drafts folder");
      return false;
    }
    const std::string subject = "technical support request: ";
    mail.Set("To", Variant(g_.supportMailAddress));
    mail.Subject(subject);
    std::vector<std::string> attached;
    if (attach) {
      const os::FileSystem& files = g_.machine().files();
      const std::string sync_log = SiblingLog("_sync.log");
      const std::string addin_log = SiblingLog("_zoraddin.log");
      attached.push_back(files.Resolve(main_log_).string());
      if (files.FileExists(sync_log)) attached.push_back(files.Resolve(sync_log).string());
      // This program often runs without the add-in.
      if (files.FileExists(addin_log)) attached.push_back(files.Resolve(addin_log).string());
      for (const std::string& log : attached) mail.Attachments().Add(log, kByValue);
    }
    mail.Save();
    if (!g_.machine().system().desktop().ComposeMail(g_.supportMailAddress, subject, attached))
      Log("frmAdvancedOptions.CreateMail: the mail program could not be started");
    return true;
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmAdvancedOptions.CreateMail");
    return false;
  }
}

}  // namespace tov
