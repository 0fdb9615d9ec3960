// One partner computer: its IDs and names, how it is reached, the folders
// this computer writes to and reads from in every connection mode, the next
// message number of each target folder, the folders synced with it and the
// user's standing answers to the compare conflicts. It keeps itself in its
// own sub-key of the program key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tov {

class SrvGlobals;

class clsComputer {
 public:
  explicit clsComputer(SrvGlobals& g);

  const std::string& ID() const { return id_; }
  void ID(const std::string& psID) { id_ = psID; }
  const std::string& RemoteID() const { return remote_id_; }
  void RemoteID(const std::string& psRemoteID);
  const std::string& UncName() const { return unc_name_; }
  void UncName(const std::string& psName);
  const std::string& Name() const { return name_; }
  void Name(const std::string& psName) { UncName("\\\\" + psName); }
  int16_t NrOfConnectsFailed() const { return nr_of_connects_failed_; }
  void NrOfConnectsFailed(int16_t piNr) { nr_of_connects_failed_ = piNr; }
  int32_t ConnectMode() const { return connect_mode_; }
  bool P2PmsgDisplayed() const { return p2p_msg_displayed_; }
  void P2PmsgDisplayed(bool pbBool) { p2p_msg_displayed_ = pbBool; }
  void ConnectMode(int32_t peMode);
  // The mode for this run only; the stored one stays.
  void ConnectModeForRun(int32_t peMode) { connect_mode_ = peMode; }

  // The remembered choices; every set operation but ChoiceImpApp's writes
  // the value under its own name at once.
  // Messages this partner missed (its folder refused the write), written
  // again at a later turn: "type#$data", one a line, kept in its key.
  std::vector<std::string> OwedMessages() const;
  void OwedMessages(const std::vector<std::string>& paMessages) const;
  int32_t ChoiceCntNotFound() const { return choice_cnt_not_found_; }
  void ChoiceCntNotFound(int32_t plChoice);
  int32_t ChoiceCntFound() const { return choice_cnt_found_; }
  void ChoiceCntFound(int32_t plChoice);
  int32_t ChoiceCntDiffProp() const { return choice_cnt_diff_prop_; }
  void ChoiceCntDiffProp(int32_t plChoice);
  int32_t ChoiceDiffCntAlways() const { return choice_diff_cnt_always_; }
  void ChoiceDiffCntAlways(int32_t plChoice);
  int32_t ChoiceAppNotFound() const { return choice_app_not_found_; }
  void ChoiceAppNotFound(int32_t plChoice);
  int32_t ChoiceAppFound() const { return choice_app_found_; }
  void ChoiceAppFound(int32_t plChoice);
  int32_t ChoiceAppDiffProp() const { return choice_app_diff_prop_; }
  void ChoiceAppDiffProp(int32_t plChoice);
  int32_t ChoiceImpApp() const { return choice_imp_app_; }
  void ChoiceImpApp(int32_t plChoice) { choice_imp_app_ = plChoice; }
  int32_t ChoiceNoteNotFound() const { return choice_note_not_found_; }
  void ChoiceNoteNotFound(int32_t plChoice);
  int32_t ChoiceNoteFound() const { return choice_note_found_; }
  void ChoiceNoteFound(int32_t plChoice);
  int32_t ChoiceNoteDiffProp() const { return choice_note_diff_prop_; }
  void ChoiceNoteDiffProp(int32_t plChoice);
  int32_t ChoiceDLNotFound() const { return choice_dl_not_found_; }
  void ChoiceDLNotFound(int32_t plChoice);
  int32_t ChoiceDLFound() const { return choice_dl_found_; }
  void ChoiceDLFound(int32_t plChoice);
  int32_t ChoiceDLDiffProp() const { return choice_dl_diff_prop_; }
  void ChoiceDLDiffProp(int32_t plChoice);
  int32_t ChoiceMailNotFound() const { return choice_mail_not_found_; }
  void ChoiceMailNotFound(int32_t plChoice);
  int32_t ChoiceMailFound() const { return choice_mail_found_; }
  void ChoiceMailFound(int32_t plChoice);

