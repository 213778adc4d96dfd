#include "formwork/template_model/graph/reference_graph.hpp"
#include "formwork/template_model/graph/cycle_chains.hpp"

#include <algorithm>
#include <deque>
#include <set>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "formwork/common/key_index.hpp"
#include "formwork/common/log.hpp"

namespace formwork::template_model::graph {
namespace {

constexpr std::string_view LOG_TARGET = "template_model::graph";
// Total IDs over all listed cycles; cycles found after that are not listed (a chain whose
// every member also refers back to the first would otherwise list a quadratic number).
constexpr std::size_t MAX_CYCLE_LIST_IDS = 1'000'000;
// Total IDs over the chains of the F3004 findings, their total text, and the steps of their
// path searches; past any of them, a finding's chain is written in short. (Each finding of a
// circle names the whole circle, so long logical IDs would otherwise make text of the square
// of the template's size.)
constexpr std::size_t MAX_CHAIN_IDS = 1'000'000;
constexpr std::size_t MAX_CHAIN_BYTES = 16u << 20;
constexpr std::size_t MAX_CHAIN_SEARCH_STEPS = 50'000'000;

// The resources as dense indexes (first occurrence of a repeated ID wins).
struct ResourceIndex {
  std::vector<std::string_view> names;  // unique, in the order given

  explicit ResourceIndex(const std::vector<std::string>& ids) {
    names.reserve(ids.size());
    index_.reserve(ids.size());
    for (const auto& id : ids) {
      const std::uint32_t h = KeyIndex::hash_of(id);
      if (index_.find_hashed(h, id, NameAt{this}) != KeyIndex::npos) continue;
      index_.insert_hashed(h, names.size());
      names.push_back(id);
    }
  }
  std::optional<std::uint32_t> find(std::string_view id) const {
    const std::size_t at = index_.find(id, NameAt{this});
    if (at == KeyIndex::npos) return std::nullopt;
    return static_cast<std::uint32_t>(at);
  }
  std::size_t size() const { return names.size(); }

 private:
  struct NameAt {
    const ResourceIndex* self;
    std::string_view operator()(std::size_t i) const { return self->names[i]; }
  };
  KeyIndex index_;
};

// Marks the resources from which some circle can be reached (following `succ`); the others
// are removed by peeling off resources whose successors are all removed.
std::vector<char> can_reach_circle(const std::vector<std::vector<std::uint32_t>>& succ) {
  const std::size_t n = succ.size();
  std::vector<std::vector<std::uint32_t>> pred(n);
  std::vector<std::size_t> out_degree(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    out_degree[i] = succ[i].size();
    for (std::uint32_t t : succ[i]) pred[t].push_back(i);
  }
  std::vector<char> live(n, 1);
  std::vector<std::uint32_t> queue;
  for (std::uint32_t i = 0; i < n; ++i)
    if (out_degree[i] == 0) queue.push_back(i);
  while (!queue.empty()) {
    const std::uint32_t v = queue.back();
    queue.pop_back();
    live[v] = 0;
    for (std::uint32_t p : pred[v])
      if (--out_degree[p] == 0) queue.push_back(p);
  }
  return live;
}

// Strongly connected components of the resources that can reach a circle (iterative);
// every other resource gets its own component number.
std::vector<std::uint32_t> strong_components(const std::vector<std::vector<std::uint32_t>>& succ,
                                             const std::vector<char>& live) {
  const std::size_t n = succ.size();
  constexpr std::uint32_t UNSEEN = 0xFFFFFFFFu;
  std::vector<std::uint32_t> index(n, UNSEEN);
  std::vector<std::uint32_t> low(n, 0);
  std::vector<std::uint32_t> component(n, UNSEEN);
  std::vector<char> on_stack(n, 0);
  std::vector<std::uint32_t> stack;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> frames;  // (resource, next successor)
  std::uint32_t counter = 0;
  std::uint32_t components = 0;
  for (std::uint32_t root = 0; root < n; ++root) {
    if (!live[root]) {
      component[root] = components++;
      continue;
    }
    if (index[root] != UNSEEN) continue;
    frames.emplace_back(root, 0);
    index[root] = low[root] = counter++;
    stack.push_back(root);
    on_stack[root] = 1;
    while (!frames.empty()) {
      auto& [v, pos] = frames.back();
      if (pos < succ[v].size()) {
        const std::uint32_t w = succ[v][pos++];
        if (!live[w]) continue;
        if (index[w] == UNSEEN) {
          index[w] = low[w] = counter++;
          stack.push_back(w);
          on_stack[w] = 1;
          frames.emplace_back(w, 0);
        } else if (on_stack[w]) {
          low[v] = std::min(low[v], index[w]);
        }
        continue;
      }
      const std::uint32_t done = v;
      frames.pop_back();
      if (!frames.empty()) low[frames.back().first] = std::min(low[frames.back().first], low[done]);
      if (low[done] == index[done]) {
        std::uint32_t w = UNSEEN;
        do {
          w = stack.back();
          stack.pop_back();
          on_stack[w] = 0;
          component[w] = components;
        } while (w != done);
        ++components;
      }
    }
  }
  return component;
}

std::string join_chain(const std::vector<std::string_view>& ids) {
  std::string out;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i != 0) out += " -> ";
    out += ids[i];
  }
  return out;
}

}  // namespace

