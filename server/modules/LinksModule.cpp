#include "server/FunctionRegistry.h"
#include "server/LinkFetcher.h"
#include "server/modules/Modules.h"

/// links:fetchContent: the backend fetches a web page for the caller and answers with its readable text and
/// what it says about itself; nothing is stored. Limited per user and day (LinkFetchSettings).

namespace {

QCoro::Task<QJsonValue> fetchContent(CallContext context, QJsonObject args)
{
    LinkFetcher &fetcher = LinkFetcher::of(context.core);
    co_return co_await fetcher.fetchContent(context.identity.subject, args.value(QLatin1String("url")).toString());
}

} // namespace

void registerLinkFunctions(FunctionRegistry &registry)
{
    registry.add({.name = QStringLiteral("links:fetchContent"),
                  .kind = FunctionKind::action,
                  .args = {{QStringLiteral("url"), ArgType::string}},
                  .handler = {},
                  .action = fetchContent});
}
