// The contact processor: one object for the engine's run, made by the
// start-up when contact folders are monitored and released at shutdown. So
// far it sends a contact for the folder monitor, and holds what the contact
// wrapper needs of it: the mirrors of a contact as sent or received, the
// attachment signature, and the calendar entries of birthdays and
// anniversaries. Received contact messages wait: their members raise 999
// until the contact importer is built.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/ol/Mapi.h"

namespace tov {

class SrvGlobals;
class clsComputer;
class MirrorWriter;
namespace forms {
class Form;
}

class clsContactProcessor {
 public:
  explicit clsContactProcessor(SrvGlobals& g) : g_(g) {}
  virtual ~clsContactProcessor() = default;
  clsContactProcessor(const clsContactProcessor&) = delete;
  clsContactProcessor& operator=(const clsContactProcessor&) = delete;

  // Reads the message file itself; passes the import errors on.
  virtual void pmsgImportContact(const std::string& psMsgCode, const std::string& psFile,
                                 clsComputer& poComp);
  // Passes 887 and 888 on.
  virtual void pmsgStopContactSharing(const std::string& psMsgData, clsComputer& poComp);
  virtual void pmsgCNTASK(clsComputer& poComp, const std::string& psMsg);
  // Restores the one-off contacts of the synced contact folders to the
  // custom form, showing progress on the restore window.
  virtual void RestoreOneoffsContacts(std::shared_ptr<forms::Form>& pfrmAO,
                                      const std::string& psFrmName);

  // --- Data messages of a contact, one per target, through a fresh wrapper
  // (peEventSource: 1 new, 2 changed, 6 merged, 9 copied by a compare);
  // pcolComps null: every partner the folder is synced with. Errors go to
  // the caller.
  using PartnerComps = std::vector<std::shared_ptr<clsComputer>>;
  virtual void CreateCntDataFiles(const ol::Object& poItem, bool pbCreateDuplicate,
                                  int32_t peEventSource, const ol::mapi::Folder& poFld,
                                  const PartnerComps* pcolComps);

  // --- Logical-ID search and its display text. The first contact with
  // these names, company and first e-mail address, "duplicateID" items
  // never; pbDuplicates becomes True when there is a second.
  virtual ol::Object FindCntOnLogicalID(const ol::mapi::Folder& poFld,
                                        const std::string& psFirstName,
                                        const std::string& psLastName, const std::string& psCompany,
                                        const std::string& psEmail, bool& pbDuplicates,
                                        bool pbNoKxSCid, bool pbRestrict);
  virtual std::string GetLogicalIDString(const std::string& psFirstName,
                                         const std::string& psLastName,
                                         const std::string& psCompanyName,
                                         const std::string& psEmail);

  // --- Mirrors: each synchronised field's value as sent or received, the
  // baseline of the next change test. Written unsaved, through poWriter
  // when given, for the caller's one save. A field without a value leaves
  // its mirror as it is. The first failure stops the run, is logged and
  // raised again; the mirrors written before it stay assigned.
  virtual void SetPropsInNamedProps(const ol::Object& poCnt, MirrorWriter* poWriter = nullptr);
  // Name, ";", size, ";" of each attachment but the contact picture, the
  // last one first. Raises what it meets.
  static std::string GetAttachmentStr(const ol::mapi::SafeContactItem& poSafeCnt);
  // Links, moves or deletes the calendar entry of the birthday (or the
  // anniversary) from the date before (text, "" for none) and the date now.
  // Failures go to the error handler.
  virtual void ProcessBdOrAnnChanges(bool pbIsBirthday, const ol::Object& poCnt,
                                     const std::string& psOldDate);

  // The folders (entry IDs) whose invalid folder ID the person was told of
  // in this run.
  std::set<std::string> InvalidFldIDsShown;

 protected:
  void Log(const std::string& line) const;
  SrvGlobals& g_;
};

}  // namespace tov
