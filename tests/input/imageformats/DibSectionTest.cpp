#include "DibSection.h"

#include <gtest/gtest.h>
