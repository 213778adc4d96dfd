// The reference graph: indexes, reachability, the cycles list and the F3004 findings, on
// hand-made edge lists and on built templates; long chains on the iterative searches.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <set>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "formwork/common/log.hpp"
#include "formwork/template_model/graph/reference_graph.hpp"
#include "model_support.hpp"

namespace {

namespace tm = formwork::template_model;
namespace gr = formwork::template_model::graph;
using tm::resolver::RefKind;

// Gives every edge the same source path, so a test that must tell apart two edges between the same
// pair has to overwrite `source_path` or compare `kind`.
gr::Edge edge(std::string source, std::string target, RefKind kind = RefKind::ref()) {
  gr::Edge e;
  e.source = std::move(source);
  e.target = std::move(target);
  e.source_path = "Properties.P";
  e.kind = std::move(kind);
  return e;
}

// Reading a resource's edges by its position among the resource IDs gives what the lookup by
// ID gives, for IDs with and without edges, a repeated ID, and positions that hold another ID
// or none.
TEST(ReferenceGraph, EdgesByResourcePositionMatchTheLookupByID) {
  // A is the source of three edges, to B, C and A itself, with other sources' edges in between. X
  // has an edge but is missing from the ID list, and D is listed but is no end of any edge.
  const std::vector<gr::Edge> edges = {edge("A", "B"), edge("C", "A"), edge("A", "C"), edge("X", "A"),
                                       edge("B", "C"), edge("A", "A")};
  const std::vector<std::string> ids = {"A", "B", "C", "D", "A"};
  const gr::ReferenceGraph g = gr::ReferenceGraph::build(edges, ids);
  const auto targets = [](const gr::ReferenceGraph::EdgeRange& range) {
    std::vector<std::string> out;
    for (const auto& e : range) out.push_back(e.target);
    return out;
  };
  for (const std::string id : {"A", "B", "C", "D", "X", "Z"}) {
    const auto want = targets(g.outgoing_edges(id));
    // Runs two positions past the end: with five IDs, i goes up to 6. The position is therefore a
    // hint that may be wrong. When it holds another ID or none, the result must still be the edges
    // of `id`, as with position 1 (B) asked for A.
    for (std::size_t i = 0; i <= ids.size() + 1; ++i) EXPECT_EQ(targets(g.outgoing_edges(i, id)), want) << id << i;
  }
  EXPECT_EQ(targets(g.outgoing_edges(0, "A")), (std::vector<std::string>{"B", "C", "A"}));
  EXPECT_TRUE(g.outgoing_edges(3, "D").empty());
}

// Edges among many IDs, sources and targets interleaved: each ID's edges come back in edge
// order from both indexes, and an ID that is no end of any edge has none.
TEST(ReferenceGraph, IndexesGroupInterleavedEdgesInEdgeOrder) {
  // The fixed seed keeps a failure repeatable. The expectations below are computed from the
  // generated edges, not written down as numbers.
  std::mt19937 rng(7);
  std::vector<gr::Edge> edges;
  for (int i = 0; i < 2000; ++i) {
    gr::Edge e = edge(fmt::format("S{}", rng() % 300), fmt::format("T{}", rng() % 40));
    // The edge number in the path makes each edge unique. With 2000 edges over at most 300 sources
    // and 40 targets, pairs can repeat, and comparing paths then checks both which edge came back
    // and in what order.
    e.source_path = fmt::format("Properties.P{}", i);
    edges.push_back(std::move(e));
  }
  // The resource list is empty on purpose: grouping edges by their ends must not depend on the IDs
  // being declared resources.
  const gr::ReferenceGraph g = gr::ReferenceGraph::build(edges, {});
  std::set<std::string> sources, targets;
  for (const auto& e : edges) {
    sources.insert(e.source);
    targets.insert(e.target);
  }
  EXPECT_EQ(g.unique_sources(), sources.size());
  EXPECT_EQ(g.unique_targets(), targets.size());
  for (const std::string& id : sources) {
    // `want` comes from a plain scan over the edge list. `got` reads the index that hands out
    // pointers and `lazy` the range that yields the edges themselves, so the two ways of reading
    // are held to the same order.
    std::vector<std::string> want, got, lazy;
    for (const auto& e : edges)
      if (e.source == id) want.push_back(e.source_path);
    for (const auto* e : g.outgoing(id)) got.push_back(e->source_path);
    for (const auto& e : g.outgoing_edges(id)) lazy.push_back(e.source_path);
    EXPECT_EQ(got, want) << id;
    EXPECT_EQ(lazy, want) << id;
  }
  for (const std::string& id : targets) {
    std::vector<std::string> want, got;
    for (const auto& e : edges)
      if (e.target == id) want.push_back(e.source_path);
    for (const auto* e : g.incoming(id)) got.push_back(e->source_path);
    EXPECT_EQ(got, want) << id;
  }
  // The generated numbers stop at S299 and T39, so the first two names are one past the range. The
  // empty text and "S" are prefixes of real IDs and must not match them.
  for (const char* absent : {"S300", "T40", "", "S"}) {
    EXPECT_TRUE(g.outgoing(absent).empty()) << absent;
    EXPECT_TRUE(g.incoming(absent).empty()) << absent;
    EXPECT_TRUE(g.outgoing_edges(absent).empty()) << absent;
  }
}

std::vector<std::string> messages(const std::vector<tm::ParseDefect>& ds) {
  std::vector<std::string> out;
  for (const auto& d : ds) out.push_back(d.message);
  return out;
}

// `chain` is the whole circle as text, starting and ending with `a`, for example "A -> B -> A" for
// resource A.
std::string f3004(const std::string& a, const std::string& chain) {
  return fmt::format("Circular Dependencies for resource {}. Circular dependency with [{}]", a, chain);
}

TEST(ReferenceGraph, IndexesKeepEdgeOrderAndRepeats) {
  const auto g = gr::ReferenceGraph::build(
      {edge("A", "B"), edge("A", "B", RefKind::get_att("Arn")), edge("__output__O", "B"), edge("A", "Param")},
      {"A", "B"});
  EXPECT_EQ(g.edges().size(), 4u);
  EXPECT_EQ(g.ref_sources("B"), (std::vector<std::string_view>{"A", "A", "__output__O"}));
  EXPECT_EQ(g.ref_targets("A"), (std::vector<std::string_view>{"B", "B", "Param"}));
  ASSERT_EQ(g.incoming("B").size(), 3u);
  // Both edges from A to B are kept, and the kind is what separates them. Index 1 is the GetAtt
  // because incoming edges keep the order in which they were given.
  EXPECT_EQ(g.incoming("B")[1]->kind.attr(), "Arn");
  // An output's edges are filed under its full prefixed ID, so the bare logical ID finds nothing.
  EXPECT_TRUE(g.outgoing("O").empty());
  EXPECT_EQ(g.outgoing("__output__O").size(), 1u);
  std::vector<std::string> lazy;
  for (const auto& e : g.outgoing_edges("A")) lazy.push_back(e.target);
  EXPECT_EQ(lazy, (std::vector<std::string>{"B", "B", "Param"}));
  EXPECT_TRUE(g.outgoing_edges("nothing").empty());
  // Distinct edge ends are counted, not declared resources: the sources are A and `__output__O`,
  // the targets B and Param.
  EXPECT_EQ(g.unique_sources(), 2u);
  EXPECT_EQ(g.unique_targets(), 2u);
  EXPECT_TRUE(g.cycles().empty());
}

TEST(ReferenceGraph, DependsOnFollowsEveryKindOfTarget) {
  // P is left out of the resource list, yet the path from A to B runs through it. Reachability
  // follows edges whatever their ends are, unlike the cycles list, which keeps to resources. A
  // resource reaches itself only by a path of at least one edge, so A does not depend on A here,
  // while C does through D.
  const auto g = gr::ReferenceGraph::build({edge("A", "P"), edge("P", "B"), edge("C", "D"), edge("D", "C")},
                                           {"A", "B", "C", "D"});
  EXPECT_TRUE(g.depends_on("A", "B"));   // through a parameter
  EXPECT_FALSE(g.depends_on("B", "A"));  // no outgoing edges
  EXPECT_FALSE(g.depends_on("B", "B"));  // none even to itself
  EXPECT_FALSE(g.depends_on("A", "A"));
  EXPECT_TRUE(g.depends_on("C", "C"));   // through D
}

TEST(ReferenceGraph, EmptyGraphLogsZeroCounts) {
  // The sink is set up before the graph is built, so that lines logged from then on are captured.
  formwork::log::CapturingSink sink;
  const auto g = gr::ReferenceGraph::build({}, {});
  EXPECT_TRUE(g.cycles().empty());
  // Hand-made edges have no source text, so an empty path table is enough for the span map the
  // findings take.
  EXPECT_TRUE(g.cycle_diagnostics(tm::SpanMap(std::make_shared<tm::PathTable>())).empty());
  EXPECT_TRUE(sink.contains(formwork::log::Level::Info, "template_model::graph",
                            "Reference graph: 0 resources, 0 edges (0 unique sources, 0 unique targets), 0 cycles"));
}

// One row of the table. `cycles` lists the members without repeating the first, while the text in
// `findings` closes the circle: a self reference is {"A"} in one and "A -> A" in the other. Order
// matters in both, as they are compared as whole vectors.
struct CycleCase {
  const char* name;
  std::vector<gr::Edge> edges;
  std::vector<std::string> resources;
  std::vector<std::vector<std::string>> cycles;
  std::vector<std::string> findings;
};

TEST(ReferenceCycles, CyclesAndFindings) {
  const std::vector<CycleCase> cases = {
      {"self DependsOn", {edge("A", "A", RefKind::depends_on())}, {"A"}, {{"A"}}, {f3004("A", "A -> A")}},
      {"A and B refer to each other",
       {edge("A", "B"), edge("B", "A", RefKind::depends_on())},
       {"A", "B"},
       {{"A", "B"}},
       {f3004("A", "A -> B -> A"), f3004("B", "B -> A -> B")}},
      {"X refers into the circle and gets no finding",
       {edge("X", "A"), edge("A", "B"), edge("B", "A")},
       {"X", "A", "B"},
       {{"A", "B"}},
       {f3004("A", "A -> B -> A"), f3004("B", "B -> A -> B")}},
      {"two references between the same pair count once",
       {edge("A", "B"), edge("A", "B", RefKind::get_att("Arn")), edge("B", "A")},
       {"A", "B"},
       {{"A", "B"}},
       {f3004("A", "A -> B -> A"), f3004("B", "B -> A -> B")}},
      {"outputs and parameters never take part",
       {edge("__output__O", "A"), edge("A", "__output__O"), edge("A", "P"), edge("P", "A")},
       {"A"},
       {},
       {}},
      {"three-member circle found from its first member",
       {edge("C", "A"), edge("A", "B"), edge("B", "C")},
       {"A", "B", "C"},
       {{"A", "B", "C"}},
       {f3004("A", "A -> B -> C -> A"), f3004("B", "B -> C -> A -> B"), f3004("C", "C -> A -> B -> C")}},
      {"no circle", {edge("A", "B"), edge("B", "C")}, {"A", "B", "C"}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto g = gr::ReferenceGraph::build(c.edges, c.resources);
    EXPECT_EQ(g.cycles(), c.cycles);
    EXPECT_EQ(messages(g.cycle_diagnostics(tm::SpanMap(std::make_shared<tm::PathTable>()))), c.findings);
  }
}

TEST(ReferenceCycles, FindingsFromATemplateCarryResourcePathSpanAndPhase) {
  formwork::log::CapturingSink sink;
  // A and B form the circle by a Ref one way and a DependsOn the other. X and the output merely
  // point into it, so they must add no finding. The line breaks inside the literal matter, because
  // the span check below counts them.
  auto m = model_test::build(R"({"Resources": {
      "A": {"Type": "AWS::SNS::Topic", "Properties": {"TopicName": {"Ref": "B"}}},
      "B": {"Type": "AWS::SNS::Topic", "DependsOn": "A"},
      "X": {"Type": "AWS::SNS::Topic", "Properties": {"TopicName": {"Fn::GetAtt": ["A", "TopicName"]}}}},
      "Outputs": {"O": {"Value": {"Ref": "A"}}}})");
  ASSERT_TRUE(m);
  std::vector<tm::ParseDefect> found;
  // Other rules may add defects to the same list, so the count is taken over this rule alone.
  for (const auto& d : m->defects)
    if (d.rule_id == "F3004") found.push_back(d);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].message, f3004("A", "A -> B -> A"));
  EXPECT_EQ(found[1].message, f3004("B", "B -> A -> B"));
  EXPECT_EQ(found[0].resource, "A");
  EXPECT_EQ(found[0].property_path, "Resources/A");
  EXPECT_EQ(found[0].phase, tm::DefectPhase::Lint);
  // Lines count from 1: the literal's first line opens Resources, and A stands on the second.
  EXPECT_EQ(found[0].span.start_line, 2u);
  EXPECT_EQ(m->reference_graph.cycles(), (std::vector<std::vector<std::string>>{{"A", "B"}}));
  EXPECT_TRUE(sink.contains(formwork::log::Level::Warn, "template_model::graph", "1 circular dependencies: A -> B"));
  EXPECT_TRUE(m->is_incomplete());
}

