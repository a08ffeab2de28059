/*
 * Feeds script texts to parse and compares the debug text of the resulting trees, or the error,
 * with fixed expectations. The tables cover how operators group, how calls and object blocks are
 * built, and which shorthand is rewritten into simpler nodes, such as a switch into a chain of If
 * statements. The last test guards the limit on nesting: far too deep input must give an error,
 * and moderately deep input must still parse.
 */
#include "bv_import/mis/parser.hpp"

#include <gtest/gtest.h>

#include <string>

namespace bv_import::mis::parser {
namespace {

// The debug form of the first statement's expression, or of the whole statement list.
std::string first_expr(std::string_view text) {
  // A plain expression is shown without its Stmt wrapper, which keeps the tables short. Only the
  // first statement is printed, so a row should hold just one; the case table for empty input
  // relies on the word returned for an empty list.
  const auto r = parse(text);
  if (!r) return "error: " + r.error();
  if (r->empty()) return "empty";
  if (const auto* e = std::get_if<ast::st::Expr>(&r->front().kind)) return ast::debug(e->e);
  return ast::debug(r->front());
}

TEST(MisParser, ExpressionTable) {
  struct Case {
    std::string_view text;
    std::string_view tree;
  };
  // The trees fix how tightly operators bind. Assignment and the ternary group to the right,
  // subtraction to the left: 2 - 3 - 4 is (2 - 3) - 4. Joining text binds looser than << and
  // tighter than <. Some forms have no node of their own: !$= is Not around StrEq, %a++ adds the
  // float 1.0, true and false are 1 and 0, and SPC, TAB and NL are joins with characters 32, 9 and
  // 10. A method call passes its object as the first argument. In an object block, new starts a
  // child unless = follows it.
  const Case cases[] = {
      {"", "empty"},
      {"// only a comment\n/* and another */", "empty"},
      {"%a = $b = c;", "Assign(Var(\"%a\"), Assign(Var(\"$b\"), Ident(\"c\")))"},
      {"1 + 2 * 3;", "Binary(Add, Uint(1), Binary(Mul, Uint(2), Uint(3)))"},
      {"2 - 3 - 4;", "Binary(Sub, Binary(Sub, Uint(2), Uint(3)), Uint(4))"},
      {"-x.y;", "Unary(Neg, Field { obj: Ident(\"x\"), name: \"y\", index: [] })"},
      {"a @ b SPC c;", "Concat(Concat(Ident(\"a\"), Cat, Ident(\"b\")), Char(32), Ident(\"c\"))"},
      {"a $= b == c;", "Binary(Eq, StrEq(Ident(\"a\"), Ident(\"b\")), Ident(\"c\"))"},
      {"a !$= b;", "Unary(Not, StrEq(Ident(\"a\"), Ident(\"b\")))"},
      {"a || b && c | d ^ e & f;",
       "Binary(Or, Ident(\"a\"), Binary(And, Ident(\"b\"), Binary(BitOr, Ident(\"c\"), "
       "Binary(Xor, Ident(\"d\"), Binary(BitAnd, Ident(\"e\"), Ident(\"f\"))))))"},
      {"a < b << 1 TAB c NL d;",
       "Binary(Lt, Ident(\"a\"), Concat(Concat(Binary(Shl, Ident(\"b\"), Uint(1)), Char(9), "
       "Ident(\"c\")), Char(10), Ident(\"d\")))"},
      {"a ? b : c ? d : e;",
       "Ternary(Ident(\"a\"), Ident(\"b\"), Ternary(Ident(\"c\"), Ident(\"d\"), Ident(\"e\")))"},
      {"%a++;", "AssignOp(Add, Var(\"%a\"), Float(1.0))"},
      {"$x[1].y -= 2;",
       "AssignOp(Sub, Field { obj: ArrayVar(\"$x\", [Uint(1)]), name: \"y\", index: [] }, Uint(2))"},
      {"foo.bar(1);", "Call { kind: Method, ns: None, name: \"bar\", args: [Ident(\"foo\"), Uint(1)] }"},
      {"Parent::onAdd(%this);", "Call { kind: Parent, ns: Some(\"Parent\"), name: \"onAdd\", args: [Var(\"%this\")] }"},
      {"PARENT::onAdd(%this);", "Call { kind: Parent, ns: Some(\"PARENT\"), name: \"onAdd\", args: [Var(\"%this\")] }"},
      {"Foo::bar(1);", "Call { kind: Function, ns: Some(\"Foo\"), name: \"bar\", args: [Uint(1)] }"},
      {"$a[1, 2];", "ArrayVar(\"$a\", [Uint(1), Uint(2)])"},
      {"f(1,);", "Call { kind: Function, ns: None, name: \"f\", args: [Uint(1)] }"},
      {"obj.if[2];", "Field { obj: Ident(\"obj\"), name: \"if\", index: [Uint(2)] }"},
      {"%x = true + false;", "Assign(Var(\"%x\"), Binary(Add, Uint(1), Uint(0)))"},
      {"~!-(1.5);", "Unary(BitNot, Unary(Not, Unary(Neg, Float(1.5))))"},
      {"new ScriptObject() {};",
       "New(ObjectDecl { datablock: false, class: Ident(\"ScriptObject\"), name: Str(\"\"), "
       "parent: None, args: [], fields: [], children: [] })"},
      {"new (%c)(%n);",
       "New(ObjectDecl { datablock: false, class: Var(\"%c\"), name: Var(\"%n\"), parent: None, "
       "args: [], fields: [], children: [] })"},
      {"new SimObject(A, 1, 2);",
       "New(ObjectDecl { datablock: false, class: Ident(\"SimObject\"), name: Ident(\"A\"), "
       "parent: None, args: [Uint(1), Uint(2)], fields: [], children: [] })"},
      {"datablock TankData(Light : Base) { maxSpeed = 10; };",
       "New(ObjectDecl { datablock: true, class: Ident(\"TankData\"), name: Ident(\"Light\"), "
       "parent: Some(\"Base\"), args: [], fields: [Field { name: \"maxSpeed\", index: [], "
       "value: Uint(10) }], children: [] })"},
      {"new SimGroup(MissionGroup) { new Sky(Sky) { visibleDistance = 500; }; new = 1; pos[1,2] = \"a\"; };",
       "New(ObjectDecl { datablock: false, class: Ident(\"SimGroup\"), name: Ident(\"MissionGroup\"), "
       "parent: None, args: [], fields: [Field { name: \"new\", index: [], value: Uint(1) }, "
       "Field { name: \"pos\", index: [Uint(1), Uint(2)], value: Str(\"a\") }], children: "
       "[ObjectDecl { datablock: false, class: Ident(\"Sky\"), name: Ident(\"Sky\"), parent: None, "
       "args: [], fields: [Field { name: \"visibleDistance\", index: [], value: Uint(500) }], "
       "children: [] }] })"},
  };
  for (const auto& c : cases) EXPECT_EQ(first_expr(c.text), c.tree) << c.text;
}

TEST(MisParser, ErrorTable) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  const Case cases[] = {
      {"x + 1 = 2;", "line 1: assignment to a non-variable, found Sym(\"=\")"},
      {"5++;", "line 1: assignment to a non-variable, found Sym(\"++\")"},
      {"f(,1);", "line 1: expected expression, found Sym(\",\")"},
      {"Foo::bar;", "line 1: expected `(`, found Sym(\";\")"},
      {"function f(x) {}", "line 1: expected argument, found Ident(\"x\")"},
      {"package P { x = 1; };", "line 1: expected `function`, found Ident(\"x\")"},
      {"for (;;) {}", "line 1: expected expression, found Sym(\";\")"},
      {"if (a) {\n b();\n", "line 3: expected expression, found Eof"},
      {"%a = 1", "line 1: expected `;`, found Eof"},
      {"x.5;", "line 1: expected `;`, found Float(0.5)"},
      {"a.(1);", "line 1: expected identifier, found Sym(\"(\")"},
      {"\"open", "line 1: unterminated string"},
  };
  for (const auto& c : cases) {
    const auto r = parse(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(MisParser, StatementsAndFunctions) {
  const auto r = parse(
      "function Foo::bar(%this, %x,) { return; }\n"
      "package P { function f() { while (1) break; do { continue; } while (0); } };\n"
      "for (%i = 0; %i < 3; %i++, %j++) {}\n"
      "if (a) return 1; else { }\n");
  ASSERT_TRUE(r) << r.error();
  // The package adds no statement of its own: the function inside it takes a place in the list and
  // carries the package's name, so four top-level forms give four statements.
  ASSERT_EQ(r->size(), 4u);
  EXPECT_EQ(ast::debug((*r)[0]),
            "Stmt { kind: Function { ns: Some(\"Foo\"), name: \"bar\", package: None, args: "
            "[\"%this\", \"%x\"], body: [Stmt { kind: Return(None) }] } }");
  // A body without braces becomes a list of one statement, as with the break here, so later code
  // handles one shape.
  EXPECT_EQ(ast::debug((*r)[1]),
            "Stmt { kind: Function { ns: None, name: \"f\", package: Some(\"P\"), args: [], body: "
            "[Stmt { kind: While { cond: Uint(1), body: [Stmt { kind: Break }] } }, Stmt { kind: "
            "DoWhile { body: [Stmt { kind: Continue }], cond: Uint(0) } }] } }");
  // Checked by its parts instead of by debug text: the step holds a list because several
  // expressions may be separated by commas.
  const auto& f = std::get<ast::st::For>((*r)[2].kind);
  EXPECT_TRUE(f.init.has_value());
  EXPECT_EQ(f.step.size(), 2u);
  EXPECT_EQ(ast::debug((*r)[3]),
            "Stmt { kind: If { cond: Ident(\"a\"), then: [Stmt { kind: Return(Some(Uint(1))) }], "
            "els: [] } }");
}

TEST(MisParser, SwitchBecomesIfChain) {
  struct Case {
    std::string_view text;
    std::string_view tree;
  };
  // Each case becomes an If whose els holds the next one, and the default fills the last els.
  // Labels joined by or become one condition, with the subject repeated in each comparison. The $
  // form compares with StrEq instead of Eq. With no sections at all the subject stays as an
  // expression statement, so it is still evaluated.
  const Case cases[] = {
      {"switch (%x) { case 1 or 2: a(); case 3: b(); default: c(); }",
       "Stmt { kind: If { cond: Binary(Or, Binary(Eq, Var(\"%x\"), Uint(1)), Binary(Eq, "
       "Var(\"%x\"), Uint(2))), then: [Stmt { kind: Expr(Call { kind: Function, ns: None, name: "
       "\"a\", args: [] }) }], els: [Stmt { kind: If { cond: Binary(Eq, Var(\"%x\"), Uint(3)), "
       "then: [Stmt { kind: Expr(Call { kind: Function, ns: None, name: \"b\", args: [] }) }], "
       "els: [Stmt { kind: Expr(Call { kind: Function, ns: None, name: \"c\", args: [] }) }] } }] } }"},
      {"switch$ (%x) { case \"a\": }",
       "Stmt { kind: If { cond: StrEq(Var(\"%x\"), Str(\"a\")), then: [], els: [] } }"},
      {"switch (%x) { }", "Stmt { kind: Expr(Var(\"%x\")) }"},
      // Only a default section: one If that runs it whichever way the subject tests.
      {"switch (%x) { default: a(); }",
       "Stmt { kind: If { cond: Var(\"%x\"), then: [Stmt { kind: Expr(Call { kind: Function, ns: "
       "None, name: \"a\", args: [] }) }], els: [Stmt { kind: Expr(Call { kind: Function, ns: "
       "None, name: \"a\", args: [] }) }] } }"},
  };
  for (const auto& c : cases) {
    const auto r = parse(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error();
    ASSERT_EQ(r->size(), 1u) << c.text;
    EXPECT_EQ(ast::debug(r->front()), c.tree) << c.text;
  }
}

TEST(MisParser, DeepNestingFailsCleanly) {
  // Each of these would recurse once per repetition; far past the cap they must fail with a
  // message instead of exhausting the stack.
  const std::size_t n = 20000;
  // Each entry nests through a different rule of the grammar, so a limit missing from one of them
  // shows up. The lambdas are called on the spot to build text that needs a loop.
  const std::string inputs[] = {
      std::string(n, '(') + "1" + std::string(n, ')') + ";",
      "%x = " + std::string(n, '!') + "1;",
      [&] {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += "if(1)";
        return s + "x();";
      }(),
      [&] {
        std::string s;
        // The blocks are never closed, so this text would be an error even without a limit; the
        // check on the message below is what proves that the limit was reached first.
        for (std::size_t i = 0; i < n; ++i) s += "new A(){";
        return s;
      }(),
      [&] {
        std::string s = "%x = ";
        // The ternary groups to the right, so each repetition sits inside the third operand of the
        // one before.
        for (std::size_t i = 0; i < n; ++i) s += "1?2:";
        return s + "3;";
      }(),
      // Loops build these, but the trees nest as deeply, and freeing them recurses.
      [&] {
        std::string s = "%x = 1";
        for (std::size_t i = 0; i < n; ++i) s += "+1";
        return s + ";";
      }(),
      [&] {
        std::string s = "a";
        for (std::size_t i = 0; i < n; ++i) s += ".b";
        return s + ";";
      }(),
      [&] {
        // Short chains inside parentheses inside short chains.
        std::string s = "%x = 1";
        // There are 2000 rounds, each adding four multiplications and one parenthesis. No single
        // chain is long, so depth has to add up across the parentheses instead of starting afresh
        // inside them.
        for (std::size_t i = 0; i < n / 10; ++i) s += "*1*1*1*(1";
        return s + std::string(n / 10, ')') + ";";
      }(),
      [&] {
        std::string s = "switch (%x) {";
        // Each case lands in the els of the one before, which makes 20000 levels of If from source
        // that looks flat.
        for (std::size_t i = 0; i < n; ++i) s += "case 1:";
        return s + "}";
      }(),
      [&] {
        std::string s = "switch (%x) { case 0";
        // One section is enough here: each further label adds another Or to the same condition.
        for (std::size_t i = 0; i < n; ++i) s += " or 1";
        return s + ": }";
      }(),
  };
  for (const auto& text : inputs) {
    const auto r = parse(text);
    ASSERT_FALSE(r);
    // Only the phrase is matched, without the number after it, so the limit can be changed without
    // touching this test.
    EXPECT_NE(r.error().find("nesting deeper than"), std::string::npos) << r.error();
  }
  // Real scripts nest far less deeply than the cap.
  EXPECT_TRUE(parse(std::string(50, '(') + "1" + std::string(50, ')') + ";"));
  // The join operator builds its tree one level per link, so 100 links need a limit above that
  // depth. Together with the 50 parentheses this keeps the limit from being set too low.
  std::string chain = "%x = \"a\"";
  for (int i = 0; i < 100; ++i) chain += " @ \"b\"";
  EXPECT_TRUE(parse(chain + ";"));
}

}  // namespace
}  // namespace bv_import::mis::parser
