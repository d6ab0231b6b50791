#include <gtest/gtest.h>

#include "io.h"
