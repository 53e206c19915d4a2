#include "shell/host_service.hpp"

#include <nlohmann/json.hpp>

namespace velnor::shell {

Answer::Answer(CommandResult result) : result_(std::make_unique<CommandResult>(std::move(result))) {}
Answer::Answer(Json value) : Answer(CommandResult(std::move(value))) {}
Answer::Answer(Unexpected<std::string> error) : Answer(CommandResult(std::move(error))) {}
Answer::Answer(OffLoop later) : later_(std::move(later)) {}
Answer::Answer(Answer&&) noexcept = default;
Answer& Answer::operator=(Answer&&) noexcept = default;
Answer::~Answer() = default;

CommandResult& Answer::result() { return *result_; }
CommandResult Answer::settle() && { return ready() ? std::move(*result_) : later_.work()(); }

}  // namespace velnor::shell