TEST(ReferenceCycles, LongChainsStayIterative) {
  constexpr int N = 50000;
  // Five padded digits make byte order equal to number order up to R49999, so name(0) is first
  // however the IDs are sorted.
  const auto name = [](int i) { return fmt::format("R{:05}", i); };
  std::vector<std::string> ids;
  std::vector<gr::Edge> chain;
  for (int i = 0; i < N; ++i) {
    ids.push_back(name(i));
    if (i + 1 < N) chain.push_back(edge(name(i), name(i + 1), RefKind::depends_on()));
  }
  {
    const auto g = gr::ReferenceGraph::build(chain, ids);
    EXPECT_TRUE(g.cycles().empty());
    EXPECT_TRUE(g.cycle_diagnostics(tm::SpanMap(std::make_shared<tm::PathTable>())).empty());
    EXPECT_TRUE(g.depends_on(name(0), name(N - 1)));
  }
  {
    // The chain closed into one circle of 50,000: one cycle; the search from the first
    // resource walks the whole chain without deepening the call stack.
    auto ring = chain;
    ring.push_back(edge(name(N - 1), name(0), RefKind::depends_on()));
    const auto g = gr::ReferenceGraph::build(ring, ids);
    ASSERT_EQ(g.cycles().size(), 1u);
    EXPECT_EQ(g.cycles()[0].size(), static_cast<std::size_t>(N));
  }
  {
    // A long chain that ends in a small circle: only the circle's members get findings.
    auto tail = chain;
    // This edge makes a circle of the last two resources, R49998 and R49999. The other 49,998 lead
    // into it and must stay without findings.
    tail.push_back(edge(name(N - 1), name(N - 2)));
    const auto g = gr::ReferenceGraph::build(tail, ids);
    const auto ds = g.cycle_diagnostics(tm::SpanMap(std::make_shared<tm::PathTable>()));
    EXPECT_EQ(messages(ds), (std::vector<std::string>{f3004(name(N - 2), fmt::format("{0} -> {1} -> {0}", name(N - 2), name(N - 1))),
                                                      f3004(name(N - 1), fmt::format("{1} -> {0} -> {1}", name(N - 2), name(N - 1)))}));
  }
  {
    // Every member of a circle of 50,000 gets its finding; chains past the first million
    // names are written in short.
    auto ring = chain;
    // Written in full, 50,000 findings of 50,001 names each would come to about 2.5 billion names,
    // which is why the chains have to be cut short.
    ring.push_back(edge(name(N - 1), name(0), RefKind::depends_on()));
    const auto g = gr::ReferenceGraph::build(ring, ids);
    const auto ds = g.cycle_diagnostics(tm::SpanMap(std::make_shared<tm::PathTable>()));
    ASSERT_EQ(ds.size(), static_cast<std::size_t>(N));
    EXPECT_EQ(ds[0].resource, name(0));
    // The last finding is one of the shortened ones: it keeps the resource, its successor, an
    // ellipsis and the closing name. The successor of the last member is name(0), through the edge
    // that closes the ring.
    EXPECT_EQ(ds.back().message, f3004(name(N - 1), fmt::format("{} -> {} -> ... -> {}", name(N - 1), name(0), name(N - 1))));
  }
}

