// The compare run: on the requester, the one object in goCompareRun works
// through the compare data one partner wrote for it, one compare file per
// tick of the timer "CompareRun", in ascending number order, and hands each
// to the protocol processor, which passes the compare messages back here
// (CMPBEG, CMPFLB, CMPFLE, CMPEND) or to the item compares. While it exists
// the reading pass waits; the manager releases it on the tick after it
// became ready, and its release arms "ProcRemData" again.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "platform/ol/Mapi.h"

namespace tov {

class SrvGlobals;
class clsComputer;
class clsFolderMonitor;
class clsLogging;
struct clsCompareRunReminders;

// Whether a list of "<entry>;" items holds the entry whole (a compare
// run's decided items, "<folder ID>-<item ID>;" each).
bool HoldsComparedEntry(const std::string& psList, const std::string& psEntry);

class clsCompareRun : public std::enable_shared_from_this<clsCompareRun> {
 public:
  explicit clsCompareRun(SrvGlobals& g);
  ~clsCompareRun();
  clsCompareRun(const clsCompareRun&) = delete;
  clsCompareRun& operator=(const clsCompareRun&) = delete;

  // The partner whose compare data is processed.
  void Computer(const std::shared_ptr<clsComputer>& poComp);
  const std::shared_ptr<clsComputer>& Computer() const { return moComp; }
  // The folder here for the partner's path-and-type string, fixed at the
  // folder begin; nothing when none was found (the person has been told
  // once per folder). 888 from the lookup reaches the caller.
  ol::mapi::Folder Folder(const std::string& psFldPathOther);
  // The partner's compare folder (no trailing backslash).
  std::string ComparePath();
  // Sets the job flag, opens the compare log and arms "CompareRun".
  void Start();
  bool Ready() const { return mbReady; }
  // One tick; re-arms "CompareRun" also once ready.
  void ProcessNextFile();
  // The person stopped comparing with the partner: the run ends and its
  // compare files go.
  void StopFldComparing();
  bool IsCanceled() const { return mbCanceled; }
  void DelAllCompareFiles();
  // The compare progress window for the folder; piNrItemsInFld 0: estimated
  // from the compare files left.
  void ShowProgressForm(const std::string& psFldName, int32_t piNrItemsInFld);

  void pmsgCompareBegin(clsComputer& poComp);
  void pmsgCompareEnd(const std::string& psMsgData, clsComputer& poComp);
  // Raises 876 while the folder's compare data is incomplete; 887 and 888
  // from the folder lookup reach the caller, every other failure is
  // reported here.
  void pmsgCompareFldBegin(const std::string& psMsgData, clsComputer& poComp);
  void pmsgCompareFldEnd(const std::string& psMsgData, clsComputer& poComp);

  // The manager's release of a ready run: the reading pass goes on (unless
  // the engine shuts down), and the compare log gets its closing lines.
  void Release();

  // --- What the folder begin sets for the item compares.
  // The items already decided for this request number, each
  // "<folder ID>-<item ID>;".
  std::string ComparedItemsInRun;
  // The folder's request number ("nrc") and previous compare date ("pcd").
  const std::string& CompareSeqNr() const { return msCompareSeqNr; }
  void CompareSeqNr(const std::string& psNr) { msCompareSeqNr = psNr; }
  const std::string& PrevCompareDate() const { return msPrevCompareDate; }
  void PrevCompareDate(const std::string& psDate) { msPrevCompareDate = psDate; }
  // The compare log once a run has opened it, else null.
  clsLogging* CompareLog() const;

 private:
  bool CanCompareFldStart(const std::string& psMsgData, clsComputer& poComp);
  void SetReady();
  void RestartProgress(const std::string& psFldName, int32_t piNrItems);
  // Whether a CMPFLB of the folder waits in a compare file after the one
  // being dispatched.
  bool LaterFldBeginWaits(const std::string& psFldID);
  void DeleteMarker(const std::string& psFldID);
  void ResumeFolder(const std::string& psFldPath, clsComputer& poComp);
  void OfferItemsNotOnOther(const ol::mapi::Folder& poFld, const std::string& psFrom,
                            const std::string& psUntil, clsComputer& poComp);
  void Log(const std::string& psLine) const;
  void Report(const std::string& psProc, int16_t piLineNr = 0) const;
  std::shared_ptr<clsFolderMonitor> Fldmon() const;
  int32_t Interval() const;
  void ArmTick();

  SrvGlobals& g_;
  std::shared_ptr<clsComputer> moComp;
  std::string msComparePath;
  int32_t mlCurrentFileNr = 0;
  std::string msPreviousFile;
  // Compare files a refused save kept for the next reading; the run ends
  // when it comes round to them again.
  std::set<std::string> kept_;
  bool mbReady = false;
  bool mbCanceled = false;
  bool mbReleased = false;
  // Holds the reminder window shut while the run exists.
  std::shared_ptr<clsCompareRunReminders> mpReminders;

  // The folder of the CMPFLB being compared, its ID and path-and-type
  // string; whether it was looked up and the not-found notice was given.
  ol::mapi::Folder moFld;
  bool mbFldSet = false;
  bool mbFldNotFoundShown = false;
  std::string msFldID;
  std::string msCompareSeqNr;
  std::string msPrevCompareDate;
};

}  // namespace tov
