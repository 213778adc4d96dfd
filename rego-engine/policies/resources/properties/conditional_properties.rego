package resources

import rego.v1

# Fn::If at the level of a single property needs no check of its own here: the schema walk
# validates each branch under the condition scenario that selects it, and the required-key
# checks of required_in_conditional look at the keys that a branch leaves out.
