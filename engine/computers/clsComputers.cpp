#include "engine/computers/clsComputers.h"

#include <cmath>

#include "engine/control/SrvGlobals.h"
#include "engine/foundation/clsEncrypt.h"
#include "platform/core/Date.h"
#include "platform/core/Error.h"

namespace tov {
namespace {

constexpr os::HKEY kHkcu = os::HKEY_CURRENT_USER;
constexpr int32_t kMissing = -1;

apiRegistry& Reg(SrvGlobals& g) {
  if (g.registry == nullptr) Raise(91, "clsComputers");
  return *g.registry;
}

}  // namespace

clsComputers::clsComputers(SrvGlobals& g) : g_(g) { ReadSettings(); }

void clsComputers::ReadSettings() {
  int16_t step = 0;
  try {
    apiRegistry& reg = Reg(g_);
    const std::string& key = g_.settingsKey;
    const auto text = [&](const char* name) { return reg.GetStringValue(kHkcu, key, name, false); };
    const auto number = [&](const char* name) { return reg.GetLongValue(kHkcu, key, name, true); };
    clsEncrypt cipher(g_.encryptSink(), g_.ciphlet, g_.gbOldEncryptionUsed);
    const auto secret = [&](const char* name) {
      const std::string stored = text(name);
      return stored.empty() ? std::string() : cipher.Decrypt(stored);
    };

    step = 1;
    date_cmp_data_created_ = text("DateCmpDataCreated");
    if (date_cmp_data_created_.empty()) {
      const Date today(std::floor(g_.machine().clock().Now().Serial()));
      DateCmpDataCreated(os::date::FormatFixed(today));
    }

    step = 2;
    const int32_t days = number("CompareDays");
    if (days == kMissing)
      CompareDays(0);
    else
      compare_days_ = days;

    step = 3;
    if (g_.gbCSmode) {
      cs_srv_name_ = text("CSsrvName");
      cs_srv_path_ = text("CSsrvPath");
      cs_local_path_ = text("CSlocalPath");
      cs_friendly_name_ = text("CSfriendlyName");
      cs_prefix_ = text("CSprefix");
      use_m_drive_ = number("CSuseMDrive") == 1;
      const int32_t login = number("CSsrvLogin");
      cs_srv_login_ = login != kMissing && login != 0;
      if (cs_srv_login_) {
        cs_srv_username_ = text("CSsrvUsername");
        cs_srv_psw_ = secret("CSsrvPsw");
      }
    }

    step = 4;
    if (!g_.gbCSmode) {
      p2p_data_path_ = text("P2PdataPath");
      if (p2p_data_path_.empty()) {
        const std::string beside_program =
            g_.machine().system().ProgramFolder().string() + "\\Data";
        if (g_.machine().files().FolderExists(beside_program)) p2p_data_path_ = beside_program;
      }
    }

    step = 5;
    if (g_.geConnectMode == 1 || g_.geConnectMode == 2) {
      ftp_srv_name_ = text("FTPsrvName");
      ftp_srv_path_ = text("FTPsrvPath");
      ftp_user_name_ = text("FTPUsername");
      ftp_srv_psw_ = secret("FTPsrvPsw");
      const int32_t no_passive = number("FTPnoPassive");
      ftp_no_passive_ = no_passive != kMissing && no_passive != 0;
    }
  } catch (...) {
    std::string action;
    if (g_.errHandler != nullptr)
      g_.errHandler->HandleError("clsComputers.ReadSettings", action, step);
  }
}

void clsComputers::PutText(const std::string& name, const std::string& value) {
  Reg(g_).SetStringValue(kHkcu, g_.settingsKey, name, value);
}

void clsComputers::PutFlag(const std::string& name, bool value) {
  Reg(g_).SetLongValue(kHkcu, g_.settingsKey, name, value ? 1 : 0);
}

std::string clsComputers::Cipher(const std::string& value) {
  clsEncrypt cipher(g_.encryptSink(), g_.ciphlet, g_.gbOldEncryptionUsed);
  return cipher.Encrypt(value);
}

void clsComputers::CSsrvLogin(bool pbBool) {
  cs_srv_login_ = pbBool;
  PutFlag("CSsrvLogin", pbBool);
}

void clsComputers::CSsrvName(const std::string& psStr) {
  cs_srv_name_ = psStr;
  PutText("CSsrvName", psStr);
}

void clsComputers::UseMDrive(bool pbBool) {
  use_m_drive_ = pbBool;
  PutFlag("CSuseMDrive", pbBool);
}

void clsComputers::CSsrvPath(const std::string& psStr) {
  cs_srv_path_ = psStr;
  PutText("CSsrvPath", psStr);
}

void clsComputers::CSlocalPath(const std::string& psStr) {
  cs_local_path_ = psStr;
  PutText("CSlocalPath", psStr);
}

void clsComputers::P2PdataPath(const std::string& psStr) {
  p2p_data_path_ = psStr;
  PutText("P2PdataPath", psStr);
}

void clsComputers::CSsrvUsername(const std::string& psStr) {
  cs_srv_username_ = psStr;
  PutText("CSsrvUsername", psStr);
}

void clsComputers::CSsrvPsw(const std::string& psStr) {
  cs_srv_psw_ = psStr;
  PutText("CSsrvPsw", Cipher(psStr));
}

void clsComputers::CSfriendlyName(const std::string& psStr) {
  cs_friendly_name_ = psStr;
  PutText("CSfriendlyName", psStr);
}

void clsComputers::CSprefix(const std::string& psStr) {
  cs_prefix_ = psStr;
  PutText("CSprefix", psStr);
}

void clsComputers::FtpSrvName(const std::string& psStr) {
  ftp_srv_name_ = psStr;
  PutText("FTPsrvName", psStr);
}

void clsComputers::FTPsrvPath(const std::string& psStr) {
  ftp_srv_path_ = psStr;
  PutText("FTPsrvPath", psStr);
}

void clsComputers::FTPuserName(const std::string& psStr) {
  ftp_user_name_ = psStr;
  PutText("FTPUsername", psStr);
}

void clsComputers::FTPnoPassive(bool pbBool) {
  ftp_no_passive_ = pbBool;
  PutFlag("FTPnoPassive", pbBool);
}

void clsComputers::FTPsrvPsw(const std::string& psStr) {
  ftp_srv_psw_ = psStr;
  PutText("FTPsrvPsw", Cipher(psStr));
}

void clsComputers::CompareDays(int32_t plChoice) {
  compare_days_ = plChoice;
  Reg(g_).SetLongValue(kHkcu, g_.settingsKey, "CompareDays", plChoice);
}

void clsComputers::DateCmpDataCreated(const std::string& psDate) {
  date_cmp_data_created_ = psDate;
  PutText("DateCmpDataCreated", psDate);
}

std::string clsComputers::GetComputerID(const std::string& psName) const {
  for (const auto& comp : computers_)
    if (comp->Name() == psName) return comp->ID();
  return "";
}

std::shared_ptr<clsComputer> clsComputers::GetComputerOnID(const std::string& psCompID) const {
  for (const auto& comp : computers_)
    if (comp->ID() == psCompID) return comp;
  return nullptr;
}

std::shared_ptr<clsComputer> clsComputers::GetComputerOnName(const std::string& psComp) const {
  for (const auto& comp : computers_)
    if (comp->Name() == psComp) return comp;
  return nullptr;
}

bool clsComputers::HasSyncFlds() const {
  for (const auto& comp : computers_) {
    if (comp->SyncCntFolders().size() > 2 || comp->SyncAppFolders().size() > 2 ||
        comp->SyncMailFolders().size() > 2)
      return true;
  }
  return false;
}

bool clsComputers::HasBothConfiguredComps() const {
  for (const auto& comp : computers_)
    if (comp->ConnectMode() == 2) return true;
  return false;
}

bool clsComputers::HasFTPonlyConfiguredComps() const {
  for (const auto& comp : computers_)
    if (comp->ConnectMode() == 1) return true;
  return false;
}

void clsComputers::ResetTxtSeqNrs() {
  for (const auto& comp : computers_) comp->ResetSeqNrs();
}

}  // namespace tov
