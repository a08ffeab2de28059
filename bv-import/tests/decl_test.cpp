/*
 * Checks how script text becomes plain data: literal expressions reduce to strings, declarations
 * flatten into records of string fields, and the names in them map to the program's own. The
 * declaration tests go through the real parser. A helper parses one statement, takes the
 * expression or declaration out of the syntax tree and hands it to constant or from_ast. The name
 * tests at the end call the lookup functions with plain strings and need no parser.
 */
#include "bv_import/decl.hpp"

#include <gtest/gtest.h>

#include "bv_import/mis/parser.hpp"
#include "bv_import/names.hpp"

namespace bv_import::decl {
namespace {

namespace ast = mis::ast;
namespace ex = mis::ast::ex;

// The expression of a one-statement script "x = <expr>;".
ast::Expr value_of(std::string_view expr) {
  // An expression needs a statement around it to parse; as the right side of an assignment it
  // stays one whole subtree.
  const auto r = mis::parser::parse("%x = " + std::string(expr) + ";");
  EXPECT_TRUE(r) << r.error();
  const auto& e = std::get<ast::st::Expr>(r->front().kind).e;
  // Returns a copy, because the tree belongs to r and ends with this call.
  return *std::get<ex::Assign>(e.v).value;
}

// The declaration of a one-statement script.
[[nodiscard]] tl::expected<Decl, std::string> decl_of(std::string_view text) {
  const auto r = mis::parser::parse(text);
  EXPECT_TRUE(r) << r.error();
  // std::get throws when the statement is of another kind, so a mistyped script ends the test
  // instead of being read as something else.
  const auto& e = std::get<ast::st::Expr>(r->front().kind).e;
  // One node kind holds both new and datablock declarations; the tests below pass both through
  // here.
  return from_ast(*std::get<ex::New>(e.v).decl);
}

TEST(DeclConstant, Table) {
  struct Case {
    std::string_view expr;
    std::string_view text;
  };
  // Integers wrap to signed 32 bits: 0xFFFFFFFF is 4294967295, less 4294967296 gives -1. Floats
  // print with six significant digits, so 1234567.0 becomes 1.23457e+06 and 40.0 loses its
  // fraction. SPC, TAB and NL join with a space, a tab and a newline, @ with nothing.
  const Case cases[] = {
      {"\"a b\"", "a b"},     {"Arena", "Arena"},
      {"0xFFFFFFFF", "-1"},   {"2147483648", "-2147483648"},
      {"40", "40"},           {"40.0", "40"},
      {"0.25", "0.25"},       {"0.1", "0.1"},
      {"1000000.0", "1e+06"}, {"1234567.0", "1.23457e+06"},
      {"1e-5", "1e-05"},      {"1e300", "1e+300"},
      {"-0.5", "-0.5"},       {"\"a\" SPC 1", "a 1"},
      {"a @ b TAB c NL d", "ab\tc\nd"},
  };
  for (const auto& c : cases) {
    const auto r = constant(value_of(c.expr));
    ASSERT_TRUE(r) << c.expr << ": " << r.error();
    EXPECT_EQ(*r, c.text) << c.expr;
  }
  // A high byte of a joint stands for the character of that code; a Comma joint is "_".
  const ast::Expr high = ast::make(ex::Concat{ast::make(ex::Str{"a"}), {ast::Sep::Kind::Char, 0xE9}, ast::make(ex::Str{"b"})});
  // The result is UTF-8, so the single code 0xE9 becomes the two bytes of U+00E9.
  EXPECT_EQ(constant(high).value(), "a\u00e9b");
  // This is the joint behind an index such as pos[1, 2], which the flattening test expects as
  // "1_2".
  const ast::Expr comma = ast::make(ex::Concat{ast::make(ex::Uint{1}), {ast::Sep::Kind::Comma, 0}, ast::make(ex::Uint{2})});
  EXPECT_EQ(constant(comma).value(), "1_2");
}

TEST(DeclConstant, RefusesWhatIsNoLiteral) {
  // One part that is not constant refuses a whole join, as the last expression shows.
  for (const std::string_view expr : {"-5", "'tag'", "%v", "$g", "f()", "1 + 2", "a ? b : c", "\"a\" @ %v"}) {
    const auto e = value_of(expr);
    const auto r = constant(e);
    ASSERT_FALSE(r) << expr;
    EXPECT_EQ(r.error().rfind("not a constant string: ", 0), 0u) << r.error();
  }
  // -5 parses as a negation applied to 5, which is an operation and not a literal, while -0.5 is
  // accepted in the table above.
  EXPECT_EQ(constant(value_of("-5")).error(), "not a constant string: Unary(Neg, Uint(5))");
}

TEST(DeclFromAst, FlattensDeclarations) {
  const auto d = decl_of(
      "new SimGroup(MissionGroup) { colors[0] = 1; pos[1, 2] = 0.5; type = $Global::x;"
      " new ScriptObject() { name = Arena; }; };");
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->class_, "SimGroup");
  EXPECT_EQ(d->name, "MissionGroup");
  EXPECT_FALSE(d->datablock);
  // Fields keep their source order. The leading flag is true where the value is a global variable:
  // its name is then kept as text, although constant alone refuses "$g".
  EXPECT_EQ(d->fields, (std::vector<ScriptField>{{false, "colors", "0", "1"},
                                                 {false, "pos", "1_2", "0.5"},
                                                 {true, "type", "", "$Global::x"}}));
  ASSERT_EQ(d->children.size(), 1u);
  EXPECT_EQ(d->children[0].class_, "ScriptObject");
  // A declaration without a name gives an empty string, not an error.
  EXPECT_EQ(d->children[0].name, "");
  EXPECT_EQ(d->children[0].fields, (std::vector<ScriptField>{{false, "name", "", "Arena"}}));

