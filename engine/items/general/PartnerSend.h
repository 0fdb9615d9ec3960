// One item's message written for each of its partners. A partner whose data
// file or item file cannot be written is skipped (the protocol logs it once,
// naming the partner, the file and the error) and the others still get
// theirs; the writer then keeps its old mirrors and marks the item for the
// next inspection, which sends it again to every partner.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ol/Mapi.h"

namespace tov {

class SrvGlobals;
class clsComputer;
class clsFolderMonitor;

struct PartnerSendResult {
  std::string names;  // every partner tried, "PCB, PCC, "
  std::string last;   // the last header written, "" when none
  bool failed = false;
  // The protocol's count of waiting messages before these: for
  // AfterFilesInPlace.
  uint64_t since = 0;
};

// pWriteItemFiles, when given, writes the message's companion files for the
// header path it is handed (the item file, a side file), before the header.
// pbMayWait: the writer saves its marks through AfterFilesInPlace, so the
// messages may wait for an open send batch.
PartnerSendResult SendToPartners(
    SrvGlobals& g, const std::vector<std::shared_ptr<clsComputer>>& pcolComps,
    const std::string& psMsgType, const std::string& psMsgData,
    const std::function<void(const std::string& psHeaderPath)>& pWriteItemFiles = {},
    bool pbMayWait = false);

// The partners of one sending: those named for it, else every computer the
// folder is synced with.
std::vector<std::shared_ptr<clsComputer>> PartnersOf(
    SrvGlobals& g, clsFolderMonitor& fldmon, const ol::mapi::Folder& poFld,
    const std::vector<std::shared_ptr<clsComputer>>* pcolNamed);

// Whether an item of a contacts folder goes out from it: not from a folder
// that is not synced, nor from one read-only here, which stamps the item so
// that it is not offered again. psWho begins the log lines.
bool GoesOutFromFolder(SrvGlobals& g, clsFolderMonitor& fldmon, const ol::mapi::Folder& poFld,
                       const ol::mapi::Message& poItem, bool pbIsSynced, const std::string& psWho);

}  // namespace tov
