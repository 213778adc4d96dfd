// Load-balancing checks of the resource-rule pass: health checks of target groups behind
// containers on the dynamic host port, and subnets of application load balancers.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "resources_pass_support.hpp"
#include "formwork/template_model/model/queries.hpp"

namespace {

using extra_test::Lines;
using extra_test::pass_findings;
using extra_test::pass_lines;

// A service whose task maps container web, port 80, to `host_port` behind the target group
// Tg, whose properties are `group_properties`; `load_balancers` more elements of the list.
std::string service_template(std::string_view host_port, std::string_view group_properties,
                             std::string_view lb_container_port = "80", std::string_view extra = "") {
  // Doubled braces come out as single ones, while each empty pair takes the next argument in
  // order. The arguments are pieces of YAML, not bare values: ", HostPort: 0" brings its own
  // comma, so an empty string leaves the property out altogether. Braces inside an argument are
  // copied as they are, which is why the callers write them singly. Text passed as `extra` must
  // start with a line break and the list's indentation.
  return fmt::format(R"(
Parameters:
  Env: {{Type: String, AllowedValues: [prod, dev]}}
  Port: {{Type: String}}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
Resources:
  Task:
    Type: AWS::ECS::TaskDefinition
    Properties:
      ContainerDefinitions:
        - Name: web
          Image: nginx
          PortMappings: [{{ContainerPort: 80{}}}]
  Tg:
    Type: AWS::ElasticLoadBalancingV2::TargetGroup
    Properties: {{Port: 80, Protocol: HTTP, VpcId: vpc-12345678{}}}
  Service:
    Type: AWS::ECS::Service
    Properties:
      Cluster: c
      TaskDefinition: !Ref Task
      LoadBalancers:
        - {{ContainerName: web, ContainerPort: {}, TargetGroupArn: !Ref Tg}}{}
)",
                     host_port, group_properties, lb_container_port, extra);
}

// Builds the complete expected line for a health check on a fixed port.
std::string fixed(std::string_view port) {
  // The port occurs twice in the message, so both places use index 0 and share the one argument.
  return fmt::format(
      "W3049 | Tg.Properties.HealthCheckPort | Container 'web' uses dynamic host port 0, so each task registers on "
      "an ephemeral port, but TargetGroup 'Tg' health-checks the fixed port '{0}'. The health check will not follow "
      "the traffic port unless '{0}' is separately served on every target. Use HealthCheckPort 'traffic-port' to "
      "health-check the port each target actually receives traffic on",
      port);
}

// Reported under its own id, I3049, and used by two cases below: one service entry gives it once,
// two entries give it twice.
const std::string OMITTED =
    "I3049 | Tg.Properties.HealthCheckPort | Container 'web' uses dynamic host port 0; TargetGroup 'Tg' omits "
    "HealthCheckPort, which defaults to 'traffic-port', so the health check follows each task's ephemeral port - the "
    "correct behavior for dynamic port mapping";

TEST(ExtraLoadBalancing, DynamicPortHealthChecks) {
  // The name serves only the failure message; the other two members are the input and the exact
  // findings in order.
  struct Case {
    std::string name;
    std::string text;
    Lines expected;
  };
  // The rule needs a host port of 0. With 80, or with no host port, the fixed 8080 is accepted. A
  // port from a parameter without a default is unknown and gives nothing, and a branch equal to
  // traffic-port is skipped while its sibling is still reported. The container port of the load
  // balancer entry matches 80 whether written as a number or as text.
  const Case cases[] = {
      {"fixed port", service_template(", HostPort: 0", ", HealthCheckPort: 8080"), {fixed("8080")}},
      {"traffic port", service_template(", HostPort: 0", ", HealthCheckPort: traffic-port"), {}},
      {"omitted", service_template(", HostPort: 0", ""), {OMITTED}},
      // One finding per branch, in branch order (the true side first), each under its branch.
      {"Fn::If of two ports", service_template(", HostPort: 0", ", HealthCheckPort: !If [IsProd, 9090, 8080]"),
       {fixed("9090"), fixed("8080")}},
      {"Fn::If with traffic-port",
       service_template(", HostPort: 0", ", HealthCheckPort: !If [IsProd, 8080, traffic-port]"),
       {fixed("8080")}},
      {"deployment-only port", service_template(", HostPort: 0", ", HealthCheckPort: !Ref Port"), {}},
      {"static mapping", service_template(", HostPort: 80", ", HealthCheckPort: 8080"), {}},
      {"no host port", service_template("", ", HealthCheckPort: 8080"), {}},
      {"port as text in the load balancer", service_template(", HostPort: 0", ", HealthCheckPort: 8080", "\"80\""),
       {fixed("8080")}},
      {"two elements", service_template(", HostPort: 0", "", "80",
                                        "\n        - {ContainerName: web, ContainerPort: 80, TargetGroupArn: !Ref Tg}"),
       {OMITTED, OMITTED}},
  };
  // Asking for both ids together means that a case expecting one of them also fails when the other
  // turns up beside it.
  for (const Case& c : cases) EXPECT_EQ(pass_lines(c.text, {"W3049", "I3049"}), c.expected) << c.name;
}

