/*
 * Keeps the connection settings in memory and in step with the registry, and answers questions
 * about the partner list. ReadSettings fills the members in numbered steps; the connection mode
 * decides which groups are loaded, and the others keep their defaults. The setters go back to the
 * same registry names, with passwords enciphered on the way and a changed data folder guarded
 * anew. The lookups walk computers_ in order, so the first match wins, and both logs may be
 * absent.
 */
#include "engine/computers/clsComputers.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <set>

#include "engine/computers/PartnerListText.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsManager.h"
#include "engine/foundation/clsEncrypt.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/ftp/clsFTPutils.h"
#include "engine/protocol/clsProtocolProc.h"
#include "platform/core/Date.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TextFile.h"

namespace tov {

using namespace computers_internal;

// The settings key, the modes and the cipher data in g must be in place by now, because the
// settings are read right here. g is held by reference and must outlive this object.
clsComputers::clsComputers(SrvGlobals& g) : g_(g) { ReadSettings(); }

clsComputers::~clsComputers() {
  // The connection is shared and may live longer than this object, so its callbacks are detached
  // to keep them from calling into a destroyed one.
  if (moFtp) {
    moFtp->Debug = nullptr;
    moFtp->Done = nullptr;
  }
}

void clsComputers::ReadSettings() {
  // Tells the error handler how far the reading came. An exception skips the remaining steps, and
  // their members keep the defaults.
  int16_t step = 0;
  try {
    apiRegistry& reg = Reg(g_);
    const std::string& key = g_.settingsKey;
    const auto text = [&](const char* name) { return reg.GetStringValue(kHkcu, key, name, false); };
    const auto number = [&](const char* name) { return reg.GetLongValue(kHkcu, key, name, true); };
    clsEncrypt cipher(g_.encryptSink(), g_.ciphlet, g_.gbOldEncryptionUsed);
    // An empty or missing password stays empty and is not passed to Decrypt.
    const auto secret = [&](const char* name) {
      const std::string stored = text(name);
      return stored.empty() ? std::string() : cipher.Decrypt(stored);
    };

    step = 1;
    date_cmp_data_created_ = text("DateCmpDataCreated");
    // With no date stored, today becomes the starting point and is written at once. The floor
    // drops the time of day: serial 45000.75 becomes 45000.
    if (date_cmp_data_created_.empty()) {
      const Date today(std::floor(g_.machine().clock().Now().Serial()));
      DateCmpDataCreated(os::date::FormatFixed(today));
    }

    step = 2;
    const int32_t days = number("CompareDays");
    // A missing value is stored as 0 through the setter, while one that was found goes to the
    // member alone, without being written back.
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
      // Any stored number but 0 switches the login on, whereas the M drive above needs exactly 1.
      // A missing value is ruled out separately.
      cs_srv_login_ = login != kMissing && login != 0;
      // Without the login flag, user name and password stay empty in memory even if the registry
      // still holds them.
      if (cs_srv_login_) {
        cs_srv_username_ = text("CSsrvUsername");
        cs_srv_psw_ = secret("CSsrvPsw");
      }
    }

    step = 4;
    if (!g_.gbCSmode) {
      p2p_data_path_ = text("P2PdataPath");
      // The fallback beside the program is used only if it exists. It is not written to the
      // registry, so it is looked for again at each start until a path is set.
      if (p2p_data_path_.empty()) {
        const std::string beside_program =
            g_.machine().system().ProgramFolder().string() + "\\Data";
        if (g_.machine().files().FolderExists(beside_program)) p2p_data_path_ = beside_program;
      }
    }

    // Has to follow steps 3 and 4, which fill the three paths it works on.
    GuardDataFolders();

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
    // The exception ends here, so the constructor completes even when the settings could not be
    // read.
    std::string action;
    if (g_.errHandler != nullptr)
      g_.errHandler->HandleError("clsComputers.ReadSettings", action, step);
  }
}

void clsComputers::GuardDataFolders() {
  os::FileSystem& files = g_.machine().files();
  // The server data folder is guarded from the folder holding it, so that
  // the ToviServer folder itself may not be a link either; never from a
  // drive's top, which would take in every folder of the drive.
  if (!cs_srv_path_.empty()) {
    const std::string holder = FolderOf(cs_srv_path_);
    // "D:\Data\ToviServer" is guarded from "D:\Data". For "D:\ToviServer" the holder is the
    // drive's top, at most three characters long, so the folder itself is guarded.
    files.GuardFolder(holder.size() > 3 ? holder : cs_srv_path_);
  }
  files.GuardFolder(cs_local_path_);
  files.GuardFolder(p2p_data_path_);
}

void clsComputers::PutText(const std::string& name, const std::string& value) {
  Reg(g_).SetStringValue(kHkcu, g_.settingsKey, name, value);
}

void clsComputers::PutFlag(const std::string& name, bool value) {
  Reg(g_).SetLongValue(kHkcu, g_.settingsKey, name, value ? 1 : 0);
}

std::string clsComputers::Cipher(const std::string& value) {
  clsEncrypt cipher(g_.encryptSink(), g_.ciphlet, g_.gbOldEncryptionUsed);
  return cipher.EncryptUtf8(value);
}