// Each finding of a circle names the whole circle, so a circle of long logical IDs would give
// text of the square of the template's size: past a bound on the total, chains are written in
// short, and the text grows with the circle.
TEST(ReferenceCycles, CircleTextOfLongIDsGrowsWithTheCircle) {
  const auto message_bytes = [](int n) {
    // Each ID is 251 bytes long whatever `i` is, so differences in total size come from how many
    // names are written, not from longer numbers.
    const auto name = [](int i) { return std::string(246, 'R') + fmt::format("{:05}", i); };
    std::vector<std::string> ids;
    std::vector<gr::Edge> ring;
    for (int i = 0; i < n; ++i) {
      ids.push_back(name(i));
      // The remainder closes the ring: the last member, n - 1, points back to 0.
      ring.push_back(edge(name(i), name((i + 1) % n), RefKind::depends_on()));
    }
    const auto g = gr::ReferenceGraph::build(ring, ids);
    const auto ds = g.cycle_diagnostics(tm::SpanMap(std::make_shared<tm::PathTable>()));
    EXPECT_EQ(ds.size(), static_cast<std::size_t>(n));
    std::size_t bytes = 0;
    for (const auto& d : ds) bytes += d.message.size();
    return bytes;
  };
  const std::size_t small = message_bytes(400);
  const std::size_t large = message_bytes(1600);
  EXPECT_LE(large, 4 * small);  // 16 times as much if every finding named the whole circle
}