  const auto def = decl_of("datablock TankData(Light : Base) { maxSpeed = 10; };");
  ASSERT_TRUE(def) << def.error();
  EXPECT_TRUE(def->datablock);
  EXPECT_EQ(def->parent, "Base");
}

TEST(DeclFromAst, ErrorTable) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // Only a failing field value gets the "Class(Name).field" prefix; a bad index, class or object
  // name is reported bare. For nested objects the prefix names the inner one alone, so SimGroup(G)
  // does not appear.
  const Case cases[] = {
      {"new Sky(Sky, 1) {};", "Sky(Sky): constructor arguments are not supported"},
      {"new Sun(S) { x = %local; };", "Sun(S).x: not a constant string: Var(\"%local\")"},
      {"new Sun(S) { pos[%i] = 1; };", "not a constant string: Var(\"%i\")"},
      {"new (%c)(A);", "not a constant string: Var(\"%c\")"},
      {"new A(%n);", "not a constant string: Var(\"%n\")"},
      {"new SimGroup(G) { new Sun(S) { x = f(); }; };",
       "Sun(S).x: not a constant string: Call { kind: Function, ns: None, name: \"f\", args: [] }"},
  };
  for (const auto& c : cases) {
    const auto r = decl_of(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(Names, ClassFieldAndSnakeCase) {
  // The class lookup ignores letter case, and a class without a row passes through unchanged.
  EXPECT_EQ(names::class_("tankdata"), "TankDef");
  EXPECT_EQ(names::class_("Foo"), "Foo");
  EXPECT_EQ(names::class_("TerrainBlock"), "Terrain");
  EXPECT_EQ(names::class_("TSStatic"), "Prop");

  struct Case {
    std::string_view record, name, program;
  };
  // A row wins over the general rule. SKYSOLIDCOLOR shows this: snake_case could not find word
  // breaks in it. Without a row, as for fooBar, the name goes through snake_case.
  const Case fields[] = {
      {"TankDef", "MAXSPEED", "max_speed"},     // a row matches any letter case
      {"TankDef", "shapefile", "shape"},
      {"TankDef", "deccelRate", "decel_rate"},
      {"Terrain", "terrainFile", "terrain_file"},
      {"Sky", "SomeNewField", "some_new_field"},
      {"Sky", "SKYSOLIDCOLOR", "sky_solid_color"},
      {"NoSuchRecord", "fooBar", "foo_bar"},
      {"SoundDescDef", "is3D", "is_3d"},
      {"ExplosionDef", "durationScale", "duration_ms"},
      {"Info", "name", "display_name"},
      {"Group", "MUSICTRACK", "music_track"},
  };
  for (const auto& c : fields) EXPECT_EQ(names::field(c.record, c.name), c.program) << c.name;

  // An underscore goes in only where a capital follows a lower-case letter or a digit. So TSStatic
  // stays one word, and is3D gives is3_d; the is_3d expected above has to come from a row.
  const std::pair<std::string_view, std::string_view> snakes[] = {
      {"maxSpeed", "max_speed"}, {"is3D", "is3_d"}, {"SkySolidColor", "sky_solid_color"},
      {"TSStatic", "tsstatic"},  {"already_snake", "already_snake"}, {"", ""}};
  for (const auto& [in, out] : snakes) EXPECT_EQ(names::snake_case(in), out) << in;
}

TEST(Names, ChannelsAndTranslate) {
  // One or two leading dollar signs and any letter case are accepted.
  EXPECT_EQ(names::channel("$GuiAudioType"), "gui");
  EXPECT_EQ(names::channel("$$GUIAUDIOTYPE"), "gui");
  EXPECT_EQ(names::channel("$messageAudioType"), "message");
  EXPECT_EQ(names::channel("$Other"), std::nullopt);
  EXPECT_EQ(names::channel("$$"), std::nullopt);

  // A field flagged as a variable is resolved to a channel, and here it also changes its name from
  // type to channel.
  const auto t = names::translate("AudioDescription", {{true, "type", "", "$SimAudioType"},
                                                        {false, "volume", "", "0.8"}});
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->record, "SoundDescDef");
  EXPECT_EQ(t->fields, (std::vector<bv_assets::data::Field>{{"channel", "", "sim"}, {"volume", "", "0.8"}}));

  // An unknown variable fails the whole translation instead of dropping the field, and the message
  // uses the script's class name, not SoundDescDef.
  const auto bad = names::translate("AudioDescription", {{true, "type", "", "$Other"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "AudioDescription.type: the variable $Other is not supported");
}

}  // namespace
}  // namespace bv_import::decl
