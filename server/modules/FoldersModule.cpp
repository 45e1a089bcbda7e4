#include "server/FunctionRegistry.h"
#include "server/modules/Modules.h"

void registerFolderFunctions(FunctionRegistry &) {}
