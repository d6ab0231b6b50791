#include "io.h"

namespace tolvane {}  // namespace tolvane
