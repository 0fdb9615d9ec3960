/*
 * Asks for a server name, user name and password, and tries them in a blocking connect before the
 * wizard may go on. SetCaptions fills the boxes from the wizard. AllowNextStep checks them, builds
 * a new component for the attempt, connects, and on success writes the values and the open
 * component back to the wizard. When the connect itself fails, ShowFailure picks the message and
 * the page stays. The wizard object is the shared state: the folder page picks up the same
 * component from it.
 */
#include "engine/wizards/ctlFTPconnect.h"

#include "engine/computers/clsComputers.h"
#include "engine/control/SrvGlobals.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/wizards/PageDesigns.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/forms/WindowClasses.h"

namespace tov {
namespace {

using namespace pages;

}  // namespace

ctlFTPconnect::ctlFTPconnect(frmWizard& wizard, std::string name)
    : ctlHeaderPage(wizard, std::move(name)),
      lblExplain(wizard, Child("lblExplain"), Body({240, 960, 6600, 495})),
      lblMachineName(wizard, Child("lblMachineName"), Body({240, 1620, 2760, 390})),
      txtMachine(wizard, Child("txtMachine"), {.at = {3000, 1590, 2400, 315}}),
      lblEg(wizard, Child("lblEg"), Body({3000, 1920, 3840, 255})),
      lblUsername(wizard, Child("lblUsername"), Body({240, 2340, 2760, 255})),
      txtUsername(wizard, Child("txtUsername"), {.at = {3000, 2310, 2400, 315}}),
      lblPassword(wizard, Child("lblPassword"), Body({240, 2760, 2760, 255})),
      txtPassword(wizard, Child("txtPassword"),
                  {.at = {3000, 2730, 2400, 315}, .password_char = "*"}),
      lblStatus(wizard, Child("lblStatus"),
                {.at = {240, 3300, 6600, 1095}, .word_wrap = true, .alignment = forms::vbCenter}) {
  Contain(lblExplain, lblMachineName, txtMachine, lblEg, lblUsername, txtUsername, lblPassword,
          txtPassword, lblStatus);
}

void ctlFTPconnect::SetCaptions() {
  lblStepname.Caption(Text(880));
  lblShortExpl.Caption(Text(881));
  lblExplain.Caption(Text(882));
  lblMachineName.Caption(Text(865));
  lblEg.Caption("(" + Text(884) + " ftp.example.com)");
  lblUsername.Caption(Text(34));
  lblPassword.Caption(Text(35));
  // The values that last passed the test, or those stored before.
  txtMachine.Text(wizard().FtpSrvName());
  txtUsername.Text(wizard().FTPuserName());
  txtPassword.Text(wizard().FTPpsw());
  lblStatus.Caption(Text(883));
}

int32_t ctlFTPconnect::DoActions() {
  Log("ctlFTPConnect.DoActions runs");
  return kxShowStep;
}

// The number decides the message. An unknown host is named as the component holds it, trimmed; the
// other two messages name the server as it was typed. A refused logon gets a fixed hint, while any
// further number is shown together with the component's own text.
void ctlFTPconnect::ShowFailure(int32_t number, const std::string& text, const std::string& typed) {
  SrvGlobals& g = wizard().g();
  if (number == os::ftp::ftperr::kUnknownHost) {
    g.ShowMsgBox(Text(867, moFtp->HostName()) + Text(845));
  } else if (number == os::ftp::ftperr::kNotLoggedIn) {
    g.ShowMsgBox(Text(867, typed) + "\r\n\r\n" + Text(868));
  } else {
    g.ShowMsgBox(Text(867, typed) + "\r\n\r\n" + Text(902, std::to_string(number)) + text);
  }
}

int32_t ctlFTPconnect::AllowNextStep() {
  // Staying on the page is the default answer, so the empty-box returns, a failed connect and a
  // caught error all keep the person here.
  int32_t answer = kxDoNotShowNext;
  SrvGlobals& g = wizard().g();
  try {
    // As typed: a name of blanks only gets past here.
    if (txtMachine.Text().empty()) {
      g.ShowMsgBox(Text(866));
      txtMachine.SetFocus();
      return answer;
    }
    if (txtUsername.Text().empty()) {
      g.ShowMsgBox(Text(55));
      txtUsername.SetFocus();
      return answer;
    }
    if (txtPassword.Text().empty()) {
      g.ShowMsgBox(Text(56));
      txtPassword.SetFocus();
      return answer;
    }

    // The logger must exist before the handlers below are set, since they write through utils_ and
    // drop their lines while it is null.
    utils_ = std::make_unique<clsFTPutils>(g);
    utils_->UseStandardLogger(true);
    moFtp = std::make_shared<os::ftp::Ftpx>(g.machine());
    moFtp->Debug = [this](const std::string& line) {
      std::string copy = line;
      if (utils_) utils_->LogDebugMsg(copy);
    };
    moFtp->Done = [this](int16_t method, int32_t number, const std::string& text) {
      if (utils_) utils_->LogDoneEvent(method, number, text);
    };
    // Port, time-out, TLS and firewall as stored.
    utils_->InitFTPobj(*moFtp);
    if (moFtp->State() != 0) return kxShowNext;

    moFtp->HostName(Trim(txtMachine.Text()));
    moFtp->UserName(Trim(txtUsername.Text()));
    moFtp->Password(Trim(txtPassword.Text()));
    const int32_t port =
        g.registry->GetLongValue(os::HKEY_CURRENT_USER, g.settingsKey, "FtpPort", true);
    // A missing or zero port in the registry leaves the one InitFTPobj set; a stored 2121 would
    // replace it.
    if (port > 0) moFtp->Port(port);
    moFtp->TransferType(1);
    // Blocking has to be on before Connect: LastError is read straight after the call and must
    // already tell the outcome.
    moFtp->Blocking(true);
    moFtp->ActiveMode(g.goComputers->FTPnoPassive());

    lblStatus.Caption("Connecting to FTP server " + txtMachine.Text() + "...");
    lblStatus.Refresh();
    Log("ctlFTPConnect.AllowNextStep: trying to connect to " + moFtp->HostName());
    try {
      moFtp->Connect();
    } catch (const Error&) {
      // Read from the component below.
    }
    const int32_t number = moFtp->LastError();
    const std::string& host = moFtp->HostName();
    if (number == 0) {
      // The values are read back from the component, not from the boxes, so the wizard keeps the
      // trimmed forms that really connected.
      wizard().FtpSrvName(host);
      wizard().FTPuserName(moFtp->UserName());
      wizard().FTPpsw(moFtp->Password());
      Log("ctlFTPConnect.AllowNextStep: connection to " + host +
          " succeded; SrvName; UID and PSW set.");
      answer = kxShowNext;
      lblStatus.Caption("Connected!");
      lblStatus.Refresh();
      // The connection stays open for the next pages.
      wizard().Ftpx(moFtp);
      return answer;
    }
    ShowFailure(number, moFtp->LastErrorText(), txtMachine.Text());
    Log("ctlFTPConnect.AllowNextStep: connection to " + host +
        " failed; Err: " + std::to_string(number) + ": " + moFtp->LastErrorText());
  } catch (const Error&) {
    if (g.errHandler) {
      std::string none;
      g.errHandler->HandleError("ctlFTPConnect.AllowNextStep", none, 0);
    }
  }
  return answer;
}

TOV_WINDOW_CLASS(ctlFTPconnect);

}  // namespace tov
