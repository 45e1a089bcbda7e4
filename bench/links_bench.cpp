// The backend's reading of a fetched page: readable text and metadata of a 2 MiB HTML page (the page reader's
// process, PageReader, and ReadablePages::read of its outline) beside gumbo's parse of the same page alone. Goal:
// within 2x of the parse.

#include "Prose.h"
#include "server/PageReader.h"
#include "server/ReadablePage.h"

#include <benchmark/benchmark.h>

#include <gumbo.h>

namespace {

/// An article page of about 2 MiB: head with metadata and JSON-LD, navigation, many paragraphs with inline
/// markup, asides and a footer.
QByteArray articlePage()
{
    QRandomGenerator random(29);
    QByteArray page = R"(<!doctype html><html><head><title>Rising Seas</title>
<meta property="og:title" content="Rising Seas"><meta property="og:site_name" content="Ocean Daily">
<meta name="author" content="Mary Ann Smith"><script type="application/ld+json">
{"@type":"NewsArticle","datePublished":"2024-03-05T10:20:30Z","author":{"name":"Mary Ann Smith"}}</script>
<style>p { margin: 0 }</style></head><body><nav><a href="/">Home</a> <a href="/world">World</a></nav>
<header>Ocean Daily</header><article><h1>Rising Seas</h1>)";
    int paragraph = 0;
    while (page.size() < 2 * 1024 * 1024) {
        page += "<p>" + prose(random, 300).toUtf8() + " <a href=\"/more\">more</a> <em>" + prose(random, 40).toUtf8()
                + "</em></p>\n";
        if (++paragraph % 20 == 0)
            page += "<aside>" + prose(random, 120).toUtf8() + "</aside><script>track(" + QByteArray::number(paragraph)
                    + ");</script>\n";
    }
    return page + "</article><footer>Copyright</footer></body></html>";
}

const QByteArray &page()
{
    static const QByteArray bytes = articlePage();
    return bytes;
}

void BM_GumboParseAlone(benchmark::State &state)
{
    for (auto _ : state) {
        GumboOutput *output =
            gumbo_parse_with_options(&kGumboDefaultOptions, page().constData(), std::size_t(page().size()));
        benchmark::DoNotOptimize(output->root);
        gumbo_destroy_output(&kGumboDefaultOptions, output);
    }
    state.SetBytesProcessed(state.iterations() * page().size());
}
BENCHMARK(BM_GumboParseAlone)->Unit(benchmark::kMillisecond);

void BM_ReadablePage(benchmark::State &state)
{
    PageReader reader{ReadLimits{}};
    for (auto _ : state) {
        const ReadablePage read = ReadablePages::read(reader.read(QStringLiteral("bench"), page()));
        benchmark::DoNotOptimize(read.text.size());
    }
    state.SetBytesProcessed(state.iterations() * page().size());
}
BENCHMARK(BM_ReadablePage)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
