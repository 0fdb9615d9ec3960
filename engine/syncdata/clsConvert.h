// The conversion of what an older version left behind: its user properties
// moved into the program's named properties, its last-ID counters moved
// into the Inbox's hidden items, the folder ID, modification mark and
// mirrors written into every item of the wrapped folders (500 items per
// tick of the timer "Convert"), the Deleted Items marked "del" and the old
// log folder moved. Everything it does goes to "<COMPUTER>_convert.log".
// The job lives in its global while it runs; the manager's timer dispatch
// releases it on the tick after it became ready.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ol/Mapi.h"

namespace tov {

class SrvGlobals;
class clsFolder;
class clsFolderMonitor;
class clsLogging;
class frmProgress;

class clsConvert : public std::enable_shared_from_this<clsConvert> {
 public:
  explicit clsConvert(SrvGlobals& g);
  ~clsConvert();
  clsConvert(const clsConvert&) = delete;
  clsConvert& operator=(const clsConvert&) = delete;

  // The wrappers the item conversion walks, in this order.
  void FldWrappers(std::vector<std::shared_ptr<clsFolder>> pcolWrappers) {
    mcolFldWrappers = std::move(pcolWrappers);
  }
  // The level read from "Cnvrt533": -1 and 0 select every item step, 1 only
  // the sharing step.
  void CvnID(int16_t piLevel) { miCvnID = piLevel; }
  // Opens the run and arms "Convert"; the ticks do the work.
  void CnvSetFolderIDinItemsStart();
  bool Ready() const { return mbReady; }
  // One tick: at most 500 items of one folder, or the Deleted Items.
  void CnvSetFolderIDinItems();
  // Open and close a run: the conversion log, the progress window, and
  // monitoring held off by the converting flag meanwhile.
  void InitConversion();
  void EndConversion();
  // The user-property step for one folder.
  void ConvertItemIDs(const ol::mapi::Folder& poFld);
  // The counter step: the old last-ID counters into the Inbox's hidden
  // items. Ignores every failure of its own calls.
  void ConvertLastItemIDsinReg();
  // Moves the logs of the program folder's old "\LOG" into the log folder.
  void CnvLogFolder();

  // Whether the item conversion was started and has not yet ended.
  bool ItemConversionRunning() const { return mbItemRun && !mbReady; }

 private:
  // False when the counter could not be stored.
  bool ConvLastItmIDsToInbox(const std::string& psName, int32_t plValue);
  void CnvKxSCid(int32_t peFldType, const ol::mapi::Message& poItem, bool& pbSave);
  void CnvSharingInfo(const ol::mapi::Message& poItem);

  // The steps of one tick.
  void MarkDeletedItems();
  void NextFolder();
  void TakeItemList(const ol::mapi::Folder& poFld);
  ol::mapi::Message ItemAt(size_t piPosition, const ol::mapi::Folder& poFld);
  void MirrorsOf(const ol::mapi::Message& poItem, const std::string& psFldName);
  void SetInspectionTime(clsFolder& poWrap);
  // Removes the first user property of that name; false when there is none.
  static bool RemoveUserProp(const ol::mapi::Message& poItem, const std::string& psName);

  void Arm(int32_t piMs);
  void ShowError(const std::string& psLogLine);
  std::string Text(int16_t piNr, const std::string& psValue = "") const;
  void Log(const std::string& psLine) const;
  void OpenCnvLog();
  void CnvLog(const std::string& psLine);
  void Report(const std::string& psProc, int16_t piLineNr = 0) const;
  std::shared_ptr<clsFolderMonitor> Fldmon() const;

  SrvGlobals& g_;
  std::shared_ptr<frmProgress> mfrmProgress;
  std::unique_ptr<clsLogging> moCnvLog;
  std::vector<std::shared_ptr<clsFolder>> mcolFldWrappers;
  int16_t miCvnID = -1;
  int16_t miFldIndex = 1;
  // 32-bit, so a folder of more than 32,767 items is converted to its end.
  int32_t miItemIndex = 1;
  int32_t miBatchNr = 1;
  bool mbReady = false;
  bool mbErrors = false;
  // The run is the item conversion (not the user-property step), and the
  // log-folder move ran in it: EndConversion then records the level.
  bool mbItemRun = false;
  bool mbLogsMoved = false;
  // The current folder: its items when its first batch began, the time
  // then (the inspection time its ticks write).
  std::vector<std::string> mcolItemIDs;
  std::string msFldStartTime;
};

}  // namespace tov
