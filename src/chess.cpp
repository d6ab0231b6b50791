#include "chess.h"

namespace tolvane {}  // namespace tolvane
