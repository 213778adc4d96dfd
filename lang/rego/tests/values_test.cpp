// Values: the total order across and within kinds, numeric equality, sets and objects kept in
// order whatever the order of insertion, and the JSON and Rego text forms.
#include <gtest/gtest.h>
#include <pthread.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "formwork/rego/rego.hpp"
#include "formwork/rego/value.hpp"

namespace formwork::rego {
namespace {

Value v(const char* term) {
  auto r = parse_value(term);
  EXPECT_TRUE(r.ok()) << term;
  return r.ok() ? r.value() : Value();
}

TEST(Values, TotalOrderAcrossAndWithinKinds) {
  // Each row is strictly less than the next.
  const char* ascending[] = {
      "null", "false", "true", "-1.5", "-1", "0", "1", "1.5", "2", "9007199254740993",
      "\"\"", "\"a\"", "\"ab\"", "\"b\"",
      "[]", "[1]", "[1, 2]", "[2]",
      "{}", "{1: 0}", "{\"a\": 1}", "{\"a\": 2}", "{\"b\": 0}", "{\"b\": 0, \"c\": 0}",
      "set()", "{1}", "{1, 2}", "{2}",
  };
  const std::size_t n = sizeof ascending / sizeof ascending[0];
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      int want = i < j ? -1 : (i > j ? 1 : 0);
      EXPECT_EQ(compare(v(ascending[i]), v(ascending[j])), want)
          << ascending[i] << " vs " << ascending[j];
    }
  }
}

// A borrowed value takes no reference of its own; a copy made of it holds one, and keeps the
// part after every other holder lets it go. Forgetting the borrow leaves null.
TEST(Values, ABorrowedValueLendsWithoutHolding) {
  Value original = Value::array({Value::string("kept"), Value::integer(1)});
  Value borrowed = Value::borrowed(original);
  EXPECT_TRUE(borrowed.shares_payload(original));
  EXPECT_TRUE(original.sole_owner());
  Value copy = borrowed;
  EXPECT_FALSE(original.sole_owner());
  borrowed.forget();
  EXPECT_TRUE(borrowed.is_null());
  original = Value();
  EXPECT_TRUE(copy.sole_owner());
  EXPECT_EQ(to_string(copy), R"(["kept", 1])");
  const Value scalar = Value::integer(7);
  Value lent = Value::borrowed(scalar);
  EXPECT_EQ(lent, scalar);
  lent.forget();
  EXPECT_TRUE(lent.is_null());
}

TEST(Values, NumbersEqualAcrossIntegerAndFloat) {
  EXPECT_EQ(Value::integer(1), Value::number(1.0));
  EXPECT_EQ(Value::integer(1).hash(), Value::number(1.0).hash());
  EXPECT_NE(Value::integer(1), Value::number(1.5));
  EXPECT_EQ(v("{1, 1.0, 2}").size(), 2u);
  EXPECT_NE(v("{1: \"a\"}").find(Value::number(1.0)), nullptr);
}

TEST(Values, SetsAndObjectsIgnoreInsertionOrder) {
  EXPECT_EQ(v("{3, 1, 2, 1}"), v("{1, 2, 3}"));
  EXPECT_EQ(to_string(v("{3, 1, 2, 1}")), "{1, 2, 3}");
  EXPECT_EQ(v("{\"b\": 1, \"a\": 2}"), v("{\"a\": 2, \"b\": 1}"));
  EXPECT_EQ(to_string(v("{\"b\": 1, \"a\": 2}")), "{\"a\": 2, \"b\": 1}");
  EXPECT_EQ(to_string(v("{\"a\": 1, \"a\": 2}")), "{\"a\": 2}");  // the later member wins
}

