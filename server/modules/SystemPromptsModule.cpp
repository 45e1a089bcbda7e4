#include "server/FunctionRegistry.h"
#include "server/modules/Modules.h"

void registerSystemPromptFunctions(FunctionRegistry &) {}
void seedSystemPrompts(ServerDatabase &) {}