// The findings as the searches are written out plainly: a fresh depth-first search per
// resource that stops at its first circle, then a fresh path search per pair.
std::vector<std::string> plain_findings(const std::vector<std::vector<int>>& succ) {
  const int n = static_cast<int>(succ.size());
  // Edges of the circles found, without repeats and in order of discovery. Each pair becomes one
  // finding, so a resource with two different successors on found circles gets two.
  std::vector<std::pair<int, int>> pairs;
  for (int s = 0; s < n; ++s) {
    std::vector<char> visited(n, 0), on_stack(n, 0);
    std::vector<int> path;
    std::vector<int> circle;
    std::function<bool(int)> dfs = [&](int v) {
      path.push_back(v);
      on_stack[v] = 1;
      for (int w : succ[v]) {
        // A node is marked visited only once it is finished without meeting a circle, so nothing
        // reachable from it can close one and it can be skipped.
        if (visited[w]) continue;
        if (on_stack[w]) {
          auto it = std::find(path.begin(), path.end(), w);
          // Cuts off the lead-in to the circle: with path 0, 1, 2 and an edge from 2 to 1, the
          // circle is 1, 2, 1, which gives the pairs (1, 2) and (2, 1).
          circle.assign(it, path.end());
          circle.push_back(w);
          return true;
        }
        if (dfs(w)) return true;
      }
      on_stack[v] = 0;
      visited[v] = 1;
      path.pop_back();
      return false;
    };
    if (dfs(s))
      for (std::size_t i = 0; i + 1 < circle.size(); ++i) {
        std::pair<int, int> p{circle[i], circle[i + 1]};
        if (std::find(pairs.begin(), pairs.end(), p) == pairs.end()) pairs.push_back(p);
      }
  }
  std::vector<std::string> out;
  for (auto [a, b] : pairs) {
    std::vector<char> visited(n, 0);
    std::vector<int> path;
    std::function<bool(int)> walk = [&](int v) {
      path.push_back(v);
      visited[v] = 1;
      // Tested after `v` is pushed, so the path ends with `a`. For a self reference, `a` equals
      // `b`, the path is that one node and the chain reads "N0 -> N0".
      if (v == a) return true;
      for (int w : succ[v])
        if (!visited[w] && walk(w)) return true;
      path.pop_back();
      return false;
    };
    std::string chain = fmt::format("N{}", a);
    if (walk(b)) {
      for (int v : path) chain += fmt::format(" -> N{}", v);
    } else {
      chain += fmt::format(" -> N{} -> N{}", b, a);
    }
    out.push_back(f3004(fmt::format("N{}", a), chain));
  }
  return out;
}

