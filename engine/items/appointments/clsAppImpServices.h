// What the appointment importer needs of the item helpers, the appointment
// processor and the folder monitor. `AppImportMembers` hands them to the
// real members; tests give the ones they watch small bodies of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ol/Mapi.h"
#include "platform/ol/ObjectModel.h"

namespace tov {

class SrvGlobals;
class clsAppProcessor;
class clsComputer;
class clsFolderMonitor;

class AppImportServices {
 public:
  virtual ~AppImportServices() = default;

  // Item helpers.
  // Rebuilds the item's contact links from the header's links.
  virtual void ImportLinks(const ol::Object& poItem, const std::string& psLinks) = 0;
  virtual std::string GetLinksNamedProp(const ol::Object& poItem) = 0;
  // Flag and reminder lines, with their mirrors.
  virtual void UpdFlagInfo(const ol::Object& poItem, const std::string& psKey,
                           const std::string& psValue) = 0;
  virtual void UpdReminderFields(const ol::Object& poItem, const std::string& psKey,
                                 const std::string& psValue) = 0;
  virtual void DisableReminders(const ol::Object& poItem) = 0;
  // False: the user keeps this computer's body. pbResend: send the item
  // back after the save.
  virtual bool CheckBody(const std::string& psBodyLMT, const ol::mapi::SafeAppointmentItem& poOld,
                         const ol::mapi::SafeAppointmentItem& poNew, clsComputer& poComp,
                         bool& pbResend) = 0;

  // Appointment processor.
  virtual void SetPropsInNamedProps(const ol::Object& poItem, bool pbIsTask) = 0;
  virtual int32_t GetAppLabelColor(const ol::Object& poItem) = 0;
  virtual void SetLabelColor(const ol::Object& poItem, int32_t plColor) = 0;
  // An item of the folder without item ID that has this logical ID;
  // nothing when none.
  virtual ol::mapi::Message FindAppOnLogicalID(const ol::mapi::Folder& poFld,
                                               const std::string& psStart, const std::string& psEnd,
                                               const std::string& psLocation,
                                               const std::string& psSubject) = 0;
  virtual ol::mapi::Message FindTaskOnLogicalID(const ol::mapi::Folder& poFld,
                                                const std::string& psStart,
                                                const std::string& psEnd,
                                                const std::string& psStatus,
                                                const std::string& psSubject) = 0;
  virtual void SetAppIdInCnt(const ol::Object& poItem, const std::string& psItemID) = 0;

  // --- Logical-ID matching and duplicate questions.
  // The first item of the folder with the logical ID, whatever its item ID
  // (never a "duplicateID" one); pbSeveral is set when a second matches.
  virtual ol::mapi::Message FindAppTwin(const ol::mapi::Folder& poFld, const std::string& psStart,
                                        const std::string& psEnd, const std::string& psLocation,
                                        const std::string& psSubject, bool pbIgnoreSubject,
                                        bool& pbSeveral) = 0;
  virtual ol::mapi::Message FindTaskTwin(const ol::mapi::Folder& poFld, const std::string& psStart,
                                         const std::string& psEnd, const std::string& psStatus,
                                         const std::string& psSubject, bool& pbSeveral) = 0;
  virtual ol::mapi::Message FindAppOnOrgLogicalID(const ol::mapi::Folder& poFld,
                                                  const std::string& psOrgLogicalID,
                                                  bool& pbSeveral) = 0;
  virtual bool IsBirthdayOrAnniv(const ol::Object& poApp) = 0;
  virtual void GetGMTstartEndTimes(const ol::Object& poApp, std::string& psStartGMT,
                                   std::string& psEndGMT) = 0;
  virtual void GetGMTstartdueDates(const ol::Object& poTask, std::string& psStartGMT,
                                   std::string& psDueGMT) = 0;
  virtual std::string GetAppLogicalIDString(const std::string& psStartGMT,
                                            const std::string& psEndGMT,
                                            const std::string& psLocation,
                                            const std::string& psSubject) = 0;
  virtual std::string GetTaskLogicalIDString(const std::string& psStartGMT,
                                             const std::string& psDueGMT,
                                             const std::string& psStatus,
                                             const std::string& psSubject) = 0;
  // --- End of logical-ID matching and duplicate questions.

