// Every partner computer of this installation and the connection settings
// through which they are reached: the LAN server, the FTP server, the
// peer-to-peer data folder and the schedule of the automatic compare data.
// One per engine run; the settings are read once, when it is made, and each
// set operation writes its value at once.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/computers/clsComputer.h"
#include "platform/core/Collection.h"
#include "platform/ftp/Ftpx.h"

namespace tov {

class SrvGlobals;
namespace os {
class TextFile;
}
class clsFTPutils;
namespace testing {
class ComputersAccess;
}

// One partner of a partner list: 0 the partner ID, 1 the computer name in
// upper case, 2 the friendly name, 3 the subject prefix. This computer never
// has a row of its own; a create routine leaves its place as an empty row.
using PartnerRow = std::array<std::string, 4>;
using PartnerTable = std::vector<PartnerRow>;

class clsComputers {
 public:
  using ComputerList = std::vector<std::shared_ptr<clsComputer>>;

  explicit clsComputers(SrvGlobals& g);
  ~clsComputers();
  clsComputers(const clsComputers&) = delete;
  clsComputers& operator=(const clsComputers&) = delete;

  // The registry held another number of partner sub-keys than there are
  // partner objects after a discovery.
  bool RegCnvErr = false;
  // The FTP server connection, made and positioned in the FTP server data
  // folder by the FTP discovery; null while there is none.
  std::shared_ptr<os::ftp::Ftpx> moFtp;

  ComputerList& Computers() { return computers_; }
  const ComputerList& Computers() const { return computers_; }
  int32_t SendFTPmsg() const { return send_ftp_msg_; }

  bool CSsrvLogin() const { return cs_srv_login_; }
  void CSsrvLogin(bool pbBool);
  const std::string& CSsrvName() const { return cs_srv_name_; }
  void CSsrvName(const std::string& psStr);
  bool UseMDrive() const { return use_m_drive_; }
  void UseMDrive(bool pbBool);
  const std::string& CSsrvPath() const { return cs_srv_path_; }
  void CSsrvPath(const std::string& psStr);
  const std::string& CSlocalPath() const { return cs_local_path_; }
  void CSlocalPath(const std::string& psStr);
  const std::string& P2PdataPath() const { return p2p_data_path_; }
  void P2PdataPath(const std::string& psStr);
  std::string FTPlocalPathIN() const { return cs_local_path_ + "\\IN"; }
  std::string FTPlocalPathOUT() const { return cs_local_path_ + "\\OUT"; }
  const std::string& CSsrvUsername() const { return cs_srv_username_; }
  void CSsrvUsername(const std::string& psStr);
  const std::string& CSsrvPsw() const { return cs_srv_psw_; }
  void CSsrvPsw(const std::string& psStr);
  const std::string& CSfriendlyName() const { return cs_friendly_name_; }
  void CSfriendlyName(const std::string& psStr);
  const std::string& CSprefix() const { return cs_prefix_; }
  void CSprefix(const std::string& psStr);
  const std::string& FtpSrvName() const { return ftp_srv_name_; }
  void FtpSrvName(const std::string& psStr);
  const std::string& FTPsrvPath() const { return ftp_srv_path_; }
  void FTPsrvPath(const std::string& psStr);
  const std::string& FTPuserName() const { return ftp_user_name_; }
  void FTPuserName(const std::string& psStr);
  void FTPnoPassive(bool pbBool);
  bool FTPnoPassive() const { return ftp_no_passive_; }
  const std::string& FTPsrvPsw() const { return ftp_srv_psw_; }
  bool FTPcompsAreInited() const { return ftp_comps_are_inited_; }
  bool LANcompsAreInited() const { return lan_comps_are_inited_; }
  bool CanConnectToFTPsrv() const { return can_connect_to_ftp_srv_; }
  void FTPsrvPsw(const std::string& psStr);

  // Lookups by exact name or ID, in collection order.
  std::string GetComputerID(const std::string& psName) const;
  std::shared_ptr<clsComputer> GetComputerOnID(const std::string& psCompID) const;
  std::shared_ptr<clsComputer> GetComputerOnName(const std::string& psComp) const;

  // Some partner has a synced folder of any kind.
  bool HasSyncFlds() const;
  bool HasBothConfiguredComps() const;
  bool HasFTPonlyConfiguredComps() const;
  void ResetTxtSeqNrs();

  // Days between automatic compare data; 0 is off.
  int32_t CompareDays() const { return compare_days_; }
  void CompareDays(int32_t plChoice);
  // The last automatic compare data, in the fixed date form.
  const std::string& DateCmpDataCreated() const { return date_cmp_data_created_; }
  void DateCmpDataCreated(const std::string& psDate);

