#include "engine/computers/clsComputers.h"
#include "engine/computers/CurrentFailure.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <set>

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
namespace {

constexpr os::HKEY kHkcu = os::HKEY_CURRENT_USER;
constexpr int32_t kMissing = -1;

std::string FolderOf(const std::string& path);

apiRegistry& Reg(SrvGlobals& g) {
  if (g.registry == nullptr) Raise(91, "clsComputers");
  return *g.registry;
}

}  // namespace

clsComputers::clsComputers(SrvGlobals& g) : g_(g) { ReadSettings(); }

clsComputers::~clsComputers() {
  if (moFtp) {
    moFtp->Debug = nullptr;
    moFtp->Done = nullptr;
  }
}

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
  GuardDataFolders();
}

void clsComputers::CSlocalPath(const std::string& psStr) {
  cs_local_path_ = psStr;
  PutText("CSlocalPath", psStr);
  GuardDataFolders();
}

void clsComputers::P2PdataPath(const std::string& psStr) {
  p2p_data_path_ = psStr;
  PutText("P2PdataPath", psStr);
  GuardDataFolders();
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

// Partner list files.

namespace {

constexpr const char* kListName = "CnfComputers.txt";
constexpr int32_t kHighestNumber = 999;  // an ID carries its number in three digits

using computers_internal::CurrentFailure;
using computers_internal::Failure;

// " err#: " & number & " " & description of the error being handled.
std::string FailureText() {
  const Failure f = CurrentFailure();
  return " err#: " + std::to_string(f.number) + " " + f.description;
}

void Handle(SrvGlobals& g, const std::string& proc, int16_t step = 0) {
  std::string action;
  if (g.errHandler != nullptr) g.errHandler->HandleError(proc, action, step);
}

std::string Text(const SrvGlobals& g, int16_t nr, const std::string& s1 = "",
                 const std::string& s2 = "", const std::string& s3 = "") {
  return g.lang != nullptr ? g.lang->GetStr(nr, s1, s2, s3) : "";
}

bool IsDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The IDs a partner can have: L001 on the LAN server, P001 peer-to-peer and
// 1R001 on the FTP server. Anything else would name a wrong registry key.
bool IsPartnerID(std::string_view id) {
  if (id.size() == 4) return (id[0] == 'L' || id[0] == 'P') && IsDigits(id.substr(1));
  if (id.size() == 5) return IsAsciiAlnum(id[0]) && id[1] == 'R' && IsDigits(id.substr(2));
  return false;
}

bool IsPeerKey(std::string_view key) {
  return key.size() == 4 && key[0] == 'P' && IsDigits(key.substr(1));
}

// A name that can stand as one folder below another.
bool IsPlainName(std::string_view name) {
  try {
    os::JoinName("X", name);
    return true;
  } catch (const Error&) {
    return false;
  }
}

// The number of the last three characters, or 0 when they are no number.
int32_t NumberOf(std::string_view id) {
  if (id.size() < 3 || !IsDigits(id.substr(id.size() - 3))) return 0;
  return std::stoi(std::string(id.substr(id.size() - 3)));
}

// kind and the number in at least three digits, zero-padded.
std::string Numbered(const std::string& kind, int32_t number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return kind + digits;
}

// The text from the 1-based character position on, as Mid(s, first).
std::string From(const std::string& s, int32_t first) {
  return s.substr(os::text::Left16(s, first - 1).size());
}

// A field's value: after its first "=" up to the next "=" or the end.
std::string FieldValue(const std::string& field) {
  const size_t eq = field.find('=');
  if (eq == std::string::npos) return "";
  const size_t next = field.find('=', eq + 1);
  return field.substr(eq + 1, next == std::string::npos ? std::string::npos : next - eq - 1);
}

// One line of a partner list, split into its fields.
struct ListLine {
  std::string text;
  std::vector<std::string> fields;
  std::string id;    // field 0 before its "="
  std::string name;  // field 0's value, as written

  std::string Value(size_t field) const {
    return field < fields.size() ? FieldValue(fields[field]) : "";
  }
};

ListLine ParseLine(SrvGlobals& g, const std::string& text) {
  ListLine line{text, kxSplit(g, text, "#$"), "", ""};
  const std::string first = line.fields.empty() ? "" : line.fields[0];
  line.id = first.substr(0, first.find('='));
  line.name = FieldValue(first);
  return line;
}

std::string LineText(const std::string& id, const std::string& name, const std::string& friendly,
                     const std::string& prefix) {
  return id + "=" + name + "#$OldName=" + name + "#$FriendlyName=" + friendly +
         "#$Prefix=" + prefix;
}

// Logs and refuses a line whose ID or name would make a wrong key or folder.
bool IsUsable(SrvGlobals& g, const ListLine& line, const std::string& proc) {
  if (IsPartnerID(line.id) && IsPlainName(line.name)) return true;
  if (g.mainLog != nullptr)
    g.mainLog->WriteToLog(proc + ": line skipped, its ID or name cannot be used: " + line.text);
  return false;
}

// Whether a line appended to the file starts a line of its own: the file is
// empty or ends with CR or CR LF. A list saved without its last line break
// would take the appended line into its last line.
bool EndsWithLineBreak(const os::FileSystem& files, const std::string& path) {
  std::ifstream in(files.Resolve(path), std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
  if (size <= 0) return true;
  const std::streamoff n = std::min<std::streamoff>(size, 2);
  char tail[2] = {0, 0};
  in.seekg(size - n);
  in.read(tail, n);
  return tail[n - 1] == '\r' || (n == 2 && tail[0] == '\r' && tail[1] == '\n');
}

void SetCompIDthis(SrvGlobals& g, const std::string& id) {
  g.compIDthis = id;
  Reg(g).SetStringValue(kHkcu, g.settingsKey, "CompIDthis", id);
}

void SetRemCompIDthis(SrvGlobals& g, const std::string& id) {
  g.remCompIDthis = id;
  Reg(g).SetStringValue(kHkcu, g.settingsKey, "RemCompIDthis", id);
  // The LAN ID's registry copy is filled too; memory keeps it empty until
  // the next start.
  if (g.compIDthis.empty()) Reg(g).SetStringValue(kHkcu, g.settingsKey, "CompIDthis", id);
}

// The folder of a path: up to its last backslash.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(0, slash);
}

}  // namespace

void clsComputers::Log(const std::string& line) const {
  if (g_.mainLog != nullptr) g_.mainLog->WriteToLog(line);
}

void clsComputers::LogToSynclog(const std::string& psString, int32_t peLogStyle) {
  clsLogging* sync = g_.syncLog.get();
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

PartnerTable clsComputers::ReadCnfComputersFile(const std::string& psCnfFile, bool& pbNameChanged,
                                                bool& pbNoComps, bool& pbCompIsConfigured) {
  const std::string proc = "clsComputers.ReadCnfComputersFile";
  PartnerTable table;
  try {
    std::optional<os::TextFile> file;
    try {
      file.emplace(g_.machine().files(), psCnfFile, os::TextFile::Mode::Input);
    } catch (...) {
      Log(proc + ": could not open file " + psCnfFile + FailureText());
      return table;
    }
    pbNoComps = true;
    while (!file->Eof()) {
      const std::string text = file->LineInput();
      if (Trim(text).empty()) continue;
      Log(proc + ": " + text);
      const ListLine line = ParseLine(g_, text);
      if (!IsUsable(g_, line, proc)) continue;
      const std::string name = os::text::Upper(line.name);
      if (name == g_.computerName) {
        const bool ftp_id = line.id[line.id.size() - 4] == 'R';
        if (ftp_id && line.id != g_.remCompIDthis) {
          g_.remCompIDthis = line.id;
          Reg(g_).SetStringValue(kHkcu, g_.settingsKey, "RemCompIDthis", line.id);
        } else if (!ftp_id && line.id != g_.compIDthis) {
          SetCompIDthis(g_, line.id);
        }
        g_.ownPrefix = line.Value(3);
        pbCompIsConfigured = true;
        continue;
      }
      table.push_back({line.id, name, line.Value(2), line.Value(3)});
      if (line.fields.size() > 1 && os::text::Upper(line.Value(1)) != name) pbNameChanged = true;
      pbNoComps = false;
    }
    file->Close();
  } catch (...) {
    Handle(g_, proc);
  }
  return table;
}

void clsComputers::ReadCnfFile(const std::string& psPath, const std::string& psCompName,
                               std::string& psFriendlyName, std::string& psPrefix) {
  psFriendlyName.clear();
  psPrefix.clear();
  try {
    std::optional<os::TextFile> file;
    try {
      file.emplace(g_.machine().files(), psPath, os::TextFile::Mode::Input);
    } catch (...) {
      const Failure f = CurrentFailure();
      Log("clsComputers.ReadCnfFile: error# and continuing " + std::to_string(f.number) +
          " could not read from file " + psPath + " " + f.description);
      psFriendlyName = os::text::Left16(psCompName, 10);
      return;
    }
    // "FriendlyName=" and "Prefix=" are skipped by position, whatever they hold.
    const std::string first = file->Eof() ? "" : file->LineInput();
    psFriendlyName =
        os::text::Len16(first) <= 14 ? os::text::Left16(psCompName, 10) : From(first, 14);
    if (!file->Eof()) {
      const std::string second = file->LineInput();
      if (os::text::Len16(second) > 8) psPrefix = From(second, 8);
    }
    file->Close();
  } catch (...) {
    Handle(g_, "clsComputers.ReadCnfFile");
  }
}

void clsComputers::GetCompFldsOnLan() {
  const std::string proc = "clsComputers.GetCompFldsOnLan";
  try {
    std::vector<std::string> found;
    for (const std::string& entry :
         g_.machine().files().List(cs_srv_path_ + "\\*.*", os::vbDirectory)) {
      // The list, its backup and the temporary copy an update may leave.
      if (entry == "." || entry == ".." || entry == "CnfComputers.txt" ||
          entry == "CnfComputers.bak" || entry == "CnfComputers.tmp" || entry == "Tovimer.mdb" ||
          entry == "Logs" || entry.starts_with("Tovimer"))
        continue;
      if (!IsPlainName(entry)) {
        Log(proc + ": folder skipped, its name cannot be used: " + entry);
        continue;
      }
      found.push_back(entry);
    }
    mcolLANcompFlds = std::move(found);
  } catch (...) {
    // A listing that failed half way would make a list without some computers.
    Handle(g_, proc);
  }
}

PartnerTable clsComputers::CreateLanCnfComputersTxt(bool& pbNoComps, bool& pbSuccess) {
  const std::string proc = "clsComputers.CreateLanCnfComputersTxt";
  pbSuccess = false;
  pbNoComps = true;
  try {
    LogToSynclog(proc + ": start creating CnfComputers.txt file on " + cs_srv_path_, 1);
    if (!mcolLANcompFlds) GetCompFldsOnLan();
    if (!mcolLANcompFlds || mcolLANcompFlds->empty()) return {};
    const std::vector<std::string> folders = *mcolLANcompFlds;

    apiRegistry& reg = Reg(g_);
    const Collection<std::string> keys = reg.EnumRegKeys(kHkcu, g_.settingsKey);
    const auto sub_key = [&](const std::string& key) { return g_.settingsKey + "\\" + key; };

    // Keys named after a LAN computer are the layout before conversion.
    mbLANkeysConverted = true;
    for (const std::string& folder : folders) {
      if (!keys.Exists(folder)) continue;
      int32_t mode = -1;
      try {
        mode = reg.GetLongValue(kHkcu, sub_key(folder), "ConnectMode", true);
      } catch (const Error&) {
      }
      if (mode == 0 || mode == 2) {
        mbLANkeysConverted = false;
        break;
      }
    }

    int32_t n = 0;
    std::vector<std::pair<std::string, std::string>> machines;  // key, "\\NAME"
    if (mbLANkeysConverted) {
      for (const std::string& key : keys) {
        if (key.starts_with('L')) n = std::max(n, NumberOf(key));
        if (!IsPartnerID(key)) continue;
        try {
          machines.emplace_back(
              key, os::text::Upper(reg.GetStringValue(kHkcu, sub_key(key), "MachineName", false)));
        } catch (const Error&) {
          // Unreadable: this key matches no folder, which gets a new number.
        }
      }
    }

    // Every ID first, so that a list needing a thousandth number is never begun.
    std::vector<std::string> ids;
    for (const std::string& folder : folders) {
      const std::string unc = "\\\\" + os::text::Upper(folder);
      const auto known = std::find_if(machines.begin(), machines.end(),
                                      [&](const auto& m) { return m.second == unc; });
      if (known != machines.end()) {
        ids.push_back(known->first);
        continue;
      }
      if (n >= kHighestNumber) {
        LogToSynclog(proc + ": could not create CnfComputers.txt on " + cs_srv_path_ + ": the " +
                         std::to_string(folders.size()) + " computers would need an ID above L999",
                     0);
        return {};
      }
      ids.push_back(Numbered("L", ++n));
    }

    const std::string path = cs_srv_path_ + "\\" + kListName;
    std::optional<os::TextFile> file;
    try {
      file.emplace(g_.machine().files(), path, os::TextFile::Mode::Output);
    } catch (...) {
      LogToSynclog(proc + ": could not create file " + path + FailureText(), 0);
      return {};
    }

    PartnerTable table;
    std::string own_id;
    for (size_t i = 0; i < folders.size(); ++i) {
      const std::string name = os::text::Upper(folders[i]);
      std::string friendly = os::text::Left16(name, 10);
      std::string prefix;
      try {
        const std::string cnf = os::JoinName(cs_srv_path_, folders[i]) + "\\Cnf.txt";
        if (g_.machine().files().FileExists(cnf)) ReadCnfFile(cnf, name, friendly, prefix);
      } catch (const Error&) {
        // The defaults stand.
      }
      const std::string line = LineText(ids[i], name, friendly, prefix);
      if (name == g_.computerName) {
        own_id = ids[i];
      } else {
        table.resize(i + 1);
        table[i] = {ids[i], name, friendly, prefix};
        pbNoComps = false;
      }
      file->Print(line);
      LogToSynclog(line, 0);
    }
    file->Close();
    if (!own_id.empty()) SetCompIDthis(g_, own_id);
    pbSuccess = true;
    LogToSynclog(proc + ": Ready creating CnfComputers.txt file. Info for " +
                     std::to_string(folders.size()) + " computers added.",
                 2);
    return table;
  } catch (...) {
    Handle(g_, proc);
    pbNoComps = true;
    return {};
  }
}

void clsComputers::RemoveComputerByID(const std::string& psID) {
  const auto it = std::find_if(computers_.begin(), computers_.end(),
                               [&](const auto& comp) { return comp->ID() == psID; });
  if (it != computers_.end()) computers_.erase(it);
}

PartnerTable clsComputers::CreateP2PCnfComputersTxt(bool& pbSuccess,
                                                    const std::string& psDataFolder) {
  const std::string proc = "clsComputers.CreateP2PCnfComputersTxt";
  pbSuccess = false;
  try {
    LogToSynclog(proc + ": start creating CnfComputers.txt file in " + psDataFolder, 1);
    const Collection<std::string> keys = Reg(g_).EnumRegKeys(kHkcu, g_.settingsKey);

    const std::string path = psDataFolder + "\\" + kListName;
    std::optional<os::TextFile> file;
    try {
      file.emplace(g_.machine().files(), path, os::TextFile::Mode::Output);
    } catch (...) {
      LogToSynclog(proc + ": could not create file " + path + FailureText(), 0);
      return {};
    }

    PartnerTable table;
    for (const std::string& key : keys) {
      clsComputer comp(g_);
      comp.ReadFromRegistry(key);
      // A line its readers would skip is not written either.
      if (!IsPartnerID(key) || !IsPlainName(comp.Name())) {
        Log(proc + ": partner key skipped, its ID or name cannot be used: " + key + " " +
            comp.Name());
        continue;
      }
      const std::string line =
          LineText(key, comp.Name(), comp.FriendlyName(), comp.PrefixOnOther());
      table.push_back({key, comp.Name(), comp.FriendlyName(), comp.PrefixOnOther()});
      file->Print(line);
      LogToSynclog(line, 0);
    }
    file->Close();
    pbSuccess = true;
    LogToSynclog(proc + ": Ready creating CnfComputers.txt file. Info for " +
                     std::to_string(table.size()) + " computers added.",
                 2);
    return table;
  } catch (...) {
    Handle(g_, proc);
    return {};
  }
}

void clsComputers::CnvLocalPaths(const std::string& psOldName, const std::string& psNewID) {
  const std::string proc = "clsComputers.CnvLocalPaths";
  try {
    Log(proc + ": Tovimer will move any files in " + cs_local_path_ + "\\" + psOldName + " to " +
        cs_local_path_ + "\\" + psNewID + " and will then delete the old folders");
    const std::string from = os::JoinName(cs_local_path_, psOldName);
    const std::string to = os::JoinName(cs_local_path_, psNewID);
    // Deleting the old folder would take the messages with it.
    if (os::text::EqualsFolded(psOldName, psNewID)) {
      Log(proc + ": folder " + psOldName + " is already the folder of ID " + psNewID);
      return;
    }
    const std::shared_ptr<clsProtocolProc> protocol = g_.goProtProc;
    if (!protocol) Raise(91, proc);
    os::FileSystem& files = g_.machine().files();
    for (const char* sub : {"\\IN", "\\OUT"}) {
      if (!files.FolderExists(to + sub)) files.MkDir(to + sub);
      protocol->MoveMsgs(from + sub, to + sub, false);
    }
    if (kxDelFolder(g_, from))
      Log(proc + ": folder " + psOldName + " and subfolders are deleted!");
    else
      Log(proc + ": folder " + psOldName + " and subfolders could not all be deleted");
  } catch (...) {
    Handle(g_, "ctlComputers.CnvLocalPaths");
  }
}

bool clsComputers::AddCompToCnfFile(std::string& psCnfFile, int32_t& peCreateOn,
                                    std::string& psCompName, std::string& psFriendlyName,
                                    std::string& psPrefix, std::string& psID) {
  const std::string proc = "ctlComputers.AddCompToCnfFile";
  try {
    os::FileSystem& files = g_.machine().files();
    std::string id;
    int32_t n = 0;
    if (!files.FileExists(psCnfFile)) {
      Log(proc + ": CnfComputers.txt does not exist so it will be created");
    } else {
      std::vector<std::string> lines;
      os::TextFile in(files, psCnfFile, os::TextFile::Mode::Input);
      while (!in.Eof()) lines.push_back(in.LineInput());
      in.Close();

      std::optional<ListLine> found;
      std::string all;
      for (const std::string& text : lines) {
        all += text;
        if (found || Trim(text).empty()) continue;
        ListLine line = ParseLine(g_, text);
        if (line.name == psCompName && IsUsable(g_, line, proc)) found = std::move(line);
      }

      if (found) {
        if (peCreateOn == 3) psID = found->id;
        if (found->Value(2) != psFriendlyName || found->Value(3) != psPrefix) {
          Log(proc + ": computer " + psCompName +
              " is already configured but the friedlyname or prefix have been changed so the "
              "file will be created again with new info");
          const std::string replacement = LineText(found->id, psCompName, psFriendlyName, psPrefix);
          os::TextFile out(files, psCnfFile, os::TextFile::Mode::Output);
          for (const std::string& text : lines) out.Print(text == found->text ? replacement : text);
          out.Close();
        } else {
          Log(proc + ": computer " + psCompName +
              " is already configured in this CnfComputers.txt file");
        }
        if (peCreateOn == 0 && found->id != g_.compIDthis) {
          Log(proc + ": this computer " + psCompName + " compID changed from " + g_.compIDthis +
              " to " + found->id);
          SetCompIDthis(g_, found->id);
        } else if (peCreateOn == 1 && found->id != g_.remCompIDthis) {
          Log(proc + ": this computer " + psCompName + " REMOTE compID changed from " +
              g_.remCompIDthis + " to " + found->id);
          SetRemCompIDthis(g_, found->id);
        }
        return true;
      }

      // This computer keeps the ID it has while no other line carries it.
      if (peCreateOn == 0 && !g_.compIDthis.empty() &&
          all.find(g_.compIDthis + "=") == std::string::npos)
        id = g_.compIDthis;
      else if (peCreateOn == 1 && !g_.remCompIDthis.empty() &&
               all.find(g_.remCompIDthis + "=") == std::string::npos)
        id = g_.remCompIDthis;
      else
        for (const std::string& text : lines) n = std::max(n, NumberOf(ParseLine(g_, text).id));
    }

    if (id.empty()) {
      const char* kind = peCreateOn == 0   ? "L"
                         : peCreateOn == 1 ? "1R"
                         : peCreateOn == 3 ? "P"
                                           : nullptr;
      if (kind == nullptr) {
        Log(proc + ": no partner list of kind " + std::to_string(peCreateOn));
        return false;
      }
      if (n >= kHighestNumber) {
        Log(proc + ": could not add " + psCompName + " to " + psCnfFile +
            ": it would need an ID above " + Numbered(kind, kHighestNumber));
        return false;
      }
      id = Numbered(kind, n + 1);
      if (peCreateOn == 0) SetCompIDthis(g_, id);
      if (peCreateOn == 1) SetRemCompIDthis(g_, id);
      if (peCreateOn == 3) psID = id;
    }

    const std::string cannot_create = Text(g_, 826, psCnfFile, FolderOf(psCnfFile));
    const bool runs_on = files.FileExists(psCnfFile) && !EndsWithLineBreak(files, psCnfFile);
    std::optional<os::TextFile> out;
    try {
      out.emplace(files, psCnfFile, os::TextFile::Mode::Append);
    } catch (...) {
      g_.ShowMsgBox(cannot_create);
      Log(proc + ": could not append line to file " + psCnfFile);
      return false;
    }
    try {
      if (runs_on) out->Print("");
      out->Print(LineText(id, psCompName, psFriendlyName, psPrefix));
      out->Close();
    } catch (...) {
      const Failure f = CurrentFailure();
      g_.ShowMsgBox(cannot_create);
      Log(proc + ": could not write to file " + psCnfFile + " " + std::to_string(f.number) + " " +
          f.description);
      return false;
    }
    return true;
  } catch (...) {
    Handle(g_, proc);
    return false;
  }
}

bool clsComputers::DelCompFromCnfFile(const std::string& psCompID) {
  try {
    if (g_.gbCSmode) {
      GetCnfComputerTxtToUpdate(0, psCompID, GetComputerOnID(psCompID));
    } else {
      const std::string list = p2p_data_path_ + "\\" + kListName;
      os::FileSystem& files = g_.machine().files();
      // The peer-to-peer discovery makes it again from the registry.
      if (files.FileExists(list)) {
        files.Kill(list);
        Log("clsComputers.DelCompFromCnfFile: CnfComputers.txt file deleted");
      }
    }
    RemoveComputerByID(psCompID);
    const std::shared_ptr<clsManager> manager = g_.goManager;
    if (manager) manager->FillComputerArray();
    return true;
  } catch (...) {
    Handle(g_, "clsComputers.DelCompFromCnfFile");
    return false;
  }
}

void clsComputers::ChangePrefixInCnfComputers(const std::string& psOldPrefix) {
  GetCnfComputerTxtToUpdate(1, psOldPrefix, nullptr);
}

void clsComputers::GetCnfComputerTxtToUpdate(int32_t peAction, const std::string& psText,
                                             const std::shared_ptr<clsComputer>& poComp) {
  const std::string proc = "clsComputers.GetCnfComputerTxtToUpdate";
  try {
    const int32_t mode = peAction == 1 || !poComp ? g_.geConnectMode : poComp->ConnectMode();
    const std::string name = poComp ? poComp->Name() : psText;
    const auto failed = [&](const std::string& server) {
      g_.ShowMsgBox(peAction == 0 ? Text(g_, 1183, name, server) : Text(g_, 1236, server));
    };

    if (mode == 0 || mode == 2) {
      if (UpdateCnfComputers(cs_srv_path_ + "\\" + kListName, peAction, psText) == 0) {
        LogToSynclog(peAction == 1
                         ? proc + ": prefix for this computer has been changed to " + g_.ownPrefix +
                               "  in the CnfComputers.txt file on the LAN server"
                         : proc + ": computer " + name + " with ID " +
                               (poComp ? poComp->ID() : psText) +
                               " is DELETED from the CnfComputers.txt file on the LAN",
                     3);
      } else {
        failed("LAN");
      }
    }
    if (mode == 1 || mode == 2) {
      const std::string ftp_id = peAction == 0 && poComp ? poComp->RemoteID() : psText;
      if (UpdateCnfComputersOnFTPsrv(peAction, ftp_id) == 0) {
        LogToSynclog(peAction == 1
                         ? proc + ": prefix for this computer has been changed to " + g_.ownPrefix +
                               "  in the CnfComputers.txt file on the FTP server"
                         : proc + ": Computer " + name + " with ID " + ftp_id +
                               " is DELETED from the CnfComputers.txt file on the FTP server",
                     3);
      } else {
        failed("FTP");
      }
    }
  } catch (...) {
    Handle(g_, proc);
  }
}

int16_t clsComputers::UpdateCnfComputers(const std::string& psCnfFile, int32_t peAction,
                                         const std::string& psText) {
  const std::string proc = "ctlComputers.UpdateCnfComputers";
  os::FileSystem& files = g_.machine().files();
  std::optional<os::TextFile> in;
  try {
    if (!files.FileExists(psCnfFile)) {
      Log(proc + ": file " + psCnfFile + " does not exist!");
      return 1;
    }
    in.emplace(files, psCnfFile, os::TextFile::Mode::Input);
  } catch (...) {
    Log(proc + ": could not open file " + psCnfFile + FailureText());
    return 1;
  }

  std::string tmp = Replace(psCnfFile, ".txt", ".tmp");
  if (tmp == psCnfFile) tmp += ".tmp";
  std::optional<os::TextFile> out;
  try {
    out.emplace(files, tmp, os::TextFile::Mode::Output);
  } catch (...) {
    Log(proc + ": could not create temporary file " + tmp + FailureText());
    return 1;
  }

  std::vector<std::string> kept;
  try {
    while (!in->Eof()) {
      std::string text = in->LineInput();
      if (peAction == 0) {
        // Blank and very short lines go too.
        if (os::text::Len16(text) <= 3) continue;
        if (!psText.empty() && ParseLine(g_, text).id == psText) continue;
      } else {
        ListLine line = ParseLine(g_, text);
        if (os::text::EqualsFolded(line.name, g_.computerName) && line.Value(3) == psText) {
          static const char* const kKeys[] = {"", "OldName=", "FriendlyName=", "Prefix="};
          while (line.fields.size() < 4) line.fields.push_back(kKeys[line.fields.size()]);
          line.fields[3] = "Prefix=" + g_.ownPrefix;
          text = line.fields[0];
          for (size_t i = 1; i < line.fields.size(); ++i) text += "#$" + line.fields[i];
        }
      }
      out->Print(text);
      kept.push_back(std::move(text));
    }
    in->Close();
    out->Close();
  } catch (...) {
    Log(proc + ": could not update the file " + psCnfFile + FailureText());
    return 1;
  }

  // The new list takes the old one's place in one step: until then every
  // other computer reads the old list whole.
  for (int attempt = 1;; ++attempt) {
    try {
      os::TextFile list(files, psCnfFile, os::TextFile::Mode::Output);
      for (const std::string& text : kept) list.Print(text);
      list.Close();
      break;
    } catch (...) {
      const std::string why = FailureText();
      if (attempt == 2) {
        Log(proc + ": SECOND TRY TO RENAME FAILED!!" + why);
        return 1;
      }
      Log(proc + ": could not rename the tmp file to " + psCnfFile + "!!" + why);
      g_.machine().loop().Sleep(1000);
    }
  }
  try {
    files.Kill(tmp);
  } catch (...) {
    Log(proc + ": could not delete the temporary file " + tmp + FailureText());
  }
  return 0;
}

// Peer-to-peer partners.

void clsComputers::GetP2PComputers(bool& pbDialogShown) {
  const std::string proc = "clsComputers.GetP2PComputers";
  try {
    apiRegistry& reg = Reg(g_);
    const Collection<std::string> keys = reg.EnumRegKeys(kHkcu, g_.settingsKey);
    if (keys.Empty()) {
      Log(proc + ": no registry keys yet, Wizard hasn't been run on this computer!");
      return;
    }
    // Only the first key tells whether the keys are still named after computers.
    const bool converting = !IsPeerKey(keys.Item(1));
    if (converting) {
      g_.gbConverting = true;
      LogToSynclog(proc + ": REGISTRY KEYS WILL BE CONVERTED", 1);
    }
    if (p2p_data_path_.empty()) {
      Log(proc + ": Wizard hasn't been run on this computer: no P2PdataPath is set!");
      return;
    }

    Log(proc + ": local Tovimer_data path: " + p2p_data_path_);
    os::FileSystem& files = g_.machine().files();
    const std::string list = p2p_data_path_ + "\\" + kListName;
    const bool list_existed = files.FileExists(list);
    PartnerTable rows;
    if (list_existed) {
      bool changed = false, none = false, configured = false;
      rows = ReadCnfComputersFile(list, changed, none, configured);
    }

    // A converted key never lands on a key that exists: the P keys keep
    // their names and the others take the numbers none of them holds.
    std::set<std::string> held;
    for (const std::string& key : keys) held.insert(os::text::Upper(key));
    int32_t last_number = 0;
    const auto next_free = [&]() -> std::string {
      while (last_number < kHighestNumber) {
        const std::string id = Numbered("P", ++last_number);
        if (held.insert(id).second && !reg.KeyExists(kHkcu, g_.settingsKey + "\\" + id)) return id;
      }
      return "";
    };

    for (const std::string& key : keys) {
      if (Trim(key).empty()) continue;
      auto comp = std::make_shared<clsComputer>(g_);
      comp->ReadFromRegistry(key);

      if (converting && !IsPeerKey(key)) {
        const std::string id = next_free();
        if (id.empty()) {
          LogToSynclog(proc + ": registry key " + key + " could not be converted: no ID below P" +
                           std::to_string(kHighestNumber + 1) + " is free",
                       0);
          continue;
        }
        comp->CompRegPath(g_.settingsKey + "\\" + id);
        comp->ID(id);
        comp->SaveToRegistry(true);
        reg.DeleteSubKey(kHkcu, g_.settingsKey, key);
        LogToSynclog(proc + ": registy key has been converted from " + comp->Name() + " to " + id,
                     0);
      } else {
        comp->ID(key);
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [&](const PartnerRow& r) { return r[0] == key; });
        if (row != rows.end()) {
          if ((*row)[1] != comp->Name()) {
            LogToSynclog(proc + ": COMPUTER NAMES DON'T MATCH: in registry: " + comp->Name() +
                             " in CnfComputers.txt: " + (*row)[1] +
                             " CnfComputers.txt will be deleted",
                         0);
            if (files.FileExists(list)) files.Kill(list);
          } else {
            comp->FriendlyName((*row)[2]);
            comp->PrefixOnOther((*row)[3]);
          }
        }
      }

      if (!IsPlainName(comp->Name())) {
        Log(proc + ": partner " + comp->ID() +
            " skipped, its computer name cannot be used: " + comp->Name());
        continue;
      }
      comp->SavePathP2P(os::JoinName(p2p_data_path_, comp->Name()));
      if (files.FolderExists(comp->SavePathP2P())) {
        comp->ShareData(true);
        comp->ConnectMode(3);
        computers_.push_back(comp);
        Log(proc + ": SavePath = " + comp->SavePathP2P());
        Log(proc + ": RemotePath = " + comp->RemotePath());
      } else {
        const std::string& unc = comp->UncName();
        g_.ShowMsgBoxWithLink(Text(g_, 101, unc, unc) + "\r\n\r\n" + Text(g_, 102, unc) +
                                  "\r\n\r\n" + Text(g_, 1089, unc),
                              Text(g_, 1090), g_.techSupportPage, "", false);
        pbDialogShown = true;
        comp->ShareData(false);
        Log(proc + ": Wizard hasn't run FROM " + unc +
            " TO this computer, folder does not exist: " + comp->SavePathP2P());
      }
    }

    if (!list_existed) {
      bool created = false;
      CreateP2PCnfComputersTxt(created, p2p_data_path_);
      if (!created)
        LogToSynclog(
            "clsComputers.GetP2PcomputersLAN: CnfComputers.txt file could not be created on " +
                p2p_data_path_,
            3);
    }
  } catch (...) {
    Handle(g_, proc);
  }
}

void clsComputers::GetCompFldsOnFTPsrv() {
  const std::string proc = "clsComputers.GetCompFldsOnFTPsrv";
  try {
    if (moFtp == nullptr) Raise(91, proc);
    moFtp->GetDirList();
    std::vector<std::string> found;
    for (int32_t i = 0; i < moFtp->DirCount(); ++i) {
      std::string line = moFtp->DirLine(i);
      if (!clsFTPutils::IsDirectory(line)) continue;
      // The name becomes a path, a key and a list line.
      if (!IsPlainName(line) || line.starts_with("Tovimer") || line == "Logs" ||
          line.starts_with(clsFTPutils::kCnfLockName)) {
        Log(proc + ": folder skipped, its name cannot be used: " + line);
        continue;
      }
      found.push_back(os::text::Upper(line));
    }
    mcolFTPcompFlds = std::move(found);
  } catch (...) {
    Handle(g_, proc);
  }
}

PartnerTable clsComputers::CreateFTPCnfComputersTxt(bool& pbNoComps, bool& pbSuccess) {
  const std::string proc = "clsComputers.CreateFTPCnfComputersTxt";
  int16_t step = 1;
  pbSuccess = false;
  const PartnerTable empty(1);
  try {
    LogToSynclog(proc + ": start creating CnfComputers.txt file for FTP server", 1);
    can_connect_to_ftp_srv_ = true;
    if (moFtp == nullptr) Raise(91, proc);
    os::ftp::Ftpx& ftp = *moFtp;

    step = 2;
    if (!mcolFTPcompFlds) GetCompFldsOnFTPsrv();
    const std::vector<std::string> folders = mcolFTPcompFlds.value_or(std::vector<std::string>{});

    step = 3;
    if (folders.empty() || (folders.size() == 1 && folders[0] == g_.computerName)) {
      pbNoComps = true;
      LogToSynclog(proc +
                       (folders.empty() ? ": NO computers configured yet on FTP server "
                                        : ": no OTHER computers configured yet on FTP server ") +
                       ftp_srv_name_,
                   0);
      can_connect_to_ftp_srv_ = false;
      return empty;
    }
    pbNoComps = false;

    step = 4;
    apiRegistry& reg = Reg(g_);
    const Collection<std::string> keys = reg.EnumRegKeys(kHkcu, g_.settingsKey);
    const auto sub_key = [&](const std::string& key) { return g_.settingsKey + "\\" + key; };
    mbFTPkeysConverted = true;
    for (const std::string& folder : folders) {
      if (!keys.Exists(folder)) continue;
      int32_t mode = -1;
      try {
        mode = reg.GetLongValue(kHkcu, sub_key(folder), "ConnectMode", true);
      } catch (const Error&) {
      }
      if (mode == 1) {
        mbFTPkeysConverted = false;
        break;
      }
    }

    step = 5;
    int32_t n = 0;
    std::vector<std::pair<std::string, std::string>> machines;  // RemoteID, "\\NAME"
    if (mbFTPkeysConverted) {
      for (const std::string& key : keys) {
        try {
          const std::string remote = reg.GetStringValue(kHkcu, sub_key(key), "RemoteID", false);
          n = std::max(n, NumberOf(remote));
          machines.emplace_back(remote, os::text::Upper(reg.GetStringValue(kHkcu, sub_key(key),
                                                                           "MachineName", false)));
        } catch (const Error&) {
          // Unreadable: this key matches no folder, which gets a new number.
        }
      }
    }
    std::vector<std::string> ids;
    for (const std::string& folder : folders) {
      const auto known = std::find_if(machines.begin(), machines.end(),
                                      [&](const auto& m) { return m.second == "\\\\" + folder; });
      if (known != machines.end() && IsPartnerID(known->first)) {
        ids.push_back(known->first);
        continue;
      }
      if (n >= kHighestNumber) {
        LogToSynclog(proc + ": could not create CnfComputers.txt for FTP server " + ftp_srv_name_ +
                         ": the " + std::to_string(folders.size()) +
                         " computers would need an ID above 1R999",
                     0);
        return empty;
      }
      ids.push_back(Numbered("1R", ++n));
    }

    step = 6;
    const std::string path = g_.tempDir + kListName;
    const std::string temp_cnf = g_.tempDir + "tovitemp.txt";
    std::optional<os::TextFile> file;
    try {
      file.emplace(g_.machine().files(), path, os::TextFile::Mode::Output);
    } catch (...) {
      LogToSynclog(proc + ": could not create file " + path + FailureText(), 0);
      return empty;
    }

    step = 7;
    PartnerTable table;
    const auto reason = [&] {
      return " reason: " + std::to_string(ftp.LastError()) + ": " + ftp.LastErrorText();
    };
    for (size_t i = 0; i < folders.size(); ++i) {
      const std::string& name = folders[i];
      std::string friendly = os::text::Left16(name, 10);
      std::string prefix;
      bool entered = false;
      try {
        ftp.ChangeDir(name);
        entered = true;
      } catch (const Error&) {
        LogToSynclog(proc + ": could not change to remote dir " + name + " on FTP server " +
                         ftp_srv_name_ + reason(),
                     0);
      }
      if (entered) {
        try {
          ftp.GetFile("Cnf.txt", temp_cnf);
          try {
            ReadCnfFile(temp_cnf, name, friendly, prefix);
            g_.machine().files().Kill(temp_cnf);
          } catch (const Error&) {
            // The defaults stand.
          }
        } catch (const Error&) {
          LogToSynclog(
              proc + ": could not read data from file Cnf.txt " + "for computer " + name + reason(),
              0);
        }
        try {
          ftp.ChangeDir("..");
        } catch (const Error&) {
          // Logged by the caller's Done handler; the next names would be
          // looked for one level too deep, and fail the same way.
        }
      }
      const std::string line = LineText(ids[i], name, friendly, prefix);
      if (name == g_.computerName) {
        SetRemCompIDthis(g_, ids[i]);
        if (g_.compIDthis.empty()) SetCompIDthis(g_, ids[i]);
      } else {
        table.resize(i + 1);
        table[i] = {ids[i], name, friendly, prefix};
      }
      file->Print(line);
      LogToSynclog(line, 0);
    }
    file->Close();

    step = 8;
    // Under the list's lock, and only while no computer has put a list
    // there since the folders were read: its lines would be lost.
    clsFTPutils utils(g_);
    utils.UseStandardLogger(false);
    if (utils.LockCnfList(ftp)) {
      bool listed = false;
      try {
        ftp.GetDirList();
        for (int32_t i = 0; i < ftp.DirCount() && !listed; ++i) {
          std::string line = Trim(ftp.DirLine(i));
          std::string name = line;
          listed = !clsFTPutils::IsDirectory(name) && line.ends_with(std::string(" ") + kListName);
        }
      } catch (const Error&) {
        listed = true;
        LogToSynclog(proc + ": could not read the FTP server folder" + reason(), 0);
      }
      if (listed) {
        LogToSynclog(proc + ": CnfComputers.txt is not uploaded: the FTP server folder has one now",
                     0);
      } else {
        try {
          ftp.PutFile(path, kListName);
          LogToSynclog(proc + ": CnfComputers.txt has been created and uploaded to the FTP server ",
                       0);
        } catch (const Error&) {
          LogToSynclog(proc + ": could not upload file CnfComputers; file: " + path + reason(), 0);
        }
      }
      utils.UnlockCnfList(ftp);
    } else {
      LogToSynclog(
          proc + ": CnfComputers.txt is not uploaded: the list on the FTP server is locked", 0);
    }

    step = 9;
    pbSuccess = true;
    LogToSynclog(proc + ": Ready creating CnfComputers.txt file. Info for " +
                     std::to_string(folders.size()) + " computers added.",
                 2);
    return table;
  } catch (...) {
    Handle(g_, proc, step);
    return empty;
  }
}

void clsComputers::DelCompFldsOnFTPsrv(const std::string& psCnfFile) {
  const std::string proc = "clsComputers.DelCompFlds";
  std::vector<std::string> lines;
  try {
    os::TextFile file(g_.machine().files(), psCnfFile, os::TextFile::Mode::Input);
    while (!file.Eof()) lines.push_back(file.LineInput());
    file.Close();
  } catch (const Error& e) {
    LogToSynclog(proc + ": error# and continuing " + std::to_string(e.Number()) +
                     " could not read from CnfComputers file " + e.Description(),
                 3);
    return;
  }
  // A damaged list would take every computer's folders with their messages.
  const std::string fault = ListFault(lines);
  if (!fault.empty()) {
    Log(proc + ": no folder is deleted on the FTP server: the list " + psCnfFile + " " + fault);
    return;
  }
  std::string listed;
  for (const std::string& line : lines) listed += line;
  listed = os::text::Upper(listed);
  try {
    if (moFtp == nullptr) Raise(91, proc);
    os::ftp::Ftpx& ftp = *moFtp;
    if (!mcolFTPcompFlds || mcolFTPcompFlds->empty()) GetCompFldsOnFTPsrv();
    std::vector<std::string>& folders = *mcolFTPcompFlds;
    const std::string base = ftp_srv_path_;
    const std::string upper_base = os::text::Upper(base);
    if (!upper_base.ends_with("TOVISERVER") && !upper_base.ends_with("TOVIMER")) {
      Log(proc + ": server folder is not the ToviServer folder! quitting. Folder: " + base);
      return;
    }
    clsFTPutils utils(g_);
    utils.UseStandardLogger(true);
    for (size_t k = folders.size(); k-- > 0;) {
      const std::string gone = folders[k];
      if (listed.find("=" + os::text::Upper(gone) + "#$") != std::string::npos) continue;
      // Only names a computer folder can have are deleted on the server.
      if (!IsPlainName(gone)) continue;
      LogToSynclog(Text(g_, 1126, gone), 0);
      bool all = utils.DelFolderOnFtpSrv(ftp, gone);
      folders.erase(folders.begin() + static_cast<std::ptrdiff_t>(k));
      for (const std::string& other : folders) {
        try {
          ftp.ChangeDir(other);
        } catch (const Error&) {
          LogToSynclog(proc + ": could not changeDir to folder " + other +
                           " error# and continuing " + std::to_string(ftp.LastError()) + " " +
                           ftp.LastErrorText(),
                       0);
          all = false;
          continue;
        }
        if (!utils.DelFolderOnFtpSrv(ftp, gone)) all = false;
        try {
          ftp.ChangeDir("..");
        } catch (const Error&) {
          all = false;
        }
      }
      if (all) {
        LogToSynclog(proc + ": all folders DELETED for computer " + gone, 2);
      } else {
        LogToSynclog(proc + ": PROBLEMS WHILE DELETING ALL FOLDERS FOR COMPUTER " + gone, 0);
        g_.ShowMsgBoxNoFocus(Text(g_, 1050, gone, Text(g_, 772)), "", false);
      }
    }
  } catch (...) {
    Handle(g_, proc);
  }
}

bool clsComputers::RenameFldOnFTPsrv(const std::string& psNewPath, const std::string& psOldPath) {
  const std::string proc = "clsComputers.RenameFldOnFTPsrv";
  if (moFtp == nullptr) return false;
  os::ftp::Ftpx& ftp = *moFtp;
  const auto attempt = [&] {
    try {
      ftp.Rename(psOldPath, psNewPath);
      return true;
    } catch (const Error&) {
      return false;
    }
  };
  const auto failure = [&] {
    return ", err#: " + std::to_string(ftp.LastError()) + " " + ftp.LastErrorText();
  };
  if (attempt()) {
    LogToSynclog(proc + ": successfully RENAMED folder " + psOldPath + " to " + psNewPath, 3);
    return true;
  }
  LogToSynclog(proc + ": 1e: could not rename subfld " + psOldPath + " to " + psNewPath + failure(),
               0);
  g_.machine().loop().DoEvents();
  g_.machine().loop().Sleep(2000);
  if (attempt()) return true;
  LogToSynclog(proc + ": 2e and quitting: could not rename subfld " + psOldPath + " to " +
                   psNewPath + failure(),
               0);
  return false;
}

int16_t clsComputers::UpdateCnfComputersOnFTPsrv(int32_t peAction, const std::string& psText) {
  const std::string proc = "clsComputers.GetCnfComputerTxtToUpdate";
  // A connection of its own, ended when this returns.
  os::ftp::Ftpx ftp(g_.machine());
  clsFTPutils utils(g_);
  utils.UseStandardLogger(true);
  utils.InitFTPobj(ftp);
  if (!utils.ConnectToFtpSRVblocking(ftp, false)) {
    Log(proc + ": Connecting to the ftp server is not possible!");
    return 1;
  }
  std::string folder = ftp_srv_path_;
  if (!utils.SetFTPFolder(ftp, folder)) {
    Log(proc + ": ToviServer folder on the ftp server could not be set!");
    return 1;
  }
  // One computer at a time fetches, amends and puts the list back.
  if (!utils.LockCnfList(ftp)) {
    Log(proc + ": the partner list on the FTP server could not be locked");
    return 1;
  }
  const std::string copy = g_.tempDir + kListName;
  os::FileSystem& files = g_.machine().files();
  int16_t result = 1;
  try {
    if (files.FileExists(copy)) files.Kill(copy);
    ftp.GetFile(kListName, copy);
    result = 0;
  } catch (const Error&) {
    Log(proc + ": CnfComputers.txt could not be downloaded from the FTP server");
  }
  if (result == 0) result = UpdateCnfComputers(copy, peAction, psText);
  if (result == 0) {
    try {
      ftp.PutFile(copy, kListName);
      files.Kill(copy);
    } catch (const Error&) {
      // The copy stays in the temporary folder for the user.
      result = 1;
    }
  }
  utils.UnlockCnfList(ftp);
  return result;
}

}  // namespace tov