  // Item change detection.
  // An update for an item missing here: pbDelFiles false keeps the message.
  virtual void HandleItemNotFound(const ol::mapi::Folder& poFld, const std::string& psLMT,
                                  const std::string& psItemID, bool& pbDelFiles,
                                  const std::string& psProc) = 0;
  virtual void CreateItemChangedMsg(const ol::mapi::Message& poItem, const ol::mapi::Folder& poFld) = 0;
};

// The production helpers: the item helpers, the appointment processor that
// runs the import (null: the engine's) and the engine's folder monitor.
class AppImportMembers : public AppImportServices {
 public:
  explicit AppImportMembers(SrvGlobals& g, clsAppProcessor* poProc = nullptr)
      : g_(g), proc_(poProc) {}

  void ImportLinks(const ol::Object& poItem, const std::string& psLinks) override;
  std::string GetLinksNamedProp(const ol::Object& poItem) override;
  void UpdFlagInfo(const ol::Object& poItem, const std::string& psKey,
                   const std::string& psValue) override;
  void UpdReminderFields(const ol::Object& poItem, const std::string& psKey,
                         const std::string& psValue) override;
  void DisableReminders(const ol::Object& poItem) override;
  bool CheckBody(const std::string& psBodyLMT, const ol::mapi::SafeAppointmentItem& poOld,
                 const ol::mapi::SafeAppointmentItem& poNew, clsComputer& poComp,
                 bool& pbResend) override;

  void SetPropsInNamedProps(const ol::Object& poItem, bool pbIsTask) override;
  int32_t GetAppLabelColor(const ol::Object& poItem) override;
  void SetLabelColor(const ol::Object& poItem, int32_t plColor) override;
  ol::mapi::Message FindAppOnLogicalID(const ol::mapi::Folder& poFld, const std::string& psStart,
                                       const std::string& psEnd, const std::string& psLocation,
                                       const std::string& psSubject) override;
  ol::mapi::Message FindTaskOnLogicalID(const ol::mapi::Folder& poFld, const std::string& psStart,
                                        const std::string& psEnd, const std::string& psStatus,
                                        const std::string& psSubject) override;
  void SetAppIdInCnt(const ol::Object& poItem, const std::string& psItemID) override;

  // --- Logical-ID matching and duplicate questions.
  ol::mapi::Message FindAppTwin(const ol::mapi::Folder& poFld, const std::string& psStart,
                                const std::string& psEnd, const std::string& psLocation,
                                const std::string& psSubject, bool pbIgnoreSubject,
                                bool& pbSeveral) override;
  ol::mapi::Message FindTaskTwin(const ol::mapi::Folder& poFld, const std::string& psStart,
                                 const std::string& psEnd, const std::string& psStatus,
                                 const std::string& psSubject, bool& pbSeveral) override;
  ol::mapi::Message FindAppOnOrgLogicalID(const ol::mapi::Folder& poFld,
                                          const std::string& psOrgLogicalID,
                                          bool& pbSeveral) override;
  bool IsBirthdayOrAnniv(const ol::Object& poApp) override;
  void GetGMTstartEndTimes(const ol::Object& poApp, std::string& psStartGMT,
                           std::string& psEndGMT) override;
  void GetGMTstartdueDates(const ol::Object& poTask, std::string& psStartGMT,
                           std::string& psDueGMT) override;
  std::string GetAppLogicalIDString(const std::string& psStartGMT, const std::string& psEndGMT,
                                    const std::string& psLocation,
                                    const std::string& psSubject) override;
  std::string GetTaskLogicalIDString(const std::string& psStartGMT, const std::string& psDueGMT,
                                     const std::string& psStatus,
                                     const std::string& psSubject) override;
  // --- End of logical-ID matching and duplicate questions.

  void HandleItemNotFound(const ol::mapi::Folder& poFld, const std::string& psLMT,
                          const std::string& psItemID, bool& pbDelFiles,
                          const std::string& psProc) override;
  void CreateItemChangedMsg(const ol::mapi::Message& poItem,
                            const ol::mapi::Folder& poFld) override;

 private:
  // 91 when neither the import nor the engine has an appointment processor.
  clsAppProcessor& Proc() const;
  // 91 when the engine has no folder monitor.
  clsFolderMonitor& FldMon() const;

  SrvGlobals& g_;
  clsAppProcessor* proc_;
};

}  // namespace tov
