#include <gtest/gtest.h>

#include "engine.h"