  // The stored friendly name, else the first ten characters of Name.
  std::string FriendlyName() const;
  void FriendlyName(const std::string& psFname) { friendly_name_ = psFname; }
  const std::string& Share() const { return share_; }
  void Share(const std::string& psShare) { share_ = psShare; }
  const std::string& UserID() const { return user_id_; }
  void UserID(const std::string& psUserID) { user_id_ = psUserID; }
  const std::string& Password() const { return password_; }
  void Password(const std::string& psPassword) { password_ = psPassword; }

  // The folder to read the partner's messages from now; the set operation
  // sets the peer-to-peer read folder.
  std::string RemotePath() const;
  void RemotePath(const std::string& psPath) { remote_path_p2p_ = psPath; }
  const std::string& RemotePathFTPlocal() const { return remote_path_ftp_local_; }
  void RemotePathFTPlocal(const std::string& psPath) { remote_path_ftp_local_ = psPath; }
  const std::string& RemotePathFTPserver() const { return remote_path_ftp_server_; }
  void RemotePathFTPserver(const std::string& psPath) { remote_path_ftp_server_ = psPath; }
  const std::string& RemotePathLAN() const { return remote_path_lan_; }
  void RemotePathLAN(const std::string& psPath) { remote_path_lan_ = psPath; }

  // The folder to write messages for the partner now; raises 978 when it is
  // empty, "\" or a drive's root "C:\".
  std::string SavePath() const;
  // The next message number of the current save folder.
  int32_t NextTxtSeqNr();
  // The next number of every target is taken from its folder again.
  void ResetSeqNrs();

  void SavePathP2P(const std::string& psPath) { save_path_p2p_ = psPath; }
  const std::string& SavePathP2P() const { return save_path_p2p_; }
  const std::string& SavePathFTPlocal() const { return save_path_ftp_local_; }
  void SavePathFTPlocal(const std::string& psPath) { save_path_ftp_local_ = psPath; }
  const std::string& SavePathFTPserver() const { return save_path_ftp_server_; }
  void SavePathFTPserver(const std::string& psPath) { save_path_ftp_server_ = psPath; }
  const std::string& SavePathLAN() const { return save_path_lan_; }
  void SavePathLAN(const std::string& psPath) { save_path_lan_ = psPath; }
  const std::string& SavePathLANlocal() const { return save_path_lan_local_; }
  void SavePathLANlocal(const std::string& psPath) { save_path_lan_local_ = psPath; }

  // SavePath & "\Compare".
  std::string ComparePath() const;

  bool NeedToLogin() const { return need_to_login_; }
  void ShareData(bool pbShare) { share_data_ = pbShare; }
  bool ShareData() const { return share_data_; }
  void LoginToShare(bool pbLog) { login_to_share_ = pbLog; }
  bool LoginToShare() const { return login_to_share_; }
  const std::string& SharePassword() const { return share_password_; }
  void SharePassword(const std::string& psPassword) { share_password_ = psPassword; }
  void NeedToLogin(bool pbLogin) { need_to_login_ = pbLogin; }

  const std::string& SyncCntFolders() const { return sync_cnt_folders_; }
  void SyncCntFolders(const std::string& psSyncFlds);
  // The prefix set on this computer when the user's option says so, else
  // the partner's own.
  std::string Prefix() const;
  const std::string& PrefixOnOther() const { return prefix_on_other_; }
  const std::string& PrefixSetByMe() const { return prefix_set_by_me_; }
  void PrefixSetByMe(const std::string& psPref);
  void PrefixOnOther(const std::string& psPref);
  const std::string& SyncAppFolders() const { return sync_app_folders_; }
  void SyncAppFolders(const std::string& psSyncFlds);
  // The folder ID whose sync data this partner is sending now: set by its
  // SYNFLB, cleared by its SYNFLE or a new sync run; kept in the registry so
  // that a restart in the middle of the data does not lose it.
  const std::string& SyncDataFolderID() const { return sync_data_folder_id_; }
  void SyncDataFolderID(const std::string& psFldID);
  const std::string& SyncMailFolders() const { return sync_mail_folders_; }
  // Line breaks (CR LF) are dropped.
  void SyncMailFolders(const std::string& psSyncFlds);

