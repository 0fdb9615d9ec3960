// One reading run of the partners' received data. The manager makes one per
// run and keeps it in goRemDataProc; each tick of "ProcRemData" takes the
// next message file, and more of them within a short time budget while
// each brings an item whole (a new one, the first sync's) and went
// through: the partners in the order of gaComputers, each partner's folder
// (two for a LAN and FTP partner) in ascending message number, every file
// handed to the protocol processor. A tick's applied files are deleted
// after one commit of what they changed. While the run lives monitoring is
// off and the host's reminder pop-ups are held back; at its end the user
// who asked for the check is told what was found.
//
// The importers reach the running run through goRemDataProc for the answers
// remembered during the run, the decisions on missing companion files and
// sync-merge folders (errors 890 and 920) and the sync-merge tallies.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Variant.h"
#include "platform/ol/Events.h"
#include "platform/ol/ObjectModel.h"

namespace tov {

class SrvGlobals;
class clsComputer;
class clsProtocolProc;
class frmProgress;

class clsRemDataProcessor : public std::enable_shared_from_this<clsRemDataProcessor>,
                            private ol::RemindersEvents {
 public:
  // Made through std::make_shared: the end of a run releases goRemDataProc
  // while the run's own step is still on the stack.
  explicit clsRemDataProcessor(SrvGlobals& g);
  clsRemDataProcessor(const clsRemDataProcessor&) = delete;
  clsRemDataProcessor& operator=(const clsRemDataProcessor&) = delete;
  ~clsRemDataProcessor() override;

  // Monitoring off, "processing remote data" set, the first tick armed.
  virtual void Start();
  // One tick.
  virtual void ManageNext();
  // The next message file of the current folder to the protocol processor.
  void ProcessNextFile();
  // One tick's files: the next, and those after it while each brings an
  // item whole and went through and the tick has time left.
  void ProcessFilesOfTurn();

  virtual bool Ready() const { return ready_; }
  // Message files this run has handed to the protocol processor and seen
  // come back, whatever came of them.
  int32_t FilesHandled() const { return files_handled_; }
  // The user asked for this check: the heading, the connection lines and
  // the result window at the end.
  virtual void ShowResultDialog(bool value) { show_result_dialog_ = value; }
  bool ShowResultDialog() const { return show_result_dialog_; }
  // Asks for the partners to be read once more after this reading; ignored
  // while that second reading runs.
  void GetDataAgain(const Variant& value);
  bool GetDataAgain() const { return get_data_again_; }
  // True during the second reading the run makes when asked for one.
  bool DataIsReadAgain() const { return data_is_read_again_; }
  void DataIsReadAgain(bool value) { data_is_read_again_ = value; }
  // The progress window's Cancel: the run ends without reading again and
  // without the result window.
  void CancelProgress();
  void moReminders_BeforeReminderShow(bool& Cancel);

  // The user's answers for the rest of the run; 0 while none is given.
  int32_t ChoiceDeleteItem = 0;
  int32_t ChoiceBodyChanged = 0;
  int32_t ChoiceDupCntFnd = 0;
  int32_t ChoiceDupAppFnd = 0;
  int32_t ChoiceLogicalDupIDs = 0;
  // The missing-top-level-folder message has been shown in this run.
  bool TopLvlFldErrShown = false;
  // 18: the user chose to skip, so such messages stay in place.
  int32_t ChoiceTopLvlFldErr = 0;

  // An importer found no ".msg" beside the message psFile: raises 920 (the
  // message goes) when later messages of the partner are already there,
  // else 890 (it stays for the next run).
  [[noreturn]] void HandleMsgFileMissing(const std::string& psFile);
  // The folder of a sync-merge item of the kind (0 mail, 1 appointment or
  // task, 2 contact, 4 journal, 5 note) is missing or not synced: raises 890 while
  // the kind's counter allows waiting, else 920.
  [[noreturn]] void HandleSyncMrgFileMissing(int32_t peItemType);
  bool IsSyncMrgFilesMissing() const { return is_sync_mrg_files_missing_; }
  // Reading 1 asks for the partners to be read again.
  int16_t SyncMergeImpCounter();
  // 0 also clears IsSyncMrgFilesMissing.
  void SyncMergeImpCounter(int16_t value);
  int16_t SyncMergeDelCounter() const { return sync_merge_del_counter_; }
  void SyncMergeDelCounter(int16_t value) { sync_merge_del_counter_ = value; }
  int16_t SyncMergeItemsDeleted() const { return sync_merge_items_deleted_; }
  void SyncMergeItemsDeleted(int16_t value) { sync_merge_items_deleted_ = value; }

 private:
  // ol::RemindersEvents
  void BeforeReminderShow(bool& cancel) override { moReminders_BeforeReminderShow(cancel); }

  // Opening, reading and closing one partner.
  void CompDataStart();
  bool ConnectToLANsrvData();
  bool ConnectToP2Pcomp();
  // Lists the partner's folder once: the numbered message files by
  // extension and the highest number among them. A numbered name that is
  // no message file (another extension, a folder) is junk: logged once
  // per engine and passed over.
  void ListMessageFiles();
  // The next "000000" & extension above the cursor that the listing found
  // and that is still there; "" when there is none.
  std::string GetNextFileToProcess(const std::string& psExt);
  // The turn's applied files deleted after its commit; when they stay the
  // partner waits, as for a message kept unapplied.
  void RemoveHeldFiles(clsProtocolProc& proc);
  void CompDataEnd();
  void NextComputer();
  // The end of the run; pbNoRepeat ends it without the second reading.
  void SetReady(bool pbNoRepeat = false);

  // Closing checks.
  void CheckLeftOverMsgFiles();
  void CheckLeftOverRtfFiles();
  void CheckZipFiles();
  void StartCompareRun();
  int32_t GetMergeMsgCounter(const std::string& psName);
  void InitProgressForm();

  // The partner has a result line of its own: one beginning with its name
  // and ":".
  bool HasResultLine(const std::string& psName) const;
  void AddResultLine(const std::string& psLine);
  bool IsLanMode() const;
  int32_t Interval() const;
  std::shared_ptr<clsProtocolProc> ProtocolProc();
  int32_t GetLong(const std::string& psName);
  void SetLong(const std::string& psName, int32_t plValue);
  std::string Text(int16_t number, const std::string& value1 = "",
                   const std::string& value2 = "") const;
  void Log(const std::string& line) const;
  void SyncLog(const std::string& line, bool spaced) const;
  void ReportError(const std::string& proc, int16_t line_nr = 0);
  // Holds the error handler's windows from the start of the run to its end.
  void HoldErrorMessages();
  void ReleaseErrorMessages();

  SrvGlobals& g_;

  std::shared_ptr<clsComputer> current_;
  int16_t position_ = 0;
  bool opened_ = false;
  bool has_data_ = false;
  bool partner_done_ = false;
  bool second_folder_ = false;
  bool stopped_by_876_ = false;
  std::string folder_;
  int32_t file_cursor_ = 0;
  std::string previous_file_;
  int32_t files_processed_ = 0;
  int32_t files_handled_ = 0;
  int32_t highest_seq_nr_in_fld_ = 0;  // HighestSeqNrInFld
  // The numbers of the listed message files by lower-case extension, in
  // ascending order.
  std::map<std::string, std::vector<int32_t>> listed_;
  std::string result_text_;
  std::string result_computer_;
  bool show_result_dialog_ = false;
  bool canceled_ = false;
  bool lan_unreachable_ = false;
  bool show_progress_ = false;
  std::shared_ptr<frmProgress> progress_;
  bool get_data_again_ = false;
  bool data_is_read_again_ = false;
  bool ready_ = false;
  bool holding_messages_ = false;
  ol::WithEvents<ol::Reminders> moReminders;

  // The sync-merge counters of this run, by item kind.
  int32_t cnt_merge_counter_ = -1;
  int32_t app_merge_counter_ = -1;
  int32_t mail_merge_counter_ = -1;
  int32_t jour_merge_counter_ = -1;
  int32_t note_merge_counter_ = -1;
  bool is_sync_mrg_files_missing_ = false;
  int16_t sync_merge_imp_counter_ = 0;
  int16_t sync_merge_del_counter_ = 0;
  int16_t sync_merge_items_deleted_ = 0;
};

}  // namespace tov
