// What the main of every command-line tool does around its work.
#pragma once

#include "platform.h"

namespace tolvane {

// Runs the tool's work with its output in the system's own text form and,
// when it was started by a double click, keeps its window open until a key
// is pressed: it would close before its output could be read. Returns the
// work's exit status.
inline int run_tool(int (*work)(int, char**), int argc, char** argv) {
    use_text_output();
    const int status = work(argc, argv);
    hold_console_window();
    return status;
}

}  // namespace tolvane
