// Expand and compare: the findings of a template with conditions, each with its scenario,
// equal the union of the findings of its concrete templates, in both engines. Run over the
// conditional shapes in fixtures/conditional/, over every template written out in the
// components' tests that declares conditions, and over the sample templates beside the checkout
// when they are at hand (at most 8 conditions each).
//
// Known differences are rows of the exception tables below, one per (fixture, engine, rule,
// location, kind) with the fault class as reason; a row names the place ("Entity.Path"), so it
// covers no loss beside it. Rows whose reason ends "mended by another branch" name faults
// another line of work mends: delete them as those merge. A template whose validation runs out
// of its analysis budget is a difference ("incomplete"), never a skip. The test fails on a difference no row covers and on a
// row that covers no difference, so the tables shrink as faults are mended. To regenerate:
//   FW_EXPANSION_ROWS=1 build/composite-engine/composite_engine_expansion_tests
// prints every current difference as a row, or
//   build/tools/fw-expand/fw-expand --rows --written-out composite-engine/tests/fixtures/conditional/*
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "expansion/expansion_check.hpp"
#include "expansion/expect_table.hpp"

namespace {

namespace ec = formwork::expansion_check;

// Differences on the conditional shapes (fixtures/conditional/).
const std::vector<ec::ExceptionRow> kConditionalShapeExceptions = {
    {"conditional/branch_under_its_resource_condition.yaml", "both", "W1028", "Policy.Properties.Roles.0.Fn::If.2", "lost", "W1028 lost for a branch under the resource's own Condition: W1028 judged on the nesting as written is mended by another branch"},
    {"conditional/branches_inside_a_constant_false_branch.yaml", "both", "W1028", "Queue.Properties.QueueName.Fn::If.1", "lost", "W1028 names the inner Fn::If of a branch never taken, not the outer constant-false one: mended by another branch"},
    {"conditional/branches_inside_a_constant_false_branch.yaml", "both", "W1028", "Queue.Properties.QueueName.Fn::If.1.Fn::If.1", "false", "W1028 names the inner Fn::If of a branch never taken, not the outer constant-false one: mended by another branch"},
    {"conditional/branches_inside_a_constant_false_branch.yaml", "both", "W1028", "Queue.Properties.QueueName.Fn::If.1.Fn::If.2", "false", "W1028 names the inner Fn::If of a branch never taken, not the outer constant-false one: mended by another branch"},
    {"conditional/container_environment_items_in_branches.json", "both", "F3037", "TD.Properties.ContainerDefinitions.0.Environment", "count", "one finding per assignment where one scenario covers it (the one walk of the Fn::If nesting): mended by another branch"},
    {"conditional/dependencies_on_conditional_resources.yaml", "both", "E3005", "DevTopic.DependsOn", "message", "the concrete template has lost the resource its expansion removed, so its E3005 says the target does not exist where the template's names the condition (both true)"},
    {"conditional/duplicate_items_in_branches.yaml", "both", "F3012", "ChosenMember.Properties.SecurityGroups.2", "message", "the F3012 message renders a member chosen by Fn::If in its internal form instead of the chosen value"},
    {"conditional/joined_branch_with_list_value.yaml", "both", "I1022", "Topic.Properties.TopicName.Fn::Join", "lost", "an empty-delimiter Fn::Join with one non-simple branch loses I1022: mended by another branch"},
    {"conditional/outputs_and_metadata_in_branches.yaml", "both", "F0040", "MaybeOut.Outputs/MaybeOut", "lost", "scenarios missing outside Properties (Outputs, Metadata): mended by another branch"},
    {"conditional/outputs_and_metadata_in_branches.yaml", "both", "F6101", "ListOut.Outputs/ListOut/Value", "scenario", "scenarios missing outside Properties (Outputs, Metadata): mended by another branch"},
    {"conditional/outputs_and_metadata_in_branches.yaml", "both", "I1022", "JoinOut.Outputs/JoinOut/Value.Fn::Join", "scenario", "scenarios missing outside Properties (Outputs, Metadata): mended by another branch"},
    {"conditional/outputs_and_metadata_in_branches.yaml", "both", "I1022", "Topic.Metadata.Note.Fn::Join", "scenario", "scenarios missing outside Properties (Outputs, Metadata): mended by another branch"},
    {"conditional/policy_statements_in_branches.yaml", "both", "I3510", "Policy.Properties.PolicyDocument.Statement.2.Resource", "engines", "the engines split one scenario set differently (one canonical scenario form): mended by another branch"},
    {"conditional/r_refs_in_branches.yaml", "both", "E3019", "LG1.Properties.LogGroupName", "message", "the E3019 message lists the resources sharing the value in every scenario, not those under the finding's own"},
    {"conditional/r_refs_in_branches.yaml", "both", "E3019", "LG2.Properties.LogGroupName", "message", "the E3019 message lists the resources sharing the value in every scenario, not those under the finding's own"},
    {"conditional/r_refs_in_branches.yaml", "both", "E3019", "LG3.Properties.LogGroupName", "message", "the E3019 message lists the resources sharing the value in every scenario, not those under the finding's own"},
    {"conditional/record_values_split_by_conditions.yaml", "both", "E3023", "Record.Properties.ResourceRecords", "engines", "the engines split one scenario set differently (one canonical scenario form): mended by another branch"},
    {"conditional/references_in_branches_of_images_and_dependencies.yaml", "both", "E3005", "Queue.DependsOn", "message", "the concrete template has lost the resource its expansion removed, so its E3005 says the target does not exist where the template's names the condition (both true)"},
    {"conditional/selected_item_removed_by_branch.yaml", "both", "F3003", "R.Properties", "false", "Fn::Select picks by written position over an item a branch removes: mended by another branch"},
    {"conditional/selected_item_removed_by_branch.yaml", "both", "W3030", "R.Properties.Type", "lost", "Fn::Select picks by written position over an item a branch removes: mended by another branch"},
    {"conditional/settings_removed_in_a_branch.yaml", "both", "W9008", "Db.Properties.StorageEncrypted", "scenario", "scenarios missing where a branch removes the setting (W9008): mended by another branch"},
    {"conditional/sibling_choices_in_joined_lists.yaml", "both", "W1028", "Topic.Properties.DisplayName.Fn::If.1.Fn::If.1", "false", "W1028 at a path of the resolved value, not the nesting as written (sibling Fn::If): mended by another branch"},
    {"conditional/sibling_choices_in_sub_variables.yaml", "both", "W1028", "Topic.Properties.DisplayName.Fn::If.1.Fn::If.1", "false", "W1028 at a path of the resolved value, not the nesting as written (sibling Fn::If): mended by another branch"},
    {"conditional/stack_outputs_chosen_by_condition.yaml", "both", "W1028", "Endpoint.Properties.SubnetIds.0.Fn::If.2", "lost", "W1028 lost for a branch under the resource's own Condition: mended by another branch"},
    {"conditional/stack_outputs_chosen_by_condition.yaml", "both", "W1028", "Endpoint.Properties.SubnetIds.1.Fn::If.2", "lost", "W1028 lost for a branch under the resource's own Condition: mended by another branch"},
    {"conditional/stack_outputs_chosen_by_condition.yaml", "both", "W1028", "RepeatedEndpoint.Properties.SubnetIds.0.Fn::If.2", "lost", "W1028 lost for a branch under the resource's own Condition: mended by another branch"},
    {"conditional/stack_outputs_chosen_by_condition.yaml", "both", "W1028", "RepeatedEndpoint.Properties.SubnetIds.1.Fn::If.2", "lost", "W1028 lost for a branch under the resource's own Condition: mended by another branch"},
    {"conditional/stack_outputs_chosen_by_condition.yaml", "both", "W2001", "PrivateSubnet1AID.Parameters/PrivateSubnet1AID", "lost", "the parameter is referenced only in a branch no kept assignment takes: the template references it, no concrete template does"},
    {"conditional/stack_outputs_chosen_by_condition.yaml", "both", "W2001", "PrivateSubnet2AID.Parameters/PrivateSubnet2AID", "lost", "the parameter is referenced only in a branch no kept assignment takes: the template references it, no concrete template does"},
    {"conditional/sub_variables_and_selected_items_in_branches.yaml", "both", "F1020", "SubVarRef.Properties.DisplayName", "scenario", "paths lose their Fn::Sub / Fn::Select steps and their scenario: mended by another branch"},
    {"conditional/sub_variables_and_selected_items_in_branches.yaml", "both", "I1022", "SelectItem.Properties.DisplayName.0.Fn::Join", "scenario", "paths lose their Fn::Sub / Fn::Select steps and their scenario: mended by another branch"},
    {"conditional/sub_variables_and_selected_items_in_branches.yaml", "both", "I1022", "SubVar.Properties.DisplayName.Fn::Join", "scenario", "paths lose their Fn::Sub / Fn::Select steps and their scenario: mended by another branch"},
    {"conditional/subs_in_branches.yaml", "both", "W1028", "OnlyInProd.Properties.TopicName.Fn::If.2", "lost", "W1028 lost for a branch under the resource's own Condition: mended by another branch"},
    {"conditional/values_in_a_branch_never_chosen.yaml", "both", "W1028", "Bucket.Properties.AccessControl.Fn::If.1", "lost", "W1028 lost for the branch a constant-false condition never takes: W1028 judged on the nesting as written is mended by another branch"},
    {"conditional/values_in_a_branch_never_chosen.yaml", "both", "W1028", "Queue.Properties.FifoQueue.Fn::If.1", "lost", "W1028 lost for the branch a constant-false condition never takes: W1028 judged on the nesting as written is mended by another branch"},
    {"conditional/values_in_a_branch_never_chosen.yaml", "both", "W3045", "Bucket.Properties.AccessControl", "false", "a finding inside a branch no assignment chooses: mended by another branch"},
};

// Differences on the templates written out in the components' tests.
const std::vector<ec::ExceptionRow> kWrittenOutExceptions = {
    {"cel-engine/tests/bestpractices_lifecycle_test.cpp#acc4c5fb", "both", "W1028", "Guarded.Properties.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"cel-engine/tests/bestpractices_ports_test.cpp#e3646609", "both", "W1028", "Chosen.Properties.SecurityGroupIngress.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"cel-engine/tests/conditions_rules_test.cpp#ac6e95d7", "both", "E3005", "DevQueue.DependsOn", "message", "the message differs from the concrete template's under the same assignment (found by the message comparison; not yet judged)"},
    {"cel-engine/tests/conditions_rules_test.cpp#ac6e95d7", "both", "E3005", "Plain.DependsOn", "message", "the message differs from the concrete template's under the same assignment (found by the message comparison; not yet judged)"},
    {"cel-engine/tests/conditions_rules_test.cpp#ac6e95d7", "both", "W1028", "ProdQueue.Properties.QueueName.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"cel-engine/tests/custom_context_test.cpp#8b0365a5", "both", "W1028", "X.Properties.Cond.Fn::If.1.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"cel-engine/tests/custom_context_test.cpp#8b0365a5", "both", "W1028", "X.Properties.Cond.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"cel-engine/tests/extra_block_devices_test.cpp#99a358a9", "both", "W1028", "Instance.Properties.BlockDeviceMappings.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"cel-engine/tests/extra_fargate_scenarios_test.cpp#9f80ede8", "both", "W1028", "NeverBranch.Properties.RequiresCompatibilities.Fn::If.1", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"cel-engine/tests/extra_fargate_test.cpp#0c4ee14d", "both", "W1028", "FargateOnlyWhenC.Properties.NetworkMode.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"cel-engine/tests/extra_fargate_test.cpp#0c4ee14d", "both", "W1028", "FargateOnlyWhenC.Properties.RequiresCompatibilities.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"cel-engine/tests/extra_fargate_test.cpp#0c4ee14d", "both", "W1028", "ModeOnlyWhenC.Properties.NetworkMode.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"cel-engine/tests/extra_fargate_test.cpp#0c4ee14d", "both", "W1028", "Modes.Properties.ContainerDefinitions.1.LogConfiguration.LogDriver.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"cel-engine/tests/extra_fargate_test.cpp#0c4ee14d", "both", "W1028", "Modes.Properties.NetworkMode.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"cel-engine/tests/extra_fargate_test.cpp#0c4ee14d", "both", "W1028", "Offered.Properties.Cpu.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"cel-engine/tests/extra_fargate_test.cpp#cc05c2b3", "both", "W1028", "Task.Properties.ContainerDefinitions.1.Image.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"cel-engine/tests/extra_fargate_test.cpp#cc05c2b3", "both", "W1028", "Task.Properties.Memory.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"cel-engine/tests/extra_fargate_test.cpp#cc05c2b3", "both", "W1028", "Task.Properties.NetworkMode.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"cel-engine/tests/extra_pipelines_test.cpp#76893963", "both", "E3701", "Names", "engines", "the engines give the place different scenarios (one canonical scenario form): mended by another branch"},
    {"cel-engine/tests/extra_regions_test.cpp#1b96fc81", "both", "W1028", "R.Properties.InstanceGroups.1.InstanceType.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"cel-engine/tests/extra_regions_test.cpp#9d19fdac", "both", "W1028", "Branches.Properties.InstanceType.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"cel-engine/tests/extra_regions_test.cpp#9d19fdac", "both", "W1028", "Groups.Properties.InstanceGroups.3.InstanceType.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"cel-engine/tests/extra_required_keys_test.cpp#74722f56", "both", "W1028", "Dist.Properties.DistributionConfig.DefaultCacheBehavior.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"cel-engine/tests/extra_route53_test.cpp#1b0c7a01", "both", "W1028", "AliasA.Properties.TTL.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"cel-engine/tests/extra_route53_test.cpp#1b0c7a01", "both", "W1028", "AliasSoaOrNs.Properties.Type.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"cel-engine/tests/extra_route53_test.cpp#1b0c7a01", "both", "W1028", "Cname.Properties.ResourceRecords.1.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"cel-engine/tests/extra_services_test.cpp#11ab0227", "both", "W1028", "ConditionalTiers.Properties.IntelligentTieringConfigurations.0.Tierings.1.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"cel-engine/tests/generated_shapes_test.cpp#34e07280", "both", "W1028", "Bucket.Properties.Mode.Fn::If.1", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"cel-engine/tests/references_rules_test.cpp#0d795e38", "both", "E3005", "Queue.DependsOn", "message", "the message differs from the concrete template's under the same assignment (found by the message comparison; not yet judged)"},
    {"cel-engine/tests/references_rules_test.cpp#0d795e38", "both", "F1018", "Queue.Properties.Tags.0.Value", "lost", "concrete template references a resource its expansion removed"},
    {"cel-engine/tests/resources_rules_test.cpp#697c6ff1", "both", "E2504", "Built.Properties.QueueName", "message", "the message differs from the concrete template's under the same assignment (found by the message comparison; not yet judged)"},
    {"cel-engine/tests/resources_rules_test.cpp#697c6ff1", "both", "E3501", "Built.Properties.QueueName", "message", "the message differs from the concrete template's under the same assignment (found by the message comparison; not yet judged)"},
    {"cel-engine/tests/resources_rules_test.cpp#697c6ff1", "both", "W3030", "RefPackageFn.Properties.PackageType", "message", "the message differs from the concrete template's under the same assignment (found by the message comparison; not yet judged)"},
    {"composite-engine/tests/engine_agreement_real_template_pairs_test.cpp#ca2a29e1", "both", "W9011", "Db2.Properties.PubliclyAccessible", "lost", "W9011 is not reported on a value chosen by Fn::If (its rule says so); the concrete template's literal gives it"},
    {"composite-engine/tests/engine_agreement_resources_ec2_ecs_iam_test.cpp#6445315c", "both", "W1028", "Managed.Properties.PolicyDocument.Version.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"composite-engine/tests/engine_agreement_resources_ec2_ecs_iam_test.cpp#6445315c", "both", "W1028", "NeverFargate.Properties.RequiresCompatibilities.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"composite-engine/tests/engine_agreement_resources_ec2_ecs_iam_test.cpp#6445315c", "both", "W1028", "OnlyOutsideProd.Properties.Cpu.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"composite-engine/tests/engine_agreement_resources_ec2_ecs_iam_test.cpp#6445315c", "both", "W1028", "OnlyOutsideProd.Properties.Memory.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"composite-engine/tests/engine_agreement_resources_ec2_ecs_iam_test.cpp#6445315c", "both", "W1028", "OnlyOutsideProd.Properties.RequiresCompatibilities.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"composite-engine/tests/engine_agreement_structure_test.cpp#f359d67c", "both", "F6101", "O1.Outputs/O1/Value.Fn::GetAtt.0", "lost", "concrete template references a resource its expansion removed"},
    {"composite-engine/tests/engine_agreement_structure_test.cpp#f359d67c", "both", "W1028", "Topic.DeletionPolicy.Fn::If.1", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"rego-engine/tests/builtins_branches_test.cpp#01ff101d", "both", "W1028", "G3.Properties.TopicName.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"rego-engine/tests/builtins_branches_test.cpp#01ff101d", "both", "W1028", "G5.Properties.TopicName.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"rego-engine/tests/builtins_conditions_test.cpp#514131ca", "both", "W1028", "Dev.Properties.NoVal.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"rego-engine/tests/builtins_conditions_test.cpp#514131ca", "both", "W1028", "Guarded.Properties.P.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"rego-engine/tests/builtins_conditions_test.cpp#514131ca", "both", "W1028", "Guarded.Properties.Q.Fn::If.1.Fn::If.1", "false", "W1028 at a path of the resolved value, not the nesting as written: mended by another branch"},
    {"rego-engine/tests/builtins_conditions_test.cpp#514131ca", "both", "W1028", "Impossible.Properties.TopicName.Fn::If.1", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"rego-engine/tests/builtins_resolution_test.cpp#399dcc27", "both", "W1028", "WholeOrNothing.Properties.Fn::If.1.Inner.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"rego-engine/tests/builtins_resources_test.cpp#6d78100c", "both", "E3701", "Kinds", "engines", "the engines give the place different scenarios (one canonical scenario form): mended by another branch"},
    {"rego-engine/tests/builtins_resources_test.cpp#6d78100c", "both", "E3701", "Names", "engines", "the engines give the place different scenarios (one canonical scenario form): mended by another branch"},
    {"rego-engine/tests/builtins_values_test.cpp#4c7ba480", "both", "W1028", "Role.Properties.Policies.1.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"rego-engine/tests/builtins_values_test.cpp#f6d79ba9", "both", "E3644", "R.Properties.InstanceGroups.InstanceType", "message", "the message differs from the concrete template's under the same assignment (found by the message comparison; not yet judged)"},
    {"rego-engine/tests/conversion_input_test.cpp#d6fe5430", "both", "E3005", "Queue.DependsOn", "message", "the message differs from the concrete template's under the same assignment (found by the message comparison; not yet judged)"},
    {"rego-engine/tests/conversion_input_test.cpp#d6fe5430", "both", "W1028", "Bucket.UpdateReplacePolicy.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"rego-engine/tests/policies_resources_data_test.cpp#29c91ed7", "both", "W1028", "Record.Properties.ResourceRecords.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"rego-engine/tests/policies_resources_data_test.cpp#4e246f3c", "both", "E2504", "Built.Properties.QueueName", "message", "the message differs from the concrete template's under the same assignment (found by the message comparison; not yet judged)"},
    {"rego-engine/tests/policies_resources_data_test.cpp#4e246f3c", "both", "E3501", "Built.Properties.QueueName", "message", "the message differs from the concrete template's under the same assignment (found by the message comparison; not yet judged)"},
    {"rego-engine/tests/policies_resources_data_test.cpp#81363f19", "both", "E3029", "AliasSoaOrNs.Properties.AliasTarget", "message", "the message differs from the concrete template's under the same assignment (found by the message comparison; not yet judged)"},
    {"rego-engine/tests/policies_resources_ec2_ecs_iam_test.cpp#07bbc6ca", "both", "W1028", "Policy.Properties.PolicyDocument.Statement.4.Resource.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"rego-engine/tests/policies_resources_ec2_ecs_iam_test.cpp#07bbc6ca", "both", "W1028", "Policy.Properties.PolicyDocument.Statement.5.Resource.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"rego-engine/tests/policies_resources_ec2_ecs_iam_test.cpp#07bbc6ca", "both", "W1028", "Policy.Properties.PolicyDocument.Statement.6.NotResource.Fn::If.1.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"rego-engine/tests/policies_resources_ec2_ecs_iam_test.cpp#07bbc6ca", "both", "W1028", "Policy.Properties.PolicyDocument.Statement.6.NotResource.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"rego-engine/tests/policies_resources_ec2_ecs_iam_test.cpp#07bbc6ca", "both", "W1028", "Policy.Properties.PolicyDocument.Statement.7.Resource.Fn::If.1.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"rego-engine/tests/policies_resources_ec2_ecs_iam_test.cpp#07bbc6ca", "both", "W1028", "Policy.Properties.PolicyDocument.Statement.7.Resource.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"rego-engine/tests/policies_resources_ec2_ecs_iam_test.cpp#1a1d5978", "both", "W1028", "Instance.Properties.BlockDeviceMappings.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"rego-engine/tests/policies_resources_ec2_ecs_iam_test.cpp#98cadee8", "both", "W1028", "Bare.Properties.Cpu.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"rego-engine/tests/policies_resources_ec2_ecs_iam_test.cpp#98cadee8", "both", "W1028", "OnlyOutsideProd.Properties.ContainerDefinitions.0.LogConfiguration.LogDriver.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"rego-engine/tests/policies_resources_ec2_ecs_iam_test.cpp#98cadee8", "both", "W1028", "OnlyOutsideProd.Properties.Cpu.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"rego-engine/tests/policies_resources_ec2_ecs_iam_test.cpp#98cadee8", "both", "W1028", "OnlyOutsideProd.Properties.Memory.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"rego-engine/tests/policies_resources_ec2_ecs_iam_test.cpp#98cadee8", "both", "W1028", "OnlyOutsideProd.Properties.NetworkMode.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"rego-engine/tests/policies_resources_ec2_ecs_iam_test.cpp#98cadee8", "both", "W1028", "OnlyOutsideProd.Properties.RequiresCompatibilities.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"rego-engine/tests/policies_resources_ec2_ecs_iam_test.cpp#aadb0bca", "both", "W1028", "Whole.Properties.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"rego-engine/tests/policies_resources_ec2_ecs_iam_test.cpp#f35b6431", "both", "W1028", "BucketPolicy.Properties.PolicyDocument.Version.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"rego-engine/tests/policies_resources_properties_test.cpp#3d578507", "both", "W1028", "Whole.Properties.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"rego-engine/tests/policies_resources_properties_test.cpp#74722f56", "both", "W1028", "Dist.Properties.DistributionConfig.DefaultCacheBehavior.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"rego-engine/tests/policies_resources_properties_test.cpp#af8ccf8d", "both", "F3012", "ChosenMember.Properties.SecurityGroups.2", "message", "the message differs from the concrete template's under the same assignment (found by the message comparison; not yet judged)"},
    {"schema-validator/tests/object_keys_test.cpp#e7393686", "both", "W1028", "Shaped.Properties.Config.A.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"template-model/tests/analyses_region_values_test.cpp#44ca6e0a", "both", "W1028", "R.Properties.DBInstanceClass.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"template-model/tests/analyses_unreachable_branches_test.cpp#f31f032a", "both", "W1028", "Guarded.Properties.P.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"template-model/tests/analyses_unreachable_branches_test.cpp#f31f032a", "both", "W1028", "Guarded.Properties.Q.1.Fn::If.1.Fn::If.1", "false", "W1028 at a path of the resolved value, not the nesting as written: mended by another branch"},
    {"template-model/tests/checks_false_alarms_test.cpp#e763a2e1", "both", "F1012", "T", "message", "the message differs from the concrete template's under the same assignment (found by the message comparison; not yet judged)"},
    {"template-model/tests/checks_ir_fn_if_test.cpp#29a5e2b4", "both", "W1028", "B.Properties.B.Fn::If.1", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"template-model/tests/checks_ir_fn_if_test.cpp#29a5e2b4", "both", "W1028", "B.Properties.C.Fn::If.2.Fn::If.1", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"template-model/tests/checks_ir_model_test.cpp#64b6e82b", "both", "W1028", "Db.Properties.Flag.Fn::If.1", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"template-model/tests/checks_model_conditions_test.cpp#61a29f71", "both", "W1001", "R2.Properties.TopicName", "false", "W1001 where no kept assignment removes the target (an undeclared condition the expansion cannot decide, or a target removed together with its source)"},
    {"template-model/tests/model_build_test.cpp#31f2f6b8", "both", "E3001", "Plain", "false", "the template repeats a key: the read document keeps one, so the expansion cannot show the other"},
    {"template-model/tests/model_build_test.cpp#31f2f6b8", "both", "F0000", "Plain.Properties.N", "false", "the template repeats a key: the read document keeps one, so the expansion cannot show the other"},
    {"template-model/tests/model_build_test.cpp#31f2f6b8", "both", "W1028", "IfOpaque.Properties.Fn::If.1", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"template-model/tests/model_build_test.cpp#31f2f6b8", "both", "W1028", "IfProps.Properties.Fn::If.1", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"template-model/tests/queries_joined_alternatives_test.cpp#0bbc3e19", "both", "W1028", "R.Properties.Enclosed.Fn::If.1.Fn::Join.1.0.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"template-model/tests/queries_joined_alternatives_test.cpp#0bbc3e19", "both", "W1028", "R.Properties.RuledOut.Fn::If.1.Fn::If.1", "false", "W1028 at a path of the resolved value, not the nesting as written: mended by another branch"},
    {"template-model/tests/queries_joined_alternatives_test.cpp#0bbc3e19", "both", "W1028", "R.Properties.RuledOut.Fn::If.2.Fn::If.2", "false", "W1028 at a path of the resolved value, not the nesting as written: mended by another branch"},
    {"template-model/tests/queries_model_lifecycle_identity_test.cpp#fd9aa3eb", "both", "W1028", "Blocked.UpdatePolicy.Fn::If.1", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"template-model/tests/queries_model_lifecycle_identity_test.cpp#fd9aa3eb", "both", "W1028", "Never.DeletionPolicy.Fn::If.1", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"template-model/tests/queries_model_lifecycle_identity_test.cpp#fd9aa3eb", "both", "W1028", "ProdOnly.DeletionPolicy.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"template-model/tests/queries_model_scenarios_test.cpp#7c01fbce", "both", "W1028", "R.Properties.P.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"template-model/tests/queries_model_scenarios_test.cpp#a726f38b", "both", "W1028", "Whole.Properties.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"template-model/tests/queries_reference_branches_test.cpp#46fba10e", "both", "W1028", "RuledOut.Properties.Value.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"template-model/tests/queries_whole_properties_test.cpp#3cfd5c97", "both", "I9040", "Opaque.Properties.Tags", "count", "one finding split into more scenarios than the assignments where it shows need (found by the count comparison; the one canonical scenario form is mended by another branch)"},
    {"template-model/tests/queries_whole_properties_test.cpp#3cfd5c97", "both", "W1028", "Opaque.Properties.Fn::If.2.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"template-model/tests/queries_whole_properties_test.cpp#3cfd5c97", "both", "W1028", "Opaque.Properties.Fn::If.Fn::If.2.Fn::If.2", "false", "W1028 at a path of the resolved value, not the nesting as written: mended by another branch"},
    {"template-model/tests/queries_whole_properties_test.cpp#3cfd5c97", "both", "W1028", "Pruned.Properties.Fn::If.1", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"template-model/tests/queries_whole_properties_test.cpp#3cfd5c97", "both", "W1028", "Whole.Properties.Fn::If.2.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"template-model/tests/queries_whole_properties_test.cpp#3cfd5c97", "both", "W1028", "Whole.Properties.Fn::If.2.Fn::If.2.KeyName", "false", "W1028 at a path of the resolved value, not the nesting as written: mended by another branch"},
    {"template-model/tests/queries_whole_properties_test.cpp#3cfd5c97", "both", "W1028", "Whole.Properties.Fn::If.2.Fn::If.2.SecurityGroupIds", "false", "W1028 at a path of the resolved value, not the nesting as written: mended by another branch"},
    {"template-model/tests/queries_whole_properties_test.cpp#3cfd5c97", "both", "W1028", "Whole.Properties.Fn::If.2.Fn::If.2.SubnetId", "false", "W1028 at a path of the resolved value, not the nesting as written: mended by another branch"},
    {"template-model/tests/queries_whole_properties_test.cpp#c26f396d", "both", "W1028", "Nested.Properties.Fn::If.1.SubnetId.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
    {"template-model/tests/reader_json_one_pass_test.cpp#0412e74e", "both", "F0010", "R.Properties.N.Fn::Sub.1", "false", "the read template keeps a malformed Fn::Sub without its second argument, so the concrete template written from it cannot show the defect"},
    {"template-model/tests/reader_json_one_pass_test.cpp#0412e74e", "both", "W1028", "R.Properties.C.Fn::If.2", "lost", "no W1028 for a branch no kept assignment takes (under the resource's own Condition or a constant-false one): W1028 judged on the nesting as written is mended by another branch"},
};

// Differences on the sample templates beside the checkout (those with at most 8 conditions and
// no transform).
const std::vector<ec::ExceptionRow> kSampleTemplateExceptions = {
    {"sample-templates/CloudFormation/MacrosExamples/PyPlate/python.yaml", "both", "W1103", "-", "false", "the template uses a YAML tag the reader reports and leaves out, so the concrete template written from the read document cannot show it"},
    {"sample-templates/ElastiCache/Elasticache-snapshot.yaml", "both", "W1103", "-", "false", "the template uses a YAML tag the reader reports and leaves out, so the concrete template written from the read document cannot show it"},
    {"sample-templates/RDS/RDS_MySQL_With_Read_Replica.yaml", "both", "W1028", "EC2Platform.Value.Fn::If.1", "lost", "the branch is taken only in regions the validation's region rules out: the expansion fixes AWS::Region, W1028 judges every region"},
    {"sample-templates/RDS/RDS_MySQL_With_Read_Replica.yaml", "both", "W1028", "MainDB.Properties.VPCSecurityGroups.Fn::If.1", "lost", "the branch is taken only in regions the validation's region rules out: the expansion fixes AWS::Region, W1028 judges every region"},
    {"sample-templates/RDS/RDS_MySQL_With_Read_Replica.yaml", "both", "W2001", "EC2SecurityGroup.Parameters/EC2SecurityGroup", "lost", "the parameter is used only by a resource the validation's region rules out: the template uses it, the concrete template for that region has lost the resource"},
    {"sample-templates/Solutions/ADConnector/templates/ADCONNECTOR.cfn.json", "both", "E1002", "-", "false", "the size limit is judged on the template's text; a concrete template written from it is shorter"},
};

void expect_table_holds(const std::vector<ec::NamedTemplate>& templates, const std::vector<ec::ExceptionRow>& table) {
  std::vector<ec::FixtureDifferences> found;
  std::size_t compared = 0;
  std::size_t concrete = 0;
  std::string skipped;
  for (const auto& t : templates) {
    const auto result = ec::compare(t.text);
    if (!result.skipped.empty()) {
      skipped += "  " + t.fixture + ": " + result.skipped + "\n";
      continue;
    }
    ++compared;
    concrete += result.assignments;
    if (!result.differences.empty()) found.push_back({t.fixture, result.differences});
  }
  ec::expect_table_describes(found, table);
  std::printf("compared %zu of %zu templates (%zu concrete templates per engine); not compared:\n%s", compared,
              templates.size(), concrete, skipped.c_str());
}

TEST(ExpansionCompare, ConditionalShapes) {
  const auto templates = ec::conditional_shape_templates();
  ASSERT_FALSE(templates.empty()) << "the conditional fixtures are missing";
  expect_table_holds(templates, kConditionalShapeExceptions);
}

TEST(ExpansionCompare, TemplatesWrittenOutInTheTests) {
  const auto templates = ec::written_out_templates_with_conditions();
  if (templates.empty()) GTEST_SKIP() << "the source tree is not at hand";
  expect_table_holds(templates, kWrittenOutExceptions);
}

TEST(ExpansionCompare, SampleTemplates) {
  const auto templates = ec::sample_templates();
  if (templates.empty()) GTEST_SKIP() << "the sample templates are not beside the checkout";
  expect_table_holds(templates, kSampleTemplateExceptions);
}

}  // namespace
