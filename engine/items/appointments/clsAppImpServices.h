// What the appointment importer needs of the item helpers and of the
// appointment processor that this build does not hold yet. Each raises 999
// "<name> is not available in this build"; tests give them bodies.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ol/Mapi.h"
#include "platform/ol/ObjectModel.h"

namespace tov {

class clsComputer;

class AppImportServices {
 public:
  virtual ~AppImportServices() = default;

  // Item helpers.
  // Rebuilds the item's contact links from the header's links.
  virtual void ImportLinks(const ol::Object& poItem, const std::string& psLinks);
  virtual std::string GetLinksNamedProp(const ol::Object& poItem);
  // Flag and reminder lines, with their mirrors.
  virtual void UpdFlagInfo(const ol::Object& poItem, const std::string& psKey,
                           const std::string& psValue);
  virtual void UpdReminderFields(const ol::Object& poItem, const std::string& psKey,
                                 const std::string& psValue);
  virtual void DisableReminders(const ol::Object& poItem);
  // False: the user keeps this computer's body. pbResend: send the item
  // back after the save.
  virtual bool CheckBody(const std::string& psBodyLMT, const ol::mapi::SafeAppointmentItem& poOld,
                         const ol::mapi::SafeAppointmentItem& poNew, clsComputer& poComp,
                         bool& pbResend);

  // Appointment processor.
  virtual void SetPropsInNamedProps(const ol::Object& poItem, bool pbIsTask);
  virtual int32_t GetAppLabelColor(const ol::Object& poItem);
  virtual void SetLabelColor(const ol::Object& poItem, int32_t plColor);
  // An item of the folder without item ID that has this logical ID;
  // nothing when none.
  virtual ol::mapi::Message FindAppOnLogicalID(const ol::mapi::Folder& poFld,
                                               const std::string& psStart, const std::string& psEnd,
                                               const std::string& psLocation,
                                               const std::string& psSubject);
  virtual ol::mapi::Message FindTaskOnLogicalID(const ol::mapi::Folder& poFld,
                                                const std::string& psStart,
                                                const std::string& psEnd,
                                                const std::string& psStatus,
                                                const std::string& psSubject);
  virtual void SetAppIdInCnt(const ol::Object& poItem, const std::string& psItemID);

  // Item change detection.
  // An update for an item missing here: pbDelFiles false keeps the message.
  virtual void HandleItemNotFound(const ol::mapi::Folder& poFld, const std::string& psLMT,
                                  const std::string& psItemID, bool& pbDelFiles,
                                  const std::string& psProc);
  virtual void CreateItemChangedMsg(const ol::mapi::Message& poItem, const ol::mapi::Folder& poFld);
};

}  // namespace tov
