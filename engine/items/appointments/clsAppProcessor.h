// The appointment and task processor: one object for the engine's run,
// made by the start-up when calendar or task folders are monitored and
// released at shutdown. So far it holds the helpers the wrapper, the
// data-file writer, the change detection and the importer share: cloning
// an item, computer prefixes, the past-item mark, a folder for an item, the
// recurrence log and the exception string.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ol/Mapi.h"
#include "platform/ol/ObjectModel.h"

namespace tov {

class SrvGlobals;
class clsAppMD;
class clsComputer;

class clsAppProcessor {
 public:
  explicit clsAppProcessor(SrvGlobals& g) : g_(g) {}
  virtual ~clsAppProcessor() = default;
  clsAppProcessor(const clsAppProcessor&) = delete;
  clsAppProcessor& operator=(const clsAppProcessor&) = delete;

  // A single copy of the appointment or task in the folder, with the
  // source's item ID, the folder's ID and a fresh modification mark; no
  // recurrence. Nothing after a failure (a copy already saved stays).
  ol::Item CloneApp(const ol::Object& poApp, const ol::mapi::Folder& poFld);
  // The subject without the computer prefixes ("[PC1] ") in front, trimmed.
  static std::string RemovePrefix(const std::string& psSubject);
  // Marks an item in the past as one that is never sent: item ID "--".
  void MarkPastApp(const ol::Object& poApp, const std::string& psFldID);
  // The folder the explorer shows when it holds that kind, else the default
  // calendar or task folder.
  ol::mapi::Folder GetFldForItem(bool pbIsTask);
  void LogRecurrance(const ol::Object& poApp, bool pbIsTask);
  // "#$", subject, "*", start, "*", end, "*", location of one exception.
  static std::string CreateExceptionString(const ol::Object& poApp);

  // Received messages. The importers pass on 875, 887 to 890, 900, 910 and
  // 920; the others report their own failures unless said otherwise. Until
  // the importer is built each raises 999.
  virtual void pmsgImportMsgFile(const std::string& psMsgType, const std::string& psMsgData,
                                 const std::string& psFile, clsComputer& poComp,
                                 bool pbAlwaysImport);
  // Passes 887 and 888 on.
  virtual void pmsgStopSharing(const std::string& psMsgData, clsComputer& poComp);
  virtual void pmsgAPPASK(clsComputer& poComp, const std::string& psMsgData);
  // Raises 888 for a missing folder, 900 for an item it cannot compare.
  virtual void pmsgCompareApp(const std::string& psFile, const std::string& psMsgData,
                              clsComputer& poComp);

  // --- Searches, links and the label colour; until this build has them
  // each raises 999.
  // A birthday or anniversary appointment (pbCreatedByOL: made by the host).
  virtual bool IsBirthdayOrAnniv(const ol::Object& poApp, bool pbCreatedByOL);
  // The appointments of the folder with that GMT start and end, location and
  // subject: the first one, or with pbRestrict every one.
  virtual std::vector<ol::Item> FindAppOnLogicalID(
      const ol::mapi::Folder& poFld, const std::string& psStart, const std::string& psEnd,
      const std::string& psLocation, std::string& psSubject, bool& pbDuplicates, bool pbNoKxSCid,
      bool pbRestrict, bool pbIgnoreSubject);
  // Stores the appointment's item ID in the contact its kxContact names.
  virtual void SetAppIdInCnt(const ol::Object& poApp, const std::string& psAppID);
  virtual int32_t GetAppLabelColor(const ol::Object& poItem);
  // The start and end (start date and due date) in GMT, as date text.
  virtual void GetGMTstartEndTimes(const ol::Object& poApp, std::string& psStart,
                                   std::string& psEnd);
  virtual void GetGMTstartdueDates(const ol::Object& poTask, std::string& psStart,
                                   std::string& psDue);
  // Every synchronised property into its mirror: the baseline of the
  // change detection.
  virtual void SetPropsInNamedProps(const ol::Object& poItem, bool pbIsTask);
  // ---

  // --- Calendar metadata records.
  // A record of a new appointment.
  std::unique_ptr<clsAppMD> FillMetaDataObjForNew(const ol::Object& poApp, const std::string& psID,
                                                  const std::string& psFldID, bool pbIsBorA,
                                                  bool pbIsMeeting);

  // Deletes the records of the folder that this computer made.
  void InitSyncDelMetaData(const std::string& psFldID);
  // "APPDEL" to every computer the folder is synced with, then the record
  // goes.
  void CreateAppDelMsg(const ol::mapi::Folder& poDelFromFld, const std::string& psID);
  // Deletes the item's record, or queues the deletion in local mode.
  void DelAppFromMetaData(const std::string& psID);
  // True when a record holds the item's logical identity; psID takes its ID.
  bool AppExistsInMDonLogicalID(const ol::Object& poApp, std::string& psID,
                                const std::string& psFldID, bool pbCreatedByOthers);
  void InsertIntoMetaData(const ol::Object& poApp, const std::string& psID,
                          const std::string& psFldID, bool pbIsBorA, bool pbIsMeeting);

  // The folders whose invalid folder ID was told to the user in this run
  // (by entry ID).
  std::set<std::string> InvalidFldIDsShown;

 private:
  void Log(const std::string& line) const;

  SrvGlobals& g_;
};

}  // namespace tov
