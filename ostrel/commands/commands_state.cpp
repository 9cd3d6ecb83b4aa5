#include "commands/commands_state.h"

CommandsState g_commands;
