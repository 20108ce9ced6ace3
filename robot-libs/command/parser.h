// Internals of the command-line parser shared by its source files.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "robot-libs/command/command.h"

namespace tallowin::command {

class Parser {
 public:
  // Walks the non-flag words from c down to the command they name; rest
  // gets the words left for that command (its flags and arguments). An
  // unknown word right under the root is an error.
  static Command* Find(Command* c, const std::vector<std::string>& args, std::vector<std::string>* rest, Error* err);

  // Parses the flags of c out of args; the other words go to positional.
  // In lenient mode bad words are skipped instead of failing (completion
  // reads half-typed command lines). dash is set when "--" ended the flags;
  // wants_value when the last word is a flag still waiting for its value.
  static Error ParseFlags(Command* c, const std::vector<std::string>& args, std::vector<std::string>* positional,
                          bool lenient = false, bool* dash = nullptr, bool* wants_value = nullptr);

  // Declares -h/--help on c unless it has one.
  static void InitHelpFlag(Command* c);
  // Listed among a parent's available commands: runnable or with available
  // subcommands, and not the parser's own help command.
  static bool IsAvailable(const Command* c);
  static bool HasAvailableSubCommands(const Command* c);
  static bool IsHelpCommand(const Command* c);
  static bool IsHidden(const Command* c) { return c->hidden_; }
  static bool NoFileCompletion(const Command* c) { return c->no_file_completion_; }

  // The default `help` and `completion` commands (completion.cc), added to
  // a root that has subcommands.
  static void AddDefaultCommands(Command* root);
  // The hidden command the completion scripts call back.
  static std::unique_ptr<Command> MakeCompleteCommand();

  static void Own(Command* parent, std::unique_ptr<Command> child) { parent->owned_.push_back(std::move(child)); }
  static void SetHelpCommand(Command* root, Command* help) { root->help_command_ = help; }
  static void SetNoFileCompletion(Command* c) { c->no_file_completion_ = true; }
  static void SetRawArgs(Command* c) { c->raw_args_ = true; }
  static void SetHidden(Command* c) { c->hidden_ = true; }
};

// Flag storage access shared by parsing and help.
Error SetFlagValue(Flag* f, const std::string& value);
// Whether the flag needs no value after its name (bool flags).
inline bool TakesNoValue(const Flag* f) { return f->kind == FlagKind::kBool; }

}  // namespace tallowin::command
