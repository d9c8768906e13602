#pragma once
// The precompiled header of the static libraries of a sanitizer build with Qt widgets
// (cmake/QvPrecompiled.cmake).
#include "libs.h"
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidget>
// Qt's keyword macros that are common words go again, so a file that includes no Qt header may use
// them as names, as it may without this header (Qt's own headers use Q_SIGNALS and Q_SLOTS).
#undef signals
#undef slots
#undef foreach
#undef forever