TEST(Values, ObjectMembersFoundByKeyOfAnyKind) {
  // String keys sit between the keys of lower kinds (null, booleans, numbers) and of higher
  // ones (arrays, objects, sets); a lookup finds each and misses keys that are not there.
  const Value o = v(R"({null: 0, true: 1, 2: 2, "": 3, "a": 4, "ab": 5, "b": 6, [1]: 7, {"k": 1}: 8, {1}: 9})");
  struct Row {
    const char* key;
    int member;  // -1: absent
  };
  const Row rows[] = {
      {"null", 0}, {"true", 1}, {"2", 2}, {"2.0", 2}, {"\"\"", 3}, {"\"a\"", 4}, {"\"ab\"", 5},
      {"\"b\"", 6}, {"[1]", 7}, {"{\"k\": 1}", 8}, {"{1}", 9}, {"false", -1}, {"3", -1},
      {"\"aa\"", -1}, {"\"c\"", -1}, {"\"0\"", -1}, {"[2]", -1},
  };
  for (const auto& row : rows) {
    const Value* got = o.find(v(row.key));
    if (row.member < 0) {
      EXPECT_EQ(got, nullptr) << row.key;
    } else {
      ASSERT_NE(got, nullptr) << row.key;
      EXPECT_EQ(*got, Value::integer(row.member)) << row.key;
    }
  }
  // Only strings here: the first and last members and every one between.
  const Value strings = v(R"({"a": 1, "b": 2, "c": 3, "d": 4, "e": 5})");
  for (const char* key : {"\"a\"", "\"c\"", "\"e\""}) EXPECT_NE(strings.find(v(key)), nullptr) << key;
  EXPECT_EQ(Value::object({}).find(Value::string("a")), nullptr);
}

// A short text is one shared part wherever it is made; a long one is made afresh. Either
// orders, compares and finds members like a text made by `string`, and a lookup by a shared
// key adds no comparison work that a lookup by an equal unshared key would have added.
// Texts order by their bytes taken as unsigned, with a prefix before what extends it, whether
// they differ at the first byte or later.
TEST(Values, TextsOrderByUnsignedBytes) {
  const std::pair<std::string, std::string> ordered[] = {
      {"", "a"}, {"a", "ab"}, {"a", "b"}, {"z", "\x80"}, {"\x7f", "\x80"}, {"\x80", "\xff"},
      {"ab\x80", "ab\xff"}, {"A", "a"}, {"", "\x80"}};
  for (const auto& [low, high] : ordered) {
    for (const bool shared : {false, true}) {
      const Value a = shared ? Value::interned(low) : Value::string(low);
      const Value b = shared ? Value::interned(high) : Value::string(high);
      EXPECT_LT(compare(a, b), 0) << low << " < " << high;
      EXPECT_GT(compare(b, a), 0) << high << " > " << low;
      EXPECT_EQ(compare(a, a), 0) << low;
    }
  }
}

TEST(Values, InternedTextsShareOnePartAndCompareAsTexts) {
  const std::string long_text(64, 'k');
  struct Case {
    std::string text;
    bool shared;
  };
  const Case cases[] = {{"", true}, {"resourceType", true}, {std::string(63, 'a'), true}, {long_text, false}};
  for (const auto& c : cases) {
    const Value a = Value::interned(c.text);
    const Value b = Value::interned(c.text);
    const Value plain = Value::string(c.text);
    EXPECT_EQ(a.shares_payload(b), c.shared) << c.text.size();
    EXPECT_FALSE(a.shares_payload(plain)) << c.text.size();
    EXPECT_EQ(compare(a, plain), 0) << c.text.size();
    EXPECT_EQ(a.hash(), plain.hash()) << c.text.size();
    EXPECT_LT(compare(a, Value::string(c.text + "z")), 0) << c.text.size();
    const Value object = Value::object({{plain, Value::integer(1)}, {Value::string("zz"), Value::integer(2)}});
    take_compare_work();
    const Value* by_plain = object.find(Value::string(c.text));
    const std::uint64_t plain_work = take_compare_work();
    const Value* by_shared = object.find(a);
    ASSERT_NE(by_plain, nullptr);
    EXPECT_EQ(by_plain, by_shared);
    EXPECT_EQ(take_compare_work(), plain_work) << c.text.size();
  }
}

