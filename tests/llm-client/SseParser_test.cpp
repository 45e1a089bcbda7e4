/*
 * Feeds byte streams to SseParser and compares the events it appends, with the aim that the result
 * never depends on where the stream was cut. The parser has to keep unfinished input from one feed
 * to the next, so one parser and one event list serve a whole stream.
 */
#include "llm-client/SseParser.h"

#include <gtest/gtest.h>

namespace {

// The cuts are offsets from the start of the stream, in ascending order and no greater than its
// size. For a stream of 10 bytes, a cut at 4 feeds bytes 0 to 3 and then 4 to 9. The last feed may
// be empty.
QList<SseEvent> parseInChunks(const QByteArray &stream,
                              const QList<qsizetype> &cuts) {
  SseParser parser;
  QList<SseEvent> events;
  qsizetype start = 0;
  for (qsizetype cut : cuts) {
    parser.feed(QByteArrayView(stream).sliced(start, cut - start), events);
    start = cut;
  }
  parser.feed(QByteArrayView(stream).sliced(start), events);
  return events;
}

struct SseCase {
  const char *name;
  QByteArray stream;
  QList<SseEvent> expected;
};

class SseParserCases : public ::testing::TestWithParam<SseCase> {};

// Every stream is also read cut into two chunks at every byte, so that lines,
// "\r\n" pairs and UTF-8 sequences split across chunks are covered.
TEST_P(SseParserCases, readsTheEventsWhereverTheStreamIsCut) {
  const SseCase &sseCase = GetParam();
  EXPECT_EQ(parseInChunks(sseCase.stream, {}), sseCase.expected);
  // The bound is inclusive: cuts at 0 and at the full size feed an empty first or last chunk,
  // which must change nothing.
  for (qsizetype cut = 0; cut <= sseCase.stream.size(); ++cut)
    EXPECT_EQ(parseInChunks(sseCase.stream, {cut}), sseCase.expected)
        << "cut at " << cut;
}

// The name expected for events whose stream has no event line.
const QByteArray message = "message";

// An event is complete only at a blank line, so "data: cut" at the end of a stream is left out.
// [DONE] comes through as plain data; giving it a meaning is up to the reader of the events.
INSTANTIATE_TEST_SUITE_P(
    Streams, SseParserCases,
    ::testing::Values(
        SseCase{"lineFeeds",
                "data: one\n\ndata: two\n\n",
                {{message, "one"}, {message, "two"}}},
        SseCase{"carriageReturnLineFeeds",
                "data: one\r\n\r\ndata: two\r\n\r\n",
                {{message, "one"}, {message, "two"}}},
        SseCase{"carriageReturnsAlone",
                "data: one\r\rdata: two\r\r",
                {{message, "one"}, {message, "two"}}},
        SseCase{"multiByteCharacters",
                "data: {\"c\":\"h\xc3\xa9 \xf0\x9f\x8c\xbf\"}\n\n",
                {{message, "{\"c\":\"h\xc3\xa9 \xf0\x9f\x8c\xbf\"}"}}},
        SseCase{"commentsAndUnknownFieldsSkipped",
                ": keep-alive\nid: 7\nretry: 10\ndata: x\n\n",
                {{message, "x"}}},
        SseCase{"namedEventAndDataLinesJoined",
                "event: error\ndata: a\ndata: b\n\n",
                {{"error", "a\nb"}}},
        SseCase{"noSpaceAfterColon", "data:[DONE]\n\n", {{message, "[DONE]"}}},
        SseCase{"incompleteEventNotDispatched",
                "data: one\n\ndata: cut",
                {{message, "one"}}},
        SseCase{"blankLinesWithoutDataDispatchNothing", "\n\n\r\n", {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SseParser, readsAStreamFedOneByteAtATime) {
  const QByteArray stream = "data: a\r\n\r\ndata: \xe2\x82\xac\r\n\r\n";
  SseParser parser;
  QList<SseEvent> events;
  // The view points at the loop variable, which changes with the next byte, so the parser must
  // copy whatever it keeps between feeds.
  for (char byte : stream)
    parser.feed(QByteArrayView(&byte, 1), events);
  EXPECT_EQ(events,
            (QList<SseEvent>{{message, "a"}, {message, "\xe2\x82\xac"}}));
}

} // namespace
