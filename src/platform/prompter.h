#pragma once
#include <deque>
#include <string>
#include <vector>

namespace orvane::platform {

// Message boxes. Texts are UTF-8 (the fixed Chinese texts of the system).
class Prompter {
 public:
  virtual ~Prompter() = default;
  virtual void info(const std::string& text, const std::string& caption) = 0;
  virtual void warning(const std::string& text, const std::string& caption) = 0;
  // True for Yes, false for No.
  virtual bool question(const std::string& text, const std::string& caption) = 0;
};

// Records every message and answers questions from a script (then with `defaultAnswer`).
class ScriptedPrompter : public Prompter {
 public:
  enum class Kind { Info, Warning, Question };
  struct Message {
    Kind kind;
    std::string text;
    std::string caption;
  };

  void info(const std::string& text, const std::string& caption) override;
  void warning(const std::string& text, const std::string& caption) override;
  bool question(const std::string& text, const std::string& caption) override;

  std::deque<bool> answers;
  bool defaultAnswer = true;
  std::vector<Message> messages;
};

// Writes messages to standard error; questions are answered from standard input when it is
// a terminal, else with `defaultAnswer`.
class ConsolePrompter : public Prompter {
 public:
  void info(const std::string& text, const std::string& caption) override;
  void warning(const std::string& text, const std::string& caption) override;
  bool question(const std::string& text, const std::string& caption) override;
  bool defaultAnswer = true;
};

}  // namespace orvane::platform