// One lookup, with its place hint, over objects of other shapes in turn: each answer is the
// member a plain lookup finds, whether the hinted place holds the key, another key, a key of
// another kind or nothing at all.
TEST(Values, HintedLookupsAnswerAsPlainOnes) {
  const std::string long_key(70, 'k');
  struct HintedRow {
    std::string object;
    std::string key;  // a Rego term
  };
  const HintedRow rows[] = {
      {R"({"a": 1, "b": 2, "c": 3})", R"("b")"},  // learns place 1
      {R"({"x": 1, "y": 2, "z": 3})", R"("b")"},  // place 1 holds another key; absent
      {R"({"a": 1, "b": 2, "c": 3})", R"("b")"},
      {R"({"b": 7, "c": 8})", R"("b")"},          // moved to place 0
      {R"({"a": 1, "b": 9})", R"("b")"},          // back to place 1
      {R"({"a": 1, 5: 2})", R"("b")"},            // a number at the hinted place
      {R"({"a": 1})", R"("b")"},                  // the hinted place is past the end
      {"{}", R"("b")"},
      {"[1, 2]", R"("b")"},
      {"{\"" + long_key + "\": 1, \"b\": 2}", "\"" + long_key + "\""},
      {R"({"a": 1, "b": 2})", "1"},               // a key of another kind
      {R"({"a": 1, "bb": 2, "c": 3})", R"("b")"},  // a longer key at the hinted place
  };
  std::atomic<std::uint32_t> hint{0};
  for (const auto& row : rows) {
    const Value object = v(row.object.c_str());
    const Value key = v(row.key.c_str());
    const Value* plain = object.find(key);
    const Value* hinted = object.find(key, hint);
    EXPECT_EQ(hinted, plain) << row.object << " " << row.key;
  }
}

TEST(Values, TextForms) {
  struct Row {
    const char* term;
    const char* json;
    const char* rego;
  };
  const Row rows[] = {
      {"8.0", "8.0", "8.0"},
      {"8", "8", "8"},
      {"0.1", "0.1", "0.1"},
      {"{\"b\", \"a\"}", "[\"a\",\"b\"]", "{\"a\", \"b\"}"},
      {"set()", "[]", "set()"},
      {"{1: [true, null]}", "{\"1\":[true,null]}", "{1: [true, null]}"},
      {"\"q\\\"\\n\\u0001\"", "\"q\\\"\\n\\u0001\"", "\"q\\\"\\n\\u0001\""},
  };
  for (const auto& r : rows) {
    std::string json;
    ASSERT_TRUE(to_json(v(r.term), json)) << r.term;
    EXPECT_EQ(json, r.json) << r.term;
    EXPECT_EQ(to_string(v(r.term)), r.rego) << r.term;
  }
  std::string out;
  EXPECT_FALSE(to_json(Value::number(1.0 / 0.0), out));
}

TEST(Values, JsonReading) {
  auto big = parse_json("18446744073709551615");
  ASSERT_TRUE(big.ok());
  EXPECT_FALSE(big.value().is_int());
  EXPECT_EQ(big.value().as_double(), 18446744073709551616.0);
  auto neg = parse_json("-5");
  ASSERT_TRUE(neg.ok());
  EXPECT_TRUE(neg.value().is_int());
  EXPECT_FALSE(parse_json("{\"a\": }").ok());
  EXPECT_FALSE(parse_json("[1] x").ok());
  std::string deep(100000, '[');
  auto d = parse_json(deep);
  ASSERT_FALSE(d.ok());
  EXPECT_NE(d.error().text.find("deeper"), std::string::npos);
}

// Runs `fn` on a thread with a small stack, as a host may give its workers (larger in
// unoptimised and sanitizer builds, whose frames are larger).
void on_small_stack(std::function<void()> fn) {
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
  constexpr std::size_t kStack = 512 * 1024;
#else
  constexpr std::size_t kStack = 4 * 1024 * 1024;
#endif
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStack);
  pthread_t thread;
  auto trampoline = [](void* arg) -> void* {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, trampoline, &fn), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// Values built far deeper than any JSON the interpreter reads (by a host or a builtin):
