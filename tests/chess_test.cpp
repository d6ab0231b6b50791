#include <gtest/gtest.h>

#include "chess.h"
