// The command-line parser: nested commands, persistent and local flags with
// long and one-letter forms, required flags, generated help, usage and shell
// completion.
//
// Commands are records that live for the whole process (static objects in
// each command group's source file); a parent does not own its children.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "robot-libs/utils/error.h"

namespace tallowin::command {

// The call context handed to every handler. The entry runs the root with the
// empty background context: no deadline, no cancellation, no values.
struct Context {};

class Command;

// A plain handler ends the process itself on failure (tallowin::Fatal).
using Handler = std::function<void(Command& cmd, const std::vector<std::string>& args)>;
// An error-returning handler hands its error back to the parser.
using ErrorHandler = std::function<Error(Command& cmd, const std::vector<std::string>& args)>;

enum class FlagKind { kString, kBool, kInt, kInt32, kFloat, kFloat32, kStringList };

struct Flag {
  std::string name;       // long form, without "--"
  std::string shorthand;  // one-letter form, without "-"; may be empty
  std::string usage;
  FlagKind kind = FlagKind::kString;
  std::string default_text;  // the default as shown in help
  bool changed = false;      // set on the command line
  bool required = false;
  // Storage owned by the caller (std::string*, bool*, int64_t*, int32_t*,
  // double*, float*, std::vector<std::string>*). Several flags may share one
  // storage of their kind.
  void* target = nullptr;
};

// A set of flags (a command's local or persistent flags).
class FlagSet {
 public:
  void String(std::string* p, const std::string& name, const std::string& shorthand, const std::string& value,
              const std::string& usage);
  void Bool(bool* p, const std::string& name, const std::string& shorthand, bool value, const std::string& usage);
  void Int(int64_t* p, const std::string& name, const std::string& shorthand, int64_t value, const std::string& usage);
  // A value that does not fit into 32 bits is refused like any bad value.
  void Int32(int32_t* p, const std::string& name, const std::string& shorthand, int32_t value,
             const std::string& usage);
  void Float(double* p, const std::string& name, const std::string& shorthand, double value, const std::string& usage);
  void Float32(float* p, const std::string& name, const std::string& shorthand, float value, const std::string& usage);
  // A list flag: comma-separated values; repeats accumulate. The first use on
  // the command line replaces the default.
  void StringList(std::vector<std::string>* p, const std::string& name, const std::string& shorthand,
                  const std::vector<std::string>& value, const std::string& usage);

  Flag* Lookup(const std::string& name);
  Flag* LookupShorthand(const std::string& shorthand);
  // Marks a declared flag required; false when no flag has that name.
  bool MarkRequired(const std::string& name);
  // Flags in declaration order.
  std::vector<Flag*> All();

 private:
  std::vector<std::unique_ptr<Flag>> flags_;
};

class Command {
 public:
  Command(std::string use, std::string short_text, std::string long_text = "");
  // Leaves its parent and lets its children go.
  ~Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  std::string Use;
  std::string Short;
  std::string Long;
  Handler handler;             // plain handler
  ErrorHandler error_handler;  // error-returning handler (takes precedence when both are set)

  // Attaches children; they keep their own identity and are listed sorted by
  // name.
  void AddCommand(Command* child);
  void AddCommand(std::initializer_list<Command*> children);
  void RemoveCommand(Command* child);

  std::string Name() const;  // first word of Use
  Command* Parent() const { return parent_; }
  bool HasSubCommands() const { return !children_.empty(); }
  bool Runnable() const { return static_cast<bool>(handler) || static_cast<bool>(error_handler); }
  // Children sorted by name.
  std::vector<Command*> Commands() const;
  // The names from the root down, joined by spaces ("tallowin-cli env set").
  std::string CommandPath() const;
  Command* Root();

  FlagSet& Flags() { return local_; }
  FlagSet& PersistentFlags() { return persistent_; }
  // Marks a local or persistent flag of this command required; false when
  // the command declares no flag of that name.
  bool MarkFlagRequired(const std::string& name);
  bool MarkPersistentFlagRequired(const std::string& name);

  // The flags that apply when this command runs: its local flags, its own
  // persistent flags and its ancestors' persistent flags (nearest first), one
  // per name.
  std::vector<Flag*> ApplicableFlags();
  // For help: this command's own flags (local and persistent) and the
  // persistent flags it inherits, each sorted by name.
  std::vector<Flag*> LocalFlags();
  std::vector<Flag*> InheritedFlags();

  // The usage line: the command path, the Use's words after the name and
  // " [flags]" when the command has flags.
  std::string UseLine();
  // Leaves " [flags]" out of the usage line.
  bool disable_flags_in_use_line = false;

  // The usage text ("Usage:\n  ...") and the full help text.
  std::string UsageString();
  std::string HelpString();

  // Writes a line to the command's error stream (standard error).
  void PrintErrLn(const std::string& text);
  // The command's streams; a command without its own uses its parent's.
  // Handlers write their results to OutOrStdout and read answers from
  // InOrStdin.
  std::ostream& OutOrStdout();
  std::ostream& ErrOrStderr();
  std::istream& InOrStdin();

  // Parses args (without the program name) from this command down, runs the
  // chosen command's handler and returns its error. Errors returned to the
  // parser are reported here ("Error: ..." and the usage text, or "Run '...
  // --help' for usage." for an unknown command) before being returned.
  // The default `help` and `completion` commands are added on first run.
  Error Execute(const std::vector<std::string>& args);

  // The context handed to handlers.
  const Context& context() const { return context_; }

  // Redirects the streams (for tests); default standard output, error and input.
  void SetOut(std::ostream* out) { out_ = out; }
  void SetErr(std::ostream* err) { err_ = err; }
  void SetIn(std::istream* in) { in_ = in; }

 private:
  friend class Parser;
  Command* parent_ = nullptr;
  std::vector<Command*> children_;
  FlagSet local_;
  FlagSet persistent_;
  Context context_;
  std::ostream* out_ = nullptr;
  std::ostream* err_ = nullptr;
  std::istream* in_ = nullptr;
  bool help_ = false;  // storage of the -h/--help flag
  // Commands the parser made itself (help, completion) and the one it
  // answers to for the shells' completion requests.
  std::vector<std::unique_ptr<Command>> owned_;
  Command* help_command_ = nullptr;
  bool no_file_completion_ = false;
  bool raw_args_ = false;  // flags are not parsed; the handler gets every word
  bool hidden_ = false;    // never listed nor offered
};

}  // namespace tallowin::command
