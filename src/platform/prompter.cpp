/*
 * Two Prompter implementations: ScriptedPrompter records each message in order and answers
 * questions from its queue of answers, then with defaultAnswer; ConsolePrompter prints tagged
 * lines to standard error and reads a y/n answer only from a terminal.
 */
#include "platform/prompter.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace orvane::platform {

void ScriptedPrompter::info(const std::string& text, const std::string& caption) {
  messages.push_back({Kind::Info, text, caption});
}

void ScriptedPrompter::warning(const std::string& text, const std::string& caption) {
  messages.push_back({Kind::Warning, text, caption});
}

bool ScriptedPrompter::question(const std::string& text, const std::string& caption) {
  messages.push_back({Kind::Question, text, caption});
  // Each scripted answer is used once, front first; once they run out, every question gets
  // defaultAnswer.
  if (answers.empty()) return defaultAnswer;
  bool a = answers.front();
  answers.pop_front();
  return a;
}

namespace {
void print(const char* tag, const std::string& text, const std::string& caption) {
  std::string flat;
  // Carriage returns are dropped so that "\r\n" texts print as plain line breaks.
  for (char c : text)
    if (c != '\r') flat.push_back(c);
  std::cerr << "[" << tag << "] " << (caption.empty() ? "" : caption + ": ") << flat << std::endl;
}
}  // namespace

void ConsolePrompter::info(const std::string& text, const std::string& caption) { print("info", text, caption); }

void ConsolePrompter::warning(const std::string& text, const std::string& caption) {
  print("warning", text, caption);
}

bool ConsolePrompter::question(const std::string& text, const std::string& caption) {
  print("question", text, caption);
  // Without a terminal nothing is read, so piped input is never consumed by a question.
  if (!isatty(STDIN_FILENO)) return defaultAnswer;
  std::cerr << "(y/n) " << std::flush;
  std::string line;
  // End of input gives defaultAnswer; otherwise only a line starting with y or Y is Yes, and an
  // empty line is No.
  if (!std::getline(std::cin, line)) return defaultAnswer;
  return !line.empty() && (line[0] == 'y' || line[0] == 'Y');
}

}  // namespace orvane::platform
