package resources

import rego.v1

# Statement-level checks of identity policies are made by the identity-policy module, from
# the findings of iam_identity_policy_findings; this module holds no rule.
