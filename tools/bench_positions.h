// The positions of tolvane-bench, searched in this order in one process, so
// that the random sequence runs on from each position into the next.
#pragma once

namespace tolvane {

// Both members point to string literals, which last for the whole run; the tool copies them into
// its own strings before searching.
struct bench_position {
    // Printed in a column 20 characters wide, which the longest name here, "white-mates-in-one"
    // with 18, still fits. Names enter neither the node total nor the hash, so renaming an entry
    // leaves the signature alone.
    const char* name;
    // Goes straight to setup_board without the is_well_formed_fen check that lines of a file get,
    // so a new entry must be well formed as written.
    const char* fen;
};

// Adding, removing or reordering entries changes the signature, so results compare only between
// runs over the same list. The last two entries have no legal move and test that the engine copes
// with a finished game. In "mate-or-stalemate" the queen mates on c8 but gives stalemate on c7, so
// a careless choice throws away the win.
inline constexpr bench_position BENCH_POSITIONS[] = {
    {"start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
    {"open-game", "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3"},
    {"sicilian", "rnbqkbnr/pp1ppppp/8/2p5/4P3/8/PPPP1PPP/RNBQKBNR w KQkq c6 0 2"},
    {"queens-gambit", "rnbqkbnr/ppp1pppp/8/3p4/2PP4/8/PP2PPPP/RNBQKBNR b KQkq c3 0 2"},
    {"french", "rnbqkbnr/ppp2ppp/4p3/3p4/3PP3/8/PPP2PPP/RNBQKBNR w KQkq d6 0 3"},
    {"ruy-lopez", "r1bqkbnr/pppp1ppp/2n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 3 3"},
    {"caro-kann", "rnbqkbnr/pp1ppppp/2p5/8/3PP3/8/PPP2PPP/RNBQKBNR b KQkq d3 0 2"},
    {"kings-indian", "rnbqk2r/ppppppbp/5np1/8/2PP4/2N5/PP2PPPP/R1BQKBNR w KQkq - 2 4"},
    {"italian", "r1bq1rk1/pppp1ppp/2n2n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1BQ1RK1 w - - 4 6"},
    {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"},
    {"promotions", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1"},
    {"open-tactics", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8"},
    {"symmetric", "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10"},
    {"open-centre", "r2qkb1r/pp2pppp/2n2n2/3p1b2/3P4/2N1PN2/PP3PPP/R1BQKB1R w KQkq - 1 6"},
    {"closed-sicilian", "r1bq1rk1/pp2ppbp/2np1np1/2p5/2P5/2NP1NP1/PP2PPBP/R1BQ1RK1 w - - 0 8"},
    {"french-advance", "r1bqkbnr/pp3ppp/2n1p3/2ppP3/3P4/2P2N2/PP3PPP/RNBQKB1R b KQkq - 1 5"},
    {"locked-centre", "r1bq1rk1/pppnn1bp/3p2p1/3Ppp2/2P1P3/2N2P2/PP2B1PP/R1BQNRK1 w - - 0 10"},
    {"stonewall", "r1bq1rk1/pp1nbppp/2p1pn2/3p4/2PP1P2/2NBPN2/PP4PP/R1BQK2R w KQ - 2 8"},
    {"many-queens", "R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1"},
    {"heavy-pieces", "2r2rk1/1q3ppp/p3p3/1p1pP3/3Q4/1P3R2/P4PPP/2R3K1 w - - 0 25"},
    {"queen-ending", "8/5k2/8/8/3Q4/8/1q6/4K3 w - - 0 1"},
    {"open-files", "r3r1k1/5ppp/8/8/8/8/5PPP/R3R1K1 w - - 0 1"},
    {"two-black-queens", "6k1/5ppp/8/8/2q5/8/3q1PPP/R5K1 b - - 0 1"},
    {"king-and-pawn", "8/8/8/4k3/8/8/4P3/4K3 w - - 0 1"},
    {"rook-ending", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1"},
    {"lucena", "1K1k4/1P6/8/8/8/8/r7/2R5 w - - 0 1"},
    {"rook-defence", "4k3/8/8/3PK3/8/8/r7/7R b - - 0 1"},
    {"minor-pieces", "8/5k2/3n2p1/p4p2/P4P2/6P1/4BK2/8 w - - 0 40"},
    {"pawn-race", "8/P6k/8/8/8/8/6p1/K7 w - - 0 1"},
    {"white-mates-in-one", "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1"},
    {"black-mates-in-one", "3r2k1/5ppp/8/8/8/8/5PPP/6K1 b - - 0 1"},
    {"mate-or-stalemate", "k7/8/1K6/8/8/8/8/2Q5 w - - 0 1"},
    {"checkmated", "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3"},
    {"stalemated", "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"},
};

}  // namespace tolvane
