#pragma once
// Fargate task sizes: whether a CPU size is offered, and whether a memory size is
// offered with it. Answers are 0 (not offered), 1 (offered) or 2 (the value is not a
// string or an integer, so the check cannot read it and skips it).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include "formwork/common/json_fwd.hpp"

namespace formwork::template_model::fargate {

int cpu_is_offered(const Json& cpu);
int task_size_is_offered(const Json& cpu, const Json& memory);

// CPU text ("256", "1 vCPU", ".25 vcpu") to CPU units, or none when not offered.
std::optional<std::uint32_t> cpu_units(std::string_view cpu);

// Canonical form of an unsigned decimal text: "0.50" -> "0.5", "007" -> "7", "1." -> "1".
std::optional<std::string> normalize_unsigned_decimal(std::string_view text);

// Memory text ("2048", "0.5 GB", "2 gb") in MiB, or none when it cannot be read.
std::optional<std::int64_t> memory_mib(std::string_view memory);

}  // namespace formwork::template_model::fargate
