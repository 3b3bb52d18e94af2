// Scripted answers for the sweeps that fail allocations in turn (tests/modes/failing_new.h): what
// they record (the texts shown, the answers handed out) is the test's bookkeeping, not a failure
// point of the program.
#pragma once

#include <string>
#include <vector>

#include "platform/ScriptedPrompts.h"
#include "tests/modes/failing_new.h"

class TUncountedPrompts : public TScriptedPrompts {
 public:
  PromptAnswer message(const std::string& text, const std::string& caption, PromptButtons buttons,
                       PromptIcon icon) override {
    TUncountedAllocations uncounted;
    return TScriptedPrompts::message(text, caption, buttons, icon);
  }
  int choose(const std::string& text, const std::string& caption, const std::vector<std::string>& buttons) override {
    TUncountedAllocations uncounted;
    return TScriptedPrompts::choose(text, caption, buttons);
  }
  std::vector<std::string> openFiles(const std::string& caption, const std::string& filter, bool many) override {
    TUncountedAllocations uncounted;
    return TScriptedPrompts::openFiles(caption, filter, many);
  }
  std::string saveFile(const std::string& caption, const std::string& filter, const std::string& name) override {
    TUncountedAllocations uncounted;
    return TScriptedPrompts::saveFile(caption, filter, name);
  }
  // The messages told, without the questions of choose().
  std::vector<std::string> messages() const {
    std::vector<std::string> r;
    for (const Shown& s : shown)
      if (s.kind == "message") r.push_back(s.text);
    return r;
  }
};
