// The complete list of commands the page can call, fixed for the run.
#pragma once

#include "core/bridge.h"

namespace moskel {

const CommandTable& command_table();

}  // namespace moskel
