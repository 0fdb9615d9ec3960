// The options page: the product line with the add-in's version, and the
// maker's logo and web address.
#pragma once

#include <cstdint>
#include <string>

#include "platform/forms/Containers.h"
#include "platform/forms/Controls.h"
#include "platform/forms/UserControl.h"
#include "platform/ol/PropertyPage.h"

namespace tov::os {
class Machine;
}

namespace tov::proppages {

inline constexpr const char* kOptionsClsid = "{6B1D0C52-8E0F-4C3A-9F58-2B7E4D1A6C02}";
inline constexpr const char* kOptionsProgId = "TovimerProOCX.ctlQuenbyOptions";
inline constexpr int32_t kOptionsWidth = 7395;
inline constexpr int32_t kOptionsHeight = 5730;

class ctlQuenbyOptions : public forms::UserControl, public ol::PropertyPage {
 public:
  // Initialize; a failure is logged and the library's hold let go.
  ctlQuenbyOptions(forms::Form& sheet, const forms::Rect& at);

  void Apply() override {}
  bool Dirty() override;
  void GetPageInfo(std::string& HelpFile, int32_t& HelpContext) override;

  forms::Image Image2;
  forms::Label lblVersion;
  forms::Label lblVersionInfo;
  forms::Label lblCompany;
  forms::Image Image1;
  forms::Label lblWebsite;

 protected:
  void UserControl_Terminate() override;

 private:
  os::Machine& machine_;
  bool mbChanges = false;
  bool held_ = false;
};

}  // namespace tov::proppages
