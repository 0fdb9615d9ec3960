// The compare-data creator: writes, for the partners that asked with
// "ASKCMP", the compare data of the requested folders into each partner's
// compare folder (CMPBEG when that folder starts afresh, per request
// CMPFLB, one compare file per appointment of the period or the list of a
// mail folder's items as CMPMAI, CMPFLE and the folder's data marker, and
// CMPEND for the last requester), one step per tick of the timer
// "CreateCompareData". The engine keeps one in its global while it runs;
// the manager's timer dispatch releases it on the tick after it became
// ready. Monitoring stays off from Start to the end.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ol/Mapi.h"
#include "platform/ol/ObjectModel.h"

namespace tov {

class Error;
class SrvGlobals;
class clsComputer;
class clsFolderMonitor;
class frmCmpDataProgress;

class clsCreateCmpData : public std::enable_shared_from_this<clsCreateCmpData> {
 public:
  explicit clsCreateCmpData(SrvGlobals& g);
  ~clsCreateCmpData();
  clsCreateCmpData(const clsCreateCmpData&) = delete;
  clsCreateCmpData& operator=(const clsCreateCmpData&) = delete;

  // The request queue of a reading pass: entries "#^" + the five ASKCMP
  // fields + "#?" + the requester's computer ID. The first tick runs at
  // once; a failure here reaches the caller.
  void Start(const std::string& psMsgData);
  // One tick.
  void ManageCmpDataCreation();
  // Ended: finished, failed or cancelled. A ready creator does no more work.
  bool Ready() const { return mbReady; }
  // The progress window; held weakly, a window gone is left alone.
  void CompareForm(std::weak_ptr<frmCmpDataProgress> poFrm);
  // The person stops it: what it wrote for its requesters goes.
  void Cancel();

 private:
  void ManageCreateCompareDataFld();
  bool InitCreateForFolder();
  void CreateNextFile(const ol::Item& poItem);
  void EndCreateForFolder();
  void EndCompare();
  void SetReady();
  void DelCompareData();
  void InitCompareDir();
  void NextRequest();

  // Whether this build can list the items of a folder of that kind for a
  // compare.
  bool CanListForCompare(int32_t peFldType) const;
  std::string MailLine(const ol::Item& poItem, bool pbBlank, const std::string& psID) const;
  std::shared_ptr<frmCmpDataProgress> Progress() const;
  void Log(const std::string& psLine) const;
  void Report(const std::string& psProc, int16_t piLineNr = 0) const;
  void LogFailure(const std::string& psProc, const Error& e) const;
  std::shared_ptr<clsFolderMonitor> Fldmon() const;
  int32_t Interval() const;

  SrvGlobals& g_;

  std::vector<std::string> mcolRequests;
  size_t miRequest = 1;  // into the requests, from 1
  size_t miItem = 1;     // into the folder's items, from 1
  // The partner of the request being handled; it stays after the request
  // and gets CMPEND.
  std::shared_ptr<clsComputer> moComp;
  // The partners whose compare folders this creator wrote into.
  std::vector<std::shared_ptr<clsComputer>> mcolWrittenFor;
  std::vector<std::string> mcolFields;  // of the request being handled
  ol::mapi::Folder moFld;
  int32_t meFldType = 0;
  std::string msFldName;
  std::string msFldID;
  std::string msFldPathAndType;
  std::vector<ol::Item> mcolItems;
  std::string msMailList;
  bool mbFldBegun = false;
  bool mbAllDone = false;
  bool mbCanceled = false;
  bool mbReady = false;
  int32_t mlLastErr = 0;
  std::weak_ptr<frmCmpDataProgress> moFrm;
  bool mbHasFrm = false;
};

}  // namespace tov