// The cycles list as written out plainly: pruning, then one recursive depth-first search in
// byte order with a shared visited set, then the self references.
std::vector<std::vector<std::string>> plain_cycles(const std::vector<gr::Edge>& edges, int n) {
  // The sets drop repeated edges and hand out successors in byte order, in which N10 would come
  // before N2.
  std::vector<std::set<std::string>> succ(n);
  const auto idx = [](const std::string& id) { return std::stoi(id.substr(1)); };
  for (const auto& e : edges) succ[idx(e.source)].insert(e.target);
  std::vector<int> in(n, 0);
  for (const auto& s : succ)
    for (const auto& t : s) ++in[idx(t)];
  std::vector<char> removed(n, 0);
  std::deque<int> q;
  for (int i = 0; i < n; ++i)
    if (in[i] == 0) q.push_back(i);
  // Takes away nodes with no incoming edge, again and again. With X -> A and a circle of A and B,
  // X goes and the other two stay. Nodes downstream of a circle stay too, and a self reference
  // counts as incoming, so its node is never removed.
  while (!q.empty()) {
    int v = q.front();
    q.pop_front();
    removed[v] = 1;
    for (const auto& t : succ[v])
      if (--in[idx(t)] == 0) q.push_back(idx(t));
  }
  std::vector<std::string> order;
  for (int i = 0; i < n; ++i)
    if (!removed[i]) order.push_back(fmt::format("N{}", i));
  std::sort(order.begin(), order.end());
  std::vector<std::vector<std::string>> cycles;
  std::set<std::string> visited, on_path;
  std::vector<std::string> path;
  std::function<void(const std::string&)> extract = [&](const std::string& v) {
    path.push_back(v);
    on_path.insert(v);
    // Marked on entry and never cleared, so each node is expanded once over the whole run. A
    // circle that could only be closed by expanding a node a second time is therefore not listed,
    // and the starting order affects the result.
    visited.insert(v);
    for (const auto& w : succ[idx(v)]) {
      if (removed[idx(w)]) continue;
      // Must come before the visited test, since nodes on the path are visited as well. The copied
      // circle starts at `w` and does not repeat it at the end.
      if (on_path.count(w)) {
        std::vector<std::string> c(std::find(path.begin(), path.end(), w), path.end());
        if (std::find(cycles.begin(), cycles.end(), c) == cycles.end()) cycles.push_back(c);
      } else if (!visited.count(w)) {
        extract(w);
      }
    }
    on_path.erase(v);
    path.pop_back();
  };
  for (const auto& v : order)
    if (!visited.count(v)) extract(v);
  for (const auto& e : edges) {
    if (e.source != e.target) continue;
    std::vector<std::string> c{e.source};
    // The search may already have listed this self reference as a one-member circle, so it is
    // added only if absent.
    if (std::find(cycles.begin(), cycles.end(), c) == cycles.end()) cycles.push_back(c);
  }
  return cycles;
}

