/*
 * Holds one partner's settings in memory and mirrors them into a registry sub-key of the current
 * user. ReadFromRegistry and SaveToRegistry move the settings in bulk, while the setters defined
 * here store a value as it changes, provided the sub-key path is known. CurrentRoute turns the
 * mode flags into a save folder, a read folder and a counter; SavePath, RemotePath and the message
 * numbering all go through it, so folder and number stay in step. Connect logs on to the partner's
 * computer and then, if asked, to its share, counting failures.
 */
#include "engine/computers/clsComputer.h"

#include <algorithm>
#include <limits>

#include "engine/computers/dwNetResource.h"
#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsEncrypt.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {
namespace {

constexpr os::HKEY kComputerHkcu = os::HKEY_CURRENT_USER;
// Taken as the registry wrapper's answer for a value that is not there, so a stored -1 cannot be
// told apart from a missing value.
constexpr int32_t kComputerMissing = -1;

// An empty list becomes ";" and not "", while "A;B" becomes "A;B;". A caller that needs to know
// whether the list was empty must test it before this call.
std::string WithFinalSeparator(std::string list) {
  if (!list.ends_with(';')) list += ';';
  return list;
}

// The search starts again at the front after each cut, so a pair that only forms through a cut
// goes too: "\r\r\n\n" first becomes "\r\n" and then "". A lone CR or LF stays.
std::string WithoutLineBreaks(std::string text) {
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 2);
  return text;
}

// Turns a missing registry object into error 91 instead of a null dereference. ReadFromRegistry
// and SaveToRegistry catch it; the single setters pass it on to their caller.
apiRegistry& ComputerReg(SrvGlobals& g) {
  if (g.registry == nullptr) Raise(91, "clsComputer");
  return *g.registry;
}

}  // namespace

// Keeps a reference, so the globals must outlive this object. The registry path starts empty:
// setters change memory only until ReadFromRegistry, CompRegPath or SaveToRegistry supplies a
// path.
clsComputer::clsComputer(SrvGlobals& g) : g_(g) {}

void clsComputer::Log(const std::string& line) const {
  if (g_.mainLog != nullptr) g_.mainLog->WriteToLog(line);
}

// A partner without a sub-key (a wizard's working copy) keeps its values in
// memory only; writing them would land in the program key itself.
void clsComputer::WriteLong(const std::string& name, int32_t value) const {
  if (reg_path_.empty()) return;
  ComputerReg(g_).SetLongValue(kComputerHkcu, reg_path_, name, value);
}

void clsComputer::WriteText(const std::string& name, const std::string& value) const {
  if (reg_path_.empty()) return;
  ComputerReg(g_).SetStringValue(kComputerHkcu, reg_path_, name, value);
}

