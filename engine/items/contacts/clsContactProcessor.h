// The contact processor, as engine control and the message dispatch know
// it: the start-up makes the one instance when its item kind is monitored and
// the shutdown releases it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/ol/Mapi.h"

namespace tov {

class clsComputer;
namespace forms {
class Form;
}

class clsContactProcessor {
 public:
  virtual ~clsContactProcessor() = default;

  // Reads the message file itself; passes the import errors on.
  virtual void pmsgImportContact(const std::string& psMsgCode, const std::string& psFile,
                                 clsComputer& poComp) = 0;
  // Passes 887 and 888 on.
  virtual void pmsgStopContactSharing(const std::string& psMsgData, clsComputer& poComp) = 0;
  virtual void pmsgCNTASK(clsComputer& poComp, const std::string& psMsg) = 0;
  // Restores the one-off contacts of the synced contact folders to the
  // custom form, showing progress on the restore window. Not in this build:
  // 999.
  virtual void RestoreOneoffsContacts(std::shared_ptr<forms::Form>& /*pfrmAO*/,
                                      const std::string& /*psFrmName*/) {
    Raise(999, "clsContactProcessor", "RestoreOneoffsContacts is not available in this build");
  }

  // --- Data messages of new and changed items (peEventSource: 1 new, 2 changed), one
  // per target; pcolComps null: every partner the folder is synced with.
  // Raises 999 until the data-file writer is built.
  using PartnerComps = std::vector<std::shared_ptr<clsComputer>>;
  virtual void CreateCntDataFiles(const ol::Object& /*poItem*/, bool /*pbCreateDuplicate*/,
                                  int32_t /*peEventSource*/, const ol::mapi::Folder& /*poFld*/,
                                  const PartnerComps* /*pcolComps*/) {
    Raise(999, "clsContactProcessor", "CreateCntDataFiles is not available in this build");
  }
};

}  // namespace tov
