// What the dispatcher targets share: the replies caught in a pipe in place of
// standard output, the input cut into commands as the line splitter cuts it,
// the rules' guarantees about a board, and the report of a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "chess.h"
#include "game.h"

namespace tolvane {

// The target's name, which begins every failure report; each target defines it.
extern const char FUZZ_TARGET[];

[[noreturn]] void fail(const char* what, const std::string& command);

// Sends standard output into a pipe whose replies take_replies reads, and the
// log nowhere; called once, before the first input.
void catch_replies();
// Returns the reply lines written since the last call; a reply cut short fails.
std::vector<std::string> take_replies(const std::string& command);
std::vector<std::string> split_commands(const std::uint8_t* data, std::size_t size);

std::int32_t starts_with(const std::string& text, const char* prefix);
// Returns 1 for a move as the engine writes it: squares and a lower-case promotion letter.
std::int32_t is_move_reply(const std::string& text);

std::int32_t is_listed(const board& position, const move& wanted);
std::int32_t square_at(const board& position, std::int32_t file, std::int32_t rank);
// Fails unless the position holds what the rules guarantee of every position of a game.
void check_board(const board& position, const std::string& command);
// Fails unless the record has a position and each holds what check_board checks.
void check_record(const game_record& record, const std::string& command);

}  // namespace tolvane
