// The prompts that end the controller's replies on the command port, for
// every test that talks to it as a host.
#pragma once

#include <string>

namespace fwtest {

// A command done.
inline const std::string OK = ">\r";
// A command refused.
inline const std::string FAIL = "!\r";

}  // namespace fwtest