std::vector<std::string> clsComputer::OwedMessages() const {
  std::vector<std::string> out;
  if (reg_path_.empty()) return out;
  std::string text;
  try {
    // A registry read that raises Error counts as nothing owed, so a partner without this value
    // gives an empty list and no failure.
    text = ComputerReg(g_).GetStringValue(kComputerHkcu, reg_path_, "OwedMsgs", true);
  } catch (const Error&) {
    return out;
  }
  // Empty lines are skipped and a last line without "\n" still counts: "a\n\nb" gives "a" and "b".
  // Moving to end + 1 ends the loop even when end was set to the text's size.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// Replaces the whole stored list; an empty vector stores an empty text. Since "\n" separates the
// entries, a message must not contain one, or it is read back as two.
void clsComputer::OwedMessages(const std::vector<std::string>& paMessages) const {
  std::string text;
  for (const std::string& m : paMessages) text += m + "\n";
  WriteText("OwedMsgs", text);
}

// Does not test for an empty sub-key path as the write helpers do. Callers must make sure there is
// one: the counter getters return early without it, and ReadFromRegistry sets it before reading.
int32_t clsComputer::ReadChoice(const std::string& name, int32_t missing) const {
  const int32_t value = ComputerReg(g_).GetLongValue(kComputerHkcu, reg_path_, name, true);
  return value == kComputerMissing ? missing : value;
}

void clsComputer::RemoteID(const std::string& psRemoteID) {
  // The comparison needs the old value, so it comes before the assignment. An unchanged ID costs
  // no registry write.
  if (psRemoteID != remote_id_) WriteText("RemoteID", psRemoteID);
  remote_id_ = psRemoteID;
}

void clsComputer::UncName(const std::string& psName) {
  const std::string unc = os::text::Upper(psName);
  // The first name given to a nameless object is not written here; SaveToRegistry stores it later.
  // Only a change from one name to another goes to the key at once.
  if (unc != unc_name_ && !unc_name_.empty()) WriteText("MachineName", unc);
  unc_name_ = unc;
  // Drops the two leading backslashes: "\\pc1" is kept as "\\PC1" with the name "PC1". Two
  // characters or fewer leave the name empty.
  name_ = unc_name_.size() > 2 ? unc_name_.substr(2) : "";
}

void clsComputer::ConnectMode(int32_t peMode) {
  // Memory is set before the registry in this setter and in the choice setters below, so the new
  // value holds for this run even if the write raises or there is no sub-key.
  connect_mode_ = peMode;
  WriteLong("ConnectMode", peMode);
}

void clsComputer::ChoiceCntNotFound(int32_t plChoice) {
  choice_cnt_not_found_ = plChoice;
  WriteLong("ChoiceCntNotFound", plChoice);
}

void clsComputer::ChoiceCntFound(int32_t plChoice) {
  choice_cnt_found_ = plChoice;
  WriteLong("ChoiceCntFound", plChoice);
}

void clsComputer::ChoiceCntDiffProp(int32_t plChoice) {
  choice_cnt_diff_prop_ = plChoice;
  WriteLong("ChoiceCntDiffProp", plChoice);
}

void clsComputer::ChoiceDiffCntAlways(int32_t plChoice) {
  choice_diff_cnt_always_ = plChoice;
  WriteLong("ChoiceDiffCntAlways", plChoice);
}

void clsComputer::ChoiceAppNotFound(int32_t plChoice) {
  choice_app_not_found_ = plChoice;
  WriteLong("ChoiceAppNotFound", plChoice);
}

void clsComputer::ChoiceAppFound(int32_t plChoice) {
  choice_app_found_ = plChoice;
  WriteLong("ChoiceAppFound", plChoice);
}

void clsComputer::ChoiceAppDiffProp(int32_t plChoice) {
  choice_app_diff_prop_ = plChoice;
  WriteLong("ChoiceAppDiffProp", plChoice);
}

void clsComputer::ChoiceNoteNotFound(int32_t plChoice) {
  choice_note_not_found_ = plChoice;
  WriteLong("ChoiceNoteNotFound", plChoice);
}

void clsComputer::ChoiceNoteFound(int32_t plChoice) {
  choice_note_found_ = plChoice;
  WriteLong("ChoiceNoteFound", plChoice);
}

void clsComputer::ChoiceNoteDiffProp(int32_t plChoice) {
  choice_note_diff_prop_ = plChoice;
  WriteLong("ChoiceNoteDiffProp", plChoice);
}

void clsComputer::ChoiceDLNotFound(int32_t plChoice) {
  choice_dl_not_found_ = plChoice;
  WriteLong("ChoiceDLNotFound", plChoice);
}

void clsComputer::ChoiceDLFound(int32_t plChoice) {
  choice_dl_found_ = plChoice;
  WriteLong("ChoiceDLFound", plChoice);
}

void clsComputer::ChoiceDLDiffProp(int32_t plChoice) {
  choice_dl_diff_prop_ = plChoice;
  WriteLong("ChoiceDLDiffProp", plChoice);
}

void clsComputer::ChoiceMailNotFound(int32_t plChoice) {
  choice_mail_not_found_ = plChoice;
  WriteLong("ChoiceMailNotFound", plChoice);
}

void clsComputer::ChoiceMailFound(int32_t plChoice) {
  choice_mail_found_ = plChoice;
  WriteLong("ChoiceMailFound", plChoice);
}

std::string clsComputer::FriendlyName() const {
  if (!friendly_name_.empty()) return friendly_name_;
  // Reached mainly before a reading, because ReadFromRegistry fills an empty friendly name with
  // the full, uncut name. "WORKSTATION01" gives "WORKSTATIO" here.
  return name_.substr(0, 10);
}

// Worked out afresh at each call, so a changed mode or path takes effect at once. The three parts
// belong together: a counter paired with another route's folder would number messages by the wrong
// folder.
clsComputer::Route clsComputer::CurrentRoute() const {
  // Outside gbCSmode the connect mode plays no part; the peer-to-peer folders are used whatever
  // its value.
  if (!g_.gbCSmode) return {save_path_p2p_, remote_path_p2p_, Counter::kLanOrP2P};
  const Route lan = g_.gbLocalModeLAN ? Route{save_path_lan_local_, "", Counter::kLocalLan}
                                      : Route{save_path_lan_, remote_path_lan_, Counter::kLanOrP2P};
  const Route ftp{save_path_ftp_local_, remote_path_ftp_local_, Counter::kLocalFtp};
  switch (connect_mode_) {
    case 0:
      return lan;
    case 1:
      return ftp;
    case 2:
      return UseFtp() ? ftp : lan;
    // Modes other than 0 to 2, such as the 3 that ReadFromRegistry takes as default outside
    // gbCSmode, have no folder within gbCSmode. RemotePath is then empty and SavePath raises 978.
    default:
      return {"", "", Counter::kLanOrP2P};
  }
}

std::string clsComputer::RemotePath() const { return CurrentRoute().remote; }

std::string clsComputer::SavePath() const {
  const std::string path = CurrentRoute().save;
  if (!CanWriteMessages()) {
    Log("clsComputer.SavePath: wrong path: " + path + " Error 978 will be raised");
    Raise(978, "clsComputer.SavePath", "error sDir is incorrect !");
  }
  return path;
}

// Raises 978 like SavePath when the current route has no usable folder.
std::string clsComputer::ComparePath() const { return SavePath() + "\\Compare"; }

// Returns a reference because CalcNextTxtSeqNr changes the counter in place. The LAN and
// peer-to-peer routes share one counter.
int32_t& clsComputer::CounterOf(Counter counter) {
  switch (counter) {
    case Counter::kLocalLan:
      return seq_local_lan_;
    case Counter::kLocalFtp:
      return seq_local_ftp_;
    case Counter::kLanOrP2P:
      break;
  }
  return seq_lan_;
}

int32_t clsComputer::NextTxtSeqNr() {
  SavePath();  // a wrong folder raises before any counter moves
  return CalcNextTxtSeqNr(CounterOf(CurrentRoute().counter));
}

// Numbers run on in memory; the folder is listed only for a counter that has
// none yet.
int32_t clsComputer::CalcNextTxtSeqNr(int32_t& counter) {
  // Zero means that no number has been taken yet. If the folder listing gives 12, the following
  // calls return 13 and 14 without listing the folder again.
  if (counter != 0) {
    // Tested before the increment, since going past the largest int32_t is undefined behaviour for
    // a signed number.
    if (counter == std::numeric_limits<int32_t>::max()) Raise(6, "clsComputer.NextTxtSeqNr");
    return ++counter;
  }
  // The local shared_ptr keeps the protocol object alive for the whole call, even if the global
  // one is replaced meanwhile.
  const std::shared_ptr<clsProtocolProc> protocol = g_.goProtProc;
  if (!protocol) Raise(91, "clsComputer.NextTxtSeqNr");
  // If the listing raises, the counter is not assigned and stays 0, so the next call lists the
  // folder again.
  counter = protocol->GetNextTxtSeqNr(SavePath());
  return counter;
}

// Must be zero and no other start value, as CalcNextTxtSeqNr goes back to the folder only for a
// zero counter.
void clsComputer::ResetSeqNrs() { seq_lan_ = seq_local_lan_ = seq_local_ftp_ = 0; }

void clsComputer::SyncCntFolders(const std::string& psSyncFlds) {
  // Kept and stored exactly as given; the closing ";" is added only when the list is read back
  // from the registry.
  sync_cnt_folders_ = psSyncFlds;
  WriteText("SyncCntFolders", psSyncFlds);
}

void clsComputer::SyncAppFolders(const std::string& psSyncFlds) {
  sync_app_folders_ = psSyncFlds;
  WriteText("SyncAppFolders", psSyncFlds);
}

void clsComputer::SyncDataFolderID(const std::string& psFldID) {
  if (psFldID == sync_data_folder_id_) return;
  sync_data_folder_id_ = psFldID;
  WriteText("SyncDataFolderID", psFldID);
}

void clsComputer::SyncMailFolders(const std::string& psSyncFlds) {
  // The cleaned list is what gets stored, so memory and registry hold the same text.
  sync_mail_folders_ = WithoutLineBreaks(psSyncFlds);
  WriteText("SyncMailFolders", sync_mail_folders_);
}

std::string clsComputer::Prefix() const {
  return g_.settings.PrefixUseSetByMe ? prefix_set_by_me_ : prefix_on_other_;
}

void clsComputer::PrefixSetByMe(const std::string& psPref) {
  prefix_set_by_me_ = psPref;
  WriteText("Prefix", psPref);
}

void clsComputer::PrefixOnOther(const std::string& psPref) {
  prefix_on_other_ = psPref;
  WriteText("PrefixOnOther", psPref);
}

void clsComputer::UseFtpForRemote(bool pbBool) {
  use_ftp_for_remote_ = pbBool;
  WriteLong("UseFtpForRemote", pbBool ? 1 : 0);
}

bool clsComputer::UseFtp() const { return use_ftp_for_remote_ || g_.gbBothViaFtp; }

void clsComputer::FtpSSYmsgReceived(bool pbBool) {
  ftp_ssy_msg_received_ = pbBool;
  WriteLong("FtpSSYmsgReceived", pbBool ? 1 : 0);
}

namespace {

// The store's copy of the last start number sent to the partner of that
// registry key, named by its sub-key.
std::string SentStartCounter(const std::string& reg_path) {
  // A path ending in "\ab12" gives "NrFTPSSY_ab12". Without a backslash, npos + 1 wraps to 0 and
  // the whole path is used.
  return "NrFTPSSY_" + reg_path.substr(reg_path.rfind('\\') + 1);
}

}  // namespace

void clsComputer::NrFTPSSY(int32_t plNr) {
  WriteLong("NrFTPSSY", plNr);
  // The store's copy is skipped without a sub-key, because its name is built from that key.
  if (!reg_path_.empty() && g_.gofldmon)
    g_.gofldmon->StoreCounter(SentStartCounter(reg_path_), plNr);
}

int32_t clsComputer::NrFTPSSY() const {
  if (reg_path_.empty()) return 0;
  const int32_t in_registry = ReadChoice("NrFTPSSY", 0);
  // The partner refuses a start not above the last end it received; a
  // registry restored from an older backup would lower the number, the
  // store's copy does not.
  if (!g_.gofldmon) return in_registry;
  // The higher number wins: with 40 in the registry and 57 in the store, the result is 57.
  return std::max(in_registry, g_.gofldmon->StoredCounter(SentStartCounter(reg_path_)));
}

// Unlike NrFTPSSY, this number is kept in the registry alone, with no second copy in the store.
void clsComputer::NrRecFTPESY(int32_t plNr) { WriteLong("NrRecFTPESY", plNr); }

int32_t clsComputer::NrRecFTPESY() const {
  if (reg_path_.empty()) return 0;
  return ReadChoice("NrRecFTPESY", 0);
}

// The found and not-found answers and ChoiceDiffCntAlways fall back to 9, the DiffProp ones to 0.
// The fields themselves start at 0, so an object that never ran this does not hold these defaults.
// ChoiceImpApp is not stored and is not touched here.
void clsComputer::ReadChoices() {
  choice_diff_cnt_always_ = ReadChoice("ChoiceDiffCntAlways", 9);
  choice_cnt_not_found_ = ReadChoice("ChoiceCntNotFound", 9);
  choice_cnt_found_ = ReadChoice("ChoiceCntFound", 9);
  choice_cnt_diff_prop_ = ReadChoice("ChoiceCntDiffProp", 0);
  choice_app_not_found_ = ReadChoice("ChoiceAppNotFound", 9);
  choice_app_found_ = ReadChoice("ChoiceAppFound", 9);
  choice_app_diff_prop_ = ReadChoice("ChoiceAppDiffProp", 0);
  choice_note_not_found_ = ReadChoice("ChoiceNoteNotFound", 9);
  choice_note_found_ = ReadChoice("ChoiceNoteFound", 9);
  choice_note_diff_prop_ = ReadChoice("ChoiceNoteDiffProp", 0);
  choice_dl_not_found_ = ReadChoice("ChoiceDLNotFound", 9);
  choice_dl_found_ = ReadChoice("ChoiceDLFound", 9);
  choice_dl_diff_prop_ = ReadChoice("ChoiceDLDiffProp", 0);
  choice_mail_not_found_ = ReadChoice("ChoiceMailNotFound", 9);
  choice_mail_found_ = ReadChoice("ChoiceMailFound", 9);
}

// Loads the fields in numbered steps and rethrows nothing itself. After an error, the fields of
// earlier steps hold the new values and later ones keep what they had; the step number passed to
// the error handler tells where it stopped.
void clsComputer::ReadFromRegistry(const std::string& psID) {
  int16_t step = 0;
  try {
    step = 1;
    id_ = psID;
    // Set before the key is known to exist, so later setters write to this partner's path even
    // when the reading ends early.
    reg_path_ = g_.settingsKey + "\\" + psID;
    apiRegistry& reg = ComputerReg(g_);
    const auto text = [&](const char* name, bool long_read = false) {
      return reg.GetStringValue(kComputerHkcu, reg_path_, name, long_read);
    };

    step = 2;
    // Without a key only the choices are set, to their defaults; names, folders and connect mode
    // keep their present values.
    if (!reg.KeyExists(kComputerHkcu, reg_path_)) {
      Log("clsComputer.ReadFromRegistry: computer KEY in registry does not exist: " + id_);
      // A partner new to this computer asks until the person answers.
      ReadChoices();
      return;
    }

    step = 3;
    unc_name_ = os::text::Upper(text("MachineName"));
    name_ = unc_name_.size() > 2 ? unc_name_.substr(2) : "";

    step = 4;
    if (g_.gbCSmode) {
      // Only a stored 1 switches these flags on; the -1 of a missing value counts as off.
      use_ftp_for_remote_ = reg.GetLongValue(kComputerHkcu, reg_path_, "UseFtpForRemote", true) == 1;
      ftp_ssy_msg_received_ = reg.GetLongValue(kComputerHkcu, reg_path_, "FtpSSYmsgReceived", true) == 1;
    } else {
      clsEncrypt cipher(g_.encryptSink(), g_.ciphlet, g_.gbOldEncryptionUsed);
      const auto secret = [&](const char* name) {
        const std::string stored = text(name);
        // An empty stored text means no password and is not handed to the cipher.
        return stored.empty() ? std::string() : cipher.Decrypt(stored);
      };
      share_ = text("Share");
      // Here any value but 0 means that a login is needed, -1 included, whereas ShareLogin below
      // must be exactly 1.
      need_to_login_ = reg.GetLongValue(kComputerHkcu, reg_path_, "Login", false) != 0;
      if (need_to_login_) {
        user_id_ = text("UserID");
        password_ = secret("Password");
      }
      login_to_share_ = reg.GetLongValue(kComputerHkcu, reg_path_, "ShareLogin", true) == 1;
      if (login_to_share_) share_password_ = secret("SharePassword");
      remote_path_p2p_ = text("PathToData");
    }

    step = 5;
    friendly_name_ = text("FriendlyName");
    if (friendly_name_.empty()) friendly_name_ = name_;

    step = 6;
    // The older layout kept the contact folders in "SyncFolders"; they are
    // this partner's contact folders until it has been told of them.
    const std::string older = text("SyncFolders", true);
    // Tested before the separator is added; otherwise an absent list would turn into ";" and be
    // announced to the partner as folders.
    older_sync_folders_ = older.empty() ? std::string() : WithFinalSeparator(older);

    step = 7;
    // As long as the older list exists it wins over "SyncCntFolders", even if both are in the key.
    sync_cnt_folders_ = older_sync_folders_.empty()
                            ? WithFinalSeparator(text("SyncCntFolders", true))
                            : older_sync_folders_;

    step = 8;
    ReadChoices();
    remote_id_ = text("RemoteID");

    step = 9;
    sync_app_folders_ = WithFinalSeparator(text("SyncAppFolders", true));
    sync_mail_folders_ = WithFinalSeparator(text("SyncMailFolders", true));
    sync_data_folder_id_ = text("SyncDataFolderID");

    step = 10;
    connect_mode_ = ReadChoice("ConnectMode", g_.gbCSmode ? 0 : 3);

    step = 11;
    prefix_set_by_me_ = text("Prefix");
    prefix_on_other_ = text("PrefixOnOther");

    step = 12;
    // Comes last because the message is created from this object, whose connect mode and names
    // must be loaded by then. The save folders are not read here: if they have not been set yet,
    // nothing is sent and the caller has to call TellOlderSyncFolders again later.
    TellOlderSyncFolders();
  } catch (...) {
    Log("clsComputer.ReadFromRegistry: ID = " + id_ + " name = " + name_);
    std::string action;
    if (g_.errHandler != nullptr)
      g_.errHandler->HandleError("clsComputer.ReadFromRegistry", action, step);
  }
}

// Applies the same test for SavePath and TellOlderSyncFolders, so the latter can wait quietly
// where SavePath would log and raise.
bool clsComputer::CanWriteMessages() const {
  const std::string path = CurrentRoute().save;
  return !(path.empty() || path == "\\" || os::text::EqualsFolded(path, "C:\\"));
}

void clsComputer::TellOlderSyncFolders() {
  // The key is converted only once the partner has its message: converted
  // first, a message that fails would leave the partner never told.
  if (older_sync_folders_.empty() || !CanWriteMessages()) return;
  const std::shared_ptr<clsProtocolProc> protocol = g_.goProtProc;
  if (!protocol) Raise(91, "clsComputer.TellOlderSyncFolders");
  // A partner whose folder refused it is told at the next reading of the
  // key, which stays as it is until then.
  if (protocol->CreateMsg("FLDSYN", "2#$" + older_sync_folders_, *this).empty()) return;
  // The new value is written before the old one is deleted. If the deletion raises, both remain,
  // the older one wins at the next reading and the partner is told again; the other order could
  // lose the list.
  apiRegistry& reg = ComputerReg(g_);
  reg.SetStringValue(kComputerHkcu, reg_path_, "SyncCntFolders", older_sync_folders_);
  reg.DeleteValueNameDataPair(kComputerHkcu, reg_path_, "SyncFolders");
  older_sync_folders_.clear();
}

// With false, only identity, logon data, connect mode and path are saved; true adds choices,
// folders and flags. An error ends the saving where it occurs, and values already written stay.
// Owed messages, SyncDataFolderID and the FTP message numbers are not included; their own setters
// write them.
void clsComputer::SaveToRegistry(bool pbSaveAllProperties) {
  try {
    // A path already set is kept, even if the ID has changed since. Otherwise the key is named
    // after the ID, or after the computer name when there is no ID.
    if (reg_path_.empty()) reg_path_ = g_.settingsKey + "\\" + (id_.empty() ? name_ : id_);
    apiRegistry& reg = ComputerReg(g_);
    const auto put_text = [&](const char* name, const std::string& value) {
      reg.SetStringValue(kComputerHkcu, reg_path_, name, value);
    };
    const auto put_long = [&](const char* name, int32_t value) {
      reg.SetLongValue(kComputerHkcu, reg_path_, name, value);
    };
    // Built from the same three arguments as the cipher in ReadFromRegistry, which has to decrypt
    // these passwords; change both places together.
    clsEncrypt cipher(g_.encryptSink(), g_.ciphlet, g_.gbOldEncryptionUsed);

    // Empty texts are skipped here and below, so an empty field leaves the value already in the
    // key as it is and does not clear it.
    if (!remote_id_.empty()) put_text("RemoteID", remote_id_);
    put_text("MachineName", unc_name_);
    if (!share_.empty()) put_text("Share", share_);
    put_long("Login", need_to_login_ ? 1 : 0);
    if (need_to_login_) {
      put_text("UserID", user_id_);
      put_text("Password", cipher.EncryptUtf8(password_));
    }
    put_long("ShareLogin", login_to_share_ ? 1 : 0);
    if (login_to_share_) put_text("SharePassword", cipher.EncryptUtf8(share_password_));
    if (!friendly_name_.empty()) put_text("FriendlyName", friendly_name_);
    if (!prefix_on_other_.empty()) put_text("PrefixOnOther", prefix_on_other_);
    put_long("ConnectMode", connect_mode_);
    if (!g_.gbCSmode) put_text("PathToData", remote_path_p2p_);

    if (!pbSaveAllProperties) return;
    put_long("ChoiceCntNotFound", choice_cnt_not_found_);
    put_long("ChoiceCntFound", choice_cnt_found_);
    put_long("ChoiceCntDiffProp", choice_cnt_diff_prop_);
    put_long("ChoiceDiffCntAlways", choice_diff_cnt_always_);
    put_long("ChoiceAppNotFound", choice_app_not_found_);
    put_long("ChoiceAppFound", choice_app_found_);
    put_long("ChoiceAppDiffProp", choice_app_diff_prop_);
    put_long("ChoiceNoteNotFound", choice_note_not_found_);
    put_long("ChoiceNoteFound", choice_note_found_);
    put_long("ChoiceNoteDiffProp", choice_note_diff_prop_);
    put_long("ChoiceDLNotFound", choice_dl_not_found_);
    put_long("ChoiceDLFound", choice_dl_found_);
    put_long("ChoiceDLDiffProp", choice_dl_diff_prop_);
    put_long("ChoiceMailNotFound", choice_mail_not_found_);
    put_long("ChoiceMailFound", choice_mail_found_);
    if (!sync_cnt_folders_.empty()) put_text("SyncCntFolders", sync_cnt_folders_);
    // Still to be told: the older value goes with the key.
    if (!older_sync_folders_.empty()) put_text("SyncFolders", older_sync_folders_);
    if (!prefix_set_by_me_.empty()) put_text("Prefix", prefix_set_by_me_);
    if (!sync_app_folders_.empty()) put_text("SyncAppFolders", sync_app_folders_);
    if (!sync_mail_folders_.empty()) put_text("SyncMailFolders", sync_mail_folders_);
    put_long("UseFtpForRemote", use_ftp_for_remote_ ? 1 : 0);
    put_long("FtpSSYmsgReceived", ftp_ssy_msg_received_ ? 1 : 0);
  } catch (...) {
    if (g_.errHandler != nullptr) g_.errHandler->HandleError("clsComputer.SaveToRegistry");
  }
}

// Works in two stages, first the computer, then its share if LoginToShare is set. True means both
// stages passed, or the first alone when no share logon is asked for.
bool clsComputer::Connect() {
  const auto failed = [this] {
    // Stops at the largest int16_t so that a partner offline for long does not wrap the count to a
    // negative number.
    if (nr_of_connects_failed_ < std::numeric_limits<int16_t>::max()) ++nr_of_connects_failed_;
    return false;
  };
  // Connects one resource with log output paused, so that nothing the
  // network layer writes on the way can carry the logon data.
  const auto connect = [this](const std::string& remote, const std::optional<std::string>& password,
                              const std::optional<std::string>& user, std::string& description) {
    // Both catch blocks run on to the line that switches the log on again. A return or rethrow
    // added between the two would leave the log silent from then on.
    if (g_.mainLog != nullptr) g_.mainLog->PrintToLogFile(false);
    int32_t number = 0;
    try {
      dwNetResource resource(g_);
      resource.dwType(os::RESOURCETYPE_DISK);
      resource.RemoteName(remote);
      resource.WNetAddConnection2(password, user, 0);
    } catch (const Error& e) {
      number = e.Number();
      description = e.Description();
    } catch (const std::exception& e) {
      // Exceptions other than Error carry no number, so they are given 5 and get the same log line
      // as 1244 and 1326.
      number = 5;
      description = e.what();
    }
    if (g_.mainLog != nullptr) g_.mainLog->PrintToLogFile(true);
    return number;
  };

  std::string description;
  const int32_t number = need_to_login_
                             ? connect("\\\\" + name_, password_, user_id_, description)
                             : connect("\\\\" + name_, std::string(), std::nullopt, description);
  // These four numbers do not end the attempt: the share is still tried, and without a share logon
  // Connect returns true.
  if (number != 0 && number != 1219 && number != 1311 && number != 2106 && number != 1231) {
    const std::string to = "clsComputer.Connect to " + name_;
    // The switch only chooses the wording of the log line; whichever case applies, the attempt
    // then counts as failed.
    switch (number) {
      case 5:
      case 1244:
      case 1326:
        Log(to + " failed; Authentication error: " + std::to_string(number) + ": " + description);
        break;
      case 53:
      case 67:
        Log(to + " failed; network name not found; computer probably offline");
        break;
      case 1203:
        Log(to + " failed; network path not found; computer probably offline");
        break;
      default:
        Log(to + " = false; WNetAddConnection2 err#" + std::to_string(number) + ": " + description);
    }
    return failed();
  }

  // Stricter than the first stage: any number but 0 fails here, including the four let through
  // above. The share's own text is the whole resource name, and the user name is the fixed
  // "dummy".
  if (login_to_share_) {
    const int32_t share_number =
        connect(share_, share_password_, std::string("dummy"), description);
    if (share_number == 67) {
      Log("clsComputer.Connect to " + share_ +
          " failed; network name not found; computer probably offline");
      return failed();
    }
    if (share_number != 0) {
      Log("clsComputer.Connect to " + share_ +
          " failed; WNetAddConnection2 err#: " + std::to_string(share_number));
      return failed();
    }
  }
  // Reached only when every requested stage has passed, so failures add up from one success to the
  // next unless the count is set from outside.
  nr_of_connects_failed_ = 0;
  Log("clsComputer.Connect: connected to " + share_);
  return true;
}

}  // namespace tov
