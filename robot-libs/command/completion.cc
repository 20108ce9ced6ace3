// The parser's own commands: `help`, `completion` with one script per shell,
// and the hidden `__complete` that those scripts call back for candidates.
//
// The protocol between a script and the tool: the script runs
//   <program> __complete <words after the program name up to the cursor>
// with the word under the cursor last (empty when the cursor starts a new
// word). The tool prints one candidate per line, "name<TAB>description",
// then a line ":<directive>": 0 lets the shell fall back to file names when
// there is no candidate, 4 forbids that.
#include <algorithm>
#include <ostream>

#include "robot-libs/command/command.h"
#include "robot-libs/command/parser.h"
#include "robot-libs/command/values.h"

namespace tallowin::command {
namespace {

// Answers shell completion requests, prints the scripts that send them, and adds the help and
// completion commands to a root command. A script calls the hidden command, whose handler passes
// the words to Complete; that finds the command being typed, parses the flags given so far and
// gathers matching names in a Candidates record. The handler then prints the record, candidates
// first and directive last. Script texts are templates, filled in with the root's name when
// printed. Commands built here are attached by raw pointer first and handed to an owner
// afterwards.
constexpr int kDirectiveDefault = 0;
constexpr int kDirectiveNoFiles = 4;

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not expanded again. The searched text must not be empty: an empty one matches at every position
// and the loop would not end.
std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
  return s;
}

// The help topic as users typed it: [`a` `b`].
std::string FormatTopic(const std::vector<std::string>& words) {
  std::string out = "[";
  for (size_t i = 0; i < words.size(); i++) {
    const std::string& w = words[i];
    // Words that a terminal would not show as they are come quoted, with
    // their bytes escaped.
    bool plain = ValidUtf8(w) && std::none_of(w.begin(), w.end(), [](char c) {
                   // The cast matters where char is signed: bytes of multi-byte UTF-8 characters
                   // would be negative there and pass for control characters. A tab does not force
                   // quoting.
                   return c == '`' || (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F;
                 });
    out += (i ? " " : "") + (plain ? "`" + w + "`" : values::Quote(w));
  }
  return out + "]";
}

// ---- candidates ----

struct Candidates {
  std::vector<std::string> lines;
  int directive = kDirectiveDefault;

  // Only the first line of the description is kept, because the scripts read every output line as
  // a separate candidate. For example, "env" with " Manage env \nMore" becomes "env<TAB>Manage
  // env". A blank description leaves the name alone, without a tab.
  void Add(const std::string& name, const std::string& description) {
    // One line of description, trimmed.
    std::string d = description.substr(0, description.find('\n'));
    while (!d.empty() && std::isspace(static_cast<unsigned char>(d.back()))) d.pop_back();
    size_t start = d.find_first_not_of(" \t");
    d = start == std::string::npos ? "" : d.substr(start);
    lines.push_back(d.empty() ? name : name + "\t" + d);
  }
};

// The dashes are part of the comparison: "-" matches both forms, "--na" can match only a long
// name, and an empty prefix matches both.
void AddFlagNames(Candidates& out, const Flag* f, const std::string& prefix) {
  if (StartsWith("--" + f->name, prefix)) out.Add("--" + f->name, f->usage);
  if (!f->shorthand.empty() && StartsWith("-" + f->shorthand, prefix)) {
    out.Add("-" + f->shorthand, f->usage);
  }
}

// Required flags not given yet, suggested before any other.
void AddRequiredFlags(Candidates& out, const std::vector<Flag*>& flags, const std::string& prefix) {
  for (const Flag* f : flags) {
    if (f->required && !f->changed) AddFlagNames(out, f, prefix);
  }
}

// The directive changes for an eligible child even when its name does not match. Typing "x" where
// only "env" exists thus gives no candidates and no file names either. Without eligible children
// the directive stays as it was, so file names remain possible.
void AddSubcommands(Candidates& out, const Command* c, const std::string& prefix) {
  for (const Command* child : c->Commands()) {
    if (Parser::IsAvailable(child) || Parser::IsHelpCommand(child)) {
      if (StartsWith(child->Name(), prefix)) out.Add(child->Name(), child->Short);
      out.directive = kDirectiveNoFiles;
    }
  }
}

Candidates Complete(Command* root, std::vector<std::string> words) {
  Candidates out;
  if (words.empty()) words.push_back("");
  // The word under the cursor is taken off before parsing, since it is unfinished and must not be
  // looked up as a command or parsed as a flag.
  std::string current = words.back();
  words.pop_back();

  Error err;
  std::vector<std::string> rest;
  Command* cmd = Parser::Find(root, words, &rest, &err);
  // With no candidates and the default directive, the shell offers file names.
  if (err) return out;
  // This has to come before ParseFlags and ApplicableFlags so that both know the help flag.
  Parser::InitHelpFlag(cmd);
  std::vector<std::string> positional;
  // Once dash is set, a current word starting with "-" is no longer treated as a flag. wants_value
  // means that the current word is the value of the flag before it.
  bool dash = false, wants_value = false;
  (void)Parser::ParseFlags(cmd, rest, &positional, /*lenient=*/true, &dash, &wants_value);  // lenient: never fails
  std::vector<Flag*> flags = cmd->ApplicableFlags();
  std::stable_sort(flags.begin(), flags.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });

  // The value of a flag: the shell's own completion (file names).
  if (wants_value || (!dash && StartsWith(current, "-") && current.find('=') != std::string::npos)) {
    // The list is still empty here and the directive is the default, which is what makes the
    // scripts offer files. A current word such as "--out=fi" ends here, while "--out" goes on to
    // the flag names.
    return out;
  }

  if (!dash && StartsWith(current, "-")) {
    AddRequiredFlags(out, flags, current);
    // Optional flags are offered only when no missing required flag matches. With --name required
    // and --verbose optional, "--" offers just --name, while "--v" matches no required flag and so
    // offers --verbose.
    if (out.lines.empty()) {
      for (const Flag* f : flags) {
        // A list flag may be given again; others once.
        if (!f->changed || f->kind == FlagKind::kStringList) AddFlagNames(out, f, current);
      }
    }
    out.directive = kDirectiveNoFiles;
    return out;
  }

  // The arguments of the help command are themselves a command path, looked up again from the
  // root. For "help env s", positional holds "env" and the subcommands of env starting with "s"
  // are offered. An unknown path gives nothing, and file names are ruled out in either case.
  if (Parser::IsHelpCommand(cmd)) {
    Error topic_err;
    std::vector<std::string> topic_rest;
    Command* topic = Parser::Find(root, positional, &topic_rest, &topic_err);
    if (!topic_err) AddSubcommands(out, topic, current);
    out.directive = kDirectiveNoFiles;
    return out;
  }

  // Subcommands only before any argument or local flag of this command.
  bool local_flag_set = false;
  // Only the command's local flags count. A persistent flag given earlier still leaves the
  // subcommands on offer.
  for (const Flag* f : cmd->Flags().All()) local_flag_set = local_flag_set || f->changed;
  if (positional.empty() && !local_flag_set) AddSubcommands(out, cmd, current);
  // With an empty current word every missing required flag is listed after the subcommands; a word
  // such as "se" matches none, because the flag names are compared with their dashes.
  AddRequiredFlags(out, flags, current);
  if (Parser::NoFileCompletion(cmd)) out.directive = kDirectiveNoFiles;
  return out;
}

// ---- scripts ----

// The shell scripts name the program and their functions after the root;
// function names keep letters, digits and underscores only.
std::string Script(std::string text, const std::string& program) {
  std::string ident;
  // The program "my-tool" gives the identifier "my_tool", which is valid in a shell function name.
  // The cast is needed because isalnum is undefined for negative values.
  for (char c : program) ident += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  text = ReplaceAll(std::move(text), "@PROG@", program);
  return ReplaceAll(std::move(text), "@IDENT@", ident);
}

// The loop rejoins what bash split: "--out", "=", "f" becomes "--out=" in the first branch and
// "--out=f" in the second. When the cursor is right after "=", bash's current word is "=" itself,
// so matching uses an empty word and the prefix puts "=" back into each reply. Descriptions are
// cut at the tab, since the replies are inserted as they stand.
const char kBashScript[] = R"SH(# bash completion for @PROG@
# Load it with: source <(@PROG@ completion bash)

__@IDENT@_complete() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prog=${COMP_WORDS[0]}
    [[ $prog == "~/"* ]] && prog=$HOME/${prog#"~/"}
    local -a args=()
    local i w prefix=""
    # bash splits "--flag=value" at "="; the tool reads it as one word.
    for (( i = 1; i <= COMP_CWORD; i++ )); do
        w=${COMP_WORDS[i]}
        if (( ${#args[@]} )) && [[ $w == "=" && ${args[-1]} == -* && ${args[-1]} != *=* ]]; then
            args[-1]+="="
        elif (( ${#args[@]} )) && [[ ${COMP_WORDS[i-1]} == "=" && ${args[-1]} == -*= ]]; then
            args[-1]+=$w
        else
            args+=("$w")
        fi
    done
    if [[ $cur == "=" ]]; then
        prefix="="
        cur=""
    fi

    local out
    out=$("$prog" __complete "${args[@]}" 2>/dev/null) || return 0
    local directive=0 line
    local -a names=()
    while IFS= read -r line; do
        [[ -z $line ]] && continue
        case $line in
            :[0-9]*) directive=${line#:} ;;
            *) names+=("${line%%$'\t'*}") ;;
        esac
    done <<<"$out"

    COMPREPLY=()
    for w in "${names[@]}"; do
        [[ $w == "$cur"* ]] && COMPREPLY+=("$prefix$w")
    done
    if (( ${#COMPREPLY[@]} == 0 && (directive & 4) == 0 )); then
        compopt -o filenames 2>/dev/null
        while IFS= read -r w; do
            COMPREPLY+=("$prefix$w")
        done < <(compgen -f -- "$cur")
    fi
    return 0
}

complete -F __@IDENT@_complete @PROG@
)SH";

// The quoted (@) expansion keeps an empty last word, and Q strips the user's quoting. Colons in
// names are escaped because _describe splits name from description at the first plain colon. For
// "--out=fi", compset sets "--out=" aside so that _files matches only "fi". At the end, an
// autoloaded file has to call the function itself, while a sourced one registers it with compdef.
const char kZshScript[] = R"SH(#compdef @PROG@
# zsh completion for @PROG@
# Load it with: source <(@PROG@ completion zsh)

_@IDENT@() {
    local prog=${words[1]}
    prog=${prog/#\~/$HOME}
    local -a args candidates
    args=("${(@Q)words[2,CURRENT]}")
    local out line name desc directive=0
    out=$("$prog" __complete "${(@)args}" 2>/dev/null) || return 1
    for line in "${(@f)out}"; do
        [[ -z $line ]] && continue
        if [[ $line == :<-> ]]; then
            directive=${line#:}
            continue
        fi
        name=${line%%$'\t'*}
        desc=""
        [[ $line == *$'\t'* ]] && desc=${line#*$'\t'}
        name=${name//:/\\:}
        if [[ -n $desc ]]; then
            candidates+=("$name:$desc")
        else
            candidates+=("$name")
        fi
    done
    if (( ${#candidates} )); then
        _describe -t candidates '@PROG@' candidates
    elif (( (directive & 4) == 0 )); then
        [[ ${words[CURRENT]} == -*=* ]] && compset -P '*='
        _files
    fi
}

if [[ ${zsh_eval_context[-1]} == loadautofunc ]]; then
    _@IDENT@ "$@"
else
    compdef _@IDENT@ @PROG@
fi
)SH";

// Candidate lines are printed unchanged, because fish itself reads a tab as the separator before a
// description. The -f option turns off fish's own file completion, so the script asks for paths
// explicitly unless the directive is 4. The directive is recognised only as the last line.
const char kFishScript[] = R"SH(# fish completion for @PROG@
# Load it with: @PROG@ completion fish | source

function __@IDENT@_complete
    set -l tokens (commandline -opc)
    set -l current (commandline -ct)
    set -l prog $tokens[1]
    set -e tokens[1]
    set -l out ($prog __complete $tokens "$current" 2>/dev/null)
    or return
    set -l directive 0
    if test (count $out) -gt 0; and string match -qr '^:[0-9]+$' -- $out[-1]
        set directive (string sub -s 2 -- $out[-1])
        set -e out[-1]
    end
    if test (count $out) -eq 0
        if test "$directive" != 4
            __fish_complete_path "$current"
        end
        return
    end
    printf '%s\n' $out
end

complete -c @PROG@ -f -a '(__@IDENT@_complete)'
)SH";

// An empty word under the cursor is not an element of the parsed command, so it is added by hand.
// The count check matters because the range 1..0 would run backwards and bring in the program
// name. A missing description is replaced by the name, since CompletionResult refuses an empty
// tooltip.
const char kPowershellScript[] = R"SH(# powershell completion for @PROG@
# Load it with: @PROG@ completion powershell | Out-String | Invoke-Expression

Register-ArgumentCompleter -CommandName '@PROG@' -Native -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)

    $elements = @($CommandAst.CommandElements |
        Where-Object { $_.Extent.StartOffset -lt $CursorPosition } |
        ForEach-Object { $_.Extent.Text })
    $program = $elements[0]
    $words = @()
    if ($elements.Count -gt 1) { $words = @($elements[1..($elements.Count - 1)]) }
    if ($WordToComplete -eq '') {
        # Older argument passing drops empty words.
        if ($PSNativeCommandArgumentPassing -and $PSNativeCommandArgumentPassing -ne 'Legacy') {
            $words += ''
        } else {
            $words += '""'
        }
    }

    $out = @(& $program __complete @words 2>$null)
    $directive = 0
    if ($out.Count -gt 0 -and $out[-1] -match '^:(\d+)$') {
        $directive = [int]$Matches[1]
        $out = @($out | Select-Object -SkipLast 1)
    }
    $results = @(foreach ($line in $out) {
        if ($line -eq '') { continue }
        $name, $desc = $line -split "`t", 2
        if (-not $desc) { $desc = $name }
        if ($name.StartsWith($WordToComplete)) {
            [System.Management.Automation.CompletionResult]::new($name, $name, 'ParameterValue', $desc)
        }
    })
    if ($results.Count -eq 0 -and ($directive -band 4) -ne 0) {
        # An empty result keeps PowerShell from offering file names.
        return ''
    }
    $results
}
)SH";

// The texts may hold @PROG@ and must pass through Script before they are shown. The pointers refer
// to static data and own nothing.
struct ShellInfo {
  const char* name;
  const char* script;
  const char* load;   // loading in the current session
  const char* every;  // loading in every new session
};

// Each entry becomes a subcommand of completion, so a further shell needs only a script and a row
// here.
const ShellInfo kShells[] = {
    {"bash", kBashScript, "\tsource <(@PROG@ completion bash)\n",
     "\t@PROG@ completion bash > /etc/bash_completion.d/@PROG@\n\n"
     "or, for your user only (with the bash-completion package):\n\n"
     "\t@PROG@ completion bash > ~/.local/share/bash-completion/completions/@PROG@\n"},
    {"zsh", kZshScript, "\tsource <(@PROG@ completion zsh)\n",
     "\t@PROG@ completion zsh > \"${fpath[1]}/_@PROG@\"\n\n"
     "Completion must be enabled in zsh (\"autoload -U compinit; compinit\" in ~/.zshrc).\n"},
    {"fish", kFishScript, "\t@PROG@ completion fish | source\n",
     "\t@PROG@ completion fish > ~/.config/fish/completions/@PROG@.fish\n"},
    {"powershell", kPowershellScript, "\t@PROG@ completion powershell | Out-String | Invoke-Expression\n",
     "add the output of the above command to your PowerShell profile.\n"},
};

}  // namespace

// A root without subcommands gets neither command. A child already named "help" or "completion" is
// kept and its default left out, which also makes a repeated call harmless.
void Parser::AddDefaultCommands(Command* root) {
  if (!root->HasSubCommands()) return;
  const std::string program = root->Name();
  bool has_help = false, has_completion = false;
  for (Command* c : root->Commands()) {
    has_help = has_help || c->Name() == "help";
    has_completion = has_completion || c->Name() == "completion";
  }

  if (!has_help) {
    auto help = std::make_unique<Command>(
        "help [command]", "Help about any command",
        "Help shows the help of any command.\nType " + program + " help [path to command] for its full details.");
    help->handler = [](Command& self, const std::vector<std::string>& args) {
      Error err;
      std::vector<std::string> rest;
      Command* topic = Parser::Find(self.Root(), args, &rest, &err);
      if (err) {
        self.ErrOrStderr() << "Unknown help topic " << FormatTopic(args) << "\n";
        self.ErrOrStderr() << self.Root()->UsageString();
        return;
      }
      // The help flag must exist before HelpString runs, or the text would not list it.
      Parser::InitHelpFlag(topic);
      topic->OutOrStdout() << topic->HelpString();
    };
    // The raw pointer is used twice before the move, which leaves help null. The parent only
    // points at the child, so Own is what keeps it alive.
    root->AddCommand(help.get());
    SetHelpCommand(root, help.get());
    Own(root, std::move(help));
  }

  if (!has_completion) {
    auto completion = std::make_unique<Command>(
        "completion", "Generate the autocompletion script for the specified shell",
        "Generate the autocompletion script of " + program +
            " for the specified shell.\nThe help of each subcommand tells how to load its script.\n");
    SetNoFileCompletion(completion.get());
    for (const ShellInfo& shell : kShells) {
      std::string name = shell.name;
      auto sub = std::make_unique<Command>(
          name, "Generate the autocompletion script for " + name,
          Script("Generate the autocompletion script for the " + name +
                     " shell.\n\nTo load completions in your current shell session:\n\n" + shell.load +
                     "\nTo load completions for every new session, execute once:\n\n" + shell.every,
                 program));
      sub->disable_flags_in_use_line = true;
      SetNoFileCompletion(sub.get());
      // The handler outlives this loop and captures the pointer by value; it points to a static
      // array and stays valid.
      const char* script = shell.script;
      sub->error_handler = [script](Command& self, const std::vector<std::string>& args) {
        // The shell commands take no arguments. The error goes back to the parser, which reports
        // it.
        if (!args.empty()) {
          return Error("unknown command " + values::Quote(args[0]) + " for " + values::Quote(self.CommandPath()));
        }
        self.OutOrStdout() << Script(script, self.Root()->Name());
        return Error();
      };
      completion->AddCommand(sub.get());
      // The completion command owns its shell commands, and the root in turn owns completion.
      Own(completion.get(), std::move(sub));
    }
    root->AddCommand(completion.get());
    Own(root, std::move(completion));
  }
}

// The command is returned unattached and belongs to the caller. It must be placed under the root
// before it runs, because its handler completes from Root().
std::unique_ptr<Command> Parser::MakeCompleteCommand() {
  auto complete = std::make_unique<Command>("__complete [command-line]",
                                            "Request shell completion choices for the specified command-line");
  complete->disable_flags_in_use_line = true;
  // The words belong to the command line being completed. Parsed here, a flag such as "--out"
  // would be taken as one of this command's own instead of reaching Complete.
  SetRawArgs(complete.get());
  SetHidden(complete.get());
  complete->handler = [](Command& self, const std::vector<std::string>& args) {
    Candidates c = Complete(self.Root(), args);
    std::ostream& out = self.OutOrStdout();
    for (const std::string& line : c.lines) out << line << "\n";
    // The directive must come last: the fish and PowerShell scripts look for it only on the final
    // line. It is printed even without candidates, as in ":4" alone.
    out << ":" << c.directive << "\n";
  };
  return complete;
}

}  // namespace tallowin::command
