#pragma once
// The precompiled header of the test executables with Qt widgets (cmake/QvPrecompiled.cmake).
#include "tests.h"
#include "qt_libs.h"
