#pragma once
// Every reference between template items (Ref, Fn::GetAtt, Fn::Sub variables, DependsOn,
// references made by outputs), indexed by source and by target, with the reference cycles
// among resources. Built once per template and never changed afterwards, so any number of
// threads may read it.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/common/key_index.hpp"
#include "formwork/template_model/graph/edge.hpp"
#include "formwork/diagnostics/parse_defect.hpp"
#include "formwork/template_model/parser/ir.hpp"

namespace formwork::template_model::graph {

class ReferenceGraph {
 public:
  // A lazy sequence over the edges of one source, in edge order; builds no list.
  class EdgeRange {
   public:
    class iterator {
     public:
      using value_type = Edge;
      using difference_type = std::ptrdiff_t;
      using reference = const Edge&;
      using pointer = const Edge*;
      using iterator_category = std::forward_iterator_tag;
      iterator() = default;
      iterator(const std::vector<Edge>* edges, const std::uint32_t* pos) : edges_(edges), pos_(pos) {}
      const Edge& operator*() const { return (*edges_)[*pos_]; }
      const Edge* operator->() const { return &(*edges_)[*pos_]; }
      iterator& operator++() {
        ++pos_;
        return *this;
      }
      iterator operator++(int) {
        iterator t = *this;
        ++pos_;
        return t;
      }
      friend bool operator==(const iterator& a, const iterator& b) { return a.pos_ == b.pos_; }

     private:
      const std::vector<Edge>* edges_ = nullptr;
      const std::uint32_t* pos_ = nullptr;
    };
    EdgeRange() = default;
    EdgeRange(const std::vector<Edge>* edges, const std::uint32_t* first, const std::uint32_t* last)
        : edges_(edges), first_(first), last_(last) {}
    iterator begin() const { return iterator(edges_, first_); }
    iterator end() const { return iterator(edges_, last_); }
    bool empty() const { return first_ == last_; }

   private:
    const std::vector<Edge>* edges_ = nullptr;
    const std::uint32_t* first_ = nullptr;
    const std::uint32_t* last_ = nullptr;
  };

  ReferenceGraph() = default;

  // Takes the edges in the given order (neither sorted nor deduplicated), indexes them,
  // computes the cycles among the given resources and logs the summary.
  static ReferenceGraph build(std::vector<Edge> edges, const std::vector<std::string>& resource_ids);

  const std::vector<Edge>& edges() const noexcept { return edges_; }
  // The reference cycles among resources; each lists its IDs once, without closing repeat.
  const std::vector<std::vector<std::string>>& cycles() const noexcept { return cycles_; }
  const std::vector<std::string>& resource_ids() const noexcept { return resource_ids_; }
  std::size_t unique_sources() const noexcept { return outgoing_index_.groups(); }
  std::size_t unique_targets() const noexcept { return incoming_index_.groups(); }

  // Edges whose target (incoming) or source (outgoing) is the ID, in edge order.
  std::vector<const Edge*> incoming(std::string_view id) const;
  std::vector<const Edge*> outgoing(std::string_view id) const;
  EdgeRange outgoing_edges(std::string_view id) const;
  // `outgoing_edges(id)`, where `id` is usually `resource_ids()[i]`: then the edges are read by
  // position, found when the graph was built, and the ID is not looked up again.
  EdgeRange outgoing_edges(std::size_t i, std::string_view id) const;
  // The sources of `incoming`, the targets of `outgoing`; repeats kept.
  std::vector<std::string_view> ref_sources(std::string_view id) const;
  std::vector<std::string_view> ref_targets(std::string_view id) const;
  // Whether `b` can be reached from `a` over edges of any kind (at least one edge).
  bool depends_on(std::string_view a, std::string_view b) const;

  // One F3004 defect per reference found on a circle among resources, in discovery order.
  std::vector<ParseDefect> cycle_diagnostics(const SpanMap& spans) const;

 private:
  // The positions of the edges grouped by the ID at one end (source or target), each group
  // in edge order, in one flat list; the groups are found through a key index, and a group's
  // ID is read from its first edge, so no ID is copied.
  class Index {
   public:
    void build(const std::vector<Edge>& edges, std::string Edge::*end);
    // The positions of the ID's edges as [first, last); both null when it has none.
    std::pair<const std::uint32_t*, const std::uint32_t*> find(const std::vector<Edge>& edges, std::string_view id) const;
    std::size_t groups() const noexcept { return groups_.size(); }
    const std::uint32_t* positions() const noexcept { return positions_.data(); }

   private:
    struct Group {
      std::uint32_t begin;  // into positions_
      std::uint32_t count;
    };
    std::string Edge::*end_ = &Edge::source;
    std::vector<std::uint32_t> positions_;
    std::vector<Group> groups_;
    KeyIndex groups_by_id_;  // group numbers by the ID at this end
  };

  std::pair<const std::uint32_t*, const std::uint32_t*> find(const Index& index, std::string_view id) const {
    return index.find(edges_, id);
  }

  std::vector<Edge> edges_;
  std::vector<std::vector<std::string>> cycles_;
  std::vector<std::string> resource_ids_;
  // Per entry of resource_ids_: its outgoing edges as [first, first + count) of the outgoing
  // index's positions.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> resource_outgoing_;
  Index outgoing_index_;
  Index incoming_index_;
};

// The reference cycles among resources: circles closed by the back references of one
// depth-first traversal in byte order, then the self references. Iterative.
std::vector<std::vector<std::string>> find_reference_cycles(const std::vector<Edge>& edges,
                                                            const std::vector<std::string>& resource_ids);

}  // namespace formwork::template_model::graph
