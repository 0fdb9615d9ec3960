// The engine's tool windows on this computer PC1 with its monitored
// folders and the partners PC2 and PC3: folders synced with PC2, the
// folders' hidden values read directly, the option password answered, and
// the list rows found by the folder names they show.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/control/EngineServices.h"
#include "engine/folders/MonitorWorld_testing.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/protocol/clsProtocolProc.h"
#include "platform/forms/Forms_testing.h"
#include "platform/forms/ListBox.h"

namespace tov::testing {

// Answers the option password as told, without a person.
class AnsweringPsw : public forms::Form, public OptionPasswordWindow {
 public:
  AnsweringPsw(SrvGlobals& g, bool ok)
      : Form(g.machine().Service<forms::Ui>(), "frmPsw", {.at = {0, 0, 3000, 1500}}), ok_(ok) {}
  forms::Form& Window() override { return *this; }
  void IsInitialPsw(bool) override {}
  void FormCaption(const std::string&) override {}
  void Explain(const std::string& value) override { explained = value; }
  bool IsPswOk() const override { return ok_; }
  const std::string& Password() const override { return explained; }
  std::string explained;

 private:
  bool ok_;
};

class ToolWorld : public MonitorWorld {
 protected:
  // The partners on a LAN server folder, client-server.
  ToolWorld() {
    g().gbCSmode = true;
    g().geConnectMode = 0;
    g().gbNoComps = false;
    g().gbInitReady = true;
    g().gbLocalModeLAN = false;
    g().compIDthis = "L000";
    g().goManager = services_->NewManager(g());
    g().goProtProc = std::make_shared<clsProtocolProc>(g());
    for (const auto& comp : {pc2_, pc3_}) {
      comp->ConnectMode(0);
      comp->SavePathLAN("C:\\Temp\\Out\\" + comp->Name());
      std::filesystem::create_directories(tmp_.path() / "PC1/C/Temp/Out" / comp->Name());
    }
  }
  // Every line of the messages written for the partner.
  std::vector<std::string> Sent(const std::string& name) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(tmp_.path() / "PC1/C/Temp/Out" / name))
      for (const auto& line :
           ReadLines(pc_, "C:\\Temp\\Out\\" + name + "\\" + e.path().filename().string(), false))
        out.push_back(line);
    return out;
  }
  // The folder's one wrapper (made when it has none), synced with PC2
  // under the folder ID.
  std::shared_ptr<clsFolder> Synced(const ol::mapi::Folder& f, const std::string& id) {
    auto w = mon().GetFldWrapper(f, false);
    if (!w) w = FolderMonitorTesting::Wrap(mon(), f);
    w->folderID(id);
    w->MarkSyncedWithComp(*pc2_, false);
    return w;
  }
  static std::string Hidden(const ol::mapi::Folder& f, const std::string& subject) {
    const auto item = f.HiddenItems().Item(subject);
    return item.IsNothing() ? "<none>" : item.Body();
  }
  void PutHidden(const ol::mapi::Folder& f, const std::string& subject, const std::string& body) {
    w_.NewHidden(f, subject).Set("Body", body).Save();
  }
  // Each question for the option password is answered so, and counted.
  void Password(bool ok) {
    g().settings.AdminPswSet = true;
    services_->new_psw_window = [this, ok](SrvGlobals& gl) {
      ++psw_asked_;
      auto w = std::make_shared<AnsweringPsw>(gl, ok);
      ui_.On("frmPsw").Close();
      if (!ok) ui_.On("frmMessage").Click("cmdOk");  // the refusal told
      return w;
    };
  }
  // The row of the list whose text holds the name; -1 when none does.
  static int32_t RowOf(forms::Form& form, const std::string& list, const std::string& name) {
    auto* box = dynamic_cast<forms::ListBox*>(form.FindControl(list));
    if (!box) return -1;
    for (int32_t i = 0; i < box->ListCount(); ++i) {
      if (box->List(i).find(name) != std::string::npos) return i;
    }
    return -1;
  }
  // A step ticking (or clicking) the row that shows the folder name.
  static std::function<bool(forms::Form&)> TickRow(const std::string& list,
                                                   const std::string& name) {
    return [list, name](forms::Form& form) {
      auto* box = dynamic_cast<forms::ListBox*>(form.FindControl(list));
      const int32_t row = RowOf(form, list, name);
      return box && row >= 0 && box->UserSelect(row);
    };
  }
  // Shows the window and runs the machine until it is closed.
  template <typename W>
  std::shared_ptr<W> Run(std::shared_ptr<W> w) {
    w->Show();
    while (w->IsShown()) {
      pc_.loop().DoEvents();
      pc_.loop().Sleep(50);
    }
    return w;
  }

  int psw_asked_ = 0;
};

}  // namespace tov::testing