  // The partners of a list file. The flags are only ever set: a name
  // changed, no other computer is listed, this computer has its line.
  // Lines whose ID or name could not be used are skipped with a log line.
  PartnerTable ReadCnfComputersFile(const std::string& psCnfFile, bool& pbNameChanged,
                                    bool& pbNoComps, bool& pbCompIsConfigured);
  // Styles: 0 the line alone, 1 an empty sync-log line before, 2 after, 3
  // both. The line goes to the sync log and then to the main log.
  void LogToSynclog(const std::string& psString, int32_t peLogStyle);

  // Puts a computer's line into a list (peCreateOn 0 LAN, 1 FTP, 3
  // peer-to-peer) and settles its ID; psID is set for peer-to-peer only.
  // True when the line is in the file afterwards.
  bool AddCompToCnfFile(std::string& psCnfFile, int32_t& peCreateOn, std::string& psCompName,
                        std::string& psFriendlyName, std::string& psPrefix, std::string& psID);
  // Takes a partner out of its lists and of Computers; True unless the
  // removal itself failed (a list that could not be updated is shown).
  bool DelCompFromCnfFile(const std::string& psCompID);
  // Writes this computer's own prefix, now in memory, into its list lines.
  void ChangePrefixInCnfComputers(const std::string& psOldPrefix);

  // Peer-to-peer: the partners from the registry whose folders exist in the
  // data folder; converts the partner keys of an older version.
  // pbDialogShown is set when a partner's missing folder was shown.
  void GetP2PComputers(bool& pbDialogShown);

  // The LAN server discovery: reaches the server data folder or enters
  // local mode, reads or creates the partner list and builds the LAN
  // partners. True when the partners were read from the server.
  bool GetCScomputersLAN();
  // Local mode: the LAN partners stored in the registry, once per run.
  void GetLANcompsFromRegistry();
  // Creates the local data folder, every missing level, and its sub-folder
  // psFld; raises 999 when it cannot.
  void CreateLMpathLAN(const std::string& psFld);
  // The server data folder can be read now.
  bool TestSrvConnection();
  // A partner was removed somewhere: the partners are read anew.
  void pmsgRefreshComputers(const std::string& psMsg);

  // FTP server modes: the FTP and LAN-and-FTP partners stored in the
  // registry, with their FTP folders, once per run.
  void GetFTPcompsFromRegistry();
  // The first FTP decision of a run: whether the FTP server is used, and in
  // LAN-and-FTP mode with the LAN server out of reach, whether the
  // LAN-and-FTP partners go through it. True when the discovery ran and
  // this computer is configured on the server.
  bool FirstConnectToFTPsrv();
  // The FTP server discovery: connects, reads or creates the server's list
  // and builds the FTP partners; FTP local mode when the server cannot be
  // used. True when it completed and this computer is on the list.
  bool GetCScomputersFTP();

  // The server folders of computers with a new name take it, and the list
  // is written again; True when some line changed.
  bool ChangeCompNameFlds(const std::string& psCnfFile, bool pbOnFTPsrv);
  // A computer's own folder and its folder in every other computer's
  // folder take the new name; True when every rename succeeded.
  bool RenameToviFlds(const std::string& psNewName, const std::string& psOldname, bool pbOnFTPsrv);

  // A LAN or FTP server data folder by its name: it ends in TOVISERVER or
  // TOVIMER.
  static bool IsServerDataFolder(const std::string& psPath);
  // A registry key named by a LAN or FTP partner ID (L001, 1R001).
  static bool IsConvertedCompID(const std::string& psKey);

 private:
  friend class testing::ComputersAccess;

  // The server, local and peer-to-peer data folders become guarded roots of
  // the file system: no link in them is followed.
  void GuardDataFolders();

  // The list-file routines of the discoveries.
  PartnerTable CreateLanCnfComputersTxt(bool& pbNoComps, bool& pbSuccess);
  void ReadCnfFile(const std::string& psPath, const std::string& psCompName,
                   std::string& psFriendlyName, std::string& psPrefix);
  void RemoveComputerByID(const std::string& psID);
  PartnerTable CreateP2PCnfComputersTxt(bool& pbSuccess, const std::string& psDataFolder);
  void CnvLocalPaths(const std::string& psOldName, const std::string& psNewID);
  // The names of the computer folders in the LAN server data folder.
  void GetCompFldsOnLan();

