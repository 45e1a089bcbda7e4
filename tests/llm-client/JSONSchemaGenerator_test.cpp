/*
 * Compares the JSON schemas generated for C++ types with their exact expected text. The sample
 * types name their fields in hand-written encode and decode functions, and a TypeHandle carries
 * such a type to the generator. A table covers the types that yield a schema. Separate tests cover
 * a type without decode, a type whose decode throws, and the release of a very long chain of
 * schemas.
 */
#include "llm-client/JSONSchemaGenerator.h"
#include "llm-client/JsonCoding.h"

#include <gtest/gtest.h>

using JSONSchemaGenerator::generateSchema;
using JSONSchemaGenerator::SchemaError;
using JSONSchemaGenerator::TypeHandle;

namespace {

// Has one field of each plain kind and an optional one. The expected schema leaves nickname out of
// both the properties and the required list.
struct Person {
  QString name;
  qint64 age = 0;
  double score = 0;
  bool active = false;
  std::optional<QString> nickname;

  void encode(Coding::Encoder &encoder) const {
    auto c = encoder.keyed();
    Coding::encode(*c, QStringLiteral("name"), name);
    Coding::encode(*c, QStringLiteral("age"), age);
    Coding::encode(*c, QStringLiteral("score"), score);
    Coding::encode(*c, QStringLiteral("active"), active);
    Coding::encodeIfPresent(*c, QStringLiteral("nickname"), nickname);
  }
  static Person decode(Coding::Decoder &decoder) {
    auto c = decoder.keyed();
    // The braces fill the members by position, so these lines must stay in the order of the
    // declarations. A swap of age and score, for instance, would mix up the two numbers.
    return {Coding::decode<QString>(*c, QStringLiteral("name")),
            Coding::decode<qint64>(*c, QStringLiteral("age")),
            Coding::decode<double>(*c, QStringLiteral("score")),
            Coding::decode<bool>(*c, QStringLiteral("active")),
            Coding::decodeIfPresent<QString>(*c, QStringLiteral("nickname"))};
  }
};

/// Fields of every other kind: widths of numbers, lists, nested records, maps,
/// lists of lists.
struct Shapes {
  qint8 small = 0;
  quint16 unsignedShort = 0;
  float single = 0;
  QStringList tags;
  QList<Person> people;
  // A map has no fixed keys, so its expected schema is an object with empty properties, unlike the
  // lists, whose element type is spelled out under items.
  QMap<QString, qint64> counts;
  QList<QStringList> grid;

