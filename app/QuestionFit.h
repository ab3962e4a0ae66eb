// The questions of the window (QMessageBox) readable whole: a long
// informative text (what an unfinished save would change, for one) scrolls
// inside the box instead of making it taller than the screen, and all of
// its text can be selected with the mouse (Ctrl+C copies the box's text).
#pragma once

class QMessageBox;

// Call once the box's texts are set, before it is shown.
void FitQuestionToScreen(QMessageBox *box);
