// Checks of what a reference delivers against what the referring property expects: the
// default of a referenced parameter (image ID, CIDR block, VPC ID), and the format of a
// GetAtt attribute or of a resource's Ref value.
#include <re2/re2.h>

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "formwork/cel_engine/cached_data.hpp"
#include "formwork/cel_engine/rules/patterns.hpp"
#include "formwork/cel_engine/rules/model_reading.hpp"
#include "formwork/cel_engine/rules/resources_checks.hpp"
#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/common/fault.hpp"
#include "formwork/template_model/analyses/cidr.hpp"
#include "formwork/template_model/model/reference_branches.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::cel_engine::rules::resources_extra {
namespace {

using validation_engine::make_resource_diagnostic;
namespace cidr = template_model::cidr;

// Accepts "vpc-" followed by exactly 8 or exactly 17 hexadecimal digits, so vpc-1a2b3c4d matches
// and vpc-1a2b3c does not.
const re2::RE2& vpc_id_re() {
  // The expression is compiled at the first call and kept for the life of the process.
  // Initialization of a local static is thread-safe, so concurrent first calls compile it once.
  static const re2::RE2* const re = [] {
    auto* compiled = new re2::RE2("^vpc-(([0-9A-Fa-f]{8})|([0-9A-Fa-f]{17}))$", re2::RE2::Quiet);
    // A pattern that does not compile is a mistake in the program, so it is raised as a fault;
    // carrying on would make each VPC ID look wrong.
    if (!compiled->ok()) throw InternalFault("Invalid W1030_VPC_RE pattern");
    return compiled;
  }();
  return *re;
}

// One reference a resource makes, its members read as text.
struct OutgoingRef {
  // The members below are views that borrow their text, so an OutgoingRef is meant for use inside
  // the visit and not for storing.
  RefTag kind;
  std::string_view target;
  std::string_view attr;
  std::string_view source_path;
};

// Calls `visit(logical_id, ref)` for each reference of each resource, resources in template order.
template <typename Visit>
void for_each_outgoing_ref(const template_model::model::SemanticModel& model, Visit&& visit) {
  for_each_resource_edge(model, [&](const std::string& id, const auto&, const template_model::graph::Edge& edge) {
    // The path handed on is the edge's own, with any Fn::If branch steps still in it; it is not
    // lifted above them as the checks that call `edge_branch` do.
    visit(std::string_view(id), OutgoingRef{edge.kind.tag(), edge.target, edge_attribute(edge), edge.source_path});
  });
}

constexpr std::string_view REF_FORMAT_FIX = "Use a Ref to a resource whose type matches the expected format";

// The format a property expects from a Ref, chosen by the end of its path; empty for none.
std::string_view ref_destination_format(std::string_view source_path) {
  // Only the end of the path counts, so "Properties.PeerVpcId" expects a VPC ID too, while a list
  // item such as "Properties.SecurityGroupIds.0" matches none of the endings. No ending here is
  // the tail of another, so the order of the tests does not matter.
  if (source_path.ends_with("VpcId")) return "AWS::EC2::VPC.Id";
  if (source_path.ends_with("SubnetId")) return "AWS::EC2::Subnet.Id";
  if (source_path.ends_with("NetworkInterfaceId")) return "AWS::EC2::NetworkInterface.Id";
  if (source_path.ends_with("SecurityGroupId")) return "AWS::EC2::SecurityGroup.Id";
  return {};
}

}  // namespace