  void encode(Coding::Encoder &encoder) const {
    auto c = encoder.keyed();
    Coding::encode(*c, QStringLiteral("small"), small);
    Coding::encode(*c, QStringLiteral("unsignedShort"), unsignedShort);
    Coding::encode(*c, QStringLiteral("single"), single);
    Coding::encode(*c, QStringLiteral("tags"), tags);
    Coding::encode(*c, QStringLiteral("people"), people);
    Coding::encode(*c, QStringLiteral("counts"), counts);
    Coding::encode(*c, QStringLiteral("grid"), grid);
  }
  static Shapes decode(Coding::Decoder &decoder) {
    auto c = decoder.keyed();
    // Positional as in Person: a new member needs its line at the same place here as in the
    // declarations.
    return {Coding::decode<qint8>(*c, QStringLiteral("small")),
            Coding::decode<quint16>(*c, QStringLiteral("unsignedShort")),
            Coding::decode<float>(*c, QStringLiteral("single")),
            Coding::decode<QStringList>(*c, QStringLiteral("tags")),
            Coding::decode<QList<Person>>(*c, QStringLiteral("people")),
            Coding::decode<QMap<QString, qint64>>(*c, QStringLiteral("counts")),
            Coding::decode<QList<QStringList>>(*c, QStringLiteral("grid"))};
  }
};

// With no required field, the expected schema still writes both the properties and the required
// keys, each of them empty.
struct OnlyOptional {
  std::optional<qint64> maybe;
  void encode(Coding::Encoder &encoder) const {
    Coding::encodeIfPresent(*encoder.keyed(), QStringLiteral("maybe"), maybe);
  }
  static OnlyOptional decode(Coding::Decoder &decoder) {
    return {Coding::decodeIfPresent<qint64>(*decoder.keyed(),
                                            QStringLiteral("maybe"))};
  }
};

namespace inner {
/// Writes itself but cannot read itself.
struct WriteOnly {
  // The lack of a decode function is what keeps this type from being Codable. The namespace around
  // it lets a test see that the error message drops it.
  void encode(Coding::Encoder &encoder) const { encoder.keyed(); }
};
} // namespace inner

/// Rejects the empty text its placeholder holds, as an enumeration stored as
/// text does.
struct Mood {
  QString value;
  void encode(Coding::Encoder &encoder) const {
    // Writes a bare text value instead of a keyed object, which matches the singleValue read in
    // decode.
    Coding::Traits<QString>::encode(value, encoder);
  }
  static Mood decode(Coding::Decoder &decoder) {
    const QString text = decoder.singleValue()->decodeString();
    if (text.isEmpty())
      throw Coding::CodingError(QStringLiteral("No mood named \"\""));
    return {text};
  }
};

// Checked at compile time, so a change to the concept that breaks either side stops the build
// instead of failing a test.
static_assert(Coding::Codable<Person>);
static_assert(!Coding::Codable<inner::WriteOnly>);

// Whole texts can be compared because the order is fixed: object keys come out alphabetically,
// while the required array keeps the order of the fields. Person thus lists active first under
// properties but name first under required.
QByteArray schemaOf(const TypeHandle &type) {
  return Coding::toJson(generateSchema(type));
}

struct SchemaCase {
  const char *name;
  TypeHandle type;
  QByteArray expected;
};

class SchemaCases : public ::testing::TestWithParam<SchemaCase> {};

TEST_P(SchemaCases, generatesTheSchemaOfTheType) {
  EXPECT_EQ(schemaOf(GetParam().type), GetParam().expected);
}

// Used twice: as the schema of Person alone and, inside otherShapes, as the items of the people
// list.
const QByteArray personSchema =
    R"({"properties":{"active":{"type":"boolean"},"age":{"type":"integer"},"name":{"type":"string"},)"
    R"("score":{"type":"number"}},"required":["name","age","score","active"],"type":"object"})";

// A bare optional has no field that could be left out, and is expected as a plain object that does
// not mention its text type. The integer widths qint8, quint16, int and qint64 all map to integer,
// and float and double to number.
INSTANTIATE_TEST_SUITE_P(
    Types, SchemaCases,
    ::testing::Values(
        SchemaCase{"recordOfPlainFields", TypeHandle::of<Person>(),
                   personSchema},
        SchemaCase{"onlyOptionalFields", TypeHandle::of<OnlyOptional>(),
                   R"({"properties":{},"required":[],"type":"object"})"},
        SchemaCase{"plainText", TypeHandle::of<QString>(),
                   R"({"type":"string"})"},
        SchemaCase{"listOfIntegers", TypeHandle::of<QList<int>>(),
                   R"({"items":{"type":"integer"},"type":"array"})"},
        SchemaCase{"optional", TypeHandle::of<std::optional<QString>>(),
                   R"({"type":"object"})"},
        SchemaCase{
            "otherShapes", TypeHandle::of<Shapes>(),
            R"({"properties":{"counts":{"properties":{},"required":[],"type":"object"},)"
            R"("grid":{"items":{"items":{"type":"string"},"type":"array"},"type":"array"},)"
            R"("people":{"items":)" +
                personSchema +
                R"(,"type":"array"},)"
                R"("single":{"type":"number"},"small":{"type":"integer"},)"
                R"("tags":{"items":{"type":"string"},"type":"array"},"unsignedShort":{"type":"integer"}},)"
                R"("required":["small","unsignedShort","single","tags","people","counts","grid"],"type":"object"})"}),
    [](const auto &info) { return std::string(info.param.name); });

// The message is compared whole, so neither inner nor the unnamed namespace may show up in the
// type's name.
TEST(JSONSchemaGenerator,
     aTypeThatCannotReadItselfIsNotCodableAndNamedWithoutItsNamespaces) {
  try {
    generateSchema(TypeHandle::of<inner::WriteOnly>());
    FAIL() << "no error";
  } catch (const SchemaError &error) {
    EXPECT_EQ(error.kind(), SchemaError::Kind::notCodable);
    EXPECT_EQ(error.message(),
              QStringLiteral("Type WriteOnly does not conform to Codable for "
                             "schema generation."));
  }
}

// Mood has both functions and so counts as Codable; the failure comes only when its decode runs,
// and that exception must reach the caller.
TEST(JSONSchemaGenerator, aTypeThatRefusesThePlaceholderFailsWithItsOwnError) {
  EXPECT_THROW(generateSchema(TypeHandle::of<Mood>()), Coding::CodingError);
}

TEST(JSONSchemaGenerator,
     aDeeplyNestedListSchemaIsReleasedWithoutDeepRecursion) {
  auto root = std::make_shared<OpenAI::JSONSchema>(QStringLiteral("array"));
  // The raw pointer walks along the tail while each node owns the next, so root alone keeps all
  // 1,000,001 nodes alive. Building in a loop avoids recursion here as well.
  OpenAI::JSONSchema *last = root.get();
  for (int depth = 0; depth < 1'000'000; ++depth) {
    last->items = std::make_shared<OpenAI::JSONSchema>(QStringLiteral("array"));
    last = last->items.get();
  }
  root.reset(); // a recursive release of a million nodes would overflow the
                // stack
  SUCCEED();
}

} // namespace
