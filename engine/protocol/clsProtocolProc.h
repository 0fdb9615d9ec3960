// The message protocol: writes every message to a partner as the next
// numbered file in the partner's folder, counts and tests message files,
// and dispatches a received file to the handler of its six-letter type,
// keeping or deleting it by the outcome. The engine keeps one instance in
// goProtProc; between calls it remembers only the messages kept after a
// failure (the counters live in the partner objects).
//
// A message file is "000001.txt" and up, in the partner's SavePath, or in
// its ComparePath for types beginning "CMP". Its first line is the type,
// "#$" and the data; the data may run over further lines. Files with the
// same number and ".msg", ".rtf" or ".zip" belong to the same message.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/ol/Mapi.h"
#include "platform/os/Database.h"

namespace tov {

class Error;
class SrvGlobals;
class clsComputer;
namespace os {
class FileGroup;
}

class clsProtocolProc {
 public:
  explicit clsProtocolProc(SrvGlobals& g);
  clsProtocolProc(const clsProtocolProc&) = delete;
  clsProtocolProc& operator=(const clsProtocolProc&) = delete;
  ~clsProtocolProc();

  // Writing.
  // The full path of the file written; "" when the failure went to the
  // error handler. A file of the chosen name is never replaced, and no
  // number above 999999 is written.
  // pWriteItemFile, when given, writes the message's companion files (the
  // ".msg" item file) for the header path it is handed, before the header
  // is written: a reader takes a message by its header, so it never finds
  // one whose item file is still to come. A failure of either leaves no
  // header (and no companion) and skips this partner like any other: ""
  // returned, one line naming the partner, the file and the error.
  // pbMayWait: the writer saves what says the message went through
  // AfterFilesInPlace; in an open send batch the message then waits
  // unpublished for the batch (its path returned as that of a message
  // written). Any other message publishes the batch first.
  std::string CreateMsg(
      const std::string& psMsgType, const std::string& psMsgData, clsComputer& poComp,
      const std::function<void(const std::string& psHeaderPath)>& pWriteItemFile = {},
      bool pbMayWait = false);

  // A turn's messages to disk together: one barrier for all (the IDs and
  // everything saved before the files), their files synced, then renamed
  // message by message, then the writers' marks. Open while a folder's
  // changes are sent; what waits is published when it closes (an inner
  // one too), when the batch is full, before any message that does not
  // wait, and before a listing of a folder where messages wait.
  class SendBatch {
   public:
    explicit SendBatch(std::shared_ptr<clsProtocolProc> poProt);
    ~SendBatch();
    SendBatch(const SendBatch&) = delete;
    SendBatch& operator=(const SendBatch&) = delete;
    // Publishes what waits and closes.
    void Close();

   private:
    std::shared_ptr<clsProtocolProc> prot_;
  };
  // The messages that waited so far: a writer takes the count before its
  // messages and hands it to AfterFilesInPlace.
  uint64_t WaitedSoFar() const { return waited_; }
  // pThen saves what says the writer's messages went (its sent mark): at
  // once without a batch, else after the batch's files are in place, told
  // whether each message since psSince reached its partner (one whose
  // publish failed was removed and the partner told, as CreateMsg does).
  void AfterFilesInPlace(uint64_t psSince, std::function<void(bool pbAllWritten)> pThen);
  // As CreateMsg, for a message nothing else sends again (a folder made or
  // moved, a partner list): a partner whose folder refuses it owes it, and
  // SendOwedMsgs writes it again to that partner alone.
  std::string CreateMsgOrOwe(const std::string& psMsgType, const std::string& psMsgData,
                             clsComputer& poComp);
  // Writes each partner's owed messages in their order, a partner at most
  // once a minute; what fails again stays owed.
  void SendOwedMsgs();
  // The same message for every partner, or, with a folder, for those it is
  // synced with.
  void CreateMsgForAllSynced(const std::string& psMsgType, const std::string& psMsgData,
                             const ol::mapi::Folder* poFld);
  // The folder data marker "z_" & psFldID & ".txt" in SavePath, or in
  // ComparePath for compare data.
  void CreateAllFilesCreatedMsg(clsComputer& poComp, const std::string& psFldID, bool pbCompare);

