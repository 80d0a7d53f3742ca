// The prompts that end the controller's replies on the command port, and
// the refusals that many commands share, for every test that talks to it
// as a host.
#pragma once

#include <string>

namespace fwtest {

// A command done.
inline const std::string OK = ">\r";
// A command refused.
inline const std::string FAIL = "!\r";
// A drawing refused for an area that is not on the screen.
inline const std::string kOffScreen = ":area outside the screen\r!\r";
// A line whose arguments do not scan.
inline const std::string kSyntax = ":err - syntax\r!\r";

}  // namespace fwtest