TEST(ReferenceCycles, FindingsMatchThePlainSearchesOnRandomGraphs) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 400; ++round) {
    // Between 2 and 10 nodes and from 0 to twice as many edges, which mixes graphs without
    // circles, self references, repeated edges and overlapping circles.
    const int n = 2 + static_cast<int>(rng() % 9);
    const int m = static_cast<int>(rng() % (2 * n + 1));
    std::vector<gr::Edge> edges;
    std::vector<std::string> ids;
    for (int i = 0; i < n; ++i) ids.push_back(fmt::format("N{}", i));
    const RefKind kinds[] = {RefKind::ref(), RefKind::depends_on(), RefKind::get_att("Arn"), RefKind::sub("X")};
    for (int k = 0; k < m; ++k)
      edges.push_back(edge(ids[rng() % n], ids[rng() % n], kinds[rng() % 4]));
    // Successor lists as the findings order them: DependsOn, Ref, GetAtt, Sub.
    std::vector<std::vector<int>> succ(n);
    // The kind is the outer loop, so it outranks edge order: a Sub from N0 to N1 followed by a Ref
    // from N0 to N2 gives the successors 2, 1. A target reached by several kinds keeps the place
    // of the earliest kind.
    for (auto tag : {RefKind::Tag::DependsOn, RefKind::Tag::Ref, RefKind::Tag::GetAtt, RefKind::Tag::Sub})
      for (const auto& e : edges) {
        if (e.kind.tag() != tag) continue;
        const int s = std::stoi(e.source.substr(1));
        const int t = std::stoi(e.target.substr(1));
        if (std::find(succ[s].begin(), succ[s].end(), t) == succ[s].end()) succ[s].push_back(t);
      }
    const auto g = gr::ReferenceGraph::build(edges, ids);
    SCOPED_TRACE(round);
    EXPECT_EQ(messages(g.cycle_diagnostics(tm::SpanMap(std::make_shared<tm::PathTable>()))), plain_findings(succ));
    // Takes the raw edges instead of `succ`, because the cycles list goes by byte order and not by
    // reference kind.
    EXPECT_EQ(g.cycles(), plain_cycles(edges, n));
  }
}

}  // namespace
