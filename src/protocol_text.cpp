#include "protocol_text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "chess.h"
#include "engine.h"

namespace tolvane {

namespace {

// Scores of a king lost within this distance of the search's constants stand for a mate.
constexpr std::int32_t MATE_BAND = 1000;

}  // namespace

const char* get_arguments(const char* text, const char* word) {
    const std::size_t length = std::strlen(word);
    if (std::strncmp(text, word, length) != 0) {
        return nullptr;
    }
    if (text[length] == '\0') {
        return text + length;
    }
    return text[length] == ' ' ? text + length + 1 : nullptr;
}

std::int32_t read_integer(const char* text, std::int32_t* value) {
    if (*text == '\0' || *text == ' ') {
        return 0;
    }
    char* end = nullptr;
    errno = 0;
    const long long number = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || number < INT32_MIN || number > INT32_MAX) {
        return 0;
    }
    *value = static_cast<std::int32_t>(number);
    return 1;
}

std::int32_t is_move_text(const char* text) {
    if (!has_move_shape(text)) {
        return 0;
    }
    return text[4] == '\0' || (std::strchr("qrbnQRBN", text[4]) != nullptr && text[5] == '\0');
}

std::int32_t score_to_centipawns(std::int32_t score, std::int32_t depth, std::int32_t colour) {
    std::int32_t centipawns;
    if (score >= SCORE_BLACK_KING_LOST - MATE_BAND || score <= SCORE_WHITE_KING_LOST + MATE_BAND) {
        // A king taken with k plies of depth left was mated by the move
        // depth - k - 1 plies from the root.
        const std::int64_t plies_left =
            score > 0 ? static_cast<std::int64_t>(score) - SCORE_BLACK_KING_LOST
                      : static_cast<std::int64_t>(SCORE_WHITE_KING_LOST) - score;
        const std::int64_t plies = depth - plies_left - 1;
        const std::int32_t moves = plies > 1 ? static_cast<std::int32_t>((plies + 1) / 2) : 1;
        centipawns = score > 0 ? MATE_CENTIPAWNS + moves : -MATE_CENTIPAWNS - moves;
    } else {
        centipawns = score * 10;
    }
    return colour == WHITE ? centipawns : -centipawns;
}

}  // namespace tolvane