  // Counting.
  int32_t GetNextTxtSeqNr(const std::string& psDir);
  // While the compare-data creator writes a partner's compare folder it is
  // the folder's only writer: the compare files there are numbered on from
  // plNext instead of from a listing of the folder for each file. 0 lists
  // the folder again.
  void CarryCompareSeqNr(const std::string& psDir, int32_t plNext);
  // 0 when the folder holds no message file; a listing that fails raises.
  int32_t GetHighestSeqNr(const std::string& psDir, bool pbTxtOnly);
  // 0 for no ".txt" at all, 999999 when none of them is a message file.
  int32_t GetLowestTxtSeqNr(const std::string& psDir);
  // Six leading digits, neither "CmpIDs.txt" nor a "z_" marker.
  static bool IsValidNumericFile(const std::string& psFile);

  // Dispatch. poComp is the partner whose folder the file lies in; every
  // handler is given that partner. Raises 875 (quit), 876 (this partner's
  // data are incomplete) and kKeptUnapplied to the caller.
  void ProcessMessage(const std::string& psFile, clsComputer& poComp);

  // The reading run's turn of several files: while held, the files of an
  // applied message that brings an item whole stay until RemoveHeld, which
  // commits what they changed once and then deletes them in their order.
  // Any other message first removes those held, so its handler sees the
  // folder as it was.
  void HoldRemovals(bool pbHold) { holding_removals_ = pbHold; }
  size_t HeldRemovals() const { return held_removals_.size(); }
  // False when they stay: after a failed commit none of them is applied
  // (they are read again); after a failed delete that one and those behind
  // it are applied and only deleted at the next reading.
  bool RemoveHeld();

  // A message the store cannot take now (its disk full, the store
  // read-only), or one applied whose files cannot be deleted (a read-only
  // share): its files stay and the reading of that partner stops at it, so
  // nothing the partner sent later is applied before it.
  static constexpr int32_t kKeptUnapplied = 891;
  // The store failures that refuse every change, not just this item's.
  static bool IsStoreWideFailure(int32_t plErr);
  // True the first time the message fails with this number; a reading that
  // meets the same failure again reports nothing new. A message that goes
  // through is forgotten.
  bool FirstFailure(const std::string& psFile, int32_t plErr);
  // Whether the message was kept for the next reading (890) and not yet
  // gone through since.
  bool KeptForNextReading(const std::string& psFile) const {
    return failures_.count({psFile, 890}) > 0;
  }
  // True the first time a name in a partner's folder is found to be no
  // message file, so that each reading does not report it again.
  bool FirstJunkReport(const std::string& psPath) { return junk_reported_.insert(psPath).second; }
  // The partners skipped since the start: a writer with nothing of its own
  // to keep for the next inspection (a delete) compares it before and after.
  int64_t PartnersSkipped() const { return partners_skipped_; }

  // Local mode LAN on (the manager's switch).
  void ApplyLocalMode();

  // Local mode LAN (clsProtocolProc_LocalMode.cpp): the messages and the
  // metadata statements queued while the LAN server was away go there.
  // Every partner's queued messages, then the statement queue; nothing in
  // cloud mode.
  void MoveLocalMsgsToLANServer();
  // MoveMsgs of the folder and its "Compare" folder; a read error switches
  // local mode LAN on again.
  void MoveMsgsToSrv(const std::string& psFrom, const std::string& psTo, bool pbShowProgress);
  // Moves every message with its companion files from one folder to
  // another, numbered after the highest number already in psTo; other files
  // keep their names. Nothing happens for the same folder twice, a missing
  // source or an empty one; the progress window shows only when asked and
  // more than two files move. A failure is logged and raised.
  void MoveMsgs(const std::string& psFrom, const std::string& psTo, bool pbShowProgress);
  // Runs each queued statement on the server database; lines the database
  // could not take for being away or locked stay queued, in order.
  void RunMetaDataQueries(const std::string& psSqlFile);
  void AppendToMetaDataTxtFile(const os::db::Statement& psQuery);
  // The empty database goes to the LAN server folder when it has none.
  void CopyMDBtoLANserver();

