// `korund serve`: the local HTTP JSON service. One driver object per configured device, a
// journal of every call on disk, the HTTP API on a loopback address unless a token is given.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"

namespace korund {

struct TServeOptions {
  std::string Listen = "127.0.0.1:8700";
  std::string ConfigFile;  // {"devices": {"ID": {settings}}}; empty: one device "default"
  std::string JournalFile;
  std::string TokenFile;
  std::vector<std::string> AllowedOrigins;  // pages of other origins that may call the service
  std::vector<std::string> HostNames;       // other names of this machine that may stand in Host
  int MaxWaitSeconds = 30;                  // a POST without Prefer waits this long at most
  int KeepDays = 7;  // finished queries older than this leave the journal; documents stay
};

// The journal's default place: the service manager's state folder ($STATE_DIRECTORY) for a
// system service, /var/lib/tarnEq/serve as root, else the user's data folder.
std::string DefaultJournalPath();

// Serves until SIGINT or SIGTERM; returns the process exit code.
int RunServe(const TServeOptions& options, const TConnectionOptions& connection, std::FILE* out,
             std::FILE* err);

}  // namespace korund
