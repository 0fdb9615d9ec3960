// The console through which a person drives the host: commands read line by
// line through the machine's loop (so the add-in, the engine and their
// timers go on while the person types), over the host's explorers, ribbon
// tab and menus, the inspector and the Inbox. It is only a view of the
// host's model. While it lives, message boxes are asked on it (the next
// line is the answer, Enter the default button); other forms take their
// declared unattended answer, as headless runs do.
#pragma once

#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/forms/Headless.h"
#include "platform/ol/Host.h"

namespace tov::ol {

class HostConsole {
 public:
  // input: a descriptor read without blocking; the output goes to out.
  // With boxes the console asks the message boxes; without, they stay with
  // the backend in place (real windows).
  HostConsole(Host& host, int input, std::FILE* out, bool boxes = true);
  ~HostConsole();
  HostConsole(const HostConsole&) = delete;
  HostConsole& operator=(const HostConsole&) = delete;

  // The person typed "quit": the host is to close.
  bool QuitAsked() const { return quit_; }
  // Carries out one typed line.
  void Execute(const std::string& line);
  // The program closes: a box or window waiting for a line takes the answer
  // nobody gives, and no further line is carried out.
  void Stop();

 private:
  class Input;
  class Boxes;
  class ItemsView;

  // The items' and folders' commands (new, set, list, ...); false for
  // another command.
  bool ItemCommand(const std::string& command, const std::string& rest);
  // The folder of that path in any store; nothing when none has it.
  MAPIFolder FolderByPath(const std::string& path) const;
  // One command's form and example, for help and a command typed bare.
  static std::string HelpOf(const std::string& command);

  // Reads what the descriptor holds now; complete lines go to the queue.
  void Read();
  // The next typed line, when one is there.
  std::optional<std::string> NextLine();
  // Posts the queued lines as commands; none while a box waits.
  void PostCommands();
  int32_t AskMsgBox(const forms::MsgBoxRequest& box);
  // The program's own message window asks as a box does; false for
  // other forms.
  bool AskForm(forms::Form& form);
  // nullopt: nobody answers, the window takes its unattended answer.
  void AnswerForm(const std::optional<std::string>& line);
  void FormClosed(const forms::Form& form);
  void Print(const std::string& text) const;

  void Explorers() const;
  void OpenOrShow(const std::string& path, bool open);
  void ActivateOrClose(const std::string& number, bool close);
  void PrintRibbon() const;
  void PrintMenu() const;
  void Click(const std::string& id_or_tag);
  void Inspect(const std::string& subject);
  void Mail(const std::string& subject);
  void PrintSheet() const;
  void OnSheet(const std::string& what);

  Host& host_;
  os::Machine& machine_;
  int input_;
  std::FILE* out_;
  os::LoopClient loop_;
  std::unique_ptr<Input> source_;
  std::unique_ptr<Boxes> boxes_;
  std::string partial_;
  std::deque<std::string> lines_;
  bool end_of_input_ = false;
  bool box_waiting_ = false;
  bool quit_ = false;
  bool stopping_ = false;
  // The message window waiting for its answer: the buttons and options
  // offered, by their captions.
  struct FormQuestion {
    forms::FormRef form;
    int64_t showing = 0;
    std::vector<std::string> choices;  // control names
    size_t default_choice = 0;
  };
  std::optional<FormQuestion> question_;
};

}  // namespace tov::ol
