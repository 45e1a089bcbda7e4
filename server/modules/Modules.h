#pragma once

class FunctionRegistry;
class ServerDatabase;

/// Adds every backend module's functions and table schema to the registry.
void registerBackendModules(FunctionRegistry &registry);
/// Fills tables that start with data of their own (system prompts) on first start.
void seedBackendModules(ServerDatabase &db);

void registerUserFunctions(FunctionRegistry &registry);
void registerDocumentFunctions(FunctionRegistry &registry);
void registerFolderFunctions(FunctionRegistry &registry);
void registerMemoryFunctions(FunctionRegistry &registry);
void registerContextFunctions(FunctionRegistry &registry);
void registerSystemPromptFunctions(FunctionRegistry &registry);
void seedSystemPrompts(ServerDatabase &db);
void registerSharingFunctions(FunctionRegistry &registry);
void registerPresenceFunctions(FunctionRegistry &registry);
void registerImageFunctions(FunctionRegistry &registry);
void registerLlmFunctions(FunctionRegistry &registry);
void registerLinkFunctions(FunctionRegistry &registry);
void registerAccountTables(FunctionRegistry &registry);
