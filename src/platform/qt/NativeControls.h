#pragma once

// The controls that the form's design names, on Qt: each is a widget of its own class, and
// a control in general is any widget.

#include "platform/qt/Controls.h"
#include "platform/qt/DirectoryListBox.h"
#include "platform/qt/DriveComboBox.h"
#include "platform/qt/FileListBox.h"
#include "platform/qt/StatusLine.h"

#include <QWidget>

using TControl = QWidget;
