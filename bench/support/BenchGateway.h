#pragma once

#include <memory>

class BackendConnector;
class ConvexService;

// The backend gateway as the benchmarks make it, built where its whole type is known: a benchmark that only hands
// the gateway on does not include it, so a change to the gateway recompiles this file and no benchmark.

/// A gateway at the local deployment over the connector (the embedded server's).
std::shared_ptr<ConvexService> makeBenchGateway(BackendConnector &connector);
