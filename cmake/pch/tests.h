#pragma once
// The precompiled header of the test executables without Qt widgets (cmake/QvPrecompiled.cmake).
#include "libs.h"
#include <gtest/gtest.h>
#include <gmock/gmock.h>