// arrays, sets, objects and all three in turn, with the inner half shared by a second owner.
// Releasing them needs no stack per level.
TEST(Values, DeeplyNestedValuesAreReleasedOnASmallStack) {
  constexpr int kLevels = 200000;
  struct Shape {
    const char* name;
    std::function<Value(Value, int)> wrap;
  };
  const auto wrap_as = [](int kind, Value inner) {
    if (kind == 0) return Value::array({std::move(inner)});
    if (kind == 1) return Value::sorted_set({std::move(inner)});
    return Value::sorted_object({{Value::string("k"), std::move(inner)}});
  };
  const std::vector<Shape> shapes = {
      {"arrays", [&](Value x, int) { return wrap_as(0, std::move(x)); }},
      {"sets", [&](Value x, int) { return wrap_as(1, std::move(x)); }},
      {"objects", [&](Value x, int) { return wrap_as(2, std::move(x)); }},
      {"mixed", [&](Value x, int i) { return wrap_as(i % 3, std::move(x)); }},
  };
  on_small_stack([&] {
    for (const Shape& shape : shapes) {
      SCOPED_TRACE(shape.name);
      Value deep = Value::integer(7);
      Value middle;
      for (int i = 0; i < kLevels; ++i) {
        deep = shape.wrap(std::move(deep), i);
        if (i == kLevels / 2) middle = deep;
      }
      deep = Value();  // the outer half goes; the inner half stays with `middle`
      int depth = 0;
      for (const Value* at = &middle; !at->is_number(); ++depth)
        at = at->is_object() ? &at->entries()[0].second : &at->items()[0];
      EXPECT_EQ(depth, kLevels / 2 + 1);
      middle = Value();
    }
  });
}

}  // namespace
}  // namespace formwork::rego

