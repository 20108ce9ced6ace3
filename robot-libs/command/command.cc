/*
 * Runs a tree of commands from a list of words and builds their help texts. Execute lets
 * Parser::Find walk from the command down to the one the words name, then Parser::ParseFlags
 * writes the flag values through the pointers given at registration, and the handler gets the
 * remaining words. Find needs the flags of the command reached so far to tell flag values from
 * command names, so the help flag is added before words are examined. A FlagSet owns its flags,
 * while commands only point to each other and unlink themselves when destroyed. The changed mark
 * on a flag links parsing to the check for required flags.
 */
#include "robot-libs/command/command.h"

#include <algorithm>
#include <iostream>

#include "robot-libs/command/parser.h"
#include "robot-libs/command/values.h"

namespace tallowin::command {
namespace {

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }
bool Contains(const std::string& s, char c) { return s.find(c) != std::string::npos; }

std::string TrimRight(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}

std::string PadRight(const std::string& s, size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

// The first match wins, so the order of the list decides between flags of the same name.
Flag* FindByName(const std::vector<Flag*>& flags, const std::string& name) {
  for (Flag* f : flags) {
    if (f->name == name) return f;
  }
  return nullptr;
}
Flag* FindByShorthand(const std::vector<Flag*>& flags, const std::string& shorthand) {
  // Flags without a shorthand store an empty text, so an empty search would otherwise match the
  // first of them.
  if (shorthand.empty()) return nullptr;
  for (Flag* f : flags) {
    if (f->shorthand == shorthand) return f;
  }
  return nullptr;
}

// A name already in out keeps its flag, so callers append the sources in order of precedence.
void AppendUnique(std::vector<Flag*>& out, const std::vector<Flag*>& more) {
  for (Flag* f : more) {
    if (!FindByName(out, f->name)) out.push_back(f);
  }
}

void SortByName(std::vector<Flag*>& flags) {
  std::stable_sort(flags.begin(), flags.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
}

// The persistent flags of c's ancestors, nearest first, one per name.
std::vector<Flag*> ParentsPersistent(Command* c) {
  std::vector<Flag*> out;
  for (Command* p = c->Parent(); p != nullptr; p = p->Parent()) {
    AppendUnique(out, p->PersistentFlags().All());
  }
  return out;
}

// Whether the word after this flag word is the flag's value, for walking
// the words to a command before the flags are parsed.
bool SkipsNextWord(const std::string& s, const std::vector<Flag*>& flags) {
  // The value is already part of the word, as in --limit=5.
  if (Contains(s, '=')) return false;
  if (StartsWith(s, "--")) {
    Flag* f = FindByName(flags, s.substr(2));
    // An unknown flag is assumed to take a value, so the word after it is not mistaken for a
    // command name.
    return f == nullptr || !TakesNoValue(f);
  }
  // Only a lone letter such as -l is looked up; a longer word such as -l5 is taken to hold its
  // value itself.
  if (s.size() == 2 && s[0] == '-') {
    Flag* f = FindByShorthand(flags, s.substr(1));
    return f == nullptr || !TakesNoValue(f);
  }
  return false;
}

// Calls fn with the position of each word of args that is neither a flag
// nor a flag value, up to "--"; stops early when fn returns true.
template <typename F>
void VisitWords(const std::vector<std::string>& args, Command* c, F fn) {
  std::vector<Flag*> flags = c->ApplicableFlags();
  for (size_t pos = 0; pos < args.size(); pos++) {
    const std::string& s = args[pos];
    if (s == "--") return;
    // A lone "-" is passed over here too, although ParseFlags later keeps it as a positional
    // argument.
    if (StartsWith(s, "-")) {
      // If the flag is the last word, this steps past the end and the loop simply finishes.
      if (SkipsNextWord(s, flags)) pos++;
      continue;
    }
    if (fn(pos)) return;
  }
}

// The words of args that are neither flags nor flag values.
std::vector<std::string> StripFlags(const std::vector<std::string>& args, Command* c) {
  std::vector<std::string> words;
  VisitWords(args, c, [&](size_t pos) {
    // An empty word can never name a command, but it stays in the argument list, since this result
    // is only used to look for names.
    if (!args[pos].empty()) words.push_back(args[pos]);
    return false;
  });
  return words;
}

// args without the first word x that is neither a flag nor a flag value.
std::vector<std::string> ArgsMinusFirst(const std::vector<std::string>& args, const std::string& x, Command* c) {
  std::vector<std::string> out = args;
  // Walking with the flags known matters when a value equals the command name: in "--name run
  // run", with --name taking a value, the second "run" is removed.
  VisitWords(args, c, [&](size_t pos) {
    if (args[pos] != x) return false;
    // out matches args position by position until this one erase; returning true then ends the
    // walk, so no stale position is used.
    out.erase(out.begin() + static_cast<long>(pos));
    return true;
  });
  return out;
}

Command* FindChild(Command* c, const std::string& name) {
  // Commands() sorts stably, so of two children with the same name the one added first is found.
  for (Command* child : c->Commands()) {
    if (child->Name() == name) return child;
  }
  return nullptr;
}

// The flag's name as errors show it: "-l, --limit" or "--limit".
std::string FlagTitle(const Flag* f) {
  return f->shorthand.empty() ? "--" + f->name : "-" + f->shorthand + ", --" + f->name;
}

bool DefaultIsZero(const Flag* f) {
  // Compares the default as text, in the form the registration methods stored it; a zero default
  // is left out of the help.
  switch (f->kind) {
    case FlagKind::kString: return f->default_text.empty();
    case FlagKind::kBool: return f->default_text == "false";
    case FlagKind::kInt:
    case FlagKind::kInt32:
    case FlagKind::kFloat:
    case FlagKind::kFloat32: return f->default_text == "0";
    case FlagKind::kStringList: return f->default_text == "[]";
  }
  return false;
}

// The value placeholder shown after the flag and the usage text: a name in
// backquotes in the usage is taken as the placeholder, else the kind's name.
std::pair<std::string, std::string> UnquoteUsage(const Flag* f) {
  // "write to `file` now" gives the placeholder "file" and the usage "write to file now". With a
  // single backquote the text stays as it is and the kind's name is used.
  const std::string& usage = f->usage;
  size_t open = usage.find('`');
  if (open != std::string::npos) {
    size_t close = usage.find('`', open + 1);
    if (close != std::string::npos) {
      std::string name = usage.substr(open + 1, close - open - 1);
      return {name, usage.substr(0, open) + name + usage.substr(close + 1)};
    }
  }
  switch (f->kind) {
    case FlagKind::kString: return {"string", usage};
    // An empty placeholder: a switch is shown without a value after its name.
    case FlagKind::kBool: return {"", usage};
    case FlagKind::kInt: return {"int", usage};
    case FlagKind::kInt32: return {"int32", usage};
    case FlagKind::kFloat: return {"float", usage};
    case FlagKind::kFloat32: return {"float32", usage};
    case FlagKind::kStringList: return {"strings", usage};
  }
  return {"", usage};
}

// The aligned two-column listing of flags in help texts.
std::string FlagUsages(const std::vector<Flag*>& flags) {
  struct Line {
    std::string head, usage;
  };
  std::vector<Line> lines;
  size_t maxlen = 0;
  for (const Flag* f : flags) {
    Line line;
    // Six spaces take the place of "  -l, ", so the long names line up whether or not there is a
    // one-letter form.
    line.head = f->shorthand.empty() ? "      --" + f->name : "  -" + f->shorthand + ", --" + f->name;
    auto [varname, usage] = UnquoteUsage(f);
    if (!varname.empty()) line.head += " " + varname;
    // The width is known only after all heads are built, which is why the lines are collected
    // first and joined in a second loop.
    maxlen = std::max(maxlen, line.head.size());
    line.usage = usage;
    if (!DefaultIsZero(f)) {
      line.usage += f->kind == FlagKind::kString ? " (default " + values::Quote(f->default_text) + ")"
                                                 : " (default " + f->default_text + ")";
    }
    lines.push_back(std::move(line));
  }
  std::string out;
  for (const Line& line : lines) {
    // Usage texts of several lines keep their column.
    std::string usage;
    for (char c : line.usage) {
      usage += c;
      // Usage starts maxlen + 3 characters into the line: with a longest head of 20, a
      // continuation line gets 23 spaces.
      if (c == '\n') usage += std::string(maxlen + 3, ' ');
    }
    out += line.head + std::string(maxlen - line.head.size() + 3, ' ') + usage + "\n";
  }
  return out;
}

// A topic is a visible command that cannot run and whose children are all topics themselves. A
// childless one qualifies; a single runnable or hidden command below it rules it out.
bool IsAdditionalHelpTopic(const Command* c) {
  if (c->Runnable() || Parser::IsHidden(c)) return false;
  for (const Command* child : c->Commands()) {
    if (!IsAdditionalHelpTopic(child)) return false;
  }
  return true;
}

size_t NamePadding(const Command* c) {
  // The name column is at least 11 wide, and children that are not listed count towards it as
  // well.
  size_t pad = 11;
  for (const Command* child : c->Commands()) pad = std::max(pad, child->Name().size());
  return pad;
}

}  // namespace

// ---- flags ----

namespace {
// Stores a parsed value into the flag's storage; the parse error otherwise.
template <typename T>
Error Store(const Result<T>& v, void* target) {
  // T must be exactly the type the flag was registered with, because the void pointer carries
  // none. After a parse error the target keeps its old value.
  if (v.ok()) *static_cast<T*>(target) = *v;
  return v.error();
}
}  // namespace

Error SetFlagValue(Flag* f, const std::string& value) {
  Error err;
  switch (f->kind) {
    case FlagKind::kString: *static_cast<std::string*>(f->target) = value; break;
    case FlagKind::kBool: err = Store(values::ParseBool(value), f->target); break;
    case FlagKind::kInt: err = Store(values::ParseInt(value), f->target); break;
    case FlagKind::kInt32: err = Store(values::ParseInt32(value), f->target); break;
    case FlagKind::kFloat: err = Store(values::ParseFloat(value), f->target); break;
    case FlagKind::kFloat32: err = Store(values::ParseFloat32(value), f->target); break;
    case FlagKind::kStringList: {
      // The text is read completely before the list is touched. With the default [a], a first use
      // with b and a second with c leave [b, c].
      auto v = values::ReadList(value);
      if (v.ok()) {
        auto* list = static_cast<std::vector<std::string>*>(f->target);
        // The first use replaces the default; later ones add to it.
        if (!f->changed) list->clear();
        list->insert(list->end(), v->begin(), v->end());
      }
      err = v.error();
      break;
    }
  }
  if (err) {
    return Error("invalid argument " + values::Quote(value) + " for " + values::Quote(FlagTitle(f)) +
                 " flag: " + err.message());
  }
  // Set only after the value was stored: the check for required flags and the first-use rule for
  // lists both read it.
  f->changed = true;
  return Error();
}

// Like the other registration methods, this writes the default through p at once and keeps the
// pointer, so the variable must live as long as the flag is used. The default is also kept as text
// for the help. Names are not checked for duplicates; a lookup finds the one registered first.
void FlagSet::String(std::string* p, const std::string& name, const std::string& shorthand, const std::string& value,
                     const std::string& usage) {
  *p = value;
  flags_.push_back(std::make_unique<Flag>(Flag{name, shorthand, usage, FlagKind::kString, value, false, false, p}));
}

void FlagSet::Bool(bool* p, const std::string& name, const std::string& shorthand, bool value,
                   const std::string& usage) {
  *p = value;
  // DefaultIsZero compares with the text "false", so the spelling matters.
  flags_.push_back(
      std::make_unique<Flag>(Flag{name, shorthand, usage, FlagKind::kBool, value ? "true" : "false", false, false, p}));
}

void FlagSet::Int(int64_t* p, const std::string& name, const std::string& shorthand, int64_t value,
                  const std::string& usage) {
  *p = value;
  flags_.push_back(
      std::make_unique<Flag>(Flag{name, shorthand, usage, FlagKind::kInt, std::to_string(value), false, false, p}));
}

void FlagSet::Int32(int32_t* p, const std::string& name, const std::string& shorthand, int32_t value,
                    const std::string& usage) {
  *p = value;
  flags_.push_back(
      std::make_unique<Flag>(Flag{name, shorthand, usage, FlagKind::kInt32, std::to_string(value), false, false, p}));
}

void FlagSet::Float(double* p, const std::string& name, const std::string& shorthand, double value,
                    const std::string& usage) {
  *p = value;
  flags_.push_back(std::make_unique<Flag>(
      Flag{name, shorthand, usage, FlagKind::kFloat, values::FormatFloat(value), false, false, p}));
}

void FlagSet::Float32(float* p, const std::string& name, const std::string& shorthand, float value,
                      const std::string& usage) {
  *p = value;
  flags_.push_back(std::make_unique<Flag>(
      Flag{name, shorthand, usage, FlagKind::kFloat32, values::FormatFloat32(value), false, false, p}));
}

void FlagSet::StringList(std::vector<std::string>* p, const std::string& name, const std::string& shorthand,
                         const std::vector<std::string>& value, const std::string& usage) {
  *p = value;
  flags_.push_back(std::make_unique<Flag>(
      Flag{name, shorthand, usage, FlagKind::kStringList, values::FormatList(value), false, false, p}));
}

Flag* FlagSet::Lookup(const std::string& name) { return FindByName(All(), name); }

Flag* FlagSet::LookupShorthand(const std::string& shorthand) { return FindByShorthand(All(), shorthand); }

bool FlagSet::MarkRequired(const std::string& name) {
  Flag* f = Lookup(name);
  if (f == nullptr) return false;
  f->required = true;
  return true;
}

// The pointers are borrowed from the set. They stay good when more flags are registered, because
// each flag is a heap object of its own and only the vector of owners moves.
std::vector<Flag*> FlagSet::All() {
  std::vector<Flag*> out;
  out.reserve(flags_.size());
  for (auto& f : flags_) out.push_back(f.get());
  return out;
}

// ---- commands ----

Command::Command(std::string use, std::string short_text, std::string long_text)
    : Use(std::move(use)), Short(std::move(short_text)), Long(std::move(long_text)) {}

// Children are unlinked, not deleted, since a command does not own them. Unlinking in both
// directions allows parents and children to be destroyed in either order.
Command::~Command() {
  for (Command* child : children_) child->parent_ = nullptr;
  children_.clear();
  if (parent_ != nullptr) parent_->RemoveCommand(this);
}

void Command::AddCommand(Command* child) {
  if (child == nullptr || child == this) return;
  // A command has at most one parent, so adding it elsewhere moves it. Adding it again to the same
  // parent moves it to the end instead of listing it twice.
  if (child->parent_ != nullptr) child->parent_->RemoveCommand(child);
  child->parent_ = this;
  children_.push_back(child);
}

void Command::AddCommand(std::initializer_list<Command*> children) {
  for (Command* c : children) AddCommand(c);
}

void Command::RemoveCommand(Command* child) {
  auto it = std::find(children_.begin(), children_.end(), child);
  // Removing a command that is not a child does nothing, which Execute relies on when it detaches
  // the completion command a second time.
  if (it == children_.end()) return;
  children_.erase(it);
  child->parent_ = nullptr;
}

// "get [name]" gives "get"; without a space, find returns npos and the whole text is the name.
std::string Command::Name() const { return Use.substr(0, Use.find(' ')); }

std::vector<Command*> Command::Commands() const {
  // Sorting a copy keeps children_ in the order of adding and lets callers change the tree while
  // they go through the result.
  std::vector<Command*> out = children_;
  std::stable_sort(out.begin(), out.end(), [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  return out;
}

std::string Command::CommandPath() const { return parent_ == nullptr ? Name() : parent_->CommandPath() + " " + Name(); }

Command* Command::Root() {
  Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return c;
}

bool Command::MarkFlagRequired(const std::string& name) {
  // Stops at the first set that knows the name. If both do, the local flag is marked, which is
  // also the one ApplicableFlags keeps.
  return local_.MarkRequired(name) || persistent_.MarkRequired(name);
}

bool Command::MarkPersistentFlagRequired(const std::string& name) { return persistent_.MarkRequired(name); }

// Own local flags come first, then own persistent ones, then those of the ancestors from the
// nearest up, so a nearer flag hides a farther one of the same name. Parsing and the walk to a
// command both use this list.
std::vector<Flag*> Command::ApplicableFlags() {
  std::vector<Flag*> out;
  AppendUnique(out, local_.All());
  AppendUnique(out, persistent_.All());
  AppendUnique(out, ParentsPersistent(this));
  return out;
}

std::vector<Flag*> Command::LocalFlags() {
  std::vector<Flag*> out;
  AppendUnique(out, local_.All());
  AppendUnique(out, persistent_.All());
  SortByName(out);
  return out;
}

std::vector<Flag*> Command::InheritedFlags() {
  std::vector<Flag*> local = LocalFlags();
  std::vector<Flag*> out;
  for (Flag* f : ParentsPersistent(this)) {
    // A flag redefined on this command is already listed under its own flags, and parsing would
    // never reach the inherited one.
    if (!FindByName(local, f->name)) out.push_back(f);
  }
  SortByName(out);
  return out;
}

std::string Command::UseLine() {
  std::string use = Use;
  std::string line = parent_ == nullptr ? use : parent_->CommandPath() + " " + use;
  // A Use text that places "[flags]" itself does not get a second one.
  if (!disable_flags_in_use_line && !ApplicableFlags().empty() && line.find("[flags]") == std::string::npos) {
    line += " [flags]";
  }
  return line;
}

std::string Command::UsageString() {
  // Has to come first: the use line and the flag listing below read the flags, and without this
  // --help would be missing from both.
  Parser::InitHelpFlag(this);
  std::string s = "Usage:";
  bool subcommands = Parser::HasAvailableSubCommands(this);
  if (Runnable()) s += "\n  " + UseLine();
  if (subcommands) {
    s += "\n  " + CommandPath() + " [command]";
    s += "\n\nAvailable Commands:";
    size_t pad = NamePadding(this);
    for (Command* child : Commands()) {
      // IsAvailable turns down the parent's help command, so it is let in by its name.
      if (Parser::IsAvailable(child) || child->Name() == "help") {
        s += "\n  " + PadRight(child->Name(), pad) + " " + child->Short;
      }
    }
  }
  std::vector<Flag*> local = LocalFlags();
  if (!local.empty()) s += "\n\nFlags:\n" + TrimRight(FlagUsages(local));
  std::vector<Flag*> inherited = InheritedFlags();
  if (!inherited.empty()) s += "\n\nGlobal Flags:\n" + TrimRight(FlagUsages(inherited));
  std::vector<Command*> topics;
  for (Command* child : Commands()) {
    if (IsAdditionalHelpTopic(child)) topics.push_back(child);
  }
  if (!topics.empty()) {
    // Topics are shown with their full path, so the column is measured on paths and not on names
    // as above.
    size_t pad = 11;
    for (Command* child : Commands()) pad = std::max(pad, child->CommandPath().size());
    s += "\n\nAdditional help topics:";
    for (Command* t : topics) s += "\n  " + PadRight(t->CommandPath(), pad) + " " + t->Short;
  }
  if (subcommands) {
    s += "\n\nUse \"" + CommandPath() + " [command] --help\" for more information about a command.";
  }
  return s + "\n";
}

std::string Command::HelpString() {
  std::string text = TrimRight(Long.empty() ? Short : Long);
  std::string s = text.empty() ? "" : text + "\n\n";
  // A command that neither runs nor has subcommands shows its description alone.
  if (Runnable() || HasSubCommands()) s += UsageString();
  return s;
}

// One write for the line: standard error is unbuffered.
void Command::PrintErrLn(const std::string& text) { ErrOrStderr() << text + "\n"; }

// The nearest command with a stream of its own wins, so a stream set on the root serves the whole
// tree. ErrOrStderr and InOrStdin search the same way.
std::ostream& Command::OutOrStdout() {
  for (Command* c = this; c != nullptr; c = c->parent_) {
    if (c->out_ != nullptr) return *c->out_;
  }
  return std::cout;
}

std::ostream& Command::ErrOrStderr() {
  for (Command* c = this; c != nullptr; c = c->parent_) {
    if (c->err_ != nullptr) return *c->err_;
  }
  return std::cerr;
}

std::istream& Command::InOrStdin() {
  for (Command* c = this; c != nullptr; c = c->parent_) {
    if (c->in_ != nullptr) return *c->in_;
  }
  return std::cin;
}

// An error has already been printed when it is returned, so the caller only needs it for the
// outcome. Showing help counts as success.
Error Command::Execute(const std::vector<std::string>& args) {
  if (parent_ == nullptr) Parser::AddDefaultCommands(this);
  // The completion scripts' callback exists only while it is being run.
  std::unique_ptr<Command> complete = Parser::MakeCompleteCommand();
  // Attached before the search, since Find can only match commands that are in the tree.
  AddCommand(complete.get());
  std::vector<std::string> rest;
  Error err;
  Command* cmd = Parser::Find(this, args, &rest, &err);
  // Unless it was the command called, it leaves the tree again before anything is run or shown.
  if (cmd != complete.get()) RemoveCommand(complete.get());
  // Covers every way out, including an exception from a handler. Being declared after complete,
  // detach is destroyed first, while the command still exists.
  struct Detach {
    Command* parent;
    Command* child;
    ~Detach() { parent->RemoveCommand(child); }
  } detach{this, complete.get()};

  // Find returns a command even when it fails, so its streams and path can be used for the
  // message.
  if (err) {
    cmd->PrintErrLn("Error: " + err.message());
    cmd->ErrOrStderr() << "Run '" << cmd->CommandPath() << " --help' for usage.\n";
    return err;
  }

  // Runs the command: its flags, help, required flags, then the handler.
  // A command asked for its help, or a group run without subcommand, shows
  // its help instead.
  bool show_help = false;
  auto run = [&]() -> Error {
    Parser::InitHelpFlag(cmd);
    // Clears what an earlier Execute on the same tree may have left, or one --help would turn
    // later runs into help as well.
    cmd->help_ = false;
    std::vector<std::string> positional;
    // Such a command gets its words untouched, flags included, so --help among them is not acted
    // on here.
    if (cmd->raw_args_) {
      positional = rest;
    } else if (Error e = Parser::ParseFlags(cmd, rest, &positional)) {
      return e;
    }
    // Decided before the check for required flags, so --help works without them. A parse error
    // still comes first.
    if (cmd->help_ || !cmd->Runnable()) {
      show_help = true;
      return Error();
    }
    std::vector<Flag*> flags = cmd->ApplicableFlags();
    // Sorted so that the message names the missing flags in alphabetical order.
    SortByName(flags);
    std::string missing;
    for (Flag* f : flags) {
      // The separator closes one quote and opens the next: with a and b missing, the text a", "b
      // becomes "a", "b" inside the outer quotes of the message.
      if (f->required && !f->changed) missing += (missing.empty() ? "" : "\", \"") + f->name;
    }
    if (!missing.empty()) return Error("required flag(s) \"" + missing + "\" not set");
    // The handler that can report an error takes precedence; after the plain one the run always
    // counts as successful.
    if (cmd->error_handler) return cmd->error_handler(*cmd, positional);
    cmd->handler(*cmd, positional);
    return Error();
  };

  err = run();
  if (show_help) {
    // Help that was asked for goes to standard output, while the usage text after an error goes to
    // the error stream.
    cmd->OutOrStdout() << cmd->HelpString();
    return Error();
  }
  // Errors from flag parsing, missing flags and the handler itself all end here and are followed
  // by the usage text.
  if (err) {
    cmd->PrintErrLn("Error: " + err.message());
    cmd->ErrOrStderr() << cmd->UsageString() << "\n";
  }
  return err;
}

// ---- parser ----

Command* Parser::Find(Command* c, const std::vector<std::string>& args, std::vector<std::string>* rest, Error* err) {
  // Each round removes one command name and keeps the rest. For "--verbose session list x", with
  // --verbose a switch, the rounds take "session" and then "list", leaving "--verbose x" for the
  // command list.
  std::vector<std::string> inner = args;
  while (true) {
    // Without the help flag registered, --help would count as an unknown flag and swallow the word
    // after it, so "--help session" would not reach session.
    InitHelpFlag(c);
    // Worked out anew in each round, because a deeper command knows more flags and may split the
    // same words differently.
    std::vector<std::string> words = StripFlags(inner, c);
    if (words.empty()) break;
    Command* next = FindChild(c, words[0]);
    if (next == nullptr) break;
    inner = ArgsMinusFirst(inner, words[0], c);
    c = next;
  }
  *rest = inner;
  // Under the root, a word that names no command is an error; below, the
  // command gets it as an argument.
  if (c->parent_ == nullptr && c->HasSubCommands()) {
    std::vector<std::string> words = StripFlags(inner, c);
    if (!words.empty()) {
      *err = Error("unknown command " + values::Quote(words[0]) + " for " + values::Quote(c->CommandPath()));
    }
  }
  return c;
}

// Flags and positional arguments may be mixed in any order. With lenient set, errors are dropped
// and parsing goes on with the next word, so the result is always success. *dash and *wants_value
// are only ever set to true, so the caller must start them at false.
Error Parser::ParseFlags(Command* c, const std::vector<std::string>& args, std::vector<std::string>* positional,
                         bool lenient, bool* dash, bool* wants_value) {
  std::vector<Flag*> flags = c->ApplicableFlags();
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& s = args[i];
    // An empty word and a lone "-" are positional arguments.
    if (s.size() < 2 || s[0] != '-') {
      positional->push_back(s);
      continue;
    }
    Error err;
    if (s == "--") {
      // Everything after "--" is positional, even words that look like flags; the "--" itself is
      // dropped.
      positional->insert(positional->end(), args.begin() + static_cast<long>(i) + 1, args.end());
      if (dash) *dash = true;
      break;
    }
    if (s[1] == '-') {
      std::string name = s.substr(2);
      // name has at least one character, since "--" alone was handled above. This turns down forms
      // such as ---x and --=x.
      if (name[0] == '-' || name[0] == '=') {
        err = Error("bad flag syntax: " + Shown(s));
      } else {
        size_t eq = name.find('=');
        Flag* f = FindByName(flags, name.substr(0, eq));
        if (f == nullptr) {
          err = Error("unknown flag: --" + Shown(name.substr(0, eq)));
        } else if (eq != std::string::npos) {
          err = SetFlagValue(f, name.substr(eq + 1));
        } else if (TakesNoValue(f)) {
          // A switch does not look at the next word: "--force false" sets it and leaves "false" as
          // an argument, while "--force=false" clears it.
          err = SetFlagValue(f, "true");
        } else if (i + 1 < args.size()) {
          // The next word is taken whatever it looks like, so "--limit -5" works; the increment
          // keeps it from being parsed again.
          err = SetFlagValue(f, args[++i]);
        } else {
          if (wants_value) *wants_value = true;
          err = Error("flag needs an argument: " + Shown(s));
        }
      }
    } else {
      // One or more one-letter flags: -a, -abc, -lvalue, -l=value, -l value.
      std::string shorts = s.substr(1);
      // Takes one letter per round. With a as a switch and l taking a value, -al5 first sets a,
      // leaving "l5", and then gives l the value 5.
      while (!shorts.empty() && !err) {
        Flag* f = FindByShorthand(flags, shorts.substr(0, 1));
        if (f == nullptr) {
          err = Error("unknown shorthand flag: " + values::QuoteChar(shorts[0]) + " in -" + Shown(shorts));
          break;
        }
        std::string rest = shorts.substr(1);
        // Needs at least one character after the sign. For "-l=" this branch is skipped, and a
        // flag that takes a value gets "=" itself.
        if (shorts.size() > 2 && shorts[1] == '=') {
          err = SetFlagValue(f, shorts.substr(2));
          rest.clear();
        } else if (TakesNoValue(f)) {
          err = SetFlagValue(f, "true");
        } else if (shorts.size() > 1) {
          err = SetFlagValue(f, rest);
          rest.clear();
        } else if (i + 1 < args.size()) {
          err = SetFlagValue(f, args[++i]);
        } else {
          if (wants_value) *wants_value = true;
          err = Error("flag needs an argument: " + values::QuoteChar(shorts[0]) + " in -" + Shown(shorts));
        }
        shorts = rest;
      }
    }
    // In the lenient mode the error ends only the current word; letters left in a group are
    // dropped with it.
    if (err && !lenient) return err;
  }
  return Error();
}

void Parser::InitHelpFlag(Command* c) {
  // Makes repeated calls harmless, as Find, Execute and UsageString all call this, and leaves a
  // help flag defined by the command itself in place.
  if (c->local_.Lookup("help") != nullptr || c->persistent_.Lookup("help") != nullptr) return;
  // -h unless the command already gives that letter to another flag.
  std::string shorthand = FindByShorthand(c->ApplicableFlags(), "h") ? "" : "h";
  // Registered as a local flag on each command, so the text names that command and the value lands
  // in its own help_.
  c->local_.Bool(&c->help_, "help", shorthand, false, "help for " + c->Name());
}

// Compares the pointer and not the name, so an ordinary command called "help" is not taken for it.
bool Parser::IsHelpCommand(const Command* c) { return c->parent_ != nullptr && c->parent_->help_command_ == c; }

// Recurses together with HasAvailableSubCommands: a group without a handler is available only if
// some command below it is, and hiding a command takes its whole branch out.
bool Parser::IsAvailable(const Command* c) {
  if (c->hidden_ || IsHelpCommand(c)) return false;
  return c->Runnable() || HasAvailableSubCommands(c);
}

bool Parser::HasAvailableSubCommands(const Command* c) {
  for (const Command* child : c->children_) {
    if (IsAvailable(child)) return true;
  }
  return false;
}

}  // namespace tallowin::command
