#include "engine.h"

namespace tolvane {}  // namespace tolvane
