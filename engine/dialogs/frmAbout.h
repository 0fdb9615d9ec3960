// The about box: product line, the engine's version, the maker's logo and
// web address, and the link to technical support. Modeless; the engine
// keeps one and brings it forward when asked again.
#pragma once

#include <string>

#include "platform/forms/Containers.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"

namespace tov {

class SrvGlobals;

class frmAbout : public forms::Form {
 public:
  explicit frmAbout(SrvGlobals& g);

  bool UserClosedDialog = false;

  forms::Label lblTovimer;
  forms::Label lblVersion;
  forms::Label lblVersionInfo;
  forms::Label lblCompany;
  forms::Image Image1;
  forms::Label lblWebsite;
  forms::Label lblTechSup;
  forms::Label lblTMbackup;
  forms::CommandButton cmdClose;

  // The address the support link opens: a stored "TechSupportURL" as it
  // stands when it names its scheme (http or https), else with "http://"
  // before it; without one, the maker's support page.
  std::string SupportAddress() const;

 protected:
  void Form_Load() override;
  void Form_Unload(bool& cancel) override;

 private:
  SrvGlobals& g_;
};

}  // namespace tov