// For a Ref to a parameter, tests the parameter's Default against the format suggested by the end
// of the referring path. The finding sits on the referring property and holds under the scenario
// of the branch that the reference stands in.
void check_parameter_default_formats(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  for_each_resource_edge(model, [&](const std::string& id, const auto&, const template_model::graph::Edge& edge) {
    if (edge.kind.tag() != RefTag::Ref) return;
    const auto* parameter = model.parameters.find(edge.target);
    // A target that is not a parameter, or a parameter without a Default, leaves no value to test.
    if (parameter == nullptr || !parameter->default_value) return;
    // A reference in a branch of an Fn::If feeds the property above the branch steps, under the
    // branch's scenario.
    const auto branch = template_model::model::edge_branch(model, edge);
    if (!branch) return;
    const std::string_view path = branch->path;
    // A nested stack's parameters are texts the child template types, whatever their names.
    if (path.starts_with("Properties.Parameters.")) {
      // The path alone is not enough, since another resource type may have a property called
      // Parameters; the exemption applies just to nested stacks.
      const auto* resource = model.resources.find(id);
      if (resource != nullptr &&
          template_model::model::effective_resource_type(resource->resource_type) == "AWS::CloudFormation::Stack")
        return;
    }
    const std::string_view target = edge.target;
    const std::string& value = *parameter->default_value;
    // Shared by the three cases below, which call it after the format test has failed. The
    // question whether the Default can arrive at all is thus asked just for values that would
    // otherwise be reported.
    const auto report = [&](diagnostics::Diagnostic finding) {
      // Where the branch (or the resource's Condition) rules the Default out, the reference
      // never takes it.
      if (template_model::model::parameter_default_ruled_out(model, id, target, branch->scenario)) return;
      out.push_back(holding_under(std::move(finding), branch->scenario));
    };
    if (path.ends_with("ImageId")) {
      // Only a plain String parameter is tested here; one declared with another type, such as the
      // image ID type that the advice recommends, is left alone.
      if (parameter->param_type != "String" || re2::RE2::PartialMatch(value, patterns::ami_id_re())) return;
      report(make_resource_diagnostic(
          "W1030", fmt::format("{{'Ref': '{}'}} is not a 'AWS::EC2::Image.Id' when 'Ref' is resolved", target),
          model, id, path, "Use parameter type AWS::EC2::Image::Id"));
    } else if (path.ends_with("CidrBlock")) {
      // As with image IDs, only plain String parameters are tested, this time by parsing the
      // Default as a CIDR block instead of matching a pattern.
      if (parameter->param_type != "String" || cidr::is_valid_cidr_strict(value)) return;
      report(make_resource_diagnostic(
          "W1030", fmt::format("{{'Ref': '{}'}} is not a 'ipv4-network' when 'Ref' is resolved", target), model, id,
          path, "Validate the parameter value matches CIDR format"));
    } else if (path.ends_with("VpcId")) {
      // Here the condition on the type is the other way round: the Default is tested when the
      // parameter is declared as a VPC ID, and a String parameter is passed over. A Default of
      // "vpc-123" under that type is reported.
      if (parameter->param_type != "AWS::EC2::VPC::Id" || re2::RE2::PartialMatch(value, vpc_id_re())) return;
      // The formatter prints each doubled brace as a single one, so {{8}} reads {8} in the
      // message. The pattern is spelled out here a second time and has to be changed together with
      // `vpc_id_re`.
      report(make_resource_diagnostic(
          "W1030",
          fmt::format("{{'Ref': '{}'}} is not a 'AWS::EC2::VPC.Id' with pattern "
                      "'^vpc-(([0-9A-Fa-f]{{8}})|([0-9A-Fa-f]{{17}}))$' when 'Ref' is resolved",
                      target),
          model, id, path));
    }
  });
}

