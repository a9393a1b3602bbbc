#pragma once

#include <QKeySequence>
#include <QList>

class QScrollArea;
class QWidget;

namespace tessvale {

// Closes the window on each of the keys, as the desktop's settings windows close. A shortcut
// recording takes every key before any shortcut sees it, so there Escape only cancels the recording.
void addCloseKeys(QWidget* window, const QList<QKeySequence>& keys);

// Tab reaches a section filled in after the page was built where it stands: before the sections
// shown below it. section is a widget of its parent's box layout.
void putInTabChainAfterTheRest(QWidget* section);

// Enter and keypad Enter press the focused button under root, as Space does: a key no control took on
// its way up to root. A shortcut recording sees its keys first, so there Enter stays a key to record.
void pressFocusedButtonOnEnter(QWidget* root);

// The focused control of the area's page stays in view: it scrolls in when it takes the focus, however
// it came by it, and when the page moves it (a section shown above it). Qt's scroll area follows Tab
// alone.
void keepFocusInView(QScrollArea* area);

// Gives the focus to the first control under root in the focus chain (text is no control), unless
// the user is already working in root. Whether root has the focus now.
bool focusFirstControl(QWidget* root);

} // namespace tessvale
