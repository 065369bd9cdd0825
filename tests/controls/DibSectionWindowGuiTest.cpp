#include "DibSectionDraw.h"

#include <gtest/gtest.h>
