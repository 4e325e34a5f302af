#pragma once
// Precompiled header of the test programs: the windowed one, GoogleTest and
// the file helpers nearly every test uses.
#include "pch_widgets.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>