 private:
  // Moves psName and its companions (the same name before the extension);
  // psGroup, when given, names them as a listing of psFrom found them, with
  // psName first.
  void MoveToviFile(const std::string& psName, const std::string& psFrom, const std::string& psTo,
                    int32_t plNr, const std::vector<std::string>* psGroup = nullptr);
  std::string GetMsgFileName(clsComputer& poComp, bool pbCompare);
  // CreateMsg's failure: the partner skipped and told once.
  void SkipPartner(const Error& e, const std::string& psName, const std::string& psFile);
  // The server refused a write: logged, what waits published, local mode on.
  void SwitchToLocalMode(const Error& e, const std::string& psWhere);
  // Publishes the messages waiting in the batch, then runs the marks; its
  // failures are the partners' skips, never raised.
  void PublishBatch();
  // Whether a message waits in psDir (or its compare folder).
  bool WaitsIn(const std::string& psDir) const;
  void WriteMsgFile(const std::string& path, const std::string& text);
  void LogMsg(const std::string& psType, const std::string& psData, const std::string& psList);
  // pbLog: a failure is logged before it is raised.
  void KillFiles(const std::string& psPath, bool pbLog = true);
  // Deletes the files of a message that was applied; when they stay, the
  // message is not applied again at the next reading, only deleted.
  void RemoveApplied(const std::string& psFile);
  // The same for several, in their order; *failed: the first that stays.
  void RemoveAppliedFiles(const std::vector<std::string>& files, size_t* failed);
  void ForgetFailures(const std::string& psFile);

  // The gate before every handler (clsProtocolProc_Gate.cpp): True when
  // the sender may not act on what the message names; the message is then
  // logged and deleted.
  bool RefusedAtGate(const std::string& type, const std::string& data, const std::string& psFile,
                     clsComputer& poComp);
  // The handler of the type, when its condition holds.
  void Dispatch(const std::string& type, const std::string& data, const std::string& psFile,
                clsComputer& poComp, bool& pbDelFiles);
  // Advances the progress counters of sync and compare data.
  void CountMessage(const std::string& type);
  // The outcome of a failure, by its number.
  void HandleOutcome(int32_t number, const std::string& description, const std::string& psFile);
  void CanSyncFldStart(const std::string& psMsgData, clsComputer& poComp,
                       const std::string& psFile);
  // Whether a numbered file after this one in its folder begins a new sync
  // run (SYNBEG) of the same sender.
  bool NewSyncRunBehind(const std::string& psFile);
  // Deletes the data marker of the folder a SYNFLE closes, beside its file.
  void DropFldDataMarker(const std::string& psMsgData, const std::string& psFile);
  // True when the user chose to skip (the files stay).
  bool DispTopLvlFldNotFndMsg(const std::string& psPath);
  void DispTopLvlFldExclMsg(const std::string& psPath);

  // A text of the language library with its values; 91 without one.
  std::string Text(int16_t number, const std::string& value1 = "",
                   const std::string& value2 = "") const;
  void Log(const std::string& line) const;
  void ReportError(const std::string& proc);

  SrvGlobals& g_;
  std::set<std::pair<std::string, int32_t>> failures_;  // file, number
  std::set<std::string> junk_reported_;
  int64_t partners_skipped_ = 0;
  // Whether the partners' owed messages were read since the start, and any
  // is owed; the partner's last try.
  bool owed_read_ = false;
  bool owed_any_ = false;
  std::map<std::string, Date> owed_tried_;
  // The partners whose folder refused a write and the person was told; a
  // write that goes through tells again the next time.
  std::set<std::string> refusing_told_;
  std::set<std::string> applied_not_deleted_;
  bool holding_removals_ = false;
  std::vector<std::string> held_removals_;
  std::map<std::string, int32_t> compare_next_;  // compare folder, next number

  struct Waiting {
    std::unique_ptr<os::FileGroup> files;
    std::string path;
    std::string partner;
    uint64_t seq;
  };
  struct Then {
    uint64_t since, until;
    std::function<void(bool)> run;
  };
  int batch_open_ = 0;
  uint64_t waited_ = 0;
  std::vector<Waiting> waiting_;
  std::vector<Then> thens_;
  // The messages of a batch published before their writer asked: the
  // numbers of those that failed.
  std::set<uint64_t> failed_waits_;
};

}  // namespace tov
