// The appointment and task processor: one object for the engine's run,
// made by the start-up when calendar or task folders are monitored and
// released at shutdown. So far it holds the helpers the wrapper, the
// data-file writer, the change detection and the importer share: cloning
// an item, computer prefixes, the past-item mark, a folder for an item, the
// recurrence log and the exception string.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/ol/Mapi.h"
#include "platform/ol/ObjectModel.h"

namespace tov {

class SrvGlobals;
class clsAppMD;
class MirrorWriter;
class clsComputer;

class clsAppProcessor {
 public:
  explicit clsAppProcessor(SrvGlobals& g) : g_(g) {}
  // Logs the end of the processor while detail logging is on.
  virtual ~clsAppProcessor();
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

  // Received messages. Each is handed to a new importer, released after its
  // one call; what the importer raises (890 for an update whose item file
  // is missing, 920, ...) reaches the message reader unchanged, which
  // decides by the number what becomes of the files.
  virtual void pmsgImportMsgFile(const std::string& psMsgType, const std::string& psMsgData,
                                 const std::string& psFile, clsComputer& poComp,
                                 bool pbAlwaysImport);
  virtual void pmsgStopSharing(const std::string& psMsgData, clsComputer& poComp);
  virtual void pmsgCompareApp(const std::string& psFile, const std::string& psMsgData,
                              clsComputer& poComp);
  // A partner asks for an item it lacks: "<item ID>#%<folder path>", or the
  // item ID alone for a shared item. The whole item goes back to the asker
  // alone as "APPNEW", but only from a folder synced with it or, for the ID
  // alone, when the item is shared with it. Failures go to the error
  // handler; the message counts as processed.
  virtual void pmsgAPPASK(clsComputer& poComp, const std::string& psMsgData);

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
  // Deletes the calendar metadata record of the item ID, or queues the
  // statement while the database cannot be used; a failure is logged and
  // raised.
  virtual void DelAppFromMetaData(const std::string& psID);
  // True when a record holds the item's logical identity; psID takes its ID.
  bool AppExistsInMDonLogicalID(const ol::Object& poApp, std::string& psID,
                                const std::string& psFldID, bool pbCreatedByOthers);
  void InsertIntoMetaData(const ol::Object& poApp, const std::string& psID,
                          const std::string& psFldID, bool pbIsBorA, bool pbIsMeeting);
  // The folders whose invalid folder ID was told to the user in this run
  // (by entry ID).
  std::set<std::string> InvalidFldIDsShown;

  // --- Display words: a task's status, an importance and a delegation
  // state in the current language; "" for any other value.
  std::string GetStatus(int32_t peStatus);
  std::string GetImportance(int32_t peImportance);
  std::string GetDelegation(int32_t peDel);

  // --- Logical-ID search. An appointment is known by its start and end in
  // UTC, its location and its subject, a task by its start and due date in
  // UTC, its status and its subject. Each search is one contents-table
  // restriction; an item is opened only for a row that passed it. Items
  // marked "duplicateID" are never found, and neither are items without an
  // item ID (a restriction on an absent property never holds): pbNoKxSCid
  // asks for those whose ID is "". psSubject comes back with every " CrLf "
  // turned into a line break. pbDuplicates is only ever set.
  struct FoundItems {
    // The first match, without pbRestrict.
    ol::mapi::Message item;
    // Every match, with pbRestrict; nullopt where no collection is made.
    std::optional<std::vector<ol::mapi::Message>> items;
  };
  // With pbRestrict an empty folder gives no collection, a folder without a
  // match an empty one.
  virtual FoundItems FindAppOnLogicalID(const ol::mapi::Folder& poFld, const std::string& psStart,
                                        const std::string& psEnd, const std::string& psLocation,
                                        std::string& psSubject, bool& pbDuplicates, bool pbNoKxSCid,
                                        bool pbRestrict, bool pbIgnoreSubject);
  // Empty date texts search tasks without that date. With pbRestrict no
  // match gives no collection.
  FoundItems FindTaskOnLogicalID(const ol::mapi::Folder& poFld, const std::string& psStart,
                                 const std::string& psDue, const std::string& psStatus,
                                 std::string& psSubject, bool& pbDuplicates, bool pbNoKxSCid,
                                 bool pbRestrict);
  // The item whose kxOrgLogicalID is the text, "duplicateID" items too.
  ol::mapi::Message FindAppOnOrgLogicalID(const ol::mapi::Folder& poFld,
                                          const std::string& psOrgLogicalID,
                                          bool& pbDuplicatesFound);
  // The identity as shown in dialogs, dates in local time.
  std::string GetAppLogicalIDString(const std::string& psStartGMT, const std::string& psEndGMT,
                                    const std::string& psLocation, const std::string& psSubject);
  std::string GetTaskLogicalIDString(const std::string& psStartGMT, const std::string& psDueGMT,
                                     const std::string& psStatus, const std::string& psSubject);
  // The stored UTC times as date texts; "" for a task date that is not set.
  // Failures go to the error handler and leave what was set.
  virtual void GetGMTstartEndTimes(const ol::Object& poApp, std::string& psStartGMT,
                                   std::string& psEndGMT);
  virtual void GetGMTstartdueDates(const ol::Object& poTask, std::string& psStartDateGMT,
                                   std::string& psDueDateGMT);