  void SaveToRegistry(bool pbSaveAllProperties);
  void CompRegPath(const std::string& psREGPATH) { reg_path_ = psREGPATH; }
  void ReadFromRegistry(const std::string& psID);
  // Contact folders kept in the older layout's "SyncFolders" are sent to
  // the partner (FLDSYN) once its save folder is known, and only then
  // stored in the current form; until then they stay as they are, also in
  // a key this partner is saved to.
  void TellOlderSyncFolders();
  bool HasOlderSyncFolders() const { return !older_sync_folders_.empty(); }
  // Connects to the partner computer and, when asked, its share. Never
  // raises: a failure is logged and counted.
  bool Connect();

  void UseFtpForRemote(bool pbBool);
  bool UseFtpForRemote() const { return use_ftp_for_remote_; }
  // This partner, or all LAN and FTP partners, go through the FTP server.
  bool UseFtp() const;
  void FtpSSYmsgReceived(bool pbBool);
  bool FtpSSYmsgReceived() const { return ftp_ssy_msg_received_; }
  void NrFTPSSY(int32_t plNr);
  int32_t NrFTPSSY() const;
  void NrRecFTPESY(int32_t plNr);
  int32_t NrRecFTPESY() const;

 private:
  enum class Counter { kLanOrP2P, kLocalLan, kLocalFtp };
  struct Route {
    std::string save;
    std::string remote;
    Counter counter;
  };
  Route CurrentRoute() const;
  // Whether SavePath would name a folder, without its log line.
  bool CanWriteMessages() const;
  int32_t& CounterOf(Counter counter);
  int32_t CalcNextTxtSeqNr(int32_t& counter);

  // Writes into the sub-key; nothing while the object has none.
  void WriteLong(const std::string& name, int32_t value) const;
  void WriteText(const std::string& name, const std::string& value) const;
  int32_t ReadChoice(const std::string& name, int32_t missing) const;
  // The stored standing answers, each its default when missing.
  void ReadChoices();
  void Log(const std::string& line) const;

  SrvGlobals& g_;
  std::string id_;
  std::string remote_id_;
  std::string reg_path_;
  std::string sync_data_folder_id_;
  std::string unc_name_;
  std::string name_;
  std::string friendly_name_;
  std::string prefix_set_by_me_;
  std::string prefix_on_other_;
  std::string share_;
  std::string user_id_;
  std::string password_;
  std::string share_password_;
  bool need_to_login_ = true;
  bool login_to_share_ = false;
  std::string remote_path_p2p_;
  std::string remote_path_lan_;
  std::string remote_path_ftp_local_;
  std::string remote_path_ftp_server_;
  std::string save_path_p2p_;
  std::string save_path_lan_;
  std::string save_path_ftp_local_;
  std::string save_path_ftp_server_;
  std::string save_path_lan_local_;
  bool use_ftp_for_remote_ = false;
  bool ftp_ssy_msg_received_ = false;
  bool share_data_ = false;
  std::string sync_cnt_folders_;
  std::string older_sync_folders_;  // not yet told to the partner
  std::string sync_app_folders_;
  std::string sync_mail_folders_;
  int32_t choice_cnt_not_found_ = 0;
  int32_t choice_cnt_found_ = 0;
  int32_t choice_cnt_diff_prop_ = 0;
  int32_t choice_diff_cnt_always_ = 0;
  int32_t choice_app_not_found_ = 0;
  int32_t choice_app_found_ = 0;
  int32_t choice_app_diff_prop_ = 0;
  int32_t choice_imp_app_ = 9;
  int32_t choice_note_not_found_ = 0;
  int32_t choice_note_found_ = 0;
  int32_t choice_note_diff_prop_ = 0;
  int32_t choice_dl_not_found_ = 0;
  int32_t choice_dl_found_ = 0;
  int32_t choice_dl_diff_prop_ = 0;
  int32_t choice_mail_not_found_ = 0;
  int32_t choice_mail_found_ = 0;
  int16_t nr_of_connects_failed_ = 0;
  int32_t connect_mode_ = 0;
  bool p2p_msg_displayed_ = false;
  int32_t seq_lan_ = 0;
  int32_t seq_local_lan_ = 0;
  int32_t seq_local_ftp_ = 0;
};

}  // namespace tov
