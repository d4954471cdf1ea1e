#ifndef UIRESOURCES_H
#define UIRESOURCES_H

// Registers the compiled-in icons (":/img/...") and maps the interface's font names
// to installed faces. Safe to call more than once; the windows call it.
void initUiResources();

#endif // UIRESOURCES_H
