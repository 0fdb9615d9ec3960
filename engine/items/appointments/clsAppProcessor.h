// The appointment and task processor: one object for the engine's run,
// made by the start-up when calendar or task folders are monitored and
// released at shutdown. So far it holds the helpers the wrapper, the
// data-file writer, the change detection and the importer share: cloning
// an item, computer prefixes, the past-item mark, a folder for an item, the
// recurrence log and the exception string.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/ol/Mapi.h"
#include "platform/ol/ObjectModel.h"

namespace tov {

class SrvGlobals;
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

  // --- Data messages of new and changed appointments and tasks
  // (peEventSource: 1 new, 2 changed), one per target; pcolComps null: every
  // partner the folder is synced with. Raises 999 until the data-file writer
  // is built.
  using PartnerComps = std::vector<std::shared_ptr<clsComputer>>;
  virtual void CreateAppDataFiles(const ol::Object& /*poItem*/, const ol::mapi::Folder& /*poFld*/,
                                  bool /*pbCreateDuplicate*/, int32_t /*peEventSource*/,
                                  const PartnerComps* /*pcolComps*/) {
    Raise(999, "clsAppProcessor", "CreateAppDataFiles is not available in this build");
  }
  // Deletes the calendar metadata record of the item ID, or queues the
  // statement while the database cannot be used; a failure is logged and
  // raised. Raises 999 until the metadata record is built.
  virtual void DelAppFromMetaData(const std::string& psID);

 private:
  void Log(const std::string& line) const;

  SrvGlobals& g_;
};

}  // namespace tov
