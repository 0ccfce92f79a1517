// The operating system vendor's captive-portal test page: a page that answers from anywhere with
// working internet, so a failure to reach it means the Mac is offline. Tests point it at loopback.
#pragma once

#include "NuvikCore/Base/URL.h"

namespace nuvik::CaptivePortal {

// https on Apple's main web host, path "/library/test/success.html", unless set.
URL probeURL();
void setProbeURL(URL url);

} // namespace nuvik::CaptivePortal
