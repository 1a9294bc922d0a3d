#include "main/command_table.h"

#include "commands/command_context.h"
#include "commands/window_commands.h"

namespace moskel {

using namespace args;

const CommandTable& command_table() {
  static const CommandTable table({
      async_command("set_window_title", commands::set_window_title, Window{}, Text{"title"}),
      sync_command("greet", commands::greet, Text{"name"}),
  });
  return table;
}

}  // namespace moskel