  // --- Birthday and anniversary links between a contact and its yearly
  // appointment in the default calendar: kxBirthdayID or kxAnniversaryID on
  // the contact, kxContact ("<contact ID>;<folder ID>") on the appointment.
  // Failures go to the error handler.
  virtual void SetCntIdInNewBdOrAnn(bool pbIsBirthday, const ol::Object& poCnt);
  virtual void DelCorrAppBirthday(bool pbIsBirthday, const ol::Object& poCnt);
  virtual void UpdCorrAppBirthday(bool pbIsBirthday, const ol::Object& poCnt);
  virtual void SetAppIdInCnt(const ol::Object& poApp, const std::string& psAppID);
  // Recurring, all day, and the word in the subject. pbCreatedByOutlook
  // also asks for a sign that Outlook made it: a link before 2013, an
  // attachment from 2013 on. Raises what it meets.
  virtual bool IsBirthdayOrAnniv(const ol::Object& poApp, bool pbCreatedByOutlook = false);
  // kxContact from the contact Outlook linked (before 2013); ignores failures.
  void SetCntIDinApp(const ol::Object& poApp);

  // --- Mirrors: every synchronised property's value as last sent or
  // received, in "kx<Property>" named properties, the baseline of the next
  // change test. Writes no Outlook property and never raises; a failure is
  // logged and the next mirror written.
  // With a writer the mirrors are assigned through it and left unsaved.
  virtual void SetPropsInNamedProps(const ol::Object& poApp, bool pbIsTask,
                                    MirrorWriter* poWriter = nullptr);
  // The label colour, a named property of the appointment set; 0 for none.
  virtual int32_t GetAppLabelColor(const ol::Object& poItem);
  // Writes the colour and its mirror; raises on failure.
  void SetLabelColor(const ol::Object& poItem, int32_t plLabelColor);
  // What stands for a conference password in its mirror and in the change
  // test: "#" and its checksum, "" for none. The password itself is kept
  // out of mirrors and logs.
  static std::string PasswordMirror(const std::string& psPassword);
  // --- Data messages of new and changed appointments and tasks
  // (peEventSource: 1 new, 2 changed, 6 sync merge, 9 compare create), one
  // per target, through a new wrapper; pcolComps null: every partner the
  // folder is synced with. A failure goes to the error handler and nothing
  // is sent for the item.
  using PartnerComps = std::vector<std::shared_ptr<clsComputer>>;
  virtual void CreateAppDataFiles(const ol::Object& poItem, const ol::mapi::Folder& poFld,
                                  bool pbCreateDuplicate, int32_t peEventSource,
                                  const PartnerComps* pcolComps);

  // --- The compare run's helpers for appointments only this computer has.
  // Settles one appointment the partner did not report: sent as new (0),
  // deleted here and everywhere (1), skipped (2), or comparing with the
  // partner stops (9, pbCancel set). The answer comes from the partner's
  // remembered one, the run's, or the user. Catches nothing.
  virtual void CompareAppFound(const ol::Object& poItem, const ol::mapi::Folder& poFld,
                               const std::string& psID, clsComputer& poComp, bool& pbCancel);
  // The folder's appointments that start strictly between the two local
  // dates, and the recurring ones that run on after the first; private ones
  // only while they are synced. Nothing for an empty folder. Failures are
  // logged and raised.
  virtual std::optional<std::vector<ol::Item>> GetAppsInRange(const ol::mapi::Folder& poFld,
                                                              const std::string& psStart,
                                                              const std::string& psUntil);

 private:
  void Log(const std::string& line) const;

  // Named-property tags are per store, so a group is kept for one folder,
  // told by its store and its name.
  struct TagGroup {
    bool has_folder = false;
    std::string store_id;
    std::string name;
    std::array<uint32_t, 4> tags{};
  };
  void UseTagGroup(TagGroup& group, const ol::mapi::Folder& poFld);
  bool MatchesSubjectAndLocation(const ol::mapi::Message& poItem, const std::string& psSubject,
                                 const std::string& psLocation, bool pbIgnoreSubject);
  ol::mapi::Message GetCorrAppForCnt(bool pbIsBirthday, const ol::Object& poCnt);

  SrvGlobals& g_;
  TagGroup app_tags_, task_tags_, org_tags_;
};

}  // namespace tov
