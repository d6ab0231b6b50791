#include "game.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "engine.h"
#include "fen.h"
#include "program.h"

namespace tolvane {
namespace {

game_record record_from(const char* fen) {
    board position{};
    const fen_reading reading = read_cleaned_position(fen, &position);
    EXPECT_EQ(reading.refusal, FEN_PLAYABLE) << fen;
    game_record record{};
    setup_record(&record, &position, reading.halfmove_clock);
    return record;
}

void play(game_record* record, const char* text) {
    const move m = string_to_move(text);
    ASSERT_EQ(is_legal_move(&current_board(record), &m), 1) << text;
    play_move(record, &m);
}

TEST(GameRecord, KeepsEveryPositionAndCountsTheMovesOfTheSideToMove) {
    const struct {
        const char* fen;
        std::vector<const char*> moves;
        std::vector<std::int32_t> counts;  // before the first move, then after each
    } cases[] = {
        {START_FEN, {"e2e4", "e7e5", "g1f3", "b8c6"}, {0, 0, 1, 1, 2}},
        // Black moves first: each side's count goes up once it has moved.
        {"4k3/8/8/8/8/8/8/4K3 b - - 0 1", {"e8d7", "e1d2", "d7c6"}, {0, 0, 1, 1}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.fen);
        game_record record = record_from(entry.fen);
        EXPECT_EQ(count_moves_of_side_to_move(&record), entry.counts[0]);
        for (std::size_t ply = 0; ply < entry.moves.size(); ++ply) {
            const board before = current_board(&record);
            play(&record, entry.moves[ply]);
            EXPECT_EQ(count_moves_of_side_to_move(&record), entry.counts[ply + 1]);
            ASSERT_EQ(record.positions.size(), ply + 2);
            board expected = before;
            const move m = string_to_move(entry.moves[ply]);
            make_move(&expected, &m);
            EXPECT_EQ(std::memcmp(&record.positions.back(), &expected, sizeof expected), 0);
            EXPECT_EQ(std::memcmp(&record.positions[ply], &before, sizeof before), 0);
        }
    }
}

TEST(GameState, ComesFromTheRulesAfterEveryMove) {
    const struct {
        const char* fen;
        std::vector<const char*> moves;
        std::int32_t state;
    } cases[] = {
        {START_FEN, {}, GAME_GOES_ON},
        {START_FEN, {"f2f3", "e7e5", "g2g4"}, GAME_GOES_ON},
        {START_FEN, {"f2f3", "e7e5", "g2g4", "d8h4"}, GAME_CHECKMATE},
        {"R6k/6pp/8/8/8/8/8/6K1 b - - 0 1", {}, GAME_CHECKMATE},
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", {}, GAME_STALEMATE},
        // White's last move stalemates Black, or mates.
        {"7k/8/6K1/8/8/8/8/5Q2 w - - 0 1", {"f1f7"}, GAME_STALEMATE},
        {"7k/8/6K1/8/8/8/8/5Q2 w - - 0 1", {"f1f8"}, GAME_CHECKMATE},
        // The third time a position stands, whichever side's move brings it.
        {START_FEN,
         {"g1f3", "g8f6", "f3g1", "f6g8", "g1f3", "g8f6", "f3g1", "f6g8"},
         GAME_DRAW_BY_REPETITION},
        {START_FEN,
         {"e2e3", "g8f6", "g1f3", "f6g8", "f3g1", "g8f6", "g1f3", "f6g8", "f3g1"},
         GAME_DRAW_BY_REPETITION},
        // Just after a pawn's two-square advance the position is another one.
        {START_FEN,
         {"e2e4", "g8f6", "g1f3", "f6g8", "f3g1", "g8f6", "g1f3", "f6g8", "f3g1"},
         GAME_GOES_ON},
        // A hundred plies without a capture or a pawn's move, the FEN's counted.
        {"7k/8/8/6p1/8/8/1R6/K7 w - - 98 80", {"b2b3", "h8g8"}, GAME_DRAW_BY_FIFTY_MOVES},
        {"7k/8/8/6p1/8/8/1R6/K7 w - - 99 80", {"b2b3"}, GAME_DRAW_BY_FIFTY_MOVES},
        {"7k/8/8/6p1/8/8/1R6/K7 b - - 99 80", {"g5g4"}, GAME_GOES_ON},
        {"7k/8/8/6p1/8/8/6R1/K7 w - - 99 80", {"g2g5"}, GAME_GOES_ON},
        // A mate on the hundredth ply is a mate.
        {"7k/8/6K1/8/8/8/8/5Q2 w - - 99 80", {"f1f8"}, GAME_CHECKMATE},
        // Neither side can mate, on the board or once a move has made it so.
        {"8/8/4k3/8/8/4K3/8/8 w - - 0 1", {}, GAME_DRAW_BY_MATERIAL},
        {"8/8/4k3/8/8/4K3/4r3/8 w - - 0 1", {"e3e2"}, GAME_DRAW_BY_MATERIAL},
        {"8/8/4k3/8/8/4K3/4r3/7B w - - 0 1", {"e3e2"}, GAME_DRAW_BY_MATERIAL},
        {"8/8/4k3/8/8/4K3/4r3/7N w - - 0 1", {"e3e2"}, GAME_DRAW_BY_MATERIAL},
        {"1b6/8/4k3/8/8/5K2/3B1r2/8 w - - 0 1", {"f3f2"}, GAME_DRAW_BY_MATERIAL},
        {"1b6/8/4k3/8/8/5K2/3B1r2/B7 w - - 0 1", {"f3f2"}, GAME_DRAW_BY_MATERIAL},
        {"2b5/8/4k3/8/8/5K2/3B1r2/8 w - - 0 1", {"f3f2"}, GAME_GOES_ON},
        {"8/8/4k3/8/8/5K2/3N1r2/7N w - - 0 1", {"f3f2"}, GAME_GOES_ON},
        {"8/8/4k3/8/8/5K2/3B1r2/7N w - - 0 1", {"f3f2"}, GAME_GOES_ON},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.fen);
        game_record record = record_from(entry.fen);
        for (const char* text : entry.moves) {
            play(&record, text);
        }
        EXPECT_EQ(get_game_state(&record), entry.state);
        EXPECT_EQ(is_without_move(entry.state),
                  entry.state == GAME_CHECKMATE || entry.state == GAME_STALEMATE);
        // Taking the last move back gives the game back to the side that made it.
        if (!entry.moves.empty()) {
            record.positions.pop_back();
            EXPECT_EQ(get_game_state(&record), GAME_GOES_ON);
        }
    }
}

// One engine thread serves every search of a record: a search abandoned at
// once never posts, and each search let finish posts the move that a search of
// its own would find, the random sequence started alike.
TEST(SearchJob, OneEngineThreadServesEverySearchOfTheRecord) {
    game_record record = record_from(START_FEN);
    std::unique_lock lock(event_objects.mutex);
    std::thread::id engine_thread;
    for (const char* text : {"e2e4", "e7e5", "g1f3", "b8c6"}) {
        SCOPED_TRACE(text);
        start_search(&record, 2, 1, 0, nullptr);
        abandon_search(&record);
        EXPECT_EQ(record.is_searching, 0);
        EXPECT_EQ(event_objects.move_ready, 0);

        restart_random();
        start_search(&record, 2, 1, 0, nullptr);
        ASSERT_EQ(record.is_searching, 1);
        wait_for_event(&lock);
        ASSERT_EQ(event_objects.move_ready, 1);
        const move found = event_objects.engine_move;
        end_search(&record);
        EXPECT_EQ(record.is_searching, 0);
        event_objects.move_ready = 0;  // as the main loop's next wait frees the slot

        restart_random();
        search_control control{};
        control.depth = 2 - ROOT_PLIES;
        const move alone = get_tolvane_move(&current_board(&record), &control);
        EXPECT_EQ(std::memcmp(&found, &alone, sizeof found), 0);
        EXPECT_EQ(record.job.figures.nodes, control.nodes);

        if (engine_thread == std::thread::id{}) {
            engine_thread = record.worker->thread.get_id();
        }
        EXPECT_EQ(record.worker->thread.get_id(), engine_thread);
        play(&record, text);
    }
}

}  // namespace
}  // namespace tolvane
