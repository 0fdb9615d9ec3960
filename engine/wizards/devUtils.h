// Developer aids of the connection wizard and the partner classes.
#pragma once

#include <memory>
#include <vector>

namespace tov {

class SrvGlobals;
class clsComputer;

namespace devUtils {

// One block per partner in the main log: name, ID, connection mode and every
// folder it is written to and read from, with the current ones.
void LogComputers(SrvGlobals& g, const std::vector<std::shared_ptr<clsComputer>>& pcolComputers);

}  // namespace devUtils
}  // namespace tov
