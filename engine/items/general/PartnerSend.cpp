#include "engine/items/general/PartnerSend.h"

#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/protocol/clsProtocolProc.h"
#include "platform/core/Error.h"

namespace tov {

PartnerSendResult SendToPartners(
    SrvGlobals& g, const std::vector<std::shared_ptr<clsComputer>>& pcolComps,
    const std::string& psMsgType, const std::string& psMsgData,
    const std::function<void(const std::string& psHeaderPath)>& pWriteItemFiles) {
  if (!g.goProtProc) Raise(91, "SendToPartners", "no protocol processor");
  const auto prot = g.goProtProc;
  PartnerSendResult result;
  for (const auto& comp : pcolComps) {
    if (!comp) continue;
    result.names += comp->Name() + ", ";
    const std::string path = prot->CreateMsg(psMsgType, psMsgData, *comp, pWriteItemFiles);
    if (path.empty()) {
      result.failed = true;
      continue;
    }
    result.last = path;
  }
  return result;
}

}  // namespace tov
