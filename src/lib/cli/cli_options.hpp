// What the command line asks for, read from argv with CLI11. Every verb has
// its own --help; a wrong verb or option is a usage error (exit 2) whose text
// ends with the usage line of the verb it concerns.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessavon::cli {

struct GlobalOptions {
  std::filesystem::path data_dir;  // empty: the default data folder
  // Test options, passed on to an engine the command line starts.
  std::string drive_api_base;
  std::string upload_base;
  std::string oauth_token_url;
  std::string oauth_auth_url;
  bool json = false;
  bool ndjson = false;
  bool no_start = false;
  // How long watch and wait try to reach an engine that went away (a test
  // option; unset: 60 s).
  std::optional<double> reconnect_seconds;
};

struct CliRequest {
  GlobalOptions global;
  // Empty: no verb, the window opens.
  std::string verb;
  // settings: "get" or "set"; accounts: "list", "switch", "sign-in", "sign-out",
  // "client", "authorize";
  // token: "create", "list", "revoke"; sync: empty (the one-shot form), "add",
  // "list", "run", "pause", "remove".
  std::string action;
  // Paths, links, task ids, KEY=VALUE pairs or an email, by verb.
  std::vector<std::string> items;
  std::string to;
  std::string account;
  std::string status;
  bool all = false;
  // resume: only the tasks the engine's start held (--paused).
  bool interrupted = false;
  std::optional<double> timeout_seconds;
  bool no_browser = false;
  // accounts sign-in/authorize: the loopback port (empty: any); sign-in: take
  // a pasted grant line instead of a browser.
  std::string port;
  bool paste = false;
  // accounts sign-in: end the sign-in that waits, wherever it was started.
  bool cancel = false;
  // accounts client set/authorize: Google's client file, or its id and
  // secret ("-": the secret comes from stdin).
  std::string client_file;
  std::string client_id;
  std::string client_secret;
  // token create: the name (empty: the next free "token-N") and the scope.
  std::string name;
  bool read_only = false;
  // sync add: watch the pair while the engine runs; sync pause: let it run again.
  bool keep_in_sync = false;
  bool resume = false;
  // changes: the token a previous call gave (empty: start from now).
  std::string since;
  // What follows `daemon`, for the engine's own options.
  std::vector<std::string> daemon_args;
};

struct ParseResult {
  std::optional<CliRequest> request;
  // When there is no request: print these and end with `exit_code`.
  int exit_code = 0;
  std::string out;
  std::string err;
};

ParseResult parse_cli(int argc, const char* const* argv);

// What a program does with a parse that made no request: prints the version
// or the help and errors it holds, and answers the exit code to end with.
int answer_without_request(const ParseResult& parsed);

// The test options as an engine's command line takes them.
std::vector<std::string> engine_arguments(const GlobalOptions& options);

}  // namespace tessavon::cli