// The type of the member picks the overload, so a flag is stored as a number and a string as text.
// Memory is changed before the registry.
void clsComputers::Keep(std::string& psMember, const char* psName, const std::string& psValue) {
  psMember = psValue;
  PutText(psName, psValue);
}

void clsComputers::Keep(bool& pbMember, const char* psName, bool pbValue) {
  pbMember = pbValue;
  PutFlag(psName, pbValue);
}

void clsComputers::CSsrvLogin(bool pbBool) { Keep(cs_srv_login_, "CSsrvLogin", pbBool); }
void clsComputers::CSsrvName(const std::string& psStr) { Keep(cs_srv_name_, "CSsrvName", psStr); }
void clsComputers::UseMDrive(bool pbBool) { Keep(use_m_drive_, "CSuseMDrive", pbBool); }
void clsComputers::CSsrvUsername(const std::string& psStr) {
  Keep(cs_srv_username_, "CSsrvUsername", psStr);
}
void clsComputers::CSfriendlyName(const std::string& psStr) {
  Keep(cs_friendly_name_, "CSfriendlyName", psStr);
}
void clsComputers::CSprefix(const std::string& psStr) { Keep(cs_prefix_, "CSprefix", psStr); }
void clsComputers::FtpSrvName(const std::string& psStr) {
  Keep(ftp_srv_name_, "FTPsrvName", psStr);
}
void clsComputers::FTPsrvPath(const std::string& psStr) {
  Keep(ftp_srv_path_, "FTPsrvPath", psStr);
}
void clsComputers::FTPuserName(const std::string& psStr) {
  Keep(ftp_user_name_, "FTPUsername", psStr);
}
void clsComputers::FTPnoPassive(bool pbBool) { Keep(ftp_no_passive_, "FTPnoPassive", pbBool); }
void clsComputers::DateCmpDataCreated(const std::string& psDate) {
  Keep(date_cmp_data_created_, "DateCmpDataCreated", psDate);
}

// The data folders are guarded again as soon as one moves.
void clsComputers::CSsrvPath(const std::string& psStr) {
  // The member must hold the new path before the guarding, which reads it from there.
  Keep(cs_srv_path_, "CSsrvPath", psStr);
  GuardDataFolders();
}
void clsComputers::CSlocalPath(const std::string& psStr) {
  Keep(cs_local_path_, "CSlocalPath", psStr);
  GuardDataFolders();
}
void clsComputers::P2PdataPath(const std::string& psStr) {
  Keep(p2p_data_path_, "P2PdataPath", psStr);
  GuardDataFolders();
}

// Passwords are kept enciphered.
void clsComputers::CSsrvPsw(const std::string& psStr) {
  // Memory keeps the password in clear for the getter; the enciphered form goes to the registry
  // alone, and ReadSettings deciphers it at the next start.
  cs_srv_psw_ = psStr;
  PutText("CSsrvPsw", Cipher(psStr));
}
void clsComputers::FTPsrvPsw(const std::string& psStr) {
  ftp_srv_psw_ = psStr;
  PutText("FTPsrvPsw", Cipher(psStr));
}

void clsComputers::CompareDays(int32_t plChoice) {
  // Written directly because Keep handles text and flags, and PutFlag would reduce a number of
  // days to 1 or 0.
  compare_days_ = plChoice;
  Reg(g_).SetLongValue(kHkcu, g_.settingsKey, "CompareDays", plChoice);
}

// The comparison is exact, and partners hold their names in upper case, so "pc2" does not find
// PC2. An empty result means no match or a partner without an ID.
std::string clsComputers::GetComputerID(const std::string& psName) const {
  for (const auto& comp : computers_)
    if (comp->Name() == psName) return comp->ID();
  return "";
}

// The caller shares ownership, so the partner stays valid even if it is taken off the list
// meanwhile. Null means there is no such ID.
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
    // An empty list may still hold its closing ";", so more than two characters are required: ";"
    // does not count, "AB0001;" does.
    if (comp->SyncCntFolders().size() > 2 || comp->SyncAppFolders().size() > 2 ||
        comp->SyncMailFolders().size() > 2)
      return true;
  }
  return false;
}

bool clsComputers::HasBothConfiguredComps() const {
  // Mode 2 partners can go over LAN or FTP; mode 1, tested in the next method, uses FTP alone.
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
  // Each partner then takes its next number from the files in its folder again.
  for (const auto& comp : computers_) comp->ResetSeqNrs();
}

void clsComputers::Log(const std::string& line) const {
  if (g_.mainLog != nullptr) g_.mainLog->WriteToLog(line);
}

void clsComputers::LogToSynclog(const std::string& psString, int32_t peLogStyle) {
  clsLogging* sync = g_.syncLog.get();
  // An empty text puts one blank line into the sync log, whatever the style, and nothing into the
  // main log.
  if (psString.empty()) {
    if (sync != nullptr) sync->WriteEmptyLine();
    return;
  }
  if (sync != nullptr) {
    if (peLogStyle == 1 || peLogStyle == 3) sync->WriteEmptyLine();
    sync->WriteToLog(psString);
    if (peLogStyle == 2 || peLogStyle == 3) sync->WriteEmptyLine();
  }
  Log(psString);
}

}  // namespace tov
