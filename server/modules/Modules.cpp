/*
 * Runs every module's registration on one registry, shared tables first and account tables last,
 * so functions and migrations are added in this order. Seeding is separate because it needs the
 * database itself, not the registry.
 */
#include "server/modules/Modules.h"

#include "server/FunctionRegistry.h"
#include "server/modules/Tables.h"

void registerBackendModules(FunctionRegistry &registry)
{
    registerSharedTables(registry);
    registerUserFunctions(registry);
    registerDocumentFunctions(registry);
    registerFolderFunctions(registry);
    registerMemoryFunctions(registry);
    registerContextFunctions(registry);
    registerSystemPromptFunctions(registry);
    registerSharingFunctions(registry);
    registerPresenceFunctions(registry);
    registerImageFunctions(registry);
    registerLlmFunctions(registry);
    registerLinkFunctions(registry);
    registerAccountTables(registry);
}

void seedBackendModules(ServerDatabase &db)
{
    seedSystemPrompts(db);
}