// The finding sits on the target group, so the service that brings group and container together is
// reachable only through the related resource. This checks that link and its position.
TEST(ExtraLoadBalancing, DynamicPortFindingNamesTheService) {
  const std::string text = service_template(", HostPort: 0", ", HealthCheckPort: 8080");
  // Gives access to the parsed model, which is needed further down to look up the expected
  // position.
  native_rule_test::NativeRuleHarness harness(text);
  ASSERT_TRUE(harness.ok());
  const auto findings = pass_findings(text, {"W3049"});
  // These checks are ASSERTs because the following lines index the list and read the optionals;
  // going on after a failure would touch elements that do not exist.
  ASSERT_EQ(findings.size(), 1u);
  ASSERT_TRUE(findings[0].related_resources.has_value());
  ASSERT_EQ(findings[0].related_resources->size(), 1u);
  const auto& related = findings[0].related_resources->front();
  EXPECT_EQ(related.message, "Dynamic host port defined here");
  ASSERT_TRUE(related.resource.has_value());
  EXPECT_EQ(related.resource->id, "Service");
  EXPECT_EQ(related.resource->resource_type, "AWS::ECS::Service");
  // The expected position is looked up in the model instead of being written as numbers, so
  // editing the shared template does not break this test.
  const auto span = formwork::template_model::model::resource_span(harness.model(), "Service", "Properties.LoadBalancers");
  // Without this, a lookup that found nothing could equal a finding that has no position, and the
  // last comparison would pass without proving anything.
  ASSERT_FALSE(span.is_none());
  EXPECT_EQ(related.location, span);
}

// An application load balancer needs two subnets, and a missing Type counts as application, as
// Defaulted shows. Network is exempt, and a Type taken from a parameter is not judged.
TEST(ExtraLoadBalancing, ApplicationLoadBalancerSubnets) {
  constexpr std::string_view TEXT = R"(
Parameters:
  LbType: {Type: String}
  Subnets: {Type: "List<AWS::EC2::Subnet::Id>"}
Resources:
  Defaulted:
    Type: AWS::ElasticLoadBalancingV2::LoadBalancer
    Properties: {Subnets: [subnet-1]}
  Network:
    Type: AWS::ElasticLoadBalancingV2::LoadBalancer
    Properties: {Type: network, Subnets: [subnet-1]}
  FromParameter:
    Type: AWS::ElasticLoadBalancingV2::LoadBalancer
    Properties: {Type: !Ref LbType, Subnets: [subnet-1]}
  EmptyMappings:
    Type: AWS::ElasticLoadBalancingV2::LoadBalancer
    Properties: {Type: application, SubnetMappings: []}
  Both:
    Type: AWS::ElasticLoadBalancingV2::LoadBalancer
    Properties: {Subnets: [subnet-1], SubnetMappings: [{SubnetId: subnet-1}]}
  Enough:
    Type: AWS::ElasticLoadBalancingV2::LoadBalancer
    Properties: {Subnets: [subnet-1, subnet-2]}
  ListParameter:
    Type: AWS::ElasticLoadBalancingV2::LoadBalancer
    Properties: {Subnets: !Ref Subnets}
)";
  // An empty list is counted as zero and reported. In Both, one subnet and one mapping do not add
  // up to two: each list is measured alone and gets its own finding. ListParameter is absent
  // because the length of a referenced list is not known from the template.
  const Lines expected = {
      "E3680 | Defaulted.Properties.Subnets | Application load balancer requires at least 2 subnets",
      "E3680 | EmptyMappings.Properties.SubnetMappings | Application load balancer requires at least 2 subnet "
      "mappings",
      "E3680 | Both.Properties.Subnets | Application load balancer requires at least 2 subnets",
      "E3680 | Both.Properties.SubnetMappings | Application load balancer requires at least 2 subnet mappings",
  };
  EXPECT_EQ(pass_lines(TEXT, {"E3680"}), expected);
}

}  // namespace