namespace formwork::rego {
namespace {

// Hashing a string or collection is paid for once per shared part: later lookups of the same
// value (or a copy sharing its part) cost nothing, while an equal value built anew pays again.
TEST(Values, HashesAreChargedOncePerSharedPart) {
  std::vector<Value> members;
  for (int i = 0; i < 1000; ++i)
    members.push_back(Value::string(std::string(640, static_cast<char>('a' + i % 26)) + std::to_string(i)));
  const Value set = Value::set(members);
  take_compare_work();
  const std::size_t h = set.hash();
  const std::uint64_t first = take_compare_work();
  EXPECT_GE(first, 1000u * 10u);  // a unit per member and per 64 bytes of each member's text
  const Value copy = set;         // shares the part
  for (int i = 0; i < 100; ++i) EXPECT_EQ(copy.hash(), h);
  EXPECT_EQ(take_compare_work(), 0u);
  EXPECT_TRUE(copy == set);  // same part: equal without a walk
  EXPECT_EQ(take_compare_work(), 0u);

  const Value rebuilt = Value::set(members);  // members still share their hashed text
  take_compare_work();
  EXPECT_EQ(rebuilt.hash(), h);
  const std::uint64_t again = take_compare_work();
  EXPECT_GE(again, 1000u);
  EXPECT_LT(again, first);
}

// A deferred object reads its members once, on the first question about them, from any
// thread; until then its kind and identity are known without reading, and once read it
// compares, hashes and finds like the object it read.
// Taking the members of an array or set moves them out only from its last holder: a value that
// shares them keeps every member.
TEST(Values, TakenMembersLeaveSharedValuesWhole) {
  struct TakeCase {
    const char* term;
    bool shared;
  };
  const TakeCase cases[] = {
      {"[1, \"a\", {\"k\": [2]}]", false},
      {"[1, \"a\", {\"k\": [2]}]", true},
      {"{\"b\", \"a\", 3}", false},
      {"{\"b\", \"a\", 3}", true},
      {"[]", true},
      {"{\"not\": \"a list\"}", false},
  };
  for (const TakeCase& c : cases) {
    SCOPED_TRACE(c.term);
    Value taken = v(c.term);
    const Value other = c.shared ? taken : Value();
    const std::vector<Value> want = v(c.term).items();
    const std::vector<Value> got = std::move(taken).take_items();
    EXPECT_EQ(got, want);
    EXPECT_TRUE(taken.is_null());
    if (c.shared) {
      EXPECT_EQ(other, v(c.term));
    }
  }
}

// A value that takes a member of the collection only it holds keeps that member whole, although
// taking it lets the collection (and the member's own place in it) go.
TEST(Values, AValueTakesAMemberOfItsOwnCollection) {
  struct OwnMemberCase {
    const char* term;
    const char* member;
  };
  const OwnMemberCase cases[] = {
      {"[[\"a\", {\"k\": [1, 2]}], 3]", "[\"a\", {\"k\": [1, 2]}]"},
      {"[\"only\"]", "\"only\""},
      {"{{\"in\": \"a set\"}}", "{\"in\": \"a set\"}"},
      {"{\"k\": [\"a\", {\"m\": \"b\"}]}", "[\"a\", {\"m\": \"b\"}]"},
  };
  for (const OwnMemberCase& c : cases) {
    SCOPED_TRACE(c.term);
    Value whole = v(c.term);
    ASSERT_TRUE(whole.sole_owner());
    whole = whole.is_object() ? whole.entries()[0].second : whole.items()[0];
    EXPECT_EQ(whole, v(c.member));
    EXPECT_TRUE(whole.sole_owner());
  }
}

TEST(Values, DeferredObjectsReadOnceOnFirstUse) {
  int reads = 0;
  const Value plain = v(R"({"b": [1, 2], "a": {"c": true}})");
  const Value deferred = Value::deferred_object([&reads] {
    ++reads;
    auto r = parse_json(R"({"a": {"c": true}, "b": [1, 2]})");
    return r.ok() ? r.value() : Value();
  });
  const Value copy = deferred;
  EXPECT_TRUE(deferred.is_object());
  EXPECT_TRUE(deferred.is_unread());
  EXPECT_EQ(copy.identity(), deferred.identity());
  EXPECT_EQ(reads, 0);

  struct Question {
    const char* what;
    std::function<bool(const Value&)> holds;
  };
  const Question questions[] = {
      {"size", [](const Value& o) { return o.size() == 2; }},
      {"find", [](const Value& o) { return o.find(Value::string("b")) != nullptr; }},
      {"missing", [](const Value& o) { return o.find(Value::string("z")) == nullptr; }},
      {"equal", [&plain](const Value& o) { return o == plain; }},
      {"hash", [&plain](const Value& o) { return o.hash() == plain.hash(); }},
      {"text", [&plain](const Value& o) { return to_string(o) == to_string(plain); }},
  };
  for (const auto& q : questions) EXPECT_TRUE(q.holds(copy)) << q.what;
  EXPECT_EQ(reads, 1);
  EXPECT_FALSE(deferred.is_unread());

  std::vector<std::thread> threads;
  int many_reads = 0;
  const Value shared = Value::deferred_object([&many_reads] {
    ++many_reads;
    return Value::object({{Value::string("k"), Value::integer(1)}});
  });
  for (int i = 0; i < 8; ++i) threads.emplace_back([&shared] { EXPECT_EQ(shared.size(), 1U); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(many_reads, 1);

  const Value not_an_object = Value::deferred_object([] { return Value::integer(3); });
  EXPECT_EQ(not_an_object.size(), 0U);
  EXPECT_TRUE(not_an_object == Value::object({}));
}

}  // namespace
}  // namespace formwork::rego

namespace formwork::rego {
namespace {

// `x in list` over arrays short and long, of texts only or of mixed kinds, each probe asked
// often enough that a long array of texts is searched through its index: every answer is the
// one a member-by-member comparison gives.
TEST(Values, ArrayMembershipAgreesWithElementEquality) {
  std::vector<Value> types;
  for (int i = 40; i-- > 0;) types.push_back(Value::string("AWS::Service" + std::to_string(i % 20) + "::Type"));
  types.push_back(Value::string(""));
  std::vector<Value> mixed = types;
  mixed.push_back(Value::integer(1));
  mixed.push_back(v("[\"AWS::Service1::Type\"]"));
  struct Row {
    const char* name;
    Value list;
  };
  const Row rows[] = {
      {"short texts", v(R"(["b", "a", "b"])")},
      {"long texts, unsorted, repeated", Value::array(types)},
      {"long, mixed kinds", Value::array(mixed)},
      {"empty", Value::array({})},
  };
  const Value probes[] = {
      Value::string("a"), Value::string("c"), Value::string(""), Value::string("AWS::Service7::Type"),
      Value::string("AWS::Service20::Type"), Value::string("AWS::Service7::Typ"), Value::integer(1),
      Value::number(1.0), Value::null(), v("[\"AWS::Service1::Type\"]"),
  };
  for (const Row& row : rows) {
    for (int round = 0; round < 8; ++round) {
      for (const Value& probe : probes) {
        bool want = false;
        for (const Value& e : row.list.items()) want = want || e == probe;
        EXPECT_EQ(row.list.array_contains(probe), want) << row.name << " " << to_string(probe) << " round " << round;
      }
    }
  }
  EXPECT_FALSE(v("{\"a\"}").array_contains(Value::string("a")));  // a set is no array
}

// `x in set` over sets short and long, of texts only or of mixed kinds, each probe asked often
// enough that a long set of texts is searched through its index: every answer is the one a
// member-by-member comparison gives, and a short probe is charged no comparison work, searched
// or indexed.
TEST(Values, SetMembershipAgreesWithMemberEquality) {
  std::vector<Value> types;
  for (int i = 40; i-- > 0;) types.push_back(Value::string("AWS::Service" + std::to_string(i) + "::Type"));
  types.push_back(Value::string(""));
  types.push_back(Value::string(std::string(100, 'x')));
  std::vector<Value> mixed = types;
  mixed.push_back(Value::integer(1));
  mixed.push_back(Value::boolean(false));
  mixed.push_back(v("[\"AWS::Service1::Type\"]"));
  struct Row {
    const char* name;
    Value set;
  };
  const Row rows[] = {
      {"short texts", v(R"({"b", "a", "c"})")},
      {"long texts", Value::set(types)},
      {"long, mixed kinds", Value::set(mixed)},
      {"empty", Value::set({})},
  };
  // The same texts as other values than the members (no part shared), and members themselves.
  const Value probes[] = {
      Value::string("a"), Value::string("d"), Value::string(""), Value::string("AWS::Service7::Type"),
      Value::string("AWS::Service40::Type"), Value::string("AWS::Service7::Typ"), types[3],
      Value::string(std::string(100, 'x')), Value::string(std::string(99, 'x')), Value::integer(1),
      Value::number(1.0), Value::null(), Value::boolean(false), v("[\"AWS::Service1::Type\"]"),
  };
  for (const Row& row : rows) {
    for (int round = 0; round < 8; ++round) {
      for (const Value& probe : probes) {
        bool want = false;
        for (const Value& e : row.set.items()) want = want || compare(e, probe) == 0;
        take_compare_work();
        EXPECT_EQ(row.set.has(probe), want) << row.name << " " << to_string(probe) << " round " << round;
        if (probe.is_string() && probe.as_string().size() < 64) {
          EXPECT_EQ(take_compare_work(), 0U);
        }
      }
    }
  }
  EXPECT_FALSE(v(R"(["a"])").has(Value::string("a")));  // an array is no set
}

// Member lookup in objects short and long, with text keys only or keys of mixed kinds, each key
// asked often enough that a long object with text keys is searched through its index: every
// answer is the member a key-by-key comparison finds, and a short key is charged no work.
TEST(Values, ObjectLookupAgreesWithKeyEquality) {
  std::vector<Entry> typed;
  for (int i = 0; i < 40; ++i) {
    typed.emplace_back(Value::string("AWS::Service" + std::to_string(i) + "::Type"), Value::integer(i));
  }
  typed.emplace_back(Value::string(""), Value::integer(-1));
  typed.emplace_back(Value::string(std::string(100, 'k')), Value::integer(-2));
  std::vector<Entry> mixed = typed;
  mixed.emplace_back(Value::integer(1), Value::integer(-3));
  mixed.emplace_back(v("[\"AWS::Service1::Type\"]"), Value::integer(-4));
  struct Row {
    const char* name;
    Value object;
  };
  const Row rows[] = {
      {"short", v(R"({"b": 1, "a": 2})")},
      {"long, text keys", Value::object(typed)},
      {"long, mixed keys", Value::object(mixed)},
      {"empty", Value::object({})},
  };
  const Value probes[] = {
      Value::string("a"), Value::string("c"), Value::string(""), Value::string("AWS::Service7::Type"),
      Value::string("AWS::Service40::Type"), Value::string("AWS::Service7::Typ"), typed[3].first,
      Value::string(std::string(100, 'k')), Value::string(std::string(99, 'k')), Value::integer(1),
      Value::number(1.0), Value::null(), v("[\"AWS::Service1::Type\"]"),
  };
  for (const Row& row : rows) {
    for (int round = 0; round < 8; ++round) {
      for (const Value& probe : probes) {
        const Value* want = nullptr;
        for (const Entry& e : row.object.entries()) {
          if (compare(e.first, probe) == 0) want = &e.second;
        }
        take_compare_work();
        EXPECT_EQ(row.object.find(probe), want) << row.name << " " << to_string(probe) << " round " << round;
        if (probe.is_string() && probe.as_string().size() < 64) {
          EXPECT_EQ(take_compare_work(), 0U);
        }
      }
    }
  }
}

// Once a long array of texts has been searched a few times, a search compares no texts.
TEST(Values, RepeatedSearchesOfALongListCompareNoTexts) {
  // Texts of 640 bytes and more, so that comparing two of them counts as work.
  const auto long_text = [](const std::string& tail) {
    std::string text(640, 'x');
    text.append(tail);
    return Value::string(std::move(text));
  };
  std::vector<Value> texts;
  for (int i = 0; i < 200; ++i) texts.push_back(long_text(std::to_string(i)));
  const Value list = Value::array(texts);
  const Value absent = long_text("absent");
  take_compare_work();
  EXPECT_FALSE(list.array_contains(absent));
  EXPECT_GE(take_compare_work(), 200u * 10u);  // the first search reads every member
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(list.array_contains(absent));
  EXPECT_TRUE(list.array_contains(texts[123]));
  take_compare_work();
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(list.array_contains(absent));
  EXPECT_EQ(take_compare_work(), 0u);
}

// Value parts freed on one thread go to that thread's kept blocks and are made again from them:
// values of every kind built on one thread and released on another, while the first builds
// more, keep their contents, and what either thread builds next reads back whole.
TEST(Values, PartsBuiltOnOneThreadAndReleasedOnAnotherStayWhole) {
  const auto build = [](int seed) {
    std::vector<Value> out;
    for (int i = 0; i < 2000; ++i) {
      const std::string text = "text-" + std::to_string(seed) + "-" + std::to_string(i) + std::string(i % 40, 'x');
      Value s = Value::string(text);
      Value a = Value::array({s, Value::integer(i)});
      Value set = Value::set({s, Value::boolean(i % 2 == 0)});
      out.push_back(Value::object({{Value::string("a"), a}, {Value::string("s"), set}, {s, Value::null()}}));
    }
    return out;
  };
  const auto check = [](const std::vector<Value>& values, int seed) {
    for (int i = 0; i < static_cast<int>(values.size()); i += 97) {
      const std::string text = "text-" + std::to_string(seed) + "-" + std::to_string(i) + std::string(i % 40, 'x');
      const Value* a = values[static_cast<std::size_t>(i)].find(Value::string("a"));
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(a->items()[0].as_string(), text);
      EXPECT_EQ(a->items()[1].as_int(), i);
      EXPECT_TRUE(values[static_cast<std::size_t>(i)].find(Value::string("s"))->has(Value::string(text)));
      EXPECT_NE(values[static_cast<std::size_t>(i)].find(Value::string(text)), nullptr);
    }
  };
  for (int round = 0; round < 3; ++round) {
    std::vector<Value> first = build(round);
    std::vector<Value> second;
    std::thread other([&] {
      check(first, round);
      first.clear();  // released here, into this thread's blocks
      second = build(round + 100);
    });
    std::vector<Value> mine = build(round + 200);
    other.join();
    check(second, round + 100);
    check(mine, round + 200);
    second.clear();
    std::vector<Value> again = build(round + 300);
    check(again, round + 300);
    check(mine, round + 200);
  }
  release_kept_parts();
  check(build(7), 7);
}

// In a build with AddressSanitizer a part is freed as soon as its last holder lets it go, not
// kept for the thread's next part, so that a use of it after that is still caught.
TEST(Values, LetGoPartsAreFreedAtOnceUnderAddressSanitizer) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "for builds with AddressSanitizer";
#else
  const std::vector<std::function<Value()>> makers = {
      [] { return Value::string(std::string(40, 't')); },
      [] { return Value::array({Value::integer(1)}); },
      [] { return Value::set({Value::integer(1)}); },
      [] { return Value::object({{Value::string("k"), Value::integer(1)}}); },
      [] { return v("123456789012345678901234567890"); },
  };
  for (const auto& make : makers) {
    Value value = make();
    const void* part = value.identity();
    ASSERT_NE(part, nullptr) << to_string(value);
    value = Value();
    EXPECT_NE(__asan_address_is_poisoned(part), 0);
  }
#endif
}

}  // namespace
}  // namespace formwork::rego
