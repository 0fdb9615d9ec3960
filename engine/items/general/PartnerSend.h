// One item's message written for each of its partners. A partner whose data
// file or item file cannot be written is skipped (the protocol logs it once,
// naming the partner, the file and the error) and the others still get
// theirs; the writer then keeps its old mirrors and marks the item for the
// next inspection, which sends it again to every partner.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tov {

class SrvGlobals;
class clsComputer;

struct PartnerSendResult {
  std::string names;  // every partner tried, "PCB, PCC, "
  std::string last;   // the last header written, "" when none
  bool failed = false;
};

// pWriteItemFiles, when given, writes the message's companion files for the
// header path it is handed (the item file, a side file), before the header.
PartnerSendResult SendToPartners(
    SrvGlobals& g, const std::vector<std::shared_ptr<clsComputer>>& pcolComps,
    const std::string& psMsgType, const std::string& psMsgData,
    const std::function<void(const std::string& psHeaderPath)>& pWriteItemFiles = {});

}  // namespace tov
