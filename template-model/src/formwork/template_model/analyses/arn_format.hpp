#pragma once
// An ARN compared with a documented ARN format of an IAM action, such as
// arn:${Partition}:dynamodb:${Region}:${Account}:table/.* . Pure function.
#include <string_view>

namespace formwork::template_model::arn_format {

// Whether the ARN can name a resource of the format. Both texts are read as six ":"-parts,
// the sixth keeping further ":" and missing parts counting as "*". The first five parts match
// when the ARN's part is "*", the format's is ${Partition}, ${Region} or ${Account}, or both
// are equal. The resource parts are compared piece by piece at ":" (when the format's holds
// one) or else at "/": at the first differing pair the ARN piece "*..." and the format pieces
// "" and ".*" match, and an ARN piece holding "*" matches a format piece it begins with. A
// side that runs out of pieces matches.
bool arn_matches_format(std::string_view arn, std::string_view format);

}  // namespace formwork::template_model::arn_format
