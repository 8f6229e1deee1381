// The shop's status page: its HTML, style and script (compiled into the program) and the
// status answer of one device that the page refreshes from.
#pragma once

#include <optional>

#include "serve/api.h"

namespace korund {

class TJournal;

// The page at "/" and its two files, for GET (HEAD answers as GET); nullopt for any other
// path. The page holds no data of the registers, so it needs no token: its script asks the API
// for the data with the token where one is required.
std::optional<THttpResponse> StatusPageFile(const THttpRequest& request);

// GET /v1/devices/{id}/status for a known device.
THttpResponse DeviceStatusResponse(IServeDevices& devices, TJournal& journal,
                                   const std::string& device);

// How many of the newest jobs the status shows.
inline constexpr int kStatusJobs = 10;

}  // namespace korund