  // Discovery steps.
  void ConnectToLANsrv();
  void ConvertLanKeys(const PartnerTable& rows);
  // How a discovery converts the older partner keys, named after the
  // computer, into keys named by the listed partner ID.
  struct KeyWalk {
    std::string log;      // what the sync-log lines start with
    std::string not_yet;  // the line before the walk, the key count follows
    std::string kind;     // "LAN" or "FTP"
    std::function<bool(const std::string& psKey)> converted;
    // The older key a listed computer moves from; "" for none.
    std::function<std::string(const PartnerRow& row, const Collection<std::string>& keys)> old_key;
    bool remote_id = false;  // the new key also names the remote ID
  };
  // False when every key was converted already; otherwise each listed
  // computer's older key moves to its ID, and True.
  bool ConvertOldKeys(const PartnerTable& rows, const KeyWalk& walk);
  static bool AllConverted(const Collection<std::string>& keys, const KeyWalk& walk);
  void BuildLanPartners(const PartnerTable& rows);
  void DelRegKeysForLanComps(const PartnerTable& rows);
  // Why a partner list must not decide what to delete, or empty when it
  // may: it was read to its end, every line is a whole partner line, this
  // computer's line is there and at least one partner's.
  std::string ListFault(const std::vector<std::string>& lines) const;
  std::string ListFault(const std::string& psCnfFile) const;
  // Deletes every server folder of the computers the list no longer names.
  void DelCompFlds(const std::string& psCnfFile, bool pbOnFTPsrv);
  bool RenameFld(const std::string& psNew, const std::string& psOld);
  // The FTP server's list, made from its computer folders and uploaded; moFtp
  // is connected and in the FTP server data folder, and stays there.
  PartnerTable CreateFTPCnfComputersTxt(bool& pbNoComps, bool& pbSuccess);
  // The computer folders of moFtp's current folder, in upper case.
  void GetCompFldsOnFTPsrv();
  // Deletes, on the FTP server, every folder of the computers the list
  // (a local copy) no longer names; moFtp is in the FTP server data folder.
  void DelCompFldsOnFTPsrv(const std::string& psCnfFile);
  // The list update of GetCnfComputerTxtToUpdate on the FTP server, through
  // a connection of its own: 0 done, else the list is as it was.
  int16_t UpdateCnfComputersOnFTPsrv(int32_t peAction, const std::string& psText);
  // The four FTP folders of a partner; makes the local ones. Raises 999 in
  // FTP mode and 990 otherwise when a local folder cannot be made.
  void CreateAndSetFTPpaths(const std::shared_ptr<clsComputer>& poComp, bool pbConvert);
  // Makes moFtp and its utility object, connects and enters the FTP server
  // data folder.
  bool ConnectToFTPsrv();
  // Registry partners that the FTP server's list no longer names.
  void DelRegKeysForFTPComps(const PartnerTable& rows, bool pbNoComps);
  // Ends moFtp and its utility object.
  void ReleaseFtp();
  void moFtp_Debug(const std::string& DebugMsg);
  void moFtp_Done(int16_t LastMethod, int32_t ErrorCode, const std::string& ErrorString);
  // Renames one folder of moFtp's current folder, with one retry.
  bool RenameFldOnFTPsrv(const std::string& psNewPath, const std::string& psOldPath);
  // Action 0 removes the line of the ID in psText, 1 changes this
  // computer's prefix from psText to its own prefix in memory.
  void GetCnfComputerTxtToUpdate(int32_t peAction, const std::string& psText,
                                 const std::shared_ptr<clsComputer>& poComp);
  // 0 the list was replaced; 1 it is as it was.
  int16_t UpdateCnfComputers(const std::string& psCnfFile, int32_t peAction,
                             const std::string& psText);

  void Log(const std::string& line) const;
  void ReadSettings();
  void PutText(const std::string& name, const std::string& value);
  void PutFlag(const std::string& name, bool value);
  // A partner list file made anew; false (logged) when it cannot be.
  bool NewListFile(std::optional<os::TextFile>& file, const std::string& psPath,
                   const std::string& psProc);
  // The member takes the value and the registry keeps it under psName.
  void Keep(std::string& psMember, const char* psName, const std::string& psValue);
  void Keep(bool& pbMember, const char* psName, bool pbValue);
  std::string Cipher(const std::string& value);

  SrvGlobals& g_;
  ComputerList computers_;
  // Lives with moFtp.
  std::unique_ptr<clsFTPutils> ftp_utils_;
  // Not read yet while empty optionals.
  std::optional<std::vector<std::string>> mcolLANcompFlds;
  std::optional<std::vector<std::string>> mcolFTPcompFlds;
  std::string cs_srv_name_;
  std::string cs_srv_path_;
  std::string cs_local_path_;
  std::string p2p_data_path_;
  bool cs_srv_login_ = false;
  std::string cs_srv_username_;
  std::string cs_srv_psw_;
  std::string cs_friendly_name_;
  std::string cs_prefix_;
  bool use_m_drive_ = false;
  std::string ftp_srv_name_;
  std::string ftp_user_name_;
  std::string ftp_srv_psw_;
  std::string ftp_srv_path_;
  bool ftp_no_passive_ = false;
  bool can_connect_to_ftp_srv_ = false;
  bool ftp_comps_are_inited_ = false;
  bool lan_comps_are_inited_ = false;
  bool mbFTPcompsFromReg = false;
  bool mbLANcompsFromReg = false;
  bool mbLANkeysConverted = false;
  bool mbFTPkeysConverted = false;
  int32_t send_ftp_msg_ = 0;
  int32_t compare_days_ = 0;
  std::string date_cmp_data_created_;
};

}  // namespace tov
