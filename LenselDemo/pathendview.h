#ifndef PATHENDVIEW_H
#define PATHENDVIEW_H

class QTextEdit;

// Keeps the end of a one-line, read-only path box in view: a folder path too long for
// the box shows its last part, the folder's own name, and the whole path is the box's
// tooltip. Follows every later text and every resize of the box.
void keepPathEndInView(QTextEdit* box);

#endif // PATHENDVIEW_H
