// What the full protocol and UCI read and write alike: a command's word and
// its arguments, whole numbers, coordinate moves, and a search's score as the
// interfaces count it.
#pragma once

#include <cstdint>

namespace tolvane {

// The interfaces' form for a mate: this plus the number of moves to it.
inline constexpr std::int32_t MATE_CENTIPAWNS = 100000;

// Returns the arguments when the text is the word, alone (an empty text) or
// followed by a blank; otherwise null.
const char* get_arguments(const char* text, const char* word);
// Reads a whole decimal number that fits 32 bits; returns 0 otherwise.
std::int32_t read_integer(const char* text, std::int32_t* value);
// Returns 1 for a coordinate move: a from and a to square, perhaps a promotion letter.
std::int32_t is_move_text(const char* text);

// A score from White's side in centipawns from the side of colour, a mate
// as MATE_CENTIPAWNS and its moves; depth is the search's, in plies, the root
// moves' included.
std::int32_t score_to_centipawns(std::int32_t score, std::int32_t depth, std::int32_t colour);

}  // namespace tolvane