std::vector<std::vector<std::string>> find_reference_cycles(const std::vector<Edge>& edges,
                                                            const std::vector<std::string>& resource_ids) {
  const ResourceIndex res(resource_ids);
  const std::size_t n = res.size();
  // Successor sets in byte order of the IDs.
  std::vector<std::vector<std::uint32_t>> succ(n);
  for (const Edge& e : edges) {
    const auto s = res.find(e.source);
    if (!s) continue;
    if (const auto t = res.find(e.target)) succ[*s].push_back(*t);
  }
  const auto by_name = [&](std::uint32_t a, std::uint32_t b) { return res.names[a] < res.names[b]; };
  for (auto& list : succ) {
    std::sort(list.begin(), list.end(), by_name);
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
  // Pruning: peel off resources that nothing left refers to.
  std::vector<std::size_t> in_degree(n, 0);
  for (const auto& list : succ)
    for (std::uint32_t t : list) ++in_degree[t];
  std::vector<char> remaining(n, 1);
  std::deque<std::uint32_t> queue;
  for (std::uint32_t i = 0; i < n; ++i)
    if (in_degree[i] == 0) queue.push_back(i);
  while (!queue.empty()) {
    const std::uint32_t v = queue.front();
    queue.pop_front();
    remaining[v] = 0;
    for (std::uint32_t t : succ[v])
      if (--in_degree[t] == 0) queue.push_back(t);
  }

  std::vector<std::vector<std::string>> cycles;
  std::set<std::vector<std::uint32_t>> seen;
  std::size_t listed_ids = 0;
  std::vector<std::uint32_t> starts;
  for (std::uint32_t i = 0; i < n; ++i)
    if (remaining[i]) starts.push_back(i);
  if (!starts.empty()) {
    std::sort(starts.begin(), starts.end(), by_name);
    constexpr std::uint32_t NOT_ON_PATH = 0xFFFFFFFFu;
    std::vector<char> visited(n, 0);
    std::vector<std::uint32_t> path_pos(n, NOT_ON_PATH);
    std::vector<std::uint32_t> path;
    std::vector<std::uint32_t> next;  // per path entry: the next successor position to try
    for (std::uint32_t start : starts) {
      if (visited[start]) continue;
      path.push_back(start);
      next.push_back(0);
      path_pos[start] = 0;
      visited[start] = 1;
      while (!path.empty()) {
        const std::uint32_t v = path.back();
        const auto& list = succ[v];
        if (next.back() >= list.size()) {
          path_pos[v] = NOT_ON_PATH;
          path.pop_back();
          next.pop_back();
          continue;
        }
        const std::uint32_t w = list[next.back()++];
        if (!remaining[w]) continue;
        if (path_pos[w] != NOT_ON_PATH) {
          std::vector<std::uint32_t> cycle(path.begin() + path_pos[w], path.end());
          if (listed_ids + cycle.size() <= MAX_CYCLE_LIST_IDS && seen.insert(cycle).second) {
            listed_ids += cycle.size();
            std::vector<std::string> names;
            names.reserve(cycle.size());
            for (std::uint32_t c : cycle) names.emplace_back(res.names[c]);
            cycles.push_back(std::move(names));
          }
        } else if (!visited[w]) {
          visited[w] = 1;
          path_pos[w] = static_cast<std::uint32_t>(path.size());
          path.push_back(w);
          next.push_back(0);
        }
      }
    }
  }
  // Self references, in edge order, each once.
  std::unordered_set<std::string> single;
  for (const auto& c : cycles)
    if (c.size() == 1) single.insert(c[0]);
  for (const Edge& e : edges) {
    if (e.source != e.target || !res.find(e.source)) continue;
    if (single.insert(e.source).second) cycles.push_back({e.source});
  }
  return cycles;
}

ReferenceGraph ReferenceGraph::build(std::vector<Edge> edges, const std::vector<std::string>& resource_ids) {
  ReferenceGraph g;
  g.edges_ = std::move(edges);
  g.outgoing_index_.build(g.edges_, &Edge::source);
  g.incoming_index_.build(g.edges_, &Edge::target);
  g.cycles_ = find_reference_cycles(g.edges_, resource_ids);
  if (!g.cycles_.empty() && log::enabled(log::Level::Warn)) {
    std::string text;
    for (std::size_t i = 0; i < g.cycles_.size(); ++i) {
      if (i != 0) text += "; ";
      std::vector<std::string_view> ids(g.cycles_[i].begin(), g.cycles_[i].end());
      text += join_chain(ids);
    }
    log::warn(LOG_TARGET, "{} circular dependencies: {}", g.cycles_.size(), text);
  }
  log::info(LOG_TARGET, "Reference graph: {} resources, {} edges ({} unique sources, {} unique targets), {} cycles",
            resource_ids.size(), g.edges_.size(), g.outgoing_index_.groups(), g.incoming_index_.groups(),
            g.cycles_.size());
  g.resource_ids_ = resource_ids;
  g.resource_outgoing_.reserve(resource_ids.size());
  const std::uint32_t* positions = g.outgoing_index_.positions();
  for (const std::string& id : resource_ids) {
    const auto [first, last] = g.find(g.outgoing_index_, id);
    g.resource_outgoing_.emplace_back(first == nullptr ? 0 : static_cast<std::uint32_t>(first - positions),
                                      static_cast<std::uint32_t>(last - first));
  }
  return g;
}

void ReferenceGraph::Index::build(const std::vector<Edge>& edges, std::string Edge::*end) {
  end_ = end;
  positions_.clear();
  groups_.clear();
  groups_by_id_ = KeyIndex();
  // First pass: each edge's group, numbered in order of first appearance; `begin` holds the
  // group's first edge until the second pass turns the counts into runs.
  std::vector<std::uint32_t> group_of(edges.size());
  const auto first_edge_id = [&](std::size_t g) -> std::string_view { return edges[groups_[g].begin].*end; };
  for (std::uint32_t i = 0; i < edges.size(); ++i) {
    const std::string& id = edges[i].*end;
    const std::uint32_t h = KeyIndex::hash_of(id);
    std::size_t g = groups_by_id_.find_hashed(h, id, first_edge_id);
    if (g == KeyIndex::npos) {
      g = groups_.size();
      groups_by_id_.insert_hashed(h, g);
      groups_.push_back(Group{i, 0});
    }
    group_of[i] = static_cast<std::uint32_t>(g);
    ++groups_[g].count;
  }
  std::uint32_t run = 0;
  for (auto& group : groups_) {
    group.begin = run;
    run += group.count;
    group.count = 0;
  }
  positions_.resize(edges.size());
  for (std::uint32_t i = 0; i < edges.size(); ++i) {
    Group& group = groups_[group_of[i]];
    positions_[group.begin + group.count++] = i;
  }
}

std::pair<const std::uint32_t*, const std::uint32_t*> ReferenceGraph::Index::find(const std::vector<Edge>& edges,
                                                                                  std::string_view id) const {
  const std::size_t g = groups_by_id_.find(
      id, [&](std::size_t at) -> std::string_view { return edges[positions_[groups_[at].begin]].*end_; });
  if (g == KeyIndex::npos) return {nullptr, nullptr};
  const std::uint32_t* first = positions_.data() + groups_[g].begin;
  return {first, first + groups_[g].count};
}

std::vector<const Edge*> ReferenceGraph::incoming(std::string_view id) const {
  std::vector<const Edge*> out;
  const auto [first, last] = find(incoming_index_, id);
  for (const std::uint32_t* p = first; p != last; ++p) out.push_back(&edges_[*p]);
  return out;
}

std::vector<const Edge*> ReferenceGraph::outgoing(std::string_view id) const {
  std::vector<const Edge*> out;
  const auto [first, last] = find(outgoing_index_, id);
  for (const std::uint32_t* p = first; p != last; ++p) out.push_back(&edges_[*p]);
  return out;
}

ReferenceGraph::EdgeRange ReferenceGraph::outgoing_edges(std::string_view id) const {
  const auto [first, last] = find(outgoing_index_, id);
  return EdgeRange(&edges_, first, last);
}

ReferenceGraph::EdgeRange ReferenceGraph::outgoing_edges(std::size_t i, std::string_view id) const {
  if (i >= resource_outgoing_.size() || resource_ids_[i] != id) return outgoing_edges(id);
  const auto [begin, count] = resource_outgoing_[i];
  if (count == 0) return EdgeRange();
  const std::uint32_t* first = outgoing_index_.positions() + begin;
  return EdgeRange(&edges_, first, first + count);
}

std::vector<std::string_view> ReferenceGraph::ref_sources(std::string_view id) const {
  std::vector<std::string_view> out;
  const auto [first, last] = find(incoming_index_, id);
  for (const std::uint32_t* p = first; p != last; ++p) out.emplace_back(edges_[*p].source);
  return out;
}

std::vector<std::string_view> ReferenceGraph::ref_targets(std::string_view id) const {
  std::vector<std::string_view> out;
  const auto [first, last] = find(outgoing_index_, id);
  for (const std::uint32_t* p = first; p != last; ++p) out.emplace_back(edges_[*p].target);
  return out;
}

bool ReferenceGraph::depends_on(std::string_view a, std::string_view b) const {
  const auto [first, last] = find(outgoing_index_, a);
  if (first == nullptr) return false;
  std::unordered_set<std::string_view> visited{a};
  std::deque<std::string_view> queue;
  for (const std::uint32_t* p = first; p != last; ++p) queue.emplace_back(edges_[*p].target);
  while (!queue.empty()) {
    const std::string_view id = queue.front();
    queue.pop_front();
    if (id == b) return true;
    if (!visited.insert(id).second) continue;
    const auto [from, to] = find(outgoing_index_, id);
    for (const std::uint32_t* p = from; p != to; ++p) queue.emplace_back(edges_[*p].target);
  }
  return false;
}

namespace {

// The F3004 defects of the graph, and when `chains` is given the chain of resources each one
// names (first and last the resource it is about; only the pair where the chain is elided).
std::vector<ParseDefect> cycle_findings(const std::vector<Edge>& edges_, const std::vector<std::string>& resource_ids_,
                                        const SpanMap& spans, std::vector<std::vector<std::string>>* chains) {
  const ResourceIndex res(resource_ids_);
  const std::size_t n = res.size();
  // Successor lists: DependsOn, then Ref, GetAtt and Sub edges, each pass in edge order.
  std::vector<std::vector<std::uint32_t>> succ(n);
  {
    // Each edge's ends are looked up once, for all the passes.
    constexpr std::uint32_t NOT_RESOURCE = 0xFFFFFFFFu;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ends(edges_.size(), {NOT_RESOURCE, NOT_RESOURCE});
    for (std::size_t i = 0; i < edges_.size(); ++i) {
      const auto s = res.find(edges_[i].source);
      if (!s) continue;
      const auto t = res.find(edges_[i].target);
      if (t) ends[i] = {*s, *t};
    }
    std::unordered_set<std::uint64_t> present;
    for (auto tag : {resolver::RefKind::Tag::DependsOn, resolver::RefKind::Tag::Ref,
                     resolver::RefKind::Tag::GetAtt, resolver::RefKind::Tag::Sub}) {
      for (std::size_t i = 0; i < edges_.size(); ++i) {
        if (edges_[i].kind.tag() != tag || ends[i].first == NOT_RESOURCE) continue;
        const auto [s, t] = ends[i];
        if (present.insert((std::uint64_t{s} << 32) | t).second) succ[s].push_back(t);
      }
    }
  }
  // A resource from which no circle can be reached is finished by a depth-first search
  // without finding one, so the searches skip such resources. A resource that can reach a
  // circle is never finished before one is found, so the search from a start only ever
  // follows the first such successor of each resource: a walk along `next` that ends where
  // it meets itself.
  const std::vector<char> live = can_reach_circle(succ);
  constexpr std::uint32_t NONE = 0xFFFFFFFFu;
  std::vector<std::uint32_t> next(n, NONE);
  for (std::uint32_t v = 0; v < n; ++v) {
    if (!live[v]) continue;
    for (std::uint32_t w : succ[v]) {
      if (live[w]) {
        next[v] = w;
        break;
      }
    }
  }

  // Per resource: the circle its walk ends on and the member where the walk enters it.
  std::vector<std::uint8_t> state(n, 0);  // 0 new, 1 on the current walk, 2 done
  std::vector<std::uint32_t> entry(n, NONE);
  std::vector<std::uint32_t> circle_of(n, NONE);
  std::vector<char> on_circle(n, 0);
  std::vector<char> circle_emitted;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  std::vector<std::uint32_t> walk;
  for (std::uint32_t start = 0; start < n; ++start) {
    if (!live[start]) continue;
    if (state[start] == 0) {
      walk.clear();
      std::uint32_t v = start;
      while (state[v] == 0) {
        state[v] = 1;
        walk.push_back(v);
        v = next[v];
      }
      std::size_t tail_end = walk.size();
      if (state[v] == 1) {
        // The walk met itself: its part from v onward is a new circle.
        const auto id = static_cast<std::uint32_t>(circle_emitted.size());
        circle_emitted.push_back(0);
        tail_end = static_cast<std::size_t>(std::find(walk.begin(), walk.end(), v) - walk.begin());
        for (std::size_t i = tail_end; i < walk.size(); ++i) {
          const std::uint32_t c = walk[i];
          state[c] = 2;
          entry[c] = c;
          circle_of[c] = id;
          on_circle[c] = 1;
        }
      }
      for (std::size_t i = tail_end; i-- > 0;) {
        const std::uint32_t x = walk[i];
        const std::uint32_t y = next[x];
        state[x] = 2;
        entry[x] = on_circle[y] ? y : entry[y];
        circle_of[x] = circle_of[y];
      }
    }
    const std::uint32_t id = circle_of[start];
    if (circle_emitted[id]) continue;
    circle_emitted[id] = 1;
    // Every pair of one circle is new: each resource has one `next`.
    std::uint32_t v = entry[start];
    do {
      pairs.emplace_back(v, next[v]);
      v = next[v];
    } while (v != entry[start]);
  }

  // Paths back from b to a run inside a's strongly connected component: a walk leaving it
  // can never return to a, and only marks resources outside it.
  const std::vector<std::uint32_t> component = strong_components(succ, live);
  std::vector<std::uint32_t> visited(n, 0);
  std::uint32_t search = 0;
  std::size_t chain_ids = 0;
  std::size_t chain_bytes = 0;
  std::size_t search_steps = 0;
  std::vector<std::uint32_t> path;
  std::vector<std::uint32_t> next_pos;
  std::vector<ParseDefect> out;
  out.reserve(pairs.size());
  for (const auto& [a, b] : pairs) {
    std::string chain_text;
    bool found = false;
    if (chain_ids < MAX_CHAIN_IDS && chain_bytes < MAX_CHAIN_BYTES && search_steps < MAX_CHAIN_SEARCH_STEPS) {
      ++search;
      path.assign(1, b);
      next_pos.assign(1, 0);
      visited[b] = search;
      found = b == a;
      while (!found && !path.empty() && search_steps < MAX_CHAIN_SEARCH_STEPS) {
        ++search_steps;
        const std::uint32_t v = path.back();
        const auto& list = succ[v];
        if (next_pos.back() >= list.size()) {
          path.pop_back();
          next_pos.pop_back();
          continue;
        }
        const std::uint32_t w = list[next_pos.back()++];
        if (component[w] != component[a] || visited[w] == search) continue;
        visited[w] = search;
        path.push_back(w);
        next_pos.push_back(0);
        found = w == a;
      }
      std::vector<std::string_view> chain{res.names[a]};
      if (found) {
        for (std::uint32_t v : path) chain.push_back(res.names[v]);
      } else {
        chain.push_back(res.names[b]);
        chain.push_back(res.names[a]);
      }
      chain_ids += chain.size();
      chain_text = join_chain(chain);
      chain_bytes += chain_text.size();
      if (chains != nullptr) chains->emplace_back(chain.begin(), found ? chain.end() : chain.end() - 1);
    } else {
      // Past the caps (a circle of tens of thousands of resources would otherwise write a
      // quadratic amount of text) the chain names the pair and elides the rest.
      chain_text = fmt::format("{} -> {} -> ... -> {}", res.names[a], res.names[b], res.names[a]);
      if (chains != nullptr) chains->push_back({std::string(res.names[a]), std::string(res.names[b])});
    }
    const std::string id(res.names[a]);
    const std::string path_text = "Resources/" + id;
    out.push_back(make_defect(
        "F3004", fmt::format("Circular Dependencies for resource {}. Circular dependency with [{}]", id, chain_text),
        span_at(spans, path_text), id, path_text, DefectPhase::Lint));
  }
  return out;
}

}  // namespace

std::vector<ParseDefect> ReferenceGraph::cycle_diagnostics(const SpanMap& spans) const {
  return cycle_findings(edges_, resource_ids_, spans, nullptr);
}

std::vector<CycleFinding> cycle_findings_with_chains(const ReferenceGraph& graph, const SpanMap& spans) {
  std::vector<std::vector<std::string>> chains;
  auto defects = cycle_findings(graph.edges(), graph.resource_ids(), spans, &chains);
  std::vector<CycleFinding> out;
  out.reserve(defects.size());
  for (std::size_t i = 0; i < defects.size() && i < chains.size(); ++i)
    out.push_back(CycleFinding{std::move(defects[i]), std::move(chains[i])});
  return out;
}

}  // namespace formwork::template_model::graph