// Looks up what a GetAtt attribute delivers, derives what the property expects from its path, and
// reports E1040 when the two differ. Pairs of resource type and attribute outside the table are
// not judged.
void check_getatt_destination_formats(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  // Keys join resource type and attribute with a bar; the value is the format that the attribute
  // delivers.
  const StringMap<std::string_view> source_formats = {
      {"AWS::EC2::SecurityGroup|GroupId", "AWS::EC2::SecurityGroup.Id"},
      {"AWS::EC2::SecurityGroup|GroupName", "AWS::EC2::SecurityGroup.Name"},
      {"AWS::EC2::VPC|DefaultSecurityGroup", "AWS::EC2::SecurityGroup.Id"},
      {"AWS::Logs::LogGroup|Arn", "AWS::Logs::LogGroup.Arn"},
  };
  // Declared outside the visit so that its storage is reused from one reference to the next.
  std::string key;
  for_each_outgoing_ref(model, [&](std::string_view id, const OutgoingRef& ref) {
    if (ref.kind != RefTag::GetAtt) return;
    const auto* target = model.resources.find(ref.target);
    if (target == nullptr) return;
    key.assign(target->resource_type).append("|").append(ref.attr);
    const auto row = source_formats.find(std::string_view(key));
    if (row == source_formats.end()) return;
    std::string_view destination;
    // The word is searched anywhere in the path and not just at its end, because a list index may
    // follow it, as in "GroupSet.0". A path that contains both words is taken as a security group.
    if (ref.source_path.find("GroupSet") != std::string_view::npos) {
      destination = "AWS::EC2::SecurityGroup.Id";
    } else if (ref.source_path.find("awslogs-group") != std::string_view::npos) {
      destination = "AWS::Logs::LogGroup.Name";
    } else {
      return;
    }
    // For GroupSet, GroupId and DefaultSecurityGroup deliver the expected ID and pass, while
    // GroupName is reported. No row of the table delivers a log group name, so a listed attribute
    // that feeds awslogs-group is always reported.
    if (row->second == destination) return;
    out.push_back(make_resource_diagnostic(
        "E1040",
        fmt::format("{{'Fn::GetAtt': ['{}', '{}']}} does not match destination format of '{}'", ref.target, ref.attr,
                    destination),
        model, id, ref.source_path, "Use the correct GetAtt attribute"));
  });
}

// Makes two tests on each Ref to a resource: whether the target's type fits the format the path
// expects, and whether a security group was declared without VpcId. The second needs a pairing
// that the first accepts, so one reference gets at most one finding.
void check_ref_destination_formats(const EvalContext& ctx, Findings& out) {
  const auto& model = *ctx.model;
  // Each entry joins a resource type to the format its Ref delivers; a pairing that is not listed
  // is a mismatch.
  const StringSet accepted = {
      "AWS::EC2::VPC|AWS::EC2::VPC.Id",
      "AWS::EC2::Subnet|AWS::EC2::Subnet.Id",
      "AWS::EC2::SecurityGroup|AWS::EC2::SecurityGroup.Id",
      "AWS::EC2::NetworkInterface|AWS::EC2::NetworkInterface.Id",
  };
  std::string key;
  for_each_resource_edge(model, [&](const std::string& id, const auto&, const template_model::graph::Edge& edge) {
    if (edge.kind.tag() != RefTag::Ref) return;
    const auto* target = model.resources.find(edge.target);
    if (target == nullptr) return;
    // A reference in a branch of an Fn::If feeds the property above the branch steps, under the
    // branch's scenario; one in a branch that cannot be chosen feeds nothing.
    const auto branch = template_model::model::edge_branch(model, edge);
    if (!branch) return;
    const std::string_view type = target->resource_type;
    const std::string_view destination_path = branch->path;
    // The format is chosen by the path above the branch steps, since the raw path ends in a branch
    // index and would match nothing. The findings still use the edge's own path, which points at
    // the place where the Ref is written.
    const std::string_view destination = ref_destination_format(destination_path);
    if (!destination.empty()) {
      // A Ref to a subnet in a path ending in VpcId builds "AWS::EC2::Subnet|AWS::EC2::VPC.Id",
      // which is not in the set and is reported.
      key.assign(type).append("|").append(destination);
      if (!accepted.contains(std::string_view(key)))
        out.push_back(holding_under(
            make_resource_diagnostic(
                "E1041",
                fmt::format("{{'Ref': '{}'}} does not match destination format of '{}'", edge.target, destination),
                model, id, edge.source_path, REF_FORMAT_FIX),
            branch->scenario));
    }
    // A security group without VpcId is treated as delivering its name from Ref, so it does not
    // fit where an ID is expected, although its type does.
    if (type == "AWS::EC2::SecurityGroup" && destination_path.ends_with("SecurityGroupId") &&
        !target->properties.contains("VpcId"))
      out.push_back(holding_under(
          make_resource_diagnostic(
              "E1041",
              fmt::format("{{'Ref': '{}'}} with formats ['AWS::EC2::SecurityGroup.Name'] does not match destination "
                          "format of 'AWS::EC2::SecurityGroup.Id'",
                          edge.target),
              model, id, edge.source_path, REF_FORMAT_FIX),
          branch->scenario));
  });
}

}  // namespace formwork::cel_engine::rules::resources_extra
