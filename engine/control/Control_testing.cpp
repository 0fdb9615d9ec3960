#include "engine/control/Control_testing.h"

namespace tov::testing {
namespace {

std::string Shown(const Variant& v) { return v.IsEmpty() ? "<empty>" : v.ToString(); }

}  // namespace

bool TestGlobals::DispatchAddinCommand(const std::string& name, const Variant& p1,
                                       const Variant& p2, const Variant& p3, const Variant& p4) {
  if (!have_int) return false;
  dispatched.push_back("cmd:" + name + "(" + Shown(p1) + "," + Shown(p2) + "," + Shown(p3) + "," +
                       Shown(p4) + ")");
  if (on_dispatch) on_dispatch(name);
  return true;
}

bool TestGlobals::DispatchManagerTimer(const std::string& name, const Variant& p1,
                                       const Variant& p2) {
  if (!have_manager) return false;
  dispatched.push_back(name + "(" + Shown(p1) + "," + Shown(p2) + ")");
  if (on_dispatch) on_dispatch(name);
  return true;
}

}  // namespace tov::testing
